// The file layer against the development service's file routes: what a user uploads comes back
// byte for byte (whole-file and resumable, a range of it, a copy of it, after a restart of the
// service), folders appear where they are made, moves and the trash agree across the listings, and
// contents past the store's cap are cleaned up and refused with a reason.

#include "await_task.h"
// Its raw string literals are beyond moc's reader.
#ifndef Q_MOC_RUN
#include "demo_documents.h"
#endif
#include "dev_service.h"
#include "fake_service.h"
#include "files/models/file_space_models.h"
#include "files/services/files_api.h"
#include "foundation/config/build_config.h"
#include "foundation/crypto/crypto.h"
#include "foundation/crypto/uuid.h"
#include "foundation/net/http_client.h"
#include "routes.h"
#include "test_main.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

const QString kContext = QStringLiteral("personal");
constexpr int kLong = 180000;

QByteArray randomBytes(qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(7);
  generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
  return bytes;
}

struct Download {
  int status = 0;
  QByteArray body;
};

QCoro::Task<Download> fetchFile(QString token, qint64 fileId, QByteArray range) {
  net::HttpRequest request;
  request.url = FilesApi::buildScopedFileDownloadUri(kContext, fileId, token);
  request.headers = FilesApi::buildScopedFileAccessHeaders(kContext, token);
  if (!range.isEmpty()) request.setHeader("Range", range);
  request.timeout = std::chrono::seconds(120);
  const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
  co_return Download{response.status, response.body};
}

Download download(const QString &token, qint64 fileId, const QByteArray &range = {}) {
  return awaitTask(fetchFile(token, fileId, range), kLong);
}

qint64 idOf(const Json &answer) {
  const Json &file = answer.contains("newFile") ? answer["newFile"] : answer.contains("file") ? answer["file"] : answer;
  return file.value("id", qint64(0));
}

QStringList namesOf(const Json &answer, const char *list) {
  QStringList names;
  for (const Json &item : answer[list]) names << QString::fromStdString(item.value("name", ""));
  return names;
}

}  // namespace

class FilesDevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    startService();
    m_token = m_service->state().createSession(QStringLiteral("13800000001"));
  }
  void cleanup() {
    m_service.reset();
    m_folder.reset();
    BuildConfig::clearOverrides();
  }

  // A user's own upload previews and downloads as it was sent: the digest of what comes back is the
  // digest of the file, for each kind a previewer reads and for a large file, whole and resumable.
  void uploadThenDownloadGivesTheSameBytes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("resumable");
    QTest::newRow("pdf") << "排污许可证.pdf" << dev::makeOutlinedPdf(4, "permit") << false;
    QTest::newRow("picture") << "厂区照片.png" << dev::makePng(640, 480) << false;
    QTest::newRow("docx") << "环评报告.docx" << dev::makeDocx(QStringLiteral("环境影响报告书")) << false;
    QTest::newRow("xlsx") << "监测台账.xlsx" << dev::makeXlsx() << false;
    QTest::newRow("pptx") << "汇报.pptx" << dev::makePptx() << false;
    QTest::newRow("3 MB resumable") << "监测数据.csv" << randomBytes(3 * 1048576 + 17) << true;
  }
  void uploadThenDownloadGivesTheSameBytes() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, resumable);
    const qint64 id = upload(name, bytes, resumable);
    QVERIFY(id > 0);
    const Download whole = download(m_token, id);
    QCOMPARE(whole.status, 200);
    QCOMPARE(crypto::sha256Hex(whole.body), crypto::sha256Hex(bytes));
    // A range, as a paused download resumes.
    const Download part = download(m_token, id, "bytes=100-");
    QCOMPARE(part.status, 206);
    QCOMPARE(part.body, bytes.mid(100));
    // A copy and a renamed file keep the contents.
    const qint64 copy = idOf(awaitTask(api().copyCloudFile(kContext, id, std::nullopt)));
    QVERIFY(copy > id);
    (void)awaitTask(api().renameCloudFile(kContext, id, QStringLiteral("改名-") + name));
    QCOMPARE(crypto::sha256Hex(download(m_token, copy).body), crypto::sha256Hex(bytes));
    QCOMPARE(crypto::sha256Hex(download(m_token, id).body), crypto::sha256Hex(bytes));
  }

  void aHundredMegabytesComeBackWhole_data() {
    QTest::addColumn<bool>("resumable");
    QTest::newRow("whole-file") << false;
    QTest::newRow("resumable") << true;
  }
  void aHundredMegabytesComeBackWhole() {
    QFETCH(bool, resumable);
    QTemporaryDir here;
    const QString path = here.filePath(QStringLiteral("large.bin"));
    const QByteArray bytes = randomBytes(100 * 1048576);
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(bytes), bytes.size());
    }
    const qint64 id = resumable ? awaitResumable(PickedFile::fromPath(path, QStringLiteral("全厂监测视频.mp4")))
                                : idOf(awaitTask(api().uploadCloudFile(PickedFile::fromPath(path, QStringLiteral("全厂监测视频.mp4")),
                                                                       kContext), kLong));
    QVERIFY(id > 0);
    // In ranges, as a download that is larger than a client holds in memory goes.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 received = 0;
    constexpr qint64 kSlice = 32 * 1048576;
    for (qint64 from = 0; from < bytes.size(); from += kSlice) {
      const Download part = download(m_token, id, "bytes=" + QByteArray::number(from) + '-' +
                                                      QByteArray::number(std::min<qint64>(from + kSlice, bytes.size()) - 1));
      QCOMPARE(part.status, 206);
      digest.addData(part.body);
      received += part.body.size();
    }
    QCOMPARE(received, qint64(bytes.size()));
    QCOMPARE(QString::fromLatin1(digest.result().toHex()), crypto::sha256Hex(bytes));
  }

  // The signed-in session, the uploaded bytes and the folders are there after the service restarts.
  void aRestartKeepsSessionsFilesAndFolders() {
    const QByteArray bytes = dev::makeOutlinedPdf(2, "restart");
    const qint64 id = upload(QStringLiteral("重启前.pdf"), bytes, false);
    const qint64 folder = idOf(awaitTask(api().createCloudFolder(kContext, QStringLiteral("重启前的文件夹"))).value("folder", Json()));
    QVERIFY(folder > 0);
    m_service.reset();
    startService();
    const Download after = download(m_token, id);
    QCOMPARE(after.status, 200);
    QCOMPARE(after.body, bytes);
    QVERIFY(namesOf(awaitTask(api().listCloudFolders(kContext)), "folders").contains(QStringLiteral("重启前的文件夹")));
    // New ids go on from where they were.
    QVERIFY(upload(QStringLiteral("重启后.txt"), "after", false) > folder);
  }

  // A folder made at the root is a root folder to the client (no parent), and lists what is moved in.
  void aFolderMadeIsListedWhereItWasMade() {
    const Json made = awaitTask(api().createCloudFolder(kContext, QStringLiteral("新建文件夹")));
    const CloudFolderItem root = CloudFolderItem::fromJson(made["folder"]);
    QVERIFY(root.id);
    QCOMPARE(root.parentId, std::nullopt);
    const Json inner = awaitTask(api().createCloudFolder(kContext, QStringLiteral("子文件夹"), *root.id));
    QCOMPARE(CloudFolderItem::fromJson(inner["folder"]).parentId, root.id);

    QList<CloudFolderItem> atRoot;
    const Json listed = awaitTask(api().listCloudFolders(kContext));
    for (const Json &folder : listed["folders"]) {
      const CloudFolderItem item = CloudFolderItem::fromJson(folder);
      if (!item.parentId) atRoot << item;
    }
    QVERIFY(std::any_of(atRoot.begin(), atRoot.end(), [&](const CloudFolderItem &item) { return item.id == root.id; }));

    const qint64 file = upload(QStringLiteral("移入的文件.pdf"), dev::makeOutlinedPdf(1), false);
    (void)awaitTask(api().moveCloudFile(kContext, file, *root.id));
    FilesApi::CloudFileListQuery inFolder;
    inFolder.folderId = *root.id;
    QCOMPARE(namesOf(awaitTask(api().listCloudFiles(kContext, inFolder)), "files"), QStringList{QStringLiteral("移入的文件.pdf")});
    FilesApi::CloudFileListQuery rootOnly;
    rootOnly.rootOnly = true;
    rootOnly.limit = 100;
    QVERIFY(!namesOf(awaitTask(api().listCloudFiles(kContext, rootOnly)), "files").contains(QStringLiteral("移入的文件.pdf")));
    // Nothing goes into a folder that is not there, nor a folder into itself.
    QVERIFY(failsWith(api().moveCloudFile(kContext, file, 99999), QStringLiteral("目标文件夹不存在")));
    QVERIFY(failsWith(api().moveCloudFolder(kContext, *root.id, *CloudFolderItem::fromJson(inner["folder"]).id),
                      QStringLiteral("不能移入自身或其子文件夹")));
  }

  // A folder goes into the trash with what is in it and comes back with it; every listing agrees.
  void trashAndRestoreAgreeAcrossListings() {
    const qint64 folder = idOf(awaitTask(api().createCloudFolder(kContext, QStringLiteral("待删除"))).value("folder", Json()));
    const qint64 inner = idOf(awaitTask(api().createCloudFolder(kContext, QStringLiteral("里层"), folder)).value("folder", Json()));
    const qint64 file = upload(QStringLiteral("里层文件.docx"), dev::makeDocx(QStringLiteral("里层")), false);
    (void)awaitTask(api().moveCloudFile(kContext, file, inner));
    const qint64 loose = upload(QStringLiteral("单独删除.txt"), "loose", false);

    (void)awaitTask(api().softDeleteCloudFolder(kContext, folder));
    (void)awaitTask(api().softDeleteCloudFile(kContext, loose));
    FilesApi::CloudFileListQuery all;
    all.limit = 100;
    QStringList files = namesOf(awaitTask(api().listCloudFiles(kContext, all)), "files");
    QVERIFY(!files.contains(QStringLiteral("里层文件.docx")));
    QVERIFY(!files.contains(QStringLiteral("单独删除.txt")));
    QStringList folders = namesOf(awaitTask(api().listCloudFolders(kContext)), "folders");
    QVERIFY(!folders.contains(QStringLiteral("待删除")));
    QVERIFY(!folders.contains(QStringLiteral("里层")));
    // The trash shows what was deleted, not each thing inside a deleted folder.
    FilesApi::CloudFileListQuery trash = all;
    trash.trashed = true;
    QCOMPARE(namesOf(awaitTask(api().listCloudFiles(kContext, trash)), "files"), QStringList{QStringLiteral("单独删除.txt")});
    QCOMPARE(namesOf(awaitTask(api().listCloudFolders(kContext, true)), "folders"), QStringList{QStringLiteral("待删除")});

    (void)awaitTask(api().restoreCloudFolder(kContext, folder));
    FilesApi::CloudFileListQuery inInner = all;
    inInner.folderId = inner;
    QCOMPARE(namesOf(awaitTask(api().listCloudFiles(kContext, inInner)), "files"), QStringList{QStringLiteral("里层文件.docx")});
    folders = namesOf(awaitTask(api().listCloudFolders(kContext)), "folders");
    QVERIFY(folders.contains(QStringLiteral("待删除")));
    QVERIFY(folders.contains(QStringLiteral("里层")));
    QVERIFY(namesOf(awaitTask(api().listCloudFolders(kContext, true)), "folders").isEmpty());

    // A file restored while its folder is still in the trash comes back at the root.
    (void)awaitTask(api().softDeleteCloudFile(kContext, file));
    (void)awaitTask(api().softDeleteCloudFolder(kContext, inner));
    (void)awaitTask(api().restoreCloudFile(kContext, file));
    FilesApi::CloudFileListQuery rootOnly = all;
    rootOnly.rootOnly = true;
    QVERIFY(namesOf(awaitTask(api().listCloudFiles(kContext, rootOnly)), "files").contains(QStringLiteral("里层文件.docx")));
  }

  // An upload sent again with its request id (whole-file or resumable, after a lost answer) is the
  // first file, not a second row of the same name.
  void aRetriedUploadMakesOneFile() {
    const QString requestId = uuid::uuidV4();
    const PickedFile file = PickedFile::fromBytes(QStringLiteral("重试上传.pdf"), dev::makeOutlinedPdf(1, "retry"));
    const qint64 first = idOf(awaitTask(api().uploadCloudFile(file, kContext, requestId)));
    QCOMPARE(idOf(awaitTask(api().uploadCloudFile(file, kContext, requestId))), first);
    const FilesApi::UploadFields fields{{QStringLiteral("upload_request_id"), uuid::uuidV4()},
                                        {QStringLiteral("storage_space"), QStringLiteral("cloud")}};
    const PickedFile large = PickedFile::fromBytes(QStringLiteral("重试续传.bin"), randomBytes(2 * 1048576 + 5));
    const qint64 resumed = idOf(awaitTask(api().uploadFileResumable(QStringLiteral("资料"), large, kContext, fields), kLong));
    QCOMPARE(idOf(awaitTask(api().uploadFileResumable(QStringLiteral("资料"), large, kContext, fields), kLong)), resumed);
    FilesApi::CloudFileListQuery all;
    all.limit = 100;
    const QStringList names = namesOf(awaitTask(api().listCloudFiles(kContext, all)), "files");
    QCOMPARE(names.count(QStringLiteral("重试上传.pdf")), 1);
    QCOMPARE(names.count(QStringLiteral("重试续传.bin")), 1);
  }

  // Past the cap the least recently read contents are cleaned up: their file says so (410) instead
  // of serving other bytes; a file larger than the whole store is refused before it is sent on.
  void contentsPastTheCapAreCleanedUpAndSaySo() {
    m_service->state().fileStore().setCapacity(150000);
    const qint64 first = upload(QStringLiteral("第一份.bin"), randomBytes(100000), false);
    QTest::qWait(20);
    const qint64 second = upload(QStringLiteral("第二份.bin"), randomBytes(100000) + "2", false);
    QCOMPARE(download(m_token, second).body.size(), 100001);
    const Download gone = download(m_token, first);
    QCOMPARE(gone.status, 410);
    QVERIFY(QString::fromUtf8(gone.body).contains(QStringLiteral("已被开发服务清理")));
    QVERIFY(failsWith(api().uploadCloudFile(PickedFile::fromBytes(QStringLiteral("过大.bin"), randomBytes(400000)), kContext),
                      QStringLiteral("超过服务器限制")));  // the client's text for a 413
  }

 private:
  void startService() {
    m_service = std::make_unique<dev::DevService>();
    m_service->state().setDataFolder(m_folder->path());
    dev::registerFileRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    BuildConfig::overrideOrigin(m_service->origin());
  }

  FilesApi api() { return FilesApi(api::ApiService(m_token, api::ApiService::_normalizeBaseUrl()), m_scope); }

  qint64 upload(const QString &name, const QByteArray &bytes, bool resumable) {
    if (resumable) return awaitResumable(PickedFile::fromBytes(name, bytes));
    return idOf(awaitTask(api().uploadCloudFile(PickedFile::fromBytes(name, bytes), kContext), kLong));
  }

  qint64 awaitResumable(const PickedFile &file) {
    const FilesApi::UploadFields fields{{QStringLiteral("upload_request_id"), uuid::uuidV4()},
                                        {QStringLiteral("storage_space"), QStringLiteral("cloud")}};
    return idOf(awaitTask(api().uploadFileResumable(QStringLiteral("资料"), file, kContext, fields), kLong));
  }

  template <typename T>
  bool failsWith(QCoro::Task<T> task, const QString &text) {
    try {
      (void)awaitTask(std::move(task), kLong);
    } catch (const api::ApiException &error) {
      if (error.message().contains(text)) return true;
      qWarning().noquote() << "failed with" << error.message();
      return false;
    }
    qWarning() << "did not fail";
    return false;
  }

  std::unique_ptr<QTemporaryDir> m_folder;
  std::unique_ptr<dev::DevService> m_service;
  QString m_token;
  net::RequestScope m_scope;
};

VELTRO_TEST_MAIN(FilesDevServiceTest)
#include "files_dev_service_test.moc"
