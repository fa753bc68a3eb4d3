#pragma once
// The record screen: fill in, autosave and submit one record of one business object, or read it as
// its formal document once it is submitted, generated or opened read-only. The page renders
// records::EnterpriseRecordScreenState and sits inside a BusinessDraftGuard, so it cannot be left
// with an unsaved draft and counts as busy in the activity registry while it holds one.
//
// The workspace's callbacks are optional: a control whose callback is absent is not shown.
//
// Element keys: the page "enterprise-record-screen"; app bar title "record-screen-title" and refresh
// "record-refresh"; "record-not-current"; the heading "record-heading" with "record-draft-chip";
// the context tile "record-context" (header "record-context-header") with "record-domain",
// "record-object", "record-form-choice"; the summary panel "record-summary" with its tile
// "record-summary-tile", the facts "record-summary-facts" and "record-summary-date"; the operating
// context "record-operating-context" with "record-device", "record-out-of-scope",
// "record-operating-title", "record-operating-form", "record-task-line", "record-task-responsible",
// "record-task-blocked" and "record-proxy-reason"; "record-proxy-fact"; "record-automatic-source";
// "record-date"; "record-link-automatic"; the linked record "record-linked" (a folding tile);
// the run cycle tile "record-run-cycle" with "record-run-id"; the runtime curves "record-runtime"; "record-template-hint" / "record-configure-templates"; the form
// "record-fields"; "record-free-text"; "record-note" and "record-note-show"; attachments
// "record-attachment-<i>", "record-add-evidence" and "record-capture"; "record-error"; "record-refresh-task"; the action
// bar's keys ("record-save-draft", "record-form-status", "record-submit"); the formal document
// "record-document-page" holding "formal-record-document" and the edit menu "record-edit-menu"
// (entries "record-edit", "record-supplement"); the saved content "record-saved-content" with
// "record-saved-fact-<i>", "record-saved-ai-toggle" and "record-saved-ai-<i>"; "record-task-completed" (dialog).

#include "records/controllers/enterprise_record_screen_state.h"
#include "foundation/async/guard.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace veltro::kit {
class AppDropdownButton;
class Button;
class FormField;
}  // namespace veltro::kit

namespace veltro::records {
class EnterpriseOperationReports420Repository;
class GovernmentReportHtml;
}

namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::business {

class BusinessDraftGuard;
class EnterpriseFactGrid;
class EnterpriseFoldingTile;
class EnterpriseObjectSelect;
class EnterpriseRecordFields;
class EnterpriseRecordRuntime;
class EnterpriseRecordFormActions;

// The scrolled content of the record pages: never shorter than what its rows ask for, so that a
// wrapped label's height for the width cannot squeeze the buttons below their height.
class EnterpriseRecordBodyFrame : public QWidget {
 public:
  using QWidget::QWidget;
  [[nodiscard]] int heightForWidth(int width) const override;
};

// The business domains a record may belong to, as value and label, in the order offered.
[[nodiscard]] const QList<std::pair<QString, QString>> &enterpriseRecordDomains();

struct EnterpriseRecordScreenSetup {
  records::EnterpriseRecordScreenInputs inputs;
  // Archive materials chosen as evidence, each {"fileId", "name"}; none when cancelled.
  std::function<QCoro::Task<std::optional<QList<Json>>>()> pickMaterials;
  std::function<QCoro::Task<>(Json material)> openMaterial;
  std::function<QCoro::Task<>()> refresh;
  QWidget *header = nullptr;
};

class EnterpriseRecordScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxBodyWidth = 920;

  explicit EnterpriseRecordScreen(EnterpriseRecordScreenSetup setup, QWidget *parent = nullptr);
  ~EnterpriseRecordScreen() override;

  [[nodiscard]] records::EnterpriseRecordScreenState &state() const { return *m_state; }
  [[nodiscard]] BusinessDraftGuard *guard() const { return m_guard; }
  [[nodiscard]] EnterpriseRecordFields *fields() const { return m_fields; }
  [[nodiscard]] int bodyPadding() const { return m_padding; }

  // The actions of the controls, for the keyboard and for tests.
  QCoro::Task<> addEvidence();
  QCoro::Task<> pickOccurredAt();
  QCoro::Task<> runRefresh();
  // Asks the basis ("核实依据") and sends the decision ("approve" or "reject").
  QCoro::Task<> review(QString decision);
  // "另建补充记录": a separate operating record of a generated record's object.
  QCoro::Task<> openSupplementRecord();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void buildEditing();
  void refresh();
  void saveAsked(const QString &status);
  void refreshEditing();
  void refreshContext();
  void reserveTopRoom();
  // Gives back the room kept over the swap, once the user goes on (types or scrolls).
  void releaseTopRoom();
  void refreshOperatingContext();
  void refreshSummary();
  void refreshLinked();
  void refreshRuntime();
  void refreshDocument();
  void leaveDocument();
  void setBarActions(QList<QWidget *> actions);
  void refreshRevision();
  [[nodiscard]] QWidget *pendingSection(const Json &pending);
  void rebuildFields();
  void refreshSavedContent();
  void closeWith(const Json &reply);
  QCoro::Task<> showTaskCompleted(Json reply);
  [[nodiscard]] QString fieldsIdentity() const;

  EnterpriseRecordScreenSetup m_setup;
  records::EnterpriseRecordScreenState *m_state = nullptr;
  // The refusal shown last (with where), so that it is pointed at once, not at every refresh.
  QString m_shownError;
  QString m_reviewBasis;
  // The decision last asked for ("approve" or "reject"): its button takes the focus back with a refusal.
  QString m_reviewDecision;
  // The user asked for a save: its refusal is pointed at.
  bool m_pointAtRefusal = false;
  BusinessDraftGuard *m_guard = nullptr;
  shell::VeltroAppBar *m_bar = nullptr;
  kit::Button *m_refreshButton = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_list = nullptr;
  QWidget *m_editing = nullptr;
  QWidget *m_top = nullptr;
  int m_topReserve = 0;
  bool m_swapPending = false;
  int m_topBefore = 0;
  bool m_holdingRoom = false;  // the top keeps more room than it needs, until the user goes on
  QWidget *m_heading = nullptr;
  QLabel *m_headingTitle = nullptr;
  QWidget *m_context = nullptr;
  EnterpriseFoldingTile *m_contextTile = nullptr;
  kit::AppDropdownButton *m_domainChoice = nullptr;
  QWidget *m_objectHolder = nullptr;
  EnterpriseObjectSelect *m_objectSelect = nullptr;
  QString m_objectOptionsKey;
  kit::AppDropdownButton *m_formChoice = nullptr;
  QWidget *m_summary = nullptr;
  EnterpriseFoldingTile *m_summaryTile = nullptr;
  QWidget *m_summaryFacts = nullptr;
  EnterpriseFactGrid *m_summaryGrid = nullptr;
  QString m_summaryFactsShown;
  kit::Button *m_summaryDate = nullptr;
  QWidget *m_operating = nullptr;
  QWidget *m_deviceHolder = nullptr;
  EnterpriseObjectSelect *m_deviceSelect = nullptr;
  QString m_deviceOptionsKey;
  QLabel *m_outOfScope = nullptr;
  QLabel *m_operatingTitle = nullptr;
  QLabel *m_operatingForm = nullptr;
  QLabel *m_taskLine = nullptr;
  QLabel *m_taskResponsible = nullptr;
  QLabel *m_taskBlocked = nullptr;
  QWidget *m_proxyFactHolder = nullptr;
  QWidget *m_proxyFact = nullptr;
  QString m_proxyFactShown;
  kit::FormField *m_proxyReason = nullptr;
  QLabel *m_automaticSource = nullptr;
  kit::Button *m_date = nullptr;
  QWidget *m_linkedHolder = nullptr;
  EnterpriseFoldingTile *m_linkedTile = nullptr;
  QString m_linkedShown;
  EnterpriseFoldingTile *m_runCycle = nullptr;
  kit::FormField *m_runId = nullptr;
  QWidget *m_runtimeHolder = nullptr;
  EnterpriseRecordRuntime *m_runtime = nullptr;
  QString m_runtimeKey;
  QWidget *m_hintBox = nullptr;
  QLabel *m_hint = nullptr;
  QWidget *m_fieldsHolder = nullptr;
  EnterpriseRecordFields *m_fields = nullptr;
  QString m_fieldsIdentity;
  QLabel *m_freeLabel = nullptr;
  QPlainTextEdit *m_freeText = nullptr;
  QLabel *m_noteLabel = nullptr;
  QPlainTextEdit *m_note = nullptr;
  QWidget *m_savedContent = nullptr;
  QString m_savedContentShown;
  bool m_aiUnfolded = false;
  QWidget *m_attachments = nullptr;
  QVBoxLayout *m_attachmentRows = nullptr;
  QString m_attachmentsShown;
  kit::Button *m_showNote = nullptr;
  kit::Button *m_addEvidence = nullptr;
  kit::Button *m_capture = nullptr;
  kit::Button *m_configureTemplates = nullptr;
  kit::Button *m_refreshTask = nullptr;
  kit::Button *m_linkAutomatic = nullptr;
  QLabel *m_error = nullptr;
  QWidget *m_document = nullptr;
  QWidget *m_revision = nullptr;
  EnterpriseRecordFields *m_revisionFields = nullptr;
  QLabel *m_revisionError = nullptr;
  bool m_pendingUnfolded = false;
  QString m_documentIdentity;
  QString m_documentRecordId;
  QScrollArea *m_documentTop = nullptr;
  records::GovernmentReportHtml *m_reportView = nullptr;
  bool m_menuOpen = false;
  std::shared_ptr<records::EnterpriseOperationReports420Repository> m_reports;
  EnterpriseRecordFormActions *m_actions = nullptr;
  int m_padding = 24;
  bool m_closing = false;
  async::Generation m_life;
};

}  // namespace veltro::business
