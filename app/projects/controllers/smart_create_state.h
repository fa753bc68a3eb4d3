#pragma once
// The state of smart creation: the job list of one domain, the open job with its proposals, the
// drafts of corrected proposals, the selection for confirmation, one pending creation request
// (files and request id kept until it succeeds) and the poll of a running job. Every request goes
// through the opener's callbacks; after every wait the state checks that the page is current.
//
// Polling: once, 3 s after each load (on the injected clock), while the job runs and the review is
// closed. A poll that falls due while another page covers this one is kept and runs once the page
// is on top again (pageOnTop()), so a running job does not stay "正在识别" until the user acts.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "projects/models/project_inputs.h"
#include "projects/models/project_rows.h"
#include "foundation/lists/keyed_list_model.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::projects {

struct SmartCreateInputs {
  QString title;
  SmartChoices choices;
  IsCurrent isCurrent;
  std::function<QCoro::Task<QList<Json>>()> loadJobs;
  std::function<QCoro::Task<Json>(QString jobId)> readJob;
  std::function<QCoro::Task<Json>(QList<qint64> fileIds, QString requestId)> createJob;
  std::function<QCoro::Task<Json>(QString jobId, qint64 expectedRevision, Json project)> saveProject;
  std::function<QCoro::Task<Json>(QString jobId, qint64 expectedRevision, QStringList projectIds)> confirmProjects;
  PickMaterials pickMaterials;
  OpenMaterial openMaterial;
  // Absent when the user may not upload.
  std::function<QCoro::Task<>()> upload;
  // Its changes make the page look again at the current test, so a switch of unit or identity
  // shows the identity text at once rather than on the page's next change.
  account::AuthProvider *identityNotifier = nullptr;
};

// Rows of jobs (the job maps) or proposals ({"id", "title"}), kept by their "id".
class SmartRowsModel : public kit::KeyedListModel<Json> {
  Q_OBJECT

 public:
  enum Role { TitleRole = Qt::UserRole + 1 };
  explicit SmartRowsModel(std::function<QString(const Json &)> title, QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

 private:
  std::function<QString(const Json &)> m_title;
};

class SmartCreateState : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPollDelay{3000};
  // Opens the review of one proposal; answers the corrected proposal, or none when closed.
  using Review = std::function<QCoro::Task<std::optional<Json>>(Json proposal)>;

  SmartCreateState(SmartCreateInputs inputs, async::Clock *clock, QObject *parent = nullptr);
  ~SmartCreateState() override;

  void setReview(Review review) { m_review = std::move(review); }
  // Whether the page's route is the top of its navigator (true when not given).
  void setOnTop(std::function<bool()> onTop) { m_onTop = std::move(onTop); }

  [[nodiscard]] const SmartCreateInputs &inputs() const { return m_inputs; }
  [[nodiscard]] bool current() const;
  [[nodiscard]] const QList<Json> &jobs() const { return m_jobs; }
  [[nodiscard]] const std::optional<Json> &job() const { return m_job; }
  [[nodiscard]] QList<Json> proposals() const;
  [[nodiscard]] const QStringList &selected() const { return m_selected; }
  [[nodiscard]] bool hasDraft(const Json &proposal) const;
  [[nodiscard]] std::optional<Json> draftOf(const Json &proposal) const;
  [[nodiscard]] QString draftKey(const Json &proposal) const;
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] bool editing() const { return m_editing; }
  [[nodiscard]] const std::optional<QString> &requestId() const { return m_requestId; }
  [[nodiscard]] const QList<qint64> &pendingFileIds() const { return m_pendingFileIds; }
  [[nodiscard]] bool pollScheduled() const { return m_pollScheduled; }
  [[nodiscard]] bool pollDue() const { return m_pollDue; }
  [[nodiscard]] bool canCheck(const Json &proposal) const;
  [[nodiscard]] SmartRowsModel *jobsModel() const { return m_jobsModel; }
  [[nodiscard]] SmartRowsModel *proposalsModel() const { return m_proposalsModel; }
  // The subtitle of a proposal's row.
  [[nodiscard]] QString proposalSubtitle(const Json &proposal) const;

  QCoro::Task<> load(std::optional<QString> id = std::nullopt);
  QCoro::Task<> choose(bool upload = false);
  QCoro::Task<> create();
  QCoro::Task<> edit(Json proposal);
  QCoro::Task<> confirm();
  void setChecked(const QString &proposalId, bool checked);
  // "所有任务".
  void backToList();
  // The page is on top again: a poll that fell due meanwhile runs now.
  void pageOnTop();

 Q_SIGNALS:
  void changed();

 private:
  void schedule();
  QCoro::Task<> poll(async::Guard guard);
  void acceptJob(Json job);
  void publish();

  SmartCreateInputs m_inputs;
  async::Clock *m_clock;
  Review m_review;
  std::function<bool()> m_onTop;
  QList<Json> m_jobs;
  std::optional<Json> m_job;
  QStringList m_selected;
  QHash<QString, Json> m_drafts;
  QList<qint64> m_pendingFileIds;
  std::optional<QString> m_requestId;
  std::optional<QString> m_error;
  bool m_busy = false;
  bool m_editing = false;
  bool m_pollScheduled = false;
  bool m_pollDue = false;
  bool m_rowsChanged = true;
  SmartRowsModel *m_jobsModel = nullptr;
  SmartRowsModel *m_proposalsModel = nullptr;
  async::Generation m_poll;
  async::Generation m_life;
};

}  // namespace veltro::projects
