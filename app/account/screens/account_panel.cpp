/*
 * Builds the account panel that shows the signed-in person, the other saved accounts, and the
 * actions to add an account or sign out. Data flows one way: the auth provider's change signals
 * and the panel's own error and busy flags lead to scheduleRebuild(), and rebuild() derives the
 * widgets from them. Clicks start detached coroutines that await the provider or a dialog, so each
 * checks that the panel still exists before touching it again. An account change that succeeds
 * closes the panel, while a failure leaves it open with an error line.
 */
#include "account/screens/account_panel.h"

#include "app_context.h"
#include "foundation/async/guard.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "account/providers/person_names.h"
#include "account/screens/account_routes.h"
#include "account/screens/account_screens_log.h"
#include "account/widgets/account_avatar.h"
#include "account/widgets/saved_account_list_model.h"
#include "kit/confirm_dialog.h"
#include "kit/button.h"
#include "kit/group_card.h"
#include "kit/model_row_view.h"
#include "kit/action_row.h"
#include "kit/anchored_popup.h"
#include "kit/fit_scroll_area.h"
#include "kit/keyboard.h"
#include "kit/after_next_frame.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::account {

namespace {

constexpr int kPanelWidth = 360;
// Compared with the width of the opener's window, not the screen: 700 gives the anchored pop-up,
// 699 the bottom sheet.
constexpr int kDialogBreakpoint = 700;

// Turns whitespace-only text into "no value", so callers can chain fallbacks: "  " gives nullopt,
// " A " gives "A".
std::optional<QString> nonBlank(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}


// The rounded card that groups "添加账号" and "退出当前账号".
class ActionCard : public QWidget {
 public:
  explicit ActionCard(QWidget *parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kit::Theme::current().colors().outlineVariant, 1));
    painter.setBrush(kit::Theme::current().colors().surfaceContainerLowest);
    // The half-pixel inset keeps the 1-pixel outline inside the widget; a stroke centred on the
    // edge itself would be cut in half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::tokens::kRadiusInput,
                            kit::tokens::kRadiusInput);
  }
};

}  // namespace

// Collects what the identity card shows. Without a usable session only the placeholder name is set
// and signedIn keeps its default, which rebuild() uses to leave out sign-out and context
// switching.
AccountPanelSummary accountPanelSummary(const AuthProvider &auth) {
  AccountPanelSummary summary;
  // The conditional yields a temporary optional, and binding it to a const reference keeps it
  // alive until the function returns.
  const std::optional<UserInfo> &user = auth.hasUsableSession() ? auth.userInfo() : std::nullopt;
  if (!user) {
    summary.name = QStringLiteral("尚未登录");
    return summary;
  }
  const ShownPerson person = shownPerson(auth);
  summary.signedIn = true;
  summary.phone = user->phonenum();
  summary.name = person.name;

  const std::optional<UserIdentityContext> context = user->identityContextOrNull();
  std::optional<QString> unit;
  // The unit name comes from the first source that has one: the current workspace, the user's
  // active unit, the active organization, then the identity context. A workspace with a blank name
  // counts as having none, so the search goes on.
  if (const std::optional<OrganizationWorkspace> workspace = auth.currentOrganizationWorkspace()) {
    unit = nonBlank(workspace->name());
  }
  if (!unit) unit = user->activeUnitNameOrNull();
  if (!unit) unit = nonBlank(user->activeOrganizationName());
  if (!unit && context) unit = nonBlank(context->unitName());
  summary.unitName = unit.value_or(QStringLiteral("尚未选择单位"));
  summary.positionLabel = person.role;
  return summary;
}

// Creates the parts that last as long as the panel: header, heading, account rows and scroll area.
// The identity card and the action block come from rebuild(), which needs the body layout, model
// and row view to exist already. In a drawer the panel has no header, padding or object name of
// its own.
AccountPanel::AccountPanel(AppContext &context, bool inDrawer, QWidget *parent)
    : QWidget(parent), m_context(context), m_inDrawer(inDrawer), m_auth(&context.auth()) {
  if (!inDrawer) setObjectName(QStringLiteral("account-panel"));
  setAccessibleName(QStringLiteral("账户"));
  auto *column = new QVBoxLayout(this);
  const int pad = inDrawer ? 0 : kit::tokens::kSpace16;
  column->setContentsMargins(pad, inDrawer ? 0 : kit::tokens::kSpace8, pad, pad);
  column->setSpacing(kit::tokens::kSpace8);

  if (!inDrawer) {
    auto *header = new QHBoxLayout();
    auto *title = new QLabel(QStringLiteral("账户"), this);
    title->setObjectName(QStringLiteral("account-panel-title"));
    kit::setTextStyle(title, kit::TextRole::TitleLarge);
    header->addWidget(title, 1);
    QToolButton *close = kit::makeCloseButton(QStringLiteral("account-panel-close"), kit::texts::close(), this);
    connect(close, &QToolButton::clicked, this, [this] {
      // The same panel can sit in an anchored pop-up or in a bottom sheet, so the host is looked
      // up at click time.
      if (kit::AnchoredPopup *popup = kit::AnchoredPopup::of(this)) {
        popup->dismiss();
      } else {
        kit::BottomSheet::close(this);
      }
    });
    header->addWidget(close);
    column->addLayout(header);
  }

  auto *body = new QWidget();
  body->setObjectName(QStringLiteral("account-panel-body"));
  m_body = body;
  m_bodyLayout = new QVBoxLayout(body);
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  m_bodyLayout->setSpacing(kit::tokens::kSpace8);
  m_switchHeading = new QLabel(QStringLiteral("切换账号"), body);
  m_switchHeading->setObjectName(QStringLiteral("account-panel-switch-heading"));
  kit::setTextStyle(m_switchHeading, kit::TextRole::TitleSmall);
  kit::setTextColor(m_switchHeading, QStringLiteral("onSurfaceVariant"));
  m_bodyLayout->addWidget(m_switchHeading);
  m_accounts = new SavedAccountListModel(this);
  m_accountRows = new kit::ModelRowView(m_accounts, body);
  m_accountRows->setObjectName(QStringLiteral("account-panel-accounts"));
  m_accountRows->setSpacing(kit::tokens::kSpace8);
  // The factory runs when a row is created and fixes only what depends on the phone number: object
  // name and click target. The phone is captured by value because the model index is not valid
  // beyond this call.
  m_accountRows->setRowFactory([this](const QModelIndex &index, QWidget *parent) -> QWidget * {
    const QString phone = index.data(SavedAccountListModel::PhoneRole).toString();
    auto *row = new kit::ActionRow(std::nullopt, index.data().toString(), QString(), true, parent);
    row->setObjectName(QStringLiteral("account-panel-account-") + phone);
    row->setLeadingWidget(new AccountAvatar(index.data().toString(), 18));
    // A row keeps its phone number for its life: rows are keyed by it.
    connect(row, &QAbstractButton::clicked, this,
            [this, phone] { async::runDetached(lcAccountScreens, _switch(phone)); });
    return row;
  });
  // Applies whatever may change during a row's life, so a rename or a busy state needs no new row.
  // The cast relies on the factory above returning nothing but ActionRow.
  m_accountRows->setRowUpdater([](QWidget *widget, const QModelIndex &index) {
    auto *row = static_cast<kit::ActionRow *>(widget);
    row->setTitle(index.data().toString());
    row->setSubtitle(index.data(SavedAccountListModel::LineRole).toString());
    if (auto *avatar = row->findChild<AccountAvatar *>()) avatar->setName(index.data().toString());
    row->setEnabled(index.data(SavedAccountListModel::InteractiveRole).toBool());
  });
  m_bodyLayout->addWidget(m_accountRows);
  auto *scroll = new kit::FitScrollArea(body, this);
  scroll->setHeightForWidthEnabled(true);  // as tall as its rows, up to 90 % of the window
  column->addWidget(scroll, 1);

  // All three sources feed the same slot, so a switch that alters session, accounts and
  // organization together still ends in one rebuild.
  if (AuthProvider *state = accountState()) {
    connect(&state->session(), &SessionState::changed, this, &AccountPanel::scheduleRebuild);
    connect(&state->accounts(), &SavedAccountsState::changed, this, &AccountPanel::scheduleRebuild);
    connect(&state->organizations(), &OrganizationWorkspaceState::changed, this, &AccountPanel::scheduleRebuild);
  }
  // The first build is synchronous so the panel has content and a size when shown; reading the
  // saved accounts waits until a frame has passed.
  rebuild();
  kit::afterNextFrame(this, [this] { async::runDetached(lcAccountScreens, _start()); });
}

AccountPanel::~AccountPanel() = default;

// Can return null, so callers test the result before using it.
AuthProvider *AccountPanel::accountState() const { return m_auth.data(); }

// m_adding covers the whole of _add(), including the time its sign-in dialog is open, when the
// provider itself may report no operation.
bool AccountPanel::isBusy() const {
  const AuthProvider *auth = accountState();
  return m_adding || (auth && auth->isAccountOperationBusy());
}

// The panel's own message takes precedence over the provider's; an empty provider message counts
// as no error.
std::optional<QString> AccountPanel::errorLine() const {
  if (m_error) return m_error;
  if (const AuthProvider *auth = accountState()) {
    if (const std::optional<QString> &error = auth->accountOperationError(); error && !error->isEmpty()) return error;
  }
  return std::nullopt;
}

QSize AccountPanel::sizeHint() const {
  const int w = m_inDrawer ? QWidget::sizeHint().width() : kPanelWidth;
  return {w, heightForWidth(w)};
}

// For example, in a window 1000 high, content of 1200 is cut to 900 and content of 500 stays 500.
// A limit of 0, from a window without height yet, is ignored so the panel does not collapse. In a
// drawer the full height is returned.
int AccountPanel::heightForWidth(int width) const {
  const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->sizeHint().height();
  if (m_inDrawer) return h;
  // A pop-up takes at most 90 % of the screen height and scrolls beyond.
  const int limit = window() ? static_cast<int>(window()->height() * 0.9) : h;
  return limit > 0 ? std::min(h, limit) : h;
}

void AccountPanel::paintEvent(QPaintEvent *) {
  // Only the anchored pop-up gets its background from here; in a drawer or sheet the panel paints
  // nothing of its own.
  if (m_inDrawer || kit::BottomSheet::of(this)) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), kit::tokens::kRadiusDialog, kit::tokens::kRadiusDialog);
  painter.fillPath(card, kit::Theme::current().colors().surfaceContainerHigh);
}

void AccountPanel::scheduleRebuild() {
  // Deferred: a change may be announced from inside a click handler of a row this replaces.
  if (m_rebuildScheduled) return;
  m_rebuildScheduled = true;
  // The zero timer runs once control is back in the event loop, so several changes in one turn
  // cause one rebuild. With the panel as context object, it does not fire after the panel is
  // destroyed.
  QTimer::singleShot(0, this, [this] {
    // Cleared before rebuilding, so a change announced during the rebuild schedules another one
    // instead of being lost.
    m_rebuildScheduled = false;
    rebuild();
  });
}

// Brings all widgets in line with the current state. The card and the action block are replaced,
// while account rows are updated through the model. Call it directly only where no handler of a
// replaced widget is running; elsewhere use scheduleRebuild().
void AccountPanel::rebuild() {
  AuthProvider *auth = accountState();
  const AccountPanelSummary summary = auth ? accountPanelSummary(*auth) : AccountPanelSummary{false, QStringLiteral("尚未登录"), {}, {}, {}};
  const bool busy = isBusy();
  // The card and the actions are remade: the control of theirs that had the focus gets it back in
  // its new form (the focus would otherwise leave the panel with the old one).
  QWidget *focus = QApplication::focusWidget();
  const bool focusRebuilt = focus && ((m_card && m_card->isAncestorOf(focus)) || (m_tail && m_tail->isAncestorOf(focus)));
  // The object name is noted before the old widgets go, since it is what links the old control to
  // its replacement.
  const QString refocus = focusRebuilt ? focus->objectName() : QString();

  // The identity card is small and rebuilt whole.
  if (m_card) {
    // deleteLater() leaves the old card in the layout until the event loop runs again; hiding it
    // keeps it from taking space next to the new one.
    m_card->hide();
    m_card->deleteLater();
  }
  auto *cardBox = new QWidget(m_body);
  m_card = cardBox;
  {
    auto *column = new QVBoxLayout(cardBox);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kSpace8);
    AccountIdentityCardData card;
    card.name = summary.name;
    card.phone = summary.phone;
    card.unitName = summary.unitName;
    card.positionLabel = summary.positionLabel;
    card.busy = busy;
    card.compact = true;
    card.signedIn = summary.signedIn;
    if (summary.signedIn) {
      card.onSwitchContext = [this] { async::runDetached(lcAccountScreens, _changeContext()); };
    }
    column->addWidget(new AccountIdentityCard(std::move(card), cardBox));
    kit::addDivider(column);
  }
  // Index 0 keeps the card above the heading and the account rows, which stay in the layout
  // throughout.
  m_bodyLayout->insertWidget(0, cardBox);
  cardBox->show();

  // The other saved accounts change row by row.
  QList<SavedAccountEntry> others;
  if (auth) {
    const QString currentPhone = summary.signedIn ? summary.phone : QString();
    for (const SavedAccountSession &saved : auth->savedAccounts()) {
      // The current account is already on the card. When nobody is signed in nothing is skipped,
      // so all saved accounts are offered.
      if (summary.signedIn && saved.user.phonenum() == currentPhone) continue;
      const QString phone = saved.user.phonenum();
      // A blank saved name falls back to the phone number. The third value marks an account with
      // no stored token, and the last one locks the row while an operation runs.
      others.append(SavedAccountEntry{phone, nonBlank(saved.user.name()).value_or(phone), !saved.token, !busy});
    }
  }
  m_accounts->setEntries(others);
  m_switchHeading->setVisible(!others.isEmpty());
  m_accountRows->setVisible(!others.isEmpty());

  // The error line and the action card are small and rebuilt whole.
  if (m_tail) {
    m_tail->hide();
    m_tail->deleteLater();
  }
  auto *tail = new QWidget(m_body);
  m_tail = tail;
  auto *column = new QVBoxLayout(tail);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  if (const std::optional<QString> error = errorLine()) {
    auto *label = new QLabel(*error, tail);
    label->setObjectName(QStringLiteral("account-panel-error"));
    label->setWordWrap(true);
    kit::setTextStyle(label, kit::TextRole::BodySmall);
    kit::setTextColor(label, QStringLiteral("error"));
    column->addWidget(label);
  }

  auto *actions = new ActionCard(tail);
  auto *actionColumn = new QVBoxLayout(actions);
  actionColumn->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4,
                                   kit::tokens::kSpace4);
  actionColumn->setSpacing(0);
  kit::ActionRow *add = kit::addActionRow(actionColumn,
                                          {.icon = kit::Icon::Person,
                                           .title = QStringLiteral("添加账号"),
                                           .key = QStringLiteral("account-panel-add"),
                                           .chevron = false},
                                          [this] { async::runDetached(lcAccountScreens, _add(std::nullopt)); });
  // Disabled while busy so that a second account operation cannot be started from here.
  add->setEnabled(!busy);
  if (summary.signedIn) {
    kit::addDivider(actionColumn);
    kit::ActionRow *logout = kit::addActionRow(actionColumn,
                                               {.icon = kit::Icon::Login,
                                                .title = QStringLiteral("退出当前账号"),
                                                .key = QStringLiteral("account-panel-logout"),
                                                .chevron = false},
                                               [this] { async::runDetached(lcAccountScreens, _logout()); });
    logout->setIcon(kit::Icon::Login, kit::Theme::current().colors().error);
    logout->setTitleColorRole(QStringLiteral("error"));
    logout->setEnabled(!busy);
  }
  column->addWidget(actions);
  m_bodyLayout->addWidget(tail);
  tail->show();
  // Qt's default tab order follows creation, which would put the remade card after the older rows,
  // so the order is set again once everything is in place.
  kit::setReadingTabOrder(m_body);
  if (!refocus.isEmpty()) {
    // The search covers just the new tail and card, not the whole body, where the old control of
    // the same name still awaits deletion. A control that is now disabled, such as the add row
    // while busy, does not get the focus back.
    QWidget *again = tail->findChild<QWidget *>(refocus);
    if (!again) again = cardBox->findChild<QWidget *>(refocus);
    if (again && again->isVisible() && again->isEnabled() && (again->focusPolicy() & Qt::TabFocus)) {
      again->setFocus(Qt::PopupFocusReason);
    }
  }
  updateGeometry();
}

// Loads the saved accounts. Success needs no step here, because the rows follow the change signals
// connected in the constructor; a failure sets the error line.
QCoro::Task<> AccountPanel::_start() {
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  if (!auth) co_return;
  try {
    co_await auth->loadSavedAccounts();
  } catch (const std::exception &) {
    if (!self) co_return;
    m_error = QStringLiteral("暂时无法读取已添加的账号，请重试");
    scheduleRebuild();
  }
}

// Asks the running activity for consent before the organization menu opens; a refusal is shown as
// the error line and nothing else changes.
QCoro::Task<> AccountPanel::_changeContext() {
  const async::Guard self(this);
  const bool mayChange = co_await m_context.activity().prepareForIdentityChange();
  // The panel may be destroyed during any co_await, so this test has to come before members are
  // used again.
  if (!self) co_return;
  if (!mayChange) {
    m_error = QStringLiteral("请先保存当前内容并完成任务，再切换单位或岗位");
    scheduleRebuild();
    co_return;
  }
  // The panel stays open under the menu.
  co_await m_context.openScreen(routes::kOrganizationMenu, this);
}

// Switches to a saved account and falls back to signing in again when the provider demands it. The
// phone is taken by value because the coroutine outlives the call that started it.
QCoro::Task<> AccountPanel::_switch(QString phone) {
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  if (!auth) co_return;
  m_error.reset();
  scheduleRebuild();
  // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
  // sign-in is awaited after the try block.
  bool needsLogin = false;
  try {
    const bool switched = co_await auth->switchAccount(phone);
    if (switched && self) _closeAfterAccountChange();
    co_return;
  } catch (const AccountLoginRequired &) {
    needsLogin = true;
  } catch (const std::exception &) {
    if (self) {
      m_error = QStringLiteral("暂时无法切换账号，请重试");
      scheduleRebuild();
    }
  }
  if (needsLogin && self) co_await _add(phone);
}

// Signs in through a separate, temporary provider, so the current session is left alone until the
// new one is activated. With a phone the dialog is locked to that account, as when _switch() finds
// its login no longer usable; without one any account can be added.
QCoro::Task<> AccountPanel::_add(std::optional<QString> phone) {
  // One add at a time: a second call returns before it creates a provider.
  if (m_adding) co_return;
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  if (!auth) co_return;
  std::unique_ptr<AuthProvider> additional = auth->createAdditionalAccountAuth();
  // Set before the rebuild is scheduled, so isBusy() is already true when the rows and actions are
  // drawn.
  m_adding = true;
  m_error.reset();
  scheduleRebuild();
  try {
    SignInDialogRequest request;
    // The dialog borrows this pointer; the coroutine frame owns the provider and keeps it alive
    // while the dialog is awaited.
    request.options.authProvider = additional.get();
    request.options.initialPhone = phone;
    request.options.lockPhone = phone.has_value();
    request.options.subtitle = phone ? QStringLiteral("重新登录") : QStringLiteral("添加账号");
    co_await m_context.openScreen(routes::kSignInDialog, this, QVariant::fromValue(request));
    if (!self) {
      additional->dispose();
      co_return;
    }
    // The dialog was closed without a sign-in. That is not a failure, so the panel just becomes
    // usable again with no error line.
    if (!additional->hasUsableSession()) {
      additional->dispose();
      m_adding = false;
      scheduleRebuild();
      co_return;
    }
    bool activated = false;
    // The main provider may have gone while the dialog was open, hence the second check of the
    // pointer.
    if (auth) activated = co_await auth->activateAdditionalAccount(additional.get());
    if (activated && self) _closeAfterAccountChange();
  } catch (const std::exception &) {
    if (self) m_error = QStringLiteral("添加账号未完成，请重试");
  }
  // Reached after activation and after a caught exception alike; it must not move ahead of the
  // activation, which still reads from this provider.
  additional->dispose();
  // Closing above may already have destroyed the panel, so the guard is tested once more before
  // the flag is reset.
  if (self) {
    m_adding = false;
    scheduleRebuild();
  }
}

QCoro::Task<> AccountPanel::_logout() {
  const async::Guard self(this);
  const QPointer<AuthProvider> auth(accountState());
  if (!auth) co_return;
  // One click on a row beside "添加账号" would otherwise drop the saved sign-in at once.
  kit::ConfirmDialogOptions question;
  question.title = QStringLiteral("退出当前账号？");
  question.message = QStringLiteral("退出后，本机将不再保存此账号的登录，再次使用需重新登录。");
  question.confirmLabel = QStringLiteral("退出");
  question.destructive = true;
  question.objectName = QStringLiteral("account-logout-confirm");
  const bool confirmed = co_await kit::showConfirmDialog(this, question);
  // Both the panel and the provider can disappear while the question is open, so each is checked
  // along with the answer.
  if (!confirmed || !self || !auth) co_return;
  const bool signedOut = co_await auth->logoutCurrentAccount();
  if (signedOut && self) _closeAfterAccountChange();
}

// Closes whichever host holds the panel: the drawer through its callback, if one is set, otherwise
// the pop-up or the sheet.
void AccountPanel::_closeAfterAccountChange() {
  if (m_inDrawer) {
    if (m_closeDrawer) m_closeDrawer();
    return;
  }
  // Only when the panel is the topmost pop-up, so nothing opened above it is closed instead.
  if (kit::AnchoredPopup *popup = kit::AnchoredPopup::of(this)) {
    if (popup->isTopmost()) popup->dismiss();
    return;
  }
  if (kit::BottomSheet *sheet = kit::BottomSheet::of(this)) {
    // A sheet with a route is dismissed only while that route is current; one without a route is
    // dismissed directly.
    if (!sheet->route() || sheet->route()->isCurrent()) sheet->dismiss();
  }
}

// Opens the panel next to the given widget and completes when the pop-up or sheet call does. A
// null widget means nothing is shown, but the context must not be null, as it is dereferenced.
QCoro::Task<> showAccountPanel(AppContext *context, QWidget *from) {
  if (!from) co_return;
  auto *panel = new AccountPanel(*context, false);
  if (from->window()->width() >= kDialogBreakpoint) {
    kit::AnchoredPopupOptions options;
    options.width = kPanelWidth;
    options.objectName = QStringLiteral("account-panel");
    options.routeName = QStringLiteral("account-panel");
    co_await kit::AnchoredPopup::show(from, panel, options);
  } else {
    kit::BottomSheetOptions options;
    options.objectName = QStringLiteral("account-panel-sheet");
    options.routeName = QStringLiteral("account-panel");
    options.accessibleName = QStringLiteral("账户");
    co_await kit::BottomSheet::show(from, panel, options);
  }
}

}  // namespace veltro::account
