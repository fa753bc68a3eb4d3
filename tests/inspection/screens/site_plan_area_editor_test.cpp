// The site plan's dialogs. "补充图上对象": the field checks and their range messages (bounds inclusive, the upper one shown
// cut to a whole number), the canvas refusal, the returned object, and the diameter that only an
// outlet has; "识别哪一页平面图？" and the pages it takes.

#include "test_main.h"
#include "inspection/widgets/site_plan_area_editor.h"
#include "kit/app_dropdown.h"
#include "kit/form_field.h"

#include <QPushButton>
#include <QTest>

using namespace veltro;
using namespace veltro::inspection;

// The first three groups call checkSitePlanArea() directly, with no widgets, and cover its three
// outcomes: errors by field, one message for the object as a whole, or the finished object. The
// last two drive the dialogs through their named fields and buttons, and check that a refusal
// leaves the dialog without a result.
class SitePlanAreaEditorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fieldChecks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("canvasWidth");
    QTest::addColumn<QString>("error");
    // Each row changes one field and leaves the others at values that pass their own checks. The
    // rows sit at the edges: width 79 fails and 80 passes, diameter 4096 passes and 4097 fails.
    // For the diameter the lower end is excluded, so 0 is refused.
    QTest::newRow("blank name") << "name" << "   " << 1200.0 << "请填写名称";
    QTest::newRow("width 79") << "width" << "79" << 1200.0 << "请输入80～1200";
    QTest::newRow("width 80") << "width" << "80" << 1200.0 << "";
    QTest::newRow("diameter 0") << "diameter" << "0" << 1200.0 << "请输入大于0且不超过4096的直径";
    QTest::newRow("diameter 4097") << "diameter" << "4097" << 1200.0 << "请输入大于0且不超过4096的直径";
    QTest::newRow("diameter 4096") << "diameter" << "4096" << 1200.0 << "";
    QTest::newRow("not a number") << "x" << "十" << 1200.0 << "请输入0～1200";
    // "inf" needs its own row because number parsers, Qt's among them, accept it as a double. It
    // has to be refused all the same.
    QTest::newRow("infinite") << "x" << "inf" << 1200.0 << "请输入0～1200";
    QTest::newRow("negative") << "y" << "-1" << 1200.0 << "请输入0～800";
    QTest::newRow("height 59") << "height" << "59" << 1200.0 << "请输入60～800";
    // The bound is the canvas as it is; the message cuts it.
    QTest::newRow("x on a fractional canvas") << "x" << "1200.9" << 1200.9 << "";
    // 1201 is more than 1200.9 and fails, though the message names 1200 as the limit. The row
    // above shows that 1200.9 itself still passes.
    QTest::newRow("x past a fractional canvas") << "x" << "1201" << 1200.9 << "请输入0～1200";
  }
  void fieldChecks() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(double, canvasWidth);
    QFETCH(QString, error);
    SitePlanAreaInput input;
    input.name = QStringLiteral("污水站");
    // An outlet is used for all rows because it is the kind that carries a diameter.
    input.kind = QStringLiteral("outlet");
    if (field == u"name") input.name = text;
    if (field == u"width") input.width = text;
    if (field == u"height") input.height = text;
    if (field == u"diameter") input.diameter = text;
    if (field == u"x") input.x = text;
    if (field == u"y") input.y = text;
    const SitePlanAreaCheck check = checkSitePlanArea(input, canvasWidth, 800);
    // value() gives an empty string for a field without an error, which is what the passing rows
    // expect.
    QCOMPARE(check.errors.value(field), error);
    // Nothing is claimed about the object in passing rows. With x at 1200.9 on a canvas just as
    // wide, the field is valid on its own but leaves no room for any width.
    if (!error.isEmpty()) QVERIFY(!check.object);
  }

  void anObjectOutsideTheCanvasIsRefused() {
    SitePlanAreaInput input;
    input.name = QStringLiteral("仓库");
    // Each number is within its own range, but 1100 + 160 = 1260 goes past the canvas width of
    // 1200. That is why the field errors stay empty and only the message is set.
    input.x = QStringLiteral("1100");
    input.width = QStringLiteral("160");
    const SitePlanAreaCheck check = checkSitePlanArea(input, 1200, 800);
    QVERIFY(check.errors.isEmpty());
    QCOMPARE(check.message, QString::fromUtf16(kSitePlanAreaOutsideText));
    QVERIFY(!check.object);
  }

  void theObject_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("area") << "area"
                          << R"({"x":10.0,"y":20.5,"width":160.0,"height":100.0,"name":"污水站","kind":"area","type":"custom","color":"#e3eaf2"})";
    // The outlet differs from the area in its kind and in the added visual3d part; type and colour
    // are the same. Width 160, height 100 and diameter 8 are the input's defaults, as the test
    // sets none of them.
    QTest::newRow("outlet")
        << "outlet"
        << R"({"x":10.0,"y":20.5,"width":160.0,"height":100.0,"name":"污水站","visual3d":{"model":"outlet","diameter":8.0},"kind":"outlet","type":"custom","color":"#e3eaf2"})";
  }
  void theObject() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    SitePlanAreaInput input;
    // The blanks around the name and before 20.5 are there to be trimmed: the expected object has
    // "污水站" and 20.5.
    input.name = QStringLiteral("  污水站 ");
    input.kind = kind;
    input.x = QStringLiteral("10");
    input.y = QStringLiteral(" 20.5");
    const SitePlanAreaCheck check = checkSitePlanArea(input, 1200, 800);
    QVERIFY(check.object);
    // Comparing the dumped text makes the form of the numbers count too: 10.0 must not turn into
    // 10.
    QCOMPARE(check.object->dump(), Json::parse(expected.toStdString()).dump());
  }

  // The dialog: the diameter only for an outlet (its text kept), messages under the fields, the
  // typed text kept on a refusal, and the object once the checks pass.
  void theDialog() {
    SitePlanAreaEditor editor(1200, 800, QStringLiteral("outlet"));
    editor.show();
    auto *diameter = editor.findChild<kit::FormField *>(QStringLiteral("site-plan-area-diameter-container"));
    QVERIFY(diameter && diameter->isVisibleTo(&editor));
    QCOMPARE(diameter->text(), QStringLiteral("8"));
    auto *kind = editor.findChild<kit::AppDropdownButtonFormField *>(QStringLiteral("site-plan-area-kind"));
    // Calls the change handler directly, as a choice from the menu would. The diameter field is
    // only hidden, so the pointer found above stays good.
    kind->didChange(QStringLiteral("area"));
    QVERIFY(!diameter->isVisibleTo(&editor));
    auto *save = editor.findChild<QPushButton *>(QStringLiteral("site-plan-area-save"));
    save->click();
    auto *name = editor.findChild<kit::FormField *>(QStringLiteral("site-plan-area-name-container"));
    QCOMPARE(name->error(), QStringLiteral("请填写名称"));
    QVERIFY(!editor.object());
    name->setText(QStringLiteral(" 危废库 "));
    // The width is left as the dialog set it. For 1100 to be refused and 1000 to fit on a canvas
    // of 1200, it has to be more than 100 and at most 200.
    editor.findChild<kit::FormField *>(QStringLiteral("site-plan-area-x-container"))->setText(QStringLiteral("1100"));
    save->click();
    QVERIFY(!editor.object());
    QCOMPARE(editor.findChild<kit::FormField *>(QStringLiteral("site-plan-area-x-container"))->text(), QStringLiteral("1100"));
    editor.findChild<kit::FormField *>(QStringLiteral("site-plan-area-x-container"))->setText(QStringLiteral("1000"));
    save->click();
    QVERIFY(editor.object());
    QCOMPARE((*editor.object())["name"], Json("危废库"));
    QCOMPARE((*editor.object())["kind"], Json("area"));
    // The dialog began as an outlet with diameter 8, so this makes sure nothing of that reaches an
    // object saved as an area.
    QVERIFY(!editor.object()->contains("visual3d"));
    QCOMPARE(editor.result(), int(QDialog::Accepted));
  }

  void thePdfPage_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");  // 0: the dialog stays open
    QTest::newRow("3") << " 3 " << 3;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("not whole") << "2.5" << 0;
    QTest::newRow("text") << "第二页" << 0;
    QTest::newRow("empty") << "" << 0;
  }
  void thePdfPage() {
    QFETCH(QString, text);
    QFETCH(int, page);
    SitePlanPageDialog dialog;
    dialog.show();
    QCOMPARE(dialog.title(), QStringLiteral("识别哪一页平面图？"));
    dialog.findChild<kit::FormField *>(QStringLiteral("site-plan-page-container"))->setText(text);
    dialog.findChild<QPushButton *>(QStringLiteral("site-plan-page-start"))->click();
    // No page and page 0 look the same here. For the "0" row it is the two checks below, on the
    // result and on the dialog still being open, that show the refusal.
    QCOMPARE(dialog.page().value_or(0), page);
    // A dialog that has not been accepted still has the result 0.
    QCOMPARE(dialog.result(), page ? int(QDialog::Accepted) : 0);
    QCOMPARE(dialog.isVisible(), page == 0);
  }
};

VELTRO_TEST_MAIN(SitePlanAreaEditorTest)
#include "site_plan_area_editor_test.moc"
