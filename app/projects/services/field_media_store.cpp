/*
 * Keeps captured media on disk, one folder per scope, as pairs of files that share an id: the
 * media file and a JSON sidecar holding its name and metadata. Saving puts the media in place
 * first and writes the sidecar after it, each through a ".part" file that is renamed at the end.
 * Listing goes the other way: it starts from the sidecars, checks that each one names its own
 * media file, and deletes saved pairs and abandoned ".part" files past the retention time. The
 * folder is resolved on the calling side, while reading, copying and listing run on a worker
 * thread with a copy of the store.
 */
#include "projects/services/field_media_store.h"

#include "foundation/async/worker.h"
#include "foundation/crypto/crypto.h"
#include "foundation/log/logging.h"
#include "files/utils/government_import.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#endif

VELTRO_DECLARE_LOG_AREA(lcFieldMedia)
VELTRO_LOG_AREA(lcFieldMedia, "FieldMedia")

namespace veltro::projects {

namespace {

const QString kUnsupported = QStringLiteral("文件格式不支持");
const QString kEmpty = QStringLiteral("文件为空，请重新采集或导入");
constexpr qint64 kCopyChunk = 4 * 1024 * 1024;

// The message joins the step, the path and the system's reason, so `file` must still hold the
// failed operation's error when this is called.
[[noreturn]] void failDisk(const QString &what, const QFileDevice &file) {
  throw std::runtime_error((what + QStringLiteral(": ") + file.errorString()).toStdString());
}

// Photos with locations: only the user may read them.
constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit as well, or its owner could not open the files inside it.
constexpr QFileDevice::Permissions kFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The order matters: flush() hands Qt's own buffer to the system, and only then can fsync() push
// those bytes to the disk.
void flushToDisk(QFile &file) {
  file.flush();
#ifndef Q_OS_WIN
  ::fsync(file.handle());
#endif
}

// QFile::rename refuses an existing destination, so an earlier file of that name is removed first;
// this is what lets an item be saved again under the same id. If the rename fails, the partial
// file is deleted too.
void renameIntoPlace(const QString &partial, const QString &target) {
  QFile::remove(target);
  if (!QFile::rename(partial, target)) {
    QFile::remove(partial);
    throw std::runtime_error(("rename " + target).toStdString());
  }
}

// Copies all of `in` into the empty `out` inside the kernel, as cp does; false when the file
// systems do not allow it (nothing was written then) and the caller copies through memory.
bool copyInKernel(QFile &in, QFile &out) {
#ifdef Q_OS_LINUX
  constexpr size_t kStep = 64 * 1024 * 1024;
  bool copied = false;
  for (;;) {
    // Null offsets make the kernel use and advance both files' own positions, so each pass
    // continues where the last one ended. With full steps, a 150 MiB file goes as 64, 64 and 22
    // MiB, and the next call returns 0 for the end.
    const ssize_t n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr, kStep, 0);
    if (n > 0) {
      copied = true;
      continue;
    }
    if (n == 0) return true;
    // These errors mean "not possible here" only while nothing has been copied. After the first
    // bytes the same error is thrown, because the caller's fallback counts on an untouched output.
    if (!copied && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM)) return false;
    throw std::runtime_error(("copy " + in.fileName() + ": " + std::strerror(errno)).toStdString());
  }
#else
  Q_UNUSED(in);
  Q_UNUSED(out);
  return false;
#endif
}

// Writes `target` + ".part" from the bytes or by copying `source`, then renames it to `target`.
// Bytes held only in memory go to the disk before the rename when `sync` is set. A copy is not
// waited for, as its source stays where it was picked: a 1 GB video would wait seconds for the
// disk, and so would its sidecar's sync, which on a journalling file system writes out the copy too.
void writeThroughPart(const QString &target, const std::optional<QByteArray> &bytes, const QString &source, bool sync) {
  const QString partial = target + QStringLiteral(".part");
  QFile out(partial);
  // Truncate drops whatever an interrupted write left under this name.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) failDisk(QStringLiteral("open ") + partial, out);
  // Set while the file is still empty, so the content arrives under the narrow permissions, which
  // the rename keeps.
  out.setPermissions(kFilePermissions);
  if (bytes) {
    if (out.write(*bytes) != bytes->size()) failDisk(QStringLiteral("write ") + partial, out);
    if (sync) {
      flushToDisk(out);
    } else if (!out.flush()) {
      failDisk(QStringLiteral("write ") + partial, out);
    }
  } else {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) failDisk(QStringLiteral("open ") + source, in);
    if (copyInKernel(in, out)) {
      out.close();
      renameIntoPlace(partial, target);
      return;
    }
    // The fallback through memory holds one 4 MiB chunk at a time, however large the source is: 10
    // MiB is read as 4, 4 and 2 MiB, then a read of 0 ends the loop.
    QByteArray chunk(kCopyChunk, Qt::Uninitialized);
    for (;;) {
      const qint64 read = in.read(chunk.data(), chunk.size());
      if (read < 0 || in.error() != QFileDevice::NoError) failDisk(QStringLiteral("read ") + source, in);
      if (read == 0) break;
      if (out.write(chunk.constData(), read) != read) failDisk(QStringLiteral("write ") + partial, out);
    }
    // Writes may still sit in Qt's buffer, so a full disk can show up only here; the check must
    // come before the rename.
    if (!out.flush()) failDisk(QStringLiteral("write ") + partial, out);
  }
  out.close();
  renameIntoPlace(partial, target);
}

QString defaultRoot() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("field_capture"));
}

}  // namespace

// Ids become file names, so a slash or a dot is refused, and so is an empty id, since the pattern
// needs at least one character.
bool isFieldMediaId(const QString &id) {
  static const QRegularExpression rule(QStringLiteral("^[a-zA-Z0-9_-]+$"));
  return rule.match(id).hasMatch();
}

// Returns the last suffix in lower case with its dot: "IMG.JPG" gives ".jpg" and "a.tar.gz" gives
// ".gz". A name without a dot, or whose only dot comes first, such as ".jpg", has none; neither
// has one with a suffix longer than eight characters.
std::optional<QString> fieldMediaExtension(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0) return std::nullopt;
  static const QRegularExpression rule(QStringLiteral("^\\.[a-z0-9]{1,8}$"));
  const QString extension = name.mid(dot).toLower();
  if (!rule.match(extension).hasMatch()) return std::nullopt;
  return extension;
}

std::optional<FieldSidecar> parseFieldSidecar(QByteArrayView bytes, const QString &fileStem) {
  const std::optional<Json> parsed = json::tryParse(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json *id = json::find(*parsed, "id");
  const Json *name = json::find(*parsed, "name");
  const Json *local = json::find(*parsed, "local_name");
  const Json *metadata = json::find(*parsed, "metadata");
  if (!id || !id->is_string() || !name || !name->is_string() || !local || !local->is_string() || !metadata ||
      !metadata->is_object())
    return std::nullopt;
  FieldSidecar sidecar{json::qstr(id->get<std::string>()), json::qstr(name->get<std::string>()),
                       json::qstr(local->get<std::string>()), *metadata};
  // Only the record's own media file: its id (which names the sidecar) and an allowed extension.
  if (!isFieldMediaId(sidecar.id) || sidecar.id != fileStem) return std::nullopt;
  // For id "a1" the local name "a1.m4a" passes, while "b2.m4a" and "../a1.m4a" do not. "a1.M4A"
  // fails as well, because the extension is compared in lower case, the way saveNow writes it.
  const std::optional<QString> extension = fieldMediaExtension(sidecar.localName);
  if (!extension || sidecar.localName != sidecar.id + *extension) return std::nullopt;
  return sidecar;
}

// An empty root selects the default folder. `now` exists for the retention cutoff in listNow;
// without one the system's UTC time is used.
FieldNativeMediaStore::FieldNativeMediaStore(QString root, std::function<QDateTime()> now)
    : m_root(root.isEmpty() ? defaultRoot() : std::move(root)),
      m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); }) {}

std::shared_ptr<FieldNativeMediaStore> createFieldMediaStore() { return std::make_shared<FieldNativeMediaStore>(); }

// Creates the folder if needed, so listing a new scope finds an empty folder instead of failing.
// Hashing lets a key with any characters serve as a folder name. The key is trimmed only for the
// blank test: "a" and "a " lead to different folders.
QString FieldNativeMediaStore::directory(const QString &scopeKey) const {
  if (scopeKey.trimmed().isEmpty()) throw FieldMediaArgumentError("scope");
  const QString folder = QDir(m_root).filePath(crypto::sha256Hex(scopeKey.toUtf8()));
  if (!QDir().mkpath(folder)) throw std::runtime_error(("mkdir " + folder).toStdString());
  QFile::setPermissions(m_root, kFolderPermissions);
  QFile::setPermissions(folder, kFolderPermissions);
  return folder;
}

// `extension` comes without its dot here, unlike the result of fieldMediaExtension. A recording
// written to this path, and saved with the same id and extension, is already at saveNow's target
// and is not copied.
QString FieldNativeMediaStore::recordingPath(const QString &scopeKey, const QString &id, const QString &extension) const {
  if (!isFieldMediaId(id)) throw FieldMediaArgumentError("id");
  static const QRegularExpression rule(QStringLiteral("^[a-z0-9]+$"));
  if (!rule.match(extension).hasMatch()) throw FieldMediaArgumentError("extension");
  return QDir(directory(scopeKey)).filePath(id + u'.' + extension);
}

files::PickedFile FieldNativeMediaStore::recordedFile(const QString &path, const QString &name) {
  files::PickedFile file;
  file.path = path;
  file.name = name;
  file.size = QFileInfo(path).size();
  return file;
}

// A negative limit reads everything, otherwise at most `limit` bytes are returned. Bytes already
// in memory are answered without touching the disk or the worker.
QCoro::Task<QByteArray> FieldNativeMediaStore::readBytes(files::PickedFile file, qint64 limit) {
  if (file.bytes) co_return limit >= 0 ? file.bytes->left(limit) : *file.bytes;
  const QString path = file.path.value_or(QString());
  co_return co_await async::onWorkerThread([path, limit] {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) failDisk(QStringLiteral("open ") + path, in);
    QByteArray bytes = limit >= 0 ? in.read(limit) : in.readAll();
    if (in.error() != QFileDevice::NoError) failDisk(QStringLiteral("read ") + path, in);
    return bytes;
  });
}

FieldCapturedMedia FieldNativeMediaStore::saveNow(const QString &folder, FieldCapturedMedia item) const {
  const std::optional<QString> extension = fieldMediaExtension(item.file.name);
  if (!extension) throw files::FieldCaptureException(kUnsupported);
  const QString target = QDir(folder).filePath(item.id + *extension);
  const QString source = item.file.path.value_or(QString());
  // Compared as absolute paths. Copying a file onto itself would end badly, as the old target is
  // removed before the rename.
  const bool stored = !source.isEmpty() && QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath();
  // A file copied here now: its sidecar is not synced either (see writeThroughPart).
  const bool copied = !stored && !item.file.bytes;
  if (!stored) {
    if (!item.file.bytes && source.isEmpty()) throw files::FieldCaptureException(kEmpty);
    // `sync` takes effect only for bytes held in memory; the copying branch ignores it.
    writeThroughPart(target, item.file.bytes, source, true);
  }
  const qint64 size = QFileInfo(target).size();
  // A missing file also has size 0, so a recording that was never written is refused here too,
  // before any sidecar exists for it.
  if (size == 0) throw files::FieldCaptureException(kEmpty);

  Json sidecar = Json::object();
  sidecar["id"] = json::str(item.id);
  sidecar["name"] = json::str(item.file.name);
  sidecar["local_name"] = json::str(QFileInfo(target).fileName());
  sidecar["metadata"] = item.metadata.is_object() ? item.metadata : Json::object();
  const std::string text = sidecar.dump();
  writeThroughPart(QDir(folder).filePath(item.id + QStringLiteral(".json")),
                   QByteArray(text.data(), static_cast<qsizetype>(text.size())), {}, !copied);

  FieldCapturedMedia saved;
  saved.id = item.id;
  saved.file.path = target;
  saved.file.name = item.file.name;
  saved.file.size = size;
  // Moved out only after dump() has made the text, so the caller gets the same metadata that was
  // written, with anything but an object replaced by an empty one.
  saved.metadata = std::move(sidecar["metadata"]);
  return saved;
}

QCoro::Task<FieldCapturedMedia> FieldNativeMediaStore::save(QString scopeKey, FieldCapturedMedia item) const {
  // Id, scope and extension are checked before the worker starts, so a bad argument costs no disk
  // copy.
  if (!isFieldMediaId(item.id)) throw FieldMediaArgumentError("id");
  const QString folder = directory(scopeKey);
  if (!fieldMediaExtension(item.file.name)) throw files::FieldCaptureException(kUnsupported);
  // A copy of the store: the worker must not outlive its owner's object.
  co_return co_await async::onWorkerThread([store = *this, folder, item = std::move(item)]() mutable {
    return store.saveNow(folder, std::move(item));
  });
}

FieldMediaListing FieldNativeMediaStore::listNow(const QString &folder) const {
  FieldMediaListing listing;
  const QDateTime cutoff = m_now().addDays(-kFieldMediaRetentionDays);
  QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    entries.next();
    const QFileInfo entry = entries.fileInfo();
    const QString name = entry.fileName();
    if (name.endsWith(QStringLiteral(".part"))) {
      // A write that crashed long ago; a recent one may still be running.
      if (entry.lastModified().toUTC() < cutoff) QFile::remove(entry.absoluteFilePath());
      continue;
    }
    // Media files are passed over here and reached only through their sidecar.
    if (!entry.isFile() || entry.isSymLink() || !name.endsWith(QStringLiteral(".json"))) continue;
    QFile file(entry.absoluteFilePath());
    std::optional<FieldSidecar> sidecar;
    if (file.open(QIODevice::ReadOnly)) sidecar = parseFieldSidecar(file.readAll(), entry.completeBaseName());
    const QFileInfo media(QDir(folder).filePath(sidecar ? sidecar->localName : QString()));
    if (!sidecar || !media.isFile() || media.isSymLink()) {
      qCWarning(lcFieldMedia) << "sidecar skipped:" << (sidecar ? "media file missing" : "unreadable record");
      ++listing.skipped;
      continue;
    }
    const Json *saved = json::find(sidecar->metadata, "business_saved");
    // Both conditions are needed: an item not marked with a real boolean true is kept at any age.
    // The age is that of the sidecar, so saving the item again restarts the term.
    if (saved && saved->is_boolean() && saved->get<bool>() && entry.lastModified().toUTC() < cutoff) {
      // The media file goes first, since without its sidecar it would no longer be found by this
      // listing.
      QFile::remove(media.absoluteFilePath());
      QFile::remove(entry.absoluteFilePath());
      continue;
    }
    FieldCapturedMedia item;
    item.id = sidecar->id;
    item.file.name = sidecar->name;
    item.file.path = media.absoluteFilePath();
    item.file.size = media.size();
    item.metadata = std::move(sidecar->metadata);
    listing.items << std::move(item);
  }
  return listing;
}

QCoro::Task<FieldMediaListing> FieldNativeMediaStore::list(QString scopeKey) const {
  const QString folder = directory(scopeKey);
  co_return co_await async::onWorkerThread([store = *this, folder] { return store.listNow(folder); });
}

}  // namespace veltro::projects
