/*
 * Shows a card of buttons for what can be done with an attachment, and a dialog that asks for a
 * written requirement. The owner passes the list to setActions, which builds the buttons and shows
 * or hides the card; a click comes back as the selected signal with its action. The dialog is a
 * separate coroutine that the card does not open itself: it gives the trimmed text, or nullopt if
 * none was entered.
 */
#include "chat/widgets/ai_attachment_action_suggestions.h"

#include "chat/widgets/ai_chat_icons.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// The switch has no default, so a compiler can warn when a new action lacks an icon. The return
// after it covers values outside the enumeration.
AiChatIcon iconOf(AiAttachmentActionId id) {
  switch (id) {
    case AiAttachmentActionId::summarize:
      return AiChatIcon::Summary;
    case AiAttachmentActionId::analyzeSpreadsheet:
      return AiChatIcon::Analytics;
    case AiAttachmentActionId::fillSpreadsheet:
      return AiChatIcon::EditNote;
    case AiAttachmentActionId::createChart:
      return AiChatIcon::Insights;
    case AiAttachmentActionId::customSpreadsheet:
      return AiChatIcon::Tune;
    case AiAttachmentActionId::eiaReview:
      return AiChatIcon::FactCheck;
    case AiAttachmentActionId::createDocument:
      return AiChatIcon::Document;
    case AiAttachmentActionId::createPresentation:
      return AiChatIcon::Slideshow;
  }
  return AiChatIcon::Sparkle;
}

}  // namespace

// The names become part of the buttons' object names, for example "attachment_action_summarize",
// so renaming one changes what style sheets or lookups by name must use.
QString aiAttachmentActionIdName(AiAttachmentActionId id) {
  switch (id) {
    case AiAttachmentActionId::summarize:
      return QStringLiteral("summarize");
    case AiAttachmentActionId::analyzeSpreadsheet:
      return QStringLiteral("analyzeSpreadsheet");
    case AiAttachmentActionId::fillSpreadsheet:
      return QStringLiteral("fillSpreadsheet");
    case AiAttachmentActionId::createChart:
      return QStringLiteral("createChart");
    case AiAttachmentActionId::customSpreadsheet:
      return QStringLiteral("customSpreadsheet");
    case AiAttachmentActionId::eiaReview:
      return QStringLiteral("eiaReview");
    case AiAttachmentActionId::createDocument:
      return QStringLiteral("createDocument");
    case AiAttachmentActionId::createPresentation:
      return QStringLiteral("createPresentation");
  }
  return {};
}

AiAttachmentActionSuggestions::AiAttachmentActionSuggestions(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai_attachment_action_suggestions"));
  // A plain QWidget subclass does not paint a style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground);
  setProperty("kitRole", QStringLiteral("outlinedCard"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10);
  column->setSpacing(kit::tokens::kSpace8);
  auto *title = new QLabel(QStringLiteral("接下来做什么？"), this);
  title->setObjectName(QStringLiteral("ai_attachment_action_title"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  auto *buttons = new QWidget(this);
  m_buttons = new kit::FlowLayout(buttons, kit::tokens::kSpace8, kit::tokens::kSpace8);
  m_buttons->setContentsMargins(0, 0, 0, 0);
  column->addWidget(buttons);
  // The card starts hidden, as it has no actions yet; setActions shows it with the first list that
  // is not empty.
  hide();
}

void AiAttachmentActionSuggestions::setActions(const QList<AiAttachmentAction> &actions, bool enabled) {
  if (actions == m_actions && enabled == m_enabled) return;
  // Has to be worked out before m_actions is overwritten below. If only the enabled state changed,
  // the existing buttons stay and the loop further down just switches them.
  const bool rebuild = actions != m_actions;
  m_actions = actions;
  m_enabled = enabled;
  if (rebuild) {
    // takeAt hands over the layout item but not its widget, so both need removing. The button goes
    // through deleteLater because a slot on selected may call setActions while that button's click
    // is still being delivered.
    while (QLayoutItem *item = m_buttons->takeAt(0)) {
      if (QWidget *w = item->widget()) w->deleteLater();
      delete item;
    }
    const QColor primary = kit::Theme::current().colors().primary;
    for (const AiAttachmentAction &action : actions) {
      auto *button = new QPushButton(aiChatIcon(iconOf(action.id), primary, 18), action.label, m_buttons->parentWidget());
      button->setObjectName(QStringLiteral("attachment_action_") + aiAttachmentActionIdName(action.id));
      button->setProperty("kitVariant", QStringLiteral("tonal"));
      button->setAutoDefault(false);
      // The action is captured by value and so outlives the list passed in. m_enabled is read at
      // the time of the click, not when the button was made.
      connect(button, &QPushButton::clicked, this, [this, action] {
        if (m_enabled) Q_EMIT selected(action);
      });
      m_buttons->addWidget(button);
    }
  }
  for (int i = 0; i < m_buttons->count(); ++i) {
    if (QWidget *w = m_buttons->itemAt(i)->widget()) w->setEnabled(enabled);
  }
  setVisible(!actions.isEmpty());
}

QCoro::Task<std::optional<QString>> showAiAttachmentRequirementDialog(QWidget *parent, AiAttachmentAction action) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("attachment_action_requirement_dialog"));
  dialog->setTitle(action.label);
  auto *field = new QPlainTextEdit;
  field->setObjectName(QStringLiteral("attachment_action_requirement"));
  field->setAccessibleName(action.label);
  field->setPlaceholderText(QStringLiteral("说明需要完成的内容和期望结果"));
  // Tab moves on to the buttons instead of inserting a tab character, which keeps the dialog
  // usable from the keyboard.
  field->setTabChangesFocus(true);
  // The field is between three and six lines tall. With a line spacing of 20 that is 60 to 120
  // pixels plus the frame padding, and longer text scrolls.
  const int line = field->fontMetrics().lineSpacing();
  field->setMinimumHeight(line * 3 + kit::tokens::kTextEditFramePadding);
  field->setMaximumHeight(line * 6 + kit::tokens::kTextEditFramePadding);
  dialog->setContent(field);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("attachment_action_requirement_cancel"), QDialog::Rejected);
  QPushButton *start = dialog->addButton(QStringLiteral("开始"), QStringLiteral("attachment_action_requirement_start"),
                                         QStringLiteral("filled"));
  // The field starts empty and textChanged has not fired yet, so the button must be disabled by
  // hand here. From then on the connection below keeps it in step with the text, and whitespace
  // alone does not enable it.
  start->setEnabled(false);
  QObject::connect(field, &QPlainTextEdit::textChanged, start,
                   [start, field] { start->setEnabled(!field->toPlainText().trimmed().isEmpty()); });
  QObject::connect(start, &QPushButton::clicked, dialog, [dialog, field] {
    const QString text = field->toPlainText().trimmed();
    if (!text.isEmpty()) kit::DialogHost::finish(dialog, text);
  });
  field->setFocus();
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  // An invalid value means that the dialog ended without a text being handed to finish; it is
  // reported as nullopt, so callers never receive an empty string.
  if (!value.isValid()) co_return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) co_return std::nullopt;
  co_return text;
}

}  // namespace veltro::chat
