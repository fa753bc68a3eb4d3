/*
 * Rebuilds a column of workflow cards from a chat message and turns their buttons into calls on
 * the engine state. setMessage reduces the message's workflows and their busy flags to a key and
 * replaces the cards only when that key changes. Button callbacks hold a guarded pointer to the
 * engine plus their own copy of the workflow, and start the engine's coroutine detached.
 * Separately, the requirement dialog is a coroutine yielding validated text or nullopt, and
 * installing it gives the engine a function that opens it over a given widget.
 */
#include "screens/chat/ai_chat_workflow_views.h"

#include "controllers/chat/ai_chat_screen_state.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "models/chat/ai_chat_text.h"
#include "models/chat/ai_chat_workflow_card_text.h"
#include "models/chat/ai_chat_workflow_results.h"
#include "widgets/chat/ai_chat_workflow_card.h"
#include "widgets/kit/dialog.h"
#include "widgets/kit/dialog_host.h"
#include "widgets/kit/tokens.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::chat {

namespace {

struct RequirementTexts {
  QString title;
  QString submit;
};

// custom leaves the switch and shares the final return, so a value outside the enum also gets the
// custom wording.
RequirementTexts textsOf(AiChatSpreadsheetAction action) {
  switch (action) {
    case AiChatSpreadsheetAction::analyze: return {QStringLiteral("智能分析"), QStringLiteral("开始分析")};
    case AiChatSpreadsheetAction::fill: return {QStringLiteral("智能填表"), QStringLiteral("开始填表")};
    case AiChatSpreadsheetAction::custom: break;
  }
  return {QStringLiteral("自定义处理"), QStringLiteral("开始处理")};
}

// Runs an engine action from a button; its failures are reported by the engine itself.
void launch(QCoro::Task<> task) { async::runDetached(std::move(task)); }

}  // namespace

AiChatWorkflowViews::AiChatWorkflowViews(AiChatScreenState &state, async::Clock &clock, QWidget *parent)
    : QWidget(parent), m_state(&state), m_clock(&clock) {
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(kit::tokens::kSpace8);
}

void AiChatWorkflowViews::setMessage(const ChatMessage &message) {
  setObjectName(QStringLiteral("ai_chat_workflows_") + message.id);
  // Once the engine is gone the existing cards stay as they are; only the object name follows the
  // message.
  if (!m_state) return;
  // What the cards show: the workflows and which of them is busy.
  QString key;
  for (const AiChatWorkflow &w : message.workflows) {
    // The busy flag is part of the key because going in flight need not alter the workflow's JSON:
    // with one workflow, the key's last character turns from 0 to 1 and the card is rebuilt.
    key += QString::fromStdString(w.toJson().dump()) + (m_state->workflowActionsInFlight().contains(w.id) ? u'1' : u'0');
  }
  // Must precede the key check: a message without workflows yields an empty key, which equals a
  // still empty m_shown and would return before hiding the widget.
  setVisible(!message.workflows.isEmpty());
  if (key == m_shown) return;
  m_shown = key;
  // takeAt gives up ownership of the layout item but not of its widget, so the two are disposed of
  // separately.
  while (QLayoutItem *item = m_column->takeAt(0)) {
    if (QWidget *child = item->widget()) {
      // Out of the tree at once (a button may be mid-click), deleted from the event loop.
      child->hide();
      child->setParent(nullptr);
      child->deleteLater();
    }
    delete item;
  }
  const QPointer<AiChatScreenState> state = m_state;
  for (const AiChatWorkflow &w : message.workflows) {
    // Binds one engine method to this workflow. The copy of w keeps the callback valid after the
    // message changes, and state is tested at click time because the engine may be gone by then.
    const auto withCard = [state, w](QCoro::Task<> (AiChatScreenState::*op)(AiChatWorkflow)) {
      return std::function<void()>([state, w, op] {
        if (state) launch((state.data()->*op)(w));
      });
    };
    // A workflow with an inline chart result shows that result in place of a card and gets no
    // actions.
    if (aiChatWorkflowHasInlineChartResult(w)) {
      m_column->addWidget(new AiChatInlineChartResult(w, {}, {}, this));
      continue;
    }
    AiChatWorkflowCardActions a;
    if (w.kind == AiChatWorkflowKind::spreadsheet) {
      a.onSelectSpreadsheetAction = [state, w](AiChatSpreadsheetAction action) {
        if (state) launch(state->_selectSpreadsheetAction(w, action));
      };
      a.onRetrySpreadsheet = withCard(&AiChatScreenState::_retrySpreadsheetWorkflow);
      a.onCreateChart = withCard(&AiChatScreenState::_createSpreadsheetChart);
    } else if (w.kind != AiChatWorkflowKind::eiaReview) {
      // Reached by the remaining kinds; an eiaReview card keeps all its callbacks empty.
      a.onConfirmOutline = withCard(&AiChatScreenState::_confirmArtifactOutline);
      a.onRetryArtifact = withCard(&AiChatScreenState::_retryArtifactWorkflow);
      a.onCancelArtifact = withCard(&AiChatScreenState::_cancelArtifactWorkflow);
    }
    auto *card = new AiChatWorkflowCard(this);
    card->setWorkflow(w, m_clock->nowUtc(), std::move(a), m_state->workflowActionsInFlight().contains(w.id));
    m_column->addWidget(card, 0, Qt::AlignLeft);
  }
}

// The texts are taken by value, so they belong to the coroutine. Cancelling gives nullopt.
QCoro::Task<std::optional<QString>> askAiChatSpreadsheetRequirement(QWidget *parent, AiChatSpreadsheetAction action,
                                                                    QString initialText, QString hintText) {
  const RequirementTexts texts = textsOf(action);
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("spreadsheet_requirement_dialog"));
  dialog->setTitle(texts.title);
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto *caption = new QLabel(QStringLiteral("具体要求"), content);
  caption->setObjectName(QStringLiteral("spreadsheet_requirement_label"));
  column->addWidget(caption);
  auto *field = new QPlainTextEdit(content);
  field->setObjectName(QStringLiteral("spreadsheet_requirement_input"));
  field->setAccessibleName(QStringLiteral("具体要求"));
  field->setPlaceholderText(hintText);
  field->setPlainText(initialText);
  field->setTabChangesFocus(true);
  field->setMinimumHeight(96);
  column->addWidget(field);
  auto *error = new QLabel(content);
  error->setObjectName(QStringLiteral("spreadsheet_requirement_error"));
  error->hide();
  column->addWidget(error);
  dialog->setContent(content);
  dialog->addAction(QStringLiteral("取消"), QStringLiteral("spreadsheet_requirement_cancel"), QDialog::Rejected);
  QPushButton *submit = dialog->addButton(texts.submit, QStringLiteral("spreadsheet_requirement_submit"),
                                          QStringLiteral("filled"));
  QObject::connect(field, &QPlainTextEdit::textChanged, error, [error] { error->hide(); });
  // Submitting closes the dialog only when validation reports no problem; otherwise the dialog
  // stays open with the message shown until the next edit.
  QObject::connect(submit, &QPushButton::clicked, dialog, [dialog, field, error] {
    const std::optional<QString> problem = validateAiChatSpreadsheetRequirement(field->toPlainText());
    if (problem) {
      error->setText(*problem);  // the text stays in the field
      error->show();
      return;
    }
    // This value resumes the co_await below; an invalid QVariant there means the dialog ended
    // without a submission.
    kit::DialogHost::finish(dialog, field->toPlainText().trimmed());
  });
  field->setFocus();
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  if (!value.isValid()) co_return std::nullopt;
  const QString text = value.toString().trimmed();
  // Blank text counts as no answer, the same result as cancelling.
  if (text.isEmpty()) co_return std::nullopt;
  co_return text;
}

void installAiChatWorkflowDialogs(AiChatScreenState &state, QWidget *parent) {
  // The engine keeps the asker and may outlive the widget, hence the guarded pointer.
  const QPointer<QWidget> host(parent);
  state.setSpreadsheetRequirementAsker([host](AiChatSpreadsheetAction action, QString initial,
                                              QString hint) -> QCoro::Task<std::optional<QString>> {
    // With the host gone the engine still gets a task to await, one that yields nullopt. The inner
    // lambda captures nothing, so its coroutine does not depend on the temporary closure.
    if (!host) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    return askAiChatSpreadsheetRequirement(host, action, std::move(initial), std::move(hint));
  });
}

}  // namespace veltro::chat
