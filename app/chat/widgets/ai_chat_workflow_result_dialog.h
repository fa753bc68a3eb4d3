#pragma once
// The result of a finished workflow (objectName "workflow_result_dialog"): its complete result
// Markdown (images never loaded, drawn as placeholders), its usable charts and its result files,
// or an empty state with "重试任务". It shows the workflow as it was when opened; every button is a
// callback of whoever opened it. Also the small views the card reuses: the file row and the
// "保存到云盘" button that ignores a second tap while its save runs.

#include "chat/models/ai_chat_models.h"

#include "kit/button.h"
#include "kit/dialog.h"

#include <QPointer>
#include <QSize>
#include <functional>
#include <qcoro/qcorotask.h>

class QScrollArea;

namespace veltro::chat {

// "文档结果", "演示文稿结果", else by the spreadsheet action ("表格处理结果", "智能分析结果", ...).
[[nodiscard]] QString _workflowResultDialogTitle(const AiChatWorkflow &workflow);

// The dialog's size on a screen of this size (logical pixels, keyboard height 0): the whole screen
// below 600 wide, else clamp(width - 48, 360, 840) by clamp(height - 2m, 0, 720) with m 24, 12 or 0.
[[nodiscard]] QSize aiChatWorkflowResultDialogSize(const QSize &screen, bool *compact = nullptr);

// The Markdown cut at its images (outside code blocks): text parts and images, in order. An image
// is `![alt](...)` or an HTML <img>; its alternative text is kept, its address is dropped.
struct AiChatResultMarkdownPart {
  bool isImage = false;
  QString text;  // Markdown, or the image's alternative text
};
[[nodiscard]] QList<AiChatResultMarkdownPart> aiChatResultMarkdownParts(const QString &markdown);

struct AiChatWorkflowResultCallbacks {
  std::function<void()> onRetry;
  std::function<void(const AiChatWorkflowArtifact &)> onOpenArtifact;
  std::function<void(const AiChatWorkflowArtifact &)> onDownloadArtifact;
  std::function<QCoro::Task<>(AiChatWorkflowArtifact)> onSaveArtifact;
  std::function<QCoro::Task<>(QByteArray png, QString fileName)> onSaveChart;
  std::function<void(const QString &link)> onOpenLink;
};

// "保存到云盘": compact (a 44 x 44 icon button) or full; disabled with "正在保存"/"保存中" while its
// save runs.
class AiChatArtifactArchiveButton : public kit::Button {
  Q_OBJECT
 public:
  using Save = std::function<QCoro::Task<>(AiChatWorkflowArtifact)>;
  AiChatArtifactArchiveButton(AiChatWorkflowArtifact artifact, Save onSave, bool compact, QString label,
                              QWidget *parent = nullptr);
  [[nodiscard]] bool saving() const { return m_saving; }

 private:
  QCoro::Task<> save();
  void showState();

  AiChatWorkflowArtifact m_artifact;
  Save m_onSave;
  bool m_compact;
  QString m_label;
  bool m_saving = false;
};

class AiChatWorkflowResultDialog : public kit::Dialog {
  Q_OBJECT
 public:
  AiChatWorkflowResultDialog(const AiChatWorkflow &workflow, AiChatWorkflowResultCallbacks callbacks,
                             QWidget *parent = nullptr);

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;
  // Its height is the window's rule, not its text's.
  [[nodiscard]] bool hasHeightForWidth() const override { return false; }

 protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void openMarkdownLink(const QString &link);
  void retry();
  void fitToWindow();

  AiChatWorkflowResultCallbacks m_callbacks;
  QScrollArea *m_scroll = nullptr;
  QPointer<QWidget> m_watchedWindow;
  QSize m_size;  // by the window's size (aiChatWorkflowResultDialogSize); empty until known
};

}  // namespace veltro::chat
