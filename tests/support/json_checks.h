#pragma once
// JSON in test failure messages, and the keys of a body in their order.

#include "foundation/json/json.h"

#include <QStringList>
#include <QtTest/QtTest>

namespace QTest {
template <>
inline char *toString(const veltro::Json &value) {
  return qstrdup(value.dump().c_str());
}
}  // namespace QTest

namespace veltro::test {

inline QStringList keysOf(const Json &object) {
  QStringList keys;
  if (!object.is_object()) return keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.append(QString::fromStdString(it.key()));
  return keys;
}

}  // namespace veltro::test
