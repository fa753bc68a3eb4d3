/*
 * Shows an editor dialog whose fields come from one callback and whose result comes from another,
 * laid out in one or two columns. A pick can have the fields built anew; the typed state lives
 * outside the widgets, so it survives that. Saving validates, reads the values and either closes
 * with the answer or first waits for a submit step that may refuse it. Ways out of a changed
 * editor lead through a question, and the flags for changed, leaving, submitting and asking keep
 * these paths apart. The account dialog at the end is one such editor, supplying the state and
 * both callbacks.
 */
#include "members/widgets/configuration_editor_dialog.h"

#include "kit/unsaved_input_guard.h"

#include "members/utils/configuration_readers.h"
#include "kit/app_style.h"
#include "kit/dialog_host.h"
#include "kit/fit_scroll_area.h"
#include "kit/form_errors.h"
#include "kit/keyboard.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"

#include <QHBoxLayout>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidgetItem>
#include "foundation/text/shared_texts.h"

namespace veltro::members {

namespace {

// Differs from QDialog::Rejected (0) and QDialog::Accepted (1), so that closing the question is
// not mistaken for choosing to discard.
constexpr int kDiscardCode = 2;
constexpr int kContentWidth = 760;

}  // namespace

ConfigurationFieldsLayout::ConfigurationFieldsLayout(QWidget *parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
}

// A QLayout subclass has to delete its own items. This frees the items only; the field widgets
// belong to their parent widget.
ConfigurationFieldsLayout::~ConfigurationFieldsLayout() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void ConfigurationFieldsLayout::addItem(QLayoutItem *item) { m_items.append(item); }

// Hands the item over to the caller without deleting it. The null for an index out of range is
// also what ends the destructor's loop.
QLayoutItem *ConfigurationFieldsLayout::takeAt(int index) {
  if (index < 0 || index >= m_items.size()) return nullptr;
  return m_items.takeAt(index);
}

// Text inputs and dropdowns may share a row; anything else, including an item without a widget,
// takes the full width.
bool ConfigurationFieldsLayout::isHalfWidthField(const QWidget *widget) {
  return qobject_cast<const ConfigInputField *>(widget) != nullptr ||
         qobject_cast<const kit::AppDropdownButtonFormField *>(widget) != nullptr;
}

// Runs the same placement as setGeometry() without moving anything, so the announced height and
// the real one cannot differ for the same width.
int ConfigurationFieldsLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// The widest visible item sets the minimum width. The height stays 0 because it depends on the
// width and is answered by heightForWidth().
QSize ConfigurationFieldsLayout::minimumSize() const {
  int width = 0;
  for (QLayoutItem *item : m_items) {
    if (item->isEmpty()) continue;
    width = std::max(width, item->minimumSize().width());
  }
  return {width, 0};
}

QSize ConfigurationFieldsLayout::sizeHint() const { return {kContentWidth, heightForWidth(kContentWidth)}; }

void ConfigurationFieldsLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

// Fills rows from left to right and returns the height used; only with `apply` are the items
// moved. Rounding half down means two halves plus the spacing never exceed the width, so a second
// half-width field fits beside the first and a third starts a new row.
int ConfigurationFieldsLayout::place(const QRect &rect, bool apply) const {
  const int width = rect.width();
  const bool twoColumns = width >= kTwoColumnWidth;
  const int half = (width - kSpacing) / 2;
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  bool rowOpen = false;
  for (QLayoutItem *item : m_items) {
    // The item of a hidden widget counts as empty, so a hidden field leaves neither a gap nor
    // extra spacing.
    if (item->isEmpty()) continue;
    QWidget *widget = item->widget();
    const int itemWidth = twoColumns && isHalfWidthField(widget) ? half : width;
    // The rowOpen test keeps the first item from being wrapped, which would put an empty row above
    // it.
    if (rowOpen && x + itemWidth > width) {
      y += rowHeight + kSpacing;
      x = 0;
      rowHeight = 0;
    }
    // Wrapping content gets the height for the width it will really have; its plain size hint
    // could be based on another width.
    const int height = item->hasHeightForWidth() ? item->heightForWidth(itemWidth) : item->sizeHint().height();
    if (apply) item->setGeometry(QRect(rect.x() + x, rect.y() + y, itemWidth, height));
    rowHeight = std::max(rowHeight, height);
    rowOpen = true;
    x += itemWidth + kSpacing;
  }
  // The spacing is added only when a new row starts, so none trails after the last one, and
  // without visible items the height is 0.
  return rowOpen ? y + rowHeight : 0;
}

// Sets up the window, then the fields, and the guard last, because restoring a kept copy writes
// into the fields. Both callbacks already run in here: the one for the fields directly, the one
// for the values through copyKey(). Whatever they read must be ready before the dialog is created.
ConfigurationEditorDialog::ConfigurationEditorDialog(Options options, Fields fields, Values values, QWidget *parent)
    : kit::Dialog(parent), m_options(std::move(options)), m_build(std::move(fields)), m_values(std::move(values)) {
  setObjectName(QStringLiteral("configuration-editor-dialog"));
  setTitle(m_options.title);
  // The title row carries the tuning badge before the title.
  if (QLabel *title = titleLabel()) {
    title->setObjectName(QStringLiteral("configuration-editor-title"));
  }

  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("configuration-editor-content"));
  content->setMaximumWidth(kContentWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace16);

  auto *badgeRow = new QHBoxLayout;
  auto *badge = new QLabel(content);
  badge->setObjectName(QStringLiteral("configuration-editor-badge"));
  const auto &colors = kit::Theme::current().colors();
  badge->setPixmap(kit::lineIcon(kit::Icon::Settings, colors.primary, 20).pixmap(20, 20));
  badge->setFixedSize(kit::tokens::kIconBadgeSize, kit::tokens::kIconBadgeSize);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QStringLiteral("background:%1;border-radius:18px;").arg(colors.primaryContainer.name()));
  badgeRow->addWidget(badge);
  badgeRow->addStretch(1);
  column->addLayout(badgeRow);

  if (m_options.note && !m_options.note->isEmpty()) {
    auto *note = new QLabel(*m_options.note, content);
    note->setObjectName(QStringLiteral("configuration-editor-note"));
    note->setWordWrap(true);
    kit::setTextColor(note, QStringLiteral("onSurfaceVariant"));
    column->addWidget(note);
  }

  m_area = new QWidget(content);
  m_area->setObjectName(QStringLiteral("configuration-editor-fields"));
  m_layout = new ConfigurationFieldsLayout(m_area);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  m_area->setSizePolicy(policy);
  column->addWidget(m_area);

  // The reason field is kept apart from m_fields, so rebuild() leaves it and its text alone.
  if (m_options.reasonRequired) {
    m_reason = configInput(&m_reasonText, QString::fromUtf8(kReasonLabel), {QStringLiteral("说明本次调整"), 1, true},
                           content);
    m_reason->setObjectName(QStringLiteral("configuration-editor-reason"));
    connect(m_reason, &ConfigInputField::edited, this, &ConfigurationEditorDialog::markChanged);
    column->addWidget(m_reason);
  }
  // Takes up spare height, so that the fields stay at their own height at the top.
  column->addStretch(1);

  auto *scroll = new kit::FitScrollArea(content);
  scroll->setObjectName(QStringLiteral("configuration-editor-scroll"));
  setContent(scroll);

  QPushButton *cancel = addButton(kit::texts::cancel(), QStringLiteral("configuration-editor-cancel"));
  connect(cancel, &QPushButton::clicked, this, &ConfigurationEditorDialog::reject);
  QPushButton *saveButton =
      addButton(QStringLiteral("保存设置"), QStringLiteral("configuration-editor-save"), QStringLiteral("filled"));
  connect(saveButton, &QPushButton::clicked, this, &ConfigurationEditorDialog::save);

  for (QWidget *field : m_build()) {
    m_layout->addWidget(field);
    m_fields.append(field);
    watch(field);
  }
  // A changed editor is asked about by every way out of the window, as a page with a draft is, and
  // its texts are kept until the change is handed over.
  m_guard = new kit::UnsavedInputGuard(this);
  // Calls the base reject() because the decision to discard has already been made; the dialog's
  // own reject() could ask again.
  m_guard->setDiscard([this] {
    m_leaving = true;
    QDialog::reject();
  });
  m_guard->setLocalCopy({copyKey(), [this] { return typedInput(); }, [this](const Json &kept) { restoreTyped(kept); }});
}

ConfigurationEditorDialog::~ConfigurationEditorDialog() = default;

// Names the kept copy by title and row id: title "T" with id 7 gives "configuration:T:7", and a
// row without an id ends after the second colon. The key is taken once, when the guard is set up.
QString ConfigurationEditorDialog::copyKey() const {
  const Json row = m_values ? json::objectOrEmpty(m_values()) : Json::object();
  const QString id = row.contains("id") ? json::textOf(row["id"]) : QString();
  return QStringLiteral("configuration:") + m_options.title + u':' + id;
}

// Texts are stored under the field's label and choices under the dropdown's object name, so these
// must be unique within an editor and stay the same between openings for a copy to find its way
// back. A dropdown without a value is left out.
Json ConfigurationEditorDialog::typedInput() const {
  Json fields = Json::object();
  Json choices = Json::object();
  for (const QPointer<QWidget> &field : m_fields) {
    if (auto *input = qobject_cast<ConfigInputField *>(field.data()))
      fields[input->label().toStdString()] = input->text().toStdString();
    if (auto *select = qobject_cast<kit::AppDropdownButtonFormField *>(field.data());
        select && select->value().isValid())
      choices[select->objectName().toStdString()] = select->value().toString().toStdString();
  }
  return Json{{"fields", fields},
              {"choices", choices},
              {"reason", m_reason ? m_reasonText.text().toStdString() : std::string()}};
}

void ConfigurationEditorDialog::restoreChoices(const Json &choices) {
  // In the order kept: a pick may rebuild the fields and change what the next one offers. A choice
  // no longer offered stays as the dialog opened.
  for (const auto &[name, value] : choices.items()) {
    if (!value.is_string()) continue;
    const QVariant wanted(json::qstr(value.get<std::string>()));
    // Works on a copy, since didChange() may lead to rebuild(), which clears and refills m_fields
    // during the loop. The copy is taken anew for each choice, so the next one looks among the
    // rebuilt fields.
    const QList<QPointer<QWidget>> fields = m_fields;
    for (const QPointer<QWidget> &field : fields) {
      auto *select = qobject_cast<kit::AppDropdownButtonFormField *>(field.data());
      if (!select || select->objectName() != json::qstr(name)) continue;
      const QList<kit::AppDropdownItem> &items = select->dropdown()->items();
      const bool offered = std::any_of(items.begin(), items.end(),
                                       [&wanted](const kit::AppDropdownItem &item) { return item.value == wanted; });
      // A value already selected is not set again, which avoids a needless rebuild.
      if (offered && select->value() != wanted) select->didChange(wanted);
      break;
    }
  }
}

// Choices are restored before texts: a pick may replace the inputs, so text goes into those that
// remain afterwards. Parts of an unexpected kind are skipped, and so is a text whose label the
// editor no longer has.
void ConfigurationEditorDialog::restoreTyped(const Json &kept) {
  if (!kept.is_object()) return;
  if (kept.contains("choices") && kept["choices"].is_object()) restoreChoices(kept["choices"]);
  if (kept.contains("fields") && kept["fields"].is_object()) {
    const Json &fields = kept["fields"];
    for (const QPointer<QWidget> &field : m_fields) {
      auto *input = qobject_cast<ConfigInputField *>(field.data());
      if (!input || !fields.contains(input->label().toStdString())) continue;
      const Json &text = fields[input->label().toStdString()];
      if (text.is_string()) input->setTypedText(json::qstr(text.get<std::string>()));
    }
  }
  if (m_reason && kept.contains("reason") && kept["reason"].is_string())
    m_reason->setTypedText(json::qstr(kept["reason"].get<std::string>()));
}

// Called before the dialog closes with an answer or is left. The flag is set first, so that a late
// edit signal reaching markChanged() cannot report unsaved input again.
void ConfigurationEditorDialog::settle() {
  m_leaving = true;
  m_guard->confirmed();
}

namespace {

constexpr char16_t kSubmitFailedText[] = u"暂时无法连接服务，填写内容仍保留，请重试";

// The full content width with padding, reduced to fit the parent with its insets but never below
// the dialog minimum, which wins on a very narrow parent. Without a parent the full width is used.
int wantedWidth(const QWidget *dialog) {
  const int full = kContentWidth + 2 * kit::tokens::kDialogPadding;
  const QWidget *host = dialog->parentWidget();
  if (!host) return full;
  return std::max(kit::tokens::kDialogMinWidth, std::min(full, host->width() - 2 * kit::tokens::kDialogInsetH));
}

}  // namespace

// Both size hints give the same width, so fields that come and go in a rebuild change the wanted
// height but not the width.
QSize ConfigurationEditorDialog::sizeHint() const {
  return {wantedWidth(this), kit::Dialog::sizeHint().height()};
}

QSize ConfigurationEditorDialog::minimumSizeHint() const {
  return {wantedWidth(this), kit::Dialog::minimumSizeHint().height()};
}

// Connects text inputs only. A dropdown pick counts as a change when its callback calls rebuild(),
// which ends in markChanged().
void ConfigurationEditorDialog::watch(QWidget *field) {
  if (auto *input = qobject_cast<ConfigInputField *>(field)) {
    connect(input, &ConfigInputField::edited, this, &ConfigurationEditorDialog::markChanged);
  }
}

// m_changed decides whether reject() asks; the guard is told as well, unless the dialog is already
// on its way out.
void ConfigurationEditorDialog::markChanged() {
  m_changed = true;
  if (!m_leaving && m_guard) m_guard->setUnsaved(true);
}

// Replaces the fields with a new set from the callback, for picks that change what is offered. The
// callback must read current state, because nothing is carried over from the old widgets except
// the position of the focus and the scrolling.
void ConfigurationEditorDialog::rebuild() {
  // Where the user was: the field holding the focus and the scroll position. Without this, hiding
  // the old fields hands the focus to the reason field and the dialog scrolls down to it.
  int focusedField = -1;
  QWidget *focused = QApplication::focusWidget();
  for (int i = 0; i < m_fields.size(); ++i) {
    // The position is remembered instead of the widget, which is about to go. The focus often sits
    // in an inner control, hence the ancestor check.
    if (m_fields.at(i) && focused && (m_fields.at(i) == focused || m_fields.at(i)->isAncestorOf(focused))) focusedField = i;
  }
  auto *scroll = findChild<QScrollArea *>(QStringLiteral("configuration-editor-scroll"));
  const int scrolled = scroll ? scroll->verticalScrollBar()->value() : 0;
  if (focusedField >= 0) setFocus(Qt::OtherFocusReason);
  // A pick may come from inside one of the old fields: they go later, out of sight now.
  for (const QPointer<QWidget> &old : m_fields) {
    if (!old) continue;
    m_layout->removeWidget(old);
    old->hide();
    // Deletion waits for the event loop, but cutting the parent link at once keeps searches among
    // the dialog's children from finding an old field beside its replacement.
    old->setParent(nullptr);
    old->deleteLater();
  }
  m_fields.clear();
  for (QWidget *field : m_build()) {
    m_layout->addWidget(field);
    m_fields.append(field);
    watch(field);
  }
  markChanged();
  m_layout->invalidate();
  m_area->updateGeometry();
  // The new set may be shorter, so the remembered position is checked again; the focus goes to
  // whichever field now stands there.
  if (focusedField >= 0 && focusedField < m_fields.size() && m_fields.at(focusedField)) {
    QWidget *field = m_fields.at(focusedField);
    QWidget *target = field->focusPolicy() & Qt::TabFocus ? field : nullptr;
    for (QWidget *child : field->findChildren<QWidget *>()) {
      if (target) break;
      // isVisibleTo() asks whether the child would show once its field does; isVisible() would be
      // false for fields that have not been shown yet.
      if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(field)) target = child;
    }
    if (target) target->setFocus(Qt::OtherFocusReason);
  }
  if (scroll) {
    // Waits for the event loop because the scroll range may not yet match the new fields, and a
    // value beyond the range would be cut off. With the scroll area as context, the call is
    // dropped if the area is destroyed first.
    QTimer::singleShot(0, scroll, [scroll, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); });
  }
}

// Validates, reads the values afresh and closes, either directly or by way of submit(). The answer
// is stored before done(), because open() reads it once the dialog has finished.
void ConfigurationEditorDialog::save() {
  bool valid = true;
  for (const QPointer<QWidget> &field : m_fields) {
    // The loop does not stop at the first failure, so each input gets validated in the same press.
    if (auto *input = qobject_cast<ConfigInputField *>(field.data()); input && !input->validate()) valid = false;
  }
  if (m_reason && !m_reason->validate()) valid = false;
  // The first field to correct, with the checks of the editor's own controls, is brought into
  // view and takes the focus.
  if (!valid) kit::revealFirstFieldError(this);
  // A press while a submission is out still validates but sends nothing, so one answer is on its
  // way at a time.
  if (!valid || m_submitting) return;
  Json row = m_values ? json::objectOrEmpty(m_values()) : Json::object();
  // The key is present even when the editor has no reason field; the text is then empty.
  row["_reason"] = json::str(m_reason ? m_reasonText.text().trimmed() : QString());
  if (m_options.submit) {
    async::runDetached(submit(std::move(row)));
    return;
  }
  m_answer = std::move(row);
  settle();
  done(QDialog::Accepted);
}

// Sends the answer and closes only if it is accepted. The submit step gives no value for success
// and a text for a refusal; an exception or an empty text shows the general failure message. The
// answer is taken by value so that it lives in the coroutine across the wait.
QCoro::Task<> ConfigurationEditorDialog::submit(Json answer) {
  QPointer<ConfigurationEditorDialog> self(this);
  m_submitting = true;
  // Clears the refusal of an earlier attempt, so it does not stand beside the new one.
  showRefusal(QString());
  kit::setPopupBusy(this, true);
  QPushButton *saveButton = findChild<QPushButton *>(QStringLiteral("configuration-editor-save"));
  if (saveButton) saveButton->setEnabled(false);
  std::optional<QString> refusal;
  try {
    refusal = co_await m_options.submit(answer);
  } catch (...) {
    refusal = QString::fromUtf16(kSubmitFailedText);
  }
  // The dialog may have been destroyed during the wait; from here on its members and the button
  // may be used only if it still exists.
  if (!self) co_return;
  m_submitting = false;
  kit::setPopupBusy(this, false);
  if (saveButton) saveButton->setEnabled(true);
  if (refusal) {
    // The input stays as it was typed, with the reason the save did not go through.
    showRefusal(refusal->isEmpty() ? QString::fromUtf16(kSubmitFailedText) : *refusal);
    if (saveButton) saveButton->setFocus(Qt::OtherFocusReason);
    co_return;
  }
  // Moved only after success, so a refused attempt leaves no answer behind; the next save reads
  // the values again.
  m_answer = std::move(answer);
  settle();
  done(QDialog::Accepted);
}

// An empty message only clears the label. A real refusal also marks the editor changed, so that
// leaving asks first even when nothing was typed, and scrolls the message into view.
void ConfigurationEditorDialog::showRefusal(const QString &message) {
  QLabel *label = messageLabel();
  if (!label) return;
  label->setObjectName(QStringLiteral("configuration-editor-refusal"));
  kit::setTextColor(label, QStringLiteral("error"));
  setMessage(message);
  if (!message.isEmpty()) {
    markChanged();
    kit::reveal(label);
  }
}

void ConfigurationEditorDialog::reject() {
  // A save on its way finishes first: its answer decides whether the dialog closes.
  if (m_submitting) return;
  // Nothing to lose, or the decision is already made: closes without a question.
  if (m_leaving || !m_changed) {
    settle();
    QDialog::reject();
    return;
  }
  // Closing again while the question is open must not stack a second one.
  if (m_asking) return;
  async::runDetached(askToLeave());
}

// Only the discard code leads out; any other result, such as closing the question, returns to the
// editor with the input untouched. m_asking is cleared first, so a later attempt to leave can ask
// again.
QCoro::Task<> ConfigurationEditorDialog::askToLeave() {
  QPointer<ConfigurationEditorDialog> self(this);
  m_asking = true;
  auto *question = new kit::Dialog(this);
  question->setObjectName(QStringLiteral("configuration-editor-leave-dialog"));
  question->setTitle(QStringLiteral("修改尚未保存"));
  question->setMessage(QStringLiteral("离开后本次修改不会保存。"));
  question->addAction(kit::texts::keepEditing(), QStringLiteral("configuration-editor-continue"), QDialog::Rejected);
  question->addAction(kit::texts::discardChanges(), QStringLiteral("configuration-editor-discard"), kDiscardCode,
                      QStringLiteral("danger"));
  const int code = co_await kit::DialogHost::exec(question);
  if (!self) co_return;
  m_asking = false;
  if (code != kDiscardCode) co_return;
  settle();
  QDialog::reject();
}

// Runs the dialog and gives its answer, or no value when it was cancelled, discarded or destroyed
// during the wait. The pointer is checked before the code, since answer() needs a living dialog.
QCoro::Task<std::optional<Json>> ConfigurationEditorDialog::open(ConfigurationEditorDialog *dialog) {
  QPointer<ConfigurationEditorDialog> watched(dialog);
  const int code = co_await kit::DialogHost::exec(dialog);
  if (!watched || code != QDialog::Accepted) co_return std::nullopt;
  co_return std::optional<Json>(watched->answer());
}

// Holds the state that the editor's callbacks read, and becomes a child of the dialog at the end,
// so that the two are destroyed together. Starting without a parent avoids being owned by the
// widget that opened it.
EnterpriseMemberAccountDialog::EnterpriseMemberAccountDialog(std::optional<Json> member, QWidget *parent)
    : QObject(nullptr), m_row(member ? json::objectOrEmpty(*member) : Json::object()) {
  const Json *id = json::find(m_row, "id");
  // Only a row with a whole-number id counts as an existing member; with a missing or unreadable
  // id the dialog opens an account instead.
  m_existing = member && id && json::parseWholeNumber(json::toText(id)).has_value();
  m_account.setText(configText(m_row, "userId"));
  m_position.setText(configStrings(m_row.value("positions", Json())).join(QStringLiteral("、")));
  m_role = configText(m_row, "roleKey", QStringLiteral("member"));
  // A missing or unknown account status starts as "active", so that the dropdown has a matching
  // entry.
  const QString status = configText(m_row, "accountStatus");
  m_status = status == QLatin1String("active") || status == QLatin1String("inactive") ||
                     status == QLatin1String("removed")
                 ? status
                 : QStringLiteral("active");
  const QString title = m_existing ? configText(m_row, "name") + QStringLiteral(" · 账号权限")
                                   : QStringLiteral("开通已有账号");
  // The state above must be complete here: the dialog's constructor already calls fields() and
  // values(). m_dialog is not assigned during those calls, so only the pick callbacks, which run
  // later, may use it.
  m_dialog = new ConfigurationEditorDialog(
      {title, std::nullopt, true}, [this] { return fields(); }, [this] { return values(); }, parent);
  m_dialog->setObjectName(QStringLiteral("member-account-dialog"));
  // The state lives as long as the dialog.
  setParent(m_dialog);
}

// Runs again on each rebuild and starts the dropdowns from m_role and m_status, so earlier picks
// are kept. The inputs are bound to m_account and m_position, which outlive the widgets.
QList<QWidget *> EnterpriseMemberAccountDialog::fields() {
  QList<QWidget *> out;
  if (!m_existing) {
    out.append(configInput(&m_account, QStringLiteral("已注册账号编号"), {QString(), 1, true}));
  }
  out.append(configInput(&m_position, QStringLiteral("岗位")));
  QPointer<EnterpriseMemberAccountDialog> self(this);
  out.append(configSelect(m_role, QStringLiteral("单位权限"),
                          {{QStringLiteral("owner"), QStringLiteral("单位负责人")},
                           {QStringLiteral("manager"), QStringLiteral("单位管理员")},
                           {QStringLiteral("member"), QStringLiteral("普通成员")},
                           {QStringLiteral("viewer"), QStringLiteral("只读成员")}},
                          [self](const QString &key) {
                            // The callback may outlive this object, hence the check. The new key
                            // is stored before rebuild(), because the rebuilt dropdown takes its
                            // value from the member.
                            if (!self) return;
                            self->m_role = key;
                            self->m_dialog->rebuild();
                          }));
  out.append(configSelect(m_status, QStringLiteral("账号状态"),
                          {{QStringLiteral("active"), QStringLiteral("启用")},
                           {QStringLiteral("inactive"), QStringLiteral("停用")},
                           {QStringLiteral("removed"), QStringLiteral("移出单位")}},
                          [self](const QString &key) {
                            if (!self) return;
                            self->m_status = key;
                            self->m_dialog->rebuild();
                          }));
  return out;
}

// An existing member is named by "memberId", taken unchanged from the row, and a new one by the
// typed "userId"; the two never appear together. save() adds "_reason" to this row.
Json EnterpriseMemberAccountDialog::values() const {
  Json out = Json::object();
  if (m_existing) {
    out["memberId"] = m_row.value("id", Json());
  } else {
    out["userId"] = json::str(m_account.text().trimmed());
  }
  out["roleKey"] = json::str(m_role);
  out["status"] = json::str(m_status);
  out["position"] = json::str(m_position.text().trimmed());
  return out;
}

// The editor is not deleted here, as it belongs to its dialog and goes with it.
QCoro::Task<std::optional<Json>> EnterpriseMemberAccountDialog::open(std::optional<Json> member, QWidget *parent) {
  auto *editor = new EnterpriseMemberAccountDialog(std::move(member), parent);
  co_return co_await ConfigurationEditorDialog::open(editor->dialog());
}

}  // namespace veltro::members
