#pragma once
// A web surface without an engine: the test plays the page. Made by FakeWebRuntime
// (fake_web_runtime.h), which stands in for the engine in the whole test program.
//
//   FakeWebRuntime runtime;
//   kit::WebViewHost host(settings);                       // or a screen that makes one
//   FakeWebSurface *page = runtime.last();
//   host.loadUrl(url);  QCOMPARE(page->loads().size(), 1);
//   page->finishLoad(); page->reportReady();               // loading → ready
//   page->post("pick", Json{{"id", 7}});                   // page → host
//   QCOMPARE(page->posted().last().first, "select");       // host → page
//   page->failWithStatus(404);                             // or failNavigation(), crash()
//   page->answerScripts(QVariant(3));                      // evaluateScript's waiters resume
// A page that never answers times out by the host's own limit (set a short loadTimeout).

#include "foundation/json/json.h"
#include "webview/web_surface.h"

#include <QList>
#include <QPair>
#include <QVariant>

namespace veltro::test {

class FakeWebSurface : public platform::WebSurface {
  Q_OBJECT

 public:
  struct Load {
    enum class Kind { Url, PageFile, Html } kind = Kind::Url;
    QUrl url;
    QString path;
    QByteArray html;
  };

  FakeWebSurface(platform::WebSurfaceSettings settings, QWidget *parent);

  void loadUrl(const QUrl &url) override;
  void loadPageFile(const QString &path) override;
  void loadHtml(const QByteArray &utf8) override;
  void stop() override { ++m_stops; }
  void evaluateScript(const QString &script, std::function<void(const QVariant &)> done) override;
  void postMessage(const QString &name, const QString &payloadJson) override;
  [[nodiscard]] QUrl pageUrl() const override { return m_pageUrl; }
  // Recorded; answered with printOutcome (Printed unless a test says otherwise).
  void print(const platform::WebPrintRequest &request, std::function<void(platform::WebPrintOutcome)> done) override {
    m_prints.append(request);
    done(printOutcome);
  }
  platform::WebPrintOutcome printOutcome = platform::WebPrintOutcome::Printed;
  [[nodiscard]] const QList<platform::WebPrintRequest> &prints() const { return m_prints; }

  // What the host asked for.
  [[nodiscard]] const platform::WebSurfaceSettings &settings() const { return m_settings; }
  [[nodiscard]] const QList<Load> &loads() const { return m_loads; }
  [[nodiscard]] int stops() const { return m_stops; }
  [[nodiscard]] const QStringList &scripts() const { return m_scripts; }
  [[nodiscard]] const QList<QPair<QString, QString>> &posted() const { return m_posted; }
  // Answers the scripts evaluated so far with `value`.
  void answerScripts(const QVariant &value);

  // Playing the page.
  void finishLoad();
  void reportReady() { postRaw(QStringLiteral("ready"), QStringLiteral("null")); }
  void post(const QString &name, const Json &payload = nullptr);
  // Text as a page could send it, checked or not.
  void postRaw(const QString &name, const QString &payload);
  void failWithStatus(int status);
  void failNavigation();
  // The page tries these; the answer follows the same rules as the engine's surface.
  void requestNavigation(const QUrl &url);
  void requestNewWindow(const QUrl &url);
  void requestPermission(platform::WebPermission permission);
  void showDialog(platform::WebDialogKind kind, const QString &message);
  void crash();

 private:
  platform::WebSurfaceSettings m_settings;
  QUrl m_pageUrl;
  QList<Load> m_loads;
  int m_stops = 0;
  QStringList m_scripts;
  QList<QPair<QString, QString>> m_posted;
  QList<std::function<void(const QVariant &)>> m_unanswered;
  QList<platform::WebPrintRequest> m_prints;
};

}  // namespace veltro::test
