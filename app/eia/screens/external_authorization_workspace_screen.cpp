/*
 * Shows the external authorizations of the current account as a page of cards, with a detail sheet
 * and a sheet for entering a draft. The state object owned by the page holds the list, the filter,
 * the loading flags and the draft text; its change signal leads to one render pass that sets
 * visibility and texts, while the row view builds and updates cards from the state's model. User
 * actions go the other way, as detached coroutines that call the state or open a sheet. Loading
 * starts with the state's attach, queued at the first show. Coroutines that wait on a load or a
 * sheet hold a guarded pointer to the page and check it before touching members again.
 */
#include "eia/screens/external_authorization_workspace_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "eia/models/external_authorization_texts.h"
#include "account/screens/login_dialog.h"
#include "kit/app_style.h"
#include "kit/text_label.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/chip_row.h"
#include "kit/fit_scroll_area.h"
#include "kit/flow_layout.h"
#include "kit/form_field.h"
#include "kit/icons.h"
#include "kit/modal_overlay.h"
#include "kit/model_row_view.h"
#include "kit/progress_ring.h"
#include "kit/snack_bar.h"
#include "kit/tap_frame.h"
#include "kit/theme.h"
#include "foundation/text/shared_texts.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::eia {

using namespace std::chrono_literals;

// Matching ignores case and outer blanks, so " Paused " gets the pending pair. The named statuses
// use fixed tokens; an empty or unknown status falls through to the theme's primary colour on its
// container colour at 56% opacity, so there is a usable ink and tint for whatever string arrives.
ExternalAuthorizationStatusColors externalAuthorizationStatusColors(const QString &status) {
  const QString s = status.trimmed().toLower();
  // Each test compares with lower-case literals, which works only because the string was lowered
  // and trimmed first; a new status has to be written in lower case here too.
  if (s == u"active")
    return {QColor(kit::tokens::kExternalAuthorizationActiveInk),
            QColor(kit::tokens::kExternalAuthorizationActiveTint)};
  if (s == u"draft" || s == u"paused")
    return {QColor(kit::tokens::kExternalAuthorizationPendingInk),
            QColor(kit::tokens::kExternalAuthorizationPendingTint)};
  if (s == u"revoked" || s == u"expired" || s == u"cancelled")
    return {QColor(kit::tokens::kCriticalInk), QColor(kit::tokens::kExternalAuthorizationEndedTint)};
  const kit::ColorScheme &scheme = kit::Theme::current().colors();
  QColor tint = scheme.primaryContainer;
  // The theme is read on each call, so this fallback pair follows the theme current at that
  // moment, unlike the fixed pairs above.
  tint.setAlphaF(0.56);
  return {scheme.primary, tint};
}

namespace {

// At most `lines` lines of the label's font: longer texts are cut at the bottom.
void limitLines(QLabel *l, int lines) {
  // The limit is worked out once from the font the label has now, so set style and weight before
  // calling this. With a line spacing of 20 and two lines the label may grow to 40 pixels plus the
  // slack; a shorter text still takes less.
  l->setMaximumHeight(l->fontMetrics().lineSpacing() * lines + kit::tokens::kLineClampSlackWide);
}

// Writes the colour with its alpha, which the tints need: a plain hex name would drop it. The
// alpha has two decimals, so an opaque colour ends in 1.00 and the 0.56 tint in 0.56.
QString colorCss(const QColor &c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

// The colours are written into the label's own style sheet, so a changed status needs a new pill
// or a new sheet; the cards replace the pill on every update.
QLabel *pill(const QString &text, const ExternalAuthorizationStatusColors &colors, QWidget *parent, const QString &name) {
  auto *p = new QLabel(text, parent);
  p->setObjectName(name);
  kit::setTextStyle(p, kit::TextRole::LabelMedium);
  p->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace2, kit::tokens::kSpace8, kit::tokens::kSpace2);
  p->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; }")
                       .arg(colorCss(colors.color), colorCss(colors.tint)));
  return p;
}

// Unlike the pill, this takes its look from the shared chip role and a theme colour name, so it
// carries no status colour. Without a name the label is left without an object name, as for the
// chips on a card, which are found by their parent and type.
QLabel *infoChip(const QString &text, QWidget *parent, const QString &name = QString()) {
  auto *c = new QLabel(text, parent);
  if (!name.isEmpty()) c->setObjectName(name);
  kit::setTextStyle(c, kit::TextRole::LabelSmall);
  kit::setTextColor(c, QStringLiteral("onSurfaceVariant"));
  kit::setStyleRole(c, QStringLiteral("chip"));
  c->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace2, kit::tokens::kSpace8, kit::tokens::kSpace2);
  return c;
}

// The label is fixed to the pixmap's size, so a layout can't stretch it and the alignment given by
// the caller decides where it sits.
QLabel *iconLabel(kit::Icon icon, const QColor &color, int size, QWidget *parent) {
  auto *l = new QLabel(parent);
  l->setPixmap(kit::lineIcon(icon, color, size).pixmap(size, size));
  l->setFixedSize(size, size);
  return l;
}

// The label goes through the text filter first; when that yields nothing, a neutral "to be
// confirmed" text is shown, so the pill and the card's accessible name are not left blank.
QString statusLabelText(const ExternalAuthorization &a) {
  return safeExternalAuthorizationText(a.displayStatusLabel()).value_or(QStringLiteral("状态待确认"));
}

// The name serves three purposes: object name of the box, selector of its style sheet, and prefix
// for the names of the title and message labels. It therefore has to be a plain identifier, as a
// colon or a space would change the meaning of the selector.
QWidget *riskNotice(const ExternalAuthorizationRiskNotice &notice, QWidget *parent, const QString &name) {
  // Severity is reduced to two looks: High gets the critical ink, the ended tint and the info
  // icon, and everything else gets the pending colours and the document icon.
  const bool high = notice.severity == ExternalAuthorizationRiskSeverity::High;
  const QColor color = high ? QColor(kit::tokens::kCriticalInk) : QColor(kit::tokens::kExternalAuthorizationPendingInk);
  const QColor tint = high ? QColor(kit::tokens::kExternalAuthorizationEndedTint)
                           : QColor(kit::tokens::kExternalAuthorizationPendingTint);
  auto *box = new QFrame(parent);
  box->setObjectName(name);
  // Selecting by object name keeps the background and the rounded corners on the box itself; a
  // bare QFrame rule would also match the labels inside, as QLabel is a QFrame.
  box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }").arg(name, colorCss(tint)));
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace8, kit::tokens::kSpace10, kit::tokens::kSpace8);
  row->setSpacing(kit::tokens::kSpace8);
  row->addWidget(iconLabel(high ? kit::Icon::Info : kit::Icon::Description, color, 18, box), 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  auto *title = kit::textLabel(notice.title, kit::TextRole::LabelLarge, box, name + QStringLiteral("_title"));
  auto *message = kit::textLabel(notice.message, kit::TextRole::BodySmall, box, name + QStringLiteral("_message"));
  for (QLabel *l : {title, message}) l->setStyleSheet(QStringLiteral("color: %1;").arg(colorCss(color)));
  texts->addWidget(title);
  texts->addWidget(message);
  row->addLayout(texts, 1);
  return box;
}

// The detail sheet's body: a handle above a scrolled content. Its height is a share of the host's,
// changed by dragging the handle or by the arrow keys on it, within the given bounds.
class DraggableSheetBody : public QWidget {
 public:
  // Takes over the content widget, as the scroll area owns what it is given. The initial share is
  // stored as it comes, without clamping, so it must already lie between minimum and maximum.
  DraggableSheetBody(QWidget *content, double initial, double minimum, double maximum)
      : m_fraction(initial), m_min(minimum), m_max(maximum) {
    setObjectName(QStringLiteral("external_authorization_detail_body"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *handleRow = new QHBoxLayout;
    handleRow->setContentsMargins(0, kit::tokens::kSpace10, 0, kit::tokens::kSpace6);
    m_handle = new QFrame(this);
    m_handle->setObjectName(QStringLiteral("external_authorization_detail_handle"));
    m_handle->setProperty(kit::kRoleProperty, QStringLiteral("drag-handle"));
    m_handle->setFixedSize(kit::tokens::kExternalAuthorizationWorkspaceHandleWidth,
                           kit::tokens::kExternalAuthorizationWorkspaceHandleHeight);
    // Strong focus lets the handle be reached with Tab as well as by a click; without it the arrow
    // keys would have no target.
    m_handle->setFocusPolicy(Qt::StrongFocus);
    m_handle->setCursor(Qt::SizeVerCursor);
    m_handle->setAccessibleName(QStringLiteral("调整详情高度"));
    m_handle->setToolTip(QStringLiteral("拖动或按上下方向键调整高度"));
    // The handle is a plain frame without code of its own; its mouse and key events are handled in
    // this widget's event filter.
    m_handle->installEventFilter(this);
    handleRow->addStretch(1);
    handleRow->addWidget(m_handle);
    handleRow->addStretch(1);
    column->addLayout(handleRow);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("external_authorization_detail_scroll"));
    // The content follows the width of the viewport, so with the horizontal bar switched off long
    // texts have to wrap or be cut and the sheet scrolls vertically only.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The stretch gives the scroll area all height left below the handle, so resizing the sheet
    // changes the visible part of the content and not the handle row.
    column->addWidget(scroll, 1);
  }

  [[nodiscard]] double fraction() const { return m_fraction; }
  // The way the drag and the arrow keys change the height. With bounds of 0.4 and 0.9 a request
  // for 0.35 becomes 0.4, and a second such request returns early, so pulling on at a limit causes
  // no further layout passes.
  void setFraction(double fraction) {
    const double next = std::clamp(fraction, m_min, m_max);
    if (next == m_fraction) return;
    m_fraction = next;
    // The share takes effect through the size hint, so the surrounding layout has to be told that
    // the hint is out of date; without this call the sheet would keep its old height.
    updateGeometry();
  }

  // Computed from the host at each call and not stored: half of a host 800 pixels high gives 400.
  // The lower limit of 1 keeps the height positive while the host has no height yet. The width is
  // left to the layout's own hint.
  [[nodiscard]] QSize sizeHint() const override {
    return {QWidget::sizeHint().width(), std::max(1, int(hostHeight() * m_fraction))};
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Events of other watched objects go to the base class untouched; past this line the event
    // belongs to the handle.
    if (watched != m_handle) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Global coordinates are needed because the handle itself moves while the sheet is
        // resized; a position relative to the handle would shift with every step and make the
        // height jump.
        m_dragStartY = mouse->globalPosition().y();
        m_dragStartFraction = m_fraction;
        m_dragging = true;
        return true;
      }
      case QEvent::MouseMove:
        if (m_dragging && hostHeight() > 0) {
          const double dy = static_cast<QMouseEvent *>(event)->globalPosition().y() - m_dragStartY;
          // The share is reckoned from the start of the drag and not from the last step, so
          // rounding doesn't add up and the handle meets the pointer again after it went past a
          // limit. Moving up makes dy negative: in a host of 800, 80 pixels up from 0.5 gives 0.5
          // + 0.1 = 0.6. The height test before this keeps the division from meeting zero.
          setFraction(m_dragStartFraction - dy / hostHeight());
        }
        // Moves are consumed even when no drag is running, so they don't reach the widgets behind
        // the handle.
        return true;
      case QEvent::MouseButtonRelease:
        m_dragging = false;
        return true;
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
          // One key press moves the height by five percent of the host, from 0.5 to 0.55 for Up.
          // At a limit the clamp swallows the step, yet the key still counts as handled and
          // doesn't scroll or move anything else.
          setFraction(m_fraction + (key == Qt::Key_Up ? 0.05 : -0.05));
          return true;
        }
        // Keys other than the two arrows go on to the base class, so Tab and Escape keep their
        // usual effect while the handle has the focus.
        break;
      }
      default:
        break;
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  // Looks upwards for the nearest modal overlay, as the share is meant of the area the sheet may
  // cover. Without one among the ancestors the height of the top-level window is used. The search
  // is repeated on every call, so a resized or newly assigned host is picked up without any
  // caching.
  [[nodiscard]] int hostHeight() const {
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
      if (qobject_cast<kit::ModalOverlay *>(w)) return w->height();
    }
    return window() ? window()->height() : 600;
  }

  QFrame *m_handle = nullptr;
  // The current share of the host's height; after construction it changes only in setFraction,
  // which keeps it within m_min and m_max.
  double m_fraction;
  double m_min;
  double m_max;
  // Pointer position and share at the moment of the press. Both are meaningful only while
  // m_dragging is set, and the next press overwrites them.
  double m_dragStartY = 0;
  double m_dragStartFraction = 0;
  bool m_dragging = false;
};

// The field grows with its layout between the two line counts and scrolls inside beyond that. With
// a line spacing of 20, limits of 3 and 5 give 60 to 100 pixels plus the frame padding. The
// placeholder doubles as the accessible name, as the field has no label of its own.
QPlainTextEdit *textArea(const QString &name, const QString &placeholder, int minLines, int maxLines, QWidget *parent) {
  auto *edit = new QPlainTextEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(placeholder);
  edit->setAccessibleName(placeholder);
  // Tab leaves the field instead of inserting a tab character, so the draft form can be walked
  // through with the keyboard.
  edit->setTabChangesFocus(true);
  const int line = edit->fontMetrics().lineSpacing();
  edit->setMinimumHeight(line * minLines + kit::tokens::kTextEditFramePadding);
  edit->setMaximumHeight(line * maxLines + kit::tokens::kTextEditFramePadding);
  return edit;
}

}  // namespace

// ---- page ----

ExternalAuthorizationWorkspaceScreen::ExternalAuthorizationWorkspaceScreen(AppContext &context, QWidget *parent)
    : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("external-authorization-workspace-screen"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  // Has to exist before the widgets are built: the row view below is given the address of the
  // state's model. As a child of the page the state lives as long as the page does.
  m_state = new ExternalAuthorizationWorkspaceState(context.auth(), this);
  auto *page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  auto *bar = new shell::VeltroAppBar(this);
  auto *titleLabel = new QLabel(QStringLiteral("外部授权"), bar);
  titleLabel->setObjectName(QStringLiteral("external_authorization_title"));
  kit::setTextStyle(titleLabel, kit::TextRole::TitleLarge);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  bar->setTitleWidget(titleLabel);
  // Whether this button is seen is decided in render, from what the state says about entering
  // drafts.
  m_draft = new kit::Button(QStringLiteral("录入草稿"), kit::ButtonVariant::Text);
  m_draft->setObjectName(QStringLiteral("external_authorization_draft_action"));
  m_draft->setToolTip(QStringLiteral("录入草稿"));
  m_draft->setIcon(kit::lineIcon(kit::Icon::Add, kit::Theme::current().colors().primary, 18));
  connect(m_draft, &QPushButton::clicked, this, [this] { async::runDetached(openDraft()); });
  m_refresh = new kit::Button(kit::texts::refresh(), kit::ButtonVariant::Text);
  m_refresh->setObjectName(QStringLiteral("external_authorization_refresh"));
  m_refresh->setToolTip(QStringLiteral("刷新授权列表 (F5)"));
  m_refresh->setAccessibleName(QStringLiteral("刷新授权列表"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { async::runDetached(m_state->reload()); });
  // Text buttons in a box of their own (a bare button would be put on the bar's icon circle).
  auto *actionsBox = new QWidget;
  auto *actionsRow = new QHBoxLayout(actionsBox);
  actionsRow->setContentsMargins(0, 0, 0, 0);
  actionsRow->setSpacing(kit::tokens::kSpace4);
  actionsRow->addWidget(m_draft);
  actionsRow->addWidget(m_refresh);
  bar->setActions({actionsBox});
  page->addWidget(bar);

  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("external_authorization_content"));
  auto *outer = new QHBoxLayout(content);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace24);
  auto *columnHost = new QWidget(content);
  // The column stops growing at this width, which keeps lines readable in a wide window.
  columnHost->setMaximumWidth(kit::tokens::kReviewColumnMaxWidth);
  outer->addWidget(columnHost);
  auto *column = new QVBoxLayout(columnHost);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  const QPointer<ExternalAuthorizationWorkspaceScreen> self(this);

  // Signed out: only the sign-in state.
  m_signedOut = new QFrame(columnHost);
  m_signedOut->setObjectName(QStringLiteral("external_authorization_signed_out"));
  kit::setStyleRole(m_signedOut, QStringLiteral("card"));
  auto *out = new QVBoxLayout(m_signedOut);
  out->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace24, kit::tokens::kSpace20, kit::tokens::kSpace24);
  out->setSpacing(kit::tokens::kSpace8);
  out->addWidget(iconLabel(kit::Icon::Lock, kit::Theme::current().colors().primary, 32, m_signedOut), 0, Qt::AlignHCenter);
  // Title and message stay empty here and are filled by render, since the state may have its own
  // wording for why there is nothing to show.
  m_signedOutTitle = kit::textLabel(QString(), kit::TextRole::TitleMedium, m_signedOut,
                                    QStringLiteral("external_authorization_signed_out_title"));
  m_signedOutMessage = kit::textLabel(QString(), kit::TextRole::BodyMedium, m_signedOut,
                                      QStringLiteral("external_authorization_signed_out_message"));
  for (QLabel *l : {m_signedOutTitle, m_signedOutMessage}) {
    l->setAlignment(Qt::AlignCenter);
    out->addWidget(l);
  }
  auto *login = new kit::Button(QStringLiteral("登录"), kit::ButtonVariant::Filled, m_signedOut);
  login->setObjectName(QStringLiteral("external_authorization_login"));
  connect(login, &QPushButton::clicked, this, [self, app = &context] {
    if (!self) return;
    // Page and context are passed as parameters and not captured: parameters are copied into the
    // coroutine's frame, whereas captures would die with the lambda object while the login dialog
    // is still open.
    async::runDetached([](QPointer<ExternalAuthorizationWorkspaceScreen> page, AppContext *app) -> QCoro::Task<> {
      co_await account::showLoginDialog(app, page);
      // The page may have been closed while the dialog was up, so the guarded pointer is checked
      // again. The sync runs whatever the outcome of the dialog was.
      if (page) page->m_state->sync(true);
    }(self, app));
  });
  out->addWidget(login, 0, Qt::AlignHCenter);
  column->addWidget(m_signedOut);

  // Signed in.
  m_signedIn = new QWidget(columnHost);
  auto *in = new QVBoxLayout(m_signedIn);
  in->setContentsMargins(0, 0, 0, 0);
  in->setSpacing(kit::tokens::kSpace12);
  auto *notice = new QFrame(m_signedIn);
  notice->setObjectName(QStringLiteral("external_authorization_read_only_notice"));
  auto *noticeRow = new QHBoxLayout(notice);
  noticeRow->setContentsMargins(0, 0, 0, 0);
  noticeRow->setSpacing(kit::tokens::kSpace6);
  const QColor muted = kit::Theme::current().colors().onSurfaceVariant;
  noticeRow->addWidget(iconLabel(kit::Icon::Visibility, muted, 16, notice));
  auto *noticeText =
      kit::textLabel(QStringLiteral("本页仅供查看授权状态和可用资料。"), kit::TextRole::BodySmall, notice);
  kit::setTextColor(noticeText, QStringLiteral("onSurfaceVariant"));
  noticeRow->addWidget(noticeText, 1);
  in->addWidget(notice);

  // Inside an external authorization context: the current grant's banner.
  m_banner = new QFrame(m_signedIn);
  m_banner->setObjectName(QStringLiteral("external_authorization_current_banner"));
  kit::setStyleRole(m_banner, QStringLiteral("card"));
  auto *bannerRow = new QHBoxLayout(m_banner);
  bannerRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                kit::tokens::kSpace12);
  bannerRow->setSpacing(kit::tokens::kSpace12);
  bannerRow->addWidget(iconLabel(kit::Icon::Lock, kit::Theme::current().colors().primary, 24, m_banner), 0, Qt::AlignTop);
  auto *bannerTexts = new QVBoxLayout;
  bannerTexts->setSpacing(kit::tokens::kSpace4);
  auto *bannerTitleRow = new QHBoxLayout;
  bannerTitleRow->setSpacing(kit::tokens::kSpace8);
  bannerTitleRow->addWidget(kit::textLabel(QStringLiteral("当前授权"), kit::TextRole::TitleSmall, m_banner));
  bannerTitleRow->addWidget(infoChip(QStringLiteral("当前授权"), m_banner, QStringLiteral("external_authorization_current_badge")));
  bannerTitleRow->addStretch(1);
  bannerTexts->addLayout(bannerTitleRow);
  m_bannerScope = kit::textLabel(QString(), kit::TextRole::BodyMedium, m_banner,
                                 QStringLiteral("external_authorization_current_scope"));
  limitLines(m_bannerScope, 3);
  bannerTexts->addWidget(m_bannerScope);
  bannerRow->addLayout(bannerTexts, 1);
  in->addWidget(m_banner);
  m_focusLine = kit::textLabel(QStringLiteral("已聚焦当前授权记录。"), kit::TextRole::BodySmall, m_signedIn,
                               QStringLiteral("external_authorization_focus_line"));
  kit::setTextColor(m_focusLine, QStringLiteral("onSurfaceVariant"));
  in->addWidget(m_focusLine);

  // Elsewhere: the status filters.
  m_chips = new kit::ChipRow(m_signedIn);
  m_chips->setObjectName(QStringLiteral("external_authorization_filters"));
  m_chips->setSelectionMode(kit::ChipRow::SelectionMode::Single);
  for (const ExternalAuthorizationStatusFilter &filter : externalAuthorizationStatusFilters()) {
    // An empty filter value stands for all statuses. Its chip gets the suffix "all" in the object
    // name, as the name would otherwise end in a bare underscore.
    m_chips->addChip(kit::Chip::Kind::Filter, filter.label, filter.value,
                     QStringLiteral("external_authorization_filter_") +
                         (filter.value.isEmpty() ? QStringLiteral("all") : filter.value));
  }
  // Selects the chip with the empty value, that is all statuses. It happens before the signal is
  // connected, so this first selection can't start a load.
  m_chips->setSelectedValues({QString()});
  connect(m_chips, &kit::ChipRow::selectionChanged, this, [this] {
    const QVariantList values = m_chips->selectedValues();
    // An empty selection is ignored and leaves the state's filter as it was; the next render puts
    // the matching chip back.
    if (values.isEmpty()) return;
    async::runDetached(m_state->selectStatusFilter(values.first().toString()));
  });
  in->addWidget(m_chips);

  m_spinner = new kit::ProgressRing(28, m_signedIn);
  m_spinner->setObjectName(QStringLiteral("external_authorization_loading"));
  in->addWidget(m_spinner, 0, Qt::AlignHCenter);

  m_rows = new kit::ModelRowView(&m_state->authorizations(), m_signedIn);
  m_rows->setObjectName(QStringLiteral("external_authorization_cards"));
  m_rows->setSpacing(kit::tokens::kSpace10);
  m_rows->setAccessibleName(QStringLiteral("外部授权列表"));
  // The view asks the factory for a new row and the updater for a changed one. Both take their
  // content from the same model, and buildCard ends by calling updateCard, so a card looks the
  // same whichever way it came about.
  m_rows->setRowFactory([this](const QModelIndex &index, QWidget *parent) { return buildCard(index, parent); });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) { updateCard(row, index); });
  connect(m_rows, &kit::ModelRowView::rowActivated, this, [this](const QString &key) {
    // The row is looked up by key at the moment of activation, as positions may have changed since
    // the card was drawn. A key no longer in the model gives a negative row and nothing opens.
    const int row = m_state->authorizations().rowOf(key);
    if (row >= 0) async::runDetached(openDetail(m_state->authorizations().entry(row).id()));
  });
  in->addWidget(m_rows);

  m_empty = new QFrame(m_signedIn);
  m_empty->setObjectName(QStringLiteral("external_authorization_empty"));
  auto *empty = new QVBoxLayout(m_empty);
  empty->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24);
  empty->setSpacing(kit::tokens::kSpace6);
  empty->addWidget(iconLabel(kit::Icon::FolderShared, muted, 32, m_empty), 0, Qt::AlignHCenter);
  m_emptyTitle = kit::textLabel(QString(), kit::TextRole::TitleSmall, m_empty,
                                QStringLiteral("external_authorization_empty_title"));
  m_emptyMessage = kit::textLabel(QString(), kit::TextRole::BodyMedium, m_empty,
                                  QStringLiteral("external_authorization_empty_message"));
  for (QLabel *l : {m_emptyTitle, m_emptyMessage}) {
    l->setAlignment(Qt::AlignCenter);
    empty->addWidget(l);
  }
  auto *retry = new kit::Button(kit::texts::refresh(), kit::ButtonVariant::Tonal, m_empty);
  retry->setObjectName(QStringLiteral("external_authorization_empty_refresh"));
  connect(retry, &QPushButton::clicked, this, [this] { async::runDetached(m_state->reload()); });
  empty->addWidget(retry, 0, Qt::AlignHCenter);
  in->addWidget(m_empty);
  column->addWidget(m_signedIn);
  column->addStretch(1);

  auto *scroll = new kit::FitScrollArea(content, this);
  scroll->setObjectName(QStringLiteral("external_authorization_scroll"));
  page->addWidget(scroll, 1);

  // Connected only after all widgets exist, because render writes to them without testing for
  // null.
  connect(m_state, &ExternalAuthorizationWorkspaceState::changed, this, &ExternalAuthorizationWorkspaceScreen::render);
  connect(m_state, &ExternalAuthorizationWorkspaceState::message, this, [this](const QString &text) {
    kit::SnackBarOptions options;
    options.duration = 4s;
    kit::showSnackBar(this, text, options);
  });
  // The state hasn't announced anything yet, so the first look of the page has to be drawn by
  // hand.
  render();
}

ExternalAuthorizationWorkspaceScreen::~ExternalAuthorizationWorkspaceScreen() = default;

// Attaches the state once in the page's life. The flag is set before the call is queued, so hiding
// and showing the page again, even before the queued call has run, doesn't attach a second time.
void ExternalAuthorizationWorkspaceScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (m_attached) return;
  m_attached = true;
  // After the first frame, as the account state may announce changes at once.
  const QPointer<ExternalAuthorizationWorkspaceScreen> self(this);
  // With the page as context object, Qt drops the queued call if the page is destroyed first.
  QMetaObject::invokeMethod(this, [self] {
    if (self) self->m_state->attach();
  }, Qt::QueuedConnection);
}

// Runs the same reload as the refresh button. The event is accepted so that F5 doesn't travel on
// to parent widgets; other keys keep the default handling.
void ExternalAuthorizationWorkspaceScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    async::runDetached(m_state->reload());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Derives the whole page from the state and keeps nothing between calls, so it may run as often as
// the state changes. A new piece of state belongs here and not in the handler that caused it.
void ExternalAuthorizationWorkspaceScreen::render() {
  const ExternalAuthorizationWorkspaceState &s = *m_state;
  const bool signedIn = s.isSignedIn();
  m_signedOut->setVisible(!signedIn);
  m_signedIn->setVisible(signedIn);
  m_refresh->setVisible(signedIn);
  m_refresh->setBusy(s.isLoading());
  m_refresh->setEnabled(!s.isLoading());
  m_draft->setVisible(s.canEnterDraft());
  if (!signedIn) {
    m_signedOutTitle->setText(s.emptyTitle().value_or(kit::texts::signInFirst()));
    m_signedOutMessage->setText(s.emptyMessage().value_or(QStringLiteral("登录后可查看当前账号拥有的外部授权。")));
    // The signed-in part is hidden by now, so its texts and chips may stay as they are; they are
    // set again by the next render after signing in.
    return;
  }
  // Inside an authorization context the page shows the banner and the focus line, elsewhere the
  // status filters; the two sets exclude each other.
  const bool inContext = s.isExternalAuthorizationContext();
  m_banner->setVisible(inContext);
  m_focusLine->setVisible(inContext);
  m_chips->setVisible(!inContext);
  if (inContext) m_bannerScope->setText(QStringLiteral("授权范围：") + s.currentScopeSummaryText());
  // The chips follow the state, so a filter that was changed without a click on a chip is shown
  // correctly as well.
  m_chips->setSelectedValues({s.statusFilter()});
  const int rows = m_state->authorizations().rowCount();
  // Exactly one of spinner, cards and empty note is visible. Loading with no rows shows the
  // spinner, loading with five rows keeps the cards and marks just the refresh button as busy, and
  // no rows after loading shows the note.
  m_spinner->setVisible(s.isLoading() && rows == 0);
  m_rows->setVisible(rows > 0);
  m_empty->setVisible(!s.isLoading() && rows == 0);
  m_emptyTitle->setText(s.emptyTitle().value_or(QStringLiteral("暂无外部授权")));
  m_emptyMessage->setText(s.emptyMessage().value_or(QStringLiteral("下拉可刷新。")));
}

// Builds the frame of a card with named, mostly empty children; updateCard fills them by looking
// up those names and uses the results directly. A child renamed or removed here has to be changed
// there as well.
QWidget *ExternalAuthorizationWorkspaceScreen::buildCard(const QModelIndex &index, QWidget *parent) {
  // The pointer and the list's Enter open it.
  auto *card = new kit::TapFrame(parent);
  kit::setStyleRole(card, QStringLiteral("card"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace8);
  auto *top = new QHBoxLayout;
  top->setSpacing(kit::tokens::kSpace12);
  auto *lead = new QLabel(card);
  lead->setObjectName(QStringLiteral("lead"));
  lead->setFixedSize(kit::tokens::kIconButtonSmallSize, kit::tokens::kIconButtonSmallSize);
  lead->setAlignment(Qt::AlignCenter);
  top->addWidget(lead, 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  auto *title = kit::textLabel(QString(), kit::TextRole::TitleSmall, card, QStringLiteral("title"));
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  // Comes after the bold font is set, as the limit is computed from the font metrics of that
  // moment.
  limitLines(title, 2);
  texts->addWidget(title);
  auto *inUse =
      kit::textLabel(QStringLiteral("当前授权正在使用"), kit::TextRole::LabelSmall, card, QStringLiteral("in_use"));
  kit::setTextColor(inUse, QStringLiteral("primary"));
  texts->addWidget(inUse);
  auto *subtitle = kit::textLabel(QString(), kit::TextRole::BodySmall, card, QStringLiteral("subtitle"));
  kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
  limitLines(subtitle, 2);
  texts->addWidget(subtitle);
  top->addLayout(texts, 1);
  // An empty host for the status pill: the pill is replaced on each update, and the host keeps its
  // place in the top row.
  auto *statusHost = new QWidget(card);
  statusHost->setObjectName(QStringLiteral("status_host"));
  auto *statusRow = new QHBoxLayout(statusHost);
  statusRow->setContentsMargins(0, 0, 0, 0);
  top->addWidget(statusHost, 0, Qt::AlignTop);
  column->addLayout(top);
  auto *scope = kit::textLabel(QString(), kit::TextRole::BodyMedium, card, QStringLiteral("scope"));
  limitLines(scope, 2);
  column->addWidget(scope);
  auto *riskHost = new QWidget(card);
  riskHost->setObjectName(QStringLiteral("risk_host"));
  auto *riskRow = new QVBoxLayout(riskHost);
  riskRow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(riskHost);
  auto *chips = new QWidget(card);
  chips->setObjectName(QStringLiteral("chips"));
  auto *chipFlow = new kit::FlowLayout(chips);
  chipFlow->setContentsMargins(0, 0, 0, 0);
  column->addWidget(chips);
  // Lets clicks on texts and icons fall through to the card, which would otherwise miss taps on
  // its own content. This reaches only the children that exist now; whatever updateCard creates
  // later has to set the attribute itself.
  for (QWidget *w : card->findChildren<QWidget *>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The id is read from the card's property at the time of the tap and not captured, so a card
  // updated for another entry opens that entry.
  card->onTap = [this, card] { async::runDetached(openDetail(card->property("authorizationId").toLongLong())); };
  // Has to be the last step, after all named children exist and the tap handler is in place.
  updateCard(card, index);
  return card;
}

// Also runs on cards already shown, so every branch has to undo what an earlier entry left behind:
// hide what doesn't apply, clear the style sheet, and empty the hosts before refilling them.
void ExternalAuthorizationWorkspaceScreen::updateCard(QWidget *card, const QModelIndex &index) {
  const ExternalAuthorization &a = m_state->authorizations().entry(index.row());
  const bool current = m_state->isCurrent(a);
  const ExternalAuthorizationStatusColors colors = externalAuthorizationStatusColors(a.status());
  // A colon in a style sheet selector starts a pseudo-state, so it is replaced: a key "a:12" ends
  // the name in "a_12". The name must be set before the style sheet below, which selects the card
  // by it.
  card->setObjectName(QStringLiteral("external_authorization_card_") + index.data(kit::KeyRole).toString().replace(u':', u'_'));
  card->setProperty("authorizationId", a.id());
  const QString title = index.data(ExternalAuthorizationModel::TitleRole).toString();
  const QString status = statusLabelText(a);
  card->setAccessibleName(title + QStringLiteral("，") + status);
  QColor highlight = kit::Theme::current().colors().primary;
  highlight.setAlphaF(0.06);
  // The card of the authorization in use gets a border and a faint primary background. For the
  // others the sheet is emptied, which takes the highlight off a card that was current before.
  card->setStyleSheet(current ? QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 12px; background: %3; }")
                                    .arg(card->objectName(), colorCss(kit::Theme::current().colors().primary),
                                         colorCss(highlight))
                              : QString());
  auto *lead = card->findChild<QLabel *>(QStringLiteral("lead"));
  lead->setPixmap(kit::lineIcon(current ? kit::Icon::Lock : kit::Icon::Description, colors.color, 22).pixmap(22, 22));
  lead->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }").arg(colorCss(colors.tint)));
  card->findChild<QLabel *>(QStringLiteral("title"))->setText(title);
  card->findChild<QLabel *>(QStringLiteral("in_use"))->setVisible(current);
  QStringList parts;
  for (const QString &part : {a.subject().subjectName(), a.subject().subjectTypeLabel(), a.authorizationNo()}) {
    // Blank parts are left out together with their separator: a name, no type and a number give
    // "name · number". With no part at all the line is hidden instead of leaving a gap.
    if (!part.trimmed().isEmpty()) parts << part.trimmed();
  }
  auto *subtitle = card->findChild<QLabel *>(QStringLiteral("subtitle"));
  subtitle->setText(parts.join(QStringLiteral(" · ")));
  subtitle->setVisible(!parts.isEmpty());
  auto *statusHost = card->findChild<QWidget *>(QStringLiteral("status_host"));
  // Deleting a widget also takes it out of the host's layout, so the new pill is the sole item
  // again. The deletion is immediate, which avoids old and new being visible side by side.
  qDeleteAll(statusHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
  auto *p = pill(status, colors, statusHost, QStringLiteral("status"));
  p->setAttribute(Qt::WA_TransparentForMouseEvents);
  statusHost->layout()->addWidget(p);
  card->findChild<QLabel *>(QStringLiteral("scope"))
      ->setText(safeExternalAuthorizationText(a.scopeSummaryLabel()).value_or(QStringLiteral("请联系管理员确认授权范围。")));
  auto *riskHost = card->findChild<QWidget *>(QStringLiteral("risk_host"));
  // Restricted to direct children, because deleting the notice box already deletes its labels; a
  // recursive list would contain those labels too and delete them twice.
  qDeleteAll(riskHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
  const std::optional<ExternalAuthorizationRiskNotice> risk = externalAuthorizationRiskNotice(a);
  if (risk) {
    QWidget *box = riskNotice(*risk, riskHost, QStringLiteral("risk"));
    // The notice was created after buildCard made its children transparent to the mouse, so the
    // box and all it contains need the attribute here for a tap on the notice to open the card.
    for (QWidget *w : box->findChildren<QWidget *>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    riskHost->layout()->addWidget(box);
  }
  // A hidden host takes no room in the card's column, so cards without a risk show no empty strip.
  riskHost->setVisible(risk.has_value());
  auto *chips = card->findChild<QWidget *>(QStringLiteral("chips"));
  qDeleteAll(chips->findChildren<QLabel *>(Qt::FindDirectChildrenOnly));
  QStringList chipTexts;
  // The chips appear in the order they are added here. The expiry chip is present on every card,
  // the others depend on the entry; an entry that isn't current and has no review, expiry or
  // update marks shows just that one.
  if (current) chipTexts << QStringLiteral("当前授权");
  chipTexts << QStringLiteral("到期 ") + a.expiresDateLabel();
  if (a.scopeRisk().needsManualReview()) chipTexts << QStringLiteral("分类待复核");
  if (a.isActiveButExpired()) chipTexts << QStringLiteral("授权已过期");
  if (!a.updatedAt().trimmed().isEmpty()) chipTexts << QStringLiteral("更新 ") + a.updatedDateLabel();
  for (const QString &text : chipTexts) {
    QLabel *chip = infoChip(text, chips);
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    chips->layout()->addWidget(chip);
  }
}

// Loads the full record first and opens the sheet afterwards, so the sheet has no loading state of
// its own. The coroutine ends only when the sheet has closed.
QCoro::Task<> ExternalAuthorizationWorkspaceScreen::openDetail(qint64 authorizationId) {
  const QPointer<ExternalAuthorizationWorkspaceScreen> self(this);
  const std::optional<ExternalAuthorizationDetailResponse> detail = co_await m_state->loadDetail(authorizationId);
  // The page may have gone during the load, so the pointer is tested before any member is used. An
  // empty result ends the call without opening a sheet.
  if (!self || !detail) co_return;
  // Asked after the load and not before, as the current context may have changed while waiting.
  const bool current = m_state->isCurrent(detail->authorization);
  auto *body = new DraggableSheetBody(buildDetail(*detail, current), kDetailSheetInitial, kDetailSheetMin, kDetailSheetMax);
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("external_authorization_detail_sheet");
  options.accessibleName = QStringLiteral("外部授权详情");
  // The same limit as for dragging, so the sheet's own height cap allows the full range of the
  // handle.
  options.maxHeightFactor = kDetailSheetMax;
  (void)co_await kit::BottomSheet::show(this, body, options);
}

// Builds a snapshot: all texts are copied into labels and nothing is connected to the state, so an
// open sheet doesn't follow later changes. The returned widget has no parent; the caller hands it
// to the sheet body, which takes ownership.
QWidget *ExternalAuthorizationWorkspaceScreen::buildDetail(const ExternalAuthorizationDetailResponse &detail, bool isCurrent) {
  const ExternalAuthorization &a = detail.authorization;
  const ExternalAuthorizationStatusColors colors = externalAuthorizationStatusColors(a.status());
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("external_authorization_detail"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace4, kit::tokens::kSpace20, kit::tokens::kSpace20);
  column->setSpacing(kit::tokens::kSpace12);

  auto *top = new QHBoxLayout;
  auto *heads = new QVBoxLayout;
  heads->setSpacing(kit::tokens::kSpace4);
  auto *title = kit::textLabel(safeExternalAuthorizationText(a.displayTitle()).value_or(QStringLiteral("外部授权")),
                               kit::TextRole::TitleLarge, sheet, QStringLiteral("external_authorization_detail_title"));
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  heads->addWidget(title);
  if (isCurrent) {
    auto *inUse = kit::textLabel(QStringLiteral("当前授权正在使用"), kit::TextRole::LabelSmall, sheet,
                                 QStringLiteral("external_authorization_detail_in_use"));
    kit::setTextColor(inUse, QStringLiteral("primary"));
    heads->addWidget(inUse);
  }
  // Without a number the line shows a general heading, so the head keeps its second line.
  auto *number = kit::textLabel(
      a.authorizationNo().trimmed().isEmpty() ? QStringLiteral("外部授权详情") : a.authorizationNo().trimmed(),
      kit::TextRole::BodySmall, sheet, QStringLiteral("external_authorization_detail_number"));
  kit::setTextColor(number, QStringLiteral("onSurfaceVariant"));
  heads->addWidget(number);
  top->addLayout(heads, 1);
  top->addWidget(pill(statusLabelText(a), colors, sheet, QStringLiteral("external_authorization_detail_status")), 0, Qt::AlignTop);
  auto *close = new kit::Button(kit::texts::close(), kit::ButtonVariant::Text, sheet);
  close->setObjectName(QStringLiteral("external_authorization_detail_close"));
  connect(close, &QPushButton::clicked, sheet, [sheet] { kit::BottomSheet::close(sheet); });
  top->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(top);

  // The summary that came with the detail answer. It is preferred to the one stored in the
  // authorization and is used twice: in the box for the current authorization and in the scope
  // section.
  const std::optional<QString> answerSummary = safeExternalAuthorizationText(detail.scopeSummary);
  if (isCurrent) {
    auto *box = new QFrame(sheet);
    box->setObjectName(QStringLiteral("external_authorization_detail_current"));
    kit::setStyleRole(box, QStringLiteral("card"));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12,
                                  kit::tokens::kSpace10);
    boxColumn->addWidget(kit::textLabel(QStringLiteral("当前正在使用此授权"), kit::TextRole::LabelLarge, box));
    // The box has no fallback text of its own; without a summary it shows just its heading, and
    // the scope section below supplies the replacement.
    if (answerSummary) {
      auto *s = kit::textLabel(*answerSummary, kit::TextRole::BodySmall, box);
      limitLines(s, 3);
      boxColumn->addWidget(s);
    }
    column->addWidget(box);
  }
  if (const std::optional<ExternalAuthorizationRiskNotice> risk = externalAuthorizationRiskNotice(a)) {
    column->addWidget(riskNotice(*risk, sheet, QStringLiteral("external_authorization_detail_risk")));
  }

  // Adds its box to the column at once, so the sections appear in the order of the calls. It
  // returns the inner layout, to which the caller adds rows or hints.
  const auto section = [sheet, column](const QString &heading, const QString &name) {
    auto *box = new QFrame(sheet);
    box->setObjectName(name);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(kit::tokens::kSpace6);
    boxColumn->addWidget(kit::textLabel(heading, kit::TextRole::TitleSmall, box));
    column->addWidget(box);
    return boxColumn;
  };
  const auto rows = [](QVBoxLayout *into) {
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(kit::tokens::kSpace16);
    grid->setVerticalSpacing(kit::tokens::kSpace6);
    // The shared minimum width of the name column lines up the values of separate sections, each
    // of which has a grid of its own.
    grid->setColumnMinimumWidth(0, 72);
    grid->setColumnStretch(1, 1);
    into->addLayout(grid);
    return grid;
  };
  const auto row = [sheet](QGridLayout *grid, const QString &name, const QString &value, const QString &key) {
    // An empty QGridLayout already reports one row, so the first pair goes to row 1 and the next
    // to row 2. Row 0 stays empty and takes no height.
    const int r = grid->rowCount();
    auto *k = kit::textLabel(name, kit::TextRole::BodyMedium, sheet);
    kit::setTextColor(k, QStringLiteral("onSurfaceVariant"));
    k->setWordWrap(false);
    grid->addWidget(k, r, 0, Qt::AlignTop);
    // A blank value is shown as a dash, so a caller can pass an empty string for missing data and
    // the row stays in place.
    grid->addWidget(kit::textLabel(value.trimmed().isEmpty() ? QStringLiteral("-") : value.trimmed(),
                                   kit::TextRole::BodyMedium, sheet, key),
                    r, 1);
  };
  const auto hint = [sheet](QVBoxLayout *into, const QString &text, const QString &name) {
    auto *h = kit::textLabel(text, kit::TextRole::BodySmall, sheet, name);
    kit::setTextColor(h, QStringLiteral("onSurfaceVariant"));
    into->addWidget(h);
  };
  const auto safe = [](const QString &text) { return safeExternalAuthorizationText(text); };

  QGridLayout *subject = rows(section(QStringLiteral("授权主体"), QStringLiteral("external_authorization_detail_subject")));
  row(subject, QStringLiteral("主体"), safe(a.subject().subjectName()).value_or(QString()), QStringLiteral("external_authorization_detail_subject_name"));
  row(subject, QStringLiteral("类型"), a.subject().subjectTypeLabel(), QStringLiteral("external_authorization_detail_subject_type"));
  // Contact and reason are optional and their rows are left out when there is nothing to show,
  // unlike the fixed rows, which fall back to the dash.
  if (!a.subject().contactSummary().trimmed().isEmpty()) {
    row(subject, QStringLiteral("联系人"), a.subject().contactSummary(), QStringLiteral("external_authorization_detail_contact"));
  }

  QGridLayout *dates = rows(section(QStringLiteral("状态与期限"), QStringLiteral("external_authorization_detail_dates")));
  row(dates, QStringLiteral("生效时间"), a.effectiveDateLabel(), QStringLiteral("external_authorization_detail_effective"));
  row(dates, QStringLiteral("到期时间"), a.expiresDateLabel(), QStringLiteral("external_authorization_detail_expires"));
  row(dates, QStringLiteral("状态变更"), externalAuthorizationShortText(a.statusChangedAt()),
      QStringLiteral("external_authorization_detail_status_changed"));
  if (const std::optional<QString> reason = safe(a.statusReason())) {
    row(dates, QStringLiteral("原因"), *reason, QStringLiteral("external_authorization_detail_reason"));
  }

  QVBoxLayout *scope = section(QStringLiteral("范围摘要"), QStringLiteral("external_authorization_detail_scope_section"));
  scope->addWidget(kit::textLabel(
      answerSummary.value_or(safe(a.scopeSummaryLabel()).value_or(QStringLiteral("请联系管理员确认授权范围。"))),
      kit::TextRole::BodyMedium, sheet, QStringLiteral("external_authorization_detail_scope")));
  hint(scope, QStringLiteral("如需调整授权，请联系管理员。"), QString());

  QGridLayout *files = rows(section(QStringLiteral("文件范围边界"), QStringLiteral("external_authorization_detail_files")));
  // Shows how many items the scope names, not which ones. A count of zero ends the condition, so
  // an unrestricted or unset list gives no "0" row.
  if (const qsizetype n = a.scopeResourceIds().size()) {
    row(files, QStringLiteral("文件资料"), QString::number(n) + QStringLiteral(" 项"), QStringLiteral("external_authorization_detail_resource_ids"));
  }
  if (const qsizetype n = a.scopeCategoryCodes().size()) {
    row(files, QStringLiteral("资料分类"), QString::number(n) + QStringLiteral(" 项"), QStringLiteral("external_authorization_detail_category_codes"));
  }
  if (const qsizetype n = a.scopeResourceTypes().size()) {
    row(files, QStringLiteral("资料类型"), QString::number(n) + QStringLiteral(" 类"), QStringLiteral("external_authorization_detail_resource_types"));
  }

  const ExternalAuthorizationScopeRisk &risk = a.scopeRisk();
  // The section is added only when the record has something to say about its classification;
  // otherwise the log section follows directly.
  if (risk.hasContent()) {
    QVBoxLayout *categories = section(QStringLiteral("资料分类"), QStringLiteral("external_authorization_detail_scope_risk"));
    QGridLayout *grid = rows(categories);
    row(grid, QStringLiteral("资料分类"), risk.needsManualReview() ? QStringLiteral("待管理员确认") : QStringLiteral("已确认"),
        QStringLiteral("external_authorization_detail_review_state"));
    // The number is worth a row only when positive; zero would read as a finding.
    if (risk.reviewItemCount() > 0) {
      row(grid, QStringLiteral("待确认项目"), QString::number(risk.reviewItemCount()) + QStringLiteral(" 项"),
          QStringLiteral("external_authorization_detail_review_items"));
    }
    hint(categories, QStringLiteral("有资料分类待确认，请联系管理员。"), QString());
  }

  QVBoxLayout *logs = section(QStringLiteral("状态日志"), QStringLiteral("external_authorization_detail_logs"));
  const QList<ExternalAuthorizationStatusLog> &statusLogs = a.statusLogs();
  // The count line is present in both cases, so an empty log is stated and not just left blank.
  hint(logs, statusLogs.isEmpty() ? QStringLiteral("暂无状态记录") : QStringLiteral("共 %1 条状态记录").arg(statusLogs.size()),
       QStringLiteral("external_authorization_detail_log_count"));
  int n = 0;
  for (const ExternalAuthorizationStatusLog &log : statusLogs) {
    auto *tile = new QFrame(sheet);
    // Tiles are numbered from 0 in the order of the list, which is shown as it comes, without
    // sorting.
    tile->setObjectName(QStringLiteral("external_authorization_log_%1").arg(n++));
    auto *tileColumn = new QVBoxLayout(tile);
    tileColumn->setContentsMargins(0, kit::tokens::kSpace2, 0, kit::tokens::kSpace2);
    tileColumn->setSpacing(kit::tokens::kSpace2);
    // A missing side is replaced by a general word: with no earlier status and a new label X the
    // line reads "由原状态变更为X", so the sentence stays whole.
    tileColumn->addWidget(
        kit::textLabel(QStringLiteral("由") + safe(log.fromDisplay()).value_or(QStringLiteral("原状态")) +
                           QStringLiteral("变更为") + safe(log.toDisplay()).value_or(QStringLiteral("新状态")),
                       kit::TextRole::BodyMedium, tile, QStringLiteral("change")));
    QStringList under{externalAuthorizationShortDate(log.createdAt())};
    // The reason follows the date after a dot when there is one; otherwise the line holds the date
    // alone, without a trailing separator.
    if (const std::optional<QString> reason = safe(log.reason())) under << *reason;
    auto *meta =
        kit::textLabel(under.join(QStringLiteral(" · ")), kit::TextRole::BodySmall, tile, QStringLiteral("meta"));
    kit::setTextColor(meta, QStringLiteral("onSurfaceVariant"));
    tileColumn->addWidget(meta);
    logs->addWidget(tile);
  }
  // Takes up spare height below the last section, so a short record stays at the top of a tall
  // sheet.
  column->addStretch(1);
  return sheet;
}

QCoro::Task<> ExternalAuthorizationWorkspaceScreen::openDraft() {
  // Asked again here although the button is hidden when drafts aren't allowed: the state may have
  // changed since the last render, and the user then gets the reason instead of a form.
  if (!m_state->canEnterDraft()) {
    kit::SnackBarOptions options;
    options.duration = 4s;
    kit::showSnackBar(this, m_state->draftRestrictionMessage(), options);
    co_return;
  }
  // One draft sheet at a time. Test and set happen without a suspension in between, so two quick
  // clicks can't both get past this point.
  if (m_draftOpen) co_return;
  m_draftOpen = true;
  const QPointer<ExternalAuthorizationWorkspaceScreen> self(this);
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("external_authorization_draft"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace16, kit::tokens::kSpace20,
                             kit::tokens::kSpace20);
  column->setSpacing(kit::tokens::kSpace10);
  auto *head = new QHBoxLayout;
  head->setSpacing(kit::tokens::kSpace8);
  head->addWidget(kit::textLabel(QStringLiteral("录入草稿"), kit::TextRole::TitleMedium, sheet));
  head->addWidget(infoChip(QStringLiteral("待审核"), sheet, QStringLiteral("external_authorization_draft_pending")));
  head->addStretch(1);
  column->addLayout(head);
  auto *line = kit::textLabel(QStringLiteral("提交后由管理员审核。"), kit::TextRole::BodyMedium, sheet);
  kit::setTextColor(line, QStringLiteral("onSurfaceVariant"));
  column->addWidget(line);
  auto *title = new kit::FormField(QStringLiteral("external_authorization_draft_title"), QStringLiteral("标题"), QString(), sheet);
  // The draft lives in the state and not in the form, so text typed earlier on this page is there
  // again when the sheet is reopened. The fields are filled before the signals are connected, so
  // this doesn't write back.
  title->setText(m_state->draftTitle());
  column->addWidget(title);
  auto *content = textArea(QStringLiteral("external_authorization_draft_content"), QStringLiteral("草稿内容"), 3, 5, sheet);
  content->setPlainText(m_state->draftContent());
  column->addWidget(content);
  auto *note = textArea(QStringLiteral("external_authorization_draft_note"), QStringLiteral("补充说明"), 2, 4, sheet);
  note->setPlainText(m_state->draftNote());
  column->addWidget(note);
  auto *hintText =
      kit::textLabel(QStringLiteral("需要关联的资料可在审核时由管理员确认。"), kit::TextRole::BodySmall, sheet);
  kit::setTextColor(hintText, QStringLiteral("onSurfaceVariant"));
  column->addWidget(hintText);
  auto *submit = new kit::Button(QStringLiteral("提交草稿"), kit::ButtonVariant::Filled, sheet);
  submit->setObjectName(QStringLiteral("external_authorization_draft_submit"));
  submit->setIcon(kit::lineIcon(kit::Icon::ArrowForward, Qt::white, 18));
  column->addWidget(submit, 0, Qt::AlignRight);

  ExternalAuthorizationWorkspaceState *state = m_state;
  // Every edit goes to the state at once, as submitDraft takes no arguments. The sheet is the
  // context object of these connections, so they end with it, while the state belongs to the page.
  connect(title->input(), &QLineEdit::textChanged, sheet, [state](const QString &text) { state->setDraftTitle(text); });
  connect(content, &QPlainTextEdit::textChanged, sheet, [state, content] { state->setDraftContent(content->toPlainText()); });
  connect(note, &QPlainTextEdit::textChanged, sheet, [state, note] { state->setDraftNote(note->toPlainText()); });
  // Captures the two pointers by value because the connection keeps a copy of the lambda;
  // references to this function's locals would tie it to the coroutine's frame.
  const auto showBusy = [state, submit] {
    const bool busy = state->isSubmitting();
    submit->setText(busy ? QStringLiteral("提交中") : QStringLiteral("提交草稿"));
    submit->setBusy(busy);
    submit->setEnabled(!busy);
  };
  connect(state, &ExternalAuthorizationWorkspaceState::changed, sheet, showBusy);
  // The form follows the state when the draft is cleared there. Emptying the fields fires their
  // change signals, which write empty strings to the state, the value a cleared draft has anyway.
  connect(state, &ExternalAuthorizationWorkspaceState::draftCleared, sheet, [title, content, note] {
    title->setText(QString());
    content->clear();
    note->clear();
  });
  const auto trySubmit = [state] { async::runDetached(state->submitDraft()); };
  connect(submit, &QPushButton::clicked, sheet, trySubmit);
  // Enter in the title field submits as the button does; in the two text areas Enter adds a line.
  connect(title, &kit::FormField::submitted, sheet, trySubmit);
  // Sets the button right from the start, as a submission begun in an earlier sheet may still be
  // running.
  showBusy();

  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("external_authorization_draft_sheet");
  options.accessibleName = QStringLiteral("录入草稿");
  options.maxHeightFactor = 0.9;
  (void)co_await kit::BottomSheet::show(this, sheet, options);
  // Reached once the sheet has closed. The flag is a member, so it may be reset only if the page
  // still exists; without the reset no further draft could be opened on this page.
  if (self) m_draftOpen = false;
}

}  // namespace veltro::eia
