#pragma once
// One case of the enterprise workflow in the business detail surface: its steps, results, reviews,
// attachments and history, the actions the server allows with their forms, and the local draft of
// the unsent entries (EnterpriseCaseState). Leaving goes through the business draft guard.
//
// Element keys: "enterprise-case-screen", the bar's refresh "case-refresh", "case-not-current",
// "case-retry-draft", "case-title", "case-discuss", "case-status", "case-delivery", the sections
// "case-current" and "case-step-<n>", "case-restored", "case-notice", "case-error", the action row
// "case-actions" with "case-action-<action>", the form "case-form" ("case-result", "case-reason",
// "case-requirements", "case-step-name", "case-outcome", "case-assignee", "case-reviewer",
// "case-from", "case-to", "case-form-template", "case-record-fields", "case-capture",
// "case-pick-evidence", "case-evidence-<fileId>", "case-send", "case-save-draft", "case-collapse"),
// attachment rows "case-file-<fileId>" and the history "case-history" ("case-history-toggle").

#include "business/controllers/enterprise_case_state.h"
#include "foundation/async/guard.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace veltro::kit {
class Button;
}
namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::business {

class BusinessDraftGuard;
class EnterpriseRecordFields;

struct EnterpriseCaseScreenSetup {
  EnterpriseCaseInputs inputs;
  // Opens an archive file's preview.
  std::function<void(const archive::ArchiveMaterial &material)> openMaterial;
  // The discussion of the case with the AI work agent; without it there is no discussion button.
  // `retain` takes one output of the discussion into the case's evidence.
  struct Discussion {
    QString businessKey;
    QString title;
    Json context;
    QList<qint64> fileIds;
    std::optional<QString> retainLabel;
    bool canRetain = false;
  };
  std::function<QCoro::Task<>(Discussion discussion, EnterpriseCaseState *state)> discuss;
  // Notified when the account state changes (the screen then rebuilds).
  std::function<void(QObject *receiver, std::function<void()> notify)> identity;
};

class EnterpriseCaseScreen : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseCaseScreen(EnterpriseCaseScreenSetup setup, QWidget *parent = nullptr);
  ~EnterpriseCaseScreen() override;

  [[nodiscard]] EnterpriseCaseState &state() const { return *m_state; }
  [[nodiscard]] BusinessDraftGuard *guard() const { return m_guard; }
  [[nodiscard]] EnterpriseCaseScreenSetup::Discussion discussion() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void render();
  void rebuildCase();
  void rebuildActions();
  QWidget *fileRow(const Json &row, QWidget *parent);
  QWidget *personPicker(const QString &key, const QString &label, std::optional<qint64> value,
                        std::function<void(std::optional<qint64>)> change, QWidget *parent);
  QWidget *evidenceBlock(QWidget *parent, bool review);
  void fillEvidence();
  void buildResultForm(QVBoxLayout *form);
  void buildAssignmentForm(QVBoxLayout *form);
  void buildReasonForm(QVBoxLayout *form);

  EnterpriseCaseScreenSetup m_setup;
  EnterpriseCaseState *m_state = nullptr;
  BusinessDraftGuard *m_guard = nullptr;
  shell::VeltroAppBar *m_bar = nullptr;
  kit::Button *m_refresh = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  QVBoxLayout *m_list = nullptr;
  kit::Button *m_retryDraft = nullptr;
  QWidget *m_caseBox = nullptr;
  QLabel *m_restored = nullptr;
  QLabel *m_notice = nullptr;
  QLabel *m_error = nullptr;
  QWidget *m_actionBox = nullptr;
  QWidget *m_historyBox = nullptr;
  QList<QPointer<QWidget>> m_busyControls;
  QPointer<EnterpriseRecordFields> m_fields;
  QPointer<QWidget> m_evidenceList;
  QString m_shownCase;
  int m_shownNames = -1;
  std::optional<QString> m_shownAction;
  int m_shownEvidence = -1;
  bool m_shownOnce = false;
  async::Generation m_life;
};

}  // namespace veltro::business
