/*
 * Draws one workflow as a card: a header with a status badge, rows that depend on its state, and a
 * row of action buttons. setWorkflow empties the column and builds it again from the workflow it
 * is given, so no row carries state from one update to the next. The buttons come from one of four
 * functions, chosen first by capability and then by kind, which fill an ActionArea; an area that
 * stays empty is dropped. Callbacks are copied into the button connections, because the buttons
 * outlive the call. AiChatInlineChartResult is separate and is filled once, in its constructor,
 * with the charts that can be drawn.
 */
#include "chat/widgets/ai_chat_workflow_card.h"

#include "charts/models/ai_chart_spec.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_card_text.h"
#include "chat/models/ai_chat_workflow_results.h"
#include "charts/widgets/ai_chart_card.h"
#include "chat/widgets/ai_chat_workflow_result_dialog.h"
#include "kit/button.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

constexpr int kCardMaxWidth = 640;

// maxLines only tells 1 from everything else: 1 gives an eliding label, any other value a wrapping
// one without a line limit. Both force plain text, as names and requirements from the workflow
// could otherwise be read as rich text by QLabel.
QLabel *label(const QString &text, const QString &name, QWidget *parent, int maxLines = 0) {
  if (maxLines == 1) {
    // One line with an ellipsis (the whole text in its tooltip) when the card is narrow.
    auto *l = new kit::ElidedLabel(1, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setFullText(text);
    // Room for the whole text up to a point, so the card is not narrowed to its buttons.
    l->setMinimumWidth(std::min(l->fontMetrics().horizontalAdvance(text) + kit::tokens::kAiChatWorkflowCardTextSlack,
                                kit::tokens::kAiChatWorkflowCardTextMaxWidth));
    return l;
  }
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

// Without a valid background only the text colour changes. With one, auto-fill has to be switched
// on as well, because a plain label does not paint its Window colour by itself.
void colour(QWidget *w, const QColor &text, const QColor &background = QColor()) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, text);
  if (background.isValid()) {
    p.setColor(QPalette::Window, background);
    w->setAutoFillBackground(true);
  }
  w->setPalette(p);
}

bool isArtifactJob(const AiChatWorkflow &w) {
  return w.kind == AiChatWorkflowKind::documentGeneration || w.kind == AiChatWorkflowKind::presentationGeneration;
}

// Adds buttons to the action area; a button without a callback is drawn disabled.
class ActionArea {
 public:
  // The helper lives only while setWorkflow runs. The layout and the buttons belong to the area
  // widget and stay after it is gone.
  ActionArea(QWidget *area, QString id, bool busy) : m_area(area), m_id(std::move(id)), m_busy(busy) {
    m_flow = new kit::FlowLayout(area, kit::tokens::kSpace8, kit::tokens::kSpace8);
    m_flow->setContentsMargins(0, 0, 0, 0);
  }
  // The name is the prefix followed by the workflow id, so "eia_start_" and id "42" give
  // "eia_start_42". The enabled state is worked out before the action is moved into the
  // connection, since a moved-from function can no longer be tested. The button is the
  // connection's context, so the stored action goes away with it.
  kit::Button *add(const QString &text, kit::ButtonVariant variant, const QString &prefix, std::function<void()> action) {
    auto *b = new kit::Button(text, variant, m_area);
    b->setSize(kit::ButtonSize::Small);
    b->setObjectName(prefix + m_id);
    b->setAccessibleName(text);
    b->setEnabled(bool(action) && !m_busy);
    if (action) QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    m_flow->addWidget(b);
    ++m_count;
    return b;
  }
  // The full-form "保存到云盘", which ignores a second tap while its save runs.
  void addArchive(const AiChatWorkflowArtifact &artifact, const std::function<QCoro::Task<>(AiChatWorkflowArtifact)> &save,
                  const QString &prefix) {
    auto *b = new AiChatArtifactArchiveButton(artifact, save, false, QString(), m_area);
    b->setObjectName(prefix + m_id);
    // Only ever switches the button off. Calling setEnabled(true) when not busy would override the
    // state that the button chose for itself.
    if (m_busy) b->setEnabled(false);
    m_flow->addWidget(b);
    ++m_count;
  }
  void addWidget(QWidget *w) {
    m_flow->addWidget(w);
    ++m_count;
  }
  // Counts labels as well as buttons, so an area that holds only a line of text is still put on
  // the card.
  [[nodiscard]] int count() const { return m_count; }

 private:
  QWidget *m_area;
  kit::FlowLayout *m_flow;
  QString m_id;
  bool m_busy;
  int m_count = 0;
};

// An empty callback has to stay empty. Wrapped in a lambda it would become a non-empty
// std::function: ActionArea::add would enable the button, and a click would throw
// std::bad_function_call.
template <typename F>
std::function<void()> bind(const F &f) {
  if (!f) return {};
  return [f] { f(); };
}

// The cases form a ladder, and the order matters. Work in progress offers nothing, a lost
// connection offers one way to resume, and a usable result offers opening it. A run that failed,
// was cancelled or completed without a usable result offers retry and adjust, but only if its
// action and requirement are known. Everything left reaches the chooser, so a failed workflow with
// a blank requirement asks for the action again.
void spreadsheetActions(ActionArea &area, const AiChatWorkflow &w, const AiChatWorkflowCardActions &a, QWidget *parent) {
  const bool usable = aiChatWorkflowHasUsableResult(w);
  const bool hasArtifacts = !w.downloadableArtifacts().isEmpty();
  switch (w.status) {
    case AiChatWorkflowStatus::queued:
    case AiChatWorkflowStatus::running:
    case AiChatWorkflowStatus::waitingUser:
      return;
    case AiChatWorkflowStatus::registrationFailed:
      area.add(QStringLiteral("重试连接"), kit::ButtonVariant::Filled, QStringLiteral("spreadsheet_retry_"), bind(a.onRetrySpreadsheet));
      return;
    case AiChatWorkflowStatus::pollingFailed:
      area.add(QStringLiteral("恢复进度"), kit::ButtonVariant::Filled, QStringLiteral("spreadsheet_retry_"), bind(a.onRetrySpreadsheet));
      return;
    default:
      break;
  }
  if (w.status == AiChatWorkflowStatus::completed && usable) {
    area.add(hasArtifacts ? QStringLiteral("打开或下载") : QStringLiteral("查看结果"), kit::ButtonVariant::Tonal,
             QStringLiteral("workflow_result_"), bind(a.onOpenResult));
    return;
  }
  const bool again = w.status == AiChatWorkflowStatus::failed || w.status == AiChatWorkflowStatus::cancelled ||
                     w.status == AiChatWorkflowStatus::completed;
  if (again && w.spreadsheetAction && !w.requirement.trimmed().isEmpty()) {
    area.add(QStringLiteral("重试任务"), kit::ButtonVariant::Filled, QStringLiteral("spreadsheet_retry_"), bind(a.onRetrySpreadsheet));
    // Copied out of the workflow because the lambda runs on a later click, when the reference w
    // may no longer be valid.
    const AiChatSpreadsheetAction current = *w.spreadsheetAction;
    area.add(QStringLiteral("调整要求"), kit::ButtonVariant::Tonal, QStringLiteral("spreadsheet_adjust_"),
             a.onSelectSpreadsheetAction ? std::function<void()>([f = a.onSelectSpreadsheetAction, current] { f(current); })
                                         : std::function<void()>());
    return;
  }
  auto *heading = label(QStringLiteral("选择处理方式"), QStringLiteral("spreadsheet_choose_") + w.id, parent);
  area.addWidget(heading);
  // This lambda may capture by reference since it is called only within this function; the click
  // handlers inside it take copies. The comparison with the optional action is false when none is
  // set, so at first no choice is filled or marked as selected.
  const auto choose = [&](AiChatSpreadsheetAction action, const QString &prefix) {
    kit::Button *b = area.add(aiChatSpreadsheetActionLabel(action),
                              w.spreadsheetAction == action ? kit::ButtonVariant::Filled : kit::ButtonVariant::Tonal, prefix,
                              a.onSelectSpreadsheetAction
                                  ? std::function<void()>([f = a.onSelectSpreadsheetAction, action] { f(action); })
                                  : std::function<void()>());
    b->setProperty("selected", w.spreadsheetAction == action);
  };
  choose(AiChatSpreadsheetAction::analyze, QStringLiteral("spreadsheet_analyze_"));
  // Without a callback the chart button is left out, whereas the choices around it would be drawn
  // disabled.
  if (a.onCreateChart) {
    area.add(QStringLiteral("生成图表"), kit::ButtonVariant::Tonal, QStringLiteral("spreadsheet_chart_"), bind(a.onCreateChart));
  }
  choose(AiChatSpreadsheetAction::fill, QStringLiteral("spreadsheet_fill_"));
  choose(AiChatSpreadsheetAction::custom, QStringLiteral("spreadsheet_custom_"));
}

// Maps the state of a document or presentation job to its buttons. Statuses not listed, and a
// completed job without downloadable files, add nothing, so the card then has no action row.
void artifactActions(ActionArea &area, const AiChatWorkflow &w, const AiChatWorkflowCardActions &a) {
  const QList<AiChatWorkflowArtifact> files = w.downloadableArtifacts();
  switch (w.status) {
    case AiChatWorkflowStatus::ready:
      // Only presentations have an outline to confirm; a document job in this state can only be
      // cancelled.
      if (w.kind == AiChatWorkflowKind::presentationGeneration) {
        area.add(QStringLiteral("确认并生成"), kit::ButtonVariant::Filled, QStringLiteral("artifact_confirm_"), bind(a.onConfirmOutline));
      }
      area.add(kit::texts::cancel(), kit::ButtonVariant::Text, QStringLiteral("artifact_cancel_"),
               bind(a.onCancelArtifact));
      return;
    case AiChatWorkflowStatus::queued:
    case AiChatWorkflowStatus::running:
    case AiChatWorkflowStatus::waitingUser:
      area.add(QStringLiteral("取消任务"), kit::ButtonVariant::Text, QStringLiteral("artifact_cancel_"), bind(a.onCancelArtifact));
      return;
    case AiChatWorkflowStatus::failed:
    case AiChatWorkflowStatus::cancelled:
    case AiChatWorkflowStatus::pollingFailed:
      area.add(kit::texts::retry(), kit::ButtonVariant::Filled, QStringLiteral("artifact_retry_"),
               bind(a.onRetryArtifact));
      return;
    case AiChatWorkflowStatus::completed:
      // first() must not be called on an empty list, so this check has to come before it.
      if (files.isEmpty()) return;
      {
        const AiChatWorkflowArtifact first = files.first();
        // The outer lambda refers to the local artifact, but the function it returns holds its own
        // copy, which is still valid when the button is clicked. A missing callback gives an empty
        // function and so a disabled button.
        const auto with = [&first](const std::function<void(const AiChatWorkflowArtifact &)> &f) {
          return f ? std::function<void()>([f, first] { f(first); }) : std::function<void()>();
        };
        area.add(kit::texts::open(), kit::ButtonVariant::Tonal, QStringLiteral("artifact_open_"),
                 with(a.onOpenArtifact));
        area.add(kit::texts::download(), kit::ButtonVariant::Tonal, QStringLiteral("artifact_download_"),
                 with(a.onDownloadArtifact));
        area.addArchive(first, a.onSaveArtifact, QStringLiteral("artifact_save_"));
        // The three buttons above act on the first file only. With two or more files this one
        // leads to the full result.
        if (files.size() > 1) {
          area.add(QStringLiteral("查看全部"), kit::ButtonVariant::Text, QStringLiteral("artifact_all_"), bind(a.onOpenResult));
        }
      }
      return;
    default:
      return;
  }
}

// Starting, reconnecting and starting over share one callback and one object name and differ only
// in the label. Anyone looking the button up by name therefore finds it in each of these states,
// and has to read the text to tell them apart.
void eiaActions(ActionArea &area, const AiChatWorkflow &w, const AiChatWorkflowCardActions &a) {
  const auto start = [&](const QString &text) {
    area.add(text, kit::ButtonVariant::Filled, QStringLiteral("eia_start_"), bind(a.onStartEiaReview));
  };
  const auto cancel = [&] {
    area.add(kit::texts::cancel(), kit::ButtonVariant::Text, QStringLiteral("eia_cancel_"), bind(a.onCancelEiaReview));
  };
  // Statuses without a case, such as queued and running, add no button here, so a review in
  // progress cannot be cancelled from the card.
  switch (w.status) {
    case AiChatWorkflowStatus::ready: start(QStringLiteral("开始审核")); cancel(); return;
    case AiChatWorkflowStatus::registrationFailed: start(QStringLiteral("重试连接")); return;
    case AiChatWorkflowStatus::pollingFailed: start(QStringLiteral("重新连接")); return;
    case AiChatWorkflowStatus::quotaRequired:
      area.add(QStringLiteral("充值"), kit::ButtonVariant::Filled, QStringLiteral("eia_recharge_"), bind(a.onRecharge));
      area.add(QStringLiteral("使用审核码"), kit::ButtonVariant::Tonal, QStringLiteral("eia_review_code_"), bind(a.onEnterReviewCode));
      cancel();
      return;
    case AiChatWorkflowStatus::reviewCodeRequired:
      area.add(QStringLiteral("重新输入"), kit::ButtonVariant::Filled, QStringLiteral("eia_review_code_"), bind(a.onEnterReviewCode));
      cancel();
      return;
    case AiChatWorkflowStatus::completed:
      area.add(QStringLiteral("查看结果"), kit::ButtonVariant::Tonal, QStringLiteral("workflow_result_"), bind(a.onOpenResult));
      return;
    case AiChatWorkflowStatus::failed:
    case AiChatWorkflowStatus::cancelled: start(QStringLiteral("重新开始")); return;
    default: return;
  }
}

// The first two decisions use the raw serverStatus string and not the status enum, and both return
// before the result buttons are considered.
void projectActions(ActionArea &area, const AiChatWorkflow &w, const AiChatWorkflowCardActions &a, QWidget *parent) {
  if (w.serverStatus == u"awaiting_action") {
    // The service defines no operation for these: drawn, never enabled.
    area.add(QStringLiteral("开始分析"), kit::ButtonVariant::Filled, QStringLiteral("deterministic_project_confirm_"), {});
    area.add(QStringLiteral("暂不分析"), kit::ButtonVariant::Text, QStringLiteral("deterministic_project_decline_"), {});
    return;
  }
  if (w.serverStatus == u"declined") {
    area.addWidget(label(QStringLiteral("附件仍保留在当前对话中"), QStringLiteral("deterministic_project_kept_") + w.id, parent));
    return;
  }
  const QList<AiChatWorkflowArtifact> files = w.downloadableArtifacts();
  if (!w.externalProjectId.trimmed().isEmpty()) {
    area.add(QStringLiteral("查看项目"), kit::ButtonVariant::Tonal, QStringLiteral("deterministic_project_open_"), {});
  }
  // Needs both a file and a callback; otherwise the button is absent, not disabled. The artifact
  // is captured by value because the file list is local to this function.
  if (!files.isEmpty() && a.onDownloadArtifact) {
    const AiChatWorkflowArtifact first = files.first();
    area.add(QStringLiteral("下载结果"), kit::ButtonVariant::Tonal, QStringLiteral("deterministic_project_download_"),
             [f = a.onDownloadArtifact, first] { f(first); });
  }
}

}  // namespace

// Creates only the frame and its empty column. The rows, the object name and the accessible name
// come with the first setWorkflow.
AiChatWorkflowCard::AiChatWorkflowCard(QWidget *parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setMaximumWidth(kCardMaxWidth);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, kit::Theme::current().colors().surfaceContainerLow);
  setPalette(p);
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace12, kit::tokens::kSpace12, kit::tokens::kSpace12);
  m_column->setSpacing(kit::tokens::kSpace8);
}

// Rows are added from top to bottom in the order of the code. `now` matters only for the timing
// line of a review in progress, and `busy` disables the buttons without changing which ones are
// offered.
void AiChatWorkflowCard::setWorkflow(const AiChatWorkflow &w, const QDateTime &now, AiChatWorkflowCardActions a,
                                     bool busy) {
  setObjectName(QStringLiteral("ai_chat_workflow_") + w.id);
  setAccessibleName(aiChatWorkflowCardTitle(w));
  // Stateless: every update builds the few rows again.
  while (QLayoutItem *item = m_column->takeAt(0)) {
    if (QWidget *child = item->widget()) {
      // Out of the tree at once (a button may be mid-click), deleted from the event loop.
      child->hide();
      child->setParent(nullptr);
      child->deleteLater();
    }
    // takeAt hands the layout item to the caller. Deleting it does not delete the widget it held,
    // which is why the widget is dealt with separately above.
    delete item;
  }
  const kit::ColorScheme &c = kit::Theme::current().colors();
  const bool incomplete = aiChatWorkflowHasIncompleteResult(w);

  auto *header = new QWidget(this);
  header->setObjectName(QStringLiteral("ai_chat_workflow_header_") + w.id);
  auto *headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  auto *titles = new QVBoxLayout;
  titles->setSpacing(kit::tokens::kSpace2);
  auto *title = label(aiChatWorkflowCardTitle(w), QStringLiteral("ai_chat_workflow_title_") + w.id, header, 1);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  titles->addWidget(title);
  auto *meta = label(_workflowHeaderSubtitle(w), QStringLiteral("ai_chat_workflow_meta_") + w.id, header, 1);
  colour(meta, c.onSurfaceVariant);
  // An empty subtitle is hidden so that it takes no line under the title.
  meta->setVisible(!_workflowHeaderSubtitle(w).isEmpty());
  titles->addWidget(meta);
  headerRow->addLayout(titles, 1);
  // An incomplete result asks for attention whatever the status is, so a workflow can be completed
  // and still be drawn as a problem.
  const bool attention = incomplete || w.status == AiChatWorkflowStatus::failed ||
                         w.status == AiChatWorkflowStatus::registrationFailed ||
                         w.status == AiChatWorkflowStatus::pollingFailed;
  // The retry wording of an incomplete result takes precedence over the normal status label, also
  // when the status itself is a failure.
  auto *badge = label(attention && incomplete ? QStringLiteral("需重试") : _workflowStatusLabel(w),
                      QStringLiteral("ai_chat_workflow_badge_") + w.id, header);
  badge->setWordWrap(false);  // a short word, never cut
  badge->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  badge->setMargin(4);
  // Has to be tested before completed: a completed workflow with an incomplete result must get the
  // error colours and not the success colour.
  if (attention) {
    colour(badge, c.onErrorContainer, c.errorContainer);
    badge->setFont(bold);
  } else if (w.status == AiChatWorkflowStatus::completed) {
    colour(badge, c.primary);
  } else {
    colour(badge, c.onSurfaceVariant);
  }
  headerRow->addWidget(badge, 0, Qt::AlignTop);
  m_column->addWidget(header);

  const bool progressing = w.status == AiChatWorkflowStatus::queued || w.status == AiChatWorkflowStatus::running ||
                           w.status == AiChatWorkflowStatus::waitingUser;
  if (progressing) {
    auto *line = new QWidget(this);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label(_workflowStatusText(w), QStringLiteral("ai_chat_workflow_status_") + w.id, line), 1);
    const double progress = w.normalizedProgress();
    // No percentage is written at zero. A progress of 0.456 reads "46%", while the bar below takes
    // the finer value 456 of 1000.
    if (progress > 0) {
      auto *percent = label(QStringLiteral("%1%").arg(qRound(progress * 100)), QStringLiteral("ai_chat_workflow_percent_") + w.id, line);
      percent->setWordWrap(false);
      row->addWidget(percent, 0, Qt::AlignTop);
    }
    m_column->addWidget(line);
    auto *bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("ai_chat_workflow_progress_") + w.id);
    bar->setTextVisible(false);
    bar->setMaximumHeight(kit::tokens::kLinearProgressHeight);
    // Only a running job without a known progress gets the moving bar. A queued or waiting one at
    // zero shows an empty bar, so it does not look as if work were going on.
    if (w.status == AiChatWorkflowStatus::running && progress <= 0) {
      bar->setRange(0, 0);  // indeterminate
    } else {
      bar->setRange(0, 1000);
      bar->setValue(qRound(progress * 1000));
    }
    m_column->addWidget(bar);
    if (w.kind == AiChatWorkflowKind::eiaReview) {
      auto *timing = label(_workflowTimingText(w, now), QStringLiteral("ai_chat_workflow_timing_") + w.id, this);
      colour(timing, c.onSurfaceVariant);
      m_column->addWidget(timing);
    }
  }
  // Follows the same flag as the badge, so the error colours in the header come with an
  // explanation here, also for a completed workflow with an incomplete result.
  if (attention) {
    auto *failure = label(_workflowFailureText(w), QStringLiteral("ai_chat_workflow_failure_") + w.id, this);
    colour(failure, c.error);
    m_column->addWidget(failure);
  }
  // Neither status counts as progressing, so this label and the one in the progress row, which
  // share an object name, are never on the card together.
  if (w.status == AiChatWorkflowStatus::quotaRequired || w.status == AiChatWorkflowStatus::reviewCodeRequired) {
    m_column->addWidget(label(_workflowStatusText(w), QStringLiteral("ai_chat_workflow_status_") + w.id, this));
  }
  // Left out in the ready state, where the chooser in the action row already shows the chosen
  // action as a filled button.
  if (w.kind == AiChatWorkflowKind::spreadsheet && !w.capability && w.spreadsheetAction &&
      w.status != AiChatWorkflowStatus::ready) {
    auto *chosen = label(aiChatSpreadsheetActionLabel(*w.spreadsheetAction), QStringLiteral("ai_chat_workflow_action_") + w.id, this);
    colour(chosen, c.primary);
    m_column->addWidget(chosen);
  }
  if (!w.requirement.trimmed().isEmpty()) {
    m_column->addWidget(label(QStringLiteral("具体要求：") + w.requirement.trimmed(),
                              QStringLiteral("ai_chat_workflow_requirement_") + w.id, this));
  }
  // The stage is shown only while the workflow still expects updates from the server; after that
  // the last one reported would be out of date.
  if (w.capability && !w.progressStage.trimmed().isEmpty() && w.shouldPollForServerUpdates()) {
    m_column->addWidget(label(QStringLiteral("阶段：") + w.progressStage.trimmed(),
                              QStringLiteral("deterministic_project_stage_") + w.id, this));
  }
  // The outline is JSON, so its type and content are checked before it is parsed. A missing or
  // empty one leaves the box out, but the confirm button is still offered.
  if (w.kind == AiChatWorkflowKind::presentationGeneration && w.status == AiChatWorkflowStatus::ready &&
      w.outline.is_object() && !w.outline.empty()) {
    const AiChatPresentationOutline outline = aiChatPresentationOutline(w.outline);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("presentation_outline"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    head->addWidget(label(QStringLiteral("内容大纲"), QStringLiteral("presentation_outline_title"), box, 1), 1);
    QLabel *count = label(QStringLiteral("%1 页").arg(outline.slideCount), QStringLiteral("presentation_outline_count"), box, 1);
    // The count keeps its own width and the title beside it elides; a count that ignored its
    // width hint as elided labels do was laid out past the row's end.
    count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    head->addWidget(count);
    col->addLayout(head);
    // Object names count from 0 and the visible numbers from 1: the first slide is
    // presentation_outline_slide_0 and its text begins with "1.".
    for (int i = 0; i < outline.titles.size(); ++i) {
      col->addWidget(label(QStringLiteral("%1. %2").arg(i + 1).arg(outline.titles.at(i)),
                           QStringLiteral("presentation_outline_slide_%1").arg(i), box));
    }
    // The outline may hold fewer titles than pages. With 12 pages and 8 titles the line says that
    // 4 more follow; with equal numbers it is left out.
    if (outline.titles.size() < outline.slideCount) {
      col->addWidget(label(QStringLiteral("还有 %1 页").arg(outline.slideCount - outline.titles.size()),
                           QStringLiteral("presentation_outline_more"), box));
    }
    m_column->addWidget(box);
  }
  const QList<AiChatWorkflowArtifact> files = w.downloadableArtifacts();
  // A single file gets no row of its own. The index in the object name keeps files with the same
  // display name apart.
  if (w.status == AiChatWorkflowStatus::completed && files.size() >= 2) {
    for (int i = 0; i < files.size(); ++i) {
      m_column->addWidget(label(aiChatDisplayFileName(files.at(i).name, QStringLiteral("结果文件")),
                                QStringLiteral("ai_chat_workflow_file_%1_%2").arg(w.id).arg(i), this, 1));
    }
  }

  auto *actions = new QWidget(this);
  actions->setObjectName(QStringLiteral("ai_chat_workflow_actions_") + w.id);
  ActionArea area(actions, w.id, busy);
  // Capability is tested before the kind, so a workflow that has one gets the project actions
  // whatever its kind is. The spreadsheet actions are the fallback for any kind not matched above
  // them.
  if (w.capability) {
    projectActions(area, w, a, actions);
  } else if (w.kind == AiChatWorkflowKind::eiaReview) {
    eiaActions(area, w, a);
  } else if (isArtifactJob(w)) {
    artifactActions(area, w, a);
  } else {
    spreadsheetActions(area, w, a, actions);
  }
  if (area.count() > 0) {
    m_column->addWidget(actions);
  } else {
    // The empty widget is a child of the card but in no layout, and deleteLater waits for the
    // event loop. Hiding it keeps it from appearing over the other rows until then.
    actions->hide();
    actions->deleteLater();
  }
}

// Reads the charts once and does not follow later changes to the workflow. If charts is not an
// array or none is usable, only the details button remains.
AiChatInlineChartResult::AiChatInlineChartResult(const AiChatWorkflow &w, std::function<void()> onOpenResult,
                                                 SaveChart onSaveChart, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("ai_chat_inline_chart_") + w.id);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace10);
  int index = 0;
  if (w.charts.is_array()) {
    for (const Json &chart : w.charts) {
      // The check must come before the card is built, because readUnvalidated is given the chart
      // as it stands.
      if (!aiChatWorkflowChartIsUsable(chart)) continue;
      auto *card = new charts::AiChartCard(charts::AiChartSpec::readUnvalidated(chart), this);
      // The index advances only for charts that are drawn. With a usable, an unusable and another
      // usable chart, the two cards are numbered 0 and 1, without a gap.
      card->setObjectName(QStringLiteral("ai_chat_inline_chart_card_%1_%2").arg(w.id).arg(index++));
      if (onSaveChart) card->setOnSaveToCloud(onSaveChart);
      column->addWidget(card);
    }
  }
  auto *details = new kit::Button(kit::texts::showDetails(), kit::ButtonVariant::Text, this);
  details->setObjectName(QStringLiteral("ai_chat_inline_chart_details_") + w.id);
  // Without a callback the button stays visible but disabled, and nothing is connected to it.
  details->setEnabled(bool(onOpenResult));
  if (onOpenResult) connect(details, &QPushButton::clicked, this, [onOpenResult] { onOpenResult(); });
  column->addWidget(details, 0, Qt::AlignRight);
}

}  // namespace veltro::chat
