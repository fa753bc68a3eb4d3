#pragma once
// The report of a finished EIA review inside the client: the service's result page in an embedded
// viewer, bound to the sign-in and identity context it was opened under, with the report's PDF
// download and its share link.

#include "eia/controllers/eia_review_screen_state.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QStackedLayout;

namespace veltro {
class AppContext;
}

namespace veltro::kit {
class AppPopupMenuButton;
class Button;
class RetryRow;
}  // namespace veltro::kit

namespace veltro::eia {

class EiaReportActionsService;

// What the viewer says for a failed load of the result page (its main frame's status when known).
[[nodiscard]] QString eiaReviewViewerFailureText(std::optional<int> status);

class EiaReviewResultViewer : public QWidget {
  Q_OBJECT

 public:
  using Ready = std::function<void()>;
  using Failed = std::function<void(std::optional<int> status)>;
  // Makes the web view of a link (tests replace the embedded engine).
  using ViewMaker = std::function<QWidget *(const QUrl &link, Ready onReady, Failed onFailure, QWidget *parent)>;
  static void setViewMaker(ViewMaker maker);

  explicit EiaReviewResultViewer(QString link, QWidget *parent = nullptr);

  void setLink(QString link);
  [[nodiscard]] int generation() const { return m_generation; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  void retry();

 private:
  void start();
  void render();

  QString m_link;
  int m_generation = 0;
  bool m_loading = true;
  std::optional<QString> m_error;
  QPointer<QWidget> m_view;
  QWidget *m_viewHost = nullptr;
  QWidget *m_cover = nullptr;
  QWidget *m_errorPanel = nullptr;
  kit::RetryRow *m_errorRow = nullptr;
};

class EiaReviewResultPage : public QWidget {
  Q_OBJECT

 public:
  enum class Action { none, download, share, confirm };

  EiaReviewResultPage(AppContext &context, EiaReviewResultRequest request, QWidget *parent = nullptr);
  ~EiaReviewResultPage() override;

  [[nodiscard]] const EiaReviewResultRequest &request() const { return m_request; }
  [[nodiscard]] bool isCurrent() const;
  [[nodiscard]] Action action() const { return m_action; }
  [[nodiscard]] EiaReviewResultViewer *viewer() const { return m_viewer; }
  // The report actions (made on first use); tests set its saver and opener.
  [[nodiscard]] EiaReportActionsService &actions();

  QCoro::Task<> run(Action action);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void render();
  QCoro::Task<> runShare(quint64 round);
  QCoro::Task<> runDownload(quint64 round);
  void fail(Action action, std::exception_ptr error, quint64 round);
  [[nodiscard]] bool live(quint64 round) const { return isCurrent() && m_round == round; }

  AppContext &m_context;
  EiaReviewResultRequest m_request;
  std::unique_ptr<EiaReportActionsService> m_actions;
  Action m_action = Action::none;
  std::optional<double> m_progress;
  quint64 m_round = 0;
  kit::Button *m_download = nullptr;
  kit::Button *m_share = nullptr;
  kit::AppPopupMenuButton *m_menu = nullptr;
  QWidget *m_busy = nullptr;
  QProgressBar *m_bar = nullptr;
  QLabel *m_busyText = nullptr;
  EiaReviewResultViewer *m_viewer = nullptr;
  QLabel *m_switched = nullptr;
};

}  // namespace veltro::eia
