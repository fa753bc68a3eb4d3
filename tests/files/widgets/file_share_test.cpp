// The file options sheet (QR code, password, actions after closing), the HTML document share sheet
// (password rule, link check, days, current-check, file share) and the share helpers (cleaned,
// unique names that never overwrite, the clipboard), by objectName offscreen.

#include "await_task.h"
#include "test_main.h"
#include "files/utils/file_texts.h"
#include "files/widgets/field_share.h"
#include "files/widgets/file_options_sheet.h"
#include "files/widgets/html_document_share.h"
#include "kit/bottom_sheet.h"

#include <QClipboard>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

namespace {

// Returns the last visible match, or null if there is none. A closed sheet can remain in the
// widget tree for a while, so a plain findChild could return its hidden widgets; callers wait with
// QTRY_VERIFY until the sheet is up before they use the result.
template <class T>
T *findOpen(const QWidget *root, const QString &name) {
  T *found = nullptr;
  for (T *candidate : root->findChildren<T *>(name))
    if (candidate->isVisible()) found = candidate;
  return found;
}

}  // namespace

// The tests drive the sheets as a user would, through buttons and fields found by objectName, and
// replace the outside world with lambdas: the save dialog by setShareSaveLocation, publishing and
// file creation by coroutines that record what they were given.
class FileShareTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> m_host;

 private Q_SLOTS:
  // The host has to be shown first: isVisible() is true only when the ancestors are visible too,
  // and findOpen relies on it.
  void init() {
    m_host = std::make_unique<QWidget>();
    m_host->setObjectName(QStringLiteral("test-host"));
    m_host->resize(1280, 720);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
  }
  void cleanup() {
    // The save location outlives a single test, and the lambdas set by the tests refer to a local
    // temporary folder that is gone by now.
    setShareSaveLocation({});
    m_host.reset();
  }

  void namesAreCleanedAndNeverOverwrite_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("cleaned");
    // Only the part after the last separator is kept, for slashes here and for backslashes in the
    // next row.
    QTest::newRow("path") << QStringLiteral("../../etc/运行记录.pdf") << QStringLiteral("运行记录.pdf");
    QTest::newRow("windows path") << QStringLiteral("C:\\\\temp\\\\a.pdf") << QStringLiteral("a.pdf");
    // Each run of reserved characters becomes a single underscore: the colon gives one, the three
    // characters "*?(" together give one, and ")" gives the last.
    QTest::newRow("reserved runs") << QStringLiteral("日报:2026*?(终).pdf") << QStringLiteral("日报_2026_终_.pdf");
    // A name with nothing usable in it is replaced by a fixed default, so a file always has a
    // name.
    QTest::newRow("nothing left") << QStringLiteral("  ") << QStringLiteral("检查成果");
    QTest::newRow("dots") << QStringLiteral("..") << QStringLiteral("检查成果");
  }
  void namesAreCleanedAndNeverOverwrite() {
    QFETCH(QString, given);
    QFETCH(QString, cleaned);
    QCOMPARE(cleanShareFileName(given), cleaned);
  }

  // Only the lambda knows the test folder, so the number must be added after the user's choice:
  // the chosen 日报.pdf exists already, the new bytes go to 日报 (1).pdf and the old file keeps its
  // content.
  void aSharedFileGetsAUniqueName() {
    QTemporaryDir dir;
    QFile existing(dir.filePath(QStringLiteral("日报.pdf")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    setShareSaveLocation([&dir](QWidget *, const QString &suggested) {
      // The user keeps the suggested name but in the test folder.
      return dir.filePath(QFileInfo(suggested).fileName());
    });
    QVERIFY(awaitTask(shareFieldFile(m_host.get(), QByteArray("new"), QStringLiteral("a/日报.pdf"))));
    QFile kept(dir.filePath(QStringLiteral("日报.pdf")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old"));
    QFile written(dir.filePath(QStringLiteral("日报 (1).pdf")));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("new"));
    // A cancelled choice writes nothing.
    setShareSaveLocation([](QWidget *, const QString &) { return QString(); });
    QVERIFY(!awaitTask(shareFieldFile(m_host.get(), QByteArray("x"), QStringLiteral("日报.pdf"))));
    // The plain name and (1) are taken by now, so a stray write into this folder would have shown
    // up as (2).
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("日报 (2).pdf"))));
    awaitTask(shareFieldText(m_host.get(), QStringLiteral("https://share.example/x"), QStringLiteral("日报")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://share.example/x"));
  }

  void theOptionsSheetShowsTheCodeAndRunsActionsAfterClosing() {
    QVERIFY(qrCodeImage(QStringLiteral("https://viewer.example/#/file-viewer/42"), 160).has_value());
    // A QR code holds at most 2953 bytes; this text has 3003 in UTF-8, 3000 for the letters and 3
    // for the last character, so the result is empty.
    QVERIFY(!qrCodeImage(QString(3000, QLatin1Char('x')) + QStringLiteral("字"), 160).has_value());

    FileListItem file;
    file.id = 42;
    file.name = QStringLiteral("排污许可证.pdf");
    file.accessPassword = QStringLiteral("8421");
    // A date in the past, which brings up the validity warning checked below.
    file.documentValidity.expiresAt = QStringLiteral("2020-01-01");
    int previews = 0;
    auto preview = [&previews]() -> QCoro::Task<> {
      ++previews;
      co_return;
    };
    // Started without waiting, because the task finishes only once the sheet is closed; done->done
    // reports that while the test goes on clicking.
    auto done = startTask(showFileOptionsSheet(m_host.get(), file, {}, preview, QStringLiteral("https://viewer.example/#/file-viewer/42")));
    QTRY_VERIFY(findOpen<QLabel>(m_host.get(), QStringLiteral("file-options-qr")));
    QVERIFY(!findOpen<QLabel>(m_host.get(), QStringLiteral("file-options-qr"))->pixmap().isNull());
    QCOMPARE(findOpen<QLabel>(m_host.get(), QStringLiteral("file-options-subtitle"))->text(), QStringLiteral("- / -"));
    QVERIFY(findOpen<QLabel>(m_host.get(), QStringLiteral("file-options-validity-warning")));
    findOpen<QPushButton>(m_host.get(), QStringLiteral("file-options-copy-password"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("8421"));
    // Copying the password left the sheet open, so this button can still be found. The preview
    // click ends the sheet, and the action has run exactly once when the task is done.
    findOpen<QPushButton>(m_host.get(), QStringLiteral("file-options-preview"))->click();
    QTRY_VERIFY(done->done);
    QCOMPARE(previews, 1);
    // Polled, since the sheet may still be visible when the task finishes; the second sheet reuses
    // the same object names.
    QTRY_VERIFY(!findOpen<QWidget>(m_host.get(), QStringLiteral("file-options")));

    // A folder: the folder glyph, no validity, the download and no preview (none given); no password,
    // and an address too long.
    FileListItem folder;
    folder.isFolder = true;
    folder.name = QStringLiteral("年度资料");
    folder.accessPassword = QString();
    auto second = startTask(showFileOptionsSheet(m_host.get(), folder, {}, {}, QString(3000, QLatin1Char('x')) + QStringLiteral("字")));
    QTRY_VERIFY(findOpen<QLabel>(m_host.get(), QStringLiteral("file-options-no-password")));
    QVERIFY(!findOpen<QWidget>(m_host.get(), QStringLiteral("file-options-validity")));
    QCOMPARE(findOpen<QLabel>(m_host.get(), QStringLiteral("file-options-qr"))->text(), QStringLiteral("无法生成二维码"));
    QVERIFY(findOpen<QPushButton>(m_host.get(), QStringLiteral("file-options-download")));
    QVERIFY(!findOpen<QPushButton>(m_host.get(), QStringLiteral("file-options-preview")));
    // Closing without choosing an action must finish the task as well.
    kit::BottomSheet::close(findOpen<QWidget>(m_host.get(), QStringLiteral("file-options")));
    QTRY_VERIFY(second->done);
  }

  void theShareSheetChecksPasswordAndLink() {
    QList<std::optional<QString>> passwords;
    QString answer = QStringLiteral("https://share.example/r/1");
    bool current = true;
    // Records each password it is given and reads answer at call time, so the test can change the
    // next link without building a new sheet.
    HtmlSharePublish publish = [&](QString, QString, int days, std::optional<QString> password) -> QCoro::Task<QString> {
      passwords << password;
      Q_UNUSED(days);
      co_return QString(answer);  // a copy: the captured text stays
    };
    HtmlShareSheet sheet(QStringLiteral("<p>日报</p>"), [&current] { return current; }, publish, QStringLiteral("工作日报_2026-03-01"), {});
    sheet.show();
    // Only the link form without a file action.
    QVERIFY(sheet.findChild<QPushButton *>(QStringLiteral("html-share-mode-link")));
    QVERIFY(!sheet.findChild<QPushButton *>(QStringLiteral("html-share-mode-pdf")));

    // A password is wanted by default and the field is empty, so the sheet stops with an error
    // before it calls publish; passwords stays empty.
    awaitTask(sheet._publish());
    QCOMPARE(*sheet.errorText(), QStringLiteral("请设置访问密码"));
    QVERIFY(passwords.isEmpty());
    sheet.findChild<QLineEdit *>(QStringLiteral("html-share-password"))->setText(QStringLiteral(" 1234 "));
    awaitTask(sheet._publish());
    // The blanks around the typed password are trimmed before it is passed on.
    QCOMPARE(passwords.last(), std::optional<QString>(QStringLiteral("1234")));
    QCOMPARE(*sheet.link(), answer);
    QVERIFY(!sheet.errorText());
    // Another validity removes the link until a new one is made.
    sheet.setValidDays(30);
    QVERIFY(!sheet.link());
    sheet.setPasswordWanted(false);
    // With the password switched off, publish gets no value at all, not an empty string. This call
    // also restores the link that the loop below expects to survive.
    awaitTask(sheet._publish());
    QCOMPARE(passwords.last(), std::nullopt);

    // Links that are not https with a host are refused; the earlier link stays.
    for (const QString &bad : {QStringLiteral("http://share.example/r"), QStringLiteral("https:///r"), QStringLiteral("不是地址")}) {
      answer = bad;
      awaitTask(sheet._publish());
      QCOMPARE(*sheet.errorText(), QStringLiteral("分享未完成，文档仍保留，请重试。"));
      QCOMPARE(*sheet.link(), QStringLiteral("https://share.example/r/1"));
    }
    // Once the caller's data moved on, nothing more is applied.
    answer = QStringLiteral("https://share.example/r/2");
    // The check still passes when publishing begins and turns false while it runs. The link that
    // comes back is valid, so only a second check after the wait can keep it out; neither link nor
    // error is set. The first sheet shares current, so it counts as outdated from here on.
    HtmlSharePublish late = [&current, &answer](QString, QString, int, std::optional<QString>) -> QCoro::Task<QString> {
      current = false;
      co_return QString(answer);
    };
    HtmlShareSheet stale(QStringLiteral("<p/>"), [&current] { return current; }, late, QStringLiteral("t"), {});
    stale.setPasswordWanted(false);
    awaitTask(stale._publish());
    QVERIFY(!stale.link());
    QVERIFY(!stale.errorText());
  }

  void theShareSheetSharesAFile() {
    QTemporaryDir dir;
    setShareSaveLocation([&dir](QWidget *, const QString &suggested) { return dir.filePath(QFileInfo(suggested).fileName()); });
    QString asked;
    HtmlShareCreateFile create = [&asked](QString format) -> QCoro::Task<HtmlShareFile> {
      asked = format;
      // The colon in this name becomes an underscore in the saved file, so the sheet's file goes
      // through the same cleaning as other shared files.
      co_return HtmlShareFile{QByteArray("%PDF-1.4"), QStringLiteral("运行记录:3月.pdf")};
    };
    HtmlShareSheet sheet(QStringLiteral("<p/>"), {}, {}, QStringLiteral("运行记录"), create);
    sheet.show();
    // The file forms are offered here because a create action was given; the sheet without one
    // showed only the link form.
    QVERIFY(sheet.findChild<QPushButton *>(QStringLiteral("html-share-mode-png")));
    // The mode decides which format shareFile() asks the create action for.
    sheet.setMode(QStringLiteral("pdf"));
    QCOMPARE(sheet.findChild<QPushButton *>(QStringLiteral("html-share-file"))->text(), QStringLiteral("分享PDF"));
    awaitTask(sheet.shareFile());
    QCOMPARE(asked, QStringLiteral("pdf"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("运行记录_3月.pdf"))));
    QVERIFY(!sheet.errorText());
    QVERIFY(isShareableLink(QStringLiteral("https://a.example/x")));
    QVERIFY(!isShareableLink(QStringLiteral("ftp://a.example/x")));
  }
};

VELTRO_TEST_MAIN(FileShareTest)
#include "file_share_test.moc"
