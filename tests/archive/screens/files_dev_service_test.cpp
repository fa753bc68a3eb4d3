// The newcomer's path through the file pages against the development service, driven through the
// views as a user would: my files → the cloud drive (a new folder, an upload, rename, move, trash and
// restore) → a preview and a download → the transfer center → "交给环保档案 AI 整理" with a folder
// import that the service processes, and a rename of a history row. Screenshots of each page.

#include "account_screens_support.h"
#include "auth_test_support.h"
#include "dev_service.h"
#include "foundation/config/build_config.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "routes.h"
#include "archive/screens/my_files_screen.h"
#include "files/screens/cloud_drive_screen.h"
#include "files/screens/files_routes.h"
#include "files/screens/in_app_file_preview_page.h"
#include "files/screens/intelligent_upload_page.h"
#include "files/screens/transfer_center_screen.h"
#include "files/services/download_transfer_service.h"
#include "test_main.h"
#include "files/widgets/government_import_picker.h"
#include "kit/list_view.h"
#include "kit/app_style.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "await_task.h"
#include "kit/navigator.h"
#include "business/widgets/business_detail_surface.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::test;
using namespace veltro::test::auth;
using namespace veltro::test::account_views;

namespace {

// Upper bound in milliseconds for one wait. The QTRY macros poll and go on as soon as the
// condition holds, so the generous limit costs time only when a step fails.
constexpr int kWait = 15000;

// Makes the parent folders first, so a nested path such as 年度资料/台账/危废台账.csv needs no preparation.
// The result is false when the file can't be opened or takes fewer bytes than given. The file
// closes when it goes out of scope, so its content is written out by the time the caller uses the
// path.
bool writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The page on top: in the business detail surface open on `navigator`, else the navigator's own.
template <class T>
T *top(kit::Navigator *navigator) {
  // A session without a host falls through to the navigator's own page below.
  if (business::BusinessDetailSession *session = business::businessDetailSessionOf(navigator); session && session->host())
    return qobject_cast<T *>(session->host()->navigator()->currentPage());
  // The cast gives null while a page of another type is on top, which lets callers poll this
  // function until the page they expect arrives.
  return qobject_cast<T *>(navigator->currentPage());
}

// One step back, as Escape would take it: inside the surface when one is open.
void stepBack(kit::Navigator *navigator) {
  // With a session present the step belongs to it, and the outer navigator is left alone. Popping
  // that one instead would act on the page beneath the surface.
  if (business::BusinessDetailSession *session = business::businessDetailSessionOf(navigator)) {
    session->back();
    return;
  }
  navigator->pop();
}

}  // namespace

// Holds everything one walk needs: the signed-in Harness, the development service, the two
// transfer services, the AppContext that is handed raw pointers to them, and the host widget with
// its navigator. init() builds them from the bottom up and cleanup() takes them down from the
// widgets, so nothing outlives what it points to.
class FilesDevServiceTest : public QObject {
  Q_OBJECT

 private:
  // Optional so that init() can make a new folder and cleanup() can delete it at a chosen moment,
  // after the objects that work in it are gone.
  std::optional<QTemporaryDir> m_dir;
  std::unique_ptr<Harness> h;
  std::unique_ptr<dev::DevService> m_service;
  std::unique_ptr<files::DownloadTransferService> m_downloads;
  std::unique_ptr<files::UploadProvider> m_uploads;
  std::unique_ptr<AppContext> ctx;
  std::unique_ptr<QWidget> host;
  // A child of `host` and deleted with it, so the pointer is good only between init() and the
  // host.reset() in cleanup().
  kit::Navigator *m_navigator = nullptr;

  // Settles before the layout check and the picture, so both look at the same state. Callers wait
  // for their data first; this does not do it for them.
  void shoot(const QString &name) {
    settle();
    VERIFY_LAYOUT(host.get());
    grabPicture(host.get(), name);
  }

 private Q_SLOTS:
  void init() {
    m_dir.emplace();
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    m_service = std::make_unique<dev::DevService>();
    dev::registerAccountRoutes(*m_service);
    dev::registerEnterpriseRoutes(*m_service);
    dev::registerFileRoutes(*m_service);
    dev::registerUploadHistoryRoutes(*m_service);
    dev::registerArchiveRoutes(*m_service);
    QVERIFY(m_service->listen(0));
    // Port 0 lets the system choose a free port, so the origin is known only once the service
    // listens. It has to be set before the login below sends its request.
    BuildConfig::overrideOrigin(m_service->origin());
    // Page changes then take effect without a transition, so neither the waits nor the pictures
    // meet a half-moved page.
    kit::setAnimationsEnabled(false);
    awaitTask(h->auth->login(QStringLiteral("13800000001"), QStringLiteral("Demo@2026"),
                             account::AgreementConsentPayload::current()));
    // Both conditions are needed: the token and the identity context id are read right after this,
    // and value_or() would quietly turn a missing one into an empty string.
    QTRY_VERIFY_WITH_TIMEOUT(h->auth->hasUsableSession() && h->auth->isIdentityContextReady(), kWait);
    const QString token = h->auth->sessionToken().value_or(QString());
    const QString context = h->auth->currentIdentityContextId().value_or(QString());
    const QString root = m_dir->path();
    // The three folders lie under the temporary directory. The lambdas copy `root`, because the
    // service calls them after init() has returned.
    m_downloads = std::make_unique<files::DownloadTransferService>(
        files::DownloadTransferService::Folders{[root] { return root + QStringLiteral("/data"); },
                                                [root] { return root + QStringLiteral("/downloads"); },
                                                [root] { return root + QStringLiteral("/tmp"); }},
        &h->activity);
    awaitTask(m_downloads->updateSession(QStringLiteral("13800000001"), context, token));
    m_uploads = std::make_unique<files::UploadProvider>(account::AuthProvider::createApiService(token), &h->activity);
    m_uploads->updateAuthenticatedSession(account::AuthProvider::createApiService(token), QStringLiteral("13800000001"), context);
    AppContext::Dependencies dependencies;
    dependencies.transfers = m_downloads.get();
    dependencies.uploads = m_uploads.get();
    ctx = makeContext(*h, dependencies);
    host = makeHost(QSize(1280, 720));
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator(host.get());
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    // An empty page stands at the bottom of the stack, so the walk's own pages are pushed above
    // it.
    m_navigator->push(new QWidget);
    ctx->setNavigator(m_navigator);
  }
  void cleanup() {
    // The chooser is set through a free function and outlives the fixture, so it is cleared here
    // too when a failed check ended the walk early.
    files::setImportPathChooser({});
    // Must come before host.reset(), which deletes the navigator the context points to.
    ctx->setNavigator(nullptr);
    host.reset();
    ctx.reset();
    m_uploads.reset();
    m_downloads.reset();
    h.reset();
    m_service.reset();
    m_dir.reset();
  }

  // One walk instead of separate tests, because later steps use what earlier ones left behind: the
  // pages `mine` and `drive`, the new folder, the uploaded file and the downloaded PDF.
  void theNewcomersPath() {
    // My files, the entry of the workspace placeholder.
    async::runDetached(ctx->openScreen(QString::fromUtf16(files::routes::kMyFiles), m_navigator));
    archive::MyFilesScreen *mine = nullptr;
    // The inner parentheses mark the assignment as intended. It runs again on each poll and leaves
    // `mine` null until the page is on top.
    QTRY_VERIFY_WITH_TIMEOUT((mine = top<archive::MyFilesScreen>(m_navigator)), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(mine->rowModel()->rowCount() > 0 && !mine->state().loading(), kWait);
    QVERIFY(mine->state().summary().has_value());
    shoot(QStringLiteral("path-my-files.png"));

    // The cloud drive: a folder, an upload, rename, move, trash and restore.
    QVERIFY(click(mine, QStringLiteral("my-files-cloud-drive")));
    files::CloudDriveScreen *drive = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((drive = top<files::CloudDriveScreen>(m_navigator)), kWait);
    // Opened in the business detail surface over my files.
    QVERIFY(business::BusinessDetailHost::of(drive));
    files::CloudDriveState &state = drive->state();
    QTRY_VERIFY_WITH_TIMEOUT(!state.loading() && !state.refreshing() && !state.files().isEmpty(), kWait);
    shoot(QStringLiteral("path-cloud-drive.png"));
    // Started without awaiting, because the name field and the confirm button have to be driven
    // below while the task is still running.
    async::runDetached(drive->_createFolder());
    QLineEdit *name = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((name = findOpen<QLineEdit>(host.get(), QStringLiteral("cloud-name-field"))), kWait);
    name->setText(QStringLiteral("新建资料"));
    QVERIFY(click(host.get(), QStringLiteral("cloud-name-confirm")));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(state.folders().cbegin(), state.folders().cend(),
                                         [](const files::CloudFolderItem &f) { return f.name == u"新建资料"; }),
                             kWait);
    const QString upload = m_dir->filePath(QStringLiteral("现场照片说明.txt"));
    QVERIFY(writeFile(upload, "现场照片说明"));
    // Replaces the file dialog, so it has to be set before the upload button is clicked.
    drive->setFilePicker([upload] { return QStringList{upload}; });
    QVERIFY(click(drive, QStringLiteral("cloud-drive-upload")));
    // Looks the file up afresh in the listing now shown. Matching by prefix follows it through the
    // rename, as both 现场照片说明.txt and 现场照片说明（已核对）.txt match. An empty result means that the file
    // has left this listing, which is how the move, trash and restore steps are checked.
    const auto uploaded = [&state]() -> std::optional<files::CloudFileItem> {
      for (const files::CloudFileItem &f : state.files())
        if (f.name.startsWith(u"现场照片说明")) return f;
      return std::nullopt;
    };
    // Also waits for busy() to clear, so the next operation does not start on top of this one.
    QTRY_VERIFY_WITH_TIMEOUT(uploaded() && !state.busy(), kWait);
    awaitTask(state.renameFile(*uploaded(), QStringLiteral("现场照片说明（已核对）.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(uploaded() && uploaded()->name == u"现场照片说明（已核对）.txt" && !state.busy(), kWait);
    qint64 folderId = 0;
    for (const files::CloudFolderItem &f : state.folders())
      if (f.name == u"新建资料") folderId = f.id.value_or(0);
    awaitTask(state.moveFile(*uploaded(), folderId));
    QTRY_VERIFY_WITH_TIMEOUT(!uploaded() && !state.busy(), kWait);
    // _openFolder() takes the whole item and not just its id, so the folder is found again in the
    // list as it stands after the move.
    files::CloudFolderItem folder;
    for (const files::CloudFolderItem &f : state.folders())
      if (f.id == folderId) folder = f;
    state._openFolder(folder);
    QTRY_VERIFY_WITH_TIMEOUT(uploaded() && !state.loading() && !state.refreshing(), kWait);
    awaitTask(state.deleteFile(*uploaded()));
    QTRY_VERIFY_WITH_TIMEOUT(!uploaded() && !state.busy(), kWait);
    state._openTrash();
    QTRY_VERIFY_WITH_TIMEOUT(uploaded() && !state.loading() && !state.refreshing(), kWait);
    shoot(QStringLiteral("path-cloud-drive-trash.png"));
    awaitTask(state.restoreFile(*uploaded()));
    // A restored file leaves the trash listing, so its absence here is the sign of success.
    QTRY_VERIFY_WITH_TIMEOUT(!uploaded() && !state.busy(), kWait);
    // Depth 0 is the top of the drive, where the demo PDF is looked for next.
    state._navigateToDepth(0);
    QTRY_VERIFY_WITH_TIMEOUT(!state.loading() && !state.refreshing() && !state.busy(), kWait);

    // A preview of a demo PDF, then its download through the transfer service.
    std::optional<files::CloudFileItem> pdf;
    // There is no break, so the last PDF listed is the one used.
    for (const files::CloudFileItem &f : state.files())
      if (f.name.endsWith(u".pdf")) pdf = f;
    QVERIFY(pdf);
    async::runDetached(drive->_handleFileAction(*pdf, files::CloudFileAction::preview));
    files::InAppFilePreviewPage *preview = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((preview = top<files::InAppFilePreviewPage>(m_navigator)), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(preview->view() == files::InAppFilePreviewPage::View::content, kWait);
    shoot(QStringLiteral("path-preview.png"));
    stepBack(m_navigator);
    // Compares with the earlier pointer: the same drive page must come back, since the following
    // steps go on using `drive`.
    QTRY_COMPARE_WITH_TIMEOUT(top<files::CloudDriveScreen>(m_navigator), drive, kWait);
    async::runDetached(drive->_handleFileAction(*pdf, files::CloudFileAction::download));
    // isEmpty() is tested first because first() must not be called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(!m_downloads->tasks().isEmpty() &&
                                 m_downloads->tasks().first().state == files::DownloadTransferState::completed,
                             kWait);

    // The transfer center lists it as saved.
    async::runDetached(ctx->openScreen(QString::fromUtf16(files::routes::kTransferCenter), drive));
    files::TransferCenterScreen *transfers = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((transfers = top<files::TransferCenterScreen>(m_navigator)), kWait);
    // One row, although the file was both previewed and downloaded.
    QTRY_VERIFY_WITH_TIMEOUT(transfers->rowModel()->rowCount() == 1, kWait);
    // The download found the preview's copy of the same file; saved to this computer it becomes a saved file.
    if (transfers->rowModel()->entry(0).status == u"预览缓存") {
      awaitTask(transfers->state()._saveLocal(transfers->rowModel()->entry(0).id));
    }
    QTRY_COMPARE_WITH_TIMEOUT(transfers->rowModel()->entry(0).status, QStringLiteral("已保存"), kWait);
    shoot(QStringLiteral("path-transfer-center.png"));
    // Stacked over the drive in the same surface: two steps back reach my files.
    QCOMPARE(business::BusinessDetailHost::of(transfers), business::BusinessDetailHost::of(drive));
    stepBack(m_navigator);
    QTRY_COMPARE_WITH_TIMEOUT(top<files::CloudDriveScreen>(m_navigator), drive, kWait);
    stepBack(m_navigator);
    QTRY_COMPARE_WITH_TIMEOUT(top<archive::MyFilesScreen>(m_navigator), mine, kWait);

    // "交给环保档案 AI 整理": a folder import the service processes, and a rename of its row.
    const QString folderPath = m_dir->filePath(QStringLiteral("年度资料"));
    QVERIFY(writeFile(folderPath + QStringLiteral("/排污许可证.pdf"), "%PDF-1.4 许可证"));
    // Lies in a subfolder, so the two rows expected further down show that the import descends
    // into folders.
    QVERIFY(writeFile(folderPath + QStringLiteral("/台账/危废台账.csv"), "名称,数量\n废油,2\n"));
    files::setImportPathChooser([folderPath](QWidget *, bool, const QStringList &) { return QStringList{folderPath}; });
    async::runDetached(mine->_chooseUploadTarget());
    QTRY_VERIFY_WITH_TIMEOUT(findOpen<QPushButton>(host.get(), QStringLiteral("my-files-upload-to-archive")), kWait);
    QVERIFY(click(host.get(), QStringLiteral("my-files-upload-to-archive")));
    files::IntelligentUploadPage *page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = top<files::IntelligentUploadPage>(m_navigator)), kWait);
    QVERIFY(business::BusinessDetailHost::of(page));
    QTRY_VERIFY_WITH_TIMEOUT(page->state().dropBound(), kWait);
    QVERIFY(click(page, QStringLiteral("enterprise-import-folder")));
    QTRY_COMPARE_WITH_TIMEOUT(page->taskModel()->rowCount(), 2, kWait);
    // How far the service has got is a matter of timing, so a row may be open or already finished.
    // Either will do here, and both lists are joined below.
    QTRY_VERIFY_WITH_TIMEOUT(!page->state().openRows().isEmpty() || !page->state().finishedRows().isEmpty(), kWait);
    shoot(QStringLiteral("path-intelligent-upload.png"));
    QList<files::UploadHistoryItem> rows = page->state().openRows() + page->state().finishedRows();
    std::optional<files::UploadHistoryItem> permit;
    // Matches on part of the name, so it does not matter whether the display name carries the
    // extension.
    for (const files::UploadHistoryItem &row : rows)
      if (row.displayName.contains(u"排污许可证")) permit = row;
    QVERIFY(permit);
    // rename() answers with a text. Comparing it with the success message makes an empty result
    // fail as well as any other message.
    const std::optional<QString> renamed = awaitTask(page->state().rename(*permit, QStringLiteral("排污许可证（2026）")));
    QCOMPARE(renamed, std::optional<QString>(QStringLiteral("文件名已更新")));
  }
};

VELTRO_TEST_MAIN(FilesDevServiceTest)
#include "files_dev_service_test.moc"
