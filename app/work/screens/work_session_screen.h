#pragma once
// The work session screen: the page on which a user works with one session of the AI work agent.
// All state lives in WorkSessionScreenState; the page lays it out (the header row or the delivery
// header, the notice row, permission cards, the content — workflow, conversation with its question
// cards, report card and review panel, or the archive result panel — the deliverables strip and the
// composer card; the history panel in the wide layout and the file panel), renders every change
// once per event-loop turn, keeps its lists in step row by row, and forwards the user's actions.
// In compact archive mode it shows the archive assistant's compact column instead.
//
// Hosts build it with the parameters of WorkSessionScreenParams and key it by its scope.

#include "work/controllers/work_session_screen_state.h"
#include "work/widgets/work_session_lists.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QTextEdit;
class QProgressBar;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class AppDropdownButton;
class AppPopupMenuButton;
class Button;
class StreamingTextView;
}  // namespace veltro::kit

namespace veltro::work {

class DialogueInputQueue;
class DialogueQuestionCard;
class WorkExpander;
class WorkFileList;
class WorkHistoryPanel;
class WorkLocationButton;
class WorkMessageList;
class WorkOutputInlinePreview;
class WorkPermissionCard;
class WorkWorkflowPanel;

inline constexpr char16_t kWorkSessionRoute[] = u"work.session";

class WorkSessionScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 900;
  static constexpr int kCompactWidth = 600;
  static constexpr int kHistoryWidth = 272;
  static constexpr int kFilePanelWidth = 260;
  static constexpr int kContentMaxWidth = 880;
  // The archive assistant's result box: its height, and what it keeps in a short panel.
  static constexpr int kCompactResultHeight = 180;
  static constexpr int kCompactResultMinHeight = 72;
  static constexpr int kCompactOneRowWidth = 520;

  // `host` pieces that are given replace the screen's own (tests; the cloud file picker).
  WorkSessionScreen(AppContext &context, WorkSessionScreenParams params, WorkSessionScreenHost host = {},
                    QWidget *parent = nullptr);
  ~WorkSessionScreen() override;

  [[nodiscard]] WorkSessionScreenState &state() const { return *m_state; }
  void updateParams(WorkSessionScreenParams params);
  // Renders now (the screen renders once per event-loop turn after a change).
  void renderNow();

  [[nodiscard]] WorkMessageList *messageList() const { return m_messages; }
  [[nodiscard]] WorkFileList *outputList() const { return m_outputs; }
  [[nodiscard]] WorkFileList *filePanelList() const { return m_filePanelList; }
  [[nodiscard]] WorkFileList *archiveResultList() const { return m_archiveList; }
  [[nodiscard]] WorkWorkflowPanel *workflowPanel() const { return m_workflow; }
  [[nodiscard]] WorkHistoryPanel *historyPanel() const { return m_historyPanel; }
  // The rows of the side panel's history list.
  [[nodiscard]] class WorkHistoryList *historyList() const;
  [[nodiscard]] bool isWide() const;
  [[nodiscard]] bool isCompact() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void placeCompactComposer();
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void buildNormal();
  void buildCompact();
  QWidget *buildHeaderRow(QWidget *parent);
  QWidget *buildDeliveryHeader(QWidget *parent);
  QWidget *buildComposer(QWidget *parent);
  void scheduleRender();
  void render();
  void renderHeader();
  void renderNotice();
  void renderPermissions(QVBoxLayout *into, QHash<QString, WorkPermissionCard *> &cards);
  void renderContent();
  void renderConversation();
  void renderQuestions();
  void renderReview(QVBoxLayout *into, QWidget *&panel, QString &shownKey);
  void renderReport();
  void renderOutputs();
  void renderComposer();
  void renderFilePanel();
  void renderCompact();
  void renderArchivePanel(WorkFileList *list, QLabel *status, kit::StreamingTextView *body);
  // The result list keeps its position per scope and session ("archive-result-list:<hashed scope>:<id>").
  void rememberArchiveScroll(QScrollArea *area);
  void placeMessages(QWidget *container, QVBoxLayout *layout, int index = -1);
  void updateMessages(bool showReasoning = true);
  void onFileAction(WorkFileList *list, const QString &key, const QString &what);
  void openHistorySheet();
  void openFileSheet();
  QCoro::Task<> openArchiveDetails();
  void sendNow();
  void run(QCoro::Task<> task);
  [[nodiscard]] QString scopedKey(const QString &prefix) const;

  AppContext &m_context;
  std::unique_ptr<WorkSessionScreenState> m_state;
  bool m_renderScheduled = false;

  // Normal layout.
  QBoxLayout *m_root = nullptr;
  WorkHistoryPanel *m_historyPanel = nullptr;
  QFrame *m_historyDivider = nullptr;
  QWidget *m_main = nullptr;
  QWidget *m_deliveryHeader = nullptr;
  QToolButton *m_deliveryBack = nullptr;
  QLabel *m_deliveryTitle = nullptr;
  QToolButton *m_deliveryHistory = nullptr;
  QToolButton *m_deliveryOptions = nullptr;
  QWidget *m_advancedRow = nullptr;
  kit::AppPopupMenuButton *m_advancedMode = nullptr;
  QWidget *m_headerRow = nullptr;
  QToolButton *m_navigation = nullptr;
  QToolButton *m_historyButton = nullptr;
  QLabel *m_title = nullptr;
  kit::AppPopupMenuButton *m_modeSelector = nullptr;
  QLabel *m_modeFace = nullptr;
  QLabel *m_advancedModeFace = nullptr;
  WorkLocationButton *m_location = nullptr;
  QToolButton *m_refresh = nullptr;
  QToolButton *m_filesToggle = nullptr;
  QToolButton *m_detailsButton = nullptr;
  kit::AppPopupMenuButton *m_more = nullptr;
  QProgressBar *m_progress = nullptr;
  QWidget *m_notice = nullptr;
  QLabel *m_noticeText = nullptr;
  kit::Button *m_continue = nullptr;
  QScrollArea *m_permissionScroll = nullptr;
  QVBoxLayout *m_permissionColumn = nullptr;
  QHash<QString, WorkPermissionCard *> m_permissionCards;
  QStackedLayout *m_content = nullptr;
  // Workflow page.
  QScrollArea *m_workflowScroll = nullptr;
  QVBoxLayout *m_workflowColumn = nullptr;
  WorkWorkflowPanel *m_workflow = nullptr;
  QByteArray m_workflowFingerprint;
  WorkExpander *m_chatSection = nullptr;
  // Conversation page.
  QScrollArea *m_conversationScroll = nullptr;
  QVBoxLayout *m_conversationColumn = nullptr;
  QWidget *m_reviewPanel = nullptr;
  QString m_reviewKey;
  QWidget *m_questionBox = nullptr;
  QVBoxLayout *m_questionColumn = nullptr;
  QHash<QString, DialogueQuestionCard *> m_questionCards;
  WorkExpander *m_questionHistory = nullptr;
  QWidget *m_reportCard = nullptr;
  QVBoxLayout *m_reportColumn = nullptr;
  QString m_reportKey;
  QPointer<WorkOutputInlinePreview> m_reportPreview;
  QString m_reportPreviewKey;
  WorkExpander *m_reportHistory = nullptr;
  WorkMessageList *m_messages = nullptr;
  WorkMessageViewCache m_messageViews;
  WorkFileList *m_outputs = nullptr;
  kit::Button *m_newContent = nullptr;
  QWidget *m_conversationMessagesHost = nullptr;
  QVBoxLayout *m_conversationMessagesLayout = nullptr;
  // Empty page.
  QLabel *m_empty = nullptr;
  // Archive result page.
  QScrollArea *m_archiveScroll = nullptr;
  QLabel *m_archiveStatus = nullptr;
  QWidget *m_archiveReviewHost = nullptr;
  QVBoxLayout *m_archiveReviewLayout = nullptr;
  QWidget *m_archiveReview = nullptr;
  QString m_archiveReviewKey;
  kit::StreamingTextView *m_archiveBody = nullptr;
  WorkFileList *m_archiveList = nullptr;
  // Deliverables and composer.
  QScrollArea *m_deliverables = nullptr;
  WorkFileList *m_deliverablesList = nullptr;
  QFrame *m_composer = nullptr;
  QWidget *m_boundStrip = nullptr;
  QLabel *m_boundLabel = nullptr;
  QHBoxLayout *m_boundChips = nullptr;
  QStringList m_boundShown;
  QWidget *m_archivedNotice = nullptr;
  kit::Button *m_restoreSession = nullptr;
  kit::Button *m_restoreProject = nullptr;
  DialogueInputQueue *m_inputQueue = nullptr;
  QWidget *m_pickedChips = nullptr;
  QList<qint64> m_pickedShown;
  QLabel *m_pendingFiles = nullptr;
  QTextEdit *m_input = nullptr;
  bool m_focusNextQuestion = false;
  bool m_refocusComposer = false;
  bool m_wasAnswering = false;
  kit::AppPopupMenuButton *m_materialsMenu = nullptr;
  QToolButton *m_attach = nullptr;
  QLabel *m_answeringLabel = nullptr;
  kit::AppPopupMenuButton *m_skillMenu = nullptr;
  QLabel *m_skillMenuFace = nullptr;
  kit::AppDropdownButton *m_skillPicker = nullptr;
  QLabel *m_runStatus = nullptr;
  kit::Button *m_stop = nullptr;
  kit::Button *m_send = nullptr;
  bool m_settingInput = false;
  // File panel (wide).
  QWidget *m_filePanel = nullptr;
  WorkFileList *m_filePanelList = nullptr;
  QLabel *m_filePanelEmpty = nullptr;
  QPointer<QWidget> m_fileSheetContent;
  WorkFileList *m_fileSheetList = nullptr;
  QPointer<WorkHistoryPanel> m_historySheetPanel;

  // Compact archive layout.
  QWidget *m_compact = nullptr;
  QToolButton *m_compactDetails = nullptr;
  kit::AppPopupMenuButton *m_compactMenu = nullptr;
  QProgressBar *m_compactProgress = nullptr;
  QWidget *m_compactNotice = nullptr;
  QLabel *m_compactNoticeText = nullptr;
  kit::Button *m_compactContinue = nullptr;
  QScrollArea *m_compactPermissionScroll = nullptr;
  QVBoxLayout *m_compactPermissionColumn = nullptr;
  QHash<QString, WorkPermissionCard *> m_compactPermissionCards;
  QLabel *m_compactStatus = nullptr;
  WorkExpander *m_compactDelivery = nullptr;
  QLabel *m_compactDeliveryStatus = nullptr;
  QScrollArea *m_compactResultScroll = nullptr;
  QScrollArea *m_compactScroll = nullptr;  // everything between the title row and the composer
  QVBoxLayout *m_compactColumn = nullptr;
  QHBoxLayout *m_compactActions = nullptr;
  // Per result list: the key shown, and the stored position still waiting for enough content.
  struct ArchiveScroll {
    QString key;
    std::optional<int> pending;
    bool restoring = false;
  };
  QHash<QScrollArea *, ArchiveScroll> m_archiveScrolls;
  void restoreArchiveScroll(QScrollArea *area);
  kit::StreamingTextView *m_compactBody = nullptr;
  WorkFileList *m_compactList = nullptr;
  QLabel *m_compactSelected = nullptr;
  QWidget *m_compactArchived = nullptr;
  QWidget *m_compactChips = nullptr;
  QList<qint64> m_compactChipsShown;
  QTextEdit *m_compactInput = nullptr;
  QToolButton *m_compactPick = nullptr;
  kit::Button *m_compactStop = nullptr;
  kit::Button *m_compactSend = nullptr;
};

}  // namespace veltro::work
