// The field media store's folders, names, ".part" files, listings and clean-up, and the photo
// metadata from tag tables and from crafted JPEG, PNG and WebP files.

#include "await_task.h"
#include "exif_vectors.h"
#include "foundation/crypto/crypto.h"
#include "projects/services/field_media_store.h"
#include "test_main.h"
#include "files/utils/government_import.h"
#include "projects/field_photo_metadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;

namespace {

// Builds an unsaved item whose content is held only in memory, so save() has to write the bytes
// itself. Items made with PickedFile::fromPath take the copying path instead. Metadata defaults to
// an empty JSON object, which leaves out "business_saved".
FieldCapturedMedia bytesItem(const QString &id, const QString &name, QByteArray bytes, Json metadata = Json::object()) {
  return {id, files::PickedFile::fromBytes(name, std::move(bytes)), std::move(metadata)};
}

// Replaces an existing file, since WriteOnly truncates. The file closes when f goes out of scope,
// so the content is flushed by the time the caller goes on. A failed QVERIFY leaves only this
// helper; the calling test keeps running but is marked as failed.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// The file must be open for setFileTime to work, and ReadWrite opens it without truncating, so
// only the time changes. Returns false when either step fails.
bool setModified(const QString &path, const QDateTime &time) {
  QFile f(path);
  return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

// Only the owner may touch it: no group or other bits.
bool ownerOnly(const QString &path) {
  const QFileDevice::Permissions p = QFileInfo(path).permissions();
  // Each hex digit of Qt's permission flags stands for one class of user, and 0x0077 covers the
  // group and other digits. For example 0x6600 passes, while 0x6644 leaves 0x0044 and fails. The
  // owner must also be able to read, so a path that does not exist fails too.
  return (p & QFileDevice::ReadOwner) && !(p & 0x0077);
}

// Runs the action and turns what it throws into text, so a refusal can be compared in one line. An
// empty result means nothing was thrown, so comparing with a non-empty text also proves that the
// action failed. The lambdas await the task inside the action, which catches errors thrown by the
// call and by the task alike.
QString failureOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const files::FieldCaptureException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}

// A tag holds either text or a list of fractions. The unused half stays nullopt here and a null
// string in numbers(), which lets a row hand the parser the wrong kind on purpose.
FieldExifTag text(const QString &t) { return {t, std::nullopt}; }
FieldExifTag numbers(QList<FieldExifNumber> values) { return {QString(), std::move(values)}; }
// Degrees, minutes and seconds as three fractions over 1: dms(30, 15, 0) stands for 30 + 15/60 +
// 0/3600 = 30.25.
FieldExifTag dms(double d, double m, double s) { return numbers({{d, 1}, {m, 1}, {s, 1}}); }

}  // namespace

// Checks the store against real files in one temporary folder that lasts for the whole run. Tests
// are kept apart by their scope key, because each key gets its own folder; a new test needs a key
// of its own or it will list the files of another. The data-driven tests at the end use no store
// at all.
class FieldMediaStoreTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // The store's idea of the present. Files written by save() still get the real system time, so
  // tests about age must set modification times relative to this value.
  QDateTime m_now = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);

  // Every call gives a new store over the same root, so nothing but the disk carries over between
  // two of them. The clock lambda holds this object's pointer, so a store must not outlive the
  // test object.
  FieldNativeMediaStore store() const {
    return FieldNativeMediaStore(m_dir.filePath(QStringLiteral("field_capture")), [this] { return m_now; });
  }

 private Q_SLOTS:
  void foldersFollowTheScopeKey() {
    const FieldNativeMediaStore s = store();
    const QString a = s.directory(QStringLiteral("enterprise-capture:1:2:3:record:x"));
    QCOMPARE(a, s.directory(QStringLiteral("enterprise-capture:1:2:3:record:x")));
    // The folder name is the SHA-256 of the key in hex, so colons and other characters in a key
    // never reach the file system.
    QCOMPARE(QFileInfo(a).fileName(), crypto::sha256Hex(QByteArray("enterprise-capture:1:2:3:record:x")));
    // The key is hashed as given, without trimming: surrounding spaces lead to another folder. A
    // key of spaces alone is refused in the check that follows.
    QVERIFY(a != s.directory(QStringLiteral(" enterprise-capture:1:2:3:record:x ")));
    QCOMPARE(failureOf([&] { (void)s.directory(QStringLiteral("  ")); }), QStringLiteral("scope"));
#ifndef Q_OS_WIN
    QVERIFY(ownerOnly(a));
#endif
  }

  void namesAndExtensions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");  // empty: refused
    QTest::newRow("upper case") << "Photo.JPG" << ".jpg";
    QTest::newRow("last dot") << "data.tar.gz" << ".gz";
    QTest::newRow("no dot") << "README" << "";
    // The seven letters after the dot would fit the length limit, so this row shows that a dot at
    // the very start does not begin an extension.
    QTest::newRow("leading dot only") << ".profile" << "";
    QTest::newRow("nine characters") << "a.abcdefghi" << "";
    // Together with the nine-character row this pins the limit: eight letters or digits are the
    // longest extension accepted.
    QTest::newRow("eight characters") << "a.abcdefgh" << ".abcdefgh";
    QTest::newRow("not alphanumeric") << "a.j-g" << "";
  }
  void namesAndExtensions() {
    QFETCH(QString, name);
    QFETCH(QString, stored);
    const FieldNativeMediaStore s = store();
    const QString scope = QStringLiteral("names");
    // An empty expected extension marks a refusal, and all such names must give the same message.
    if (stored.isEmpty()) {
      QCOMPARE(failureOf([&] { (void)awaitTask(s.save(scope, bytesItem("id-1", name, "x"))); }), QStringLiteral("文件格式不支持"));
      return;
    }
    const FieldCapturedMedia saved = awaitTask(s.save(scope, bytesItem("id-1", name, "abc")));
    // On disk the file is named by id plus lower-cased extension, as in "id-1.jpg" for
    // "Photo.JPG". The name the user knows survives only in the item.
    QCOMPARE(QFileInfo(*saved.file.path).fileName(), QStringLiteral("id-1") + stored);
    QCOMPARE(saved.file.name, name);
    QCOMPARE(saved.file.size, 3);
  }

  void badIdsAndRecordingPaths() {
    const FieldNativeMediaStore s = store();
    // The id becomes part of a file name, so one that could climb out of the folder is refused.
    QCOMPARE(failureOf([&] { (void)awaitTask(s.save("ids", bytesItem("../x", "a.jpg", "x"))); }), QStringLiteral("id"));
    QCOMPARE(failureOf([&] { (void)s.recordingPath("ids", "a b", "m4a"); }), QStringLiteral("id"));
    // recordingPath() takes the extension strictly and does not lower-case it, unlike save(),
    // which turns ".JPG" into ".jpg".
    QCOMPARE(failureOf([&] { (void)s.recordingPath("ids", "ab", "M4A"); }), QStringLiteral("extension"));
    QCOMPARE(QFileInfo(s.recordingPath("ids", "ab", "m4a")).fileName(), QStringLiteral("ab.m4a"));
  }

  void copiesByPathAndRewritesOnlyTheSidecar() {
    const FieldNativeMediaStore s = store();
    const QString source = m_dir.filePath(QStringLiteral("source.pdf"));
    writeFile(source, QByteArray(100000, 'p'));
    const FieldCapturedMedia saved = awaitTask(s.save("copy", {"doc1", files::PickedFile::fromPath(source, "合同.pdf"), Json{{"kind", "document"}}}));
    QCOMPARE(saved.file.size, 100000);
    const QDateTime mediaWritten = QFileInfo(*saved.file.path).lastModified();
    // Moves the media file a minute into the past. A rewrite would bring the time back to the
    // present, which shows even on file systems with coarse timestamps.
    QVERIFY(setModified(*saved.file.path, mediaWritten.addSecs(-60)));
    // The copy keeps the path of the stored file, so the second save names the store's own media
    // as its source and has only new metadata to write.
    FieldCapturedMedia changed = saved;
    changed.metadata["business_file_id"] = 7;
    const FieldCapturedMedia again = awaitTask(s.save("copy", changed));
    QCOMPARE(QFileInfo(*again.file.path).lastModified(), mediaWritten.addSecs(-60));  // media untouched
    const FieldMediaListing listing = awaitTask(s.list("copy"));
    // Saving the same id again updates the one item and does not add a second.
    QCOMPARE(listing.items.size(), 1);
    QCOMPARE(listing.items[0].metadata.value("business_file_id", 0), 7);
    QCOMPARE(listing.items[0].file.name, QStringLiteral("合同.pdf"));
#ifndef Q_OS_WIN
    QVERIFY(ownerOnly(*again.file.path));
#endif
  }

  void emptyFileStaysWithoutSidecar() {
    const FieldNativeMediaStore s = store();
    QCOMPARE(failureOf([&] { (void)awaitTask(s.save("empty", bytesItem("e1", "a.jpg", QByteArray()))); }),
             QStringLiteral("文件为空，请重新采集或导入"));
    const QDir folder(s.directory("empty"));
    // The media file is already in place when the empty content is refused. No sidecar is written,
    // and listings go by sidecars, so the leftover does not show up as an item.
    QVERIFY(folder.exists(QStringLiteral("e1.jpg")));
    QVERIFY(!folder.exists(QStringLiteral("e1.json")));
  }

  void listingSkipsPartsOrphansAndBadSidecars() {
    const FieldNativeMediaStore s = store();
    const QString scope = QStringLiteral("listing");
    awaitTask(s.save(scope, bytesItem("good", "a.jpg", "jpeg")));
    awaitTask(s.save(scope, bytesItem("other", "b.png", "png")));
    const QDir folder(s.directory(scope));
    // The content is a well-formed sidecar, so only the ".part" ending keeps it out of the
    // listing.
    writeFile(folder.filePath("part.json.part"), R"({"id":"part","name":"p.jpg","local_name":"part.jpg","metadata":{}})");
    writeFile(folder.filePath("orphan.jpg"), "x");
    writeFile(folder.filePath("broken.json"), "{not json");
    writeFile(folder.filePath("dots.json"), R"({"id":"dots","name":"x.jpg","local_name":"../x.jpg","metadata":{}})");
    writeFile(folder.filePath("bare.json"), R"({"id":"bare","name":"x.jpg","local_name":"bare","metadata":{}})");
    // The media named here exists but belongs to "good". A sidecar may only claim a file named
    // after its own id, or one photo would be listed under two ids.
    writeFile(folder.filePath("thief.json"), R"({"id":"thief","name":"x.jpg","local_name":"good.jpg","metadata":{}})");
    writeFile(folder.filePath("types.json"), R"({"id":"types","name":1,"local_name":"types.jpg","metadata":{}})");
    // Every field is well formed, but there is no gone.jpg on the disk.
    writeFile(folder.filePath("gone.json"), R"({"id":"gone","name":"x.jpg","local_name":"gone.jpg","metadata":{}})");
    const FieldMediaListing listing = awaitTask(s.list(scope));
    QStringList ids;
    for (const FieldCapturedMedia &item : listing.items) ids << item.id;
    // The order of the listing is not part of this check.
    ids.sort();
    QCOMPARE(ids, (QStringList{"good", "other"}));
    // The six are broken, dots, bare, thief, types and gone. The ".part" file and the orphaned
    // photo are passed over without being counted.
    QCOMPARE(listing.skipped, 6);
  }

  void oldSavedItemsAndPartsAreRemoved() {
    const FieldNativeMediaStore s = store();
    const QString scope = QStringLiteral("cleanup");
    awaitTask(s.save(scope, bytesItem("saved-old", "a.jpg", "1", Json{{"business_saved", true}})));
    awaitTask(s.save(scope, bytesItem("saved-new", "a.jpg", "1", Json{{"business_saved", true}})));
    // Has no "business_saved" flag, so it must survive however old it gets.
    awaitTask(s.save(scope, bytesItem("kept-old", "a.jpg", "1")));
    const QDir folder(s.directory(scope));
    writeFile(folder.filePath("stale.jpg.part"), "x");
    writeFile(folder.filePath("fresh.jpg.part"), "x");
    // The ages of 31 and 29 days lie on either side of the store's limit.
    const QDateTime old = m_now.addDays(-31);
    // Only the sidecars are aged, not the photos, so an item's age has to come from its sidecar.
    // The ".part" file is judged by its own time.
    for (const QString name : {"saved-old.json", "kept-old.json", "stale.jpg.part"})
      QVERIFY(setModified(folder.filePath(name), old));
    for (const QString name : {"saved-new.json", "fresh.jpg.part"})
      QVERIFY(setModified(folder.filePath(name), m_now.addDays(-29)));
    // Listing is what triggers the clean-up; nothing is removed before this call.
    const FieldMediaListing listing = awaitTask(s.list(scope));
    QCOMPARE(listing.items.size(), 2);  // the recent saved one and the unsaved old one
    QVERIFY(!folder.exists("saved-old.jpg") && !folder.exists("saved-old.json") && !folder.exists("stale.jpg.part"));
    QVERIFY(folder.exists("saved-new.jpg") && folder.exists("kept-old.jpg") && folder.exists("fresh.jpg.part"));
  }

  void metadataFromTags_data() {
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<FieldExifTag>>("tags");
    // Compared as one string, so the order of the keys counts as well as their values.
    QTest::addColumn<QString>("expected");  // compact JSON
    const QStringList time{"EXIF DateTimeOriginal", "EXIF OffsetTimeOriginal"};
    QTest::newRow("none") << QStringList{} << QList<FieldExifTag>{} << R"({"metadata_status":"exif_absent"})";
    QTest::newRow("with offset") << time << QList<FieldExifTag>{text(" 2024:05:01 10:00:00 "), text("+08:00")}
        << R"({"metadata_status":"exif_read","captured_at_raw":"2024:05:01 10:00:00","captured_at_local":"2024-05-01T10:00:00","captured_at":"2024-05-01T10:00:00+08:00","captured_at_source":"exif","captured_at_timezone_known":true})";
    // The local time is still good without a usable offset, so it stays, while "captured_at"
    // becomes null and the time zone is marked unknown.
    QTest::newRow("offset out of range") << time << QList<FieldExifTag>{text("2024:05:01 10:00:00"), text("+15:00")}
        << R"({"metadata_status":"exif_read","captured_at_raw":"2024:05:01 10:00:00","captured_at_local":"2024-05-01T10:00:00","captured_at":null,"captured_at_source":"exif","captured_at_timezone_known":false})";
    // A date that does not exist keeps only its raw text; no local time is derived from it.
    QTest::newRow("no such day") << time << QList<FieldExifTag>{text("2024:02:30 10:00:00"), text("+08:00")}
        << R"({"metadata_status":"exif_read","captured_at_raw":"2024:02:30 10:00:00"})";
    QTest::newRow("hour 24") << time << QList<FieldExifTag>{text("2024:05:01 24:00:00"), text("+08:00")}
        << R"({"metadata_status":"exif_read","captured_at_raw":"2024:05:01 24:00:00"})";
    const QStringList gps{"GPS GPSLatitude", "GPS GPSLatitudeRef", "GPS GPSLongitude", "GPS GPSLongitudeRef"};
    // The longitude is 120 + 30/60 = 120.5. These rows carry no time tag, which is why
    // "recorded_at" is null.
    const QString located = R"({"metadata_status":"exif_read","location":{"latitude":%1,"longitude":120.5,"accuracy_m":null,"source":"exif","coordinate_system":"wgs84","recorded_at":null}})";
    QTest::newRow("north") << gps << QList<FieldExifTag>{dms(30, 15, 0), text("n"), dms(120, 30, 0), text("E")} << located.arg("30.25");
    QTest::newRow("south") << gps << QList<FieldExifTag>{dms(30, 15, 0), text("S"), dms(120, 30, 0), text("E")} << located.arg("-30.25");
    const QString unlocated = R"({"metadata_status":"exif_read"})";
    // Minutes must stay below 60. The value is refused and not carried over into 31 degrees.
    QTest::newRow("minutes 60") << gps << QList<FieldExifTag>{dms(30, 60, 0), text("N"), dms(120, 30, 0), text("E")} << unlocated;
    QTest::newRow("zero denominator") << gps << QList<FieldExifTag>{numbers({{30, 1}, {15, 0}, {0, 1}}), text("N"), dms(120, 30, 0), text("E")} << unlocated;
    QTest::newRow("two values") << gps << QList<FieldExifTag>{numbers({{30, 1}, {15, 1}}), text("N"), dms(120, 30, 0), text("E")} << unlocated;
    QTest::newRow("text values") << gps << QList<FieldExifTag>{text("30"), text("N"), dms(120, 30, 0), text("E")} << unlocated;
    // Without its reference letter the sign of the latitude is unknown, and north is not assumed.
    QTest::newRow("no reference") << QStringList{"GPS GPSLatitude", "GPS GPSLongitude", "GPS GPSLongitudeRef"}
                                  << QList<FieldExifTag>{dms(30, 15, 0), dms(120, 30, 0), text("E")} << unlocated;
    QTest::newRow("over 90") << gps << QList<FieldExifTag>{dms(91, 0, 0), text("N"), dms(120, 30, 0), text("E")} << unlocated;
    // The output states "wgs84", so a position in another datum is dropped, not relabelled.
    QTest::newRow("tokyo datum") << gps + QStringList{"GPS GPSMapDatum"}
                                 << QList<FieldExifTag>{dms(30, 15, 0), text("N"), dms(120, 30, 0), text("E"), text("TOKYO")} << unlocated;
    QTest::newRow("wgs 84 datum") << gps + QStringList{"GPS GPSMapDatum"}
                                  << QList<FieldExifTag>{dms(30, 15, 0), text("N"), dms(120, 30, 0), text("E"), text("wgs 84")} << located.arg("30.25");
  }
  void metadataFromTags() {
    QFETCH(QStringList, keys);
    QFETCH(QList<FieldExifTag>, tags);
    QFETCH(QString, expected);
    FieldExifTags table;
    // Keys and tags are paired by index, so each row needs lists of equal length.
    for (qsizetype i = 0; i < keys.size(); ++i) table.insert(keys[i], tags[i]);
    QCOMPARE(QString::fromStdString(fieldPhotoMetadataFromTags(table).dump()), expected);
  }

  void metadataFromFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("located");
    // The default block holds the time and position that metadataFromFiles() expects from every
    // located row.
    const QByteArray block = exifBlock({});
    QTest::newRow("jpeg") << jpegWith(block) << "exif_read" << true;
    QTest::newRow("png") << pngWith(block) << "exif_read" << true;
    QTest::newRow("webp") << webpWith(block) << "exif_read" << true;
    QTest::newRow("jpeg without exif") << jpegWith(std::nullopt) << "exif_absent" << false;
    QTest::newRow("png without exif") << pngWith(std::nullopt) << "exif_absent" << false;
    QTest::newRow("webp without exif") << webpWith(std::nullopt) << "exif_absent" << false;
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so 40 bytes end inside the next
    // chunk.
    QTest::newRow("truncated png") << pngWith(block).left(40) << "exif_unreadable" << false;
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end. The literal is split after \x18 because the "f" that follows would be read as
    // another hex digit.
    QTest::newRow("heic") << QByteArray("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24) << "exif_unreadable" << false;
    QTest::newRow("no image") << QByteArray("%PDF-1.7 hello") << "exif_unreadable" << false;
  }
  void metadataFromFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    QFETCH(bool, located);
    const Json metadata = readFieldPhotoMetadata(bytes);
    QCOMPARE(json::stringOr(metadata["metadata_status"]), status);
    // A mismatch returns from the test, so the lookups below run only when there is a location.
    QCOMPARE(metadata.contains("location"), located);
    if (located) {
      QCOMPARE(metadata["location"]["latitude"].get<double>(), 30.25);
      QCOMPARE(metadata["location"]["longitude"].get<double>(), 120.5);
      QCOMPARE(json::stringOr(metadata["captured_at"]), QStringLiteral("2024-05-01T10:00:00+08:00"));
      // The position has no time of its own here and takes over the capture time of the photo.
      QCOMPARE(json::stringOr(metadata["location"]["recorded_at"]), QStringLiteral("2024-05-01T10:00:00+08:00"));
    }
    // An unreadable file gives the status and nothing else, not even null fields.
    if (status == u"exif_unreadable") QCOMPARE(metadata.size(), 1u);
  }
};

VELTRO_TEST_MAIN(FieldMediaStoreTest)
#include "field_media_store_test.moc"
