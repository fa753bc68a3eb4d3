/*
 * Makes random and name-based UUID texts in lower case; the random ones are 16 secure random bytes
 * with the version and variant bits set, formatted with or without dashes.
 */
#include "foundation/crypto/uuid.h"

#include "foundation/crypto/crypto.h"

#include <QUuid>

namespace veltro::uuid {

namespace {

// RFC 4122, appendix C: NameSpace_URL.
constexpr QUuid kUrlNamespace(0x6ba7b811, 0x9dad, 0x11d1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8);

QString text(const QUuid &id, QUuid::StringFormat format) {
  return id.toString(format).toLower();
}

QUuid randomV4() {
  QByteArray bytes = crypto::secureRandomBytes(16);
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
  // binary 10: 0xAB turns into 0x4B, and 0xFF into 0xBF.
  bytes[6] = char((uchar(bytes[6]) & 0x0f) | 0x40);
  bytes[8] = char((uchar(bytes[8]) & 0x3f) | 0x80);
  return QUuid::fromRfc4122(bytes);
}

}  // namespace

QString uuidV4() {
  return text(randomV4(), QUuid::WithoutBraces);
}

QString uuidV4Compact() {
  return text(randomV4(), QUuid::Id128);
}

QString uuidV5Url(QStringView name) {
  return text(QUuid::createUuidV5(kUrlNamespace, name.toUtf8()), QUuid::WithoutBraces);
}

}  // namespace veltro::uuid
