// The handover and delegation dialog: receivers, the choices it refuses, and the delegation's
// days as whole UTC+8 days.

#include "await_task.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_style.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/widgets/configuration_editor_dialog.h"
#include "rules/widgets/handover_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::rules;

namespace {

Json j(const char *text) { return json::parse(text); }

// Inserts at the cursor without selecting first, so it expects an empty reason field and is called
// once per dialog. The text appears again as _reason in the answer.
void typeReason(members::ConfigurationEditorDialog *dialog) {
  auto *edit = qobject_cast<QLineEdit *>(dialog->reasonField()->editor());
  edit->setFocus();
  edit->insert(QStringLiteral("调岗"));
  Q_EMIT edit->textEdited(edit->text());
}

// Member p hands over. Of the others r can receive, while x is active but has a pending account,
// so one receiver remains. Without withTasks the key handoverTasks is missing altogether, which
// the dialog treats as a list not yet obtained. The unknown permission "odd" is there to show that
// it is still offered.
Json config(bool withTasks) {
  Json config = j(R"({"members":[{"id":"p","name":"原人","status":"active","userId":1},
      {"id":"r","name":"接手","status":"active","userId":2},{"id":"x","name":"未激活","status":"active","accountStatus":"pending","userId":3}],
    "responsibilities":[{"id":"res1","primaryMemberId":"p","business":"operations","objectType":"unit","objectId":"u1",
                         "objectName":"一号单元","permissions":["fill","review","odd"]},
                        {"id":"res2","primaryMemberId":"p","business":"waste","objectType":"warehouse","objectId":"w1",
                         "objectName":"仓库","permissions":["view"]}]})");
  if (withTasks) config["handoverTasks"] = j(R"([{"id":"t1","title":"整改","assigneeMemberId":"p","status":"handling"}])");
  return config;
}

}  // namespace

// One dialog class serves two purposes, chosen by the boolean before m_home: false hands over
// duties and matters, true sets up a delegation for a period. Tests that save start open() as a
// task and read its value once done is true; those that look at the first state alone build the
// dialog, check its labels and delete it unopened.
class HandoverDialogTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Runs before each test, so every dialog gets a window, navigator and home page of its own.
  void init() {
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    // From here the window owns the navigator and deletes it in cleanup().
    layout->addWidget(m_navigator);
    m_home = new QWidget;
    m_home->setLayout(new QVBoxLayout);
    m_navigator->push(m_home);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  void cleanup() {
    m_window.reset();
    QCoreApplication::processEvents();
  }

  // The person handing over is the sole member and cannot be their own receiver, so the list is
  // empty and a notice is shown.
  void noReceivers() {
    Json lonely = config(false);
    lonely["members"] = j(R"([{"id":"p","name":"原人","status":"active","userId":1}])");
    auto *dialog = new EnterpriseHandoverDialog(lonely, j(R"({"id":"p","name":"原人"})"), {}, false, m_home);
    QVERIFY(dialog->receivers().isEmpty());
    QVERIFY(dialog->dialog()->findChild<QLabel *>("handover-no-receivers"));
    delete dialog->dialog();
  }

  // First saves with nothing but a reason, which must show both refusals, then picks a receiver
  // and one matter.
  void handoverOneMatter() {
    auto *handover = new EnterpriseHandoverDialog(config(true), j(R"({"id":"p","name":"原人"})"), {}, false, m_home);
    auto *dialog = handover->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(handover->receivers().size(), 1);
    typeReason(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLabel *>("handover-choice-error")->text(), QStringLiteral("请选择要交接的职责或在办事项"));
    QCOMPARE(dialog->findChild<kit::AppDropdownButtonFormField *>("handover-receiver")->errorText(), QStringLiteral("请选择承接人员"));
    QVERIFY(!state->done);
    // didChange() sets the dropdown as a pick from its menu would, without opening the menu.
    dialog->findChild<kit::AppDropdownButtonFormField *>("handover-receiver")->didChange(QStringLiteral("r"));
    dialog->findChild<QAbstractButton *>("handover-matter-check")->click();
    QTest::qWait(0);
    VERIFY_LAYOUT(m_window.get());
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    // The whole answer is compared, so an extra key would fail too. One matter is enough:
    // responsibilityIds stays empty although p holds two duties.
    QCOMPARE(**state->value, j(R"({"toMemberId":"r","responsibilityIds":[],"taskIds":["t1"],"_reason":"调岗"})"));
  }

  void mattersNotReported() {
    auto *dialog = new EnterpriseHandoverDialog(config(false), j(R"({"id":"p","name":"原人"})"), {}, false, m_home);
    QCOMPARE(dialog->dialog()->findChild<QLabel *>("handover-no-matters")->text(),
             QStringLiteral("在办事项列表尚未取得，本次只交接选定职责。"));
    delete dialog->dialog();
  }

  // Runs against a fixed clock, so the default period can be checked exactly. The clock reads
  // 10:30 UTC, which is 18:30 at UTC+8 and so the same day, 7 March.
  void delegationDays() {
    async::FakeClock clock(QDateTime(QDate(2026, 3, 7), QTime(10, 30), Qt::UTC));
    auto *delegation = new EnterpriseHandoverDialog(config(false), j(R"({"id":"p","name":"原人"})"), {}, true, m_home, clock);
    auto *dialog = delegation->dialog();
    auto state = test::startTask(members::ConfigurationEditorDialog::open(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // The default period is seven days: 7 × 86400 = 604800 seconds.
    QCOMPARE(delegation->end().toSecsSinceEpoch() - delegation->start().toSecsSinceEpoch(), 604800);
    QCOMPARE(dialog->findChild<QPushButton *>("delegation-start")->text(), QStringLiteral("开始 2026/3/7"));
    dialog->findChild<kit::AppDropdownButtonFormField *>("handover-receiver")->didChange(QStringLiteral("r"));
    delegation->chooseScope(QStringLiteral("res1"));
    // One chip for each permission of res1, the unknown "odd" included.
    QCOMPARE(dialog->findChildren<QAbstractButton *>("delegation-permissions-chip").size(), 3);
    typeReason(dialog);
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLabel *>("delegation-permissions-error")->text(), QStringLiteral("请选择代办动作"));
    // Ticked under res1 and then lost when the scope changes. If it were kept, the permissions
    // compared at the end would hold "review" as well.
    delegation->togglePermission(QStringLiteral("review"), true);
    delegation->chooseScope(QStringLiteral("res2"));  // another scope empties the permissions
    delegation->togglePermission(QStringLiteral("view"), true);
    delegation->setStartDay(QDate(2026, 4, 2));
    // One day before the start, so the save is refused; the same day is accepted below and makes a
    // delegation of one day.
    delegation->setEndDay(QDate(2026, 4, 1));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QCOMPARE(dialog->findChild<QLabel *>("delegation-end-error")->text(), QStringLiteral("结束日期不能早于开始日期"));
    QVERIFY(!state->done);
    delegation->setEndDay(QDate(2026, 4, 2));
    QTest::mouseClick(dialog->findChild<QPushButton *>("configuration-editor-save"), Qt::LeftButton);
    QTRY_VERIFY(state->done);
    const Json row = **state->value;
    // The start is 2 April 00:00 at UTC+8, eight hours earlier in UTC and so still 1 April. The
    // end is 23:59 of the same local day, which is 15:59 UTC.
    QCOMPARE(row["effectiveAt"], Json("2026-04-01T16:00:00.000Z"));
    QCOMPARE(row["expiresAt"], Json("2026-04-02T15:59:00.000Z"));
    QCOMPARE(row["permissions"], Json({"view"}));
    QCOMPARE(row["objectId"], Json("w1"));
    QCOMPARE(row["status"], Json("active"));
    // The part after the prefix is generated, so the prefix alone can be compared.
    QVERIFY(json::qstr(row["id"].get<std::string>()).startsWith(QStringLiteral("delegation-")));
  }

 private:
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(HandoverDialogTest)
#include "handover_dialog_test.moc"
