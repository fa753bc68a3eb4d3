// The self-update from the update host to the host's window closing, against the development
// service's update routes: the published build 8251 is found, its installer downloaded and
// verified, the host starts the helper over the native update channel, and once the helper is
// ready the window closes for the update.

#include "channels/method_channel.h"
#include "dev_service.h"
#include "fake_service.h"
#include "foundation/config/build_config.h"
#include "native_app_update_host.h"
#include "routes.h"
#include "update/screens/product_update_host.h"
#include "foundation/activity/activity_registry.h"
#include "update/services/app_update_installer.h"
#include "update/services/app_update_status.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest/QtTest>
#include <algorithm>

using namespace veltro;
using namespace veltro::update;

namespace {

QCoro::Task<update::AppPackageInfo> installedPackage() { co_return update::AppPackageInfo{QStringLiteral("4.2.5"), QStringLiteral("8250")}; }

bool writeExecutable(const QString &path, const QByteArray &text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) return false;
  file.close();
  return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

class UpdateFlowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { qputenv("VELTRO_DEV_PUBLISHED_BUILD", "8251"); }

  void cleanup() {
    platform::BinaryMessenger::setInstance(nullptr);
    BuildConfig::clearOverrides();
  }

  void aPublishedBuildIsHandedOverAndTheWindowCloses() {
    dev::DevService service;
    QVERIFY(service.listen(0));
    dev::registerUpdateRoutes(service);
    BuildConfig::overrideOrigin(service.origin());

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir dir(root.path());
    QVERIFY(dir.mkpath(QStringLiteral("app")) && dir.mkpath(QStringLiteral("updates")));
    // The helper says "ready" beside the request the host wrote, as the real one does once it has
    // checked the request and the installer.
    const QString helper = dir.filePath(QStringLiteral("app/update-helper.sh"));
    QVERIFY(writeExecutable(helper, "#!/bin/sh\n: > \"$(dirname \"$1\")/ready\"\n"));
    const QString program = dir.filePath(QStringLiteral("app/")) + QString(update::WindowsAppUpdateInstaller::kProgramFileName);

    auto messenger = platform::BinaryMessenger::create();
    platform::BinaryMessenger::setInstance(messenger);
    QPointer<QWidget> window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(800, 600);
    new host::NativeAppUpdateHost(window, messenger, {helper, program, QCoreApplication::applicationPid()});

    ActivityRegistry activity;
    AppUpdateStatus status;
    QStringList notices;
    connect(&status, &AppUpdateStatus::updateNoticeChanged, this, [&] {
      const auto &notice = status.updateNotice();
      if (notice && (notices.isEmpty() || notices.last() != notice->text)) notices << notice->text;
    });
    update::ProductUpdateHost::Options options;
    options.followLifecycle = false;
    options.controller.status = &status;
    options.coordinator.activity = &activity;
    options.controller.packageInfo = installedPackage;
    options.coordinator.service.directory = dir.filePath(QStringLiteral("updates"));
    update::UpdateOriginPolicy origins;
    origins.loopbackOrigins = {QUrl(service.origin())};
    options.coordinator.service.origins = origins;
    options.coordinator.installer.programPath = [program] { return program; };
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("product-page"));
    auto *updateHost = new update::ProductUpdateHost(page, window, std::move(options));
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(updateHost);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The first check runs after the first frame; the dev service sends the 6 MiB in timed fragments.
    QTRY_VERIFY_WITH_TIMEOUT(activity.closingForUpdate(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);

    const QStringList expectedOrder{QStringLiteral("正在下载更新…"), QStringLiteral("下载完成，正在校验安装包…"),
                                    QStringLiteral("正在准备安装更新…")};
    qsizetype at = 0;
    for (const QString &text : notices) {
      if (at < expectedOrder.size() && text == expectedOrder.at(at)) ++at;
    }
    QVERIFY2(at == expectedOrder.size(), qPrintable(notices.join(u" | ")));
    const bool progressShown = std::any_of(notices.cbegin(), notices.cend(), [](const QString &text) {
      return text.startsWith(QStringLiteral("更新已下载 ")) && text.endsWith(QStringLiteral(" / 6.0 MB"));
    });
    QVERIFY2(progressShown, qPrintable(notices.join(u" | ")));

    // The verified installer, its attempt marker, and a job folder with the host's request and the
    // helper's "ready", nothing recorded as failed or called off.
    const QDir updates(dir.filePath(QStringLiteral("updates")));
    const QStringList installers = updates.entryList({QStringLiteral("*.exe")}, QDir::Files);
    QCOMPARE(installers.size(), 1);
    const QString installer = updates.filePath(installers.at(0));
    QCOMPARE(QFileInfo(installer).size(), qint64(6 * 1048576));
    QVERIFY(QFile::exists(update::WindowsAppUpdateInstaller::attemptMarkerPath(installer)));
    const QStringList jobs = updates.entryList({QStringLiteral("windows-install-*")}, QDir::Dirs);
    QCOMPARE(jobs.size(), 1);
    const QDir job(updates.filePath(jobs.at(0)));
    for (const char *name : {"request.bin", "ready"}) QVERIFY2(QFile::exists(job.filePath(QLatin1String(name))), name);
    for (const char *name : {"failure", "cancel", "startup-error.json"}) {
      QVERIFY2(!QFile::exists(job.filePath(QLatin1String(name))), name);
    }
  }
};

VELTRO_TEST_MAIN(UpdateFlowTest)
#include "update_flow_test.moc"
