// The layout scene view on the real 3D view offscreen: the 3D drawing fills the drawing area and,
// where the engine cannot draw it (no WebGL offscreen), the view falls back to its text while the
// 2D sheet keeps working.

#include "test_main.h"

#include "foundation/async/clock.h"
#include "devices/services/smart_device_service.h"
#include "business/widgets/enterprise_layout_2d_view.h"
#include "business/widgets/enterprise_layout_scene_view.h"
#include "devices/widgets/scene3d_view.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;

class LayoutScene3dTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    kit::setAnimationsEnabled(false);
  }

  void theThreeDimensionalDrawingIsTheScene3dViewOrFallsBack() {
    async::FakeClock clock;
    devices::SmartDeviceService service(QStringLiteral("org_member:7"), QStringLiteral("tok"), clock);
    EnterpriseLayoutSceneInputs inputs;
    inputs.document.scene = devices::SmartSceneMap::fromJson(
        Json{{"scene_id", "s1"}, {"name", "一号厂区"},
             {"layout", {{"version", 2}, {"areas", Json::array({Json{{"id", "o"}, {"name", "1号排放口"}, {"visual3d", {{"model", "chimney"}}}}})}}}});
    inputs.service = &service;
    inputs.isCurrent = [] { return true; };
    inputs.fullScreen = true;
    inputs.initialMode = QStringLiteral("3D");
    inputs.clock = &clock;
    QWidget window;
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    auto *navigator = new kit::Navigator;
    layout->addWidget(navigator);
    auto *view = new EnterpriseLayoutSceneView(std::move(inputs));
    navigator->push(view, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *scene3d = view->drawingArea()->findChild<devices::Scene3dView *>();
    QVERIFY(scene3d);
    QCOMPARE(scene3d->geometry(), view->drawingArea()->rect());
    QVERIFY(scene3d->inputs().interactive);
    QCOMPARE(scene3d->inputs().scene.sceneId, QStringLiteral("s1"));
    QPointer<devices::Scene3dView> alive(scene3d);
    QSignalSpy ready(scene3d, &devices::Scene3dView::ready);
    QSignalSpy unavailable(scene3d, &devices::Scene3dView::unavailable);
    // Give the page its time; a page that never reports is given up at the ready limit.
    if (!QTest::qWaitFor([&] { return ready.count() > 0 || unavailable.count() > 0; }, 15000))
      clock.advance(devices::Scene3dPlatformView::kReadyLimit);
    QTRY_VERIFY_WITH_TIMEOUT(ready.count() > 0 || unavailable.count() > 0, 10000);
    if (ready.count() > 0) QSKIP("this engine draws 3D offscreen; the fallback is not reached");
    QTRY_VERIFY_WITH_TIMEOUT(view->findChild<QLabel *>(QStringLiteral("drawing-3d-unavailable"))->isVisible(), 10000);
    QTRY_VERIFY(!alive);
    view->setMode(QStringLiteral("2D"));
    QVERIFY(view->drawing2d() && view->drawing2d()->isVisible());
  }
};

VELTRO_TEST_MAIN(LayoutScene3dTest)
#include "layout_scene3d_test.moc"
