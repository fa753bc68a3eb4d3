#pragma once
// UUIDs in the text forms the service expects (always lower case).

#include <QString>
#include <QStringView>

namespace veltro::uuid {

// Random (version 4) UUID: "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx".
[[nodiscard]] QString uuidV4();
// Random (version 4) UUID as 32 hexadecimal digits without dashes.
[[nodiscard]] QString uuidV4Compact();
// Name-based (version 5, SHA-1) UUID of the UTF-8 bytes of `name` in the RFC 4122 URL namespace
// 6ba7b811-9dad-11d1-80b4-00c04fd430c8, with dashes. The same name always gives the same id.
[[nodiscard]] QString uuidV5Url(QStringView name);

}  // namespace veltro::uuid
