// Case creation, the business upload tile, the resource visibility views and the draft-deletion
// request page against the fake service: one request id per creation screen until a send succeeds,
// the checks, templates and due time; what the tile queues and when it stays silent; the loader's
// refusal of another resource's state; the action dialog; the request page's consistency checks; the
// request list following its model by rows.
#include "account_screens_support.h"
#include "auth_test_support.h"
#include "await_task.h"
#include "fake_service.h"
#include "layout_walker.h"
#include "files/providers/upload_provider.h"
#include "business/screens/cases_page.h"
#include "business/screens/enterprise_case_create_screen.h"
#include "work/services/enterprise_work_service.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/unsent_input_store.h"
#include "test_main.h"
#include "kit/icons.h"
#include "business/widgets/enterprise_business_upload.h"
#include "business/widgets/enterprise_resource_visibility.h"
#include "files/widgets/government_import_picker.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "business/widgets/enterprise_business_ui.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using namespace veltro::test;

namespace {

// Reads and writes go to the same path, so the routes in these tests differ only by GET and POST.
const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// One facility and five templates: w1b is a newer, paused version of w1, w2 has no status and an
// empty object list, w3 is tied to equipment, and w4 belongs to "waste". The template tests count
// on this mix.
Json bench() {
  return Json{{"actor", {{"userId", 1}}},
              {"capabilities", {{"canConfigure", true}}},
              {"assets", Json::array({{{"id", "a1"}, {"name", "1号污水处理站"}, {"type", "facility"}}})},
              {"projects", Json::array({{{"id", "p1"}, {"name", "改造"}}})},
              {"responsibilities", Json::array()},
              {"workflowTemplates",
               Json::array({{{"id", "w1"}, {"templateId", "w1"}, {"version", 1}, {"business", "operations"}, {"status", "active"}},
                            {{"id", "w1b"}, {"templateId", "w1"}, {"version", 2}, {"business", "operations"}, {"status", "paused"}},
                            {{"id", "w2"}, {"business", "operations"}, {"objectIds", Json::array()}, {"name", "通用流程"}},
                            {{"id", "w3"}, {"business", "operations"}, {"objectType", "equipment"}},
                            {{"id", "w4"}, {"business", "waste"}, {"status", "active"}}})}};
}

// Looks a child up by object name and type. A missing name or another type gives null, so the
// tests also use it to state that something is not shown.
template <typename T = QWidget>
T *find(QWidget *root, const QString &key) {
  return root->findChild<T *>(key);
}

}  // namespace

// The fake service runs for the whole class, while routes, recorded requests and the client are
// renewed for each test. The tests steer the isCurrent callbacks through m_current, and those that
// need widgets call openWindow() themselves.
class BusinessRequestsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    QVERIFY(m_server.start());
  }

  void init() {
    kit::setAnimationsEnabled(false);
    // Tests read requests by position, such as requests().at(0), and compare totals, so nothing
    // from an earlier test may remain.
    m_server.clearRoutes();
    m_server.clearRequests();
    work::EnterpriseWorkService::Options options;
    // The client adds its script name to this address, so it must end in "/api" for the requests
    // to arrive at kPath.
    options.baseUrl = m_server.origin() + QStringLiteral("/api");
    m_service = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), options);
    // Several tests switch this off to make their page stale, so each one starts with it on again.
    m_current = true;
  }

  void cleanup() {
    // The upload test installs a chooser that refers to one of its local variables, so it must not
    // outlive that test.
    files::setImportPathChooser({});
    // The window goes before the service because its widgets hold a plain pointer to the service.
    m_window.reset();
    m_service.reset();
  }

  void creationKeepsOneRequestIdUntilASendSucceeds() {
    int calls = 0;
    m_server.on("POST", kPath, [&calls](const ServerRequest &) {
      // The call is counted before the answer is chosen, so a request whose reply gets lost counts
      // as received.
      ++calls;
      if (calls == 1) return FakeReply::closeWithoutAnswer();
      return FakeReply::ok(Json{{"id", "c9"}, {"title", "t"}, {"state", "reported"}});
    });
    // The state is tested by itself, with no screen and no window.
    EnterpriseCaseCreateState state(inputs());
    // Missing entries: nothing is sent.
    QVERIFY(!awaitTask(state.save(false)));
    QCOMPARE(state.errorText().value_or(QString()), QString::fromUtf16(EnterpriseCaseCreateState::kMissingText));
    // The count of 0 shows that the missing entries were found locally.
    QCOMPARE(calls, 0);
    state.setTitle(QStringLiteral(" 排口油污 "));
    state.setRequirements(QStringLiteral("请清理"));
    // The key is type and id joined by a colon and names the bench's only asset.
    state.selectObject(QStringLiteral("facility:a1"));
    QVERIFY(state.dirty());
    // The reply is lost: the entries stay and the retry carries the same request id.
    QVERIFY(!awaitTask(state.save(false)));
    QCOMPARE(state.errorText().value_or(QString()), QString::fromUtf16(EnterpriseCaseCreateState::kSaveFailedText));
    // The service recorded the first request although it never answered it, so its id can be read
    // here and compared with the retry's.
    const QString first = json::textOf(requestJson(m_server.requests().at(0))["requestId"]);
    // Nothing is entered again between the two sends; the second succeeds with what the state
    // kept.
    const std::optional<work::EnterpriseCase> created = awaitTask(state.save(false));
    QVERIFY(created);
    QCOMPARE(created->id(), QStringLiteral("c9"));
    const Json sent = requestJson(m_server.requests().at(1));
    QCOMPARE(json::textOf(sent["requestId"]), first);
    // The blanks around the typed title are gone in what is sent.
    QCOMPARE(json::textOf(sent["title"]), QStringLiteral("排口油污"));
    QCOMPARE(json::textOf(sent["objectType"]), QStringLiteral("facility"));
    // Type and name were never typed: they come from the selected asset.
    QCOMPARE(json::textOf(sent["objectName"]), QStringLiteral("1号污水处理站"));
    QCOMPARE(sent["draft"], Json(false));
    // Without a due day the key is left out altogether, not sent as null.
    QVERIFY(!sent.contains("dueAt"));
    // A successful send ends the use of the id. Kept on, it would make the next case look like a
    // repeat of this one.
    QVERIFY(state.requestId() != first);
  }

  // Works on the state alone and sends nothing: which templates apply, what a change of domain
  // clears, how a due day becomes an instant, and how prefilled inputs are taken over.
  void creationTemplatesDueTimeAndSuggestions() {
    EnterpriseCaseCreateState state(inputs());
    // The list is computed on each call, so the same helper shows the effect of every later change
    // to the state.
    const auto ids = [&state] {
      QStringList out;
      for (const Json &row : state.applicableWorkflows()) out << json::textOf(row["id"]);
      return out;
    };
    // Version 2 of w1 is paused and hides version 1; w2 (no status, empty objectIds) and w3 apply
    // without an object; another domain's template does not.
    QCOMPARE(ids(), (QStringList{"w2", "w3"}));
    state.selectObject(QStringLiteral("facility:a1"));
    // With a facility chosen, w3 drops out because it asks for equipment, while w2 names no object
    // type and stays.
    QCOMPARE(ids(), QStringList{"w2"});
    state.setTemplateId(QStringLiteral("w2"));
    // Both the object and w2 were chosen under the former domain, so changing it clears them;
    // otherwise a waste case could carry an operations template.
    state.setDomain(QStringLiteral("waste"));
    QVERIFY(!state.selected());
    QVERIFY(!state.templateId());
    // 23:59 local (New York) on 6 May 2024 is 03:59 UTC the next day.
    state.setDueDay(QDate(2024, 5, 6));
    QCOMPARE(json::textOf(state.fields(true)["dueAt"]), QStringLiteral("2024-05-07T03:59:00.000Z"));
    // The argument of fields() is passed on as the draft flag; save(false) in the test above sends
    // false the same way.
    QCOMPARE(state.fields(true)["draft"], Json(true));
    // Suggested fields naming an object that is not a candidate: a new row, named from them.
    EnterpriseCaseCreateInputs suggested = inputs();
    // The two inputs share the work: the initial object supplies the domain "permits", while the
    // suggested fields supply the object x9, which is not among the bench's assets or projects.
    suggested.initialObject = Json{{"id", "p1"}, {"business", "permits"}};
    suggested.suggestedFields = Json{{"title", "建议"}, {"objectId", "x9"}, {"objectType", "outlet"}, {"objectName", "9号排口"},
                                     {"sourceId", "record:r1"}};
    EnterpriseCaseCreateState fromAi(suggested);
    QVERIFY(fromAi.selected());
    QCOMPARE(json::textOf((*fromAi.selected())["objectId"]), QStringLiteral("x9"));
    QCOMPARE(fromAi.domain(), QStringLiteral("permits"));
    // The source id has no entry of its own on the form, yet it must reach the sent fields to keep
    // the link to the record.
    QCOMPARE(json::textOf(fromAi.fields(false)["sourceId"]), QStringLiteral("record:r1"));
    // Prefilled values are the starting point and not the user's input, so leaving the page
    // untouched raises no question about unsaved entries.
    QVERIFY(!fromAi.dirty());
    // Device repair with exactly one applicable template chooses it.
    EnterpriseCaseCreateInputs repair = inputs();
    // For a1 only w2 is left: w1 is hidden by its paused version, w3 wants equipment and w4
    // belongs to another domain. With two candidates there would be no single one to choose.
    repair.deviceRepair = true;
    repair.initialObject = Json{{"id", "a1"}, {"type", "facility"}, {"name", "1号污水处理站"}};
    EnterpriseCaseCreateState device(repair);
    QCOMPARE(device.title(), QStringLiteral("1号污水处理站报修"));
    QCOMPARE(device.templateId().value_or(QString()), QStringLiteral("w2"));
  }

  void creationScreenLayout() {
    openWindow();
    auto *screen = new EnterpriseCaseCreateScreen(inputs());
    m_navigator->push(screen);
    QTRY_VERIFY(screen->isVisible());
    QVERIFY(find(screen, QStringLiteral("case-create-workflow")));
    // Submitting the empty form brings the error line up, so the layout checks below cover the
    // screen with it on show.
    find<QPushButton>(screen, QStringLiteral("case-create-submit"))->click();
    QTRY_VERIFY(find(screen, QStringLiteral("case-create-error"))->isVisible());
    // Both window sizes are checked with the same screen, so resizing a laid-out page is covered
    // as well.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      settle();
      VERIFY_LAYOUT(m_window.get());
    }
    // A plain bool announces nothing. The change of title gives the screen cause to ask isCurrent
    // again and show that it is out of date.
    m_current = false;
    screen->state().setTitle(QStringLiteral("x"));
    QTRY_VERIFY(find(screen, QStringLiteral("case-create-not-current"))->isVisible());
  }

  // A case whose reply was lost: the typed entries are asked about before the window closes and
  // kept locally with their request id; brought back after the page went, the send repeats that id
  // and the service (answering a repeated id with its first result) holds one case.
  void lostCreationComesBackAsTheSameRequest() {
    // The store is one object for the whole program, so the test sets its own scope here and
    // empties it at the end, keeping its copies away from other tests.
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), QStringLiteral("ctx"));
    QHash<QString, Json> created;  // request id -> the case made for it
    bool loseReply = true;
    m_server.on("POST", kPath, [&](const ServerRequest &request) {
      const Json body = requestJson(request);
      const QString id = json::textOf(body["requestId"]);
      // The service makes a case only for an id it has not met; the first becomes c1, and a
      // repeated id finds that entry again.
      if (!created.contains(id)) created.insert(id, Json{{"id", QStringLiteral("c%1").arg(created.size() + 1).toStdString()},
                                                        {"title", body["title"]}, {"state", "reported"}});
      // The case is already stored when the reply is dropped, so the service holds it while the
      // screen sees a failure.
      return loseReply ? FakeReply::closeWithoutAnswer() : FakeReply::ok(created.value(id));
    });
    openWindow();
    auto *screen = new EnterpriseCaseCreateScreen(inputs());
    m_navigator->push(screen);
    QTRY_VERIFY(screen->isVisible());
    screen->state().setTitle(QStringLiteral("排口油污"));
    screen->state().setRequirements(QStringLiteral("请清理"));
    screen->state().selectObject(QStringLiteral("facility:a1"));
    // The registry is where the program learns of entries that would be lost, so typing on the
    // screen has to show up there.
    QVERIFY(ActivityRegistry::instance().hasUnsavedInput());
    QVERIFY(ActivityRegistry::instance().isBusy());
    find<QPushButton>(screen, QStringLiteral("case-create-submit"))->click();
    // The wait covers the failed send. Afterwards the service has one case, and the id read below
    // is still the one it was made under.
    QTRY_VERIFY(!screen->state().saving());
    QCOMPARE(created.size(), 1);
    const QString sent = screen->state().requestId();
    // The local copy is written some time after the entries change, hence the wait. It has to
    // contain the request id, or a restored form would be sent as a new case.
    QTRY_VERIFY(copies.find(copies.scope(), screen->state().localCopyKey()));
    QCOMPARE(json::textOf(copies.find(copies.scope(), screen->state().localCopyKey())->content["requestId"]), sent);

    // The page goes (the program ended); the same opener offers the entries back.
    const QPointer<EnterpriseCaseCreateScreen> gone(screen);
    // Replacing the page deletes the screen, perhaps only after the call returns; the guarded
    // pointer turns null when that has happened.
    m_navigator->pushReplacement(new QLabel(QStringLiteral("home")));
    QTRY_VERIFY(!gone);
    // The copy outlives its screen. The key is written out here because it must be the one under
    // which a second screen with the same inputs looks.
    QVERIFY(copies.find(copies.scope(), QStringLiteral("case:new:any")));
    auto *again = new EnterpriseCaseCreateScreen(inputs());
    m_navigator->push(again);
    QDialog *offer = nullptr;
    // The offer may exist before it is visible; both are needed before its button is clicked.
    QTRY_VERIFY((offer = m_window->findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    QTRY_COMPARE(again->state().title(), QStringLiteral("排口油污"));
    // The restored text must reach the entry field as well as the state, since the user goes on
    // from what the field shows.
    QCOMPARE(find<QLineEdit>(again, QStringLiteral("case-create-title"))->text(), QStringLiteral("排口油污"));
    // The new screen gives up its own id for the stored one, which is what lets the service
    // recognise the repeat.
    QCOMPARE(again->state().requestId(), sent);
    loseReply = false;
    find<QPushButton>(again, QStringLiteral("case-create-submit"))->click();
    // The copy is removed only by the successful send; had it stayed, the next new case would be
    // offered these entries again.
    QTRY_VERIFY(!copies.find(copies.scope(), QStringLiteral("case:new:any")));
    QCOMPARE(created.size(), 1);  // one case, however often it was sent
    // Every send, before and after the restore, carried the same id.
    for (const ServerRequest &request : m_server.requests("POST", kPath)) QCOMPARE(json::textOf(requestJson(request)["requestId"]), sent);
    copies.setScope(QString(), QString());
  }

  void visibilityLoaderRefusesAnotherResource_data() {
    // Each row gives one answer of the service and what the loader makes of it; the last column
    // says whether it keeps the resource and so has actions to offer.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<Json>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("actions");
    QTest::newRow("other id") << "records" << 200 << Json{{"id", "r2"}, {"resourceKind", "records"}}
                              << QString::fromUtf16(EnterpriseResourceVisibilityLoader::kMismatchText) << false;
    QTest::newRow("other kind") << "records" << 200 << Json{{"id", "r1"}, {"resourceKind", "files"}}
                                << QString::fromUtf16(EnterpriseResourceVisibilityLoader::kMismatchText) << false;
    // A 404 is quiet, with no resource and no error, whereas a 500 shows the service's own text.
    QTest::newRow("404") << "records" << 404 << Json() << "" << false;
    QTest::newRow("500") << "records" << 500 << Json() << "不可用" << false;
    // For this kind the loader sends nothing, so the status and reply of the row play no part.
    QTest::newRow("files") << "files" << 200 << Json() << "" << false;
    // This answer has no title, which lets the test see the loader's own title put in its place.
    QTest::newRow("own") << "records" << 200
                         << Json{{"id", "r1"}, {"resourceKind", "records"}, {"status", "draft"}, {"revision", 2},
                                 {"visibilityActions", Json::array({"request_resource_hide", "delete_draft"})}}
                         << "" << true;
  }
  // The loader always asks for r1. An answer about another id or kind must not be used, since its
  // actions would then be applied to the wrong resource.
  void visibilityLoaderRefusesAnotherResource() {
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(Json, reply);
    QFETCH(QString, error);
    QFETCH(bool, actions);
    if (status == 200) m_server.on("GET", kPath, FakeReply::ok(reply));
    else m_server.on("GET", kPath, FakeReply::error(status, QStringLiteral("不可用"), status));
    openWindow();
    EnterpriseResourceVisibilityLoader::Input input;
    input.service = m_service.get();
    input.resourceKind = kind;
    input.resourceId = QStringLiteral("r1");
    input.title = QStringLiteral("日报");
    input.isCurrent = [this] { return m_current; };
    input.compact = true;
    auto *loader = new EnterpriseResourceVisibilityLoader(input);
    m_navigator->push(loader);
    if (kind == u"files") {
      // One turn of the event loop gives a request the chance to start, so that finding none means
      // something.
      QTest::qWait(0);
      QCOMPARE(m_server.requests().size(), 0);
      QVERIFY(!find(loader, QStringLiteral("resource-visibility")));
      return;
    }
    QTRY_COMPARE(m_server.requests().size(), 1);
    // With status 200 either a resource or an error has to arrive before the checks below can tell
    // the rows apart.
    QTRY_VERIFY(loader->resource() || loader->error() || status != 200);
    QTRY_COMPARE(loader->error().value_or(QString()), error);
    QCOMPARE(loader->resource().has_value(), actions);
    // The compact form has no room for the message, so it sits in the tooltip of the retry button.
    if (!error.isEmpty()) QCOMPARE(find<QPushButton>(loader, QStringLiteral("visibility-retry"))->toolTip(), error);
    // Two offered actions in the compact form: the menu; a missing title takes the given one.
    if (actions) {
      QTRY_VERIFY(find(loader, QStringLiteral("visibility-menu")));
      // The answer came without a title, so "日报" can only be the one given in the input.
      QCOMPARE(json::textOf((*loader->resource())["title"]), QStringLiteral("日报"));
    }
  }

  // The compact single icon says what hiding does to the kind of resource; the pending marker is
  // an hourglass.
  void compactIconFollowsTheResourceKind_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("action");
    // The icon travels through the data column as an int and is turned back into kit::Icon before
    // drawing.
    QTest::addColumn<int>("icon");
    QTest::newRow("links") << QStringLiteral("archive_links") << QStringLiteral("confirm_resource_hide") << int(kit::Icon::LinkOff);
    QTest::newRow("views") << QStringLiteral("archive_views") << QStringLiteral("confirm_resource_hide") << int(kit::Icon::FolderOff);
    QTest::newRow("entries") << QStringLiteral("business_entries") << QStringLiteral("confirm_resource_hide") << int(kit::Icon::VisibilityOff);
    // Restoring has its own icon whatever the kind: the same archive_links would show LinkOff when
    // hiding.
    QTest::newRow("restore") << QStringLiteral("archive_links") << QStringLiteral("restore_resource") << int(kit::Icon::Restore);
  }
  void compactIconFollowsTheResourceKind() {
    QFETCH(QString, kind);
    QFETCH(QString, action);
    QFETCH(int, icon);
    openWindow();
    // Icons cannot be compared with each other, so both are drawn at 20 by 20 and the images
    // compared.
    const auto imageOf = [](const QIcon &shown) { return shown.pixmap(QSize(20, 20)).toImage(); };
    EnterpriseResourceVisibility::Input input;
    input.service = m_service.get();
    // Exactly one action is offered, because the compact form shows a single icon only then; two
    // would give the menu.
    input.resource = Json{{"id", "r1"}, {"title", "资料"}, {"visibilityActions", Json::array({json::str(action)})}};
    input.resourceKind = kind;
    input.isCurrent = [] { return true; };
    input.compact = true;
    // The confirming action is shown only to someone with this right, so without it the first
    // three rows would have no button.
    input.canConfirm = true;
    // The children are built in the constructor, so they can be looked up without showing the
    // view.
    auto *view = new EnterpriseResourceVisibility(input, m_home);
    auto *button = find<QPushButton>(view, QStringLiteral("visibility-icon"));
    QVERIFY(button);
    // The expected icon is drawn in the view's own text colour; any other colour would make equal
    // shapes differ.
    QCOMPARE(imageOf(button->icon()), imageOf(kit::lineIcon(kit::Icon(icon), view->palette().color(QPalette::WindowText), 20)));
    // The same resource and rights again, now with a pending request: a plain label takes the
    // place of the button.
    input.hidePending = true;
    auto *pending = new EnterpriseResourceVisibility(input, m_home);
    auto *marker = find<QLabel>(pending, QStringLiteral("visibility-pending"));
    QVERIFY(marker);
    QCOMPARE(marker->pixmap().toImage(),
             kit::lineIcon(kit::Icon::Hourglass, pending->palette().color(QPalette::WindowText), 20).pixmap(20, 20).toImage());
  }

  void visibilityFormsAndTheDialog() {
    // Keeps the body of the latest request, so each check reads it before anything else is sent.
    Json sent;
    m_server.on("POST", kPath, [&sent](const ServerRequest &request) {
      sent = requestJson(request);
      // The typed reason decides the answer, so one route serves both the success and the
      // conflict.
      if (json::textOf(sent["reason"]) == u"坏") return FakeReply::error(409, QStringLiteral("资料已更新"), 409);
      return FakeReply::ok(Json::object());
    });
    openWindow();
    int changed = 0;
    const Json draft{{"id", "r1"}, {"status", "draft"}, {"revision", 3}, {"title", "日报"},
                     {"visibilityActions", Json::array({"request_resource_hide", "confirm_resource_hide", "delete_draft"})}};
    // Builds a view from the four things that differ between the checks. The views belong to
    // m_home and go with the window.
    const auto view = [&](bool compact, bool asMenu, bool canConfirm, Json item) {
      EnterpriseResourceVisibility::Input input;
      input.service = m_service.get();
      input.resource = std::move(item);
      input.resourceKind = QStringLiteral("records");
      input.isCurrent = [this] { return m_current; };
      // The callback has to return a task, and co_return is what makes the lambda a coroutine.
      // Counting its runs shows how often a change was reported.
      input.onChanged = [&changed]() -> QCoro::Task<> {
        ++changed;
        co_return;
      };
      input.compact = compact;
      input.asMenu = asMenu;
      input.canConfirm = canConfirm;
      return new EnterpriseResourceVisibility(std::move(input), m_home);
    };
    // Without the confirming right: two actions as buttons; compact with one action: the icon.
    auto *buttons = view(false, false, false, draft);
    QVERIFY(find(buttons, QStringLiteral("visibility-request_resource_hide")));
    // The resource does list this action; the missing right alone holds it back.
    QVERIFY(!find(buttons, QStringLiteral("visibility-confirm_resource_hide")));
    Json single = draft;
    // One action left, which is what the compact form needs to show its icon.
    single["visibilityActions"] = Json::array({"delete_draft"});
    auto *icon = view(true, false, false, single);
    QCOMPARE(find<QPushButton>(icon, QStringLiteral("visibility-icon"))->toolTip(), QStringLiteral("删除"));
    // asMenu asks for the menu even where a single action would otherwise be an icon.
    QVERIFY(find(view(true, true, false, single), QStringLiteral("visibility-menu")));
    // "delete_draft" asks without a reason field and sends "删除草稿".
    async::runDetached(icon->act(QStringLiteral("delete_draft")));
    QDialog *dialog = nullptr;
    // The action runs on its own and opens the dialog later, so the dialog is awaited until it is
    // visible.
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("visibility-dialog"))) && dialog->isVisible());
    QVERIFY(!find(dialog, QStringLiteral("visibility-reason")));
    find<QPushButton>(dialog, QStringLiteral("visibility-confirm"))->click();
    // The change is reported after the service has answered, so from here on the sent body is
    // complete.
    QTRY_COMPARE(changed, 1);
    QCOMPARE(json::textOf(sent["action"]), QStringLiteral("delete_draft"));
    QCOMPARE(json::textOf(sent["reason"]), QStringLiteral("删除草稿"));
    QCOMPARE(json::textOf(sent["resourceId"]), QStringLiteral("r1"));
    // The revision of the resource on show goes along, so the service can refuse an action on a
    // state that has moved on.
    QCOMPARE(sent["expectedRevision"], Json(3));
    // A blank reason is refused; a server failure keeps the dialog and the reason.
    QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("visibility-dialog")));
    async::runDetached(buttons->act(QStringLiteral("request_resource_hide")));
    // This lookup finds a dialog by name only, which is why the first one had to be gone before
    // the second was started.
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("visibility-dialog"))) && dialog->isVisible());
    auto *reason = find<QPlainTextEdit>(dialog, QStringLiteral("visibility-reason"));
    reason->setPlainText(QStringLiteral("   "));
    // Compared after the click: an unchanged count shows that the blank reason was refused without
    // asking the service.
    const int before = m_server.requests().size();
    find<QPushButton>(dialog, QStringLiteral("visibility-confirm"))->click();
    QTRY_COMPARE(find<QLabel>(dialog, QStringLiteral("visibility-error"))->text(), QStringLiteral("请填写原因"));
    QCOMPARE(m_server.requests().size(), before);
    reason->setPlainText(QStringLiteral("坏"));
    find<QPushButton>(dialog, QStringLiteral("visibility-confirm"))->click();
    // The text is the service's own, taken from the 409 answer, and not a general message.
    QTRY_COMPARE(find<QLabel>(dialog, QStringLiteral("visibility-error"))->text(), QStringLiteral("资料已更新"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(reason->toPlainText(), QStringLiteral("坏"));
    // The count is still the one from the deletion, so neither the refused nor the failed attempt
    // was reported as a change.
    QCOMPARE(changed, 1);
    // Going back closes the dialog; no further request is needed for it to end.
    find<QPushButton>(dialog, QStringLiteral("visibility-back"))->click();
    QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("visibility-dialog")));
    // Not current: nothing shows.
    m_current = false;
    // The confirming right is given this time, so only the stale page can explain the missing
    // button.
    QVERIFY(!find(view(false, false, true, draft), QStringLiteral("visibility-request_resource_hide")));
  }

  void requestStatusAndPage_data() {
    QTest::addColumn<Json>("reply");
    QTest::addColumn<QString>("shown");
    // The base request: still pending and meant to delete a draft, while the record's status is by
    // now "submitted". This contradiction is what brings up the warning.
    const Json request{{"id", "q1"}, {"state", "pending"}, {"isDraftDeletion", true}, {"resourceId", "r1"},
                       {"resourceStatusNow", "submitted"}, {"allowedActions", Json::array({"confirm_resource_hide"})}};
    Json other = request;
    other["id"] = "q2";
    QTest::newRow("another request") << Json{{"request", other}, {"formRecord", Json::object()}} << "resource-request-mismatch";
    // The request is the right one, but it speaks of r1 while the record is r9; showing them
    // together would put foreign values before the person deciding.
    QTest::newRow("another record") << Json{{"request", request}, {"formRecord", {{"id", "r9"}}}} << "resource-request-mismatch";
    // An empty record is no contradiction: the page says that there is none and still offers the
    // actions.
    QTest::newRow("old request") << Json{{"request", request}, {"formRecord", Json::object()}} << "resource-request-no-record";
    QTest::newRow("with record") << Json{{"request", request},
                                         {"formRecord", {{"id", "r1"}, {"formSnapshot", {{"name", "日报"}, {"fields", Json::array()}}},
                                                         {"attachments", Json::array({Json::object()})}}}}
                                 << "resource-request-values";
  }
  void requestStatusAndPage() {
    QFETCH(Json, reply);
    QFETCH(QString, shown);
    // A pending request reads differently for a draft deletion than for hiding, and an unknown
    // state such as "odd" gets a text of its own instead of an empty one.
    QCOMPARE(enterpriseResourceRequestStatus(Json{{"state", "pending"}, {"isDraftDeletion", true}}), QStringLiteral("待审批"));
    QCOMPARE(enterpriseResourceRequestStatus(Json{{"state", "pending"}}), QStringLiteral("待确认"));
    QCOMPARE(enterpriseResourceRequestStatus(Json{{"state", "odd"}}), QStringLiteral("状态待核对"));
    QVERIFY(!EnterpriseResourceRequestTile::shows(Json{{"resourceKind", "files"}}));
    m_server.on("GET", kPath, FakeReply::ok(reply));
    openWindow();
    ResourceRequestInput input;
    input.service = m_service.get();
    input.canConfirm = true;
    input.isCurrent = [this] { return m_current; };
    auto *page = new ResourceRequestDetail(QStringLiteral("q1"), input);
    m_navigator->push(page);
    // The column names the part of the page that must appear, so one wait serves all four rows.
    QTRY_VERIFY(find(page, shown));
    const bool consistent = shown != u"resource-request-mismatch";
    // Actions appear only for a consistent answer; on a mismatch the page must offer nothing to
    // confirm.
    QCOMPARE(find(page, QStringLiteral("resource-visibility")) != nullptr, consistent);
    if (consistent) {
      QCOMPARE(find<QLabel>(page, QStringLiteral("resource-request-warning"))->text(),
               QStringLiteral("这份草稿已提交，不能按草稿删除，请驳回申请。"));
      // The warning removes no action the server allows.
      QVERIFY(find(page, QStringLiteral("visibility-confirm_resource_hide")));
    }
    if (shown == u"resource-request-values") {
      // Drawn again (after an action) while its button has the focus: the page keeps it, so
      // Escape still reaches the surface.
      m_window->activateWindow();
      // This pointer is kept to recognise the old button later. Once the page has been drawn again
      // it is compared but not used.
      auto *confirm = find<QPushButton>(page, QStringLiteral("visibility-confirm_resource_hide"));
      confirm->setFocus();
      QTRY_COMPARE(QApplication::focusWidget(), confirm);
      // Reads the same request again, which rebuilds the page's contents along with the focused
      // button.
      awaitTask(page->refresh());
      QTRY_VERIFY(find(page, QStringLiteral("visibility-confirm_resource_hide")) != confirm);
      // With its button gone the focus could have left the page; it has to be on the page itself.
      QCOMPARE(QApplication::focusWidget(), page);
      // The attachment in the answer is an empty object, so the button falls back to a general
      // name.
      QCOMPARE(find<QPushButton>(page, QStringLiteral("resource-request-attachment"))->text(), QStringLiteral("附件"));
      for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
        m_window->resize(size);
        settle();
        VERIFY_LAYOUT(m_window.get());
      }
    }
  }

  // A request that could not be read says so across the page, and "重试" reads it again.
  void aFailedRequestReadIsRetried() {
    // The first answer is an error, so the page has no request at all to show.
    m_server.on("GET", kPath, FakeReply::error(503, QStringLiteral("申请服务暂不可用"), 503));
    openWindow();
    ResourceRequestInput input;
    input.service = m_service.get();
    input.isCurrent = [this] { return m_current; };
    auto *page = new ResourceRequestDetail(QStringLiteral("q1"), input);
    m_navigator->push(page);
    QTRY_VERIFY(find(page, QStringLiteral("resource-request-failure")));
    QVERIFY(!find<QLabel>(page, QStringLiteral("resource-request-error"))->text().isEmpty());
    // The failure view fills the page, so it is measured at both sizes like a normal one.
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      settle();
      VERIFY_LAYOUT(m_window.get());
    }
    // The second answer belongs to another request on purpose: the mismatch view can appear only
    // if the retry really read again and the id was checked again.
    const Json other{{"id", "q2"}, {"state", "pending"}, {"isDraftDeletion", true}};
    m_server.on("GET", kPath, FakeReply::ok(Json{{"request", other}, {"formRecord", Json::object()}}));
    find<QPushButton>(page, QStringLiteral("resource-request-retry"))->click();
    QTRY_VERIFY(find(page, QStringLiteral("resource-request-mismatch")));
    // The failure view has to go, or both states would be on the page together.
    QVERIFY(!find(page, QStringLiteral("resource-request-failure")));
  }

  // The request list is a keyed model; a load brings it to the new requests by rows and the cards
  // follow: a card that stayed is the same widget (drawn again when its request changed).
  void requestListFollowsTheModelByRows() {
    ResourceRequestModel model;
    // Checks the model's signals and row counts at every change and reports a breach as a failure
    // of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Read at the very end: a reset would discard all cards, so none may happen in the whole test.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    openWindow();
    ResourceRequestInput input;
    input.service = m_service.get();
    input.isCurrent = [this] { return m_current; };
    auto *list = new EnterpriseResourceRequestList(&model, input, m_home);
    m_home->layout()->addWidget(list);
    // The stretch takes up the free height, so the cards stay at the top with their own heights.
    static_cast<QVBoxLayout *>(m_home->layout())->addStretch();
    // Each request lists both actions as allowed; whether a card offers them is then a matter of
    // the confirming right, which is off at first.
    const auto request = [](const char *id, const char *state, bool draft) {
      return Json{{"id", id}, {"state", state}, {"isDraftDeletion", draft}, {"resourceKind", "records"},
                  {"resourceId", std::string("r-") + id}, {"title", std::string("隐藏 ") + id}, {"reporterName", "张三"},
                  {"allowedActions", Json::array({"confirm_resource_hide", "reject_resource_hide"})}};
    };
    // The label is looked up anew on each call, because drawing a card again replaces what is
    // inside it.
    const auto status = [list](int row) { return list->card(row)->findChild<EnterpriseStatus *>(QStringLiteral("resource-request-status"))->label(); };
    // Reads the ids from the model itself, so the model and the cards can be checked separately
    // against the same order.
    const auto ids = [&model] {
      QStringList out;
      for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, 0).data(kit::KeyRole).toString();
      return out;
    };
    QTRY_VERIFY(find(list, QStringLiteral("requests-none"))->isVisible());
    // Requests about files are not listed.
    model.setRequests({request("q1", "pending", true), Json{{"id", "f1"}, {"resourceKind", "files"}}, request("q2", "pending", false)});
    QCOMPARE(ids(), QStringList({QStringLiteral("q1"), QStringLiteral("q2")}));
    // A draft deletion gets a fixed title in place of its own "隐藏 q1"; other requests keep theirs.
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("申请删除草稿"));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("隐藏 q2"));
    QCOMPARE(list->cardCount(), 2);
    QCOMPARE(list->card(0)->objectName(), QStringLiteral("resource-request-q1"));
    QTRY_VERIFY(!find(list, QStringLiteral("requests-none"))->isVisible());
    QCOMPARE(status(1), QStringLiteral("待确认"));
    // Without the confirming right the pending request offers nothing.
    QVERIFY(!find(list->card(1), QStringLiteral("visibility-confirm_resource_hide")));
    // Guarded pointers serve two purposes here: comparing them shows that a card stayed the same
    // widget, and turning null shows that one was deleted.
    const QPointer<EnterpriseResourceRequestTile> q1 = list->card(0);
    const QPointer<EnterpriseResourceRequestTile> q2 = list->card(1);
    // q1 goes, q2 changes, q3 comes.
    model.setRequests({request("q2", "confirmed", false), request("q3", "pending", false)});
    QCOMPARE(ids(), QStringList({QStringLiteral("q2"), QStringLiteral("q3")}));
    QCOMPARE(list->cardCount(), 2);
    // q2 moved from row 1 to row 0 and changed its state, yet the widget is the old one with new
    // contents.
    QCOMPARE(list->card(0), q2.data());
    QCOMPARE(status(0), QStringLiteral("已确认隐藏"));
    QCOMPARE(list->card(1)->objectName(), QStringLiteral("resource-request-q3"));
    // The card may be deleted later than the model's change, so its end is awaited.
    QTRY_VERIFY(!q1);
    // The same requests in another order: the cards move.
    const QPointer<EnterpriseResourceRequestTile> q3 = list->card(1);
    // Contents are unchanged and only the order is turned round, so a card that is rebuilt here
    // would be caught by the pointer checks.
    model.setRequests({request("q3", "pending", false), request("q2", "confirmed", false)});
    QCOMPARE(list->card(0), q3.data());
    QCOMPARE(list->card(1), q2.data());
    // The rows have moved already, but positions on screen follow only when the layout has run.
    settle();
    QVERIFY(q3->geometry().bottom() < q2->geometry().top());
    // The same load again touches no card.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setRequests({request("q3", "pending", false), request("q2", "confirmed", false)});
    // Equal requests must be recognised as equal; a needless signal would redraw the cards and
    // disturb the focus.
    QCOMPARE(changes.count(), 0);
    // The confirming right granted: the cards are drawn with their actions.
    input.canConfirm = true;
    // The right belongs to the input and not to the model, so the list has to redraw its cards
    // without any change of rows.
    list->setInput(input);
    QVERIFY(find(list->card(0), QStringLiteral("visibility-confirm_resource_hide")));
    QCOMPARE(list->card(0), q3.data());
    // A card drawn again while one of its buttons has the focus keeps it on its new first button.
    m_window->activateWindow();
    auto *confirm = find<QPushButton>(q3, QStringLiteral("visibility-confirm_resource_hide"));
    confirm->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), confirm);
    // The new state makes the card draw itself again, which deletes the button that has the focus;
    // the allowed actions are the same, so there is a new one to take it.
    model.setRequests({request("q3", "rejected", false), request("q2", "confirmed", false)});
    QCOMPARE(status(0), QStringLiteral("已驳回"));
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != confirm);
    // The focus stays within the card, so someone working by keyboard does not lose the place in
    // the list.
    QVERIFY(q3->isAncestorOf(QApplication::focusWidget()));
    for (const QSize size : {QSize(1280, 720), QSize(800, 600)}) {
      m_window->resize(size);
      settle();
      VERIFY_LAYOUT(m_window.get());
    }
    model.setRequests({});
    // Emptying the list also has to go by removed rows; the reset count below covers this step
    // too.
    QCOMPARE(list->cardCount(), 0);
    QTRY_VERIFY(find(list, QStringLiteral("requests-none"))->isVisible());
    QTRY_VERIFY(!q2 && !q3);
    QCOMPARE(resets.count(), 0);
  }

  void uploadTileQueuesOnlyWhenCurrent() {
    // Declared before the upload provider, which refers to its activity; locals are destroyed in
    // reverse order, so the provider goes first.
    auth::Harness harness;
    QVERIFY(harness.start());
    harness.signIn(QStringLiteral("13800000001"), QStringLiteral("tok-1"), auth::contextJson(QStringLiteral("personal")));
    files::UploadProvider uploads(account::AuthProvider::createApiService(QStringLiteral("tok-1")), &harness.activity);
    // The session's context is "personal". The tile made below names the same one and is therefore
    // current; the one for "org:9" is not.
    uploads.updateAuthenticatedSession(account::AuthProvider::createApiService(QStringLiteral("tok-1")),
                                       QStringLiteral("13800000001"), QStringLiteral("personal"));
    QTemporaryDir dir;
    // The files have to exist and be readable to be queued; one byte each is enough.
    const QStringList paths{dir.filePath(QStringLiteral("许可证.pdf")), dir.filePath(QStringLiteral("台账.xlsx"))};
    for (const QString &path : paths) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("x");
    }
    QStringList chosen;
    // The chooser returns whatever the local list holds at the time: empty stands for a cancelled
    // dialog, and filling it later turns the same chooser into a choice of two files.
    files::setImportPathChooser([&chosen](QWidget *, bool, const QStringList &) { return chosen; });
    openWindow();
    auto *tile = new EnterpriseBusinessUpload(QStringLiteral("personal"), QStringLiteral("permits"), QStringLiteral("环保手续"),
                                              harness.auth.get(), &uploads, m_home);
    m_home->layout()->addWidget(tile);
    QTRY_VERIFY(tile->isVisible());
    QTRY_VERIFY(tile->state().dropHeld());
    QCOMPARE(tile->objectName(), QStringLiteral("business-upload-permits"));
    QVERIFY(tile->state().current());
    // A cancelled dialog queues nothing and says nothing.
    awaitTask(tile->state().pick([] { return files::pickGovernmentImportFiles(nullptr, false); }));
    QVERIFY(!tile->state().note());
    chosen = paths;
    awaitTask(tile->state().pick([] { return files::pickGovernmentImportFiles(nullptr, false); }));
    // The note counts what was queued, here two.
    QCOMPARE(tile->state().note().value_or(QString()), QStringLiteral("已加入上传队列 · 2份"));
    const auto tasks = uploads.tasksForContext(QStringLiteral("personal"));
    QCOMPARE(tasks.size(), 2);
    // Files picked one by one carry just their name as relative path, not the temporary folder
    // they lie in.
    QCOMPARE(tasks.at(0)->uploadFields.value(QStringLiteral("source_relative_path")), QStringLiteral("许可证.pdf"));
    // The domain given to the tile is passed on with each file, so the upload is filed under it.
    QCOMPARE(tasks.at(1)->uploadFields.value(QStringLiteral("enterprise_business_domain")), QStringLiteral("permits"));
    QCOMPARE(tasks.at(1)->uploadFields.value(QStringLiteral("storage_space")), QStringLiteral("environmental_archive"));
    QCOMPARE(find<QLabel>(tile, QStringLiteral("business-upload-note"))->text(), QStringLiteral("已加入上传队列 · 2份"));
    // Covered by another page: not current, nothing queued, the note stays.
    auto *cover = new QWidget;
    m_navigator->push(cover);
    // The tile still exists and its session still fits; being covered by another page is enough to
    // make it not current.
    QTRY_VERIFY(!tile->state().current());
    // The batch has no files, only a skipped one. On a current tile this would replace the note,
    // so an unchanged note shows that the batch was ignored.
    files::EnterpriseImportBatch batch;
    batch.skipped = {QStringLiteral("a：文件不可读取")};
    tile->state().queue(batch);
    QCOMPARE(tile->state().note().value_or(QString()), QStringLiteral("已加入上传队列 · 2份"));
    // Taking the cover away makes the tile current again without rebuilding it.
    m_navigator->pop();
    QTRY_VERIFY(tile->state().current());
    // Skipped files' notes are joined.
    batch.skipped << QStringLiteral("b：读取失败，请检查文件是否存在及访问权限");
    tile->state().queue(batch);
    QCOMPARE(tile->state().note().value_or(QString()),
             QStringLiteral("a：文件不可读取；b：读取失败，请检查文件是否存在及访问权限"));
    // Another identity context than the tile's: the pick queues nothing and says nothing.
    auto *other = new EnterpriseBusinessUpload(QStringLiteral("org:9"), QStringLiteral("waste"), QStringLiteral("固废管理"),
                                               harness.auth.get(), &uploads, m_home);
    m_home->layout()->addWidget(other);
    QVERIFY(!other->state().current());
    // The chooser still offers both files, so only the differing context can stop them; the total
    // of two below confirms it.
    awaitTask(other->state().pick([] { return files::pickGovernmentImportFiles(nullptr, false); }));
    QVERIFY(!other->state().note());
    QCOMPARE(uploads.tasksForContext(QStringLiteral("personal")).size(), 2);
    settle();
    VERIFY_LAYOUT(m_window.get());
    // The tiles point to the provider and the sign-in state, both local to this test. cleanup()
    // runs after these are gone, so the window has to be deleted here.
    m_window.reset();
  }

  // The requests page keeps a draft row per record id across loads: one that stayed keeps its
  // widget, a changed one is drawn again, a gone one goes, and the order follows the load.
  void requestsPageKeepsDraftRowsById() {
    openWindow();
    // The route and the test share this document: each GET answers with its present contents, so
    // changing it is enough to change the next load.
    auto document = std::make_shared<Json>(Json{{"actor", {{"userId", 1}, {"isManager", true}}},
                                                {"recentRecords", Json::array({{{"id", "r1"}, {"title", "一"}, {"status", "draft"}, {"revision", 1}},
                                                                               {{"id", "r2"}, {"title", "二"}, {"status", "draft"}, {"revision", 1}},
                                                                               {{"id", "r3"}, {"title", "三"}, {"status", "submitted"}}})},
                                                {"resourceRequests", Json::array()}});
    m_server.on("GET", kPath, [document](const ServerRequest &) { return FakeReply::ok(*document); });
    // The page is given address, token and ids instead of a finished client, so these must agree
    // with the fake service.
    BusinessEntryPageSetup setup;
    setup.contextId = QStringLiteral("ctx");
    setup.enterpriseId = QStringLiteral("ent");
    setup.token = QStringLiteral("tok");
    setup.baseUrl = m_server.origin() + QStringLiteral("/api");
    setup.isCurrent = [] { return true; };
    auto *page = new RequestsPage(setup);
    m_navigator->push(page);
    QPointer<QWidget> first;
    QPointer<QWidget> second;
    // Both rows must be there before the checks go on, and the first load gets up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT((first = page->findChild<QWidget *>(QStringLiteral("requests-draft-r1"))) &&
                                 (second = page->findChild<QWidget *>(QStringLiteral("requests-draft-r2"))),
                             10000);
    // r3 is already submitted, so it is no draft and gets no row.
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("requests-draft-r3")));
    QVERIFY(!page->findChild<QWidget *>(QStringLiteral("requests-no-drafts"))->isVisible());
    QVERIFY(first->y() < second->y());

    // r2 moves first and changes, r1 stays as it was, r4 is new.
    (*document)["recentRecords"] = Json::array({{{"id", "r2"}, {"title", "二"}, {"status", "draft"}, {"revision", 2}},
                                                {{"id", "r4"}, {"title", "四"}, {"status", "draft"}},
                                                {{"id", "r1"}, {"title", "一"}, {"status", "draft"}, {"revision", 1}}});
    // The count before and after shows that load() really asked again and did not answer from what
    // it had.
    const int before = m_server.requestCount("GET", kPath);
    awaitTask(page->load());
    QVERIFY(m_server.requestCount("GET", kPath) > before);
    // r2 came with revision 2 instead of 1, so its old row is replaced and deleted.
    QTRY_VERIFY(!second);
    // r1 is unchanged and keeps its widget although it moved from first to last place.
    QCOMPARE(page->findChild<QWidget *>(QStringLiteral("requests-draft-r1")), first.data());
    QWidget *changed = page->findChild<QWidget *>(QStringLiteral("requests-draft-r2"));
    QWidget *added = page->findChild<QWidget *>(QStringLiteral("requests-draft-r4"));
    QVERIFY(changed && added);
    // The new order is r2, r4, r1. Positions follow the layout, which may run later, so they are
    // awaited.
    QTRY_VERIFY(changed->y() < added->y() && added->y() < first->y());

    // No drafts left: the empty text.
    (*document)["recentRecords"] = Json::array();
    awaitTask(page->load());
    // The row that lasted through the first reload goes once its record is missing from the
    // answer.
    QTRY_VERIFY(!first);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("requests-no-drafts"))->isVisible());
  }

 private:
  // Each call gives equal inputs with a new workbench and no initial object, which is why a second
  // screen looks for the same local copy as the first. The service pointer is valid until
  // cleanup().
  EnterpriseCaseCreateInputs inputs() {
    EnterpriseCaseCreateInputs in;
    in.service = m_service.get();
    in.workbench = work::EnterpriseWorkbench::fromJson(bench());
    in.isCurrent = [this] { return m_current; };
    return in;
  }
  // Not part of init(), since the tests of the creation state alone need no window.
  void openWindow() {
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_home = new QWidget;
    // A layout constructed with a widget installs itself there, so no further call is needed.
    new QVBoxLayout(m_home);
    m_navigator->push(m_home);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // Declared before the client and the window, so it is destroyed after both.
  FakeService m_server;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  bool m_current = true;
  // Owns the navigator and the home page; the pointers below are only good until cleanup() deletes
  // the window.
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(BusinessRequestsTest)
#include "business_requests_test.moc"
