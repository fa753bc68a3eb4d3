/*
 * Decides which hide, delete and restore actions a resource offers, words them and sends them to
 * the work service. The free functions are rules over a ResourceVisibilityItem, which wraps either
 * a resource or a request about one; fromRequest tells which keys to read.
 * EnterpriseResourceVisibility turns the rules into buttons or a menu and sends from a reason
 * dialog; the loader fetches the resource for it, and the request tile, list and detail page place
 * it beside a request. After a success onChanged reloads the owner, which may delete the view that
 * started it, so the coroutines work with guards and copies.
 */
#include "business/widgets/enterprise_resource_visibility.h"
#include "foundation/text/shared_texts.h"

namespace veltro::business {

namespace {

// A missing key and an explicit null look the same to the callers, so each needs only one check.
const Json *field(const Json &item, std::string_view key) {
  const Json *value = json::find(item, key);
  return value && !value->is_null() ? value : nullptr;
}

QString textField(const Json &item, std::string_view key) {
  const Json *value = field(item, key);
  return value ? json::textOf(*value) : QString();
}

// Only a JSON boolean true counts: the text "true" or the number 1 reads as false.
bool isTrue(const Json &item, std::string_view key) {
  const Json *value = field(item, key);
  return value && value->is_boolean() && value->get<bool>();
}

// A missing key becomes JSON null, so a payload built from it still carries the key.
Json valueOf(const Json &item, std::string_view key) {
  const Json *value = json::find(item, key);
  return value ? *value : Json();
}

}  // namespace

// A request carries the kind of the resource it is about; the item's own kind stands in when that
// is missing or empty.
QString enterpriseVisibilityKind(const ResourceVisibilityItem &item) {
  if (!item.fromRequest) return item.resourceKind;
  const QString kind = textField(item.item, "resourceKind");
  return kind.isEmpty() ? item.resourceKind : kind;
}

// For a request, isDraftDeletion alone decides. A resource must have the status "draft", no
// generationKey, and no explicit false in isDraftResource; when isDraftResource is missing it
// still counts as a draft. The kind test uses item.resourceKind, so a caller that wraps a draft
// request has to pass "records".
bool enterpriseVisibilityIsDraft(const ResourceVisibilityItem &item) {
  if (item.resourceKind != u"records") return false;
  if (item.fromRequest) return isTrue(item.item, "isDraftDeletion");
  const Json *draftResource = field(item.item, "isDraftResource");
  const bool notDraftResource = draftResource && draftResource->is_boolean() && !draftResource->get<bool>();
  return textField(item.item, "status") == u"draft" && !field(item.item, "generationKey") && !notDraftResource;
}

// Filters the list the server sent and keeps its order; nothing is added. For a resource that is
// no draft and canConfirm false, the list request_resource_hide, confirm_resource_hide,
// delete_draft comes out as delete_draft alone. Entries that are not strings and unknown names are
// dropped.
QStringList enterpriseVisibilityActions(const ResourceVisibilityItem &item) {
  QStringList offered;
  const Json *list = field(item.item, item.fromRequest ? "allowedActions" : "visibilityActions");
  if (!list || !list->is_array()) return offered;
  const bool draft = enterpriseVisibilityIsDraft(item);
  for (const Json &entry : *list) {
    if (!entry.is_string()) continue;
    const QString action = json::qstr(entry.get<std::string>());
    if (action == u"request_resource_hide") {
      if (!draft) continue;
    } else if (action == u"confirm_resource_hide" || action == u"reject_resource_hide" || action == u"restore_resource") {
      if (!item.canConfirm) continue;
      // A request can be restored only after it was confirmed and while it is still the one that
      // hides the resource. For the resource itself the server's offer and canConfirm are enough.
      if (action == u"restore_resource" && item.fromRequest &&
          (textField(item.item, "state") != u"confirmed" || !isTrue(item.item, "isCurrentHideSource"))) {
        continue;
      }
    } else if (action != u"delete_draft") {
      continue;
    }
    offered.append(action);
  }
  return offered;
}

// The order of the tests matters: rejecting reads the same for all kinds, then come the words for
// drafts, then those by kind. For archive_views a confirm gives "确认隐藏" + "目录"; a kind without a
// noun, such as records, gives "确认隐藏" alone.
QString enterpriseVisibilityLabel(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"reject_resource_hide") return QStringLiteral("驳回申请");
  if (enterpriseVisibilityIsDraft(item)) {
    if (action == u"request_resource_hide" || action == u"delete_draft") return kit::texts::remove();
    if (action == u"confirm_resource_hide") return QStringLiteral("同意删除");
    if (action == u"restore_resource") return QStringLiteral("恢复草稿");
  }
  const QString kind = enterpriseVisibilityKind(item);
  const QString noun = kind == u"archive_views" ? QStringLiteral("目录")
                       : kind == u"archive_links" ? QStringLiteral("目录关联")
                                                  : QString();
  if (noun.isEmpty()) {
    if (action == u"confirm_resource_hide") return QStringLiteral("确认隐藏");
    if (action == u"restore_resource") return QStringLiteral("恢复显示");
    // Not expected from the server (a delete of something that is not a draft): said plainly.
    return kit::texts::remove();
  }
  if (action == u"restore_resource") return kit::texts::restore() + noun + QStringLiteral("显示");
  if (kind == u"archive_links") return QStringLiteral("确认移出当前目录");
  return QStringLiteral("确认隐藏") + noun;
}

// For a draft, an action not named in the tests ends in the delete question. That suits
// delete_draft, whose dialog has no reason field and only needs a yes or no.
QString enterpriseVisibilityDetail(const ResourceVisibilityItem &item, const QString &action) {
  if (enterpriseVisibilityIsDraft(item)) {
    if (action == u"request_resource_hide") return QStringLiteral("提交删除申请，由企业管理员审批。");
    if (action == u"confirm_resource_hide") return QStringLiteral("核对草稿内容后，同意删除这份草稿。");
    if (action == u"reject_resource_hide") return QStringLiteral("驳回后保留这份草稿。");
    if (action == u"restore_resource") return QStringLiteral("恢复这份草稿。");
    return QStringLiteral("删除这份草稿？");
  }
  if (action == u"restore_resource") return QStringLiteral("恢复后重新显示原有资料与历史事实。");
  const QString kind = enterpriseVisibilityKind(item);
  if (kind == u"archive_links") return QStringLiteral("仅移出当前目录，原件和其它关联保留。");
  if (kind == u"archive_views") return QStringLiteral("隐藏当前逻辑目录，原件仍保留。");
  return QStringLiteral("隐藏后不在普通列表显示，历史事实和签名保留。");
}

// Differs from the button's label in one case: for a draft's request_resource_hide the title says
// that a deletion is being applied for, while the button keeps the short word.
QString enterpriseVisibilityTitle(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"request_resource_hide" && enterpriseVisibilityIsDraft(item)) return QStringLiteral("申请删除草稿");
  return enterpriseVisibilityLabel(item, action);
}

// For delete_draft this text is itself the reason that gets sent, as the dialog shows no field for
// it; for confirm_resource_hide it is a start the user can edit. Resources that are not drafts
// begin with an empty reason.
QString enterpriseVisibilityPrefill(const ResourceVisibilityItem &item, const QString &action) {
  if (!enterpriseVisibilityIsDraft(item)) return {};
  if (action == u"delete_draft") return QStringLiteral("删除草稿");
  if (action == u"confirm_resource_hide") return QStringLiteral("同意删除草稿");
  return {};
}

// Confirm and reject address the request, with its own revision and the resource's revision as two
// separate expectations. The other actions address the resource. For a request with revision 3 and
// resourceRevision 7, confirming sends expectedRevision 3 and expectedResourceRevision 7, while
// restoring sends expectedRevision 7.
Json enterpriseVisibilityPayload(const ResourceVisibilityItem &item, const QString &action, const QString &reason) {
  Json payload{{"reason", json::str(reason.trimmed())}};
  if (action == u"confirm_resource_hide" || action == u"reject_resource_hide") {
    payload["requestCaseId"] = valueOf(item.item, "id");
    payload["expectedRevision"] = valueOf(item.item, "revision");
    payload["expectedResourceRevision"] = valueOf(item.item, "resourceRevision");
    return payload;
  }
  if (item.fromRequest) {
    payload["resourceKind"] = valueOf(item.item, "resourceKind");
    payload["resourceId"] = valueOf(item.item, "resourceId");
    payload["expectedRevision"] = valueOf(item.item, "resourceRevision");
  } else {
    // Here the item is the resource, so its own id and revision are the ones to send, and the kind
    // comes from the caller.
    payload["resourceKind"] = json::str(item.resourceKind);
    payload["resourceId"] = valueOf(item.item, "id");
    payload["expectedRevision"] = valueOf(item.item, "revision");
  }
  return payload;
}

QString enterpriseVisibilityNotice(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"request_resource_hide") return QStringLiteral("申请已提交，待企业管理员审批");
  if (action == u"reject_resource_hide") return QStringLiteral("已驳回申请");
  if (action == u"restore_resource") return QStringLiteral("已恢复显示");
  // Both confirm_resource_hide and delete_draft arrive here; the draft test picks between deleted
  // and hidden.
  return enterpriseVisibilityIsDraft(item) ? QStringLiteral("草稿已删除") : QStringLiteral("已隐藏");
}

}  // namespace veltro::business

// ---- The views

#include "foundation/async/guarded.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "kit/scaled_font.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/snack_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::business {

Q_LOGGING_CATEGORY(lcVisibility, "veltro.business.visibility")

namespace {

QString textAt(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// The icon of an action in the menu and on a draft's buttons.
kit::Icon actionIcon(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"restore_resource") return kit::Icon::Restore;
  if (action == u"reject_resource_hide") return kit::Icon::Close;
  if (action == u"request_resource_hide") return kit::Icon::Send;
  if (action == u"delete_draft") return kit::Icon::Delete;
  // Of the offered actions only confirm_resource_hide is left here: it deletes a draft but merely
  // hides another resource.
  return enterpriseVisibilityIsDraft(item) ? kit::Icon::Delete : kit::Icon::VisibilityOff;
}

// The single icon of a compact view: what hiding does to the kind of resource.
kit::Icon singleIcon(const ResourceVisibilityItem &item, const QString &action) {
  if (action == u"restore_resource") return kit::Icon::Restore;
  if (enterpriseVisibilityIsDraft(item)) return kit::Icon::Delete;
  if (item.resourceKind == u"archive_links") return kit::Icon::LinkOff;
  if (item.resourceKind == u"archive_views") return kit::Icon::FolderOff;
  return kit::Icon::VisibilityOff;
}

// The compact form swaps the words for an hourglass and keeps them as tooltip and accessible name.
// Both forms share one object name, so a lookup finds either.
QWidget *pendingMarker(bool compact, QWidget *parent) {
  if (compact) {
    auto *icon = new QLabel(parent);
    icon->setObjectName(QStringLiteral("visibility-pending"));
    icon->setPixmap(kit::lineIcon(kit::Icon::Hourglass, parent->palette().color(QPalette::WindowText), 20).pixmap(20, 20));
    icon->setToolTip(QStringLiteral("待管理员确认"));
    icon->setAccessibleName(QStringLiteral("待管理员确认"));
    return icon;
  }
  auto *text = new QLabel(QStringLiteral("待管理员确认"), parent);
  text->setObjectName(QStringLiteral("visibility-pending"));
  return text;
}

// The reason dialog: sends from inside, stays open on a failure with the reason kept.
class VisibilityDialog : public kit::Dialog {
 public:
  // The dialog knows nothing of the service: confirm() awaits m_send, and the sender calls
  // setSending(), showFailure() and accept() from outside. m_reason stays null for delete_draft,
  // which is why the other methods test it.
  VisibilityDialog(const ResourceVisibilityItem &item, const QString &action, std::function<QCoro::Task<>(QString)> send,
                   QWidget *parent)
      : kit::Dialog(parent), m_send(std::move(send)) {
    setObjectName(QStringLiteral("visibility-dialog"));
    setTitle(enterpriseVisibilityTitle(item, action));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    const Json *name = json::firstNonEmpty(item.item, {"title", "name"});
    auto *title = new QLabel(name ? json::textOf(*name) : QStringLiteral("业务资料"), content);
    title->setWordWrap(true);
    column->addWidget(title);
    auto *detail = new QLabel(enterpriseVisibilityDetail(item, action), content);
    detail->setWordWrap(true);
    column->addWidget(detail);
    m_prefill = enterpriseVisibilityPrefill(item, action);
    if (action != u"delete_draft") {
      m_reason = new QPlainTextEdit(m_prefill, content);
      m_reason->setObjectName(QStringLiteral("visibility-reason"));
      m_reason->setPlaceholderText(QStringLiteral("原因"));
      m_reason->setAccessibleName(QStringLiteral("原因"));
      // Tab leaves the field instead of typing a tab, so the buttons can be reached from the
      // keyboard.
      m_reason->setTabChangesFocus(true);
      // The field is two to four text lines high: a line spacing of 20 gives 40 to 80 pixels, plus
      // the padding of the frame.
      const int line = m_reason->fontMetrics().lineSpacing();
      m_reason->setMinimumHeight(line * 2 + kit::tokens::kTextEditFramePadding);
      m_reason->setMaximumHeight(line * 4 + kit::tokens::kTextEditFramePadding);
      column->addWidget(m_reason);
    }
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("visibility-error"));
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(kit::tokens::kErrorInk));
    m_error->setPalette(red);
    m_error->hide();
    column->addWidget(m_error);
    setContent(content);
    m_back = addAction(kit::texts::back(), QStringLiteral("visibility-back"), QDialog::Rejected);
    m_label = enterpriseVisibilityLabel(item, action);
    m_confirm = addButton(m_label, QStringLiteral("visibility-confirm"), QStringLiteral("filled"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { async::runDetached(lcVisibility, confirm()); });
  }

  // An empty text hides the line, which is how a new attempt clears the last failure.
  void showFailure(const QString &text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
  }
  // Locks the buttons and the reason while a request is on its way, so a second click cannot send
  // it again and the text on screen stays the text that was sent. m_label brings the button's
  // words back afterwards.
  void setSending(bool sending) {
    m_sending = sending;
    m_back->setEnabled(!sending);
    m_confirm->setEnabled(!sending);
    m_confirm->setText(sending ? kit::texts::savingShort() : m_label);
    if (m_reason) m_reason->setEnabled(!sending);
  }

  // Ignored while sending, so the dialog cannot be dismissed before the outcome is known.
  // Disabling the back button alone would still leave Escape.
  void reject() override {
    if (!m_sending) kit::Dialog::reject();
  }

 private:
  // A blank reason stops here with a message and nothing is sent. For delete_draft there is no
  // field, so the prefilled text goes out unchecked. The reason is passed on as typed;
  // enterpriseVisibilityPayload() trims it.
  QCoro::Task<> confirm() {
    const QString reason = m_reason ? m_reason->toPlainText() : m_prefill;
    if (m_reason && reason.trimmed().isEmpty()) {
      showFailure(QStringLiteral("请填写原因"));
      co_return;
    }
    co_await m_send(reason);
  }

  std::function<QCoro::Task<>(QString)> m_send;
  QString m_prefill;
  QString m_label;
  QPlainTextEdit *m_reason = nullptr;
  QLabel *m_error = nullptr;
  QPushButton *m_back = nullptr;
  QPushButton *m_confirm = nullptr;
  bool m_sending = false;
};

}  // namespace

EnterpriseResourceVisibility::EnterpriseResourceVisibility(Input input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("resource-visibility"));
  build();
}

// Expires the guard that act() holds across its waits, so it stops before touching a view that is
// gone.
EnterpriseResourceVisibility::~EnterpriseResourceVisibility() { m_life.next(); }

ResourceVisibilityItem EnterpriseResourceVisibility::item() const {
  return ResourceVisibilityItem{m_input.resource, m_input.resourceKind, m_input.fromRequest, m_input.canConfirm};
}

// Runs once, from the constructor. The layout stays empty when the view is not current, for files,
// and when no action is offered. Otherwise the first match wins: pending marker, single icon,
// menu, row of buttons.
void EnterpriseResourceVisibility::build() {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const ResourceVisibilityItem shown = item();
  if (!current() || enterpriseVisibilityKind(shown) == u"files") return;
  // A pending hide takes the place of the actions, whatever the server offers.
  if (m_input.hidePending) {
    layout->addWidget(pendingMarker(m_input.compact, this));
    return;
  }
  const QStringList actions = enterpriseVisibilityActions(shown);
  if (actions.isEmpty()) return;
  // Holds a bare this, so it is used only in connections that have the view as context; Qt cuts
  // those when the view is destroyed.
  const auto run = [this](const QString &action) { async::runDetached(lcVisibility, act(action)); };
  // A single action needs no menu, so its icon runs it directly, unless asMenu asks for the menu
  // form.
  if (m_input.compact && !m_input.asMenu && actions.size() == 1) {
    const QString action = actions.first();
    auto *icon = new kit::Button(QString(), kit::ButtonVariant::Icon, this);
    icon->setObjectName(QStringLiteral("visibility-icon"));
    icon->setIcon(kit::lineIcon(singleIcon(shown, action), palette().color(QPalette::WindowText), 20));
    icon->setToolTip(enterpriseVisibilityLabel(shown, action));
    icon->setAccessibleName(enterpriseVisibilityLabel(shown, action));
    connect(icon, &QPushButton::clicked, this, [run, action] { run(action); });
    layout->addWidget(icon);
    return;
  }
  if (m_input.compact || m_input.asMenu) {
    auto *menu = new kit::AppPopupMenuButton(this);
    menu->setObjectName(QStringLiteral("visibility-menu"));
    menu->setTooltip(QStringLiteral("资料管理"));
    // Captures copies of the item and its actions, so opening the menu later does not depend on
    // the view's members.
    menu->setItemBuilder([shown, actions] {
      QList<kit::AppPopupMenuEntry> entries;
      for (const QString &action : actions) {
        entries << kit::AppPopupMenuEntry::item(action, enterpriseVisibilityLabel(shown, action), actionIcon(shown, action));
      }
      return entries;
    });
    connect(menu, &kit::AppPopupMenuButton::selected, this, [run](const QVariant &value) { run(value.toString()); });
    layout->addWidget(menu);
    layout->addStretch();
    return;
  }
  auto *row = new QWidget(this);
  auto *flow = new kit::FlowLayout(row, 8, 8);
  const bool draft = enterpriseVisibilityIsDraft(shown);
  for (const QString &action : actions) {
    // Among a draft's buttons only deleting it and approving its deletion are filled; their icon
    // turns white to stand out on the fill.
    const bool filled = draft && (action == u"delete_draft" || action == u"confirm_resource_hide");
    auto *button = new kit::Button(enterpriseVisibilityLabel(shown, action),
                                   filled ? kit::ButtonVariant::Filled : kit::ButtonVariant::Text, row);
    button->setObjectName(QStringLiteral("visibility-") + action);
    if (draft) button->setIcon(kit::lineIcon(actionIcon(shown, action),
                                             filled ? QColor(Qt::white) : palette().color(QPalette::WindowText), 18));
    connect(button, &QPushButton::clicked, this, [run, action] { run(action); });
    flow->addWidget(button);
  }
  layout->addWidget(row);
}

// Opens the dialog, waits for it to close, then tells the user and the owner. Sending happens
// while exec() is still waiting, so a failure stays inside the dialog and only a success ends with
// Accepted. What is needed after a wait is copied beforehand or checked through life and self.
QCoro::Task<> EnterpriseResourceVisibility::act(QString action) {
  if (!current()) co_return;
  const async::Guard life = m_life.guard();
  const QPointer<EnterpriseResourceVisibility> self(this);
  const ResourceVisibilityItem shown = item();
  work::EnterpriseWorkService *service = m_input.service;
  const std::function<bool()> isCurrent = m_input.isCurrent;
  QPointer<VisibilityDialog> dialog;
  // dialog is taken by reference because it is still null here and gets its value only below, once
  // send exists to be handed to it. The item, action, service and isCurrent are copies.
  auto send = [&dialog, shown, action, service, isCurrent](QString reason) -> QCoro::Task<> {
    if (!dialog || !service) co_return;
    // The context may have changed while the user was typing; then nothing is sent.
    if (isCurrent && !isCurrent()) co_return;
    dialog->setSending(true);
    dialog->showFailure(QString());
    try {
      co_await service->resourceVisibility(action, enterpriseVisibilityPayload(shown, action, reason));
      // The dialog may have gone during the wait, so the pointer is tested again here and in both
      // handlers.
      if (dialog) dialog->accept();
    } catch (const work::EnterpriseWorkException &failure) {
      // A failure the service describes shows its own message, any other a general text to try
      // again. Both unlock the dialog, so the same reason can be sent once more.
      if (dialog) {
        dialog->setSending(false);
        dialog->showFailure(failure.message());
      }
    } catch (...) {
      if (dialog) {
        dialog->setSending(false);
        dialog->showFailure(kit::texts::notCompletedRetry());
      }
    }
  };
  dialog = new VisibilityDialog(shown, action, send, this);
  kit::DialogOptions options;
  // A click beside the dialog does not close it, so a reason half typed is not lost by a slip.
  options.barrierDismissible = false;
  const int code = co_await kit::DialogHost::exec(dialog, options);
  // life and self have to be checked before anything below uses this: the view may have been
  // deleted while the dialog was open.
  if (code != QDialog::Accepted || !life || !self) co_return;
  if (isCurrent && !isCurrent()) co_return;
  kit::showSnackBar(this, enterpriseVisibilityNotice(shown, action));
  // A copy: the owner may replace this view while its lists reload.
  const std::function<QCoro::Task<>()> changed = m_input.onChanged;
  if (changed) co_await changed();
}

// ---- The loader

EnterpriseResourceVisibilityLoader::EnterpriseResourceVisibilityLoader(Input input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("visibility-loader"));
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Draws the state before any reply, which is the pending marker if hidePending says so and
  // otherwise nothing; load() follows.
  render();
  async::runDetached(lcVisibility, load());
}

// Both steps make a waiting load stop when it resumes: the guard expires, and the generation
// number no longer matches.
EnterpriseResourceVisibilityLoader::~EnterpriseResourceVisibilityLoader() {
  ++m_generation;
  m_life.next();
}

// Ends in one of three states for render(): a resource with its actions, an error that becomes the
// retry button, or neither, which shows nothing. For files, without a service or when not current
// it leaves before changing any state.
QCoro::Task<> EnterpriseResourceVisibilityLoader::load() {
  if (!current() || m_input.resourceKind == u"files" || !m_input.service) co_return;
  const async::Guard life = m_life.guard();
  // Each load takes a new number, so of two that overlap only the later may store its result: the
  // first holds 1, the second raises the member to 2, and the first reply then fails valid().
  const quint64 generation = ++m_generation;
  m_resource.reset();
  m_error.reset();
  render();
  // life comes first on purpose: once the loader is gone, the members read after it no longer
  // exist.
  const auto valid = [&] { return life && m_generation == generation && current(); };
  try {
    Json reply = co_await m_input.service->readResourceVisibility(m_input.resourceKind, m_input.resourceId);
    if (!valid()) co_return;
    // The reply has to describe the very resource that was asked for. Throwing sends a mismatch
    // down the path of a service failure, and as 502 is neither 403 nor 404 the handler keeps its
    // message.
    if (textAt(reply, "id") != m_input.resourceId || textAt(reply, "resourceKind") != m_input.resourceKind) {
      throw work::EnterpriseWorkException(QString::fromUtf16(kMismatchText), 502);
    }
    // A reply without a title borrows the one from the input, so that the dialog can name the
    // resource.
    if (textAt(reply, "title").trimmed().isEmpty()) reply["title"] = json::str(m_input.title);
    m_resource = reply;
  } catch (const work::EnterpriseWorkException &failure) {
    if (!valid()) co_return;
    m_resource.reset();
    // With 403 or 404 neither error nor resource is set, so render() leaves the place empty and
    // offers no retry.
    if (failure.errorCode() == 403 || failure.errorCode() == 404) m_error.reset();
    else m_error = failure.message();
  } catch (...) {
    if (!valid()) co_return;
    m_resource.reset();
    m_error = QString::fromUtf16(kUnavailableText);
  }
  render();
}

// The owner's onChanged runs first, then this resource is loaded again, which brings its new
// revision and actions. self and life are tested after each wait, as the owner's reload may delete
// the loader.
QCoro::Task<> EnterpriseResourceVisibilityLoader::afterChange(QPointer<EnterpriseResourceVisibilityLoader> self,
                                                               async::Guard life) {
  if (!self || !life) co_return;
  try {
    if (self->m_input.onChanged) co_await self->m_input.onChanged();
  } catch (...) {
    // The action has gone through and only the owner's reload failed. The resource is dropped so
    // that its outdated actions disappear, and the error puts the retry button in their place.
    if (self && life && self->current()) {
      self->m_resource.reset();
      self->m_error = QString::fromUtf16(kListStaleText);
      self->render();
    }
    co_return;
  }
  if (!self || !life) co_return;
  if (self->current()) co_await self->load();
}

// Replaces the one child held in m_shown. It is deleted later and not at once, because it may be
// the button whose click is being handled or the view whose act() is still waiting.
void EnterpriseResourceVisibilityLoader::render() {
  if (m_shown) {
    m_shown->hide();
    m_shown->deleteLater();
    m_shown = nullptr;
  }
  if (!current()) return;
  // The order sets the priority: a pending hide covers an error, and an error covers a resource.
  if (m_input.hidePending && m_input.hidePending()) {
    m_shown = pendingMarker(m_input.compact, this);
  } else if (m_error) {
    auto *retry = new kit::Button(QString(), kit::ButtonVariant::Icon, this);
    retry->setObjectName(QStringLiteral("visibility-retry"));
    retry->setIcon(kit::lineIcon(kit::Icon::Refresh, palette().color(QPalette::WindowText), 20));
    retry->setToolTip(*m_error);
    retry->setAccessibleName(*m_error);
    connect(retry, &QPushButton::clicked, this, [this] { async::runDetached(lcVisibility, load()); });
    m_shown = retry;
  } else if (m_resource) {
    EnterpriseResourceVisibility::Input input;
    input.service = m_input.service;
    input.resource = *m_resource;
    input.resourceKind = m_input.resourceKind;
    input.isCurrent = m_input.isCurrent;
    input.canConfirm = m_input.canConfirm;
    input.compact = m_input.compact;
    const QPointer<EnterpriseResourceVisibilityLoader> self(this);
    const async::Guard life = m_life.guard();
    // The view that runs this is replaced by the reload: the step keeps its own copies.
    input.onChanged = [self, life]() { return afterChange(self, life); };
    m_shown = new EnterpriseResourceVisibility(std::move(input), this);
  }
  // m_shown is still null during a first load or after a 403 or 404; nothing is added then.
  if (m_shown) layout()->addWidget(m_shown);
}

}  // namespace veltro::business

// ---- Resource requests

#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_record_value_table.h"
#include "kit/progress_ring.h"
#include "kit/retry_row.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace veltro::business {

namespace {

// Yields an object in each case, so nested reads need no check: a missing, null or mistyped value
// becomes an empty one.
Json mapOf(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && value->is_object() ? *value : Json::object();
}

QLabel *wrapped(const QString &key, const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  if (!key.isEmpty()) label->setObjectName(key);
  label->setWordWrap(true);
  return label;
}

QString firstText(const Json &row, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const QString value = textAt(row, key);
    if (!value.isEmpty()) return value;
  }
  return {};
}

}  // namespace

// Requests to delete a draft speak of approval and deletion, the others of confirmation and
// hiding. A state outside the four known ones gets a text of its own and is not passed off as one
// of them.
QString enterpriseResourceRequestStatus(const Json &request) {
  const QString state = textAt(request, "state");
  const bool draft = isTrue(request, "isDraftDeletion");
  if (state == u"pending") return draft ? QStringLiteral("待审批") : QStringLiteral("待确认");
  if (state == u"confirmed") return draft ? QStringLiteral("已删除") : QStringLiteral("已确认隐藏");
  if (state == u"rejected") return QStringLiteral("已驳回");
  if (state == u"restored") return QStringLiteral("已恢复");
  return QStringLiteral("状态待核对");
}

// Requests about files are not shown; the model's filter, build() and paintEvent() all rely on
// this one test.
bool EnterpriseResourceRequestTile::shows(const Json &request) { return textAt(request, "resourceKind") != u"files"; }

EnterpriseResourceRequestTile::EnterpriseResourceRequestTile(Json request, ResourceRequestInput input, QWidget *parent)
    : QWidget(parent), m_request(std::move(request)), m_input(std::move(input)) {
  build();
}

// Rebuilds the card in place, which keeps its position in the list. Focus moves to the card before
// the children go, as it would otherwise be lost with them, and the children are detached before
// build() adds new ones, so the search for a button afterwards finds only new content.
void EnterpriseResourceRequestTile::setRequest(Json request, ResourceRequestInput input) {
  m_request = std::move(request);
  m_input = std::move(input);
  QWidget *focus = QApplication::focusWidget();
  const bool focused = focus && isAncestorOf(focus);
  if (focused) setFocus(Qt::OtherFocusReason);
  // The old content goes later: one of its actions may be the caller, waiting for the reload.
  for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->setParent(nullptr);
    child->deleteLater();
  }
  // build() installs a new layout, which Qt does not accept while the widget still has one.
  delete layout();
  // build() sets the hand cursor only for a tappable request, so the one from the old request is
  // cleared first.
  unsetCursor();
  build();
  update();
  // The focus was on the old content: it goes to the card's first button, else stays on the card.
  if (focused) {
    for (QAbstractButton *button : findChildren<QAbstractButton *>()) {
      if (button->focusPolicy() & Qt::TabFocus) {
        button->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
}

// Fills an empty card from m_request, for the constructor and setRequest() alike. A request about
// files gets no margins and no content.
void EnterpriseResourceRequestTile::build() {
  setObjectName(QStringLiteral("resource-request-") + textAt(m_request, "id"));
  auto *column = new QVBoxLayout(this);
  if (!shows(m_request)) {
    column->setContentsMargins(0, 0, 0, 0);
    return;
  }
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace6);
  const bool draft = isTrue(m_request, "isDraftDeletion");
  // The hand cursor, the open button and a click on the card all depend on this flag.
  m_tappable = isTrue(m_request, "canViewContent");
  if (m_tappable) setCursor(Qt::PointingHandCursor);
  const Json summary = mapOf(m_request, "resourceSummary");
  auto *heading = new QHBoxLayout;
  auto *icon = new QLabel(this);
  icon->setPixmap(kit::lineIcon(draft ? kit::Icon::Delete : kit::Icon::Description, palette().color(QPalette::WindowText), 20)
                      .pixmap(20, 20));
  heading->addWidget(icon, 0, Qt::AlignTop);
  QString title = draft ? QStringLiteral("申请删除草稿") : textAt(m_request, "title");
  if (title.isEmpty()) title = QStringLiteral("资料申请");
  auto *titleLabel = wrapped(QStringLiteral("resource-request-title"), title, this);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  heading->addWidget(titleLabel, 1);
  auto *status = new EnterpriseStatus(enterpriseResourceRequestStatus(m_request), textAt(m_request, "state") == u"pending",
                                      std::nullopt, this);
  status->setObjectName(QStringLiteral("resource-request-status"));
  heading->addWidget(status, 0, Qt::AlignTop);
  column->addLayout(heading);
  if (draft) {
    // The first filled name wins: the summary's formName, its title, the request's title, then a
    // general word.
    QString form = firstText(summary, {"formName", "title"});
    if (form.isEmpty()) form = textAt(m_request, "title");
    if (form.isEmpty()) form = QStringLiteral("运行记录");
    column->addWidget(wrapped(QStringLiteral("resource-request-form"), form, this));
  }
  QStringList facts;
  if (!textAt(summary, "actorName").isEmpty()) facts << QStringLiteral("填表人：") + textAt(summary, "actorName");
  if (const Json *updated = json::find(summary, "updatedAt"); updated && !updated->is_null()) {
    facts << QStringLiteral("草稿 ") + records::enterpriseDate(updated);
  }
  // The applicant is listed even when the name is empty, so the line has at least one entry; the
  // other facts appear only when present.
  facts << QStringLiteral("申请人：") + textAt(m_request, "reporterName");
  auto *factLine = wrapped(QStringLiteral("resource-request-facts"), facts.join(QStringLiteral("　")), this);
  QPalette muted = factLine->palette();
  muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
  factLine->setPalette(muted);
  column->addWidget(factLine);
  const QString reason = textAt(m_request, "reason");
  if (!reason.isEmpty()) {
    auto *reasonLine = new QLabel(this);
    reasonLine->setObjectName(QStringLiteral("resource-request-reason"));
    reasonLine->setWordWrap(true);
    const QString full = QStringLiteral("原因：") + reason;
    reasonLine->setText(full);
    reasonLine->setToolTip(full);
    // Holds the reason to two lines plus a little slack; the tooltip carries the whole text.
    reasonLine->setMaximumHeight(reasonLine->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
    column->addWidget(reasonLine);
  }
  auto *actions = new QWidget(this);
  auto *flow = new kit::FlowLayout(actions, 8, 8);
  if (m_tappable) {
    auto *open = new kit::Button(QStringLiteral("查看草稿及申请"), kit::ButtonVariant::Text, actions);
    open->setObjectName(QStringLiteral("resource-request-open"));
    open->setIcon(kit::lineIcon(kit::Icon::Description, palette().color(QPalette::WindowText), 18));
    connect(open, &QPushButton::clicked, this, [this] { async::runDetached(lcVisibility, openPage()); });
    flow->addWidget(open);
  }
  // Deleting a draft is decided on the detail page, next to the draft's content; only the other
  // requests get their actions on the card itself.
  if (!draft) {
    EnterpriseResourceVisibility::Input visibility;
    visibility.service = m_input.service;
    visibility.resource = m_request;
    visibility.resourceKind = textAt(m_request, "resourceKind");
    visibility.fromRequest = true;
    visibility.canConfirm = m_input.canConfirm;
    visibility.isCurrent = m_input.isCurrent;
    visibility.onChanged = m_input.onChanged;
    flow->addWidget(new EnterpriseResourceVisibility(std::move(visibility), actions));
  }
  column->addWidget(actions);
}

// The request id is the key of a row; reorderCards() finds the existing cards through it.
ResourceRequestModel::ResourceRequestModel(QObject *parent)
    : KeyedListModel([](const Json &request) { return textAt(request, "id"); }, parent) {}

// Leaves out what the tile would not show and entries that are not objects, so each row of the
// model can have a visible card.
void ResourceRequestModel::setRequests(const QList<Json> &requests) {
  QList<Json> shown;
  shown.reserve(requests.size());
  for (const Json &request : requests) {
    if (request.is_object() && EnterpriseResourceRequestTile::shows(request)) shown.append(request);
  }
  setEntries(shown);
}

QVariant ResourceRequestModel::data(const QModelIndex &index, int role) const {
  // Stops an index that is invalid or out of range before entry() reads the row.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Json &request = entry(index.row());
  switch (role) {
    case Qt::DisplayRole: {
      if (isTrue(request, "isDraftDeletion")) return QStringLiteral("申请删除草稿");
      const QString title = textAt(request, "title");
      return title.isEmpty() ? QStringLiteral("资料申请") : title;
    }
    case Qt::ToolTipRole:
      return enterpriseResourceRequestStatus(request);
    default:
      return KeyedListModel::data(index, role);
  }
}

// Mirrors the model with one card per row, m_cards and the column's leading items both in row
// order. Changes arrive through the model's signals; rows that were there before the connections
// sent none, so they are inserted at the end.
EnterpriseResourceRequestList::EnterpriseResourceRequestList(ResourceRequestModel *model, ResourceRequestInput input,
                                                             QWidget *parent)
    : QWidget(parent), m_model(model), m_input(std::move(input)) {
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(kit::tokens::kSpace8);
  m_none = new QLabel(QStringLiteral("暂无资料申请"), this);
  m_none->setObjectName(QStringLiteral("requests-none"));
  // The note stays behind the cards: insertWidget(row, ...) puts each card in front of it, so a
  // row number is also the card's index in the column.
  m_column->addWidget(m_none);
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex &parent, int first, int last) { if (!parent.isValid()) insertCards(first, last); });
  connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex &parent, int first, int last) { if (!parent.isValid()) removeCards(first, last); });
  connect(model, &QAbstractItemModel::rowsMoved, this, [this] { reorderCards(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { reorderCards(); });
  connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
    if (!m_model) return;
    for (int row = from.row(); row <= to.row() && row < cardCount(); ++row) {
      m_cards.at(row)->setRequest(m_model->entry(row), m_input);
    }
  });
  // A reset does not say which rows change, so all cards go before it and new ones are built
  // after. With no cards the range is 0 to -1 and removeCards() takes nothing.
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { removeCards(0, cardCount() - 1); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] {
    if (m_model && m_model->rowCount() > 0) insertCards(0, m_model->rowCount() - 1);
  });
  if (model->rowCount() > 0) insertCards(0, model->rowCount() - 1);
}

void EnterpriseResourceRequestList::setInput(ResourceRequestInput input) {
  // The callbacks of one owner do the same across loads: only another right or service draws the
  // cards again.
  const bool redraw = input.canConfirm != m_input.canConfirm || input.service != m_input.service;
  // Taken over even without a redraw, so cards built later use the new callbacks, while the
  // existing ones keep the input they were given.
  m_input = std::move(input);
  if (!m_model || !redraw) return;
  for (int row = 0; row < cardCount(); ++row) m_cards.at(row)->setRequest(m_model->entry(row), m_input);
}

void EnterpriseResourceRequestList::insertCards(int first, int last) {
  if (!m_model) return;
  // Goes upwards, so the cards before each new one are already in place: with two cards, inserting
  // rows 1 to 2 puts the first new card at 1, the second at 2, and the old second card ends at 3.
  for (int row = first; row <= last; ++row) {
    auto *card = new EnterpriseResourceRequestTile(m_model->entry(row), m_input, this);
    m_cards.insert(row, card);
    m_column->insertWidget(row, card);
    card->show();
  }
  refreshEmpty();
}

void EnterpriseResourceRequestList::removeCards(int first, int last) {
  // Goes backwards, so taking a card does not shift those still to go: for 1 to 3 it takes 3, 2,
  // 1. The upper end is held to the cards that exist.
  for (int row = std::min(last, cardCount() - 1); row >= first && row >= 0; --row) {
    EnterpriseResourceRequestTile *card = m_cards.takeAt(row);
    m_column->removeWidget(card);
    card->hide();
    // Deleted later, as one of the card's own actions may still be waiting for the reload that
    // removes it.
    card->deleteLater();
  }
  refreshEmpty();
}

// Keeps the cards that exist, so a move does not rebuild them; they are only taken out of the
// column and put back in the new order.
void EnterpriseResourceRequestList::reorderCards() {
  if (!m_model) return;
  // Cards by request id, put in the model's order.
  QHash<QString, EnterpriseResourceRequestTile *> byId;
  for (EnterpriseResourceRequestTile *card : std::as_const(m_cards)) byId.insert(textAt(card->request(), "id"), card);
  for (EnterpriseResourceRequestTile *card : std::as_const(m_cards)) m_column->removeWidget(card);
  m_cards.clear();
  for (int row = 0; row < m_model->rowCount(); ++row) {
    // take() empties the hash as cards find their rows, so those left at the end belong to no row
    // and are deleted. A row without a card gets a new one.
    EnterpriseResourceRequestTile *card = byId.take(m_model->index(row, 0).data(kit::KeyRole).toString());
    if (!card) card = new EnterpriseResourceRequestTile(m_model->entry(row), m_input, this);
    m_cards.append(card);
    m_column->insertWidget(row, card);
    card->show();
  }
  for (EnterpriseResourceRequestTile *card : std::as_const(byId)) card->deleteLater();
  refreshEmpty();
}

void EnterpriseResourceRequestList::refreshEmpty() { m_none->setVisible(m_cards.isEmpty()); }

// id and input are copied, so the page does not depend on this card, which a reload may remove
// while the surface is open.
QCoro::Task<> EnterpriseResourceRequestTile::openPage() {
  if (!m_tappable) co_return;
  const QString id = textAt(m_request, "id");
  const ResourceRequestInput input = m_input;
  (void)co_await openBusinessDetailSurface(this, [id, input]() -> QWidget * { return new ResourceRequestDetail(id, input); });
}

// Buttons keep their clicks and plain labels pass theirs on, so this answers clicks on the rest of
// the card and the open button does not open the page twice.
void EnterpriseResourceRequestTile::mouseReleaseEvent(QMouseEvent *event) {
  if (m_tappable && event->button() == Qt::LeftButton) async::runDetached(lcVisibility, openPage());
  QWidget::mouseReleaseEvent(event);
}

void EnterpriseResourceRequestTile::paintEvent(QPaintEvent *event) {
  Q_UNUSED(event);
  if (!shows(m_request)) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Half a pixel inwards, so that the 1-pixel outline falls on whole pixels and is not cut at the
  // widget's edge.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(path, palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawPath(path);
}

// Takes only the id and not the request itself: the page reads it from the service, so it does not
// depend on what the list last loaded.
ResourceRequestDetail::ResourceRequestDetail(QString requestId, ResourceRequestInput input, QWidget *parent)
    : QWidget(parent), m_requestId(std::move(requestId)), m_input(std::move(input)) {
  setObjectName(QStringLiteral("resource-request-page"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("删除草稿申请"));
  layout->addWidget(bar);
  m_body = new QWidget(this);
  // render() expects this layout to be there and refills it each time.
  new QVBoxLayout(m_body);
  layout->addWidget(m_body, 1);
  // Comes last, because read() renders into m_body before its first wait.
  async::runDetached(lcVisibility, read());
}

ResourceRequestDetail::~ResourceRequestDetail() { m_life.next(); }

// Renders twice: at once with the progress ring, then with the reply or an error. Both m_data and
// m_error are cleared beforehand, so at most one of them is set when render() looks.
QCoro::Task<> ResourceRequestDetail::read() {
  if (!m_input.service) co_return;
  const async::Guard life = m_life.guard();
  m_loading = true;
  m_error.reset();
  m_data.reset();
  render();
  try {
    Json reply = co_await m_input.service->resourceRequest(m_requestId);
    // The page may have been closed during the wait, so life is tested before any member is
    // written.
    if (!life) co_return;
    m_data = reply;
  } catch (const work::EnterpriseWorkException &failure) {
    if (!life) co_return;
    m_error = failure.message();
  } catch (...) {
    if (!life) co_return;
    m_error = QStringLiteral("申请暂不可用");
  }
  m_loading = false;
  render();
}

// Reloads the owner first and then this page. It works through self and not this, because the
// action view that starts it is replaced when read() renders.
QCoro::Task<> ResourceRequestDetail::refreshOf(QPointer<ResourceRequestDetail> self) {
  if (!self) co_return;
  const std::function<QCoro::Task<>()> changed = self->m_input.onChanged;
  if (changed) co_await changed();
  // The owner's reload may have closed the page or changed the context; either way there is
  // nothing left to read.
  if (!self || (self->m_input.isCurrent && !self->m_input.isCurrent())) co_return;
  co_await self->read();
}

QCoro::Task<> ResourceRequestDetail::refresh() { return refreshOf(this); }

void ResourceRequestDetail::render() {
  // The button that ran the action goes with the old content: the page keeps the focus, so that
  // Escape and Tab still work in the surface.
  if (QWidget *focus = QApplication::focusWidget(); focus && m_body->isAncestorOf(focus)) setFocus(Qt::OtherFocusReason);
  QLayout *outer = m_body->layout();
  // The layout item goes at once, its widget later: the view that runs the current action may be
  // among them.
  while (QLayoutItem *item = outer->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  outer->setContentsMargins(0, 0, 0, 0);
  if (m_input.isCurrent && !m_input.isCurrent()) return;
  // Centres a widget between two stretches and returns the column, so that a caller can still
  // change how the widget is aligned.
  const auto centred = [this, outer](QWidget *widget) {
    auto *box = new QWidget(m_body);
    auto *column = new QVBoxLayout(box);
    column->addStretch();
    widget->setParent(box);
    column->addWidget(widget, 0, Qt::AlignHCenter);
    column->addStretch();
    outer->addWidget(box);
    return column;
  };
  // Error, loading and mismatch are dealt with in this order, and each returns, so the code below
  // can count on a reply that fits.
  if (m_error) {
    auto *failure =
        new kit::RetryRow({QStringLiteral("resource-request-failure"), QStringLiteral("resource-request-error"),
                           QStringLiteral("resource-request-retry")});
    connect(failure, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(lcVisibility, read()); });
    // Across the width: a wrapping band held to its hint would clip its text.
    centred(failure)->setAlignment(failure, {});
    failure->showError(*m_error);
    return;
  }
  if (!m_data) {
    centred(new kit::ProgressRing(32));
    return;
  }
  const Json request = mapOf(*m_data, "request");
  const Json record = mapOf(*m_data, "formRecord");
  // The reply must be the request that was asked for and concern a draft's deletion, and a record
  // sent with it must be the one the request names. Without a record the last test is skipped; the
  // page then says that no content was kept.
  if (textAt(request, "id") != m_requestId || !isTrue(request, "isDraftDeletion") ||
      (!record.empty() && textAt(record, "id") != textAt(request, "resourceId"))) {
    auto *text = wrapped(QStringLiteral("resource-request-mismatch"), QString::fromUtf16(kMismatchText), nullptr);
    text->setAlignment(Qt::AlignCenter);
    centred(text);
    return;
  }
  auto *scroll = new QScrollArea(m_body);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *frame = new QWidget;
  auto *frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(0, 0, 0, 0);
  auto *content = new QWidget(frame);
  content->setMaximumWidth(kit::tokens::kReportColumnMaxWidth);
  // The column takes the width up to its maximum; what goes beyond that falls to the two empty
  // stretches, which centres it in a wide window.
  frameRow->addStretch(0);
  frameRow->addWidget(content, 1);
  frameRow->addStretch(0);
  auto *column = new QVBoxLayout(content);
  const int padding = enterprisePadding(enterpriseMediaWidth(this));
  column->setContentsMargins(padding, padding, padding, padding);
  column->setSpacing(kit::tokens::kSpace10);
  const Json snapshot = mapOf(record, "formSnapshot");
  QString formName = textAt(snapshot, "name");
  if (formName.isEmpty()) formName = textAt(record, "title");
  if (formName.isEmpty()) formName = QStringLiteral("运行记录草稿");
  auto *head = new QHBoxLayout;
  auto *name = wrapped(QStringLiteral("resource-request-form"), formName, content);
  const QFont large = kit::scaledFont(name->font(), 1.4);
  name->setFont(large);
  head->addWidget(name, 1);
  auto *status = new EnterpriseStatus(enterpriseResourceRequestStatus(request), textAt(request, "state") == u"pending",
                                      std::nullopt, content);
  status->setObjectName(QStringLiteral("resource-request-status"));
  head->addWidget(status, 0, Qt::AlignTop);
  column->addLayout(head);
  const Json summary = mapOf(request, "resourceSummary");
  // The time of the draft's last change, or the record's occurredAt when the summary has none.
  const Json *updated = json::find(summary, "updatedAt");
  if (!updated || updated->is_null()) updated = json::find(record, "occurredAt");
  column->addWidget(wrapped({}, QStringLiteral("填表人：") + textAt(record, "actorName") + QStringLiteral(" · 草稿 ") +
                                    records::enterpriseDate(updated),
                            content));
  column->addWidget(wrapped({}, QStringLiteral("申请人：") + textAt(request, "reporterName") + QStringLiteral(" · ") +
                                    records::enterpriseDate(json::find(request, "createdAt")),
                            content));
  column->addWidget(wrapped({}, QStringLiteral("申请原因：") + textAt(request, "reason"), content));
  QString warning;
  // When both conditions hold, the submitted text wins, so only one warning is shown.
  if (textAt(request, "resourceStatusNow") == u"submitted") warning = QStringLiteral("这份草稿已提交，不能按草稿删除，请驳回申请。");
  else if (isTrue(request, "contentChanged")) warning = QStringLiteral("草稿内容已变化，本次申请不能批准，请驳回后重新申请。");
  if (!warning.isEmpty()) {
    auto *line = wrapped(QStringLiteral("resource-request-warning"), warning, content);
    QPalette red = line->palette();
    red.setColor(QPalette::WindowText, QColor(kit::tokens::kErrorInk));
    line->setPalette(red);
    column->addWidget(line);
  }
  auto *heading = wrapped({}, QStringLiteral("草稿内容"), content);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  column->addWidget(heading);
  // Even without a record the actions further down are built, so the request can still be rejected
  // if the server offers that.
  if (record.empty()) {
    column->addWidget(wrapped(QStringLiteral("resource-request-no-record"),
                              QStringLiteral("这份旧申请未保留可核对的草稿内容，请驳回后重新申请。"), content));
  } else {
    // The fields come from the snapshot inside the record, the same reply that holds the values,
    // so no form has to be loaded for them.
    auto *table = new EnterpriseRecordValueTable(Json(work::enterpriseRows(json::find(snapshot, "fields"))),
                                                 mapOf(record, "values"), true, content);
    table->setObjectName(QStringLiteral("resource-request-values"));
    column->addWidget(table);
  }
  for (const Json &attachment : work::enterpriseRows(json::find(record, "attachments"))) {
    QString label = textAt(attachment, "name");
    if (label.isEmpty()) label = QStringLiteral("附件");
    auto *row = new kit::Button(label, kit::ButtonVariant::Text, content);
    row->setObjectName(QStringLiteral("resource-request-attachment"));
    row->setIcon(kit::lineIcon(kit::Icon::Attach, palette().color(QPalette::WindowText), 18));
    // The handler is copied into the slot; when the owner gave none, the button stays but a click
    // does nothing.
    const std::function<void(const Json &)> open = m_input.openAttachment;
    connect(row, &QPushButton::clicked, this, [open, attachment] {
      if (open) open(attachment);
    });
    column->addWidget(row, 0, Qt::AlignLeft);
  }
  EnterpriseResourceVisibility::Input visibility;
  visibility.service = m_input.service;
  visibility.resource = request;
  // Has to be "records": enterpriseVisibilityIsDraft() says no for any other kind, and the buttons
  // and dialog would speak of hiding instead of deleting.
  visibility.resourceKind = QStringLiteral("records");
  visibility.fromRequest = true;
  visibility.canConfirm = m_input.canConfirm;
  visibility.isCurrent = m_input.isCurrent;
  const QPointer<ResourceRequestDetail> self(this);
  // After an action the owner reloads and the page reads the request again, so it ends with the
  // new state and the actions that go with it.
  visibility.onChanged = [self]() { return refreshOf(self); };
  column->addWidget(new EnterpriseResourceVisibility(std::move(visibility), content));
  column->addStretch(1);
  scroll->setWidget(frame);
  outer->addWidget(scroll);
}

}  // namespace veltro::business
