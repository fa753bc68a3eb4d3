/*
 * Shows a message's workflows as cards or inline charts, and gives the chat engine the dialogs and
 * pages it asks for while a workflow runs. setMessage turns the message into a text key and
 * rebuilds the column when that key differs from the last one; the cards' callbacks then start
 * engine actions, mostly through launch, which detaches them from the click. In the other
 * direction, installAiChatWorkflowDialogs hands the engine coroutines that it can await for a
 * requirement, a review code, a save path or a page's result. These callbacks reach the state and
 * the host widget through QPointer, since either may be gone when one runs.
 */
#include "chat/screens/ai_chat_workflow_views.h"

#include "chat/controllers/ai_chat_screen_state.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_card_text.h"
#include "chat/models/ai_chat_workflow_results.h"
#include "shell/screens/neighbour_screens.h"
#include "chat/widgets/ai_chat_link_opener.h"
#include "chat/widgets/ai_chat_workflow_card.h"
#include "chat/widgets/ai_chat_workflow_result_dialog.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/tokens.h"
#include "kit/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <qcoro/qcorosignal.h>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

struct RequirementTexts {
  QString title;
  QString submit;
};

// There is no default label: custom leaves the switch and shares the texts after it, which also
// serve a value outside the listed cases.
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

// The state is held by QPointer and may die first, but the clock is a plain pointer, so it has to
// outlive the last setMessage call.
AiChatWorkflowViews::AiChatWorkflowViews(AiChatScreenState &state, async::Clock &clock, QWidget *parent)
    : QWidget(parent), m_state(&state), m_clock(&clock) {
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(kit::tokens::kSpace8);
}

namespace {

// Walks up from the widget itself, so a dialog that holds the focus directly counts too. A null
// widget gives false.
bool insideDialog(const QWidget *widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    if (qobject_cast<const QDialog *>(widget) != nullptr) return true;
  }
  return false;
}

}  // namespace

// Safe to call on each message update: the object name and visibility are refreshed first, and the
// cards are rebuilt only when their key changed. Without the state the cards stay as they were.
void AiChatWorkflowViews::setMessage(const ChatMessage &message) {
  setObjectName(QStringLiteral("ai_chat_workflows_") + message.id);
  if (!m_state) return;
  // What the cards show: the workflows and which of them is busy.
  QString key;
  for (const AiChatWorkflow &w : message.workflows) {
    // The digit makes the start and the end of an action visible in the key although the
    // workflow's JSON is the same: with two workflows and the second one busy, the key reads
    // {..}0{..}1, and {..}0{..}0 once it is done.
    key += QString::fromStdString(w.toJson().dump()) +
           (m_state->workflowActions().workflowActionsInFlight().contains(w.id) ? u'1' : u'0');
  }
  setVisible(!message.workflows.isEmpty());
  // An unchanged key keeps the widgets, and with them focus and hover. A new view given a message
  // without workflows also ends here, because its empty key equals the initial m_shown.
  if (key == m_shown) return;
  m_shown = key;
  // An action disables its card's buttons while it runs, often behind a dialog opened from one of
  // them: the focus goes with the rebuilt cards to the same control once it is enabled again, so the
  // dialog's closing does not leave it on a text beside the cards. Not when the user went on.
  QWidget *focused = QApplication::focusWidget();
  // The focus has to be examined before the old cards are removed, since hiding them moves it.
  const bool focusInside = focused != nullptr && isAncestorOf(focused);
  // A focused dialog is neither inside the cards nor a sign that the user went on; the remembered
  // name survives it, and the last step leaves the focus alone.
  const bool inDialog = insideDialog(focused);
  // Where Qt moves the focus when the old cards go: the message's row or the list holding it.
  const bool stayed = focused == nullptr || focused == m_focusFallback.data() || inDialog ||
                      focused->isAncestorOf(this) ||
                      (parentWidget() != nullptr && parentWidget()->isAncestorOf(focused));
  // Example: a click on a focused button starts an action, and the rebuild stores the button's
  // name while its new copy is disabled. When the action ends, the focus is still on the fallback
  // widget, so the name is kept and the enabled button gets the focus back. Had the user moved to
  // a field outside this row, the name would be dropped here.
  if (focusInside) {
    m_focusName = focused->objectName();
  } else if (!stayed) {
    m_focusName.clear();
  }
  // takeAt hands the item over but not its widget, so the two are released separately.
  while (QLayoutItem *item = m_column->takeAt(0)) {
    if (QWidget *child = item->widget()) {
      // Out of the tree at once (a button may be mid-click), deleted from the event loop.
      child->hide();
      // Detaching also keeps the findChild call at the end from returning an old control that has
      // the same object name as its replacement.
      child->setParent(nullptr);
      child->deleteLater();
    }
    delete item;
  }
  // The callbacks below capture this pointer and a copy of the workflow, not the view, so a
  // rebuild that deletes the cards does not pull data from under a running action.
  const QPointer<AiChatScreenState> state = m_state;
  for (const AiChatWorkflow &w : message.workflows) {
    // Binds an engine method that takes only the workflow to a plain click callback. The workflow
    // is the one shown when the card was built; a changed one arrives with the next rebuild.
    const auto withCard = [state, w](QCoro::Task<> (AiChatWorkflowActions::*op)(AiChatWorkflow)) {
      return std::function<void()>([state, w, op] {
        if (state) launch((state->workflowActions().*op)(w));
      });
    };
    const auto withArtifact = [state,
                               w](QCoro::Task<> (AiChatWorkflowActions::*op)(AiChatWorkflow, AiChatWorkflowArtifact)) {
      return std::function<void(const AiChatWorkflowArtifact &)>(
          [state, w, op](const AiChatWorkflowArtifact &artifact) {
            if (state) launch((state->workflowActions().*op)(w, artifact));
          });
    };
    // Same as withArtifact for methods with a third bool parameter, which the cards pass as false.
    const auto downloadArtifact =
        [state, w](QCoro::Task<> (AiChatWorkflowActions::*op)(AiChatWorkflow, AiChatWorkflowArtifact, bool)) {
          return std::function<void(const AiChatWorkflowArtifact &)>(
              [state, w, op](const AiChatWorkflowArtifact &artifact) {
                if (state) launch((state->workflowActions().*op)(w, artifact, false));
              });
        };
    const auto openResult = withCard(&AiChatWorkflowActions::_openWorkflowResult);
    // A workflow with an inline chart gets the chart in place of a card, so none of the card
    // callbacks below apply to it.
    if (aiChatWorkflowHasInlineChartResult(w)) {
      auto saveChart = [state, w](QByteArray png, QString fileName) -> QCoro::Task<> {
        // Thrown, not skipped: the chart widget awaits this task, and a quiet return would look to
        // it like a finished save.
        if (!state) throw std::runtime_error("chat closed");
        co_await state->workflowActions()._saveWorkflowChart(w, std::move(png), std::move(fileName));
      };
      auto *chart = new AiChatInlineChartResult(w, openResult, saveChart, this);
      m_column->addWidget(chart);
      // Shown now, not from the event loop: the list measures the row right after this rebuild,
      // and a card not shown yet would count as nothing (the row would shrink and the view jump).
      chart->show();
      continue;
    }
    // Only the callbacks for the workflow's own kind are filled in; the others keep their
    // defaults.
    AiChatWorkflowCardActions a;
    a.onOpenResult = openResult;
    if (w.kind == AiChatWorkflowKind::spreadsheet) {
      a.onSelectSpreadsheetAction = [state, w](AiChatSpreadsheetAction action) {
        if (state) launch(state->workflowActions()._selectSpreadsheetAction(w, action));
      };
      a.onRetrySpreadsheet = withCard(&AiChatWorkflowActions::_retrySpreadsheetWorkflow);
      // Asked while the card is built, so the answer holds until the next rebuild.
      if (m_state->actions()._canUseAiCapability(QStringLiteral("chart"))) {
        a.onCreateChart = withCard(&AiChatWorkflowActions::_createSpreadsheetChart);
      }
      a.onDownloadArtifact = downloadArtifact(&AiChatWorkflowActions::_downloadWorkflowArtifact);
    } else if (w.kind == AiChatWorkflowKind::eiaReview) {
      a.onStartEiaReview = withCard(&AiChatWorkflowActions::_startEiaReview);
      a.onEnterReviewCode = withCard(&AiChatWorkflowActions::_showEiaReviewCodeDialog);
      a.onCancelEiaReview = withCard(&AiChatWorkflowActions::_cancelEiaReview);
      a.onRecharge = withCard(&AiChatWorkflowActions::_openEiaRecharge);
    } else {
      a.onConfirmOutline = withCard(&AiChatWorkflowActions::_confirmArtifactOutline);
      a.onRetryArtifact = withCard(&AiChatWorkflowActions::_retryArtifactWorkflow);
      a.onCancelArtifact = withCard(&AiChatWorkflowActions::_cancelArtifactWorkflow);
      a.onOpenArtifact = withArtifact(&AiChatWorkflowActions::_openArtifactWorkflowFile);
      a.onDownloadArtifact = downloadArtifact(&AiChatWorkflowActions::_downloadArtifactWorkflowFile);
      // Returns the task instead of detaching it, so the card can await the save. The artifact is
      // taken by value because the coroutine can outlast the caller's argument.
      a.onSaveArtifact = [state, w](AiChatWorkflowArtifact artifact) -> QCoro::Task<> {
        if (state) co_await state->workflowActions()._saveArtifactWorkflowFile(w, std::move(artifact));
      };
    }
    auto *card = new AiChatWorkflowCard(this);
    // The current time is read once per build; the card is given a moment, not the clock.
    card->setWorkflow(w, m_clock->nowUtc(), std::move(a),
                      m_state->workflowActions().workflowActionsInFlight().contains(w.id));
    // Left alignment keeps the card at its own width, while the charts above are added without it
    // and fill the column.
    m_column->addWidget(card, 0, Qt::AlignLeft);
    card->show();
  }
  // Records where the focus landed after the old cards went, so the next rebuild can tell that
  // move from one made by the user.
  if (focusInside) m_focusFallback = QApplication::focusWidget();
  // With a dialog in front the name is kept, not cleared: taking the focus now would pull it out
  // of the dialog, and a later rebuild can still restore it.
  if (m_focusName.isEmpty() || inDialog) return;
  // If the control is missing or still disabled, the name stays for the rebuild that follows the
  // end of the action.
  if (QWidget *again = findChild<QWidget *>(m_focusName); again != nullptr && again->isEnabled()) {
    again->setFocus(Qt::OtherFocusReason);
    m_focusName.clear();
  }
}

// Parameters are taken by value, since the coroutine is suspended while the dialog is open.
// Cancelling gives an invalid QVariant from execForValue, which becomes nullopt; submitting gives
// the trimmed text.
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
  // Tab would otherwise insert a tab character and keep keyboard users inside the field.
  field->setTabChangesFocus(true);
  field->setMinimumHeight(kit::tokens::kAiChatWorkflowViewsFieldMinHeight);
  column->addWidget(field);
  auto *error = new QLabel(content);
  error->setObjectName(QStringLiteral("spreadsheet_requirement_error"));
  error->hide();
  column->addWidget(error);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("spreadsheet_requirement_cancel"), QDialog::Rejected);
  QPushButton *submit = dialog->addButton(texts.submit, QStringLiteral("spreadsheet_requirement_submit"),
                                          QStringLiteral("filled"));
  // The message belongs to the text that was rejected, so the first edit removes it.
  QObject::connect(field, &QPlainTextEdit::textChanged, error, [error] { error->hide(); });
  QObject::connect(submit, &QPushButton::clicked, dialog, [dialog, field, error] {
    const std::optional<QString> problem = validateAiChatSpreadsheetRequirement(field->toPlainText());
    if (problem) {
      error->setText(*problem);  // the text stays in the field
      error->show();
      return;
    }
    // finish closes the dialog and carries the text to the co_await below; it is reached only when
    // the validator reported no problem.
    kit::DialogHost::finish(dialog, field->toPlainText().trimmed());
  });
  field->setFocus();
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  if (!value.isValid()) co_return std::nullopt;
  const QString text = value.toString().trimmed();
  if (text.isEmpty()) co_return std::nullopt;
  co_return text;
}

QCoro::Task<std::optional<QString>> askAiChatReviewCode(QWidget *parent) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("eia_review_code_dialog"));
  dialog->setTitle(QStringLiteral("输入审核码"));
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto *caption = new QLabel(QStringLiteral("审核码"), content);
  column->addWidget(caption);
  auto *field = new QLineEdit(content);
  field->setObjectName(QStringLiteral("eia_review_code_input"));
  field->setAccessibleName(QStringLiteral("审核码"));
  field->setMinimumWidth(kit::tokens::kAiChatWorkflowViewsFieldMinWidth);
  caption->setBuddy(field);
  column->addWidget(field);
  auto *error = new QLabel(content);
  error->setObjectName(QStringLiteral("eia_review_code_error"));
  // Only the text colour is replaced in a copy of the label's palette, so its other roles stay as
  // inherited.
  QPalette p = error->palette();
  p.setColor(QPalette::WindowText, kit::Theme::current().colors().error);
  error->setPalette(p);
  error->hide();
  column->addWidget(error);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("eia_review_code_cancel"), QDialog::Rejected);
  QPushButton *submit =
      dialog->addButton(kit::texts::confirm(), QStringLiteral("eia_review_code_submit"), QStringLiteral("filled"));
  QObject::connect(field, &QLineEdit::textChanged, error, [error] { error->hide(); });
  // Checked only on submit: a blank code keeps the dialog open with the text as it was.
  const auto trySubmit = [dialog, field, error] {
    if (const std::optional<QString> problem = validateAiChatReviewCode(field->text())) {
      error->setText(*problem);
      error->show();
      return;
    }
    kit::DialogHost::finish(dialog, field->text().trimmed());
  };
  // The button and the Enter key share one handler, so neither way skips the validation.
  QObject::connect(submit, &QPushButton::clicked, dialog, trySubmit);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, trySubmit);
  field->setFocus();
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  if (!value.isValid() || value.toString().trimmed().isEmpty()) co_return std::nullopt;
  co_return value.toString().trimmed();
}

// The file dialog gives a list; value(0) turns an empty one into an empty string, which counts as
// cancelled. Trimming serves that test only: the path is returned exactly as chosen, as spaces can
// be part of a file name.
QCoro::Task<std::optional<QString>> askAiChatSavePath(QWidget *parent, QString title, QString proposedName) {
  const QString chosen = (co_await kit::chooseFiles(parent, {.title = title,
                                                             .purpose = QStringLiteral("workflow-save"),
                                                             .accept = QFileDialog::AcceptSave,
                                                             .proposedName = proposedName,
                                                             .objectName = QStringLiteral("workflow_save_dialog")}))
                             .value(0);
  if (chosen.trimmed().isEmpty()) co_return std::nullopt;
  co_return chosen;
}

namespace {
// One shared record, created on first use, so a registration during start-up does not depend on
// the order in which static objects are built.
AiChatEiaPages &eiaPages() {
  static AiChatEiaPages pages;
  return pages;
}
}  // namespace

// Replaces both page factories at once; a member left empty means the built-in screen. They are
// read when a page opens, so registering after installAiChatWorkflowDialogs works too.
void setAiChatEiaPages(AiChatEiaPages pages) { eiaPages() = std::move(pages); }

// The engine keeps these callbacks beyond this call and may run them after the parent is
// destroyed. Each one therefore checks host first and answers as if the user had cancelled.
void installAiChatWorkflowDialogs(AiChatScreenState &state, QWidget *parent) {
  const QPointer<QWidget> host(parent);
  // The engine's short messages are shown by the chat screen itself.
  state.workflowActions().setSpreadsheetRequirementAsker(
      [host](AiChatSpreadsheetAction action, QString initial, QString hint) -> QCoro::Task<std::optional<QString>> {
        // This lambda returns a task without being a coroutine itself, so the empty answer has to
        // come from a small coroutine called on the spot.
        if (!host) return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
        return askAiChatSpreadsheetRequirement(host, action, std::move(initial), std::move(hint));
      });
  state.workflowActions().setReviewCodeAsker([host]() -> QCoro::Task<std::optional<QString>> {
    if (!host) co_return std::nullopt;
    co_return co_await askAiChatReviewCode(host);
  });
  state.workflowActions().setSaveFileChooser(
      [host](QString title, QString proposed) -> QCoro::Task<std::optional<QString>> {
        if (!host) co_return std::nullopt;
        co_return co_await askAiChatSavePath(host, std::move(title), std::move(proposed));
      });
  state.workflowActions().setResultDialogOpener(
      [host](AiChatWorkflow workflow, AiChatWorkflowActions::WorkflowResultActions actions) -> QCoro::Task<> {
        if (!host) co_return;
        AiChatWorkflowResultCallbacks callbacks;
        callbacks.onRetry = actions.onRetry;
        callbacks.onOpenArtifact = actions.onOpenArtifact;
        callbacks.onDownloadArtifact = actions.onDownloadArtifact;
        callbacks.onSaveArtifact = actions.onSaveArtifact;
        callbacks.onSaveChart = actions.onSaveChart;
        // Checks host again, because a link is clicked long after the dialog was opened.
        callbacks.onOpenLink = [host](const QString &link) {
          if (host) _launchURL(link, host);
        };
        auto *dialog = new AiChatWorkflowResultDialog(workflow, std::move(callbacks), host);
        (void)co_await kit::DialogHost::exec(dialog);
      });
  // The EIA pages: full pages on the chat's navigator.
  state.workflowActions().setEiaReviewPageOpener([host](QString link, QString title) -> QCoro::Task<> {
    kit::Navigator *navigator = host ? kit::Navigator::of(host) : nullptr;
    if (navigator == nullptr) co_return;
    // The factory gets copies of link and title, so both are still intact for the fallback screen,
    // which may take them over.
    QWidget *page = eiaPages().review ? eiaPages().review(link, title) : nullptr;
    if (!page)
      page = new shell::EiaReviewScreen(shell::EiaReviewInitialTab::projects, std::move(link), std::move(title));
    (void)co_await navigator->pushForResult(page);
  });
  state.workflowActions().setRechargeOpener([host]() -> QCoro::Task<bool> {
    kit::Navigator *navigator = host ? kit::Navigator::of(host) : nullptr;
    if (navigator == nullptr) co_return false;
    QWidget *page = eiaPages().recharge ? eiaPages().recharge() : nullptr;
    if (!page) page = new shell::EiaRechargeScreen;
    const QVariant result = co_await navigator->pushForResult(page);
    // The type is tested as well, because QVariant would also turn a string such as "true" into
    // true. A page closed without a result counts as false.
    co_return result.typeId() == QMetaType::Bool && result.toBool();
  });
}

}  // namespace veltro::chat
