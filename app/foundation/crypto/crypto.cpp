#include "foundation/crypto/crypto.h"

#include "foundation/async/guarded.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <cstring>

namespace veltro::crypto {

namespace {
constexpr qint64 kFilePiece = 1024 * 1024;
}  // namespace

QByteArray sha256(QByteArrayView data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QString sha256Hex(QByteArrayView data) {
  return QString::fromLatin1(sha256(data).toHex());
}

QCoro::Task<QString> sha256FileHex(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileDigestError("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  QByteArray piece(kFilePiece, Qt::Uninitialized);
  for (;;) {
    const qint64 read = file.read(piece.data(), kFilePiece);
    if (read < 0) {
      throw FileDigestError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    if (read == 0) break;
    hash.addData(QByteArrayView(piece.constData(), read));
    if (read < kFilePiece && file.atEnd()) break;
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
