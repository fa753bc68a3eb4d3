#pragma once
// The review page without its widgets: the binding (session token, identity context) it follows,
// the project list as a keyed model, the 15 s poll on an injected clock, the upload and the opening
// of a result. The page shows what this says and answers its requests (sheets, file chooser,
// sign-in, result page), all injectable.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "eia/models/eia_review_projects.h"
#include "files/models/picked_file.h"
#include "foundation/lists/keyed_list_model.h"

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::eia {

enum class EiaReviewInitialTab { upload, projects };
enum class EiaValidationMethod { credits, code };

struct EiaUploadRequest {
  EiaValidationMethod method = EiaValidationMethod::credits;
  std::optional<QString> code;  // trimmed, never empty; only for `code`
};

// What the result page is opened with.
struct EiaReviewResultRequest {
  QString title;
  QString link;
  QString token;
  QString contextId;
  QString projectId;
};

// The projects, one row each, keyed by id (the row number for a project without one).
class EiaReviewProjectModel : public kit::KeyedListModel<EiaReviewProject> {
  Q_OBJECT

 public:
  enum Role : int { NameRole = Qt::UserRole + 1, StatusRole, ProgressRole, ProgressTextRole, UploadTimeRole, ActiveRole };
  explicit EiaReviewProjectModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

class EiaReviewScreenState : public QObject {
  Q_OBJECT

 public:
  // Picks one file (zip, pdf, docx, doc); none when the user cancels. Throws when the picker fails.
  using FileChooser = std::function<QCoro::Task<std::optional<files::PickedFile>>()>;
  using ResultOpener = std::function<QCoro::Task<>(EiaReviewResultRequest request)>;
  using LoginOpener = std::function<QCoro::Task<>()>;

  static constexpr std::chrono::seconds kPollInterval{15};

  // `routeName` is the page's own route name (its "project_id" opens that project's report once).
  EiaReviewScreenState(account::AuthProvider &auth, async::Clock &clock, EiaReviewInitialTab initialTab,
                       QString routeName, QObject *parent = nullptr);
  ~EiaReviewScreenState() override;

  void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
  void setResultOpener(ResultOpener opener) { m_resultOpener = std::move(opener); }
  void setLoginOpener(LoginOpener opener) { m_loginOpener = std::move(opener); }

  // After the page's first frame: follows the account state from now on.
  void attach();

  [[nodiscard]] EiaReviewInitialTab initialTab() const { return m_initialTab; }
  [[nodiscard]] bool isSignedIn() const { return m_token.has_value(); }
  [[nodiscard]] bool canStartReview() const;
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] bool isUploading() const { return m_uploading; }
  [[nodiscard]] bool isPolling() const { return m_polling; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
  [[nodiscard]] EiaReviewProjectModel &projects() { return m_projects; }
  [[nodiscard]] const QList<EiaReviewProject> &projectList() const { return m_projects.entries(); }
  [[nodiscard]] int activeCount() const;
  // "正在同步", "2 个", "2 个 · 1 个审核中".
  [[nodiscard]] QString headerText() const;
  [[nodiscard]] QString contextId() const { return m_contextId; }

  // "刷新项目", "重新加载", "刷新进度" (not silent). A load already running makes it do nothing.
  void refresh();
  // Asks the page for the upload sheet with `method` preselected, unless one is open, an upload
  // runs or the user may not start reviews.
  void requestUploadSheet(EiaValidationMethod method = EiaValidationMethod::credits);
  void setUploadSheetOpen(bool open) { m_uploadSheetOpen = open; }
  [[nodiscard]] bool isUploadSheetOpen() const { return m_uploadSheetOpen; }
  // The sheet's answer: sign-in, permission, file choice and upload.
  QCoro::Task<> pickAndUpload(EiaUploadRequest request);
  QCoro::Task<> openResult(EiaReviewProject project);
  // The project of an id, for the page's sheets.
  [[nodiscard]] std::optional<EiaReviewProject> project(const QString &id) const;

 Q_SIGNALS:
  void changed();
  // A short message; `offerReviewCode` adds the action "使用审核码".
  void snackBar(const QString &text, bool offerReviewCode);
  void uploadSheetRequested(veltro::eia::EiaValidationMethod method);

 private:
  void syncAuthState();
  QCoro::Task<> requestProjects(bool bootstrap, bool silent);
  void applyProjects(const QList<EiaReviewProject> &projects);
  void startPolling();
  void stopPolling();
  QCoro::Task<> pollLoop(async::Guard guard);
  void openSharedReport();
  [[nodiscard]] bool bindingIs(const std::optional<QString> &token, const QString &contextId) const;
  [[nodiscard]] QString normalizedContextId() const;

  account::AuthProvider &m_auth;
  async::Clock &m_clock;
  EiaReviewInitialTab m_initialTab;
  QString m_routeName;
  FileChooser m_chooser;
  ResultOpener m_resultOpener;
  LoginOpener m_loginOpener;
  EiaReviewProjectModel m_projects;
  std::optional<QString> m_token;
  QString m_contextId = QStringLiteral("personal");
  std::optional<QString> m_errorText;
  bool m_attached = false;
  bool m_loading = false;
  bool m_uploading = false;
  bool m_polling = false;
  bool m_uploadSheetOpen = false;
  bool m_initialUploadScheduled = false;
  bool m_sharedReportHandled = false;
  EiaReviewRequestGate m_gate;
  net::RequestScope m_scope;
  async::Generation m_poll;
  async::Generation m_life;
};

}  // namespace veltro::eia

Q_DECLARE_METATYPE(veltro::eia::EiaValidationMethod)
