// The upload queue against the development service: a resumable upload completes into server-side
// processing, the history shows the row, and a rename through the feedback endpoint shows in the
// next load.

#include "await_task.h"
#include "dev_service.h"
#include "fake_service.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "foundation/config/build_config.h"
#include "files/providers/upload_provider.h"
#include "routes.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

// Takes one upload through a whole round trip over a DevService listening on a port of its own.
// The test registers the routes, opens a session in the service's state and gives the same token
// to the provider, so the requests are made as a signed-in user. It then follows the shared task
// object, the history and the rename in turn, as each step uses the file id won by the one before.
class UploadDevServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void uploadGoesIntoProcessingAndHistory() {
    dev::DevService service;
    QVERIFY(service.listen(0));
    dev::registerFileRoutes(service);
    dev::registerUploadHistoryRoutes(service);
    BuildConfig::overrideOrigin(service.origin());
    const QString token = service.state().createSession(QStringLiteral("13800000000"));
    async::FakeClock clock;
    ActivityRegistry activity(clock);
    const api::ApiService core(token, api::ApiService::_normalizeBaseUrl());
    UploadProvider uploads(core, &activity);
    uploads.updateAuthenticatedSession(core, QStringLiteral("13800000000"), QStringLiteral("personal"));

    // One mebibyte and 300 bytes, so the last piece is short: with chunks of 262144 bytes it would
    // be four full ones and one of 300.
    QByteArray bytes(1048576 + 300, 'x');
    uploads.addFiles({PickedFile::fromBytes(QStringLiteral("监测报告.pdf"), bytes)});
    const auto task = uploads.tasks().first();
    QVERIFY(waitFor([&] { return task->status == UploadStatus::processing; }, 10000));
    QVERIFY(task->fileId.value_or(0) >= 1);
    // The history load runs apart from the upload, so the test waits for a row and for the end of
    // the load before it calls first().
    QVERIFY(waitFor([&] { return !uploads.history().isEmpty() && !uploads.isLoadingHistoryForContext(QStringLiteral("personal")); }));
    const UploadHistoryItem row = uploads.history().first();
    QCOMPARE(row.id, *task->fileId);
    QCOMPARE(row.status, QStringLiteral("processing"));
    QCOMPARE(row.displayName, QStringLiteral("监测报告.pdf"));

    awaitTask(uploads.sendFeedback(row.id, QStringLiteral("manual_rename"), QStringLiteral("personal"),
                                   QStringLiteral("二季度监测报告.pdf")));
    QVERIFY(waitFor([&] { return uploads.history().first().displayName == QStringLiteral("二季度监测报告.pdf"); }));
    uploads.dispose();
    BuildConfig::clearOverrides();
  }
};

VELTRO_TEST_MAIN(UploadDevServiceTest)
#include "upload_dev_service_test.moc"
