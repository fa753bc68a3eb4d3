/*
 * Computes SHA-256 and HMAC digests and draws random bytes; the hexadecimal forms are built on the
 * raw ones. A Sha256 object hands its work to State, which picks OpenSSL or Qt once, at
 * construction, and keeps to that choice. The file digest feeds such an object from a coroutine,
 * while the one-shot digest picks its library on each call.
 */
#include "foundation/crypto/crypto.h"

#include "foundation/async/guarded.h"
#include "foundation/async/worker.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <cstring>
#include <new>

#ifdef VELTRO_HAVE_OPENSSL_CRYPTO
#include "host/openssl_digests.h"
#endif

namespace veltro::crypto {

namespace {
constexpr qint64 kFileFragment = 1024 * 1024;
}  // namespace

// Qt's own SHA-256 manages under 200 MB/s; OpenSSL's uses the processor's SHA instructions and is
// several times faster, which matters for uploads that hash gigabytes. Qt's serves where libcrypto
// is missing.
struct Sha256::State {
#ifdef VELTRO_HAVE_OPENSSL_CRYPTO
  // Members are initialised in declaration order, so ssl has to stand before context. Without the
  // library both stay null, and a null context is what sends start, add and finish to Qt.
  const platform::host::OpenSslDigests *ssl = platform::host::openSslDigests();
  EVP_MD_CTX *context = ssl ? ssl->newContext() : nullptr;
  State() {
    if (ssl && context == nullptr) throw std::bad_alloc();
  }
  ~State() {
    if (context) ssl->freeContext(context);
  }
  State(const State &) = delete;
  State &operator=(const State &) = delete;
#endif
  QCryptographicHash hash{QCryptographicHash::Sha256};
  void start() {
#ifdef VELTRO_HAVE_OPENSSL_CRYPTO
    if (context && ssl->init(context, ssl->sha256(), nullptr) != 1) throw std::bad_alloc();
#endif
  }
  void add(QByteArrayView data) {
#ifdef VELTRO_HAVE_OPENSSL_CRYPTO
    if (context) {
      if (!data.isEmpty()) ssl->update(context, data.data(), size_t(data.size()));
      return;
    }
#endif
    hash.addData(data);
  }
  QByteArray finish() {
#ifdef VELTRO_HAVE_OPENSSL_CRYPTO
    if (context) {
      QByteArray digest(32, Qt::Uninitialized);
      unsigned int length = 0;
      ssl->final(context, reinterpret_cast<unsigned char *>(digest.data()), &length);
      // A finalised context takes no more data until it is initialised again. Doing it here
      // readies the object for its next addData, as reset() does on the Qt path.
      start();
      return digest;
    }
#endif
    QByteArray digest = hash.result();
    hash.reset();
    return digest;
  }
};

Sha256::Sha256() : d(std::make_unique<State>()) { d->start(); }

void Sha256::addData(QByteArrayView data) { d->add(data); }

QByteArray Sha256::result() { return d->finish(); }

QByteArray sha256(QByteArrayView data) {
#ifdef VELTRO_HAVE_OPENSSL_CRYPTO
  if (const auto *ssl = platform::host::openSslDigests()) {
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (ssl->digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
                    ssl->sha256(), nullptr) != 1) {
      throw std::bad_alloc();
    }
    return digest;
  }
#endif
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

Sha256::~Sha256() = default;

QString sha256Hex(QByteArrayView data) {
  return QString::fromLatin1(sha256(data).toHex());
}

// The buffer is taken by value and moved into the job, so the worker reads memory the job owns,
// whatever the caller does with its own copy meanwhile.
QCoro::Task<QString> sha256HexOffThread(QByteArray bytes) {
  co_return co_await async::onWorkerThread([bytes = std::move(bytes)] { return sha256Hex(bytes); });
}

QCoro::Task<QString> sha256FileHex(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileDigestError("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  Sha256 hash;
  QByteArray fragment(kFileFragment, Qt::Uninitialized);
  for (;;) {
    const qint64 read = file.read(fragment.data(), kFileFragment);
    if (read < 0) {
      throw FileDigestError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    if (read == 0) break;
    hash.addData(QByteArrayView(fragment.constData(), read));
    // A short read at the end of the file stops without another yield: 2.5 MiB takes three reads
    // and two yields. A file of exactly 2 MiB needs a third read, which returns 0 and ends the
    // loop above.
    if (read < kFileFragment && file.atEnd()) break;
    co_await async::yieldToEventLoop();
  }
  co_return QString::fromLatin1(hash.result().toHex());
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data) {
  // Qt takes the message first and the key second, the reverse of this function's parameters.
  return QMessageAuthenticationCode::hash(data.toByteArray(), key.toByteArray(), QCryptographicHash::Sha256);
}

QString hmacSha256Hex(QByteArrayView key, QByteArrayView data) {
  return QString::fromLatin1(hmacSha256(key, data).toHex());
}

QByteArray secureRandomBytes(qsizetype count) {
  QByteArray bytes(qMax<qsizetype>(0, count), Qt::Uninitialized);
  qsizetype i = 0;
  auto *random = QRandomGenerator::system();
  for (; i + 4 <= bytes.size(); i += 4) {
    const quint32 word = random->generate();
    std::memcpy(bytes.data() + i, &word, 4);
  }
  // The last one to three bytes come from part of one more word: a count of 10 fills bytes 0 to 7
  // from two words and bytes 8 and 9 from a third. A negative count gives an empty array.
  if (i < bytes.size()) {
    const quint32 word = random->generate();
    std::memcpy(bytes.data() + i, &word, size_t(bytes.size() - i));
  }
  return bytes;
}

QString randomHex(qsizetype byteCount) {
  return QString::fromLatin1(secureRandomBytes(byteCount).toHex());
}

}  // namespace veltro::crypto
