#pragma once
// Digests and random values.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace veltro::crypto {

// A file could not be opened or read while being digested. what() names the file and the reason
// (no file content).
class FileDigestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SHA-256 as 64 lower-case hexadecimal digits.
[[nodiscard]] QString sha256Hex(QByteArrayView data);
// The raw 32-byte SHA-256.
[[nodiscard]] QByteArray sha256(QByteArrayView data);
// sha256Hex on the shared thread pool, so that a large buffer never holds up the caller's thread.
[[nodiscard]] QCoro::Task<QString> sha256HexOffThread(QByteArray bytes);

// SHA-256 fed fragment by fragment. One object per thread; objects on different threads are independent.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  void addData(QByteArrayView data);
  // The raw 32-byte digest of everything added; the object then starts over.
  [[nodiscard]] QByteArray result();

 private:
  struct State;
  std::unique_ptr<State> d;
};

// SHA-256 of a file's content as 64 lower-case hexadecimal digits. Reads the file in 1 MiB fragments
// and returns to the event loop between fragments, so that the window stays responsive while a large
// file is digested. Throws FileDigestError when the file cannot be opened or read.
[[nodiscard]] QCoro::Task<QString> sha256FileHex(QString path);

// HMAC-SHA-256 (raw 32 bytes) and its lower-case hexadecimal form.
[[nodiscard]] QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);
[[nodiscard]] QString hmacSha256Hex(QByteArrayView key, QByteArrayView data);

// `count` bytes from the operating system's secure random source.
[[nodiscard]] QByteArray secureRandomBytes(qsizetype count);
// `byteCount` secure random bytes as 2 * byteCount lower-case hexadecimal digits.
[[nodiscard]] QString randomHex(qsizetype byteCount);

}  // namespace veltro::crypto
