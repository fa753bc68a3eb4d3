#pragma once
// "环评智审": the upload panel and the review projects of the current identity context, the project
// and upload sheets, and the result page of a finished review.

#include "eia/screens/eia_review_result_page.h"
#include "eia/controllers/eia_review_screen_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace veltro {
class AppContext;
}

namespace veltro::kit {
class Button;
class ModelRowView;
class StatusBanner;
}  // namespace veltro::kit

namespace veltro::eia {

// The page factory's name (AppContext::registerPage): {"tab": "upload"|"projects", "resultLink",
// "title", "routeName"}.
inline constexpr char kEiaReviewPageName[] = "eia.review";

class EiaReviewScreen : public QWidget {
  Q_OBJECT

 public:
  EiaReviewScreen(AppContext &context, EiaReviewInitialTab initialTab, QString resultLink, QString title,
                  QString routeName = QString(), QWidget *parent = nullptr);
  ~EiaReviewScreen() override;

  // Null when the page is the result page itself.
  [[nodiscard]] EiaReviewScreenState *state() const { return m_state; }
  // The result page when the page was opened with a vetted result link.
  [[nodiscard]] EiaReviewResultPage *directResult() const { return m_directResult; }

  // The file chooser the page's state uses (tests replace the system dialog).
  static void setDefaultFileChooser(EiaReviewScreenState::FileChooser chooser);

 protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  QCoro::Task<> showUploadSheet(EiaValidationMethod method);
  QCoro::Task<> showProjectSheet(QString projectId);
  void projectAction(const QString &projectId);
  QWidget *buildCard(const QModelIndex &index, QWidget *parent);
  void updateCard(QWidget *card, const QModelIndex &index);

  AppContext &m_context;
  EiaReviewScreenState *m_state = nullptr;
  EiaReviewResultPage *m_directResult = nullptr;
  bool m_attached = false;
  kit::Button *m_refresh = nullptr;
  QWidget *m_signedOut = nullptr;
  QWidget *m_signedIn = nullptr;
  QWidget *m_uploadPanel = nullptr;
  kit::Button *m_uploadButton = nullptr;
  QWidget *m_uploadingCard = nullptr;
  QLabel *m_header = nullptr;
  QLabel *m_count = nullptr;
  kit::StatusBanner *m_banner = nullptr;
  kit::Button *m_reload = nullptr;
  QWidget *m_spinner = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  QWidget *m_empty = nullptr;
  QLabel *m_emptyText = nullptr;
};

}  // namespace veltro::eia
