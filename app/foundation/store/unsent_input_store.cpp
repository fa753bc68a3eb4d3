/*
 * Keeps a list of unconfirmed inputs per scope as one JSON file, with the scope string as the
 * snapshot store's identity key. Every change reads the whole file, edits the list in memory and
 * writes it back; no entries are cached between calls. Parsing and writing apply the same limits
 * on size, count and keys, and both keep keys unique with the latest entry at the end. The current
 * scope is only remembered for callers: reads and writes use the scope passed to them.
 */
#include "foundation/store/unsent_input_store.h"

#include "foundation/log/logging.h"

#include <QTimeZone>

namespace veltro::store {

namespace {

// A file with any other version is rejected whole, so changing this number makes existing files
// unreadable to the parser.
constexpr int kFormatVersion = 1;

// The length counts UTF-16 units, not characters. Control characters such as tabs and line breaks
// are refused.
bool validKey(const QString &key) {
  if (key.isEmpty() || key.size() > kUnsentInputMaxKeyLength) return false;
  for (const QChar c : key) {
    if (c.category() == QChar::Other_Control) return false;
  }
  return true;
}

}  // namespace

// Faults in the frame (size, JSON syntax, version, the entries array) reject the file; a fault
// within an entry drops only that entry. The size is checked first, so an oversized file is never
// parsed.
std::optional<QList<UnsentInput>> parseUnsentInputFile(QByteArrayView bytes) {
  if (bytes.isEmpty() || bytes.size() > kUnsentInputMaxFileBytes) return std::nullopt;
  Json document;
  try {
    document = json::parse(bytes);
  } catch (...) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  const Json *version = json::find(document, "version");
  if (!version || !version->is_number_integer() || version->get<qint64>() != kFormatVersion) return std::nullopt;
  const Json *entries = json::find(document, "entries");
  if (!entries || !entries->is_array()) return std::nullopt;
  QList<UnsentInput> found;
  for (const Json &entry : *entries) {
    if (!entry.is_object()) continue;
    const Json *key = json::find(entry, "key");
    const Json *savedAt = json::find(entry, "savedAt");
    const Json *content = json::find(entry, "content");
    if (!key || !key->is_string() || !savedAt || !savedAt->is_string() || !content || !content->is_object()) continue;
    const QString keyText = json::qstr(key->get<std::string>());
    if (!validKey(keyText)) continue;
    const QDateTime when = QDateTime::fromString(json::qstr(savedAt->get<std::string>()), Qt::ISODateWithMs);
    if (!when.isValid()) continue;
    // Removing before appending moves a repeated key to the end: A, B, A gives B, A with the later
    // A's content. The list is therefore ordered by last appearance, and the limit below drops
    // from the front.
    found.removeIf([&keyText](const UnsentInput &held) { return held.key == keyText; });
    found.append(UnsentInput{keyText, when.toUTC(), *content});
    if (found.size() > kUnsentInputMaxEntries) found.removeFirst();
  }
  return found;
}

QByteArray encodeUnsentInputFile(const QList<UnsentInput> &entries) {
  Json list = Json::array();
  for (const UnsentInput &entry : entries) {
    // Times are written in UTC with milliseconds, the format the parser reads. Content that is not
    // an object becomes {}, since the parser would skip the entry otherwise.
    list.push_back(Json{{"key", json::str(entry.key)},
                        {"savedAt", json::str(entry.savedAt.toUTC().toString(Qt::ISODateWithMs))},
                        {"content", entry.content.is_object() ? entry.content : Json::object()}});
  }
  return json::dumpCompact(Json{{"version", kFormatVersion}, {"entries", std::move(list)}});
}

UnsentInputStore &UnsentInputStore::instance() {
  // Lives until the process ends, as the activity registry does.
  static auto *store = new UnsentInputStore();
  return *store;
}

UnsentInputStore::UnsentInputStore(QString area) : m_files(std::move(area)) {}

// Both parts are trimmed, so stray spaces do not lead to another file. The line break keeps pairs
// apart that would join to the same text: "ab" with "c" and "a" with "bc".
QString UnsentInputStore::scopeOf(const QString &account, const QString &identity) {
  const QString a = account.trimmed();
  const QString i = identity.trimmed();
  if (a.isEmpty() || i.isEmpty()) return {};
  return a + u'\n' + i;
}

void UnsentInputStore::setScope(const QString &account, const QString &identity) { m_scope = scopeOf(account, identity); }

// No scope, no file and an unreadable file all give an empty list; only the last is logged here.
QList<UnsentInput> UnsentInputStore::entries(const QString &scope) const {
  if (scope.isEmpty()) return {};
  const std::optional<QByteArray> bytes = m_files.read(scope);
  if (!bytes) return {};
  std::optional<QList<UnsentInput>> parsed = parseUnsentInputFile(*bytes);
  if (!parsed) {
    qCWarning(lcStore) << "local copy file unreadable; ignored";
    return {};
  }
  return *parsed;
}

std::optional<UnsentInput> UnsentInputStore::find(const QString &scope, const QString &key) const {
  for (const UnsentInput &entry : entries(scope)) {
    // Keys are unique after parsing, so the first match is the only one.
    if (entry.key == key) return entry;
  }
  return std::nullopt;
}

// An empty list deletes the file rather than leaving one without entries.
bool UnsentInputStore::writeEntries(const QString &scope, const QList<UnsentInput> &entries) {
  if (entries.isEmpty()) return m_files.remove(scope);
  return m_files.write(scope, encodeUnsentInputFile(entries));
}

bool UnsentInputStore::put(const QString &scope, const QString &key, const Json &content, const QDateTime &savedAt) {
  if (scope.isEmpty() || !validKey(key) || !content.is_object()) return false;
  QList<UnsentInput> all = entries(scope);
  // The new entry goes to the end even when its key was held before, so a recently saved input is
  // the last to be dropped at the limit of 200.
  all.removeIf([&key](const UnsentInput &held) { return held.key == key; });
  all.append(UnsentInput{key, savedAt.toUTC(), content});
  while (all.size() > kUnsentInputMaxEntries) all.removeFirst();
  const QByteArray encoded = encodeUnsentInputFile(all);
  // The parser refuses anything above this size, so writing it would lose every entry at the next
  // read. Returning here leaves the previous file as it was, including the key's old entry.
  if (encoded.size() > kUnsentInputMaxFileBytes) {
    qCWarning(lcStore) << "local copy too large; not kept";
    return false;
  }
  return m_files.write(scope, encoded);
}

bool UnsentInputStore::remove(const QString &scope, const QString &key) {
  if (scope.isEmpty()) return true;
  QList<UnsentInput> all = entries(scope);
  const qsizetype before = all.size();
  all.removeIf([&key](const UnsentInput &held) { return held.key == key; });
  // Nothing matched, so the file need not be rewritten.
  if (all.size() == before) return true;
  return writeEntries(scope, all);
}

}  // namespace veltro::store
