#pragma once
// Whether the leading bytes of a local file fit the extension it must have (the first 16 bytes of
// the file, or all of them when the whole file was read).

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <stdexcept>

namespace veltro::files {

// A downloaded office document that is not what it claims: code "mime_mismatch" or "signature_mismatch".
class LocalOfficeDocumentCacheException : public std::runtime_error {
 public:
  explicit LocalOfficeDocumentCacheException(const QString &code) : std::runtime_error(code.toStdString()) {}
  [[nodiscard]] QString code() const { return QString::fromUtf8(what()); }
};

[[nodiscard]] bool hasExpectedLocalOfficeDocumentHeader(QByteArrayView bytes, QStringView extension);

}  // namespace veltro::files
