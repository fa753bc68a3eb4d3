// Member chat attachments through the file layer: a download lands in the transfer list while the
// transfers are bound to the same identity, and is saved as a plain file while they are not.

#include "await_task.h"
#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "files/services/download_transfer_service.h"
#include "files/services/member_attachment_transfer.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

const QString kPhone = QStringLiteral("13800000001");
const QString kContext = QStringLiteral("org_member:12");
const QString kToken = QStringLiteral("tok-7");
const QString kPath = QStringLiteral("/service_app_3/api/member_messages.php");
const QByteArray kBytes = "%PDF-1.7 attachment";

// The declared size is taken from kBytes, so it agrees with the body that the fake service sends.
members::MemberMessageAttachment attachment(const QString &name) { return {40, name, kBytes.size(), true}; }

// A file that cannot be opened reads as empty, so comparing the result with kBytes also fails when
// the file was never written.
QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class MemberAttachmentTransferTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One test object serves all tests and rows, so the list of opened paths is cleared by hand,
  // while the directory and the server are replaced. The reply names its file in
  // Content-Disposition, and tests use that to tell the server's name from the one the attachment
  // carries.
  void init() {
    QVERIFY(m_dir.emplace().isValid());
    QVERIFY(m_fake.emplace().start());
    BuildConfig::overrideOrigin(m_fake->origin());
    m_opened.clear();
    m_fake->on("GET", kPath,
               ServerReply::bytes(200, kBytes, "application/pdf")
                   .withHeader("Content-Disposition", "attachment; filename=\"report.pdf\""));
  }
  void cleanup() { m_fake.reset(); }

  void fetchReadsTheAttachmentIntoMemory() {
    // The transfer object made below is given a pointer to this service, so the service is
    // declared first and is destroyed after the client.
    DownloadTransferService transfers(folders());
    members::MemberMessageService client(kContext, kToken, memberAttachmentTransfer(&transfers, plain()));
    const members::MemberAttachmentFile file = awaitTask(client.fetchAttachment(attachment("x.pdf"), 3, 500));
    QCOMPARE(file.bytes, kBytes);
    // The attachment was called "x.pdf"; the name in the response header wins over it.
    QCOMPARE(file.fileName, QStringLiteral("report.pdf"));
    QCOMPARE(m_fake->lastRequest().header("authorization"), "Bearer " + kToken.toUtf8());
  }

  // The client's own identity is the same in all rows; only what the transfer service is bound to
  // changes. That gives three outcomes: the same identity, none, and a different one.
  void downloadGoesWhereTheTransfersAre_data() {
    QTest::addColumn<QString>("boundContext");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("failure");
    QTest::newRow("bound to the same identity: in the transfer list") << kContext << true << QString();
    QTest::newRow("unbound: a plain saved file") << QString() << false << QString();
    QTest::newRow("bound to another identity: refused")
        << QStringLiteral("org_member:13") << false << QStringLiteral("下载身份已变更");
  }
  void downloadGoesWhereTheTransfersAre() {
    QFETCH(QString, boundContext);
    QFETCH(bool, listed);
    QFETCH(QString, failure);
    DownloadTransferService transfers(folders());
    // An empty context means that updateSession is not called at all, which leaves the service as
    // constructed, without an identity.
    if (!boundContext.isEmpty()) awaitTask(transfers.updateSession(kPhone, boundContext, kToken));
    members::MemberMessageService client(kContext, kToken, memberAttachmentTransfer(&transfers, plain()));
    // The call is started rather than awaited, so an exception stays in call->error and one test
    // body can handle both success and refusal.
    auto call = startTask(client.downloadAttachment(attachment("report.pdf"), 3, 500));
    QVERIFY(waitFor([&] { return call->done; }));
    if (!failure.isEmpty()) {
      QVERIFY(call->error);
      // An exception_ptr can only be examined by throwing it again. The handler then checks that
      // the error has the transfer type as well as the right message.
      try {
        std::rethrow_exception(call->error);
      } catch (const DownloadTransferError &error) {
        QCOMPARE(error.message(), failure);
      }
      // A refusal leaves no trace: no task in the list and no request sent, so the credential of
      // one identity is not used while another is bound.
      QVERIFY(transfers.tasks().isEmpty());
      QCOMPARE(m_fake->requests().size(), 0);
      return;
    }
    QVERIFY(!call->error);
    // The outer value() takes the finished result out of the call, and the result itself is true
    // when the file was saved.
    QVERIFY(call->value.value());
    if (listed) {
      const QList<DownloadTransferTask> tasks = transfers.tasks();
      QCOMPARE(tasks.size(), 1);
      QCOMPARE(tasks[0].state, DownloadTransferState::completed);
      // The bytes are read back through the task's id, so the list entry really leads to the
      // stored file and is not just marked completed.
      QCOMPARE(awaitTask(transfers.readBytes(tasks[0].id)), kBytes);
      QVERIFY(m_opened.isEmpty());  // the list offers opening; nothing opens by itself
    } else {
      const QString saved = m_dir->filePath(QStringLiteral("plain/report.pdf"));
      QCOMPARE(readFile(saved), kBytes);
      // The unbound path does open the file, exactly once and by its absolute path. The list
      // comparison would also catch a second launch.
      QCOMPARE(m_opened, QStringList{QFileInfo(saved).absoluteFilePath()});
    }
    // The credential went with the request and nowhere else.
    QCOMPARE(m_fake->lastRequest().header("authorization"), "Bearer " + kToken.toUtf8());
    QVERIFY(!readFile(transfers.stateFilePath()).contains(kToken.toUtf8()));
  }

  // The transfers are bound to the matching identity, so nothing but the empty headers can stop
  // this download. Empty headers mean that the message service can no longer supply its
  // credential. The result is then false, without an exception, a request or a list entry.
  void goneMessageServiceSavesNothing() {
    DownloadTransferService transfers(folders());
    awaitTask(transfers.updateSession(kPhone, kContext, kToken));
    const members::MemberAttachmentTransfer transfer = memberAttachmentTransfer(&transfers, plain());
    // The transfer is called directly, not through a MemberMessageService, because the test has to
    // supply the header callback itself.
    const bool saved = awaitTask(transfer.download(QStringLiteral("report.pdf"), QUrl(m_fake->origin() + kPath),
                                                   [] { return net::HttpHeaders{}; }));
    QVERIFY(!saved);
    QCOMPARE(m_fake->requests().size(), 0);
    QVERIFY(transfers.tasks().isEmpty());
  }

 private:
  DownloadTransferService::Folders folders() const {
    const QString root = m_dir->path();
    return {[root] { return root + QStringLiteral("/data"); }, [root] { return root + QStringLiteral("/downloads"); },
            [root] { return root + QStringLiteral("/tmp"); }};
  }
  // Plain saving with both outside effects replaced: files go to a folder inside the temporary
  // directory, and the launcher notes the path and reports success instead of opening anything.
  // The launcher captures this, so the returned object must not be used after the test object is
  // gone.
  PlainFileAccess plain() {
    PlainFileAccess access;
    const QString folder = m_dir->filePath(QStringLiteral("plain"));
    access.savedFilesFolder = [folder] { return folder; };
    access.launcher = [this](const QString &path) {
      m_opened << path;
      return true;
    };
    return access;
  }

  QStringList m_opened;
  std::optional<QTemporaryDir> m_dir;
  std::optional<FakeService> m_fake;
};

VELTRO_TEST_MAIN(MemberAttachmentTransferTest)
#include "member_attachment_transfer_test.moc"
