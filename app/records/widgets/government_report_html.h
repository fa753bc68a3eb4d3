#pragma once
// One finished HTML document (a record's formal document, a daily or operation report) inside the
// window, on the web engine with its own profile ("report_webview2"): no scripts, nothing loaded
// from outside the document, no navigation away from it, no new windows. The document goes
// through the document scheme, so a large report is not limited by setHtml's 2 MB.
//
// It shows "报表打开超时，请重试。" when the page has not loaded within 30 s, "报表未能打开，请重试。"
// when the page failed, and "报表查看器无法启动，请重试。" when the web view cannot be made, each
// with "重试" (key "report-html-retry"); the first failure stays until the retry. With interactive
// off the page takes no pointer input.
//
// Element keys: "report-html" (the view), "report_webview2-web" (the web host),
// "report-html-failure" (the failure text).

#include "webview/web_surface.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>


namespace veltro::kit {
class StateView;
class WebViewHost;
struct WebViewFailure;
}  // namespace veltro::kit

namespace veltro::records {

class GovernmentReportHtml : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kFeature[] = "report_webview2";
  static constexpr std::chrono::seconds kOpenLimit{30};
  static constexpr char16_t kStartFailedText[] = u"报表查看器无法启动，请重试。";
  static constexpr char16_t kOpenFailedText[] = u"报表未能打开，请重试。";
  static constexpr char16_t kTimeoutText[] = u"报表打开超时，请重试。";

  GovernmentReportHtml(QString html, bool interactive, QWidget *parent = nullptr,
                       std::chrono::milliseconds openLimit = kOpenLimit);
  ~GovernmentReportHtml() override;

  // A new document: loaded in place when the page is shown, kept for the retry while a failure is.
  void setHtml(const QString &html);
  [[nodiscard]] const QString &html() const { return m_html; }
  [[nodiscard]] std::optional<QString> failure() const { return m_failure; }
  [[nodiscard]] bool isLoaded() const;
  [[nodiscard]] int generation() const { return m_generation; }
  [[nodiscard]] kit::WebViewHost *host() const { return m_host; }
  void retry();
  // Prints the document (the system's dialog, or a PDF file the request names).
  QCoro::Task<platform::WebPrintOutcome> print(platform::WebPrintRequest request = {});

 Q_SIGNALS:
  void loaded();
  void failed(const QString &message);

 private:
  void load();
  void fail(const QString &message);
  void onHostFailed(const kit::WebViewFailure &failure);

  QString m_html;
  bool m_interactive;
  std::optional<QString> m_failure;
  int m_generation = 0;
  kit::StateView *m_state = nullptr;
  kit::WebViewHost *m_host = nullptr;
};

}  // namespace veltro::records
