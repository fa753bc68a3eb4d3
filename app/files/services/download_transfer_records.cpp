/*
 * Turns the table of transfer records into the bytes of an account's state file and back, and
 * checks the loose text that goes into a record. decodeTransferStateFile hands each array entry to
 * readEntry, whose small readers throw EntryError on a wrong type; the loop catches it and counts
 * the entry as skipped. Ids and file names pass isTransferId and safeTransferFileName on the way
 * in, because the service builds local paths from them. No function keeps data from one call to
 * the next.
 */
#include "files/services/download_transfer_records.h"

#include <array>

namespace veltro::files {
namespace {

// The position of a name equals the enum value, and both lookups below cast between the two. A new
// state must take the same place in both lists, and a changed spelling makes stored records of
// that state unreadable.
constexpr std::array<const char16_t *, 6> kStateNames{u"queued",    u"downloading", u"paused",
                                                      u"completed", u"failed",      u"missing"};
constexpr int kMaxNameLength = 120;
// A shortened name has at most 100 + 19 = 119 code units, which stays within kMaxNameLength; the
// 19 include the dot.
constexpr int kKeptStemLength = 100;
constexpr int kMaxExtensionLength = 19;

// Ends the reading of one entry from any depth. decodeTransferStateFile catches it, so it never
// leaves this file.
class EntryError {};

// A missing key reads like an explicit null. The fallback is static because a reference to it is
// returned.
const Json &member(const Json &object, const char *key) {
  static const Json missing;
  const Json *value = json::find(object, key);
  return value ? *value : missing;
}

// Null and missing are errors here, unlike in the optional readers below.
QString requiredText(const Json &object, const char *key) {
  const Json &value = member(object, key);
  if (!value.is_string()) throw EntryError();
  return json::qstr(value.get<std::string>());
}

std::optional<QString> optionalText(const Json &object, const char *key) {
  const Json &value = member(object, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw EntryError();
  return json::qstr(value.get<std::string>());
}

std::optional<qint64> optionalInteger(const Json &object, const char *key) {
  const Json &value = member(object, key);
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) {
    // Compared before the cast: 9223372036854775808 is one above the qint64 maximum and would not
    // survive the conversion, so the entry is refused.
    if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) throw EntryError();
    return qint64(value.get<std::uint64_t>());
  }
  // Fractions such as 2.5 end here; negative integers pass.
  if (!value.is_number_integer()) throw EntryError();
  return value.get<qint64>();
}

Json textOrNull(const std::optional<QString> &value) { return value ? json::str(*value) : Json(nullptr); }
Json integerOrNull(const std::optional<qint64> &value) { return value ? Json(*value) : Json(nullptr); }

// Id, name, creation time and state are required. A wrong type in an optional field also rejects
// the whole entry, except for isCache, preview and businessSource, which fall back to false or
// none.
DownloadTransferRecord readEntry(const Json &entry) {
  if (!entry.is_object()) throw EntryError();
  DownloadTransferRecord record;
  record.id = requiredText(entry, "id");
  if (!isTransferId(record.id)) throw EntryError();
  // Applied again on reading, so that a stored name also ends up as a single path segment inside
  // the record's folder.
  record.fileName = safeTransferFileName(requiredText(entry, "fileName"));
  record.isCache = member(entry, "isCache").is_boolean() && member(entry, "isCache").get<bool>();
  record.preview = member(entry, "preview").is_boolean() && member(entry, "preview").get<bool>();
  record.createdAt = QDateTime::fromString(requiredText(entry, "createdAt"), Qt::ISODateWithMs);
  if (!record.createdAt.isValid()) throw EntryError();
  const std::optional<DownloadTransferState> state = transferStateFromName(requiredText(entry, "state"));
  if (!state) throw EntryError();
  record.state = *state;
  record.fileId = optionalInteger(entry, "fileId");
  record.sourceKey = optionalText(entry, "sourceKey");
  record.sourceVersion = optionalText(entry, "sourceVersion");
  if (const Json &source = member(entry, "businessSource"); source.is_object()) record.businessSource = source;
  record.contentHash = optionalText(entry, "contentHash");
  if (const Json &headers = member(entry, "responseHeaders"); !headers.is_null()) {
    if (!headers.is_object()) throw EntryError();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (!it.value().is_array()) throw EntryError();
      QStringList values;
      for (const Json &item : it.value()) {
        if (!item.is_string()) throw EntryError();
        values.append(json::qstr(item.get<std::string>()));
      }
      record.responseHeaders.insert(json::qstr(it.key()), values);
    }
  }
  record.totalBytes = optionalInteger(entry, "totalBytes");
  record.validator = optionalText(entry, "validator");
  record.expectedSize = optionalInteger(entry, "expectedSize");
  record.maximumBytes = optionalInteger(entry, "maximumBytes");
  record.validationExtension = optionalText(entry, "validationExtension");
  record.validationMimeType = optionalText(entry, "validationMimeType");
  return record;
}

// Only the part before the first dot counts, in upper or lower case: "nul.tar.gz" and "com1.txt"
// match, "com0" and "com10" do not.
bool isDeviceName(const QString &name) {
  const qsizetype dot = name.indexOf(u'.');
  const QString stem = (dot < 0 ? name : name.left(dot)).toUpper();
  if (stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") return true;
  return stem.size() == 4 && (stem.startsWith(u"COM") || stem.startsWith(u"LPT")) && stem[3] >= u'1' &&
         stem[3] <= u'9';
}

}  // namespace

QString transferStateName(DownloadTransferState state) {
  return QString::fromUtf16(kStateNames[std::size_t(state)]);
}

// An unknown name gives none, which makes readEntry drop the record instead of guessing a state.
std::optional<DownloadTransferState> transferStateFromName(const QString &name) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (name == QStringView(kStateNames[i])) return DownloadTransferState(i);
  }
  return std::nullopt;
}

std::optional<double> DownloadTransferTask::progress() const {
  if (!totalBytes || *totalBytes <= 0) return std::nullopt;
  // 50 of 200 bytes give 0.25; 210 of 200 are clamped to 1.0.
  return std::clamp(double(receivedBytes) / double(*totalBytes), 0.0, 1.0);
}

QString safeTransferFileName(const QString &name) {
  QString text = name;
  // Both separators count on every platform, so "docs\a.txt" gives "a.txt". A name that ends in a
  // separator leaves an empty text, which gets a default name further down.
  text.replace(u'\\', u'/');
  text = text.mid(text.lastIndexOf(u'/') + 1);
  for (QChar &c : text) {
    // One character replaces one, so the length stays: "a:b?.txt" becomes "a_b_.txt".
    if (c.unicode() < 0x20 || QStringView(u"\\/:*?\"<>|").contains(c)) c = u'_';
  }
  text = text.trimmed();
  // Windows drops trailing blanks and dots: strip them, also where a cut made new ones.
  const auto stripEnd = [](QString &name) {
    qsizetype end = name.size();
    while (end > 0 && (name[end - 1] == u' ' || name[end - 1] == u'.')) --end;
    name.truncate(end);
  };
  // A cut never splits a character of two code units.
  const auto cut = [](const QString &name, qsizetype length) {
    QString head = name.left(length);
    if (!head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
    return head;
  };
  stripEnd(text);
  if (text.size() > kMaxNameLength) {
    const qsizetype dot = text.lastIndexOf(u'.');
    // The extension starts at the last dot. 130 letters plus ".pdf" become the first 100 letters
    // plus ".pdf", 104 in all.
    QString extension = dot < 0 ? QString() : cut(text.mid(dot), kMaxExtensionLength);
    stripEnd(extension);
    QString stem = cut(text, kKeptStemLength);
    // With an extension behind it, the end of the stem is not the end of the name and may keep its
    // blanks.
    if (extension.isEmpty()) stripEnd(stem);
    text = stem + extension;
  }
  if (text.isEmpty() || text == u"." || text == u"..") text = QStringLiteral("download");
  // Checked on the final text, after stripping and cutting: "con.txt" becomes "_con.txt".
  if (isDeviceName(text)) text.prepend(u'_');
  return text;
}

// Dots and separators are not in the allowed set, so an accepted id is one plain folder name.
// Upper case is refused, which is why new ids are lowered before use.
bool isTransferId(const QString &id) {
  if (id.size() != 36) return false;
  for (const QChar c : id) {
    const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || c == u'-';
    if (!ok) return false;
  }
  return true;
}

QByteArray encodeTransferStateFile(const QList<DownloadTransferRecord> &records) {
  Json list = Json::array();
  for (const DownloadTransferRecord &record : records) {
    Json entry = Json::object();
    entry["id"] = json::str(record.id);
    entry["fileName"] = json::str(record.fileName);
    entry["isCache"] = record.isCache;
    // Written without an offset, so reading takes it as local time; milliseconds are kept.
    entry["createdAt"] = json::str(record.createdAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    entry["state"] = json::str(transferStateName(record.state));
    entry["fileId"] = integerOrNull(record.fileId);
    entry["sourceKey"] = textOrNull(record.sourceKey);
    entry["sourceVersion"] = textOrNull(record.sourceVersion);
    // readEntry takes only an object, so any other value is stored as null.
    entry["businessSource"] = record.businessSource && record.businessSource->is_object() ? *record.businessSource
                                                                                          : Json(nullptr);
    entry["contentHash"] = textOrNull(record.contentHash);
    Json headers = Json::object();
    for (auto it = record.responseHeaders.cbegin(); it != record.responseHeaders.cend(); ++it) {
      Json values = Json::array();
      for (const QString &value : it.value()) values.push_back(json::str(value));
      headers[it.key().toStdString()] = std::move(values);
    }
    entry["responseHeaders"] = std::move(headers);
    entry["preview"] = record.preview;
    entry["totalBytes"] = integerOrNull(record.totalBytes);
    entry["validator"] = textOrNull(record.validator);
    entry["expectedSize"] = integerOrNull(record.expectedSize);
    entry["maximumBytes"] = integerOrNull(record.maximumBytes);
    entry["validationExtension"] = textOrNull(record.validationExtension);
    entry["validationMimeType"] = textOrNull(record.validationMimeType);
    list.push_back(std::move(entry));
  }
  return json::dumpCompact(list);
}

std::optional<DecodedTransferStateFile> decodeTransferStateFile(QByteArrayView bytes) {
  const std::optional<Json> document = json::tryParse(bytes);
  // Only a document that is broken as a whole gives none; an empty array is a valid, empty table.
  if (!document || !document->is_array()) return std::nullopt;
  DecodedTransferStateFile decoded;
  for (const Json &entry : *document) {
    try {
      DownloadTransferRecord record = readEntry(entry);
      // A repeated id would make two records share one folder: the first one wins.
      const bool repeated = std::any_of(decoded.records.cbegin(), decoded.records.cend(),
                                        [&](const DownloadTransferRecord &r) { return r.id == record.id; });
      // Takes the same way out as a damaged entry, so it is counted in skipped too.
      if (repeated) throw EntryError();
      decoded.records.append(std::move(record));
    } catch (const EntryError &) {
      ++decoded.skipped;
    }
  }
  return decoded;
}

std::optional<ContentRange> parseContentRange(QByteArrayView header) {
  if (!header.startsWith("bytes ")) return std::nullopt;
  QByteArrayView rest = header.sliced(6);
  // One decimal number up to `stop` (or the end when stop is 0), within qint64.
  const auto number = [&rest](char stop) -> std::optional<qint64> {
    qsizetype length = 0;
    qint64 value = 0;
    while (length < rest.size() && rest[length] >= '0' && rest[length] <= '9') {
      // Tested before multiplying, with room for the largest next digit: 922337203685477579 * 10 +
      // 9 still fits.
      if (value > (std::numeric_limits<qint64>::max() - 9) / 10) return std::nullopt;
      value = value * 10 + (rest[length] - '0');
      ++length;
    }
    if (length == 0) return std::nullopt;
    if (stop != 0) {
      if (length >= rest.size() || rest[length] != stop) return std::nullopt;
      ++length;
    } else if (length != rest.size()) {
      // Anything behind the total, even a blank, rejects the header.
      return std::nullopt;
    }
    rest = rest.sliced(length);
    return value;
  };
  const auto first = number('-');
  if (!first) return std::nullopt;
  const auto last = number('/');
  if (!last) return std::nullopt;
  const auto total = number(0);
  if (!total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

}  // namespace veltro::files
