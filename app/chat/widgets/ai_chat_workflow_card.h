#pragma once
// The card of a workflow under its message (objectName "ai_chat_workflow_<id>"): what the job is and
// works on, a badge, the status line, progress, a failure line in plain Chinese and the actions that
// fit the kind and state. It only draws: every action is a callback of whoever made it. A completed
// job with a usable chart is shown as the chart itself (AiChatInlineChartResult) instead.

#include "chat/models/ai_chat_models.h"

#include <QDateTime>
#include <QFrame>
#include <functional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace veltro::chat {

struct AiChatWorkflowCardActions {
  std::function<void()> onStartEiaReview;
  std::function<void()> onEnterReviewCode;
  std::function<void()> onCancelEiaReview;
  std::function<void()> onRecharge;
  std::function<void(AiChatSpreadsheetAction)> onSelectSpreadsheetAction;
  std::function<void()> onCreateChart;  // empty: the chart capability is not offered
  std::function<void()> onRetrySpreadsheet;
  std::function<void()> onOpenResult;
  std::function<void()> onConfirmOutline;
  std::function<void()> onRetryArtifact;
  std::function<void()> onCancelArtifact;
  std::function<void(const AiChatWorkflowArtifact &)> onOpenArtifact;
  std::function<void(const AiChatWorkflowArtifact &)> onDownloadArtifact;
  std::function<QCoro::Task<>(AiChatWorkflowArtifact)> onSaveArtifact;  // ends when the save is over
};

class AiChatWorkflowCard : public QFrame {
  Q_OBJECT
 public:
  explicit AiChatWorkflowCard(QWidget *parent = nullptr);
  // Builds the card again for the workflow; `busy` disables the actions while one of them runs.
  void setWorkflow(const AiChatWorkflow &workflow, const QDateTime &now, AiChatWorkflowCardActions actions,
                   bool busy = false);

 private:
  QVBoxLayout *m_column = nullptr;
};

// The charts of a completed workflow with its "查看详情" button (objectName
// "ai_chat_inline_chart_<id>").
class AiChatInlineChartResult : public QWidget {
  Q_OBJECT
 public:
  using SaveChart = std::function<QCoro::Task<>(QByteArray png, QString fileName)>;
  AiChatInlineChartResult(const AiChatWorkflow &workflow, std::function<void()> onOpenResult, SaveChart onSaveChart,
                          QWidget *parent = nullptr);
};

}  // namespace veltro::chat
