#pragma once
// The loopback server of one office viewer: it serves exactly one document and the viewer bundle's
// files ("assets/veltro_office/", only those its manifest lists) to exactly one page, under a folder
// named by a 48-digit channel from the secure random source. Requests with another host than
// "127.0.0.1:<port>", another origin, a path outside the channel folder or with "." / ".." segments or
// backslashes are refused (403); other methods, queries and unknown names get 404.
//
// Each viewer starts its own server and disposes it when it goes away; after dispose the port is
// released and a request still in flight is cut off without an answer.

#include "foundation/net/loopback_server.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::files {

class VeltroOfficeAssetServer : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaxDocumentBytes = 134217728;  // 128 MiB
  static constexpr char kContentSecurityPolicy[] =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; connect-src 'self'; "
      "img-src 'self' data: blob:; font-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
      "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

  // Reads one bundle file by its path relative to "assets/veltro_office/"; throws when it is missing.
  using AssetSource = std::function<QCoro::Task<QByteArray>(QString path)>;
  // The application's asset store: the page built by tools/office_viewer into assets/veltro_office/
  // beside the program's folder. Names reach it only from the manifest.
  [[nodiscard]] static AssetSource applicationAssets();
  // The bundle folder for a program folder: "<folder>/assets/veltro_office/" (the installed program
  // beside its assets) when it holds a manifest, else "<folder>/../assets/veltro_office/" (bin/ of the
  // build tree or of an installation prefix).
  [[nodiscard]] static QString assetFolder(const QString &programFolder);

  // Fails with std::invalid_argument "文档超过 128 MB", with the manifest's read or decode failure,
  // or with std::runtime_error when the loopback address cannot be bound.
  [[nodiscard]] static QCoro::Task<std::unique_ptr<VeltroOfficeAssetServer>> start(QByteArray bytes, QString name,
                                                                                  AssetSource assets = applicationAssets());
  ~VeltroOfficeAssetServer() override;

  // "http://127.0.0.1:<port>/<channel>/index.html#native=1&channel=<channel>".
  [[nodiscard]] QUrl url() const;
  [[nodiscard]] QString origin() const;
  [[nodiscard]] const QString &channel() const { return m_channel; }
  [[nodiscard]] quint16 port() const { return m_server->port(); }
  [[nodiscard]] bool isDisposed() const { return m_disposed; }
  void dispose();

  [[nodiscard]] static QByteArray contentType(const QString &path);
  // As ECMAScript's encodeURIComponent: UTF-8, letters, digits and - _ . ! ~ * ' ( ) kept.
  [[nodiscard]] static QByteArray encodeUriComponent(const QString &text);

 private:
  VeltroOfficeAssetServer(QByteArray bytes, QString name, QSet<QString> assets, AssetSource source);
  QCoro::Task<std::optional<net::LoopbackReply>> handle(net::LoopbackRequest request);

  net::LoopbackServer *m_server = nullptr;
  QString m_channel;
  QSet<QString> m_assets;
  QString m_name;
  QByteArray m_bytes;
  AssetSource m_source;
  bool m_disposed = false;
};

}  // namespace veltro::files
