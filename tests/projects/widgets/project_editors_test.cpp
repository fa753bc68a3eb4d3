// The project editor, the asset editor and the project timeline offscreen, driven by objectName
// against the fake service: validation order, certificate mode, the procedure dialog's defaults,
// the draft guard after typing and undoing, name resolution and retry, one request id kept across
// a failed save, 409 and service errors, days picked as UTC+8 days on a machine east of UTC+8, the
// relation dialog with 8 and 9 candidates, read-only assets, the timeline's order and texts, and
// the layout check at 1280x720 and 800x600.

#include "await_task.h"
#include "fake_service.h"
#include "layout_walker.h"
#include "projects/models/project_rows.h"
#include "account/providers/auth_provider.h"
#include "projects/screens/asset_editor_screen.h"
#include "projects/screens/project_editor_screen.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "unsaved_leave.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/unsent_input_store.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/form_field.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "projects/widgets/project_timeline.h"
#include "projects/widgets/project_widgets.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QToolButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::projects;
using namespace veltro::test;

namespace {

// Replies are registered under this path, so it has to begin with the same prefix that init() puts
// into the client's baseUrl.
const QString kPath = QStringLiteral("/service_app_3/api/enterprise_workflows.php");

// The two names differ by ".pdf", which lets a test tell which one a row shows: "资料43.pdf" is the
// original name, while "资料71" is the display name, shown because names() clears the original one
// for 71.
archive::ArchiveMaterial material(qint64 id, const QString &name) {
  archive::ArchiveMaterial m;
  m.fileId = id;
  m.displayName = name;
  m.originalName = name + QStringLiteral(".pdf");
  return m;
}

// The ids come in mixed forms: 41 as text, 42 and 43 as numbers, and "x", which is no number at
// all. The "x" and the event's extra key "keep" have to come back unchanged when the project is
// saved. The revision 4 returns as expectedRevision, and filingAt falls on different days in UTC
// and in UTC+8.
Json storedProject() {
  return Json{{"id", "p1"},
              {"revision", 4},
              {"name", "年产5万吨涂料项目"},
              {"stage", "operating"},
              {"certificateFileId", "41"},
              {"filingAt", "2021-03-01T16:00:00.000Z"},
              {"stageEvidenceFileIds", {42}},
              {"procedureFileIds", {43, "x"}},
              {"procedureEvents", Json::array({{{"type", "eia_approval"}, {"title", "环评批复"}, {"datePrecision", "day"},
                                                {"occurredAt", "2020-06-01"}, {"fileIds", {43}}, {"keep", "me"},
                                                {"evidence", {{"fileId", 43}, {"location", "第2页"}, {"quote", ""}}}}})}};
}

// Gives null when no descendant has both this type and this name, which the tests use to check
// that a control is absent. Hidden widgets are found as well, so absence and invisibility are two
// separate checks.
template <typename T>
T *child(QWidget *root, const QString &name) {
  return root->findChild<T *>(name);
}

// Shown whole inside the scroll area around it.
bool shownInScroll(QWidget *widget) {
  // isVisible() stays true for a widget that is merely scrolled out of view, so it can only rule
  // widgets out here; the geometry below decides the rest.
  if (!widget || !widget->isVisible()) return false;
  // The nearest scroll area decides, and outer ones are not looked at. The widget's rectangle is
  // moved into viewport coordinates and must lie wholly inside: in a viewport 400 high, a row 40
  // high at y = 380 ends at 419 and does not count as shown.
  for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (auto *area = qobject_cast<QScrollArea *>(up)) {
      return area->viewport()->rect().contains(QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
    }
  }
  // With no scroll area around it, a visible widget counts as shown whole.
  return true;
}

}  // namespace

// Drives the real editors in a real window against a fake HTTP service. init() builds both anew
// for each test, and openProject() and openAsset() hand the editors callbacks that read the
// fixture's members when called, so a test can change m_current, m_picks or m_namesFail while a
// page is open. m_identityNotifier is the exception: its value is copied at opening and must be
// set before.
class ProjectEditorsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { kit::applyTheme(*qApp, kit::Theme::application()); }

  void init() {
    kit::setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_home = new QLabel(QStringLiteral("home"));
    // The home label gives the navigator its first route, and it is also the widget from which
    // openProject() and openAsset() open the editors.
    m_navigator->push(m_home, kit::RouteSettings{QStringLiteral("/"), {}, {}, {}});
    m_window->show();
    // The tests check visibility and keyboard focus, which mean something only once the window is
    // really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_service = std::make_unique<FakeService>();
    // The client's address is built from origin() a few lines below, so the service has to be
    // running first.
    QVERIFY(m_service->start());
    work::EnterpriseWorkService::Options options;
    options.baseUrl = m_service->origin() + QStringLiteral("/service_app_3/api");
    m_work = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent-1"), QStringLiteral("tok"), options);
    // Qt Test runs the test functions and their data rows on one instance of this class, so values
    // left by the test before must be put back here.
    m_current = true;
    m_picks.clear();
    m_opened.clear();
    m_nameCalls = 0;
    m_namesFail = false;
  }

  void cleanup() {
    // The order matters: the editors hold the raw pointer to m_work, so the window with its pages
    // goes first, pending events run next, and only then are the client and the service destroyed.
    m_window.reset();
    QCoreApplication::processEvents();
    m_work.reset();
    m_service.reset();
  }

  // A new project: the name is required first, then the stage's evidence; the first save fails and
  // the retry carries the same request id; no "id", no "expectedRevision", no certificate.
  void newProjectValidatesAndRetriesWithOneRequestId_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void newProjectValidatesAndRetriesWithOneRequestId() {
    QFETCH(QSize, size);
    m_window->resize(size);
    // The first POST loses its connection without an answer and the second succeeds. Saves refused
    // by validation must not reach the service, or they would use up these replies.
    m_service->onSequence("POST", kPath, {FakeReply::closeWithoutAnswer(), FakeReply::ok({{"id", "p9"}})});
    auto opened = openProject(std::nullopt);
    EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    // An editor that has just opened counts as clean, although it already holds default values.
    QVERIFY(!page->guard()->isDirty());
    child<QPushButton>(page, QStringLiteral("project-save"))->click();
    QTRY_COMPARE(child<kit::FormField>(page, QStringLiteral("project-name-container"))->error(), QStringLiteral("请填写项目名称或说明"));
    // The spaces around the name are there for two later checks: the field keeps them after the
    // failed save, while the request carries the trimmed "二期扩建".
    typeInto(child<kit::FormField>(page, QStringLiteral("project-name-container"))->input(), QStringLiteral("  二期扩建  "));
    QVERIFY(page->guard()->isDirty());
    child<QToolButton>(page, QStringLiteral("project-scope-header"))->click();
    // "planning" is a confirmed stage and needs an evidence original. None is attached, so the
    // next save is refused now that the name is no longer missing.
    child<kit::AppDropdownButtonFormField>(page, QStringLiteral("project-stage"))->didChange(QStringLiteral("planning"));
    child<QPushButton>(page, QStringLiteral("project-save"))->click();
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("project-error"))->text(), QStringLiteral("请关联确认项目阶段的实际依据"));
    // Both refusals so far came from the page itself; nothing has been sent.
    QCOMPARE(m_service->requests().size(), 0);
    // "unconfirmed" needs no evidence, which clears the way for the save below.
    child<kit::AppDropdownButtonFormField>(page, QStringLiteral("project-stage"))->didChange(QStringLiteral("unconfirmed"));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("project_new_%1x%2.png").arg(size.width()).arg(size.height()));

    // Ctrl+S saves too, even while the name field has the focus. The retry further down uses the
    // button, so both ways lead through the same request id.
    QTest::keyClick(child<kit::FormField>(page, QStringLiteral("project-name-container"))->input(), Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("project-error"))->text(), QString::fromUtf16(EnterpriseProjectEditor::kFailedText));
    QCOMPARE(child<kit::FormField>(page, QStringLiteral("project-name-container"))->text(), QStringLiteral("  二期扩建  "));
    // Index 0 is the save by keyboard, since the two refused saves left no request behind.
    const Json first = requestJson(m_service->requests().at(0));
    QVERIFY(!first.contains("id") && !first.contains("expectedRevision") && !first.contains("certificateFileId"));
    QCOMPARE(first["name"], Json("二期扩建"));
    QCOMPARE(first["registrationStatus"], Json("unknown"));
    // A date nobody picked is sent as null.
    QCOMPARE(first["filingAt"], Json());
    child<QPushButton>(page, QStringLiteral("project-save"))->click();
    QTRY_VERIFY(opened->done);
    const Json second = requestJson(m_service->requests().at(1));
    // The service may have carried out the first save and lost only the answer. The unchanged id
    // lets it recognise the retry instead of creating a second project.
    QCOMPARE(second["requestId"], first["requestId"]);
    // The page closes with the saved object as JSON text in a QVariant, so the result has to be
    // parsed before its id can be read.
    QCOMPARE(json::parse(opened->value->toString().toUtf8())["id"], Json("p9"));
  }

  // A stored project: names resolve (one fails and is retried), the certificate reads from text,
  // a second certificate needs the change reason, and the stored dates read in UTC+8.
  void storedProjectNamesCertificateAndConflict() {
    // Must be set before the page opens, because the page asks for the names on its own while
    // opening. names() then leaves out 43 and still resolves the other ids.
    m_namesFail = true;
    m_service->on("POST", kPath, FakeReply::error(409, QStringLiteral("记录已变化"), 409));
    // Each click on the certificate button takes one list from the front: first the two materials
    // that are refused, then the single one that is accepted.
    m_picks.append(QList<archive::ArchiveMaterial>{material(50, QStringLiteral("新备案证")), material(51, QStringLiteral("另一份"))});
    m_picks.append(QList<archive::ArchiveMaterial>{material(50, QStringLiteral("新备案证"))});
    auto opened = openProject(storedProject());
    EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    // Name loading is asynchronous, and before it ends a row could still show a text that is only
    // provisional.
    QTRY_VERIFY(!page->isLoadingNames());
    QCOMPARE(child<QLabel>(page, QStringLiteral("project-names-error"))->text(), QStringLiteral("部分原件名称未取得"));
    // A missing name costs only its own row a fallback text; the certificate below still shows its
    // resolved name.
    QCOMPARE(child<ProjectMaterialRow>(page, QStringLiteral("project-material-43"))->name(), QStringLiteral("原件名称未取得"));
    // The certificate id is stored as the text "41" and is still looked up as the number 41, for
    // which names() builds "备案证41".
    QCOMPARE(child<ProjectMaterialRow>(page, QStringLiteral("project-certificate-row"))->name(), QStringLiteral("备案证41.pdf"));
    QCOMPARE(child<QLabel>(page, QStringLiteral("project-certificate-note"))->text(), QStringLiteral("已绑定"));
    m_namesFail = false;
    // The retry asks names() again, now with m_namesFail off, so 43 resolves and the error label
    // disappears from the page altogether.
    child<QPushButton>(page, QStringLiteral("project-names-retry"))->click();
    QTRY_COMPARE(child<ProjectMaterialRow>(page, QStringLiteral("project-material-43"))->name(), QStringLiteral("资料43.pdf"));
    QVERIFY(!child<QLabel>(page, QStringLiteral("project-names-error")));
    child<QToolButton>(page, QStringLiteral("project-scope-header"))->click();
    // 2021-03-01T16:00Z is 2021-03-02 in UTC+8 (and 2021-03-02 05:00 in Auckland).
    QCOMPARE(child<ProjectDateRow>(page, QStringLiteral("project-filing-date"))->value(), QStringLiteral("2021-03-02"));
    // Loading names, retrying them and opening a section are not edits, so the page can still be
    // left without a question.
    QVERIFY(!page->guard()->isDirty());

    // Two materials in certificate mode change nothing; one replaces the certificate.
    child<QPushButton>(page, QStringLiteral("project-certificate-pick"))->click();
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("project-error"))->text(), QStringLiteral("请选择一份备案证原件"));
    // The refused choice of two leaves the stored certificate 41 in place.
    QCOMPARE(page->certificateId(), std::optional<qint64>(41));
    child<QPushButton>(page, QStringLiteral("project-certificate-pick"))->click();
    QTRY_COMPARE(page->certificateId(), std::optional<qint64>(50));
    // The note tells a stored binding from a pending one: "已绑定" while 41 is in use, "保存后绑定" for
    // 50, which the service does not know of yet.
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("project-certificate-note"))->text(), QStringLiteral("保存后绑定"));
    QCOMPARE(child<QPushButton>(page, QStringLiteral("project-save"))->text(), QStringLiteral("保存并绑定备案证"));
    // A picked certificate does not turn up among the procedure materials as well; the request
    // below confirms this with procedureFileIds unchanged.
    QVERIFY(!child<QWidget>(page, QStringLiteral("project-material-50")));
    child<QPushButton>(page, QStringLiteral("project-save"))->click();
    // Replacing 41 by 50 changes an existing binding, so a reason is demanded before anything is
    // sent.
    QTRY_COMPARE(child<kit::FormField>(page, QStringLiteral("project-reason-container"))->error(), QStringLiteral("请说明变更原因，原绑定记录将保留"));
    QCOMPARE(m_service->requests().size(), 0);
    typeInto(child<kit::FormField>(page, QStringLiteral("project-reason-container"))->input(), QStringLiteral("换发新证"));
    child<QPushButton>(page, QStringLiteral("project-save"))->click();
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("project-error"))->text(), QString::fromUtf16(EnterpriseProjectEditor::kConflictText));
    const Json sent = requestJson(m_service->lastRequest());
    QCOMPARE(sent["id"], Json("p1"));
    // The revision read with the project goes back as it was, which is how the service can notice
    // that someone else saved in between and answer 409.
    QCOMPARE(sent["expectedRevision"], Json(4));
    QCOMPARE(sent["certificateFileId"], Json(50));
    QCOMPARE(sent["procedureFileIds"], Json::array({43, "x"}));  // as stored; the new certificate is not added
    QCOMPARE(sent["reason"], Json("换发新证"));
    // The stored instant returns exactly as it came, although the page shows it as the day
    // 2021-03-02. Turning it into a day for display must not alter what is sent.
    QCOMPARE(sent["filingAt"], Json("2021-03-01T16:00:00.000Z"));
    // "keep" is a key the editor has no field for; it must survive the round trip, or saving would
    // drop data written elsewhere.
    QCOMPARE(sent["procedureEvents"][0]["keep"], Json("me"));
    // After a conflict the page stays open with what was typed.
    QVERIFY(!opened->done);
  }

  // The procedure dialog: without candidates it does not open; a new event takes the type's label
  // as its title and an unknown precision sends no date; an edit keeps its title and other keys.
  void procedureDialog() {
    auto opened = openProject(std::nullopt);
    EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    child<QPushButton>(page, QStringLiteral("project-events-add"))->click();
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("project-error"))->text(), QStringLiteral("请先添加本项手续的依据原件"));
    QVERIFY(!visibleDialog());
    // Material 61 becomes the one candidate for evidence, which is what the dialog was missing a
    // moment ago.
    m_picks.append(QList<archive::ArchiveMaterial>{material(61, QStringLiteral("环评报告"))});
    child<QPushButton>(page, QStringLiteral("project-materials-add"))->click();
    QTRY_VERIFY(child<QWidget>(page, QStringLiteral("project-material-61")));
    child<QPushButton>(page, QStringLiteral("project-events-add"))->click();
    QDialog *dialog = nullptr;
    // The assignment sits inside the macro, so the lookup is repeated until a dialog is visible,
    // and the pointer is ready for use afterwards.
    QTRY_VERIFY((dialog = visibleDialog()));
    auto *title = child<kit::FormField>(dialog, QStringLiteral("procedure-title-container"));
    QCOMPARE(title->text(), QStringLiteral("环评编制"));
    // The precision starts as "unknown", where a date makes no sense, so the date field exists but
    // is hidden.
    QVERIFY(!child<kit::FormField>(dialog, QStringLiteral("procedure-date-container"))->isVisible());
    child<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("procedure-type"))->didChange(QStringLiteral("project_filing"));
    // In a new event the title follows the type: "环评编制" gives way to "项目备案". A stored event
    // behaves differently, as the end of this test shows.
    QCOMPARE(title->text(), QStringLiteral("项目备案"));
    child<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("procedure-precision"))->didChange(QStringLiteral("year"));
    QVERIFY(child<kit::FormField>(dialog, QStringLiteral("procedure-date-container"))->isVisible());
    // Both fields are empty, so both get their error in one go; only the focus goes to one of
    // them, the first.
    child<QPushButton>(dialog, QStringLiteral("procedure-save"))->click();
    QCOMPARE(child<kit::FormField>(dialog, QStringLiteral("procedure-date-container"))->error(), QStringLiteral("请按原件填写日期"));
    QCOMPARE(child<kit::FormField>(dialog, QStringLiteral("procedure-location-container"))->error(), QStringLiteral("请保留原件位置或原文依据"));
    // The first refused field takes the focus; once it is right, the next one, brought into view.
    QTRY_COMPARE(QApplication::focusWidget(), child<kit::FormField>(dialog, QStringLiteral("procedure-date-container"))->input());
    // "2019" fits the precision "year", so the next save is held back by the location alone and
    // the focus must move on to it.
    typeInto(child<kit::FormField>(dialog, QStringLiteral("procedure-date-container"))->input(), QStringLiteral("2019"));
    child<QPushButton>(dialog, QStringLiteral("procedure-save"))->click();
    auto *location = child<kit::FormField>(dialog, QStringLiteral("procedure-location-container"));
    QTRY_COMPARE(QApplication::focusWidget(), location->input());
    QTRY_VERIFY(shownInScroll(location));
    // Back to "unknown" with 2019 still typed in the field: the saved event must have a null date,
    // so the precision decides and not the leftover text.
    child<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("procedure-precision"))->didChange(QStringLiteral("unknown"));
    typeInto(child<kit::FormField>(dialog, QStringLiteral("procedure-location-container"))->input(), QStringLiteral(" 第1页 "));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("project_procedure_dialog.png"));
    child<QPushButton>(dialog, QStringLiteral("procedure-save"))->click();
    QTRY_COMPARE(page->procedureEvents().size(), 1);
    const Json event = page->procedureEvents().first();
    QCOMPARE(event["type"], Json("project_filing"));
    QCOMPARE(event["title"], Json("项目备案"));
    QCOMPARE(event["occurredAt"], Json());
    // Only candidate 61 exists, and it is attached to the event without any choice made in this
    // test.
    QCOMPARE(event["fileIds"], Json::array({61}));
    QCOMPARE(event["evidence"]["location"], Json("第1页"));
    // Editing: switching the type keeps the title.
    QTRY_VERIFY(!visibleDialog());
    child<QPushButton>(page, QStringLiteral("project-event-0"))->click();
    QTRY_VERIFY((dialog = visibleDialog()));
    child<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("procedure-type"))->didChange(QStringLiteral("eia_approval"));
    QCOMPARE(child<kit::FormField>(dialog, QStringLiteral("procedure-title-container"))->text(), QStringLiteral("项目备案"));
    // Cancel has to throw away the type chosen in the dialog; the stored event still reads
    // "project_filing" below.
    child<QPushButton>(dialog, QStringLiteral("procedure-cancel"))->click();
    QTRY_VERIFY(!visibleDialog());
    QCOMPARE(page->procedureEvents().first()["type"], Json("project_filing"));
  }

  // A stage or procedure type this client does not know stays chosen under its own text and is
  // sent back unchanged.
  void unknownChoicesKeepTheirValue() {
    // The known values of the stored project are overwritten with ones that are missing from the
    // client's choices, as a newer service might send them.
    Json project = storedProject();
    project["stage"] = "relocating";
    project["procedureEvents"][0]["type"] = "special_permit";
    auto opened = openProject(project);
    EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    auto *stage = child<kit::AppDropdownButtonFormField>(page, QStringLiteral("project-stage"));
    QVERIFY(stage);
    QCOMPARE(stage->value(), QVariant(QStringLiteral("relocating")));
    // A dropdown that cannot match its value could fall back to looking empty, and the next save
    // would then lose the stored stage.
    QVERIFY(!stage->isEmpty());
    child<QPushButton>(page, QStringLiteral("project-event-0"))->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = visibleDialog()));
    auto *type = child<kit::AppDropdownButtonFormField>(dialog, QStringLiteral("procedure-type"));
    QCOMPARE(type->value(), QVariant(QStringLiteral("special_permit")));
    QVERIFY(!type->isEmpty());
    // Nothing is changed in the dialog. The stored event already has its date, evidence file and
    // location, so the save passes validation and writes the unknown type back.
    child<QPushButton>(dialog, QStringLiteral("procedure-save"))->click();
    QTRY_VERIFY(!visibleDialog());
    QCOMPARE(page->procedureEvents().first()["type"], Json("special_permit"));
    QCOMPARE(page->procedureEvents().first()["title"], Json("环评批复"));
  }

  // A picked day is a UTC+8 day: 2024-02-29 is sent as 16:00 UTC of the day before, whatever the
  // machine's zone (Auckland here), and shown as picked.
  void pickedDayIsAUtc8Day() {
    m_service->on("POST", kPath, FakeReply::ok({{"id", "p9"}}));
    auto opened = openProject(std::nullopt);
    EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    typeInto(child<kit::FormField>(page, QStringLiteral("project-name-container"))->input(), QStringLiteral("三期"));
    child<QToolButton>(page, QStringLiteral("project-scope-header"))->click();
    // A leap day also shows that the step back over midnight keeps to the calendar.
    pickDay(page, QStringLiteral("project-construction-date"), QDate(2024, 2, 29));
    QTRY_COMPARE(child<ProjectDateRow>(page, QStringLiteral("project-construction-date"))->value(), QStringLiteral("2024-02-29"));
    child<QPushButton>(page, QStringLiteral("project-save"))->click();
    QTRY_VERIFY(opened->done);
    // Midnight at UTC+8 is eight hours ahead of UTC: 2024-02-29 00:00 minus 8 hours is 2024-02-28
    // 16:00. Taking midnight in the machine's own zone would give another instant.
    QCOMPARE(requestJson(m_service->lastRequest())["constructionAt"], Json("2024-02-28T16:00:00.000Z"));
  }

  // A picked day leaves the page where it was: the focus back on its date row, the scroll
  // position kept (not "项目名称" at the top).
  void pickingADayKeepsThePlace() {
    // The smaller window makes the page taller than its viewport, and without a scroll range there
    // would be no position to lose.
    m_window->resize(800, 600);
    auto opened = openProject(std::nullopt);
    EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    child<QToolButton>(page, QStringLiteral("project-scope-header"))->click();
    auto *row = child<QPushButton>(page, QStringLiteral("project-construction-date"));
    auto *scroll = page->findChild<QScrollArea *>();
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    scroll->ensureWidgetVisible(row);
    // The button is later clicked by code, which does not move the focus, so the focus is put on
    // the row first, as a mouse click would do.
    row->setFocus(Qt::MouseFocusReason);
    const int scrolled = scroll->verticalScrollBar()->value();
    // The row must lie below the first screen, otherwise a jump to the top would go unnoticed.
    QVERIFY(scrolled > 0);
    pickDay(page, QStringLiteral("project-construction-date"), QDate(2024, 2, 29));
    QTRY_COMPARE(child<ProjectDateRow>(page, QStringLiteral("project-construction-date"))->value(), QStringLiteral("2024-02-29"));
    // A focus change or scroll may be queued when the dialog closes. The short wait lets it happen
    // before the position is compared.
    QTest::qWait(20);
    QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("project-construction-date"));
  }

  // Typing and undoing makes the page clean again; leaving a dirty page asks.
  void draftGuardFollowsContent() {
    auto opened = openProject(storedProject());
    EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    QLineEdit *name = child<kit::FormField>(page, QStringLiteral("project-name-container"))->input();
    // Puts the cursor at the end without selecting anything, so the typed letter is appended and
    // one Backspace removes exactly that letter.
    name->end(false);
    typeInto(name, QStringLiteral("X"));
    QVERIFY(page->guard()->isDirty());
    QTest::keyClick(name, Qt::Key_Backspace);
    // Dirty means that the content differs from what was opened, not that a key was pressed: after
    // X and Backspace the name equals the stored one again.
    QVERIFY(!page->guard()->isDirty());
    typeInto(name, QStringLiteral("Y"));
    QTest::keyClick(name, Qt::Key_Return);  // Enter does not save
    QCOMPARE(m_service->requests().size(), 0);
    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_VERIFY(visibleDialog());
    // Rejecting the question means staying, so the page's task must not be finished.
    visibleDialog()->reject();
    QTRY_VERIFY(!visibleDialog());
    QVERIFY(!opened->done);
    // With the unit or identity no longer current, the button may be clicked but no request may
    // leave the page.
    m_current = false;
    child<QPushButton>(page, QStringLiteral("project-save"))->click();
    QCOMPARE(m_service->requests().size(), 0);
  }

  // Escape leaves a new, untouched project from wherever the focus is on the page, its first focus
  // as it opens too: no control of it takes the key for itself.
  void escapeLeavesTheNewProjectFromAnyControl_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void escapeLeavesTheNewProjectFromAnyControl() {
    QFETCH(QSize, size);
    m_window->resize(size);
    // Class and object name together identify a control in the failure message, even one that has
    // no object name.
    const auto name = [](const QWidget *w) {
      return w ? QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
               : QStringLiteral("none");
    };
    // The page's Tab chain from its first focus, once round.
    QStringList chain;
    {
      auto opened = openProject(std::nullopt);
      EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
      QVERIFY(page);
      settle();
      QList<QWidget *> seen;
      // The walk ends when Tab returns to a control already seen or the focus is gone. The limit
      // of 60 only keeps a broken chain from looping without end.
      for (int i = 0; i < 60; ++i) {
        QWidget *focus = QApplication::focusWidget();
        if (!focus || seen.contains(focus)) break;
        seen << focus;
        chain << name(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
      }
      // Guards against an empty walk: with no focus at the start the chain would be empty, and the
      // loop below would pass without testing anything.
      QVERIFY(chain.size() > 2);
      QAbstractButton *back = child<QAbstractButton>(page, QStringLiteral("app-bar-back"));
      // The first page is left by its back button, so that Escape is tested only on fresh pages.
      QVERIFY(back);
      back->click();
      QTRY_VERIFY(opened->done);
    }
    // Escape closes the page, so every stop needs a new one. Tab is pressed as often as the stop's
    // index: 0 tests the first focus, 2 the third control.
    for (int stop = 0; stop < chain.size(); ++stop) {
      auto opened = openProject(std::nullopt);
      EnterpriseProjectEditor *page = waitPage<EnterpriseProjectEditor>();
      QVERIFY(page);
      settle();
      // The target is looked up anew for every press, because each Tab moves the focus to another
      // widget.
      for (int i = 0; i < stop; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget *focus = QApplication::focusWidget();
      QVERIFY(focus);
      const QString at = name(focus);
      QTest::keyClick(focus, Qt::Key_Escape);
      // Waiting by hand instead of with QTRY_VERIFY lets the message name the control that kept
      // the key for itself.
      QVERIFY2(QTest::qWaitFor([&] { return opened->done; }, 3000),
               qPrintable(QStringLiteral("Escape on ") + at + QStringLiteral(" left the page open")));
      // The page is untouched, so leaving it must not raise the question about unsaved input.
      QVERIFY(!visibleDialog());
      settle();
    }
  }

  // Every way out of the window asks about a typed project or asset (继续编辑 keeps it); what is
  // typed is kept on this computer while the service has not confirmed it, also when the save
  // fails, and offered when the same object opens again. Saved from the copy, it is the request
  // whose reply was lost, so the service makes no second one.
  void typedObjectIsAskedAboutAndKeptLocally_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("project") << QStringLiteral("project");
    QTest::newRow("asset") << QStringLiteral("asset");
  }
  void typedObjectIsAskedAboutAndKeptLocally() {
    QFETCH(QString, kind);
    if (kind == u"project") {
      // keptLocally() opens the same object twice, so it gets a function that opens the page
      // rather than a page already open.
      keptLocally<EnterpriseProjectEditor>(kind, QStringLiteral("p1"), [this] { return openProject(storedProject()); });
    } else {
      const QList<Json> assets{{{"id", "s1"}, {"type", "system"}, {"name", "一号系统"}, {"revision", 7}}};
      keptLocally<EnterpriseAssetScreen>(kind, QStringLiteral("s1"),
                                         [this, assets] { return openAsset(assets, assets.first(), true); });
    }
  }

  // The asset editor: a new outlet needs a day, which is sent as 16:00 UTC of the day before; the
  // retry keeps the request id; relations offer search from 9 candidates.
  void newAssetDayRelationsAndRetry_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void newAssetDayRelationsAndRetry() {
    QFETCH(QSize, size);
    m_window->resize(size);
    // The 500 carries the service's own text, which the page must show as it is; the second save
    // succeeds.
    m_service->onSequence("POST", kPath, {FakeReply::error(500, QStringLiteral("名称重复"), 1201), FakeReply::ok({{"id", "a9"}})});
    QList<Json> assets;
    // Nine systems and eight outlets stand on either side of the limit for the search field, so
    // one page covers both cases.
    for (int i = 1; i <= 9; ++i) assets.append(Json{{"id", QStringLiteral("s%1").arg(i).toStdString()}, {"type", "system"}, {"name", QStringLiteral("治理系统%1").arg(i).toStdString()}});
    for (int i = 1; i <= 8; ++i) assets.append(Json{{"id", QStringLiteral("o%1").arg(i).toStdString()}, {"type", "outlet"}, {"name", QStringLiteral("排口%1").arg(i).toStdString()}});
    auto opened = openAsset(assets, std::nullopt, true);
    EnterpriseAssetScreen *page = waitPage<EnterpriseAssetScreen>();
    QVERIFY(page);
    child<kit::AppDropdownButtonFormField>(page, QStringLiteral("asset-type"))->didChange(QStringLiteral("equipment"));
    typeInto(child<kit::FormField>(page, QStringLiteral("asset-name-container"))->input(), QStringLiteral(" 引风机 "));
    child<QPushButton>(page, QStringLiteral("asset-save"))->click();
    // The refusal stands at the date row, which is brought into view and focused.
    QTRY_VERIFY(child<QLabel>(page, QStringLiteral("asset-date-error")));
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("asset-date-error"))->text(), QStringLiteral("请选择实际发生日期"));
    // A refusal that belongs to one field is shown at that field only; the general error line
    // stays hidden until the service itself refuses.
    QVERIFY(child<QLabel>(page, QStringLiteral("asset-error"))->isHidden());
    QTRY_VERIFY(shownInScroll(child<QWidget>(page, QStringLiteral("asset-date-error"))));
    QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(page, QStringLiteral("asset-date")));
    // Eight outlets: no search.
    child<QPushButton>(page, QStringLiteral("asset-relation-outlet"))->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = visibleDialog()));
    QVERIFY(!child<QWidget>(dialog, QStringLiteral("asset-relation-search")));
    child<QCheckBox>(dialog, QStringLiteral("asset-relation-o2"))->click();
    child<QPushButton>(dialog, QStringLiteral("asset-relation-ok"))->click();
    QTRY_COMPARE(child<ProjectDateRow>(page, QStringLiteral("asset-relation-outlet"))->value(), QStringLiteral("排口2"));
    // Nine systems: the search field, matching by name.
    child<QToolButton>(page, QStringLiteral("asset-more-header"))->click();
    // A dialog on its way out would still be found by visibleDialog(), so the outlet dialog must
    // be gone before the next one is looked up.
    QTRY_VERIFY(visibleDialog() == nullptr);
    child<QPushButton>(page, QStringLiteral("asset-relation-system"))->click();
    QTRY_VERIFY((dialog = visibleDialog()));
    auto *search = child<kit::AppInlineSearch>(dialog, QStringLiteral("asset-relation-search"));
    QVERIFY(search);
    // The query is the end of "治理系统9", so a match inside the name is enough, and of the nine
    // systems only s9 fits.
    typeInto(search->lineEdit(), QStringLiteral("系统9"));
    // Filtering hides the rows and does not delete them, so s1 can still be found and is asked for
    // its visibility.
    QTRY_VERIFY(!child<QCheckBox>(dialog, QStringLiteral("asset-relation-s1"))->isVisible());
    QVERIFY(child<QCheckBox>(dialog, QStringLiteral("asset-relation-s9"))->isVisible());
    child<QCheckBox>(dialog, QStringLiteral("asset-relation-s9"))->click();
    child<QPushButton>(dialog, QStringLiteral("asset-relation-ok"))->click();
    QTRY_VERIFY(!visibleDialog());
    pickDay(page, QStringLiteral("asset-date"), QDate(2025, 6, 1));
    QTRY_COMPARE(page->occurredAt(), std::optional<QDate>(QDate(2025, 6, 1)));
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("asset_new_%1x%2.png").arg(size.width()).arg(size.height()));
    child<QPushButton>(page, QStringLiteral("asset-save"))->click();
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("asset-error"))->text(), QStringLiteral("名称重复"));
    const Json first = requestJson(m_service->requests().at(0));
    // The picked 2025-06-01 begins at midnight UTC+8, which is 16:00 UTC on 31 May, so the date
    // sent lies in the month before.
    QCOMPARE(first["occurredAt"], Json("2025-05-31T16:00:00.000Z"));
    QCOMPARE(first["name"], Json("引风机"));
    QCOMPARE(first["type"], Json("equipment"));
    // "construction" is the event type of a new asset when none is chosen, and it is one that
    // needs a day.
    QCOMPARE(first["eventType"], Json("construction"));
    // A new asset without a parent sends an empty text here, not null; the reason below does the
    // same.
    QCOMPARE(first["parentId"], Json(""));
    QCOMPARE(first["outletIds"], Json::array({"o2"}));
    QCOMPARE(first["systemIds"], Json::array({"s9"}));
    QCOMPARE(first["reason"], Json(""));
    QVERIFY(!first.contains("id"));
    child<QPushButton>(page, QStringLiteral("asset-save"))->click();
    QTRY_VERIFY(opened->done);
    QCOMPARE(requestJson(m_service->requests().at(1))["requestId"], first["requestId"]);
  }

  // An existing asset: the note is required; with "资料更新" no day is sent; a parent no asset
  // carries is sent unchanged; the object is never its own candidate.
  void existingAssetNoteAndUpdate() {
    m_service->on("POST", kPath, FakeReply::ok({{"id", "s1"}}));
    // The file id is stored as the text "71" and is sent back as the number 71. The parent "gone"
    // matches no asset in the list, which must not make the editor clear it.
    QList<Json> assets{{{"id", "s1"}, {"type", "system"}, {"name", "一号系统"}, {"revision", 7}, {"parentId", "gone"}, {"fileIds", {"71"}}},
                       {{"id", "s2"}, {"type", "system"}, {"name", "二号系统"}}};
    auto opened = openAsset(assets, assets.first(), true);
    EnterpriseAssetScreen *page = waitPage<EnterpriseAssetScreen>();
    QVERIFY(page);
    // The type of an existing asset is shown as a caption, where a new asset has a dropdown.
    QCOMPARE(child<QLabel>(page, QStringLiteral("asset-type-caption"))->text(), QStringLiteral("治理系统"));
    child<QPushButton>(page, QStringLiteral("asset-save"))->click();
    QTRY_COMPARE(child<QLabel>(page, QStringLiteral("asset-note-error"))->text(), QStringLiteral("请填写本次修改说明"));
    QTRY_COMPARE(QApplication::focusWidget(), child<QWidget>(page, QStringLiteral("asset-note")));
    child<QToolButton>(page, QStringLiteral("asset-files-header"))->click();
    // names() clears the original name of 71, so the row falls back to the display name, which has
    // no ".pdf".
    QTRY_COMPARE(child<ProjectMaterialRow>(page, QStringLiteral("asset-file-71"))->name(), QStringLiteral("资料71"));
    child<QToolButton>(page, QStringLiteral("asset-more-header"))->click();
    child<QPushButton>(page, QStringLiteral("asset-relation-system"))->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = visibleDialog()));
    // The dialog does not even build a row for s1, since an asset linked to itself would make no
    // sense.
    QVERIFY(!child<QCheckBox>(dialog, QStringLiteral("asset-relation-s1")));
    QVERIFY(child<QCheckBox>(dialog, QStringLiteral("asset-relation-s2")));
    child<QPushButton>(dialog, QStringLiteral("asset-relation-cancel"))->click();
    QTRY_VERIFY(!visibleDialog());
    auto *note = child<QPlainTextEdit>(page, QStringLiteral("asset-note"));
    note->setFocus();
    // The note is filled in as an input method would do it, by committing the whole text at once
    // without key presses.
    QInputMethodEvent event;
    event.setCommitString(QStringLiteral("更换滤料"));
    QApplication::sendEvent(note, &event);
    QVERIFY(page->guard()->isDirty());
    child<QPushButton>(page, QStringLiteral("asset-save"))->click();
    QTRY_VERIFY(opened->done);
    const Json sent = requestJson(m_service->lastRequest());
    QCOMPARE(sent["id"], Json("s1"));
    QCOMPARE(sent["expectedRevision"], Json(7));
    // "update" describes a change of the record and not an event on the site, so the day is null
    // and its absence does not block the save.
    QCOMPARE(sent["occurredAt"], Json());
    QCOMPARE(sent["eventType"], Json("update"));
    QCOMPARE(sent["parentId"], Json("gone"));
    QCOMPARE(sent["reason"], Json("更换滤料"));
    QCOMPARE(sent["fileIds"], Json::array({71}));
  }

  // Without the right to edit: every value read-only, no save, no pick, leaving never asks.
  void readOnlyAsset() {
    QList<Json> assets{{{"id", "o1"}, {"type", "outlet"}, {"name", "总排口"}}};
    auto opened = openAsset(assets, assets.first(), false);
    EnterpriseAssetScreen *page = waitPage<EnterpriseAssetScreen>();
    QVERIFY(page);
    QVERIFY(child<kit::FormField>(page, QStringLiteral("asset-name-container"))->input()->isReadOnly());
    // The save button exists but is hidden, while the button for picking files is not created at
    // all; hence the two different checks.
    QVERIFY(!child<QPushButton>(page, QStringLiteral("asset-save"))->isVisible());
    QVERIFY(!child<QPushButton>(page, QStringLiteral("asset-files-pick")));
    // The relation is still shown, so its value can be read, but it cannot be opened.
    QVERIFY(!child<QPushButton>(page, QStringLiteral("asset-relation-system"))->isEnabled());
    QVERIFY(!page->guard()->isDirty());
    QTest::keyClick(page, Qt::Key_Escape);
    QTRY_VERIFY(opened->done);
  }

  void timelineOrderAndTexts() {
    // The list is given in the reverse of the expected order, so an unsorted result could not
    // pass. The bare 7 among the events stands for damaged data.
    const QList<Json> projects{
        {{"name", "无日期"}, {"procedureEvents", Json::array({{{"type", "other"}}, {{"type", "eia_report"}}})}},
        {{"name", "投产优先"},
         {"procedureEvents", Json::array({{{"type", "project_filing"}, {"occurredAt", "2018"}, {"title", "备案"}},
                                          {{"type", "construction_operational"}, {"occurredAt", "2020-05"}},
                                          {{"type", "construction_operational"}, {"occurredAt", "2019-01"}, {"title", "一期投产"}},
                                          7})}},
        {{"name", "仅备案"}, {"filingAt", "2017-03-01"}}};
    // Sorting goes by the date of the key event: 2017-03-01, then 2019-01, then the project
    // without a date, which comes last.
    const QList<business::EnterpriseTimelineEvent> events = projectTimelineEvents(projects, {});
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0).name, QStringLiteral("仅备案"));
    QCOMPARE(events.at(0).displayDate, std::optional<QString>(QStringLiteral("2017-03-01")));
    QCOMPARE(events.at(1).name, QStringLiteral("投产优先"));
    // The filing of 2018 is earlier, but an operational event outranks it. Of the two operational
    // ones, 2019-01 comes before 2020-05.
    QCOMPARE(events.at(1).displayDate, std::optional<QString>(QStringLiteral("2019-01 · 一期投产")));
    // The count is the length of the array, so the bare 7 is included, although it can never be
    // the key event.
    QCOMPARE(events.at(1).description, std::optional<QString>(QStringLiteral("4 项手续事件")));
    QCOMPARE(events.at(2).displayDate, std::optional<QString>(QStringLiteral("日期未记录")));
    QCOMPARE(events.at(2).description, std::optional<QString>(QStringLiteral("2 项手续事件")));
    // A key event without a title is given the text "手续事件" after its date.
    QCOMPARE(projectTimelineEvents({{{"name", "x"}, {"procedureEvents", Json::array({{{"type", "other"}, {"occurredAt", "2020"}}})}}}, {})
                 .first().displayDate, std::optional<QString>(QStringLiteral("2020 · 手续事件")));
    Json tapped;
    EnterpriseProjectTimeline view(projects, [&](const Json &project) { tapped = project; });
    // Three projects are few enough for the shared timeline; timelineListOrderTextsAndOpening
    // shows that six are not.
    QVERIFY(view.timeline());
    EnterpriseProjectTimeline empty({}, {});
    QVERIFY(empty.findChild<QLabel *>(QStringLiteral("project-timeline-empty")));
    QCOMPARE(empty.findChild<QLabel *>(QStringLiteral("project-timeline-empty"))->text(), QStringLiteral("暂无项目"));
  }

  // The key event: the earliest operational one, else the earliest filing, else the earliest dated
  // one; equal dates keep the list's order, empty and missing dates do not count, a number reads as
  // its text.
  void keyEventRule_data() {
    QTest::addColumn<QString>("events");
    // The title tells which event was chosen; an empty one means that no event qualifies.
    QTest::addColumn<QString>("title");
    QTest::newRow("operational first") << R"([{"type":"project_filing","occurredAt":"2018","title":"f"},{"type":"construction_operational","occurredAt":"2021","title":"o"}])" << "o";
    // Rank comes before date: the report of 2001 is by far the oldest, yet a filing is preferred,
    // and 2019-01 beats 2019-02.
    QTest::newRow("earliest filing") << R"([{"type":"eia_report","occurredAt":"2001","title":"e"},{"type":"project_filing","occurredAt":"2019-02","title":"f2"},{"type":"project_filing","occurredAt":"2019-01","title":"f1"}])" << "f1";
    QTest::newRow("tie keeps order") << R"([{"type":"other","occurredAt":"2020","title":"a"},{"type":"other","occurredAt":"2020","title":"b"}])" << "a";
    // An operational event would win by rank, but its empty date takes it out of the running,
    // which leaves "y".
    QTest::newRow("empty skipped") << R"([{"type":"construction_operational","occurredAt":"","title":"x"},{"type":"other","occurredAt":"2022","title":"y"}])" << "y";
    QTest::newRow("number date") << R"([{"type":"other","occurredAt":"2030","title":"late"},{"type":"other","occurredAt":2020,"title":"num"}])" << "num";
    // The first event has no date and the bare 3 is no object; neither may cause an error.
    QTest::newRow("none dated") << R"([{"type":"construction_operational"},3])" << "";
  }
  void keyEventRule() {
    QFETCH(QString, events);
    QFETCH(QString, title);
    const Json project{{"procedureEvents", json::parse(events.toUtf8())}};
    const std::optional<Json> key = projectKeyEvent(project);
    QCOMPARE(key ? textAt(*key, "title") : QString(), title);
  }

  // A switch of unit or identity shows each editor's identity text at once, while typed text stays.
  void identitySwitchShowsAtOnce_data() {
    QTest::addColumn<bool>("asset");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("project") << false << QStringLiteral("project-not-current") << QStringLiteral("单位或身份已变化，请返回重新进入");
    QTest::newRow("asset") << true << QStringLiteral("asset-not-current") << QStringLiteral("当前单位或身份已变化，请返回");
  }
  void identitySwitchShowsAtOnce() {
    QFETCH(bool, asset);
    QFETCH(QString, key);
    QFETCH(QString, text);
    account::AuthProvider auth;
    // The pointer is copied into the editor's inputs when the page opens, so it has to be set
    // before that.
    m_identityNotifier = &auth;
    auto opened = asset ? openAsset({}, std::nullopt, true) : openProject(std::nullopt);
    QWidget *page = asset ? static_cast<QWidget *>(waitPage<EnterpriseAssetScreen>()) : waitPage<EnterpriseProjectEditor>();
    QVERIFY(page);
    QLabel *notCurrent = child<QLabel>(page, key);
    QVERIFY(notCurrent);
    QVERIFY(!notCurrent->isVisible());
    // The state changes first and the signal follows, because a page asking isCurrent() on the
    // signal must already get the new answer.
    m_current = false;
    Q_EMIT auth.changed();
    QTRY_VERIFY(notCurrent->isVisible());
    QCOMPARE(notCurrent->text(), text);
    // The provider is local to this test while the fixture lives on, so the pointer must not stay
    // behind for the next test.
    m_identityNotifier = nullptr;
  }

  // More projects than the shared timeline lays out side by side go to the painted list: the same
  // order and texts, keys for projects without or with a repeated id, a click or Enter opening.
  void timelineListOrderTextsAndOpening() {
    // Six projects cover the awkward cases: no date, no id, the id "b" twice, two equal dates and
    // a name long enough to wrap.
    QList<Json> projects{
        {{"id", "a"}, {"name", "无日期"}, {"procedureEvents", Json::array({{{"type", "other"}}})}},
        {{"id", "b"}, {"name", "投产"}, {"procedureEvents", Json::array({{{"type", "project_filing"}, {"occurredAt", "2018"}},
                                                                         {{"type", "construction_operational"}, {"occurredAt", "2020-05"}, {"title", "投产"}}})}},
        {{"name", "仅备案"}, {"filingAt", "2017-03-01"}},
        {{"id", "b"}, {"name", "重复编号"}, {"filingAt", "2019"}},
        {{"id", "e"}, {"name", "同日一"}, {"filingAt", "2019"}},
        {{"id", "f"}, {"name", QString(QStringLiteral("很长的项目名称")).repeated(12).toStdString()}, {"filingAt", "2021-01-02"}}};
    const QList<ProjectTimelineRow> rows = projectTimelineRows(projects);
    QStringList names;
    QStringList keys;
    for (const ProjectTimelineRow &row : rows) {
      names << row.name;
      keys << row.key;
    }
    // "重复编号" and "同日一" both have the date 2019 and keep the order of the list. The project without
    // a date comes last.
    QCOMPARE(names, QStringList({QStringLiteral("仅备案"), QStringLiteral("重复编号"), QStringLiteral("同日一"), QStringLiteral("投产"),
                                 QString::fromStdString(projects.at(5).value("name", "")), QStringLiteral("无日期")}));
    // A project without an id is keyed by "#" and its index in the input, here "#2". Ids are given
    // out in sorted order: the 2019 project comes first and keeps "b", so the other "b", at index
    // 1, becomes "#1".
    QCOMPARE(keys, QStringList({QStringLiteral("#2"), QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("#1"),
                                QStringLiteral("f"), QStringLiteral("a")}));
    QCOMPARE(rows.at(3).dateLine, QStringLiteral("2020-05 · 投产"));
    QCOMPARE(rows.at(3).description, QStringLiteral("2 项手续事件"));
    QVERIFY(rows.at(3).dated);
    QCOMPARE(rows.last().dateLine, QStringLiteral("日期未记录"));
    QVERIFY(!rows.last().dated);

    Json tapped;
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *view = new EnterpriseProjectTimeline(projects, [&](const Json &project) { tapped = project; });
    layout->addWidget(view);
    host.resize(800, 600);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(!view->timeline());
    ProjectTimelineList *list = view->findChild<ProjectTimelineList *>(QStringLiteral("project-timeline-list"));
    QVERIFY(list);
    QCOMPARE(list, view->list());
    QCOMPARE(view->model()->rowCount(), 6);
    // Row 4 is the project with the long name; it has no procedureEvents at all, and the missing
    // array counts as 0.
    QCOMPARE(view->model()->index(4, 0).data(ProjectTimelineModel::DescriptionRole).toString(), QStringLiteral("0 项手续事件"));
    // The long name wraps: its row is taller than a short one's.
    QTRY_VERIFY(list->visualRect(view->model()->index(4, 0)).height() > list->visualRect(view->model()->index(2, 0)).height());
    QVERIFY(list->height() > 0 && list->height() <= ProjectTimelineList::kMaxHeight);
    // Row 1 is the second project with the id "b". Opening it must hand over that very project,
    // which a lookup by the bare id could not guarantee.
    const QRect second = list->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QTRY_COMPARE(tapped.value("name", ""), std::string("重复编号"));
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // "#1" is row 3, so Down moves to row 4 and Return opens the project at index 5 of the input.
    // Rows and input indexes must not be mixed up here.
    list->setCurrentKey(QStringLiteral("#1"));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTRY_COMPARE(tapped.value("name", ""), projects.at(5).value("name", ""));
    grabPicture(&host, QStringLiteral("project_timeline_list_800x600.png"));
  }

  void timelineModelUnderTester() {
    ProjectTimelineModel model;
    // The tester watches the model during each setEntries() and reports a broken signal or index
    // rule as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<Json> projects;
    for (int i = 0; i < 12; ++i) {
      // Seven and twelve share no factor, so the twelve years from 2010 to 2021 occur once each,
      // in mixed order: i = 1 gives 2017 and i = 3 gives 2019.
      projects.append(Json{{"id", "p" + std::to_string(i)}, {"name", "项目 " + std::to_string(i)},
                           {"filingAt", "20" + std::to_string(10 + (i * 7) % 12)}});
    }
    model.setEntries(projectTimelineRows(projects));
    QCOMPARE(model.rowCount(), 12);
    // One update combines a removal, a move and an insertion: project 3 goes, project 0 moves from
    // the first row to behind the other dated ones, and one without id or date is added. The count
    // stays 12.
    projects.removeAt(3);
    projects[0]["filingAt"] = "2030";
    projects.append(Json{{"name", "无编号"}});
    model.setEntries(projectTimelineRows(projects));
    QCOMPARE(model.rowCount(), 12);
    QCOMPARE(model.index(11, 0).data().toString(), QStringLiteral("无编号"));
    QCOMPARE(model.index(10, 0).data().toString(), QStringLiteral("项目 0"));
    // ProjectRole gives the index in the input list and not the row: project 0 stands in row 10
    // but is still entry 0.
    QCOMPARE(model.index(10, 0).data(ProjectTimelineModel::ProjectRole).toInt(), 0);
    model.setEntries({});
    QCOMPARE(model.rowCount(), 0);
  }

  // The dialog's search takes the labels once and answers as the shared picker rule does.
  void relationSearchFollowsPickerRule_data() {
    QTest::addColumn<QString>("query");
    // The queries cover empty and blank text, a part of a name, two words in either order, a
    // doubled space, no match and full-width letters.
    for (const char *query : {"", "  ", "系统", "TA 9", "9 ta", "一车间  3", "无此对象", "ＴＡ"}) QTest::newRow(query) << QString::fromUtf8(query);
  }
  void relationSearchFollowsPickerRule() {
    QFETCH(QString, query);
    QList<Json> assets;
    for (int i = 0; i < 12; ++i) {
      // Name, code and location each carry a different part of the text, so a query of two words
      // can be met by two fields of one asset.
      assets.append(Json{{"id", "s" + std::to_string(i)}, {"type", "system"}, {"name", "治理系统" + std::to_string(i)},
                         {"code", "TA" + std::to_string(i)}, {"location", i % 2 ? "一车间" : "二车间"}});
    }
    const records::EnterprisePickerIndex index(assets);
    QList<int> expected;
    for (int i = 0; i < assets.size(); ++i) {
      // The expected result comes from asking the shared rule about one asset after another, so
      // the test does not write the rule down a second time.
      if (index.matches(assets.at(i), query)) expected.append(i);
    }
    QCOMPARE(AssetRelationSearch(index, assets).matches(query), expected);
  }

  // A proposal's display name: the "name"/"title" field, else its "name"; blank counts as none.
  void proposalNames_data() {
    QTest::addColumn<QString>("proposal");
    QTest::addColumn<QString>("name");
    // The outer name differs from the field's value, which shows that the field is preferred.
    QTest::newRow("field") << R"({"name":"外","fields":[{"key":"title","value":"涂料项目"}]})" << "涂料项目";
    // "kind" is neither "name" nor "title", so its value is passed over and the proposal's own
    // name is used.
    QTest::newRow("own name") << R"({"name":"外","fields":[{"key":"kind","value":"x"}]})" << "外";
    QTest::newRow("blank field") << R"({"name":"外","fields":[{"key":"name","value":"  "}]})" << "外";
    QTest::newRow("blank everywhere") << R"({"name":"","fields":[{"key":"name","value":""}]})" << "待核对项目";
    QTest::newRow("none") << R"({})" << "待核对项目";
  }
  void proposalNames() {
    QFETCH(QString, proposal);
    QFETCH(QString, name);
    QCOMPARE(smartProposalName(json::parse(proposal)), name);
  }

  void fileIdsNearTheTop() {
    // This is 2^64 - 1, above the qint64 range. A plain cast would turn it into -1, so it must
    // count as no id.
    QCOMPARE(fileIdOf(Json(std::uint64_t(18446744073709551615ULL))), std::nullopt);
    QCOMPARE(fileIdOf(Json("41")), std::optional<qint64>(41));
    // 2^63 - 1 is the largest value that fits and must still pass unchanged.
    QCOMPARE(fileIdOf(Json(9223372036854775807LL)), std::optional<qint64>(9223372036854775807LL));
    QCOMPARE(fileIdOf(Json(2.5)), std::nullopt);
    // A revision beyond the range is cut to the largest qint64, whereas an id beyond it is
    // dropped.
    QCOMPARE(smartJobRevision(Json{{"revision", std::uint64_t(18446744073709551615ULL)}}), std::numeric_limits<qint64>::max());
  }

 private:
  // Opens the project editor; nullopt means a new project. The returned state turns done when the
  // page has been left, and then holds its result. Call waitPage() afterwards, since the page need
  // not be visible yet.
  std::shared_ptr<TaskState<QVariant>> openProject(std::optional<Json> project) {
    ProjectEditorInputs inputs;
    inputs.service = m_work.get();
    // Read again on each call, so a test can end the current identity while the page is open.
    inputs.isCurrent = [this] { return m_current; };
    inputs.pickMaterials = pick();
    inputs.openMaterial = [this](archive::ArchiveMaterial m) -> QCoro::Task<> {
      m_opened.append(m.fileId);
      co_return;
    };
    inputs.project = std::move(project);
    inputs.projects = {Json{{"id", "p1"}, {"name", "一期"}}, Json{{"id", "p2"}, {"name", "二期"}}};
    inputs.projectMaterials = names();
    inputs.identityNotifier = m_identityNotifier;
    // The factory holds its own copy of the inputs, because the page may be created after this
    // function has returned.
    return startTask(business::openBusinessDetailSurface(m_home, [inputs] { return new EnterpriseProjectEditor(inputs); }));
  }

  // The counterpart for assets: nullopt as the asset means a new one, and the list supplies the
  // candidates for its relations.
  std::shared_ptr<TaskState<QVariant>> openAsset(QList<Json> assets, std::optional<Json> asset, bool canEdit) {
    AssetEditorInputs inputs;
    inputs.service = m_work.get();
    inputs.assets = std::move(assets);
    inputs.asset = std::move(asset);
    inputs.canEdit = canEdit;
    inputs.isCurrent = [this] { return m_current; };
    inputs.pickMaterials = pick();
    inputs.openMaterial = [](archive::ArchiveMaterial) -> QCoro::Task<> { co_return; };
    inputs.projectMaterials = names();
    inputs.identityNotifier = m_identityNotifier;
    return startTask(business::openBusinessDetailSurface(m_home, [inputs] { return new EnterpriseAssetScreen(inputs); }));
  }

  PickMaterials pick() {
    return [this]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
      // With nothing queued, the pick answers like a chooser that was cancelled, which is not the
      // same as an empty list.
      if (m_picks.isEmpty()) co_return std::nullopt;
      co_return m_picks.takeFirst();
    };
  }

  // Resolves every id but 43 while m_namesFail is set; certificates are named "备案证<id>".
  ProjectMaterials names() {
    return [this](QList<qint64> ids) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
      ++m_nameCalls;
      QList<archive::ArchiveMaterial> out;
      for (qint64 id : ids) {
        // An id that fails is simply left out of the answer; the task itself succeeds, so the page
        // has to notice the gap by comparing ids.
        if (m_namesFail && id == 43) continue;
        archive::ArchiveMaterial m = material(id, (id == 41 ? QStringLiteral("备案证") : QStringLiteral("资料")) + QString::number(id));
        if (id == 71) m.originalName.clear();
        out.append(m);
      }
      co_return out;
    };
  }

  // The body of typedObjectIsAskedAboutAndKeptLocally for one editor (`kind` names its fields).
  template <typename Page>
  void keptLocally(const QString &kind, const QString &id,
                   const std::function<std::shared_ptr<TaskState<QVariant>>()> &open) {
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    // The store is one object for the whole process, so its scope is set before the page opens and
    // is emptied again at the end.
    copies.setScope(QStringLiteral("13800000001"), QStringLiteral("ctx"));
    const QString scope = copies.scope();
    // The copy is filed by kind and object, as in "project:p1". That is how the same object finds
    // it again when opened a second time.
    const QString key = kind + u':' + id;
    m_service->on("POST", kPath, FakeReply::closeWithoutAnswer());
    auto opened = open();
    Page *page = waitPage<Page>();
    QVERIFY(page);
    QLineEdit *name = child<kit::FormField>(page, kind + QStringLiteral("-name-container"))->input();
    // The cursor goes to the end so that the text is appended to the stored name.
    name->end(false);
    typeInto(name, QStringLiteral("（二期）"));
    const QString typed = name->text();
    // An existing asset is saved with what changed.
    if (auto *note = child<QPlainTextEdit>(page, QStringLiteral("asset-note"))) typeInto(note, QStringLiteral("更名"));
    ActivityRegistry &activity = ActivityRegistry::instance();
    QVERIFY(activity.isBusy());  // the automatic update waits
    QVERIFY(test::leavingAsksOnceAndStays(activity));
    QCOMPARE(name->text(), typed);
    QVERIFY(!opened->done);
    // A save whose reply is lost: the copy stays.
    child<QPushButton>(page, kind + QStringLiteral("-save"))->click();
    // Both conditions are needed: the request arrives at the service before the page has learned
    // that its reply is lost.
    QTRY_VERIFY(m_service->requests().size() == 1 && !page->guard()->isSaving());
    QTRY_VERIFY(copies.find(scope, key));
    QCOMPARE(json::textOf(copies.find(scope, key)->content["name"]), typed);
    // The page goes as it would with an ended session; the same object offers the copy.
    page->guard()->keepLocalCopy();
    business::popBusinessPage(page);
    QTRY_VERIFY(opened->done);
    auto again = open();
    Page *second = nullptr;
    // The first page may still be found for a moment after it was closed, so the second one must
    // also be a different object.
    QTRY_VERIFY((second = waitPage<Page>()) && second != page);
    QDialog *offer = nullptr;
    QTRY_VERIFY((offer = m_window->findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    QTRY_COMPARE(child<kit::FormField>(second, kind + QStringLiteral("-name-container"))->input()->text(), typed);
    QVERIFY(second->guard()->isDirty());
    // Taken before the second save, because last() will then mean the new request.
    const Json lost = requestJson(m_service->requests().last());
    m_service->on("POST", kPath, FakeReply::ok(Json{{"id", id.toStdString()}, {"revision", 8}}));
    child<QPushButton>(second, kind + QStringLiteral("-save"))->click();
    QTRY_VERIFY(again->done);
    // Two requests in all: neither leaving, nor opening again, nor restoring the copy has sent
    // anything.
    QCOMPARE(m_service->requests().size(), 2);
    // The request id must therefore be part of the stored copy; a new id would make the service
    // store the same change twice.
    QCOMPARE(requestJson(m_service->requests().last())["requestId"], lost["requestId"]);
    // Only a confirmed save removes the copy.
    QVERIFY(!copies.find(scope, key));
    copies.setScope(QString(), QString());
  }

  template <typename Page>
  Page *waitPage() {
    // Waits until a page of this type exists and is visible, and gives null when the time runs
    // out, so the caller has to check the result before using it.
    if (!QTest::qWaitFor([this] {
          auto *page = m_window->findChild<Page *>();
          return page && page->isVisible();
        })) {
      return nullptr;
    }
    return m_window->findChild<Page *>();
  }

  // Picks a day through the real dialog. A failed check leaves this helper only and not the
  // calling test, so callers go on to verify the day that was picked.
  void pickDay(QWidget *page, const QString &key, QDate day) {
    child<QPushButton>(page, key)->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = visibleDialog()));
    child<QCalendarWidget>(dialog, QStringLiteral("date-picker-calendar"))->setSelectedDate(day);
    child<QPushButton>(dialog, QStringLiteral("date-picker-ok"))->click();
    QTRY_VERIFY(!visibleDialog());
  }

  // Commits the text in one step at the cursor, replacing a selection. Key events would not do for
  // Chinese text, which no single key produces. The rest of the field's content stays, so the
  // caller places the cursor first where that matters.
  static void typeInto(QWidget *input, const QString &text) {
    input->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(input, &event);
  }

  QDialog *visibleDialog() const {
    for (QDialog *dialog : m_window->findChildren<QDialog *>()) {
      // A dialog that was closed can remain a child of the window for a while, so existing is not
      // enough and only a visible one is returned.
      if (dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  std::unique_ptr<QWidget> m_window;
  // Owned by m_window through its layout, so it is valid only between init() and cleanup().
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
  std::unique_ptr<FakeService> m_service;
  std::unique_ptr<work::EnterpriseWorkService> m_work;
  bool m_current = true;
  // Not owned. It is set only while the provider of the running test is alive, and null means that
  // the editors get no notifier.
  account::AuthProvider *m_identityNotifier = nullptr;
  // One inner list for each pick, in the order of the clicks.
  QList<QList<archive::ArchiveMaterial>> m_picks;
  QList<qint64> m_opened;
  int m_nameCalls = 0;
  bool m_namesFail = false;
};

VELTRO_TEST_MAIN(ProjectEditorsTest)
#include "project_editors_test.moc"
