#pragma once
// The values that cross a native channel and their standard binary encoding.
//
// Encoding (little-endian, one type byte per value): 0 null, 1 true, 2 false, 3 int32, 4 int64,
// 6 float64 (aligned to 8 from the start of the message), 7 string (size, UTF-8), 8 bytes (size,
// bytes), 9 int32 list (size, align 4), 10 int64 list (size, align 8), 11 float64 list (size,
// align 8), 12 list (size, values), 13 map (size, key/value pairs). A size is one byte below 254,
// 254 + uint16 up to 0xFFFF, 255 + uint32 above. Padding is zero. Integers that fit in 32 bits go
// out as int32, so an int64 value may come back as an int32 one: equality compares integers by value.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

class QDebug;

namespace veltro::platform {

class ChannelValue;
// Vectors rather than QList: they accept the element type while it is still incomplete.
using ChannelList = std::vector<ChannelValue>;
// Keys in insertion order; the codec keeps the order on the wire.
using ChannelMap = std::vector<std::pair<ChannelValue, ChannelValue>>;

class ChannelValue {
 public:
  // In the order of the storage alternatives.
  enum class Type { Null, Bool, Int32, Int64, Float64, String, Bytes, Int32List, Int64List, Float64List, List, Map };
  using Storage = std::variant<std::monostate, bool, qint32, qint64, double, QString, QByteArray, QList<qint32>,
                               QList<qint64>, QList<double>, ChannelList, ChannelMap>;

  ChannelValue() = default;
  ChannelValue(std::nullptr_t) {}
  ChannelValue(bool value) : m_value(value) {}
  // Types no wider than int32 stay int32; wider ones (or unsigned 32-bit) become int64.
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  ChannelValue(T value) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>))
      m_value = static_cast<qint32>(value);
    else
      m_value = static_cast<qint64>(value);
  }
  ChannelValue(double value) : m_value(value) {}
  ChannelValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
  ChannelValue(QString value) : m_value(std::move(value)) {}
  ChannelValue(QStringView value) : m_value(value.toString()) {}
  ChannelValue(QByteArray bytes) : m_value(std::move(bytes)) {}
  ChannelValue(QList<qint32> values) : m_value(std::move(values)) {}
  ChannelValue(QList<qint64> values) : m_value(std::move(values)) {}
  ChannelValue(QList<double> values) : m_value(std::move(values)) {}
  ChannelValue(ChannelList values);
  ChannelValue(ChannelMap entries);
  // Any other pointer would silently turn into a bool.
  ChannelValue(const void *) = delete;
  template <typename R, typename... Args>
  ChannelValue(R (*)(Args...)) = delete;

  [[nodiscard]] static ChannelValue list(std::initializer_list<ChannelValue> values);
  // A later entry with an equal key replaces the earlier one's value.
  [[nodiscard]] static ChannelValue map(std::initializer_list<std::pair<ChannelValue, ChannelValue>> entries);

  [[nodiscard]] Type type() const { return static_cast<Type>(m_value.index()); }
  [[nodiscard]] const Storage &storage() const { return m_value; }

  [[nodiscard]] bool isNull() const { return type() == Type::Null; }
  [[nodiscard]] bool isBool() const { return type() == Type::Bool; }
  // int32 or int64.
  [[nodiscard]] bool isInt() const { return type() == Type::Int32 || type() == Type::Int64; }
  [[nodiscard]] bool isDouble() const { return type() == Type::Float64; }
  [[nodiscard]] bool isString() const { return type() == Type::String; }
  [[nodiscard]] bool isBytes() const { return type() == Type::Bytes; }
  [[nodiscard]] bool isList() const { return type() == Type::List; }
  [[nodiscard]] bool isMap() const { return type() == Type::Map; }

  // Each returns the fallback when the value is of another type.
  [[nodiscard]] bool toBool(bool fallback = false) const;
  // int32 or int64.
  [[nodiscard]] qint64 toInt64(qint64 fallback = 0) const;
  // int32, or int64 within the int32 range.
  [[nodiscard]] qint32 toInt(qint32 fallback = 0) const;
  // float64, or an integer converted.
  [[nodiscard]] double toDouble(double fallback = 0.0) const;
  [[nodiscard]] QString toString(const QString &fallback = {}) const;
  [[nodiscard]] QByteArray toBytes() const;
  [[nodiscard]] QList<qint32> toInt32List() const;
  [[nodiscard]] QList<qint64> toInt64List() const;
  [[nodiscard]] QList<double> toFloat64List() const;
  // An empty list/map when the value is not one.
  [[nodiscard]] const ChannelList &toList() const;
  [[nodiscard]] const ChannelMap &toMap() const;

  // Map lookup by string key; null when this is no map or the key is missing.
  [[nodiscard]] ChannelValue value(QStringView key) const;
  [[nodiscard]] ChannelValue operator[](QStringView key) const { return value(key); }
  [[nodiscard]] bool contains(QStringView key) const;
  // Entries of a list or map, code units of a string, bytes, elements of a typed list; else 0.
  [[nodiscard]] qsizetype size() const;

  // Builders: a null value first becomes an empty list/map; other types throw std::logic_error.
  void append(ChannelValue value);
  // Replaces the value of an equal key in place, otherwise appends.
  void insert(ChannelValue key, ChannelValue value);

  // Readable form for logs and test failures, e.g. {"a": [1, 2.5, null]}.
  [[nodiscard]] QString toDebugString() const;

  friend bool operator==(const ChannelValue &a, const ChannelValue &b);

 private:
  ChannelList &mutableList();
  ChannelMap &mutableMap();

  Storage m_value;
};

QDebug operator<<(QDebug debug, const ChannelValue &value);

class CodecError : public std::runtime_error {
 public:
  explicit CodecError(const QString &message);
};

// A call through a method channel.
struct MethodCall {
  QString method;
  ChannelValue arguments;
  friend bool operator==(const MethodCall &, const MethodCall &) = default;
};

// The answer of a method call handler: a value, an error, or "not implemented" (the default).
class MethodResult {
 public:
  enum class Kind { Success, Error, NotImplemented };

  MethodResult() = default;
  [[nodiscard]] static MethodResult success(ChannelValue value = {});
  [[nodiscard]] static MethodResult error(QString code, std::optional<QString> message = std::nullopt,
                                          ChannelValue details = {});
  [[nodiscard]] static MethodResult notImplemented();

  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] bool isSuccess() const { return m_kind == Kind::Success; }
  [[nodiscard]] bool isError() const { return m_kind == Kind::Error; }
  [[nodiscard]] bool isNotImplemented() const { return m_kind == Kind::NotImplemented; }
  // The success value, or the error details.
  [[nodiscard]] const ChannelValue &value() const { return m_value; }
  [[nodiscard]] const ChannelValue &errorDetails() const { return m_value; }
  [[nodiscard]] const QString &errorCode() const { return m_errorCode; }
  [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }

  friend bool operator==(const MethodResult &, const MethodResult &) = default;

 private:
  Kind m_kind = Kind::NotImplemented;
  ChannelValue m_value;
  QString m_errorCode;
  std::optional<QString> m_errorMessage;
};

// The standard codec. Decoding is strict: truncated input, an unknown type byte, trailing bytes,
// invalid UTF-8 or absurd nesting throw CodecError.
class MessageCodec {
 public:
  [[nodiscard]] static QByteArray encode(const ChannelValue &value);
  [[nodiscard]] static ChannelValue decode(const QByteArray &message);

  // A call: the method name (string), then the arguments.
  [[nodiscard]] static QByteArray encodeMethodCall(const MethodCall &call);
  [[nodiscard]] static MethodCall decodeMethodCall(const QByteArray &message);

  // A reply: byte 0 + result; byte 1 + code (string), message (string or null), details;
  // empty for "not implemented".
  [[nodiscard]] static QByteArray encodeReply(const MethodResult &result);
  [[nodiscard]] static MethodResult decodeReply(const QByteArray &reply);

  // Deeper nesting is refused when decoding, so that hostile input cannot exhaust the stack.
  static constexpr int kMaxDepth = 256;
};

}  // namespace veltro::platform
