#pragma once
// The HTTP client's transport behind a narrow face. The transport itself (libcurl, with Debian's
// set of about twenty libraries behind it: TLS, HTTP/2, IDN, LDAP, SSH, Kerberos) lives in a module
// of its own, veltro_http_transport, which the client opens on its first request: a start that
// sends nothing (the welcome page) loads none of it. Internal to foundation/net.

#include "foundation/net/http_client.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>

#include <memory>
#include <optional>

namespace veltro::net {

// What a transfer reports to its request while the transport runs it.
class TransferListener {
 public:
  virtual void transferHeadersArrived() = 0;
  virtual void transferDataArrived() = 0;
  virtual void transferProgressed() = 0;
  virtual void transferFinished() = 0;
  // The engine is being destroyed: the transfer was dropped without an outcome.
  virtual void transferLost() = 0;

 protected:
  ~TransferListener() = default;
};

// One request on the wire.
class Transfer {
 public:
  virtual ~Transfer() = default;

  // Sets the request up (throws HttpError with `bodyFailure` when the body cannot be read) and
  // hands it to the engine.
  virtual void start(const HttpRequest &request, HttpFailure bodyFailure) = 0;
  // Takes the transfer off the wire (for an abort); nothing is reported afterwards.
  virtual void stop() = 0;

  [[nodiscard]] virtual bool done() const = 0;
  // The failure of a finished transfer, if it failed.
  [[nodiscard]] virtual std::optional<HttpError> failure() const = 0;

  [[nodiscard]] virtual int status() const = 0;
  [[nodiscard]] virtual const QByteArray &reasonPhrase() const = 0;
  [[nodiscard]] virtual const HttpHeaders &headers() const = 0;
  [[nodiscard]] virtual QByteArray takeBody() = 0;
  // Streams: the next buffered chunk of the body (at most `maxSize` bytes), or std::nullopt.
  [[nodiscard]] virtual std::optional<QByteArray> takeChunk(qint64 maxSize) = 0;

  // Bytes of the request body sent and of the answer body received, with their totals (-1: unknown).
  [[nodiscard]] virtual qint64 uploaded() const = 0;
  [[nodiscard]] virtual qint64 uploadTotal() const = 0;
  [[nodiscard]] virtual qint64 downloaded() const = 0;
  [[nodiscard]] virtual qint64 downloadTotal() const = 0;
};

// The module's engine: one per client (so per thread), driven by that thread's event loop.
class Transport : public QObject {
 public:
  // Stream transfers keep the body as chunks for a reader; others collect the whole body.
  [[nodiscard]] virtual std::unique_ptr<Transfer> createTransfer(TransferListener *listener, bool streaming) = 0;
};

// The module's two exported functions.
using TransportMaker = Transport *(*)();
using TransportTrust = void (*)(const QList<QSslCertificate> &certificates);
inline constexpr char kTransportModule[] = "veltro_http_transport";
inline constexpr char kTransportMaker[] = "veltro_http_transport_engine";
inline constexpr char kTransportTrust[] = "veltro_http_transport_trust";

// The client's side of the engine: opens the module and makes its engine on the first transfer.
// A QObject owned by the client; requests keep a guarded pointer to it, as they may outlive it.
class CurlEngine final : public QObject {
 public:
  CurlEngine();
  ~CurlEngine() override;
  CurlEngine(const CurlEngine &) = delete;
  CurlEngine &operator=(const CurlEngine &) = delete;

  // Throws HttpError where the module cannot load.
  [[nodiscard]] std::unique_ptr<Transfer> createTransfer(TransferListener *listener, bool streaming);

 private:
  Transport *m_transport = nullptr;
  bool m_tried = false;
};

}  // namespace veltro::net
