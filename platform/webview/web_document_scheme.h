#pragma once
// Serves HTML documents handed over as bytes under "veltro-doc://<token>/". setHtml() of the engine
// goes through a data: address limited to 2 MB; report documents are larger, and here each also gets
// an origin of its own, so the surface's rules apply to it like to any page.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace veltro::platform {

class WebDocumentSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  // Keeps `utf8` until remove(); its address.
  [[nodiscard]] QUrl add(const QByteArray &utf8);
  void remove(const QUrl &address);
  [[nodiscard]] qsizetype documentCount() const { return m_documents.size(); }

  void requestStarted(QWebEngineUrlRequestJob *job) override;

 private:
  QHash<QString, QByteArray> m_documents;  // by token (the address's host)
};

}  // namespace veltro::platform
