#include "message_codec.h"

#include <QDebug>
#include <QStringDecoder>
#include <QtEndian>
#include <bit>
#include <cstring>
#include <limits>

namespace veltro::platform {

namespace {

enum TypeByte : quint8 {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
};

constexpr quint8 kReplySuccess = 0;
constexpr quint8 kReplyError = 1;
constexpr quint32 kSize16 = 254;
constexpr quint32 kSize32 = 255;

// Appends to one buffer for the whole message: alignment counts from its first byte.
class Writer {
 public:
  explicit Writer(QByteArray &out) : m_out(out) {}

  void byte(quint8 value) { m_out.append(static_cast<char>(value)); }

  template <typename T>
  void scalar(T value) {
    const T little = qToLittleEndian(value);
    m_out.append(reinterpret_cast<const char *>(&little), sizeof(T));
  }

  void float64(double value) { scalar(std::bit_cast<quint64>(value)); }

  void size(qsizetype size) {
    if (size < 0 || quint64(size) > std::numeric_limits<quint32>::max())
      throw CodecError(QStringLiteral("size %1 cannot be encoded").arg(size));
    if (size < qsizetype(kSize16)) {
      byte(static_cast<quint8>(size));
    } else if (size <= 0xFFFF) {
      byte(kSize16);
      scalar(static_cast<quint16>(size));
    } else {
      byte(kSize32);
      scalar(static_cast<quint32>(size));
    }
  }

  void align(int alignment) {
    const qsizetype rest = m_out.size() % alignment;
    if (rest != 0) m_out.append(alignment - rest, '\0');
  }

  void value(const ChannelValue &value) {
    std::visit([this](const auto &v) { write(v); }, value.storage());
  }

 private:
  void write(std::monostate) { byte(kNull); }
  void write(bool v) { byte(v ? kTrue : kFalse); }
  void write(qint32 v) {
    byte(kInt32);
    scalar(v);
  }
  void write(qint64 v) {
    if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
      write(static_cast<qint32>(v));
      return;
    }
    byte(kInt64);
    scalar(v);
  }
  void write(double v) {
    byte(kFloat64);
    align(8);
    float64(v);
  }
  void write(const QString &v) {
    byte(kString);
    const QByteArray utf8 = v.toUtf8();
    size(utf8.size());
    m_out.append(utf8);
  }
  void write(const QByteArray &v) {
    byte(kUint8List);
    size(v.size());
    m_out.append(v);
  }
  void write(const QList<qint32> &v) {
    byte(kInt32List);
    size(v.size());
    align(4);
    for (qint32 element : v) scalar(element);
  }
  void write(const QList<qint64> &v) {
    byte(kInt64List);
    size(v.size());
    align(8);
    for (qint64 element : v) scalar(element);
  }
  void write(const QList<double> &v) {
    byte(kFloat64List);
    size(v.size());
    align(8);
    for (double element : v) float64(element);
  }
  void write(const ChannelList &v) {
    byte(kList);
    size(qsizetype(v.size()));
    for (const ChannelValue &element : v) value(element);
  }
  void write(const ChannelMap &v) {
    byte(kMap);
    size(qsizetype(v.size()));
    for (const auto &[key, element] : v) {
      value(key);
      value(element);
    }
  }

  QByteArray &m_out;
};

class Reader {
 public:
  explicit Reader(const QByteArray &in) : m_in(in) {}

  [[nodiscard]] bool atEnd() const { return m_pos == m_in.size(); }

  void expectEnd() const {
    if (!atEnd()) throw CodecError(QStringLiteral("%1 trailing bytes").arg(m_in.size() - m_pos));
  }

  quint8 byte() {
    need(1);
    return static_cast<quint8>(m_in[m_pos++]);
  }

  template <typename T>
  T scalar() {
    need(sizeof(T));
    const T value = qFromLittleEndian<T>(m_in.constData() + m_pos);
    m_pos += sizeof(T);
    return value;
  }

  double float64() { return std::bit_cast<double>(scalar<quint64>()); }

  qsizetype size() {
    const quint8 first = byte();
    if (first < kSize16) return first;
    if (first == kSize16) return scalar<quint16>();
    return qsizetype(scalar<quint32>());
  }

  void align(int alignment) {
    const qsizetype rest = m_pos % alignment;
    if (rest != 0) {
      need(alignment - rest);
      m_pos += alignment - rest;
    }
  }

  QByteArray bytes(qsizetype count) {
    need(count);
    QByteArray out = m_in.mid(m_pos, count);
    m_pos += count;
    return out;
  }

  QString string() {
    const QByteArray utf8 = bytes(size());
    // Stateless: a sequence cut at the end is an error, not pending input; keep a leading BOM.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(utf8);
    if (decoder.hasError()) throw CodecError(QStringLiteral("invalid UTF-8 in a string"));
    return text;
  }

  ChannelValue value(int depth = 0) {
    if (depth > MessageCodec::kMaxDepth) throw CodecError(QStringLiteral("nesting too deep"));
    const quint8 type = byte();
    switch (type) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return scalar<qint32>();
      case kInt64:
        return scalar<qint64>();
      case kFloat64:
        align(8);
        return float64();
      case kString:
        return string();
      case kUint8List:
        return bytes(size());
      case kInt32List: {
        const qsizetype count = size();
        align(4);
        needElements(count, 4);
        QList<qint32> out;
        out.reserve(count);
        for (qsizetype i = 0; i < count; ++i) out.append(scalar<qint32>());
        return out;
      }
      case kInt64List: {
        const qsizetype count = size();
        align(8);
        needElements(count, 8);
        QList<qint64> out;
        out.reserve(count);
        for (qsizetype i = 0; i < count; ++i) out.append(scalar<qint64>());
        return out;
      }
      case kFloat64List: {
        const qsizetype count = size();
        align(8);
        needElements(count, 8);
        QList<double> out;
        out.reserve(count);
        for (qsizetype i = 0; i < count; ++i) out.append(float64());
        return out;
      }
      case kList: {
        const qsizetype count = size();
        needElements(count, 1);  // every value takes at least its type byte
        ChannelList out;
        out.reserve(std::size_t(count));
        for (qsizetype i = 0; i < count; ++i) out.push_back(value(depth + 1));
        return out;
      }
      case kMap: {
        const qsizetype count = size();
        needElements(count, 2);
        ChannelMap out;
        out.reserve(std::size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
          ChannelValue key = value(depth + 1);
          ChannelValue element = value(depth + 1);
          out.emplace_back(std::move(key), std::move(element));
        }
        return out;
      }
      default:
        throw CodecError(QStringLiteral("unknown type byte %1 at offset %2").arg(type).arg(m_pos - 1));
    }
  }

 private:
  void need(qsizetype count) const {
    if (count < 0 || count > m_in.size() - m_pos)
      throw CodecError(QStringLiteral("message truncated at offset %1").arg(m_pos));
  }

  // Checked before reserving, so that a forged size cannot make us allocate gigabytes.
  void needElements(qsizetype count, qsizetype bytesEach) const {
    if (count > (m_in.size() - m_pos) / bytesEach)
      throw CodecError(QStringLiteral("message truncated at offset %1").arg(m_pos));
  }

  const QByteArray &m_in;
  qsizetype m_pos = 0;
};

void appendDebug(QString &out, const ChannelValue &value);

void appendDebugList(QString &out, const auto &list) {
  out += u'[';
  bool first = true;
  for (const auto &element : list) {
    if (!first) out += u", ";
    first = false;
    if constexpr (std::is_same_v<std::decay_t<decltype(element)>, ChannelValue>)
      appendDebug(out, element);
    else
      out += QString::number(element);
  }
  out += u']';
}

void appendDebug(QString &out, const ChannelValue &value) {
  using Type = ChannelValue::Type;
  switch (value.type()) {
    case Type::Null:
      out += u"null";
      return;
    case Type::Bool:
      out += value.toBool() ? u"true" : u"false";
      return;
    case Type::Int32:
    case Type::Int64:
      out += QString::number(value.toInt64());
      return;
    case Type::Float64:
      out += QString::number(value.toDouble(), 'g', 17);
      return;
    case Type::String:
      out += u'"' + value.toString() + u'"';
      return;
    case Type::Bytes:
      out += QStringLiteral("bytes(") + QString::fromLatin1(value.toBytes().toHex()) + u')';
      return;
    case Type::Int32List:
      out += u"int32";
      appendDebugList(out, value.toInt32List());
      return;
    case Type::Int64List:
      out += u"int64";
      appendDebugList(out, value.toInt64List());
      return;
    case Type::Float64List:
      out += u"float64";
      appendDebugList(out, value.toFloat64List());
      return;
    case Type::List:
      appendDebugList(out, value.toList());
      return;
    case Type::Map: {
      out += u'{';
      bool first = true;
      for (const auto &[key, element] : value.toMap()) {
        if (!first) out += u", ";
        first = false;
        appendDebug(out, key);
        out += u": ";
        appendDebug(out, element);
      }
      out += u'}';
      return;
    }
  }
}

template <typename T>
T getOr(const ChannelValue::Storage &storage, T fallback) {
  if (const T *v = std::get_if<T>(&storage)) return *v;
  return fallback;
}

}  // namespace

// ChannelValue

ChannelValue::ChannelValue(ChannelList values) : m_value(std::move(values)) {}

ChannelValue::ChannelValue(ChannelMap entries) : m_value(std::move(entries)) {}

ChannelValue ChannelValue::list(std::initializer_list<ChannelValue> values) {
  return ChannelValue(ChannelList(values));
}

ChannelValue ChannelValue::map(std::initializer_list<std::pair<ChannelValue, ChannelValue>> entries) {
  ChannelValue out{ChannelMap{}};
  for (const auto &[key, value] : entries) out.insert(key, value);
  return out;
}

bool ChannelValue::toBool(bool fallback) const { return getOr<bool>(m_value, fallback); }

qint64 ChannelValue::toInt64(qint64 fallback) const {
  if (const qint32 *v = std::get_if<qint32>(&m_value)) return *v;
  return getOr<qint64>(m_value, fallback);
}

qint32 ChannelValue::toInt(qint32 fallback) const {
  if (const qint32 *v = std::get_if<qint32>(&m_value)) return *v;
  if (const qint64 *v = std::get_if<qint64>(&m_value)) {
    if (*v >= std::numeric_limits<qint32>::min() && *v <= std::numeric_limits<qint32>::max())
      return static_cast<qint32>(*v);
  }
  return fallback;
}

double ChannelValue::toDouble(double fallback) const {
  if (isInt()) return static_cast<double>(toInt64());
  return getOr<double>(m_value, fallback);
}

QString ChannelValue::toString(const QString &fallback) const { return getOr<QString>(m_value, fallback); }

QByteArray ChannelValue::toBytes() const { return getOr<QByteArray>(m_value, {}); }

QList<qint32> ChannelValue::toInt32List() const { return getOr<QList<qint32>>(m_value, {}); }

QList<qint64> ChannelValue::toInt64List() const { return getOr<QList<qint64>>(m_value, {}); }

QList<double> ChannelValue::toFloat64List() const { return getOr<QList<double>>(m_value, {}); }

const ChannelList &ChannelValue::toList() const {
  static const ChannelList kEmpty;
  if (const ChannelList *v = std::get_if<ChannelList>(&m_value)) return *v;
  return kEmpty;
}

const ChannelMap &ChannelValue::toMap() const {
  static const ChannelMap kEmpty;
  if (const ChannelMap *v = std::get_if<ChannelMap>(&m_value)) return *v;
  return kEmpty;
}

ChannelValue ChannelValue::value(QStringView key) const {
  for (const auto &[k, v] : toMap()) {
    if (const QString *s = std::get_if<QString>(&k.m_value); s && *s == key) return v;
  }
  return {};
}

bool ChannelValue::contains(QStringView key) const {
  for (const auto &entry : toMap()) {
    if (const QString *s = std::get_if<QString>(&entry.first.m_value); s && *s == key) return true;
  }
  return false;
}

qsizetype ChannelValue::size() const {
  return std::visit(
      [](const auto &v) -> qsizetype {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ChannelList> || std::is_same_v<T, ChannelMap>)
          return qsizetype(v.size());
        else if constexpr (requires { v.size(); })
          return v.size();
        else
          return 0;
      },
      m_value);
}

ChannelList &ChannelValue::mutableList() {
  if (isNull()) m_value = ChannelList{};
  if (ChannelList *v = std::get_if<ChannelList>(&m_value)) return *v;
  throw std::logic_error("ChannelValue::append on a value that is not a list");
}

ChannelMap &ChannelValue::mutableMap() {
  if (isNull()) m_value = ChannelMap{};
  if (ChannelMap *v = std::get_if<ChannelMap>(&m_value)) return *v;
  throw std::logic_error("ChannelValue::insert on a value that is not a map");
}

void ChannelValue::append(ChannelValue value) { mutableList().push_back(std::move(value)); }

void ChannelValue::insert(ChannelValue key, ChannelValue value) {
  ChannelMap &entries = mutableMap();
  for (auto &entry : entries) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

QString ChannelValue::toDebugString() const {
  QString out;
  appendDebug(out, *this);
  return out;
}

bool operator==(const ChannelValue &a, const ChannelValue &b) {
  // The wire narrows int64 to int32 when it fits: integers are equal by value.
  if (a.isInt() && b.isInt()) return a.toInt64() == b.toInt64();
  return a.m_value == b.m_value;
}

QDebug operator<<(QDebug debug, const ChannelValue &value) {
  QDebugStateSaver saver(debug);
  debug.noquote().nospace() << value.toDebugString();
  return debug;
}

// CodecError

CodecError::CodecError(const QString &message) : std::runtime_error(message.toStdString()) {}

// MethodResult

MethodResult MethodResult::success(ChannelValue value) {
  MethodResult out;
  out.m_kind = Kind::Success;
  out.m_value = std::move(value);
  return out;
}

MethodResult MethodResult::error(QString code, std::optional<QString> message, ChannelValue details) {
  MethodResult out;
  out.m_kind = Kind::Error;
  out.m_errorCode = std::move(code);
  out.m_errorMessage = std::move(message);
  out.m_value = std::move(details);
  return out;
}

MethodResult MethodResult::notImplemented() { return {}; }

// MessageCodec

QByteArray MessageCodec::encode(const ChannelValue &value) {
  QByteArray out;
  Writer(out).value(value);
  return out;
}

ChannelValue MessageCodec::decode(const QByteArray &message) {
  Reader reader(message);
  ChannelValue value = reader.value();
  reader.expectEnd();
  return value;
}

QByteArray MessageCodec::encodeMethodCall(const MethodCall &call) {
  QByteArray out;
  Writer writer(out);
  writer.value(call.method);
  writer.value(call.arguments);
  return out;
}

MethodCall MessageCodec::decodeMethodCall(const QByteArray &message) {
  Reader reader(message);
  ChannelValue method = reader.value();
  if (!method.isString()) throw CodecError(QStringLiteral("method call without a method name"));
  ChannelValue arguments = reader.value();
  reader.expectEnd();
  return {method.toString(), std::move(arguments)};
}

QByteArray MessageCodec::encodeReply(const MethodResult &result) {
  QByteArray out;
  Writer writer(out);
  switch (result.kind()) {
    case MethodResult::Kind::NotImplemented:
      break;
    case MethodResult::Kind::Success:
      writer.byte(kReplySuccess);
      writer.value(result.value());
      break;
    case MethodResult::Kind::Error:
      writer.byte(kReplyError);
      writer.value(result.errorCode());
      writer.value(result.errorMessage() ? ChannelValue(*result.errorMessage()) : ChannelValue());
      writer.value(result.errorDetails());
      break;
  }
  return out;
}

MethodResult MessageCodec::decodeReply(const QByteArray &reply) {
  if (reply.isEmpty()) return MethodResult::notImplemented();
  Reader reader(reply);
  const quint8 envelope = reader.byte();
  if (envelope == kReplySuccess) {
    ChannelValue value = reader.value();
    reader.expectEnd();
    return MethodResult::success(std::move(value));
  }
  if (envelope != kReplyError) throw CodecError(QStringLiteral("unknown reply envelope %1").arg(envelope));
  const ChannelValue code = reader.value();
  if (!code.isString()) throw CodecError(QStringLiteral("error reply without a code"));
  const ChannelValue message = reader.value();
  if (!message.isString() && !message.isNull())
    throw CodecError(QStringLiteral("error reply with a message that is no string"));
  ChannelValue details = reader.value();
  reader.expectEnd();
  return MethodResult::error(code.toString(), message.isNull() ? std::nullopt : std::optional(message.toString()),
                             std::move(details));
}

}  // namespace veltro::platform
