#pragma once
// The summary report page of the inspection workbench, opened in the business detail surface: the
// report as selectable Markdown (raw HTML as text, links opened only for http and https, images
// never loaded), generating and regenerating, copying (also Ctrl+C), exporting as a Markdown file
// and, on the inspection tab, sharing. It follows the workbench's loads while it is open.

#include "inspection/controllers/inspection_workbench_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QTextBrowser;

namespace veltro::kit {
class Button;
}

namespace veltro::inspection {

class InspectionReportPage : public QWidget {
  Q_OBJECT

 public:
  using ShareReport = std::function<void(const Json &result)>;
  // Saves the bytes under the name; the path, or none when nothing was saved. Tests give their own.
  using SaveFile = std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes, QString fileName)>;

  InspectionReportPage(InspectionWorkbenchState &state, ShareReport share, SaveFile save, QWidget *parent = nullptr);

  [[nodiscard]] QString shownText() const { return m_text; }
  void copy();
  QCoro::Task<> exportReport();
  void share();

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void rebuild();
  [[nodiscard]] bool current() const;
  void say(const QString &text);

  QPointer<InspectionWorkbenchState> m_state;
  ShareReport m_share;
  SaveFile m_save;
  QString m_text;
  QLabel *m_title = nullptr;
  kit::Button *m_shareButton = nullptr;
  kit::Button *m_copyButton = nullptr;
  kit::Button *m_exportButton = nullptr;
  QStackedWidget *m_body = nullptr;
  QLabel *m_scope = nullptr;
  kit::Button *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_error = nullptr;
  QStackedWidget *m_content = nullptr;
  QLabel *m_emptyText = nullptr;
  kit::Button *m_generate = nullptr;
  QTextBrowser *m_document = nullptr;
};

}  // namespace veltro::inspection
