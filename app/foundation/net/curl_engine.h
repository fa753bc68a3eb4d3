#pragma once
// The transport under HttpClient: one libcurl multi handle per client (so per thread), driven by
// that thread's Qt event loop through socket notifiers and one timer. Built into the module
// veltro_http_transport (transport.h), the one library that links libcurl.
//
// Event-loop contract: libcurl calls back only from inside CurlTransport's own socket and timer
// handlers and from resume(). Those callbacks touch nothing but their CurlTransfer and tell its
// listener, which must not re-enter the engine or run caller code there (it posts a wake-up
// instead). So adding, removing and resuming transfers always happen outside libcurl.

#include "foundation/net/transport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <curl/curl.h>
#include <deque>
#include <unordered_set>
#include <vector>

namespace veltro::net {

class CurlTransfer;

// A proxy as libcurl takes it; an empty url means a direct connection.
struct ProxyChoice {
  QByteArray url;
  QByteArray user;
  QByteArray password;
};

class CurlTransport final : public Transport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport &) = delete;
  CurlTransport &operator=(const CurlTransport &) = delete;

  [[nodiscard]] std::unique_ptr<Transfer> createTransfer(TransferListener *listener, bool streaming) override;

  void add(CurlTransfer *transfer);
  void remove(CurlTransfer *transfer);
  // Lets a paused answer flow again; may deliver its held bytes before returning.
  void resume(CurlTransfer *transfer);
  // The system's proxy for the address, looked up at most every few seconds per origin (a lookup
  // costs about as much as a whole request on loopback).
  [[nodiscard]] ProxyChoice proxyFor(const QUrl &url);

 private:
  friend class CurlTransfer;
  class SocketWatch;
  static int onSocket(CURL *easy, curl_socket_t socket, int what, void *engine, void *watch);
  static int onTimer(CURLM *multi, long timeoutMs, void *engine);
  void act(curl_socket_t socket, int flags);
  void collectFinished();
  // Answers stop taking bytes for the rest of a turn once it received kTurnBudget, so that one
  // turn of the event loop stays short however fast the peer sends; they go on in the next turn.
  [[nodiscard]] bool turnExhausted() const;
  void countReceived(qint64 bytes) { m_turnBytes += bytes; }
  void yieldTurn(CurlTransfer *transfer);
  void resumeYielded();

  struct CachedProxy {
    ProxyChoice choice;
    QElapsedTimer age;
  };

  CURLM *m_multi = nullptr;
  QTimer m_timer;
  std::unordered_set<CurlTransfer *> m_running;
  QHash<QString, CachedProxy> m_proxies;
  bool m_inCurl = false;
  qint64 m_turnBytes = 0;
  std::vector<CurlTransfer *> m_yielded;
};

// One request on the wire: an easy handle, its request body source and what came back.
class CurlTransfer final : public Transfer {
 public:
  // Stream transfers keep the body as chunks for a reader and pause past a bound; others collect
  // the whole body up to `maxAnswerSize` (zero: no cap).
  CurlTransfer(CurlTransport *engine, TransferListener *listener, bool streaming);
  ~CurlTransfer() override;
  CurlTransfer(const CurlTransfer &) = delete;
  CurlTransfer &operator=(const CurlTransfer &) = delete;

  // Sets the request up (throws HttpError with `bodyFailure` when the body cannot be read) and
  // hands it to the engine.
  void start(const HttpRequest &request, HttpFailure bodyFailure) override;
  // Takes the transfer off the wire (for an abort); nothing is reported afterwards.
  void stop() override;

  [[nodiscard]] bool done() const override { return m_done; }
  [[nodiscard]] bool lost() const { return m_lost; }
  // The failure of a finished transfer, if it failed.
  [[nodiscard]] std::optional<HttpError> failure() const override;

  [[nodiscard]] int status() const override { return m_status; }
  [[nodiscard]] const QByteArray &reasonPhrase() const override { return m_reason; }
  [[nodiscard]] const HttpHeaders &headers() const override { return m_headers; }
  [[nodiscard]] QByteArray takeBody() override { return std::exchange(m_body, QByteArray()); }
  // Streams: the next buffered chunk of the body (at most `maxSize` bytes), or std::nullopt.
  [[nodiscard]] std::optional<QByteArray> takeChunk(qint64 maxSize) override;

  // Progress: bytes of the request body sent and of the answer body received, with their totals
  // (-1 when unknown).
  [[nodiscard]] qint64 uploaded() const override { return m_uploaded; }
  [[nodiscard]] qint64 uploadTotal() const override { return m_uploadTotal; }
  [[nodiscard]] qint64 downloaded() const override { return m_downloaded; }
  [[nodiscard]] qint64 downloadTotal() const override { return m_contentLength; }

 private:
  friend class CurlTransport;
  static curl_socket_t onOpenSocket(void *self, curlsocktype purpose, struct curl_sockaddr *address);
  static size_t onHeader(char *data, size_t size, size_t count, void *self);
  static size_t onBody(char *data, size_t size, size_t count, void *self);
  static size_t onRead(char *buffer, size_t size, size_t count, void *self);
  static int onSeek(void *self, curl_off_t offset, int origin);
  static int onProgress(void *self, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal,
                        curl_off_t uploadNow);
  bool headersComplete();
  void addHeader(QByteArrayView line);
  void keepChunk(const char *data, qsizetype length);
  void finished(CURLcode result);
  void lose();

  QPointer<CurlTransport> m_engine;
  TransferListener *m_listener;
  bool m_streaming;
  CURL *m_easy = nullptr;
  curl_slist *m_requestHeaders = nullptr;
  char m_errorText[CURL_ERROR_SIZE] = {};

  // Request body: in memory (sent from here as it is) or a device read block by block.
  QByteArray m_bodyBytes;
  QObject m_deviceOwner;
  QIODevice *m_device = nullptr;
  qint64 m_bodySize = -1;
  qint64 m_bodyRead = 0;
  bool m_bodyFailed = false;
  bool m_noBody = false;  // HEAD

  // Answer.
  int m_status = 0;
  QByteArray m_reason;
  HttpHeaders m_headers;
  bool m_headersDone = false;
  qint64 m_contentLength = -1;
  qint64 m_maxAnswerSize = 0;
  bool m_tooLarge = false;
  QByteArray m_body;
  std::deque<QByteArray> m_chunks;
  std::vector<QByteArray> m_spares;
  qint64 m_buffered = 0;
  bool m_paused = false;

  qint64 m_uploaded = 0;
  qint64 m_uploadTotal = -1;
  qint64 m_downloaded = 0;
  qint64 m_downloadedReported = 0;

  bool m_inMulti = false;
  bool m_done = false;
  bool m_lost = false;
  CURLcode m_result = CURLE_OK;
};

// Test support: certificates trusted on top of the system's, for every later connection.
void trustInAddition(const QList<QSslCertificate> &certificates);

}  // namespace veltro::net
