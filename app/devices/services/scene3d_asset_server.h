#pragma once
// The loopback server of one 3D view: it answers only its own page, under a folder named by the
// view's 48-digit channel, and the renderer files installed under "assets/scene3d/". Every answer
// carries "Cache-Control: no-store", "X-Content-Type-Options: nosniff" and
// "Cross-Origin-Resource-Policy: same-origin". Another host than "127.0.0.1:<port>", another method
// than GET and HEAD, a query or a path outside the channel folder: 403. A name outside the asset
// pattern, or one that resolves outside the installed "assets/scene3d/" folder, or is missing: 404.
//
// The page (scene3dDocument) admits exactly one inline module script and one inline style element,
// by a nonce drawn for each answer, besides the server's own origin.

#include "foundation/net/loopback_server.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::devices {

// 24 bytes of the secure random source as 48 lower-case hexadecimal digits.
[[nodiscard]] QString newScene3dChannel();

// The page text; the channel and origin are written into the script as JSON strings and `nonce`
// admits the inline script and style.
[[nodiscard]] QString scene3dDocument(const QString &channel, const QString &rendererUrl, const QString &origin,
                                      const QString &nonce);

class Scene3dAssetServer : public QObject {
  Q_OBJECT

 public:
  static constexpr char kAssetPattern[] = R"(^assets/scene3d/(?:[a-zA-Z0-9_-]+/)*[a-zA-Z0-9_.-]+\.(js|css|json)$)";

  // The folder that holds "assets/scene3d/": the program's folder when the renderer lies beside it
  // (an installation), else its parent (bin/ of the build tree or of an installation prefix).
  [[nodiscard]] static QString assetRoot(const QString &programFolder);
  [[nodiscard]] static QString applicationAssetRoot();

  // Binds 127.0.0.1 on a port of the system's choosing; std::runtime_error when it cannot.
  [[nodiscard]] static std::unique_ptr<Scene3dAssetServer> start(const QString &channel,
                                                                 const QString &assetRoot = applicationAssetRoot());
  ~Scene3dAssetServer() override;

  // "http://127.0.0.1:<port>/<channel>/index.html".
  [[nodiscard]] QUrl url() const;
  [[nodiscard]] QString origin() const;
  [[nodiscard]] const QString &channel() const { return m_channel; }
  [[nodiscard]] quint16 port() const { return m_port; }
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  // Closes the listener and cuts every open connection at once; later calls do nothing.
  void dispose();

 private:
  Scene3dAssetServer(QString channel, QString assetRoot);
  QCoro::Task<std::optional<net::LoopbackReply>> handle(net::LoopbackRequest request);
  [[nodiscard]] net::LoopbackReply answer(const net::LoopbackRequest &request) const;

  net::LoopbackServer *m_server = nullptr;
  QString m_channel;
  QString m_assetRoot;
  quint16 m_port = 0;
  bool m_disposed = false;
};

}  // namespace veltro::devices
