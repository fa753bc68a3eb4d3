#pragma once
// The web surface on QtWebEngine: one view and page in the feature's profile (web_profiles.h).
//
// Script dialogs: the engine asks for them synchronously (javaScriptAlert, javaScriptConfirm,
// javaScriptPrompt must return the answer), and an answer from one of our dialogs would need a
// nested event loop. So an alert is reported (dialogRequested) and returns at once, the owner shows
// it afterwards; a confirm or prompt is reported and refused (false, as "Cancel"); the engine's
// "leave this page?" question is answered "leave", since the surface only leaves its page when its
// owner loads another one. Choosing files is refused too (the engine would open a blocking dialog).
// Engine callbacks reach the signals through the event loop, so a receiver may delete the surface.

#include "web_surface.h"

#include <QHash>
#include <QPointer>
#include <QWebEnginePage>

#include <memory>

class QWebEngineLoadingInfo;
class QWebEngineView;
class QWebChannel;

namespace veltro::platform {

class WebDocumentSchemeHandler;
class WebChannelBridge;

class EngineWebSurface final : public WebSurface {
  Q_OBJECT

 public:
  // nullptr when the feature name is not usable.
  static EngineWebSurface *create(const WebSurfaceSettings &settings, QWidget *parent);
  ~EngineWebSurface() override;

  void loadUrl(const QUrl &url) override;
  void loadPageFile(const QString &path) override;
  void loadHtml(const QByteArray &utf8) override;
  void stop() override;
  void evaluateScript(const QString &script, std::function<void(const QVariant &)> done) override;
  void postMessage(const QString &name, const QString &payloadJson) override;
  [[nodiscard]] QUrl pageUrl() const override { return m_pageUrl; }
  void answerPermission(int request, bool granted) override;
  void print(const WebPrintRequest &request, std::function<void(WebPrintOutcome)> done) override;

 private:
  class Page;
  class Interceptor;

  EngineWebSurface(WebSurfaceSettings settings, QWebEngineProfile *profile, WebDocumentSchemeHandler *documents,
                   QWidget *parent);
  void installBridge();
  void startLoad(const QUrl &url);
  void releaseDocument();
  void failSoon(const QString &detail);
  void onLoadingChanged(const QWebEngineLoadingInfo &info);
  void onPermissionRequested(const QUrl &origin, QWebEnginePage::Feature feature);
  bool acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
  [[nodiscard]] bool mayLoad(const QUrl &url, bool mainFrame) const;
  // Runs `emitter` from the event loop, unless the surface is gone by then.
  void later(std::function<void()> emitter);

  WebSurfaceSettings m_settings;
  QPointer<WebDocumentSchemeHandler> m_documents;
  QUrl m_documentAddress;
  std::unique_ptr<Interceptor> m_interceptor;
  Page *m_page = nullptr;
  QWebEngineProfile *m_profile = nullptr;
  QWebEngineView *m_view = nullptr;
  QWebChannel *m_channel = nullptr;
  WebChannelBridge *m_bridge = nullptr;
  QUrl m_pageUrl;
  struct AskedPermission {
    QUrl origin;
    QWebEnginePage::Feature feature;
    QList<WebPermission> permissions;
  };
  QHash<int, AskedPermission> m_asked;
  int m_lastAsked = 0;
  bool m_printing = false;
};

}  // namespace veltro::platform
