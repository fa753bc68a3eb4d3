// The intelligent upload page by objectName against the fake service and its upload history: the
// folder import with relative paths and skipped lines, picked files, a drop while the page is on
// top, the open and finished history rows, the action sheet's rename, and the card texts.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "channels/method_channel.h"
#include "fake_upload_service.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "files/screens/intelligent_upload_page.h"
#include "test_main.h"
#include "files/widgets/government_import_picker.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "business/widgets/business_detail_surface.h"
#include "files/screens/files_routes.h"
#include "await_task.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

bool writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

UploadHistoryItem historyRow(const char *status, bool deleted = false) {
  UploadHistoryItem item;
  item.id = 7;
  item.displayName = QStringLiteral("报告.pdf");
  item.originalName = QStringLiteral("报告.pdf");
  item.status = QString::fromLatin1(status);
  item.isDeleted = deleted;
  return item;
}

}  // namespace

class IntelligentUploadTest : public QObject {
  Q_OBJECT

 private:
  std::optional<QTemporaryDir> m_dir;
  std::unique_ptr<Harness> m_harness;
  std::unique_ptr<FakeUploadService> m_server;
  std::unique_ptr<UploadProvider> m_uploads;
  std::unique_ptr<AppContext> m_context;
  std::unique_ptr<QWidget> m_host;
  QPointer<IntelligentUploadPage> m_page;

  void open(QSize size = QSize(1280, 720)) {
    m_host = account_views::makeHost(size);
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator(m_host.get());
    layout->addWidget(navigator);
    m_page = new IntelligentUploadPage(*m_context);
    navigator->push(m_page);
    QTRY_VERIFY(m_page->isVisible());
    QTRY_VERIFY(m_page->state().dropBound());
  }
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_page->findChild<T *>(name);
  }
  bool shown(const char *name) {
    QWidget *w = find(QString::fromLatin1(name));
    return w && w->isVisibleTo(m_page);
  }
  QStringList taskPaths() {
    QStringList out;
    for (const auto &task : m_uploads->tasksForContext(QStringLiteral("personal")))
      out << task->uploadFields.value(QStringLiteral("source_relative_path"));
    return out;
  }

 private Q_SLOTS:
  void init() {
    m_dir.emplace();
    m_harness = std::make_unique<Harness>();
    QVERIFY(m_harness->start());
    m_harness->signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), contextJson(QStringLiteral("personal")));
    m_server = std::make_unique<FakeUploadService>(m_harness->svc);
    m_server->addFile(QStringLiteral("personal"), QStringLiteral("失败的台账.xlsx"), QStringLiteral("failed"));
    m_server->addFile(QStringLiteral("personal"), QStringLiteral("许可证.pdf"), QStringLiteral("completed"));
    m_server->addFile(QStringLiteral("personal"), QStringLiteral("监测方案.pdf"), QStringLiteral("completed"));
    m_uploads = std::make_unique<UploadProvider>(account::AuthProvider::createApiService(QStringLiteral("tok-1")), &m_harness->activity);
    m_uploads->updateAuthenticatedSession(account::AuthProvider::createApiService(QStringLiteral("tok-1")),
                                          QStringLiteral("13800000001"), QStringLiteral("personal"));
    AppContext::Dependencies dependencies;
    dependencies.uploads = m_uploads.get();
    m_context = account_views::makeContext(*m_harness, dependencies);
  }
  void cleanup() {
    setImportPathChooser({});
    m_host.reset();
    m_context.reset();
    m_uploads.reset();
    m_server.reset();
    m_harness.reset();
    m_dir.reset();
  }

  void historyRowsAndTheCompletedToggle() {
    open();
    QAbstractItemModelTester history(m_page->historyModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester tasks(m_page->taskModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The failed row is open, the two completed rows are behind the toggle.
    QTRY_COMPARE(m_page->historyModel()->rowCount(), 1);
    QVERIFY(shown("archive-upload-add-files-primary"));
    QVERIFY(shown("enterprise-import-folder"));
    auto *toggle = find<QPushButton>(QStringLiteral("archive-upload-completed-toggle"));
    QCOMPARE(toggle->text(), QStringLiteral("最近完成 2"));
    toggle->click();
    QCOMPARE(toggle->text(), QStringLiteral("收起最近完成"));
    QCOMPARE(m_page->historyModel()->rowCount(), 3);
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("intelligent-upload-1280.png"));
    // Polling asks the server again.
    const int before = m_server->historyRequests();
    m_page->state()._onPollTick();
    QTRY_VERIFY(m_server->historyRequests() > before);
  }

  void folderImportPickedFilesAndDrops() {
    const QString folder = m_dir->filePath(QStringLiteral("资料"));
    QVERIFY(writeFile(folder + QStringLiteral("/a.pdf"), "%PDF a"));
    QVERIFY(writeFile(folder + QStringLiteral("/sub/b.pdf"), "%PDF b"));
    const QString single = m_dir->filePath(QStringLiteral("单个.pdf"));
    QVERIFY(writeFile(single, "%PDF c"));
    setImportPathChooser([&](QWidget *, bool wantsFolder, const QStringList &) {
      return wantsFolder ? QStringList{folder} : QStringList{single};
    });
    open(QSize(800, 600));
    find<QPushButton>(QStringLiteral("enterprise-import-folder"))->click();
    QTRY_COMPARE(taskPaths(), (QStringList{QStringLiteral("资料/a.pdf"), QStringLiteral("资料/sub/b.pdf")}));
    for (const auto &task : m_uploads->tasksForContext(QStringLiteral("personal")))
      QCOMPARE(task->uploadFields.value(QStringLiteral("storage_space")), QStringLiteral("environmental_archive"));
    settle();
    VERIFY_LAYOUT(m_host.get());
    grabPicture(m_host.get(), QStringLiteral("intelligent-upload-800.png"));

    // A folder that cannot be read lists the one line under "未导入"; picked files clear it.
    setImportPathChooser([&](QWidget *, bool wantsFolder, const QStringList &) {
      return wantsFolder ? QStringList{m_dir->filePath(QStringLiteral("没有"))} : QStringList{single};
    });
    find<QPushButton>(QStringLiteral("enterprise-import-folder"))->click();
    QTRY_VERIFY(shown("intelligent-upload-not-imported"));
    QVERIFY(find<QLabel>(QStringLiteral("intelligent-upload-not-imported"))->text().contains(
        QStringLiteral("文件夹读取失败，请检查访问权限及文件大小后重试")));
    find<QPushButton>(QStringLiteral("archive-upload-add-files-primary"))->click();
    QTRY_VERIFY(taskPaths().contains(QStringLiteral("单个.pdf")));
    QVERIFY(!shown("intelligent-upload-not-imported"));

    // A drop while the page is on top: the paths are read and queued, what is missing listed.
    platform::MethodChannel host(QStringLiteral("veltro/enterprise_import_drop"), platform::hostToApplicationMessenger());
    platform::ChannelList dropped;
    dropped.emplace_back(folder);
    dropped.emplace_back(m_dir->filePath(QStringLiteral("不存在.pdf")));
    awaitTask(host.invokeMethod(QStringLiteral("dropPaths"), platform::ChannelValue(std::move(dropped))));
    QTRY_COMPARE(taskPaths().count(QStringLiteral("资料/a.pdf")), 2);
    QTRY_VERIFY(find<QLabel>(QStringLiteral("intelligent-upload-not-imported"))->text().contains(
        QStringLiteral("不存在.pdf：文件不可读取")));

    // Under another page the drop does not reach it.
    const int queued = taskPaths().size();
    kit::Navigator::of(m_page)->push(new QWidget);
    QTRY_VERIFY(!m_page->isVisible());
    platform::ChannelList again;
    again.emplace_back(single);
    awaitTask(host.invokeMethod(QStringLiteral("dropPaths"), platform::ChannelValue(std::move(again))));
    settle();
    QCOMPARE(taskPaths().size(), queued);
  }

  // A picked file is queued whatever its size: the upload reads it from disk as it goes, so the
  // import's 64 MiB limit is not the picker's.
  void aLargePickedFileIsQueued() {
    const QString large = m_dir->filePath(QStringLiteral("全厂监测数据.pdf"));
    {
      QFile file(large);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QVERIFY(file.write("%PDF-1.7\n") > 0);
      QVERIFY(file.resize(qint64(70) * 1024 * 1024));
    }
    setImportPathChooser([&](QWidget *, bool, const QStringList &) { return QStringList{large}; });
    open();
    find<QPushButton>(QStringLiteral("archive-upload-add-files-primary"))->click();
    QTRY_COMPARE(taskPaths(), QStringList{QStringLiteral("全厂监测数据.pdf")});
    const auto task = m_uploads->tasksForContext(QStringLiteral("personal")).first();
    QCOMPARE(task->totalBytes, qint64(70) * 1024 * 1024);
    QTRY_VERIFY(shown("upload-task-title"));
    QCOMPARE(find<QLabel>(QStringLiteral("upload-task-title"))->toolTip(), QStringLiteral("全厂监测数据.pdf"));
  }

  // The route opens the page in the business detail surface over its opener; the host's drops reach
  // it there, and a page stacked over it in the surface takes them away. Escape closes it.
  void theRouteOpensItInTheDetailSurface() {
    const QString dropped = m_dir->filePath(QStringLiteral("放入.pdf"));
    QVERIFY(writeFile(dropped, "%PDF d"));
    m_host = account_views::makeHost(QSize(1280, 720));
    auto *layout = new QVBoxLayout(m_host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new kit::Navigator(m_host.get());
    layout->addWidget(navigator);
    auto *home = new QLabel(QStringLiteral("home"));
    navigator->push(home);
    QTRY_VERIFY(home->isVisible());
    auto opened = startTask(m_context->openScreen(QString::fromUtf16(routes::kIntelligentUpload), home));
    QTRY_VERIFY((m_page = m_host->findChild<IntelligentUploadPage *>()) && m_page->isVisible());
    business::BusinessDetailHost *surface = business::BusinessDetailHost::of(m_page);
    QVERIFY(surface);
    QCOMPARE(navigator->currentPage(), home);
    QTRY_VERIFY(m_page->state().dropBound());
    platform::MethodChannel host(QStringLiteral("veltro/enterprise_import_drop"), platform::hostToApplicationMessenger());
    const auto drop = [&] {
      platform::ChannelList paths;
      paths.emplace_back(dropped);
      awaitTask(host.invokeMethod(QStringLiteral("dropPaths"), platform::ChannelValue(std::move(paths))));
    };
    drop();
    QTRY_COMPARE(taskPaths(), QStringList{QStringLiteral("放入.pdf")});
    settle();
    VERIFY_LAYOUT(m_host.get());
    auto *over = new QLabel(QStringLiteral("over"));
    auto stacked = startTask(business::openBusinessDetailSurface(m_page, [over] { return over; }));
    QTRY_VERIFY(over->isVisible() && !m_page->isVisible());
    QCOMPARE(surface->pageCount(), 2);
    drop();
    settle();
    QCOMPARE(taskPaths().size(), 1);
    surface->back();
    QTRY_VERIFY(stacked->done && m_page->isVisible());
    QTest::keyClick(m_page, Qt::Key_Escape);
    QTRY_VERIFY(opened->done);
    QTRY_VERIFY(!m_page);
  }

  void renamingAHistoryRow() {
    open();
    QTRY_COMPARE(m_page->historyModel()->rowCount(), 1);
    UploadHistoryItem item = *m_page->historyModel()->entry(0).history;
    async::runDetached(m_page->_showManualRenameDialog(item));
    QLineEdit *field = nullptr;
    QTRY_VERIFY((field = account_views::findOpen<QLineEdit>(m_host.get(), QStringLiteral("upload-rename-field"))));
    QCOMPARE(field->text(), QStringLiteral("失败的台账"));
    QCOMPARE(account_views::labelText(m_host.get(), QStringLiteral("upload-rename-suffix")), QStringLiteral(".xlsx"));
    field->setText(QStringLiteral("危废台账"));
    QVERIFY(account_views::click(m_host.get(), QStringLiteral("upload-rename-confirm")));
    QTRY_COMPARE(m_server->feedback().size(), 1);
    QCOMPARE(QString::fromStdString(m_server->feedback().first().value("action", "")), QStringLiteral("manual_rename"));
    QCOMPARE(QString::fromStdString(m_server->feedback().first().value("new_name", "")), QStringLiteral("危废台账.xlsx"));
    // The texts of the rename rule.
    UploadHistoryItem plain = historyRow("completed");
    plain.displayName = QStringLiteral("无后缀");
    QCOMPARE(renameParts(plain).extension, QString());
    QCOMPARE(renameParts(plain).editable, QStringLiteral("无后缀"));
    QCOMPARE(*awaitTask(m_page->state().rename(historyRow("completed"), QStringLiteral("  "))), QStringLiteral("文件名不能为空"));
    QCOMPARE(*awaitTask(m_page->state().rename(historyRow("completed"), QStringLiteral("报告"))), QStringLiteral("文件名未变化"));
  }

  void actionsWithoutMetadataRightsAreListedDisabled() {
    // An organization user who may upload but not maintain records.
    const Json context = contextJson(QStringLiteral("org_member:3"), QStringLiteral("3"), QStringLiteral("绿源环保"));
    Json user = userJson(QStringLiteral("13800000001"), context);
    user["permissionSummary"] = Json{{"allowedActions", Json::array({"upload"})}};
    m_harness->svc.on("POST", apiPath("login.php"), FakeReply::ok(Json{{"sessionToken", "tok-3"}, {"userInfo", user}}));
    awaitTask(m_harness->auth->login(QStringLiteral("13800000001"), QStringLiteral("secret"),
                                     account::AgreementConsentPayload::current()));
    m_server->addFile(QStringLiteral("org_member:3"), QStringLiteral("单位台账.xlsx"), QStringLiteral("failed"));
    m_uploads->updateAuthenticatedSession(account::AuthProvider::createApiService(QStringLiteral("tok-3")),
                                          QStringLiteral("13800000001"), QStringLiteral("org_member:3"));
    open();
    QTRY_COMPARE(m_page->state().contextId(), QStringLiteral("org_member:3"));
    QVERIFY(m_page->state().mayUpload());
    QCOMPARE(intelligentUploadWriteRestrictionMessage(m_page->state().user()), QStringLiteral("记录维护不可用，可继续上传。"));
    // The upload controls show and no notice (the text is the action sheet's).
    QVERIFY(shown("archive-upload-add-files-primary"));
    QVERIFY(!shown("intelligent-upload-restriction"));
    UploadHistoryItem item = historyRow("failed");
    item.canDelete = true;
    async::runDetached(m_page->_showFeedbackOptions(item));
    QPushButton *retry = nullptr;
    QTRY_VERIFY((retry = account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("upload-action-retry"))));
    QVERIFY(!retry->isEnabled());
    QVERIFY(!account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("upload-action-rename"))->isEnabled());
    QVERIFY(!account_views::findOpen<QPushButton>(m_host.get(), QStringLiteral("upload-action-delete"))->isEnabled());
    QCOMPARE(account_views::labelText(m_host.get(), QStringLiteral("upload-action-retry-subtitle")),
             QStringLiteral("记录维护不可用，可继续上传。"));
  }

  void cardTexts() {
    UploadTask task = UploadTask::local(PickedFile::fromBytes(QStringLiteral("a.pdf"), QByteArray("x")));
    task.status = UploadStatus::processing;
    task.progress = 0.456;
    QCOMPARE(uploadTaskStatusText(task), QStringLiteral("正在整理 46%"));
    QCOMPARE(*uploadTaskProgressValue(task), 0.456);
    task.progress = 0;
    QCOMPARE(uploadTaskStatusText(task), QStringLiteral("正在整理"));
    QVERIFY(!uploadTaskProgressValue(task));
    task.status = UploadStatus::failed;
    task.fileId = 3;
    QCOMPARE(uploadTaskStatusText(task), QStringLiteral("处理失败"));

    UploadHistoryItem reading = historyRow("processing");
    reading.progressStage = QStringLiteral("reading");
    reading.progressTotalChunks = 300;
    reading.progressCurrentChunk = 1;
    QCOMPARE(_resolveHistoryQueueText(reading), QStringLiteral("正在阅读1%（1/300）"));
    reading.progressCurrentChunk = 300;
    QCOMPARE(_resolveHistoryQueueText(reading), QStringLiteral("正在阅读99%（300/300）"));
    QCOMPARE(*_resolveHistoryProgress(reading), 0.99);
    QCOMPARE(historyBadge(historyRow("failed")).text, QStringLiteral("失败"));
    QVERIFY(isOpenHistoryRow(historyRow("failed")));
    QCOMPARE(historyBadge(historyRow("failed", true)).text, QStringLiteral("已删除"));
    QVERIFY(!isOpenHistoryRow(historyRow("failed", true)));
    UploadHistoryItem repealed = historyRow("completed");
    repealed.documentValidity.repealedAt = QStringLiteral("2025-01-01");
    const auto result = _buildCompletedResult(repealed);
    QCOMPARE(result.at(3).second, QStringLiteral("有效性信息需要确认"));
    QCOMPARE(result.at(4).second, QStringLiteral("前往待确认核对"));
    // Without a permission policy nothing is restricted.
    QCOMPARE(intelligentUploadWriteRestrictionMessage(nullptr), QString());
    QVERIFY(!isIntelligentUploadWriteRestrictedByPermissionSummary(nullptr));
  }
};

VELTRO_TEST_MAIN(IntelligentUploadTest)
#include "intelligent_upload_test.moc"
