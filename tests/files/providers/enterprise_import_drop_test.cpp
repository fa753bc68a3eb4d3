// The drop binding against the host's ImportDropTarget over in-process messengers: the newest
// handler that accepts takes a drop, an earlier one when it declines, and the host's dropping
// follows the first bind and the last unbind.

#include "await_task.h"
#include "channels/method_channel.h"
#include "import_drop_target.h"
#include "files/providers/enterprise_import_drop.h"
#include "test_main.h"

#include <QFile>
#include <QTemporaryDir>

using namespace veltro;
using namespace veltro::files;
using namespace veltro::test;

// Plays both ends of the drop channel in one process: a real target on a widget, and handlers
// bound through the messengers. The widget's acceptDrops flag shows whether the host currently
// takes drops.
class EnterpriseImportDropTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void newestAcceptingHandlerTakesTheDrop() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("报告.pdf"));
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("%PDF");
    }
    auto messenger = platform::BinaryMessenger::create();
    // A linked pair: what the host sends into toApp reaches the handlers bound on appCallbacks.
    // The separate messenger carries calls the other way.
    auto [toApp, appCallbacks] = platform::BinaryMessenger::createPair();
    QWidget view;
    veltro::host::ImportDropTarget target(&view, messenger, toApp);
    QVERIFY(!view.acceptDrops());

    QStringList earlier, later;
    bool laterAccepts = true;
    ImportDropUnbind unbindEarlier = awaitTask(bindEnterpriseImportDrop(
        [] { return true; }, [&](EnterpriseImportBatch batch) { earlier << batch.files.value(0).relativePath; }, messenger,
        appCallbacks));
    QVERIFY(view.acceptDrops());
    // The answer is captured by reference, so the test can make this handler decline later without
    // binding it again.
    ImportDropUnbind unbindLater = awaitTask(bindEnterpriseImportDrop(
        [&] { return laterAccepts; }, [&](EnterpriseImportBatch batch) { later << batch.files.value(0).relativePath; }, messenger,
        appCallbacks));

    platform::MethodChannel host(QStringLiteral("veltro/enterprise_import_drop"), toApp);
    // Sends the message the host would send, without simulating a mouse drag.
    const auto drop = [&] {
      platform::ChannelList paths;
      paths.emplace_back(file);
      (void)awaitTask(host.invokeMethod(QStringLiteral("dropPaths"), platform::ChannelValue(std::move(paths))));
    };
    drop();
    // The batch is delivered after the files have been read, hence the polling check.
    QTRY_COMPARE(later, QStringList{"报告.pdf"});
    QVERIFY(earlier.isEmpty());
    laterAccepts = false;
    drop();
    QTRY_COMPARE(earlier, QStringList{"报告.pdf"});
    // Still one entry: the declining handler was passed over and did not receive the second drop
    // as well.
    QCOMPARE(later.size(), 1);

    unbindLater();
    // The earlier handler is still bound, so dropping must stay on until it goes too.
    QVERIFY(view.acceptDrops());
    unbindEarlier();
    QTRY_VERIFY(!view.acceptDrops());
    // Binding after the last unbind must switch dropping on again, not just the first time.
    ImportDropUnbind again = awaitTask(bindEnterpriseImportDrop([] { return true; }, [](EnterpriseImportBatch) {}, messenger, appCallbacks));
    QVERIFY(view.acceptDrops());
    again();
    QTRY_VERIFY(!view.acceptDrops());
  }
};

VELTRO_TEST_MAIN(EnterpriseImportDropTest)
#include "enterprise_import_drop_test.moc"
