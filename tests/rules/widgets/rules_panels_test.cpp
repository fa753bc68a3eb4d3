// The record rules panel and the templates panel: which entries each user gets, which dialog an
// entry opens, what reaches the page's callbacks, the write lock, the filters and the layout.

#include "foundation/async/guarded.h"
#include "layout_walker.h"
#include "test_main.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/theme.h"
#include "rules/widgets/record_rules_panel.h"
#include "rules/widgets/templates_panel.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

using namespace veltro;
using namespace veltro::rules;

namespace {

Json j(const char *text) { return json::parse(text); }

// The four rules cover the cases the tests tell apart: r1 has a blank name and no linked automatic
// rule, r2 is linked and mixed, r3 is linked but in manual mode, and r4 has neither a name nor an
// object name. Array order matters, since editRouting addresses r3 by index 2.
Json rulesConfig() {
  return j(R"({"draftDeletionMode":"direct","members":[{"id":"m1","name":"张三","status":"active"}],
    "recordRules":[
      {"id":"r1","name":"","objectId":"s1","objectType":"system","objectName":"脱硫系统",
       "manualTask":{"enabled":true,"cycle":"weekly","expectedCount":2},"watcherMemberIds":["m1","gone"],
       "parameters":["flow",{"id":"p","name":"压力","unit":"kPa","source":"manual"}]},
      {"id":"r2","name":"自动线","objectId":"s2","objectType":"system","automaticRuleId":7,"sourceMode":"mixed"},
      {"id":"r3","name":"手工线","objectId":"s3","objectType":"system","automaticRuleId":8,"sourceMode":"manual"},
      {"id":"r4","objectId":"x","objectType":"unit"}]})");
}

// Five form rows make three cards, because versions are grouped by templateId: t1-v2 and t1-v3
// belong to t1, and t2-v2 joins the row whose own id is t2. The row t2-v2 still has status
// "active" and is out of use only through disabledTemplateIds.
Json templatesConfig() {
  return j(R"({"disabledTemplateIds":["t2-v2"],
    "responsibilities":[{"objectId":"u1","objectName":"一号单元"}],
    "formTemplates":[
      {"id":"t1-v2","templateId":"t1","version":2,"name":"巡检记录","purpose":"日常巡检","status":"draft","business":"operations","fields":[{"id":"a"}]},
      {"id":"t1-v3","templateId":"t1","version":3,"name":"巡检记录","purpose":"日常巡检","status":"active","business":"operations","fields":[{"id":"a"},{"id":"b"}],"objectIds":["u1"]},
      {"id":"t2","name":"固废台账","purpose":"出入库 ledger","status":"active","business":"waste"},
      {"id":"t2-v2","templateId":"t2","version":2,"name":"固废台账","purpose":"出入库 ledger","status":"active","business":"waste"},
      {"id":"t3","name":"维护保养","status":"draft","business":"operations","recordKind":"maintenance"}],
    "workflowTemplates":[
      {"id":"w1","name":"整改流程","status":"active","business":"operations","steps":[{"name":"办理"},{"name":"审核"}]}]})");
}

QCoro::Task<> done() { co_return; }

// Searches the whole subtree by type and object name and returns null when nothing matches. Pass
// the result through shown() where absence is a valid outcome, because direct dereferences rely on
// the widget being there.
template <typename T>
T *child(QWidget *root, const QString &name) {
  return root->findChild<T *>(name);
}

// A null widget counts as not shown, so a negative check passes both for an entry that was never
// created and for one that is hidden. isVisibleTo asks whether the widget would appear once its
// window does, so the answer does not depend on the window being on screen.
bool shown(QWidget *widget) { return widget != nullptr && widget->isVisibleTo(widget->window()); }

// A host that scrolls, as the configuration page does.
QWidget *hostFor(QWidget *panel, QSize size) {
  // The scroll area takes ownership of the panel, so deleting the host deletes the panel too. A
  // caller with a panel on the stack must detach it before deleting the host.
  auto *host = new QWidget;
  auto *layout = new QVBoxLayout(host);
  auto *scroll = new QScrollArea(host);
  // Without this the panel would keep its own size, and resizing the host would not exercise its
  // layout at other widths.
  scroll->setWidgetResizable(true);
  scroll->setWidget(panel);
  layout->addWidget(scroll);
  host->resize(size);
  return host;
}

}  // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data", if there is one. Every test builds its own panel and inputs, so none depends on
// the order they run in.
class RulesPanelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The editable column lists the rule ids whose edit entry must show. The middle row expects only
  // r2, the rule for object s2, which is what the canConfigure callback in the test grants to a
  // non-manager.
  void ruleCardsAndEntries_data() {
    QTest::addColumn<bool>("manager");
    QTest::addColumn<bool>("canEdit");
    QTest::addColumn<QStringList>("editable");
    QTest::newRow("manager") << true << true << QStringList{"r1", "r2", "r3", "r4"};
    QTest::newRow("member with one scope") << false << true << QStringList{"r2"};
    QTest::newRow("neither") << false << false << QStringList{};
  }
  void ruleCardsAndEntries() {
    QFETCH(bool, manager);
    QFETCH(bool, canEdit);
    QFETCH(QStringList, editable);
    // The last two values are canEdit and manager, in that order. Both are bool, so swapping them
    // would compile and quietly test the wrong user.
    RulesPanelInputs inputs{rulesConfig(), std::nullopt, {}, canEdit, manager};
    RecordRulesPanelCallbacks callbacks;
    // Permission is decided per rule: a manager passes for all of them, anyone else only for
    // object s2.
    callbacks.canConfigure = [manager](const Json &rule) {
      return manager || json::toText(json::find(rule, "objectId")) == u"s2";
    };
    EnterpriseRecordRulesPanel panel(inputs, callbacks);
    // The tester watches the model for as long as it lives and turns any inconsistent row signal
    // or index into a test failure. Being declared after the panel, it is destroyed before the
    // model it observes.
    QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QWidget *host = hostFor(&panel, {1280, 720});
    host->show();
    QCOMPARE(panel.model()->rowCount(), 4);
    QCOMPARE(shown(child<QWidget>(&panel, "record-rules-create")), canEdit);
    QCOMPARE(shown(child<QWidget>(&panel, "record-rules-link")), canEdit);
    QCOMPARE(shown(child<QWidget>(&panel, "record-rules-deletion")), manager);
    for (const QString &id : {"r1", "r2", "r3", "r4"}) {
      QWidget *card = panel.cardFor(id);
      QVERIFY(card);
      QCOMPARE(shown(child<QWidget>(card, "record-rule-edit")), editable.contains(id));
      // The manual entry needs permission and a rule whose automatic part is in effect. Only r2
      // qualifies: r1 and r4 have no automaticRuleId, and r3 has one but its sourceMode is
      // "manual".
      QCOMPARE(shown(child<QWidget>(card, "record-rule-manual")), editable.contains(id) && id == u"r2");
    }
    // With a blank name the title is built from the object name plus a suffix. The rule r4 has no
    // object name either, so it falls back to a fixed text.
    QCOMPARE(child<QLabel>(panel.cardFor("r1"), "record-rule-title")->text(), QStringLiteral("脱硫系统运行规则"));
    QCOMPARE(child<QLabel>(panel.cardFor("r4"), "record-rule-title")->text(), QStringLiteral("运行规则待完善"));
    QCOMPARE(child<QLabel>(&panel, "record-rules-deletion-mode")->text(), QStringLiteral("允许授权人员直接删除"));
    // One parameter is a plain string and the other an object with name and unit; both forms must
    // give a chip.
    QCOMPARE(panel.cardFor("r1")->findChildren<kit::Chip *>("record-rule-parameter").size(), 2);
    // Returning to the event loop once lets posted layout requests run, so the geometry checked
    // next is the settled one. The same wait is needed after the resize below.
    QTest::qWait(0);
    VERIFY_LAYOUT(host);
    host->resize(800, 600);
    QTest::qWait(0);
    VERIFY_LAYOUT(host);
    host->setParent(nullptr);
    // The panel lives on the stack but is now a child inside the scroll area. Deleting the host
    // while it is still attached would call delete on a stack object.
    panel.setParent(nullptr);
    delete host;
  }

  // Drives one panel through three input states: a focus that matches no rule, a focus that
  // matches one, and no focus with an empty configuration. Only the last may show the empty state.
  void focusedPanel() {
    RulesPanelInputs inputs{rulesConfig(), j(R"({"objectId":"nobody","objectType":"system"})"), {}, true, true};
    EnterpriseRecordRulesPanel panel(inputs, {});
    panel.show();
    QCOMPARE(panel.model()->rowCount(), 0);
    QVERIFY(!shown(child<QWidget>(&panel, "record-rules-empty")));  // rules exist, none for this object
    // The user is a manager here, so it is the focus that hides the deletion policy entry.
    QVERIFY(!shown(child<QWidget>(&panel, "record-rules-deletion")));
    // Changing the local inputs has no effect until setInputs hands them over. Object s2 has a
    // single rule, r2, hence one row.
    inputs.focus = j(R"({"objectId":"s2","objectType":"system"})");
    panel.setInputs(inputs);
    QCOMPARE(panel.model()->rowCount(), 1);
    inputs.config = Json::object();
    inputs.focus.reset();
    panel.setInputs(inputs);
    QVERIFY(shown(child<QWidget>(&panel, "record-rules-empty")));
  }

  // Which action opens which dialog, and what the save receives.
  void editRouting() {
    RulesPanelInputs inputs{rulesConfig(), std::nullopt, {}, true, true};
    // An entry without a value records that the callback ran without a rule, which is how the link
    // button differs from editing a linked rule.
    QList<std::optional<Json>> linked;
    QList<std::pair<Json, QString>> saved;
    RecordRulesPanelCallbacks callbacks;
    callbacks.onAutomaticRules = [&](std::optional<Json> rule) -> QCoro::Task<> {
      linked << rule;
      co_return;
    };
    callbacks.onSave = [&](Json config, QString reason) -> QCoro::Task<> {
      saved.append({config, reason});
      co_return;
    };
    EnterpriseRecordRulesPanel panel(inputs, callbacks);
    QList<std::pair<std::optional<Json>, bool>> opened;
    EnterpriseRecordRulesPanel::Dialogs dialogs;
    // This editor ignores the submit function and simply returns a row, so the panel itself has to
    // save after the dialog closes. No incoming rule means creation, which yields the id "new".
    dialogs.rule = [&](QWidget *, std::optional<Json> rule, bool manualOnly,
                       EnterpriseRecordRulesPanel::Dialogs::Submit) -> QCoro::Task<std::optional<Json>> {
      opened.append({rule, manualOnly});
      Json row = rule ? *rule : j(R"({"id":"new"})");
      row["name"] = "改名";
      row["_reason"] = "调整";
      co_return row;
    };
    // It answers only when it is given the current mode "direct", so the save checked at the end
    // also proves that the panel passed the configured mode in.
    dialogs.deletionPolicy = [&](QWidget *, QString mode) -> QCoro::Task<std::optional<Json>> {
      if (mode != u"direct") co_return std::nullopt;
      co_return j(R"({"draftDeletionMode":"require_approval","_reason":"收紧"})");
    };
    panel.setDialogs(dialogs);
    panel.show();

    // The rule r2 is linked and mixed, so its edit entry goes to the automatic rules callback with
    // the rule itself, and the editor must stay closed.
    QTest::mouseClick(child<QPushButton>(panel.cardFor("r2"), "record-rule-edit"), Qt::LeftButton);
    // The handlers are coroutines that may finish after the click returns, so results are polled
    // with the QTRY macros instead of being compared at once.
    QTRY_COMPARE(linked.size(), 1);
    QCOMPARE(json::toText(json::find(*linked.first(), "id")), QStringLiteral("r2"));
    QVERIFY(opened.isEmpty());

    // The manual entry of the same rule opens the editor with manualOnly set, and the returned row
    // gives the first save.
    QTest::mouseClick(child<QPushButton>(panel.cardFor("r2"), "record-rule-manual"), Qt::LeftButton);
    QTRY_COMPARE(opened.size(), 1);
    QVERIFY(opened.first().second);
    QTRY_COMPARE(saved.size(), 1);

    QTest::mouseClick(child<QPushButton>(panel.cardFor("r3"), "record-rule-edit"), Qt::LeftButton);
    QTRY_COMPARE(opened.size(), 2);
    QVERIFY(!opened.at(1).second);  // a linked rule in manual mode opens the editor

    QTest::mouseClick(child<QPushButton>(&panel, "record-rules-create"), Qt::LeftButton);
    // The count is cumulative: the manual edit of r2, the edit of r3 and this creation make three.
    QTRY_COMPARE(saved.size(), 3);
    const Json &lastRules = saved.last().first["recordRules"];
    // Four configured rules plus the new one at the end. The inputs were never refreshed after the
    // earlier saves, so each save starts again from the original configuration.
    QCOMPARE(lastRules.size(), size_t(5));
    QCOMPARE(lastRules.back()["id"], Json("new"));
    // The reason travels inside the row as "_reason" and must be split off: it reaches onSave as
    // the second argument and must not be stored with the rule.
    QVERIFY(!lastRules.back().contains("_reason"));
    QCOMPARE(saved.last().second, QStringLiteral("调整"));
    // The edited row replaced its own place.
    QCOMPARE(saved.at(1).first["recordRules"][2]["name"], Json("改名"));
    QCOMPARE(saved.at(1).first["recordRules"][2]["id"], Json("r3"));

    QTest::mouseClick(child<QPushButton>(&panel, "record-rules-link"), Qt::LeftButton);
    QTRY_COMPARE(linked.size(), 2);
    QVERIFY(!linked.last().has_value());

    QTest::mouseClick(child<QWidget>(&panel, "record-rules-deletion"), Qt::LeftButton);
    QTRY_COMPARE(saved.size(), 4);
    QCOMPARE(saved.last().first["draftDeletionMode"], Json("require_approval"));
    QCOMPARE(saved.last().second, QStringLiteral("收紧"));
    // A policy change must leave the rules untouched. The earlier renames are absent because the
    // panel still works from the configuration it was first given.
    QCOMPARE(saved.last().first["recordRules"], rulesConfig()["recordRules"]);
  }

  // A save refused while the editor is open leaves the editor with the row and the reason; a
  // later save of the corrected row goes through and closes it.
  void aRefusedSaveKeepsTheEditor() {
    RulesPanelInputs inputs{rulesConfig(), std::nullopt, {}, true, true};
    QList<Json> saved;
    std::optional<QString> refusal = QStringLiteral("同一条设置已有其他修改，请从对应位置重新编辑后保存");
    RecordRulesPanelCallbacks callbacks;
    callbacks.onSave = [&](Json config, QString) -> QCoro::Task<> {
      saved << config;
      co_return;
    };
    // The exchange hands out the refusal once and clears it. The first save is therefore reported
    // as refused and the second as accepted, although onSave runs both times.
    callbacks.takeSaveRefusal = [&] { return std::exchange(refusal, std::nullopt); };
    EnterpriseRecordRulesPanel panel(inputs, callbacks);
    QList<std::optional<QString>> answers;
    std::optional<Json> closedWith;
    EnterpriseRecordRulesPanel::Dialogs dialogs;
    dialogs.rule = [&](QWidget *, std::optional<Json>, bool,
                       EnterpriseRecordRulesPanel::Dialogs::Submit submit) -> QCoro::Task<std::optional<Json>> {
      // The editor saves twice through the panel, staying open after the first answer.
      Json row = j(R"({"id":"new","name":"巡检","_reason":"新增"})");
      // The submit function answers with the refusal text, or with no value when the save went
      // through. The editor stays open between the two calls and keeps its row.
      answers << co_await submit(row);
      row["name"] = "巡检（改）";
      answers << co_await submit(row);
      closedWith = row;
      co_return row;
    };
    panel.setDialogs(dialogs);
    panel.show();
    QTest::mouseClick(child<QPushButton>(&panel, "record-rules-create"), Qt::LeftButton);
    QTRY_COMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0), std::optional<QString>(QStringLiteral("同一条设置已有其他修改，请从对应位置重新编辑后保存")));
    QCOMPARE(answers.at(1), std::optional<QString>());
    QCOMPARE(saved.size(), 2);  // nothing more once the editor closed with the row it saved
    // Polling cannot prove that something does not happen, so the test waits a little to give a
    // surplus save from the returned row the chance to appear.
    QTest::qWait(20);
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved.last()["recordRules"].back()["name"], Json("巡检（改）"));
    QVERIFY(!saved.last()["recordRules"].back().contains("_reason"));
  }

  // A row confirmed while the page writes waits for that write; entries are disabled meanwhile.
  void writeLock() {
    RulesPanelInputs inputs{rulesConfig(), std::nullopt, {}, true, true};
    int saves = 0;
    RecordRulesPanelCallbacks callbacks;
    callbacks.onSave = [&](Json, QString) -> QCoro::Task<> {
      ++saves;
      co_return;
    };
    EnterpriseRecordRulesPanel panel(inputs, callbacks);
    std::shared_ptr<bool> release = std::make_shared<bool>(false);
    EnterpriseRecordRulesPanel::Dialogs dialogs;
    dialogs.rule = [&](QWidget *, std::optional<Json>, bool,
                       EnterpriseRecordRulesPanel::Dialogs::Submit) -> QCoro::Task<std::optional<Json>> {
      inputs.writing = true;  // the page starts another write while the editor is open
      // The lock is set before the row is returned, so the confirmed row meets a page that is
      // already writing. Doing it after the return would let the save through and test nothing.
      panel.setInputs(inputs);
      co_return j(R"({"id":"n","_reason":"r"})");
    };
    panel.setDialogs(dialogs);
    panel.show();
    QTest::mouseClick(child<QPushButton>(&panel, "record-rules-create"), Qt::LeftButton);
    // Once the button is disabled, the new inputs have reached the entries. The wait that follows
    // then checks that the confirmed row is held back.
    QTRY_VERIFY(!child<QPushButton>(&panel, "record-rules-create")->isEnabled());
    QTest::qWait(20);
    QCOMPARE(saves, 0);
    inputs.writing = false;
    // Clearing the flag is what releases the waiting row: it must be saved exactly once without
    // another click, and the entries must come back.
    panel.setInputs(inputs);
    QTRY_COMPARE(saves, 1);
    QTRY_VERIFY(child<QPushButton>(&panel, "record-rules-create")->isEnabled());
  }

  void templateCardsAndVersions() {
    RulesPanelInputs inputs{templatesConfig(), std::nullopt, {}, true, true};
    TemplatesPanelCallbacks callbacks;
    EnterpriseTemplatesPanel panel(inputs, false, callbacks);
    QAbstractItemModelTester tester(panel.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    panel.resize(1000, 700);
    panel.show();
    QCOMPARE(panel.model()->rowCount(), 3);
    QWidget *t1 = panel.cardFor("t1");
    // The card shows the highest version of t1, which is 3 with the fields a and b, and not
    // version 2 with its single field.
    QCOMPARE(child<QLabel>(t1, "template-facts")->text(), QStringLiteral("运维管理 · 第3版 · 2 个字段"));
    // The template stores only the id u1; the readable name comes from the responsibilities list.
    QCOMPARE(child<QLabel>(t1, "template-objects")->text(), QStringLiteral("一号单元"));
    QWidget *t2 = panel.cardFor("t2");
    // The status row says "active", so this text proves that disabledTemplateIds takes precedence.
    // The disable entry checked further down is hidden for the same reason.
    QCOMPARE(child<QLabel>(t2, "template-status")->text(), QStringLiteral("已停用"));
    {
      // Out of use is muted; in use keeps the accent badge.
      const kit::Theme theme = kit::Theme::application();
      kit::applyThemeTo(&panel, theme);
      const kit::ColorScheme &colors = theme.colors();
      auto *inactive = child<QLabel>(t2, "template-status");
      auto *active = child<QLabel>(t1, "template-status");
      // Styling is applied when a widget is polished, which may not have happened yet, so the
      // palette is read only after forcing it.
      inactive->ensurePolished();
      active->ensurePolished();
      QCOMPARE(inactive->palette().color(inactive->foregroundRole()), colors.onSurfaceVariant);
      QCOMPARE(inactive->palette().color(inactive->backgroundRole()), colors.surfaceContainerHigh);
      QCOMPARE(active->palette().color(active->foregroundRole()), colors.onSecondaryContainer);
      QCOMPARE(active->palette().color(active->backgroundRole()), colors.secondaryContainer);
    }
    QVERIFY(!shown(child<QWidget>(t2, "template-disable")));
    QVERIFY(shown(child<QWidget>(t1, "template-disable")));
    QTRY_COMPARE(panel.cardColumns(), 2);

    panel.showVersions("t1");
    QWidget *dialog = nullptr;
    // The dialog may be a child of the panel's window, the active modal widget or somewhere under
    // another top-level widget, so each place is tried in turn. The assignments inside the
    // condition keep the widget that was found for the checks below, and the whole search repeats
    // until one succeeds.
    QTRY_VERIFY((dialog = panel.window()->findChild<QWidget *>("template-versions-dialog")) ||
                (dialog = QApplication::activeModalWidget()) ||
                [&] {
                  for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (auto *d = w->findChild<QWidget *>("template-versions-dialog")) return (dialog = d) != nullptr;
                    if (w->objectName() == u"template-versions-dialog") return (dialog = w) != nullptr;
                  }
                  return false;
                }());
    // The newest version comes first: index 0 is version 3, current and in use, and index 1 is
    // version 2.
    const auto states = dialog->findChildren<QLabel *>("template-version-state");
    QCOMPARE(states.size(), 2);
    QCOMPARE(states.at(0)->text(), QStringLiteral("当前版本 · 已启用"));
    QCOMPARE(states.at(1)->text(), QStringLiteral("历史版本"));
    QTest::mouseClick(dialog->findChild<QPushButton *>("template-versions-close"), Qt::LeftButton);
  }

  void templateFilters() {
    RulesPanelInputs inputs{templatesConfig(), std::nullopt, {}, true, true};
    EnterpriseTemplatesPanel panel(inputs, false, {});
    panel.resize(900, 700);
    panel.show();
    auto *search = child<kit::AppInlineSearch>(&panel, "templates-search");
    // The text is found in the purpose "出入库 ledger", not in a name. Both rows of t2 contain it,
    // yet they count as one card.
    QTest::keyClicks(search->lineEdit(), "ledg");
    QCOMPARE(panel.filter().query, QStringLiteral("ledg"));
    QCOMPARE(panel.model()->rowCount(), 1);
    // Clearing the query first makes the next counts depend on the chips alone.
    panel.setQuery(QString());
    // The counts show that the filters combine: the chip leaves two of the three cards, adding the
    // inactive status leaves none, and a second click on the chip releases it and brings one card
    // back.
    QTest::mouseClick(child<QWidget>(&panel, "templates-running-chip"), Qt::LeftButton);
    QCOMPARE(panel.model()->rowCount(), 2);
    QTest::mouseClick(child<QWidget>(&panel, "templates-status-inactive"), Qt::LeftButton);
    QCOMPARE(panel.model()->rowCount(), 0);
    QVERIFY(shown(child<QWidget>(&panel, "templates-empty")));
    QTest::mouseClick(child<QWidget>(&panel, "templates-running-chip"), Qt::LeftButton);
    QCOMPARE(panel.model()->rowCount(), 1);

    // A focus object without a record use hides every form template until the restriction is off.
    inputs.focus = j(R"({"business":"operations","objectType":"unit","objectIds":["u1"]})");
    // The status filter is still on inactive at this point. Resetting it makes sure that the zero
    // below comes from the focus and nothing else.
    panel.setStatusFilter(QStringLiteral("all"));
    panel.setInputs(inputs);
    QCOMPARE(panel.model()->rowCount(), 0);
    QVERIFY(shown(child<QWidget>(&panel, "templates-focus-chip")));
    // The click lifts the restriction while the focus stays in the inputs, so all three cards
    // return.
    QTest::mouseClick(child<QWidget>(&panel, "templates-focus-chip"), Qt::LeftButton);
    QCOMPARE(panel.model()->rowCount(), 3);

    // Ctrl+F reaches the search.
    panel.activateWindow();
    QTest::keyClick(&panel, Qt::Key_F, Qt::ControlModifier);
    // A window may never become active on a test platform, in which case hasFocus stays false. The
    // panel's own focusWidget still names the field that would receive the keys.
    QTRY_VERIFY(search->lineEdit()->hasFocus() || QApplication::focusWidget() == search->lineEdit() ||
                search->lineEdit() == panel.focusWidget());
  }

  void templateNarrowAndLayout_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("workflow");
    QTest::newRow("forms wide") << QSize(1280, 720) << false;
    QTest::newRow("forms narrow") << QSize(580, 600) << false;
    QTest::newRow("workflow 800") << QSize(800, 600) << true;
  }
  void templateNarrowAndLayout() {
    QFETCH(QSize, size);
    QFETCH(bool, workflow);
    RulesPanelInputs inputs{templatesConfig(), std::nullopt, {}, true, true};
    // The panel is on the heap because the host ends up owning it through the scroll area, and the
    // unique_ptr then frees both even when a check returns early.
    auto *panel = new EnterpriseTemplatesPanel(inputs, workflow, {});
    std::unique_ptr<QWidget> host(hostFor(panel, size));
    host->show();
    // The expectation uses the panel's actual width, which is smaller than the host's because of
    // the layout margins and the scroll area. It is polled because the width settles only after
    // the layout has run.
    QTRY_COMPARE(panel->isNarrow(), panel->width() < EnterpriseTemplatesPanel::kNarrowBelow);
    QCOMPARE(shown(child<QWidget>(panel, "templates-filters-narrow")), panel->isNarrow());
    if (workflow) {
      // The workflow w1 has two steps, one chip each. The preview entry is checked for absence
      // here, not merely for being hidden.
      QCOMPARE(panel->cardFor("w1")->findChildren<kit::Chip *>("template-step").size(), 2);
      QVERIFY(!child<QWidget>(panel, "template-preview"));
    }
    QTest::qWait(0);
    VERIFY_LAYOUT(host.get());
  }

  void templateWrites() {
    // The user may edit but is not a manager, so what each card offers depends on canConfigure.
    RulesPanelInputs inputs{templatesConfig(), std::nullopt, {}, true, false};
    QList<std::pair<Json, QString>> published;
    QList<std::pair<QString, QString>> disabled;
    TemplatesPanelCallbacks callbacks;
    callbacks.onPublish = [&](Json row, QString reason) -> QCoro::Task<> {
      published.append({row, reason});
      co_return;
    };
    callbacks.onDisable = [&](QString id, QString reason) -> QCoro::Task<> {
      disabled.append({id, reason});
      co_return;
    };
    callbacks.canConfigure = [](const Json &row) { return json::toText(json::find(row, "business")) == u"operations"; };
    EnterpriseTemplatesPanel panel(inputs, false, callbacks);
    // No value means the reason dialog was cancelled. The dialog captures this variable by
    // reference, so assigning it later changes the answer to the next click.
    std::optional<QString> reasonAnswer;
    EnterpriseTemplatesPanel::Dialogs dialogs;
    QList<bool> locked;
    // Records whether the scope was locked, then returns the row it was given, or an empty one,
    // with a reason added. It adds no scope of its own, so any object ids in the published row
    // come from the panel.
    dialogs.edit = [&](QWidget *, std::optional<Json> row, bool scopeLocked) -> QCoro::Task<std::optional<Json>> {
      locked << scopeLocked;
      Json result = row ? *row : Json::object();
      result["_reason"] = "新建";
      co_return result;
    };
    dialogs.disableReason = [&](QWidget *, Json) -> QCoro::Task<std::optional<QString>> { co_return reasonAnswer; };
    panel.setDialogs(dialogs);
    panel.resize(900, 700);
    panel.show();
    // Outside the member's scope: no adjustment and no disabling.
    QVERIFY(!shown(child<QWidget>(panel.cardFor("t2"), "template-edit")));
    QVERIFY(shown(child<QWidget>(panel.cardFor("t2"), "template-preview")));

    QTest::mouseClick(child<QPushButton>(panel.cardFor("t1"), "template-disable"), Qt::LeftButton);
    QTest::qWait(10);
    QVERIFY(disabled.isEmpty());  // "取消" sends nothing
    reasonAnswer = QStringLiteral("不再使用");
    QTest::mouseClick(child<QPushButton>(panel.cardFor("t1"), "template-disable"), Qt::LeftButton);
    QTRY_COMPARE(disabled.size(), 1);
    // Disabling names the current version's id, t1-v3, and not the shared templateId t1.
    QCOMPARE(disabled.first().first, QStringLiteral("t1-v3"));
    QCOMPARE(disabled.first().second, QStringLiteral("不再使用"));

    // Unlike the focus in templateFilters, this one carries a recordKind.
    inputs.focus = j(R"({"business":"operations","objectType":"unit","objectIds":["u1"],"recordKind":"record"})");
    panel.setInputs(inputs);
    QTest::mouseClick(child<QPushButton>(&panel, "templates-create"), Qt::LeftButton);
    QTRY_COMPARE(published.size(), 1);
    // The editor was opened once, and the focus object fixed its scope. The object id u1 in the
    // published row comes from that same focus.
    QCOMPARE(locked, QList<bool>{true});
    QCOMPARE(published.first().first["objectIds"], Json({"u1"}));
    QVERIFY(!published.first().first.contains("_reason"));
    QCOMPARE(published.first().second, QStringLiteral("新建"));

    // Losing edit permission must take effect on a live panel: creating and editing disappear,
    // while the version history stays because it only reads.
    inputs.canEdit = false;
    panel.setInputs(inputs);
    QVERIFY(!shown(child<QWidget>(&panel, "templates-create")));
    QVERIFY(!shown(child<QWidget>(panel.cardFor("t1"), "template-edit")));
    QVERIFY(shown(child<QWidget>(panel.cardFor("t1"), "template-versions")));
  }
};

// The moc include that follows is required because the Q_OBJECT class is defined in this source
// file and not in a header.
VELTRO_TEST_MAIN(RulesPanelsTest)
#include "rules_panels_test.moc"
