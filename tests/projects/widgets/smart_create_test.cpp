// Smart creation offscreen: the state over fake callbacks on a fake clock (list and job views,
// creation retried with the same request id, polling while running, while covered by another page
// and while the review is open, drafts that block checking, confirmation and its failures, stale
// answers), the page drawn at 1280x720 and 800x600, its models under QAbstractItemModelTester, and
// the proposal review (controls by key, hidden fields kept, list and number values, sources).

#include "await_task.h"
#include "account/providers/auth_provider.h"
#include "layout_walker.h"
#include "projects/screens/project_openers.h"
#include "projects/screens/smart_create_screen.h"
#include "projects/controllers/smart_create_state.h"
#include "work/services/enterprise_work_exception.h"
#include "test_main.h"
#include "business/widgets/business_detail_surface.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/dialog_host.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "projects/widgets/smart_create_review.h"

#include <QAbstractItemModelTester>
#include <QCalendarWidget>
#include <QToolButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;

namespace {

// Builds a proposal with a single field, keyed "name", whose value is the text its list row shows.
// canConfirm decides whether the row can be checked, while editable stays true so that the review
// can return a changed copy.
Json proposal(const char *id, bool canConfirm, const char *name) {
  return Json{{"id", id}, {"canConfirm", canConfirm}, {"editable", true},
              {"fields", Json::array({{{"key", "name"}, {"label", "项目名称"}, {"value", name}}})}};
}

// Builds a job with four project entries, of which three are usable: p1 and p3 can be confirmed,
// p2 cannot, and the last is a bare string that the state must drop. This is why the tests expect
// three proposals from it.
Json job(const char *status, int revision = 1) {
  return Json{{"id", "job-1"}, {"title", "三份资料"}, {"status", status}, {"revision", revision},
              {"projects", Json::array({proposal("p1", true, "一期"), proposal("p2", false, "二期"), proposal("p3", true, "三期"), "junk"})}};
}

// The tables are keyed by proposal field key. The review tests depend on what they leave out as
// much as on what they hold: object "zz" and status "odd" have no entry, so those values must
// survive without a label.
SmartChoices choices() {
  SmartChoices table;
  table.insert(QStringLiteral("objectIds"), ChoiceTable{{"a1", "废水总排口"}, {"a2", "废气排口"}});
  table.insert(QStringLiteral("existingProjectId"), ChoiceTable{{"", "新建项目"}, {"p-old", "老项目"}});
  table.insert(QStringLiteral("registrationStatus"), ChoiceTable{{"unknown", "待确认"}, {"in_progress", "办理中"}});
  return table;
}

// Searches the whole subtree by object name and gives null when nothing matches, which the tests
// use to prove that a control is absent. Look a control up again after a rebuild, because the old
// pointer may belong to a removed widget.
template <typename T>
T *child(QWidget *root, const QString &name) {
  return root->findChild<T *>(name);
}

}  // namespace

// Tests drive either the bare state from makeState() or a real page or dialog inside makeWindow().
// The fake callbacks read the members below at the moment they are called, so a test changes the
// next answer by setting a member between two steps. Time moves just when a test advances m_clock,
// so poll timing does not depend on the speed of the machine.
class SmartCreateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  // Qt Test runs this before each test function and each data row, on the same object. A test that
  // sets m_saveError, m_confirmError or m_gate puts it back itself, because those are not reset
  // here.
  void init() {
    kit::setAnimationsEnabled(false);
    m_clock = std::make_unique<async::FakeClock>();
    m_current = true;
    m_onTop = true;
    m_reads = 0;
    m_creates.clear();
    m_failCreate = 0;
    m_jobAnswer = job("running");
    m_review.reset();
  }

  // The window and the state hold raw pointers to the fake clock, so both go first and queued
  // events run before the next init() replaces the clock.
  void cleanup() {
    m_window.reset();
    m_state.reset();
    QCoreApplication::processEvents();
  }

  void listCreateAndPoll() {
    makeState();
    // Both testers attach before the first load so that they watch the models fill. In QtTest mode
    // a broken model signal or index fails the running test.
    QAbstractItemModelTester jobsTester(m_state->jobsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proposalsTester(m_state->proposalsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    awaitTask(m_state->load());
    // load() without an id reads the job list, which makeInputs() fixes at two jobs. It does not
    // touch m_reads, which counts single-job reads.
    QCOMPARE(m_state->jobs().size(), 2);
    QCOMPARE(m_state->jobsModel()->rowCount(), 2);
    // Files with ids of 0 or less are dropped; with none left nothing is created.
    m_picks = {{archive::ArchiveMaterial::fromJson(Json{{"fileId", 0}})}};
    awaitTask(m_state->choose());
    QVERIFY(m_creates.isEmpty() && !m_state->error() && !m_state->requestId());
    // One failure is armed: the first create call finds 1 and throws, the second finds 0 and
    // succeeds.
    m_failCreate = 1;
    m_picks = {{archive::ArchiveMaterial::fromJson(Json{{"fileId", 5}}), archive::ArchiveMaterial::fromJson(Json{{"fileId", 7}}),
                archive::ArchiveMaterial::fromJson(Json{{"fileId", 5}})}};
    awaitTask(m_state->choose());
    QCOMPARE(m_state->error(), std::optional<QString>(QStringLiteral("任务尚未创建成功，所选资料保留，可重试。")));
    // The picked ids 5, 7, 5 collapse to 5, 7 in first-seen order, and they stay pending after the
    // failure so that a retry needs no new pick.
    QCOMPARE(m_state->pendingFileIds(), (QList<qint64>{5, 7}));
    // Copied before the retry, because a successful create clears the request id. The second call
    // has to carry this same id.
    const QString requestId = m_state->requestId().value_or(QString());
    QVERIFY(!requestId.isEmpty());
    awaitTask(m_state->create());
    // Two calls are recorded although the first failed, since the fake notes its arguments before
    // it throws.
    QCOMPARE(m_creates.size(), 2);
    QCOMPARE(m_creates.at(1).second, requestId);
    QCOMPARE(m_creates.at(1).first, (QList<qint64>{5, 7}));
    QVERIFY(!m_state->requestId() && m_state->pendingFileIds().isEmpty());
    QCOMPARE(smartJobId(*m_state->job()), QStringLiteral("job-1"));
    // Running: one poll 3 s after the load.
    QVERIFY(m_state->pollScheduled());
    m_clock->advance(std::chrono::milliseconds(2999));
    // Still zero: the state took the job straight from the create answer without reading it. That
    // answer is "queued", so a queued job is polled just like a running one.
    QCOMPARE(m_reads, 0);
    // The answer changes before the last millisecond, because the poll reads m_jobAnswer when it
    // fires at 2999 + 1 = 3000 ms.
    m_jobAnswer = job("ready", 2);
    m_clock->advance(std::chrono::milliseconds(1));
    QTRY_COMPARE(m_reads, 1);
    QTRY_VERIFY(!m_state->busy());
    QVERIFY(!m_state->pollScheduled());  // ready: polling stops
    QCOMPARE(m_state->proposals().size(), 3);
    QCOMPARE(m_state->proposalsModel()->rowCount(), 3);
  }

  // A poll that falls due while another page covers this one waits, and runs once on top.
  void pollWhileCoveredRunsOnTop() {
    makeState();
    m_jobAnswer = job("running");
    awaitTask(m_state->load(QStringLiteral("job-1")));
    // This first read belongs to load() itself; the counts below are measured from it.
    QCOMPARE(m_reads, 1);
    m_onTop = false;
    m_clock->advance(std::chrono::seconds(3));
    QCOMPARE(m_reads, 1);
    // The timer has fired but the read is held back as due. Another 30 s adds no read, so a
    // covered page does not pile up polls.
    QVERIFY(m_state->pollDue());
    m_clock->advance(std::chrono::seconds(30));
    QCOMPARE(m_reads, 1);
    m_onTop = true;
    m_state->pageOnTop();
    QTRY_COMPARE(m_reads, 2);
    QTRY_VERIFY(!m_state->busy());
    // The due mark was used up by the first call, so a second one reads nothing. The job still
    // runs, and the next poll is already scheduled.
    m_state->pageOnTop();  // once
    QCOMPARE(m_reads, 2);
    QVERIFY(m_state->pollScheduled());
  }

  // No poll while the review is open; closed without a result, a new poll starts.
  void noPollWhileReviewing() {
    makeState();
    // The one-shot keeps the fake review suspended until the test completes it, which holds the
    // state in its editing phase for as long as needed.
    auto review = std::make_shared<kit::OneShot<std::optional<Json>>>();
    m_state->setReview([review](Json) -> QCoro::Task<std::optional<Json>> { co_return co_await *review; });
    awaitTask(m_state->load(QStringLiteral("job-1")));
    // Started, not awaited: edit() cannot finish until the review completes further down, so
    // waiting for it here would never end.
    auto editing = startTask(m_state->edit(m_state->proposals().first()));
    QVERIFY(m_state->editing());
    m_clock->advance(std::chrono::seconds(10));
    // Ten seconds cover more than three poll intervals, yet the count stays at the one read made
    // by load().
    QCOMPARE(m_reads, 1);
    review->complete(std::nullopt);
    QTRY_VERIFY(editing->done);
    QVERIFY(m_state->pollScheduled());
    // The interval counts from the closing of the review, so a full 3 s must pass before the
    // second read.
    m_clock->advance(std::chrono::seconds(3));
    QTRY_COMPARE(m_reads, 2);
  }

  // A draft whose save failed cannot be checked; its row says so; a newer read of the same job
  // keeps the checks; confirmation sends the checked ids in order and its failure keeps them.
  void draftsSelectionAndConfirm() {
    makeState();
    m_jobAnswer = job("ready", 3);
    awaitTask(m_state->load(QStringLiteral("job-1")));
    const QList<Json> proposals = m_state->proposals();
    // p2 has canConfirm false, so the request to check it is ignored rather than stored for later.
    m_state->setChecked(QStringLiteral("p2"), true);  // not confirmable
    QVERIFY(m_state->selected().isEmpty());
    m_state->setChecked(QStringLiteral("p3"), true);
    m_state->setChecked(QStringLiteral("p1"), true);
    // The order is that of checking, p3 before p1, not that of the list. confirm() later sends the
    // ids in this order.
    QCOMPARE(m_state->selected(), (QStringList{"p3", "p1"}));
    awaitTask(m_state->load(QStringLiteral("job-1")));
    QCOMPARE(m_state->selected(), (QStringList{"p3", "p1"}));
    // A nonzero value makes the fake save throw with that code. 409 leads to the message that the
    // job was updated and the input kept.
    m_saveError = 409;
    m_state->setReview([](Json p) -> QCoro::Task<std::optional<Json>> {
      p["fields"][0]["value"] = "一期（修正）";
      co_return p;
    });
    awaitTask(m_state->edit(proposals.first()));
    QCOMPARE(m_state->error(), std::optional<QString>(QStringLiteral("任务已更新。本次输入已保留，请更新任务后重新核对。")));
    QVERIFY(m_state->hasDraft(proposals.first()));
    QVERIFY(!m_state->canCheck(proposals.first()));
    // Keeping the draft also unchecks p1, while p3 is untouched. Otherwise confirm() would send a
    // project whose shown edits were never stored.
    QCOMPARE(m_state->selected(), QStringList{"p3"});
    QCOMPARE(m_state->proposalSubtitle(proposals.first()), QStringLiteral("修改尚未保存，请核对编辑后重试"));
    // The row shows the name from the draft, not the one in the loaded job, so the user still sees
    // the unsaved input.
    QCOMPARE(m_state->proposalsModel()->data(m_state->proposalsModel()->index(0), Qt::DisplayRole).toString(), QStringLiteral("一期（修正）"));
    QCOMPARE(m_lastSave["fields"][0]["value"], Json("一期（修正）"));
    // The save carries the revision of the loaded job, 3.
    QCOMPARE(m_lastRevision, 3);
    m_saveError = 0;
    awaitTask(m_state->edit(proposals.first()));
    QVERIFY(!m_state->hasDraft(proposals.first()));
    // A successful save removes the draft but does not bring the check back, so p1 is checked
    // again and lands after p3.
    m_state->setChecked(QStringLiteral("p1"), true);
    m_confirmError = true;
    awaitTask(m_state->confirm());
    QCOMPARE(m_state->error(), std::optional<QString>(QStringLiteral("所选项目未能确认，请核对缺项或更新后的内容再试。")));
    QCOMPARE(m_state->selected(), (QStringList{"p3", "p1"}));
    m_confirmError = false;
    awaitTask(m_state->confirm());
    QCOMPARE(m_confirmed, (QStringList{"p3", "p1"}));
    QVERIFY(m_state->selected().isEmpty());
    QVERIFY(!m_state->pollScheduled());
  }

  void unknownStatusAndBadProjects() {
    makeState();
    // Three malformed values in one job: an unknown status, projects given as an object instead of
    // an array, and a revision given as text. They must read as Unknown, no proposals and revision
    // 0, without an error.
    m_jobAnswer = Json{{"id", "j"}, {"status", "paused"}, {"projects", {{"a", 1}}}, {"revision", "9"}};
    awaitTask(m_state->load(QStringLiteral("j")));
    QCOMPARE(smartJobStatusLabel(smartJobStatus(*m_state->job())), QStringLiteral("状态待确认"));
    QVERIFY(m_state->proposals().isEmpty());
    QVERIFY(!m_state->pollScheduled());
    QCOMPARE(smartJobRevision(*m_state->job()), 0);
    // A stale answer after the workspace changed is dropped.
    auto gate = std::make_shared<kit::OneShot<Json>>();
    m_gate = gate;
    // With the gate set, readJob suspends in mid-call. That leaves room to change m_current before
    // the answer arrives.
    auto loading = startTask(m_state->load(QStringLiteral("j")));
    m_current = false;
    gate->complete(job("ready"));
    QTRY_VERIFY(loading->done);
    // The status is still the Unknown of the earlier load. Ready here would mean that the late
    // answer had replaced the job.
    QCOMPARE(smartJobStatus(*m_state->job()), SmartJobStatus::Unknown);
    // Dropped so that later reads answer at once instead of awaiting a finished gate.
    m_gate.reset();
  }

  // A switch of unit or identity shows the identity text at once, without another change of the page.
  void identitySwitchShowsAtOnce() {
    makeWindow(QSize(1280, 720));
    m_jobAnswer = job("ready");
    account::AuthProvider auth;
    SmartCreateInputs inputs = makeInputs();
    inputs.identityNotifier = &auth;
    // The page factory captures the raw clock pointer by value; m_clock keeps ownership and
    // outlives the page.
    async::Clock *clock = m_clock.get();
    auto opened = startTask(business::openBusinessDetailSurface(m_home, [inputs, clock] { return new EnterpriseSmartCreateScreen(inputs, clock); }));
    EnterpriseSmartCreateScreen *page = nullptr;
    // QTRY_VERIFY evaluates its whole expression again on each try, so the search repeats until
    // the page exists and is visible.
    QTRY_VERIFY((page = m_window->findChild<EnterpriseSmartCreateScreen *>()) && page->isVisible());
    QTRY_VERIFY(child<QPushButton>(page, QStringLiteral("smart-job-1")));
    QLabel *notCurrent = child<QLabel>(page, QStringLiteral("smart-not-current"));
    QVERIFY(!notCurrent->isVisible());
    Q_EMIT auth.changed();  // a change that leaves the page current redraws nothing
    QVERIFY(child<QPushButton>(page, QStringLiteral("smart-job-1")));
    // Changing the flag tells the page nothing. It is the signal on the next line that makes it
    // ask isCurrent again.
    m_current = false;
    Q_EMIT auth.changed();
    QTRY_VERIFY(notCurrent->isVisible());
    QCOMPARE(notCurrent->text(), QStringLiteral("身份已切换，请返回"));
  }

  // The keyboard keeps its place while the page rebuilds: the first control once the first load
  // enables it, the same control after a refresh.
  void focusSurvivesRebuilds() {
    makeWindow(QSize(1280, 720));
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks need an active window first.
    m_window->activateWindow();
    QTRY_VERIFY(m_window->isActiveWindow());
    // The menu button of the page below keeps the focus while the page opens.
    auto *opener = new QPushButton(QStringLiteral("新建"), m_home);
    opener->show();
    opener->setFocus();
    QTRY_VERIFY(opener->hasFocus());
    SmartCreateInputs inputs = makeInputs();
    async::Clock *clock = m_clock.get();
    auto opened = startTask(business::openBusinessDetailSurface(m_home, [inputs, clock] { return new EnterpriseSmartCreateScreen(inputs, clock); }));
    EnterpriseSmartCreateScreen *page = nullptr;
    QTRY_VERIFY((page = m_window->findChild<EnterpriseSmartCreateScreen *>()) && page->isVisible());
    QTRY_VERIFY(child<QPushButton>(page, QStringLiteral("smart-job-1")));
    // Reads the focus afresh on each call and gives an empty name when nothing has it, so
    // QTRY_COMPARE can poll through a rebuild without touching a null widget.
    const auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    QTRY_COMPARE(focusName(), QStringLiteral("smart-choose"));
    child<QToolButton>(page, QStringLiteral("smart-refresh"))->setFocus();
    const int reads = m_reads;
    // A real key press goes to whatever has the focus, so this also proves that the refresh button
    // took it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTRY_VERIFY(!page->state()->busy());
    QTRY_COMPARE(focusName(), QStringLiteral("smart-refresh"));
    QCOMPARE(m_reads, reads);  // the list was loaded again, not a job
    // A proposal ticked by Space: the teardown hands the focus to the bottom bar, the rebuild takes
    // it back to the box.
    m_jobAnswer = job("ready");
    // The number in the name is the row: row 0 is job-1. Opening it reads m_jobAnswer, which
    // therefore had to be set first.
    child<QPushButton>(page, QStringLiteral("smart-job-0"))->click();
    QTRY_VERIFY(child<QCheckBox>(page, QStringLiteral("smart-check-0")));
    QTRY_VERIFY(child<QPushButton>(page, QStringLiteral("smart-confirm"))->isVisible());
    child<QCheckBox>(page, QStringLiteral("smart-check-0"))->setFocus();
    QTest::keyClick(child<QCheckBox>(page, QStringLiteral("smart-check-0")), Qt::Key_Space);
    QTRY_COMPARE(child<QPushButton>(page, QStringLiteral("smart-confirm"))->text(), QStringLiteral("确认所选项目（1）"));
    QTRY_COMPARE(focusName(), QStringLiteral("smart-check-0"));
    QVERIFY(child<QCheckBox>(page, QStringLiteral("smart-check-0"))->isChecked());
  }

  // The page in the detail surface: the job view, covered by another page and on top again.
  void pageDrawsAndPollsOnTop_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void pageDrawsAndPollsOnTop() {
    QFETCH(QSize, size);
    makeWindow(size);
    m_jobAnswer = job("ready");
    SmartCreateInputs inputs = makeInputs();
    // makeInputs() leaves upload unset; it is given here because the test expects the upload
    // button.
    inputs.upload = []() -> QCoro::Task<> { co_return; };
    async::Clock *clock = m_clock.get();
    auto opened = startTask(business::openBusinessDetailSurface(m_home, [inputs, clock] { return new EnterpriseSmartCreateScreen(inputs, clock); }));
    EnterpriseSmartCreateScreen *page = nullptr;
    QTRY_VERIFY((page = m_window->findChild<EnterpriseSmartCreateScreen *>()) && page->isVisible());
    QTRY_VERIFY(child<QPushButton>(page, QStringLiteral("smart-job-1")));
    QVERIFY(child<QPushButton>(page, QStringLiteral("smart-upload")));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart_list_%1x%2.png").arg(size.width()).arg(size.height()));
    child<QPushButton>(page, QStringLiteral("smart-job-0"))->click();
    QTRY_VERIFY(child<QCheckBox>(page, QStringLiteral("smart-check-0")));
    child<QCheckBox>(page, QStringLiteral("smart-check-0"))->click();
    QTRY_COMPARE(child<QPushButton>(page, QStringLiteral("smart-confirm"))->text(), QStringLiteral("确认所选项目（1）"));
    // Row 1 is p2, which cannot be confirmed, so its box is disabled.
    QVERIFY(!child<QCheckBox>(page, QStringLiteral("smart-check-1"))->isEnabled());
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart_job_%1x%2.png").arg(size.width()).arg(size.height()));

    // Running, covered by a page above: the due poll waits, then runs when that page goes.
    m_jobAnswer = job("running");
    child<QPushButton>(page, QStringLiteral("smart-job-refresh"))->click();
    QTRY_VERIFY(page->state()->pollScheduled());
    // Noted after the refresh has finished, so that the later comparison counts just the held-back
    // poll.
    const int reads = m_reads;
    auto above = startTask(business::openBusinessDetailSurface(page, [] { return new QLabel(QStringLiteral("above")); }));
    QTRY_VERIFY(!page->onTop());
    m_clock->advance(std::chrono::seconds(3));
    QCOMPARE(m_reads, reads);
    // Popping the covering page is all the test does; the page below must notice by itself that it
    // is on top and run the due poll.
    business::popBusinessPage(aboveLabel());
    QTRY_VERIFY(above->done);
    QTRY_COMPARE(m_reads, reads + 1);
  }

  void reviewControlsByKey() {
    makeWindow(QSize(1280, 720));
    // The position in this array is part of the control names: smart-field-5 is
    // registrationStatus, smart-chip-4-zz sits in objectIds and smart-source-7-0 belongs to
    // sampledAt. Inserting a field shifts all later names and the indexes checked on the result.
    const Json p{{"id", "p1"}, {"editable", true}, {"extra", "kept"},
                 {"fields", Json::array({{{"key", "title"}, {"label", "名称"}, {"value", "监测方案"}},
                                         {{"key", "kind"}, {"label", "类型"}, {"value", "monitoring_plan"},
                                          {"options", Json::array({{{"value", "monitoring_plan"}, {"label", "监测方案"}},
                                                                   {{"value", "monitoring_report"}, {"label", "监测报告"}}})}},
                                         {{"key", "metrics"}, {"label", "指标"}, {"value", {"COD", "氨氮"}}},
                                         {{"key", "requiredCount"}, {"label", "次数"}, {"value", 4}},
                                         {{"key", "objectIds"}, {"label", "对象"}, {"value", {"a1", "zz"}}},
                                         {{"key", "registrationStatus"}, {"label", "现状"}, {"value", "odd"}},
                                         {{"key", "requirements"}, {"value", Json::array({{{"id", "r1"}, {"objectId", "a1"}, {"metrics", {"COD"}}, {"requiredCount", 1}}, 3})}},
                                         {{"key", "sampledAt"}, {"value", "2025-01-02"},
                                          {"sources", Json::array({{{"fileId", 41}, {"name", "报告.pdf"}, {"page", 3}},
                                                                   {{"fileId", "42"}}, {{"fileId", std::uint64_t(18446744073709551615ULL)}}, 7})}}})}};
    auto *dialog = new SmartProjectReviewDialog(p, choices(), [this](archive::ArchiveMaterial m) -> QCoro::Task<> {
      m_openedFile = m.fileId;
      co_return;
    }, m_home);
    // Runs in the background, because the task ends when the dialog closes and the test has to
    // work the controls before that.
    auto shown = startTask(kit::DialogHost::execForValue(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("监测方案"));
    QVERIFY(!dialog->fieldShown(2) && dialog->fieldShown(6));  // metrics hidden for a plan, requirements shown
    QVERIFY(child<kit::Chip>(dialog, QStringLiteral("smart-chip-4-zz")));
    // "zz" is missing from the choices but still gets a chip with a general label, so the user can
    // see and remove it.
    QCOMPARE(child<kit::Chip>(dialog, QStringLiteral("smart-chip-4-zz"))->text(), QStringLiteral("原关联对象"));
    // "odd" matches no choice, so the dropdown shows nothing selected. The value must still come
    // back unchanged on save.
    QVERIFY(child<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("smart-field-5"))->isEmpty());
    // Sources: only integer ids open.
    QVERIFY(child<QPushButton>(dialog, QStringLiteral("smart-source-7-0"))->isEnabled());
    QCOMPARE(child<QPushButton>(dialog, QStringLiteral("smart-source-7-0"))->text(), QStringLiteral("报告.pdf · 第3页"));
    // The id "42" is text and the next one, 2^64 - 1, does not fit a signed 64-bit id, so both
    // buttons exist but are disabled. The bare 7 is not an object and gets no button.
    QVERIFY(!child<QPushButton>(dialog, QStringLiteral("smart-source-7-1"))->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, QStringLiteral("smart-source-7-2"))->isEnabled());
    QVERIFY(!child<QPushButton>(dialog, QStringLiteral("smart-source-7-3")));
    child<QPushButton>(dialog, QStringLiteral("smart-source-7-0"))->click();
    QTRY_COMPARE(m_openedFile, 41);
    // The kind switches what shows.
    child<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("smart-field-1"))->didChange(QStringLiteral("monitoring_report"));
    QVERIFY(dialog->fieldShown(2) && !dialog->fieldShown(6));
    child<kit::Chip>(dialog, QStringLiteral("smart-chip-4-zz"))->deleteRequested();
    QTRY_VERIFY(!child<kit::Chip>(dialog, QStringLiteral("smart-chip-4-zz")));
    // Mixes a full-width and an ASCII comma. Both must separate, giving three metrics.
    child<QPlainTextEdit>(dialog, QStringLiteral("smart-field-2"))->setPlainText(QStringLiteral("COD，氨氮,总磷"));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("smart_review.png"));
    child<QPushButton>(dialog, QStringLiteral("smart-review-save"))->click();
    QTRY_VERIFY(shown->done);
    // The dialog returns the edited proposal as JSON text, so it is parsed before the checks.
    const Json out = json::parse(shown->value->toString().toUtf8());
    QCOMPARE(out["extra"], Json("kept"));
    QCOMPARE(out["fields"][1]["value"], Json("monitoring_report"));
    QCOMPARE(out["fields"][2]["value"], Json::array({"COD", "氨氮", "总磷"}));
    // The number 4 went through a text control and comes back as the string "4".
    QCOMPARE(out["fields"][3]["value"], Json("4"));
    QCOMPARE(out["fields"][4]["value"], Json::array({"a1"}));
    QCOMPARE(out["fields"][5]["value"], Json("odd"));
    // The input held an object and a bare 3; the entry that is not an object is dropped, which
    // leaves one.
    QCOMPARE(out["fields"][6]["value"].size(), std::size_t(1));  // hidden, still returned
    QCOMPARE(out["fields"][6]["value"][0]["id"], Json("r1"));
  }

  // The review's date picker starts on the UTC+8 day of the stored time and writes the picked day.
  void reviewDatePickerInUtc8() {
    makeWindow(QSize(1280, 720));
    const Json p{{"id", "p1"}, {"editable", true}, {"fields", Json::array({{{"key", "issuedAt"}, {"value", "2025-01-01T16:30:00Z"}}})}};
    auto *dialog = new SmartProjectReviewDialog(p, choices(), {}, m_home);
    auto shown = startTask(kit::DialogHost::execForValue(dialog));
    QTRY_VERIFY(dialog->isVisible());
    child<QToolButton>(dialog, QStringLiteral("smart-field-0-pick"))->click();
    QCalendarWidget *calendar = nullptr;
    QTRY_VERIFY((calendar = m_window->findChild<QCalendarWidget *>(QStringLiteral("date-picker-calendar"))) && calendar->isVisible());
    // 16:30 UTC on 1 January plus 8 hours is 00:30 on 2 January, so the calendar must open on the
    // 2nd.
    QCOMPARE(calendar->selectedDate(), QDate(2025, 1, 2));
    calendar->setSelectedDate(QDate(2025, 3, 4));
    QPushButton *ok = nullptr;
    // More than one widget may carry this name, so the visible one is taken.
    for (QPushButton *button : m_window->findChildren<QPushButton *>(QStringLiteral("date-picker-ok"))) {
      if (button->isVisible()) ok = button;
    }
    QVERIFY(ok);
    ok->click();
    QTRY_COMPARE(dialog->texts().value(0), QStringLiteral("2025-03-04"));
    child<QPushButton>(dialog, QStringLiteral("smart-review-save"))->click();
    QTRY_VERIFY(shown->done);
    // The stored time of day is gone: a picked day is saved as a plain date.
    QCOMPARE(json::parse(shown->value->toString().toUtf8())["fields"][0]["value"], Json("2025-03-04"));
  }

  void reviewReadOnly() {
    makeWindow(QSize(800, 600));
    // There is no "editable" key, and its absence means read-only. The object ids come as one
    // string that the dialog splits at the "、" into chips a1 and a2.
    const Json p{{"id", "p1"}, {"fields", Json::array({{{"key", "objectIds"}, {"value", "a1、a2"}}, {{"key", "note"}, {"value", "x"}}})}};
    auto *dialog = new SmartProjectReviewDialog(p, choices(), {}, m_home);
    auto shown = startTask(kit::DialogHost::execForValue(dialog));
    QTRY_VERIFY(dialog->isVisible());
    // Neither a name nor a title is among the fields, so the general title is used.
    QCOMPARE(dialog->title(), QStringLiteral("待核对项目"));
    QVERIFY(!dialog->editable());
    QVERIFY(!child<QPushButton>(dialog, QStringLiteral("smart-review-save")));
    QVERIFY(!child<QWidget>(dialog, QStringLiteral("smart-add-0")));
    QVERIFY(!child<kit::Chip>(dialog, QStringLiteral("smart-chip-0-a1"))->isDeletable());
    QVERIFY(child<QPlainTextEdit>(dialog, QStringLiteral("smart-field-1"))->isReadOnly());
    child<QPushButton>(dialog, QStringLiteral("smart-review-close"))->click();
    QTRY_VERIFY(shown->done);
    // Closing without a save yields an invalid QVariant, which callers can tell apart from a saved
    // proposal.
    QVERIFY(!shown->value->isValid());
  }

  void openerHelpers() {
    QCOMPARE(smartCreateTitle(QStringLiteral("permits")), QStringLiteral("环保手续智能新建"));
    QCOMPARE(smartCreateTitle(QStringLiteral("x")), QStringLiteral("业务智能新建"));
    // One project and two entries, of which the one with kind "other" must not appear among the
    // plans.
    const work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(
        Json{{"actor", {{"isManager", true}}},
             {"projects", Json::array({{{"id", 3}, {"name", "一期"}}})},
             {"businessEntries", Json::array({{{"id", "plan-1"}, {"kind", "monitoring_plan"}, {"title", "年度方案"}}, {{"id", "x"}, {"kind", "other"}}})}});
    const SmartChoices table = smartCreateChoices(workbench);
    // The numeric project id 3 becomes the text "3", and an entry with an empty id for a new
    // project comes first.
    QCOMPARE(table.value(QStringLiteral("existingProjectId")), (ChoiceTable{{"", "新建项目"}, {"3", "一期"}}));
    QCOMPARE(table.value(QStringLiteral("planId")), (ChoiceTable{{"plan-1", "年度方案"}}));
    QVERIFY(offersSmartCreate(QStringLiteral("monitoring"), workbench, true));
    QVERIFY(!offersSmartCreate(QStringLiteral("waste"), workbench, true));
    QVERIFY(!offersSmartCreate(QStringLiteral("permits"), workbench, false));
    // The entry 5 is skipped because it is not an object, and the numeric key 7 turns into the
    // text "7".
    QCOMPARE(smartProposalFieldMap(Json{{"fields", Json::array({{{"key", "a"}, {"value", 1}}, 5, {{"key", 7}, {"value", "x"}}})}}),
             (Json{{"a", 1}, {"7", "x"}}));
  }

 private:
  // Finds the covering page by its text, since popBusinessPage() needs a widget from the page to
  // close. Gives null when that page is not open.
  QWidget *aboveLabel() const {
    for (QLabel *label : m_window->findChildren<QLabel *>()) {
      if (label->text() == u"above") return label;
    }
    return nullptr;
  }

  // Puts a root navigator with a plain label as home page into a window of the given size. The
  // dialogs and detail pages are opened from m_home, so this must run before them.
  void makeWindow(QSize size) {
    m_window = std::make_unique<QWidget>();
    m_window->resize(size);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_home = new QLabel(QStringLiteral("home"));
    m_navigator->push(m_home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // The lambdas capture this and read the members when called. The fixture must therefore outlive
  // the states and pages that hold them, which cleanup() sees to.
  SmartCreateInputs makeInputs() {
    SmartCreateInputs inputs;
    inputs.title = QStringLiteral("环保手续智能新建");
    inputs.choices = choices();
    inputs.isCurrent = [this] { return m_current; };
    inputs.loadJobs = [this]() -> QCoro::Task<QList<Json>> {
      co_return QList<Json>{job("running"), Json{{"id", "job-2"}, {"status", "failed"}}};
    };
    inputs.readJob = [this](QString) -> QCoro::Task<Json> {
      // Counted before the gate, so a read that is still waiting is already included.
      ++m_reads;
      if (m_gate) co_return co_await *m_gate;
      co_return Json(m_jobAnswer);
    };
    inputs.createJob = [this](QList<qint64> ids, QString requestId) -> QCoro::Task<Json> {
      m_creates.append({ids, requestId});
      // The check decrements on each call, successful or not, so the counter falls below zero. Set
      // it again before arming another failure.
      if (m_failCreate-- > 0) throw std::runtime_error("lost");
      co_return job("queued");
    };
    inputs.saveProject = [this](QString, qint64 revision, Json project) -> QCoro::Task<Json> {
      // Recorded before the possible throw, so a test can inspect what a failed save tried to
      // send.
      m_lastSave = project;
      m_lastRevision = revision;
      if (m_saveError) throw work::EnterpriseWorkException(QStringLiteral("任务已更新"), m_saveError);
      co_return Json(m_jobAnswer);
    };
    inputs.confirmProjects = [this](QString, qint64, QStringList ids) -> QCoro::Task<Json> {
      // Throws before the ids are noted, so m_confirmed holds the ids of successful confirmations
      // alone.
      if (m_confirmError) throw std::runtime_error("lost");
      m_confirmed = ids;
      co_return job("confirmed");
    };
    inputs.pickMaterials = [this]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      // Each call takes one prepared pick from the front; with none left it answers that nothing
      // was chosen.
      if (m_picks.isEmpty()) co_return std::nullopt;
      co_return m_picks.takeFirst();
    };
    inputs.openMaterial = [](archive::ArchiveMaterial) -> QCoro::Task<> { co_return; };
    return inputs;
  }

  // Needs the clock from init(). The on-top callback reads m_onTop at each call, so tests cover
  // and uncover the page by flipping that flag.
  void makeState() {
    m_state = std::make_unique<SmartCreateState>(makeInputs(), m_clock.get());
    m_state->setOnTop([this] { return m_onTop; });
  }

  std::unique_ptr<async::FakeClock> m_clock;
  std::unique_ptr<SmartCreateState> m_state;
  std::unique_ptr<QWidget> m_window;
  // Owned by m_window through its layout, as a plain pointer that is valid until cleanup() drops
  // the window.
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
  bool m_current = true;
  bool m_onTop = true;
  int m_reads = 0;
  QList<std::pair<QList<qint64>, QString>> m_creates;
  int m_failCreate = 0;
  Json m_jobAnswer;
  Json m_lastSave;
  qint64 m_lastRevision = 0;
  // Error code for the fake save to throw; 0 lets it succeed.
  qint64 m_saveError = 0;
  bool m_confirmError = false;
  QStringList m_confirmed;
  QList<QList<archive::ArchiveMaterial>> m_picks;
  // While set, readJob waits for it and answers with its value instead of m_jobAnswer.
  std::shared_ptr<kit::OneShot<Json>> m_gate;
  std::shared_ptr<kit::OneShot<std::optional<Json>>> m_review;
  qint64 m_openedFile = 0;
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
VELTRO_TEST_MAIN(SmartCreateTest)
#include "smart_create_test.moc"
