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
#include <openssl/evp.h>
#endif

namespace veltro::crypto {

namespace {
constexpr qint64 kFileFragment = 1024 * 1024;
}  // namespace

// Qt's own SHA-256 manages under 200 MB/s; OpenSSL's uses the processor's SHA instructions and is
// several times faster, which matters for uploads that hash gigabytes.
#ifdef VELTRO_HAVE_OPENSSL_CRYPTO
struct Sha256::State {
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
  void start() {
    if (context == nullptr || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
  }
};

Sha256::Sha256() : d(std::make_unique<State>()) { d->start(); }

void Sha256::addData(QByteArrayView data) {
  if (!data.isEmpty()) EVP_DigestUpdate(d->context, data.data(), size_t(data.size()));
}

QByteArray Sha256::result() {
  QByteArray digest(32, Qt::Uninitialized);
  unsigned int length = 0;
  EVP_DigestFinal_ex(d->context, reinterpret_cast<unsigned char *>(digest.data()), &length);
  d->start();
  return digest;
}

QByteArray sha256(QByteArrayView data) {
  QByteArray digest(32, Qt::Uninitialized);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), size_t(data.size()), reinterpret_cast<unsigned char *>(digest.data()), &length,
                 EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
  return digest;
}
#else
struct Sha256::State {
  QCryptographicHash hash{QCryptographicHash::Sha256};
};

Sha256::Sha256() : d(std::make_unique<State>()) {}

void Sha256::addData(QByteArrayView data) { d->hash.addData(data); }

QByteArray Sha256::result() {
  QByteArray digest = d->hash.result();
  d->hash.reset();
  return digest;
}

QByteArray sha256(QByteArrayView data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}
#endif

Sha256::~Sha256() = default;

QString sha256Hex(QByteArrayView data) {
  return QString::fromLatin1(sha256(data).toHex());
}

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
    if (read < kFileFragment && file.atEnd()) break;
    co_await async::yieldToEventLoop();
  }
  co_return QString::fromLatin1(hash.result().toHex());
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data) {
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
