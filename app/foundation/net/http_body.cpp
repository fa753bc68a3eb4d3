/*
 * Supplies request bodies as a content type, a size where one can be told, and a device to read,
 * and turns answer bytes into text. Multipart parts are collected as ready-made heads plus a data
 * source; opening the body lays them out as segments of one seekable device, which opens files and
 * streams only when reading reaches them. The size is added up separately from the same parts, so
 * both walks must count the same bytes. The boundary is chosen at construction and shared by the
 * content type, each head and the closing line. Answer text is decoded by the charset in the
 * content type, with fixed fallbacks.
 */
#include "foundation/net/http_client.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <utility>

// Request bodies (bytes, files, forms, multipart streamed part by part) and the text of answers.

namespace veltro::net {

namespace {

// ---------------------------------------------------------------------------------------------
// Bodies

class BytesBody final : public HttpBody {
 public:
  BytesBody(QByteArray data, QByteArray contentType)
      : m_data(std::move(data)), m_contentType(std::move(contentType)) {}
  [[nodiscard]] QByteArray contentType() const override { return m_contentType; }
  [[nodiscard]] std::optional<qint64> size() const override { return m_data.size(); }
  // The pointer refers to a member, so it is valid only as long as this body lives.
  [[nodiscard]] const QByteArray *bytesInMemory() const override { return &m_data; }
  QIODevice *open(QObject *parent) override {
    auto *buffer = new QBuffer(parent);
    buffer->setData(m_data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
  }

 private:
  QByteArray m_data;
  QByteArray m_contentType;
};

class FileBody final : public HttpBody {
 public:
  FileBody(QString path, QByteArray contentType) : m_path(std::move(path)), m_contentType(std::move(contentType)) {}
  [[nodiscard]] QByteArray contentType() const override { return m_contentType; }
  // Asks the file system on each call, so the answer follows changes to the file; a missing path
  // or a directory gives std::nullopt.
  [[nodiscard]] std::optional<qint64> size() const override {
    const QFileInfo info(m_path);
    if (!info.isFile()) return std::nullopt;
    return info.size();
  }
  QIODevice *open(QObject *parent) override {
    auto *file = new QFile(m_path, parent);
    // Read in the transport's own large blocks, without a second copy through Qt's buffer.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
      // Without this the failed file object would stay around as a child of the parent until the
      // parent is destroyed.
      delete file;
      return nullptr;
    }
    return file;
  }

 private:
  QString m_path;
  QByteArray m_contentType;
};

// A read-only, seekable device over a list of segments: in-memory bytes or devices made on demand.
// Only the segment being read has an open device, so files are read block by block.
class ConcatDevice final : public QIODevice {
 public:
  struct Segment {
    // Filled in by the constructor as the running sum of the lengths before it: lengths 100, 5000
    // and 60 give starts 0, 100 and 5100, and a total of 5160.
    qint64 start = 0;
    qint64 length = 0;
    QByteArray bytes;
    std::function<QIODevice *(QObject *)> open;  // empty for in-memory segments
  };

  ConcatDevice(std::vector<Segment> segments, QObject *parent) : QIODevice(parent), m_segments(std::move(segments)) {
    qint64 start = 0;
    for (auto &segment : m_segments) {
      segment.start = start;
      start += segment.length;
    }
    m_total = start;
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  ~ConcatDevice() override { closeSource(); }

  [[nodiscard]] bool isSequential() const override { return false; }
  [[nodiscard]] qint64 size() const override { return m_total; }

  // Moves only the cursor; an open source is repositioned or replaced by the next read. The index
  // goes back to 0 because readData searches forward only, so a backward seek would otherwise miss
  // its segment.
  bool seek(qint64 pos) override {
    if (pos < 0 || pos > m_total) return false;
    if (!QIODevice::seek(pos)) return false;
    m_cursor = pos;
    m_index = 0;
    return true;
  }

 protected:
  qint64 readData(char *data, qint64 maxSize) override {
    qint64 done = 0;
    // The cursor being below the total guarantees that the index search below stops at a real
    // segment. That search also steps over segments of length zero, whose source is therefore
    // never opened.
    while (done < maxSize && m_cursor < m_total) {
      while (m_cursor >= m_segments[m_index].start + m_segments[m_index].length) ++m_index;
      const Segment &segment = m_segments[m_index];
      const qint64 offset = m_cursor - segment.start;
      // Capped by the announced length, so a file that has grown since the segments were laid out
      // still contributes exactly the bytes that were counted for it.
      const qint64 wanted = std::min(maxSize - done, segment.length - offset);
      qint64 got = 0;
      if (!segment.open) {
        std::memcpy(data + done, segment.bytes.constData() + offset, size_t(wanted));
        got = wanted;
      } else {
        // Bytes already copied in this call are handed out first; -1 is returned only when there
        // are none.
        if (!positionSource(m_index, offset)) return done > 0 ? done : -1;
        got = m_source->read(data + done, wanted);
        if (got <= 0) {
          setErrorString(QStringLiteral("a multipart part ended before its announced length"));
          closeSource();
          return done > 0 ? done : -1;
        }
        m_sourceOffset += got;
        // Closes the source with its last byte rather than at the next segment, so a finished file
        // is not held open while framing is read.
        if (m_sourceOffset == segment.length) closeSource();
      }
      done += got;
      m_cursor += got;
    }
    return done;
  }

  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  // Brings the source of the given segment to the given offset, opening it if needed. Reading
  // straight on takes the first return; a seek or a new segment takes the rest.
  bool positionSource(size_t index, qint64 offset) {
    if (m_source && m_sourceIndex == index && m_sourceOffset == offset) return true;
    // A random-access source can move either way, but a sequential one only forward. Going back in
    // a sequential source means asking the segment for a device again, so its open function has to
    // deliver the content from the start each time.
    const bool reusable = m_source && m_sourceIndex == index &&
                          (!m_source->isSequential() || offset > m_sourceOffset);
    if (!reusable) {
      closeSource();
      m_source = m_segments[index].open(this);
      // Takes devices that arrive already open as well as unopened ones, such as the QFile made
      // for files on disk.
      if (!m_source || (!m_source->isOpen() && !m_source->open(QIODevice::ReadOnly | QIODevice::Unbuffered))) {
        setErrorString(QStringLiteral("a multipart part cannot be opened"));
        closeSource();
        return false;
      }
      m_sourceIndex = index;
      m_sourceOffset = 0;
    }
    if (offset == m_sourceOffset) return true;
    if (!m_source->isSequential()) {
      // Moves relative to the current position, so a device handed over in mid-content counts from
      // there: received at position 1000 and wanted at offset 200, it is moved to 1200.
      if (!m_source->seek(m_source->pos() + (offset - m_sourceOffset))) return false;
      m_sourceOffset = offset;
      return true;
    }
    // A sequential source cannot seek, so the bytes up to the offset are read and dropped.
    char scratch[16384];
    while (m_sourceOffset < offset) {
      const qint64 got = m_source->read(scratch, std::min<qint64>(sizeof scratch, offset - m_sourceOffset));
      if (got <= 0) return false;
      m_sourceOffset += got;
    }
    return true;
  }

  void closeSource() {
    // The device owns whatever the open function returned and deletes it here, so that function
    // must not hand out an object someone else keeps.
    delete m_source;
    m_source = nullptr;
    // Matches no segment index, so the next read cannot take the closed source for a usable one.
    m_sourceIndex = size_t(-1);
    m_sourceOffset = 0;
  }

  std::vector<Segment> m_segments;
  qint64 m_total = 0;
  qint64 m_cursor = 0;
  // Segment where the search for the cursor starts; it must never lie past the cursor's segment.
  size_t m_index = 0;
  QIODevice *m_source = nullptr;
  size_t m_sourceIndex = size_t(-1);
  qint64 m_sourceOffset = 0;
};

// Form-data header values: line breaks and quotes escaped the way browsers do.
QByteArray browserEncode(const QString &value) {
  QByteArray bytes = value.toUtf8();
  // The pair goes first so that it becomes one escaped break; handling the single characters first
  // would turn it into two. A name of a, CR, LF, b becomes a%0D%0Ab.
  bytes.replace("\r\n", "%0D%0A");
  bytes.replace('\r', "%0D%0A");
  bytes.replace('\n', "%0D%0A");
  bytes.replace('"', "%22");
  return bytes;
}

bool isPlainAscii(const QString &value) {
  return std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QByteArray randomBoundary() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray boundary("veltro-boundary-");
  auto *random = QRandomGenerator::global();
  // The size of the array includes the terminating zero, hence the minus one. With the
  // 16-character prefix the boundary is 48 characters long, within the 70 that multipart allows.
  for (int i = 0; i < 32; ++i) boundary.append(kAlphabet[random->bounded(int(sizeof kAlphabet - 1))]);
  return boundary;
}


}  // namespace

std::shared_ptr<HttpBody> HttpBody::bytes(QByteArray data, QByteArray contentType) {
  return std::make_shared<BytesBody>(std::move(data), std::move(contentType));
}

std::shared_ptr<HttpBody> HttpBody::file(QString path, QByteArray contentType) {
  return std::make_shared<FileBody>(std::move(path), std::move(contentType));
}

std::shared_ptr<HttpBody> HttpBody::form(const QList<std::pair<QString, QString>> &fields) {
  return bytes(formEncode(fields), "application/x-www-form-urlencoded; charset=utf-8");
}

// -----------------------------------------------------------------------------------------------
// Multipart

struct MultipartBody::Part {
  QByteArray head;  // boundary line and part headers, through the blank line
  QByteArray data;  // fields and in-memory files
  QString path;     // files on disk
  qint64 streamLength = -1;
  std::function<QIODevice *(QObject *)> openDevice;

  // Tests the sources in the same order as MultipartBody::open: path, then device, then data. A
  // different order would make the announced size disagree with the bytes sent.
  [[nodiscard]] std::optional<qint64> contentLength() const {
    if (!path.isEmpty()) {
      const QFileInfo info(path);
      if (!info.isFile()) return std::nullopt;
      return info.size();
    }
    if (openDevice) return streamLength;
    return data.size();
  }
};

MultipartBody::MultipartBody() : m_boundary(randomBoundary()) {}

namespace {
QByteArray fileHead(const QByteArray &boundary, const QString &name, const QString &fileName,
                    const QByteArray &contentType) {
  QByteArray head = "--" + boundary + "\r\ncontent-type: " +
                    (contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType) +
                    "\r\ncontent-disposition: form-data; name=\"" + browserEncode(name) + '"';
  if (!fileName.isEmpty()) head += "; filename=\"" + browserEncode(fileName) + '"';
  head += "\r\n\r\n";
  return head;
}
}  // namespace

void MultipartBody::addField(const QString &name, const QString &value) {
  auto part = std::make_shared<Part>();
  part->head = "--" + m_boundary + "\r\ncontent-disposition: form-data; name=\"" + browserEncode(name) + '"';
  // Plain ASCII values go without a type of their own; others need the charset named, since the
  // data is UTF-8.
  if (!isPlainAscii(value)) {
    part->head += "\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-transfer-encoding: binary";
  }
  part->head += "\r\n\r\n";
  part->data = value.toUtf8();
  m_parts.push_back(std::move(part));
}

void MultipartBody::addFile(const QString &name, const QString &fileName, const QString &path,
                            QByteArray contentType) {
  auto part = std::make_shared<Part>();
  part->head = fileHead(m_boundary, name, fileName, contentType);
  part->path = path;
  m_parts.push_back(std::move(part));
}

void MultipartBody::addBytes(const QString &name, const QString &fileName, QByteArray data, QByteArray contentType) {
  auto part = std::make_shared<Part>();
  part->head = fileHead(m_boundary, name, fileName, contentType);
  part->data = std::move(data);
  m_parts.push_back(std::move(part));
}

void MultipartBody::addStream(const QString &name, const QString &fileName, qint64 length,
                              std::function<QIODevice *(QObject *parent)> openDevice, QByteArray contentType) {
  auto part = std::make_shared<Part>();
  part->head = fileHead(m_boundary, name, fileName, contentType);
  // A negative length counts as zero, which leaves the part with its head and an empty content.
  part->streamLength = std::max<qint64>(0, length);
  part->openDevice = std::move(openDevice);
  m_parts.push_back(std::move(part));
}

QByteArray MultipartBody::contentType() const {
  return "multipart/form-data; boundary=" + m_boundary;
}

// One file that cannot be sized makes the whole size unknown.
std::optional<qint64> MultipartBody::size() const {
  qint64 total = 0;
  for (const auto &part : m_parts) {
    const auto length = part->contentLength();
    if (!length) return std::nullopt;
    // The 2 is the line break after the content, which open() adds to the framing.
    total += part->head.size() + *length + 2;
  }
  // With a 48-character boundary the closing line takes 54 bytes: two dashes, the boundary, two
  // dashes and the line break.
  return total + m_boundary.size() + 6;  // "--" boundary "--\r\n"
}

// A field, a file and another field become three segments: the first field with the file's head,
// the file itself, then its line break, the second field and the closing line. Returns null if a
// file on disk is missing or unreadable.
QIODevice *MultipartBody::open(QObject *parent) {
  std::vector<ConcatDevice::Segment> segments;
  QByteArray framing;  // in-memory bytes are merged until the next streamed part
  const auto flushFraming = [&] {
    if (framing.isEmpty()) return;
    ConcatDevice::Segment segment;
    segment.length = framing.size();
    segment.bytes = std::exchange(framing, QByteArray());
    segments.push_back(std::move(segment));
  };
  for (const auto &part : m_parts) {
    framing += part->head;
    if (!part->path.isEmpty()) {
      const QFileInfo info(part->path);
      if (!info.isFile() || !info.isReadable()) return nullptr;
      // The head collected so far has to become a segment before the file does, or it would end up
      // behind the content it introduces.
      flushFraming();
      ConcatDevice::Segment segment;
      segment.length = info.size();
      // Captures a copy of the path, so the device does not depend on the part still existing when
      // the file is opened.
      segment.open = [path = part->path](QObject *owner) -> QIODevice * { return new QFile(path, owner); };
      segments.push_back(std::move(segment));
    } else if (part->openDevice) {
      flushFraming();
      ConcatDevice::Segment segment;
      segment.length = part->streamLength;
      segment.open = part->openDevice;
      segments.push_back(std::move(segment));
    } else {
      framing += part->data;
    }
    framing += "\r\n";
  }
  framing += "--" + m_boundary + "--\r\n";
  flushFraming();
  return new ConcatDevice(std::move(segments), parent);
}

namespace {

struct MediaType {
  QByteArray type;     // lower case, without parameters
  QByteArray charset;  // as given, without quotes; empty when absent
};

// The first charset parameter wins, and its name is matched in any case: text/HTML;
// Charset="UTF-8" gives type text/html and charset UTF-8.
MediaType parseMediaType(QByteArrayView contentType) {
  const QList<QByteArray> parts = contentType.toByteArray().split(';');
  MediaType media;
  media.type = parts.value(0).trimmed().toLower();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray parameter = parts[i].trimmed();
    const qsizetype equals = parameter.indexOf('=');
    if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset") continue;
    QByteArray charset = parameter.mid(equals + 1).trimmed();
    if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) charset = charset.mid(1, charset.size() - 2);
    media.charset = charset;
    break;
  }
  return media;
}

}  // namespace

bool isUtf8ContentType(QByteArrayView contentType) {
  const MediaType media = parseMediaType(contentType);
  // JSON is UTF-8 by its standard, so it needs no charset; any other type without one is not
  // assumed to be UTF-8.
  if (media.charset.isEmpty()) return media.type == "application/json";
  const QByteArray charset = media.charset.toLower();
  return charset == "utf-8" || charset == "utf8";
}

// Returns std::nullopt when the bytes are not valid in the chosen charset. The bytes C3 A9 become
// one character as JSON without a charset, but two as text/plain, which falls back to Latin-1.
std::optional<QString> decodeText(const QByteArray &body, QByteArrayView contentType) {
  const MediaType media = parseMediaType(contentType);
  // The body is decoded in one go, so no state is carried between calls; a leading byte order mark
  // is kept as a character in the text.
  constexpr auto kFlags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
  std::optional<QStringDecoder> decoder;
  if (!media.charset.isEmpty()) {
    QStringDecoder named(media.charset.constData(), kFlags);
    // A charset Qt does not know leaves the decoder empty, so the text is read as Latin-1, even
    // for JSON.
    if (named.isValid()) decoder.emplace(std::move(named));
  } else if (media.type == "application/json") {
    decoder.emplace(QStringDecoder::Utf8, kFlags);
  }
  if (!decoder) return QString::fromLatin1(body);
  QString text = decoder->decode(body);
  if (decoder->hasError()) return std::nullopt;
  return text;
}

QByteArray formEncode(const QList<std::pair<QString, QString>> &fields) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto encode = [](QByteArray &out, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    for (const char ch : bytes) {
      // Plain char may be signed; a negative value would give a negative index into the hex digits
      // below. As unsigned, C3 splits into 12 and 3 and is written %C3.
      const auto c = static_cast<unsigned char>(ch);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        out.append(char(c));
      } else if (c == ' ') {
        out.append('+');
      } else {
        out.append('%');
        out.append(kHex[c >> 4]);
        out.append(kHex[c & 0xF]);
      }
    }
  };
  QByteArray out;
  for (const auto &[key, value] : fields) {
    // An empty output marks the first pair reliably, since even a pair of empty strings writes its
    // equals sign.
    if (!out.isEmpty()) out.append('&');
    encode(out, key);
    out.append('=');
    encode(out, value);
  }
  return out;
}

}  // namespace veltro::net
