// The record screen by objectName against the fake service: typing with the draft loop, a form
// chosen and filled, submit closing the page with the reply, the formal document of a submitted
// record, the identity change, the guard refusing to leave, and the layout at 1280x720 and 800x600.

#include "await_task.h"
#include "fake_service.h"
#include "fake_web_runtime.h"
#include "layout_walker.h"
#include "business/screens/enterprise_record_entry_page.h"
#include "business/screens/enterprise_record_screen.h"
#include "work/services/enterprise_work_service.h"
#include "test_main.h"
#include "records/models/enterprise_business_rows.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_object_picker.h"
#include "business/widgets/enterprise_record_fields.h"
#include "business/widgets/enterprise_record_runtime.h"
#include "business/widgets/enterprise_record_form_actions.h"
#include "business/widgets/enterprise_record_type_icon.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/form_field.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "records/widgets/government_report_html.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/veltro_app_bar.h"
#include "channels/method_channel.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/store/unsent_input_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QDialog>
#include <QLabel>
#include <QScrollBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::business;
using veltro::records::EnterpriseRecordScreenState;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kPath = QStringLiteral("/api/enterprise_workflows.php");

// The two fields cover the two kinds of refusal the tests need: "kind" is required, so leaving it
// empty stops a submit, and "amount" is an optional number, so a wrong entry is refused for its
// type. Version 2 comes back in the context tile's tooltip as "第2版".
Json wasteForm() {
  return Json{{"id", "tpl-waste"}, {"version", 2}, {"name", "危废入库记录"}, {"business", "waste"},
              {"fields", Json::array({{{"key", "kind"}, {"label", "危废类别"}, {"type", "text"}, {"required", true}},
                                      {{"key", "amount"}, {"label", "入库量"}, {"type", "number"}, {"unit", "kg"}}})}};
}

// The workbench that setup() gives a screen. Tests change a copy of this JSON and build the
// workbench from it again. The order of the assets matters to them: index 1 is the fan e1. The
// user's id 1 is the "actorUserId" of the records that get revised and reviewed.
Json bench() {
  return Json{{"actor", {{"userId", 1}, {"isManager", true}, {"name", "演示管理员"}}},
              {"configurationRevision", 3},
              {"assets", Json::array({{{"id", "w1"}, {"name", "危废暂存间"}, {"type", "facility"}, {"domain", "waste"}},
                                      {{"id", "e1"}, {"name", "1号曝气风机"}, {"type", "equipment"}}})},
              {"projects", Json::array()},
              {"responsibilities", Json::array()},
              {"formTemplates", Json::array({wasteForm()})},
              {"recentRecords", Json::array()}};
}

template <typename T>
T *find(QWidget *root, const QString &key) {
  // Null when no descendant of that type has the name. Many tests use this as the check that
  // something is absent, so a misspelt name would make such a check pass for the wrong reason.
  return root->findChild<T *>(key);
}

// Stands in for the web engine's render widget: it takes every key.
class KeyTakingWidget : public QWidget {
 public:
  using QWidget::QWidget;
  // Counts the key presses that got as far as this widget; zero after an Escape shows that the
  // screen took the key before it.
  int keys = 0;

 protected:
  // Accepting the event stops Qt from passing it on to the parents, so a screen that waited for
  // unhandled keys to bubble up would get nothing from here.
  void keyPressEvent(QKeyEvent *event) override {
    ++keys;
    event->accept();
  }
};

}  // namespace

// Each test works on one window holding a navigator with a plain home page at the bottom. Drafts
// are timed by m_clock, which moves when a test advances it, while the replies of the fake server
// arrive in real time. That is why an advance is usually followed by a QTRY wait.
class RecordScreenTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    kit::applyTheme(*qApp, kit::Theme::application());
    QVERIFY(m_server.start());
  }

  // Runs before each test and each data row. The fake web runtime is set up before any screen can
  // create a web view, and the home page is pushed before the test's own page, so there is a page
  // to come back to when a screen is left.
  void init() {
    kit::setAnimationsEnabled(false);
    m_runtime = std::make_unique<FakeWebRuntime>();
    m_server.clearRoutes();
    m_server.clearRequests();
    work::EnterpriseWorkService::Options options;
    options.baseUrl = m_server.origin() + QStringLiteral("/api");
    m_service = std::make_unique<work::EnterpriseWorkService>(QStringLiteral("ctx"), QStringLiteral("ent"), QStringLiteral("tok"), options);
    m_current = true;
    m_window = std::make_unique<QWidget>();
    m_window->resize(1280, 720);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new kit::Navigator;
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    m_home = new QWidget;
    new QVBoxLayout(m_home);
    m_navigator->push(m_home);
    m_window->show();
    // Several tests depend on keyboard focus and on real geometry, so the window has to be on
    // screen before they begin.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
  }

  // The window is destroyed first, and with it the navigator and its pages. The screens hold the
  // service by raw pointer and their document views run on the fake web runtime, so both have to
  // be there until the last page is gone.
  void cleanup() {
    m_window.reset();
    m_service.reset();
    m_runtime.reset();
  }

  // Follows one record through its whole life in the form: free text typed and saved as a draft, a
  // template chosen, a submit refused for an empty required field, then the submit that goes
  // through. The server tells draft from submit by "status" and answers with revision 1 or 2 of
  // the same record.
  void typingSavesTheDraftAndSubmitClosesWithTheReply() {
    m_server.on("POST", kPath, [](const ServerRequest &request) {
      const Json body = requestJson(request);
      if (json::textOf(body["status"]) == u"draft") return FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}});
      return FakeReply::ok(Json{{"id", "r1"}, {"revision", 2}, {"status", "submitted"}});
    });
    auto *screen = open(setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    QCOMPARE(find<kit::AppDropdownButton>(screen, QStringLiteral("record-domain"))->value().toString(), QStringLiteral("waste"));
    auto *freeText = find<QPlainTextEdit>(screen, QStringLiteral("record-free-text"));
    QVERIFY(freeText && freeText->isVisible());
    freeText->setFocus();
    QTest::keyClicks(freeText, QStringLiteral("abc"));
    auto *status = find<QLabel>(screen, QStringLiteral("record-form-status"));
    QVERIFY(status);
    // Read without waiting: the status must change with the typing itself, before any time has
    // passed on the clock.
    QCOMPARE(status->text(), QStringLiteral("待保存"));
    QVERIFY(screen->guard()->isDirty());
    QVERIFY(!screen->guard()->canPopFreely());
    // Moves the fake clock past the draft delay. The three key presses together must make one
    // request, not three.
    m_clock.advance(600ms);
    QTRY_COMPARE(status->text(), QStringLiteral("已保存"));
    QCOMPARE(m_server.requestCount("POST", kPath), 1);
    // The status reads level with "保存草稿" beside it.
    auto *draft = find<QPushButton>(screen, QStringLiteral("record-save-draft"));
    // Both centres are mapped to the screen because the two widgets may have different parents.
    // The wait allows for the layout to settle after the status text changed.
    QTRY_COMPARE(status->mapTo(screen, status->rect().center()).y(), draft->mapTo(screen, draft->rect().center()).y());
    QVERIFY(!screen->guard()->isDirty());

    // The form choice keeps the text as the supplementary note.
    auto *choice = find<kit::AppDropdownButton>(screen, QStringLiteral("record-form-choice"));
    // bench() holds one template, so the two entries are that form and one further choice.
    QCOMPARE(choice->items().size(), 2);
    // The form is chosen through the state and not by clicking the dropdown, so this checks how
    // the page follows the state.
    screen->state().choice().chooseForm(QStringLiteral("tpl-waste"));
    QTRY_VERIFY(screen->fields() && screen->fields()->isVisible());
    QVERIFY(!freeText->isVisible());
    auto *note = find<QPlainTextEdit>(screen, QStringLiteral("record-note"));
    QVERIFY(note->isVisible());
    QCOMPARE(note->toPlainText(), QStringLiteral("abc"));
    auto *kind = find<QPlainTextEdit>(screen->fields(), QStringLiteral("record-field-input-kind"));
    QVERIFY(kind);
    // A required field left empty refuses the submit with the form's message at that field, which
    // takes the focus; nothing is sent.
    auto *submit = find<kit::Button>(screen, QStringLiteral("record-submit"));
    QTest::mouseClick(submit, Qt::LeftButton);
    auto *error = find<QLabel>(screen, QStringLiteral("record-field-error-kind"));
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("请填写“危废类别”，缺测时可说明原因"));
    QVERIFY(!find<QLabel>(screen, QStringLiteral("record-error"))->isVisible());  // shown once
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(kind));
    // Counted after the refused submit, and before the field is filled, so the difference below
    // belongs to the accepted submit alone.
    const int before = m_server.requestCount("POST", kPath);
    kind->setFocus();
    QTest::keyClicks(kind, QStringLiteral("HW08"));
    // The spy must exist before the click, or a signal emitted early would be missed. The clock is
    // not advanced from here on, so the typed "HW08" is still unsaved when submit is pressed.
    QSignalSpy closed(&screen->state().drafts(), &records::EnterpriseRecordDrafts::closeRequested);
    QTest::mouseClick(submit, Qt::LeftButton);
    QTRY_COMPARE(closed.count(), 1);
    const QList<ServerRequest> posts = m_server.requests("POST", kPath);
    QCOMPARE(posts.size(), before + 2);  // the draft caught up first, then the submit
    const Json submitted = requestJson(posts.last());
    QCOMPARE(json::textOf(submitted["status"]), QStringLiteral("submitted"));
    QCOMPARE(json::textOf(submitted["formTemplateId"]), QStringLiteral("tpl-waste"));
    QCOMPARE(json::textOf(submitted["values"]["kind"]["value"]), QStringLiteral("HW08"));
    // With a template chosen, the earlier free text travels under the key "supplement", next to
    // the form's own fields.
    QCOMPARE(json::textOf(submitted["values"]["supplement"]["value"]), QStringLiteral("abc"));
  }

  // On a low window the field a refused submit is about is below the fold: the form scrolls it and
  // its message into view.
  void refusedSubmitBringsTheMessageIntoView() {
    // 260 pixels is too low for the whole form, so the required field starts outside the visible
    // part.
    m_window->resize(800, 260);
    auto *screen = open(setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    screen->state().choice().chooseForm(QStringLiteral("tpl-waste"));
    QTRY_VERIFY(screen->fields() && screen->fields()->isVisible());
    auto *scroll = find<QScrollArea>(screen, QStringLiteral("record-scroll"));
    QVERIFY(scroll);
    // Starts from the very top, so that a scroll value above zero at the end can come only from
    // the refused submit.
    scroll->verticalScrollBar()->setValue(0);
    auto *error = find<QLabel>(screen, QStringLiteral("record-field-error-kind"));
    QTest::mouseClick(find<kit::Button>(screen, QStringLiteral("record-submit")), Qt::LeftButton);
    QTRY_VERIFY(error->isVisible());
    auto *kind = find<QWidget>(screen, QStringLiteral("record-field-input-kind"));
    // Maps the widget into the viewport's coordinates and asks for its whole rectangle; a field
    // that is cut off at an edge does not count as in view.
    const auto inView = [&](QWidget *widget) {
      const QRect shown(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
      return scroll->viewport()->rect().contains(shown);
    };
    QTRY_VERIFY(inView(kind));
    QTRY_COMPARE(QApplication::focusWidget(), kind);
    QVERIFY(scroll->verticalScrollBar()->value() > 0);
  }

  // A number field refuses letters as they are typed; a value that is still no number is marked at
  // its field by the autosave (the focus stays where the user is), pointed at by a submit, and
  // taken away at once by the correction, after which the autosave runs.
  void aWrongNumberIsMarkedAtItsFieldAndNeverWedges() {
    m_server.on("POST", kPath, FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}}));
    auto *screen = open(setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    screen->state().choice().chooseForm(QStringLiteral("tpl-waste"));
    QTRY_VERIFY(screen->fields() && screen->fields()->isVisible());
    auto *amount = find<QLineEdit>(screen->fields(), QStringLiteral("record-field-input-amount"));
    QVERIFY(amount);
    amount->setFocus();
    QTest::keyClicks(amount, QStringLiteral("12x"));
    // The digits are kept and the letter is dropped at the key press, so no message is needed for
    // it.
    QCOMPARE(amount->text(), QStringLiteral("12"));
    amount->clear();
    // A single minus sign is let through because a negative number has to begin with it, but alone
    // it is no number. This is how an invalid value can still get into the field.
    QTest::keyClicks(amount, QStringLiteral("-"));
    auto *kind = find<QPlainTextEdit>(screen->fields(), QStringLiteral("record-field-input-kind"));
    kind->setFocus();
    QTest::keyClicks(kind, QStringLiteral("HW08"));
    // The autosave comes due while the user is typing in the other field. It must mark "amount"
    // but leave the focus in "kind", and it must send nothing, not even the valid part.
    m_clock.advance(600ms);
    auto *error = find<QLabel>(screen, QStringLiteral("record-field-error-amount"));
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("“入库量”应填写数字"));
    QVERIFY(amount->property("error").toBool());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(kind));
    QCOMPARE(m_server.requestCount("POST", kPath), 0);
    // An explicit save is treated differently from the autosave: it takes the user to the field
    // that stops it.
    QTest::mouseClick(find<kit::Button>(screen, QStringLiteral("record-save-draft")), Qt::LeftButton);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(amount));
    // The 5 lands behind the minus sign that is still there, which makes "-5". The mark has to go
    // with this key press, before any save runs.
    QTest::keyClicks(amount, QStringLiteral("5"));
    QVERIFY(!error->isVisible());
    QVERIFY(!amount->property("error").toBool());
    m_clock.advance(600ms);
    QTRY_COMPARE(m_server.requestCount("POST", kPath), 1);
    // The first request that goes out at all already carries the corrected number, -5. The refused
    // attempts before it left no request behind.
    QCOMPARE(json::toDouble(requestJson(m_server.requests("POST", kPath).at(0))["values"]["amount"]["value"]), -5.0);
  }

  // The screen goes while its draft is on its way: the save's answer, arriving after, touches
  // nothing of the gone screen (the sanitizer watches).
  void theScreenGoesWhileItsDraftIsSaved() {
    m_server.on("POST", kPath,
                FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}}).withDelay(300ms));
    // The QPointer turns null when the screen is deleted, which the test checks right after
    // deleting it.
    QPointer<EnterpriseRecordScreen> screen =
        open(setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    screen->state().choice().chooseForm(QStringLiteral("tpl-waste"));
    QTRY_VERIFY(screen->fields() && screen->fields()->isVisible());
    auto *kind = find<QPlainTextEdit>(screen->fields(), QStringLiteral("record-field-input-kind"));
    kind->setFocus();
    QTest::keyClicks(kind, QStringLiteral("HW08"));
    // Lets the draft go out. The test then waits until the server has seen the request, so the
    // screen is deleted between the request and its reply, which is held back for 300 ms.
    m_clock.advance(600ms);
    QTRY_COMPARE(m_server.requestCount("POST", kPath), 1);
    delete screen.data();
    QVERIFY(!screen);
    // Real time, not the fake clock: 600 ms is longer than the 300 ms delay of the reply, so the
    // answer arrives while the test is still running and any access to the deleted screen would
    // show.
    QTest::qWait(600);
  }

  void failedDraftOffersTheRetryAndKeepsTheText() {
    // The first save is refused as a conflict and the second accepted, so the retry must be the
    // second request.
    m_server.onSequence("POST", kPath, {FakeReply::error(409, QStringLiteral("冲突"), 409),
                                        FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}})});
    auto *screen = open(setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    auto *freeText = find<QPlainTextEdit>(screen, QStringLiteral("record-free-text"));
    freeText->setFocus();
    // QTest::keyClicks sends its text as Latin-1 characters, so Chinese text has to be put in with
    // insertPlainText.
    freeText->insertPlainText(QStringLiteral("巡检"));
    m_clock.advance(600ms);
    auto *actions = find<EnterpriseRecordFormActions>(screen, QStringLiteral("record-form-actions"));
    QTRY_VERIFY(actions->statusButton() && actions->statusButton()->isVisible());
    QCOMPARE(actions->statusButton()->text(), QStringLiteral("未保存"));
    QCOMPARE(find<QLabel>(screen, QStringLiteral("record-error"))->text(),
             QString::fromUtf16(records::EnterpriseRecordDrafts::kRecordConflictText));
    QCOMPARE(freeText->toPlainText(), QStringLiteral("巡检"));
    // On a failed draft the status turns into a button that starts the save again; the user does
    // not have to change the text first.
    QTest::mouseClick(actions->statusButton(), Qt::LeftButton);
    QTRY_COMPARE(actions->statusLabel()->text(), QStringLiteral("已保存"));
    const QList<ServerRequest> posts = m_server.requests("POST", kPath);
    // The retry carries the same requestId as the failed attempt. It is the same save sent again
    // and can be recognised as such, not a second one.
    QCOMPARE(requestJson(posts.at(1))["requestId"], requestJson(posts.at(0))["requestId"]);
  }

  // 恢复 brings the local copy of a draft the service never confirmed back into the form; the
  // automatic draft save then sends it once, with the restored values (it is the user's own input),
  // and nothing before the user answered.
  void aRestoredCopyIsSavedAsOneDraft_data() {
    QTest::addColumn<bool>("withForm");
    QTest::newRow("free text") << false;
    QTest::newRow("form fields") << true;
  }
  // Runs in two halves with two screens on the same record. In the first, saves fail and a local
  // copy is left behind; in the second, the copy is offered, restored and saved. Both the free
  // text and a form field take this path, as the two are kept in different parts of the record's
  // values.
  void aRestoredCopyIsSavedAsOneDraft() {
    QFETCH(bool, withForm);
    // The store is one shared instance for the whole process, so what is set here would be seen by
    // later tests. The scope is kept in a local variable as well, since both halves look the copy
    // up by it.
    store::UnsentInputStore &copies = store::UnsentInputStore::instance();
    copies.setScope(QStringLiteral("13800000001"), QStringLiteral("ctx"));
    // Runs on every way out, including the early return of a failed QVERIFY. The copy is removed
    // before the scope is cleared, because the removal uses the current scope.
    const auto unscoped = qScopeGuard([&copies] {
      copies.remove(copies.scope(), QStringLiteral("record:r9"));
      copies.setScope(QString(), QString());
    });
    const QString scope = copies.scope();
    Json record{
        {"id", "r9"},      {"revision", 1}, {"status", "draft"}, {"domain", "waste"}, {"objectType", "facility"},
        {"objectId", "w1"}};
    if (withForm) {
      // The saved record already holds "HW08" for "kind", and the test types just the amount. The
      // restored draft must then contain both, the saved value and the typed one.
      record["formTemplateId"] = "tpl-waste";
      record["formSnapshot"] = wasteForm();
      record["values"] = Json{{"kind", {{"value", "HW08"}, {"source", "manual"}}}};
    } else {
      record["values"] = Json{{"note", {{"value", "泵房巡查"}, {"source", "manual"}}}};
    }
    // No object is given: the record names its own domain, object type and object id.
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = record;
    // The service is gone: the typed draft is not confirmed, its copy stays.
    m_server.on("POST", kPath, FakeReply::error(503, QStringLiteral("服务暂不可用"), 503));
    auto *screen = open(s);
    QWidget *typedInto = nullptr;
    if (withForm) {
      QTRY_VERIFY(screen->fields() && screen->fields()->isVisible());
      typedInto = find<QLineEdit>(screen->fields(), QStringLiteral("record-field-input-amount"));
    } else {
      typedInto = find<QPlainTextEdit>(screen, QStringLiteral("record-free-text"));
    }
    QTRY_VERIFY(typedInto && typedInto->isVisible());
    typedInto->setFocus();
    if (auto *text = qobject_cast<QPlainTextEdit *>(typedInto)) {
      // The cursor is moved to the end so that the addition follows the saved text and gives
      // "泵房巡查，已清理".
      text->moveCursor(QTextCursor::End);
      text->insertPlainText(QStringLiteral("，已清理"));
    } else {
      QTest::keyClicks(typedInto, QStringLiteral("12"));
    }
    m_clock.advance(600ms);
    QTRY_COMPARE(m_server.requestCount("POST", kPath), 1);
    // The reply has to be dealt with first; only then is it settled that the save failed and that
    // the local copy has to stay.
    QTRY_VERIFY(!screen->state().drafts().draftInFlight());
    QTRY_VERIFY(copies.find(scope, QStringLiteral("record:r9")));
    // The draft is still unconfirmed at this point. The copy is kept explicitly before the page is
    // popped, as the second half depends on finding it.
    screen->guard()->keepLocalCopy();
    m_navigator->pop();
    QTRY_VERIFY(!screen->isVisible());

    // From here on the service answers normally, and the request count starts again at zero.
    // Everything counted below belongs to the second screen.
    m_server.clearRoutes();
    m_server.clearRequests();
    m_server.on("POST", kPath, FakeReply::ok(Json{{"id", "r9"}, {"revision", 2}, {"status", "draft"}}));
    auto *again = open(s);
    QDialog *offer = nullptr;
    // The dialog is searched for from the window and inside the wait, because it appears some time
    // after the screen has opened.
    QTRY_VERIFY((offer = m_window->findChild<QDialog *>(QStringLiteral("unsent-input-offer"))) && offer->isVisible());
    // Time passes while the question is still open. An autosave that ran now would send the old
    // content before the user has chosen.
    m_clock.advance(600ms);
    settle();
    QCOMPARE(m_server.requestCount("POST", kPath), 0);  // nothing is sent before the user answers
    offer->findChild<QPushButton *>(QStringLiteral("unsent-input-offer-restore"))->click();
    if (withForm) {
      QTRY_VERIFY(again->fields() && again->fields()->isVisible());
      QTRY_COMPARE(find<QLineEdit>(again->fields(), QStringLiteral("record-field-input-amount"))->text(),
                   QStringLiteral("12"));
    } else {
      QTRY_COMPARE(find<QPlainTextEdit>(again, QStringLiteral("record-free-text"))->toPlainText(),
                   QStringLiteral("泵房巡查，已清理"));
    }
    // Restoring counts as a change by the user: the restored values are sent after the usual
    // delay, with no further typing.
    m_clock.advance(600ms);
    QTRY_COMPARE(m_server.requestCount("POST", kPath), 1);
    QTRY_VERIFY(!again->state().drafts().draftInFlight());
    // Once: the confirmed draft is not sent again.
    m_clock.advance(600ms);
    // A second delay passes and the pending events are handled, so a repeated save would have been
    // counted by now.
    settle();
    QCOMPARE(m_server.requestCount("POST", kPath), 1);
    const Json sent = requestJson(m_server.requests("POST", kPath).at(0));
    QCOMPARE(json::textOf(sent["id"]), QStringLiteral("r9"));
    QCOMPARE(json::textOf(sent["status"]), QStringLiteral("draft"));
    if (withForm) {
      QCOMPARE(json::toDouble(sent["values"]["amount"]["value"]), 12.0);
      QCOMPARE(json::textOf(sent["values"]["kind"]["value"]), QStringLiteral("HW08"));
    } else {
      QCOMPARE(json::textOf(sent["values"]["note"]["value"]), QStringLiteral("泵房巡查，已清理"));
    }
    QTRY_VERIFY(!again->guard()->isDirty());
    // The confirmed draft takes its local copy away. If the copy stayed, the same offer would come
    // up again the next time the record is opened.
    QVERIFY(!copies.find(scope, QStringLiteral("record:r9")));
  }

  // A draft the service refused (saved elsewhere meanwhile, or the service down) stays unsaved:
  // each way back out of the record's surface asks "修改尚未保存", 继续编辑 keeps the page and what
  // was typed, and nothing is sent again on the user's behalf over the version read meanwhile.
  void leavingARefusedDraftAsks_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("source");
    // Two kinds of refusal times three ways out make six rows, so each way out is tried against
    // both a conflict and a service that is down.
    for (const char *fault : {"conflict", "unavailable"}) {
      for (const char *source : {"app bar", "title bar", "escape"})
        QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(fault), QLatin1String(source))))
            << QString::fromLatin1(fault) << QString::fromLatin1(source);
    }
  }
  // The record is opened on the real detail surface and not with open(), since the title bar's
  // back button and the task that ends with the surface are part of what is tested. After the
  // refused draft each way out must ask first; in the conflict case the test goes on to save from
  // that question.
  void leavingARefusedDraftAsks() {
    QFETCH(QString, fault);
    QFETCH(QString, source);
    const bool conflict = fault == u"conflict";
    Json saved{{"id", "r1"},
               {"revision", 1},
               {"status", "draft"},
               {"domain", "waste"},
               {"objectType", "facility"},
               {"objectId", "w1"},
               {"formTemplateId", "tpl-waste"},
               {"formSnapshot", wasteForm()},
               {"values", {{"kind", {{"value", "HW08"}, {"source", "manual"}}}}}};
    // The version somebody else saved: revision 3 with "HW49", while the screen was opened on
    // revision 1 with "HW08". The GET route returns it when the screen reads the record again
    // after the conflict.
    Json elsewhere = saved;
    elsewhere["revision"] = 3;
    elsewhere["values"]["kind"]["value"] = "HW49";
    if (conflict) {
      // One refusal and one success. The success has to remain unused until the user asks for the
      // save.
      m_server.onSequence("POST", kPath,
                          {FakeReply::error(409, QStringLiteral("冲突"), 409),
                           FakeReply::ok(Json{{"id", "r1"}, {"revision", 4}, {"status", "draft"}})});
    } else {
      m_server.on("POST", kPath, FakeReply::error(503, QStringLiteral("服务暂不可用"), 503));
    }
    m_server.on("GET", kPath, FakeReply::ok(Json{{"formRecord", elsewhere}}));
    auto pair = platform::BinaryMessenger::createPair();
    shell::DesktopWindowChrome chrome(ActivityRegistry::instance(), pair.first, pair.first);
    setBusinessDetailChrome(&chrome);
    // The chrome is registered globally but lives on this function's stack. The guard is declared
    // after it and is therefore destroyed first, so the global pointer is cleared before the
    // chrome is gone, also when a check fails and returns early.
    const auto resetChrome = qScopeGuard([] { setBusinessDetailChrome(nullptr); });
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = saved;
    QPointer<EnterpriseRecordScreen> screen;
    // The task runs until the surface is closed, so opened->done tells later on whether the record
    // has really been left.
    const auto opened = startTask(openBusinessDetailSurface(m_home, [&screen, s] {
      screen = new EnterpriseRecordScreen(s);
      return screen.data();
    }));
    QTRY_VERIFY(screen && screen->isVisible() && screen->fields());
    auto *amount = find<QLineEdit>(screen->fields(), QStringLiteral("record-field-input-amount"));
    amount->setFocus();
    QTest::keyClicks(amount, QStringLiteral("12"));
    m_clock.advance(records::EnterpriseRecordDrafts::kDraftDelay);
    // Both conditions are needed: the draft has failed, and no further attempt is under way that
    // could still change the request count.
    QTRY_VERIFY(screen->state().drafts().draftFailed() && !screen->state().drafts().draftInFlight());
    // The record is read again on a conflict. Waiting for that read matters because the later save
    // must be based on the revision it returns.
    if (conflict) QTRY_COMPARE(m_server.requestCount("GET", kPath), 1);
    const int sent = m_server.requestCount("POST", kPath);
    QVERIFY(screen->guard()->isDirty());
    // Looks the dialog up anew each time, because it may be deleted once it has been answered.
    const auto question = [this] {
      return m_window->findChild<QDialog *>(QStringLiteral("business-draft-guard-dialog"));
    };
    if (source == u"app bar") {
      auto *back = find<QAbstractButton>(screen, QStringLiteral("app-bar-back"));
      QVERIFY(back && back->isVisible());
      QTest::mouseClick(back, Qt::LeftButton);
    } else if (source == u"title bar") {
      awaitTask(chrome.activateTrailing(m_navigator));
    } else {
      // Sent to the widget that has the focus, the amount field, as a real key press would be.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    }
    QTRY_VERIFY(question() && question()->isVisible());
    question()->findChild<QPushButton *>(QStringLiteral("business-draft-guard-continue"))->click();
    QTRY_VERIFY(!question() || !question()->isVisible());
    settle();
    QVERIFY(screen && screen->isVisible());
    // The surface's task is still running, so "continue" did not just hide the question but kept
    // the record open.
    QVERIFY(!opened->done);
    QCOMPARE(amount->text(), QStringLiteral("12"));
    QVERIFY(screen->guard()->isDirty());
    // Sent again over the other version only when the user asks for it.
    if (!conflict) return;
    QCOMPARE(m_server.requestCount("POST", kPath), sent);
    // "保存草稿" is that request: the input again, on the version read meanwhile, and then out.
    awaitTask(chrome.activateTrailing(m_navigator));
    // The question comes a second time: having answered it once does not let the user leave freely
    // later.
    QTRY_VERIFY(question() && question()->isVisible());
    question()->findChild<QPushButton *>(QStringLiteral("business-draft-guard-save"))->click();
    QTRY_VERIFY(opened->done);
    QCOMPARE(m_server.requestCount("POST", kPath), sent + 1);
    const Json again = requestJson(m_server.lastRequest());
    // The new save names revision 3, the one read after the conflict. Revision 1, on which the
    // screen was opened, would be refused again.
    QCOMPARE(again["expectedRevision"], Json(3));
    QCOMPARE(json::toInt(again["values"]["amount"]["value"]), 12);
  }

  void submittedRecordShowsTheFormalDocument() {
    // The record's "submitted" status makes the screen show the document in place of the form. No
    // route is set up, so all that is shown comes from the record passed in.
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = Json{{"id", "r7"}, {"revision", 2}, {"status", "submitted"}, {"domain", "waste"}, {"objectType", "facility"},
                           {"objectId", "w1"}, {"title", "危废入库记录"}, {"actorName", "演示管理员"}, {"formSnapshot", wasteForm()},
                           {"values", {{"kind", {{"value", "HW08"}, {"source", "manual"}}}}}};
    auto *screen = open(s);
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("formal-record-document")));
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-editing"))->isVisible());
    // The record's document in the report view, with export, print and share in the bar.
    auto *view = find<records::GovernmentReportHtml>(screen, QStringLiteral("report-html"));
    QVERIFY(view);
    // The field's value and the record's title both have to arrive in the generated page, not just
    // in widgets around it.
    QVERIFY(view->html().contains(QStringLiteral("HW08")));
    QVERIFY(view->html().contains(QStringLiteral("危废入库记录")));
    QVERIFY(find<QWidget>(screen, QStringLiteral("operation-document-export420")));
    QVERIFY(find<QWidget>(screen, QStringLiteral("operation-document-print420")));
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("operation-document-share420"))->isVisible());
    // The bar's title: the record's kind icon beside "运行记录".
    QWidget *title = find<QWidget>(screen, QStringLiteral("record-document-title"));
    QVERIFY(title && title->isVisible());
    QVERIFY(title->findChild<EnterpriseRecordTypeIcon *>());
    QCOMPARE(title->findChild<QLabel *>(QStringLiteral("app-bar-title"))->text(), QStringLiteral("运行记录"));
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-form-actions"))->isVisible());
    // A document that is just being read has nothing to lose, so leaving it asks no question.
    QVERIFY(screen->guard()->canPopFreely());
    settle();
    VERIFY_LAYOUT(m_window.get());
  }

  // The engine's render widget takes every key it is given; Escape pressed there still goes back,
  // as the bar's arrow does, unless a dialog over the document holds the focus.
  void escapeInsideTheDocumentGoesBack_data() {
    QTest::addColumn<bool>("dialog");
    QTest::newRow("document") << false;
    QTest::newRow("dialog over it") << true;
  }
  void escapeInsideTheDocumentGoesBack() {
    QFETCH(bool, dialog);
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = Json{{"id", "r7"}, {"revision", 2}, {"status", "submitted"}, {"domain", "waste"}, {"objectType", "facility"},
                           {"objectId", "w1"}, {"title", "危废入库记录"}, {"formSnapshot", wasteForm()}};
    // Going back may delete the screen, so it is held by a QPointer and not by a plain pointer.
    QPointer<EnterpriseRecordScreen> screen = open(s);
    records::GovernmentReportHtml *view = nullptr;
    QTRY_VERIFY((view = find<records::GovernmentReportHtml>(screen, QStringLiteral("report-html"))) && view->isVisible());
    auto *surface = view->findChild<FakeWebSurface *>();
    QVERIFY(surface);
    // Builds the situation of a real engine, where the web surface hands its focus to an inner
    // widget that swallows the keys. The focus proxy makes focus given to the surface land on that
    // widget.
    auto *render = new KeyTakingWidget(surface);
    surface->setFocusProxy(render);
    render->show();
    surface->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(render->hasFocus());
    if (!dialog) {
      QTest::keyClick(surface->focusProxy(), Qt::Key_Escape);
      QTRY_COMPARE(m_navigator->currentPage(), m_home);
      // The navigator went back and the inner widget saw no key at all, so the Escape was taken
      // before it was delivered there.
      QCOMPARE(render->keys, 0);
      return;
    }
    // The second case puts a dialog over the document. Escape then belongs to the dialog: it is
    // rejected and the record stays open behind it.
    auto *over = new QDialog(m_window.get());
    auto *field = new QLineEdit(over);
    over->open();
    field->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!over->isVisible());
    QCOMPARE(over->result(), int(QDialog::Rejected));
    QCOMPARE(m_navigator->currentPage(), screen.data());
    // A click back into the document: the key goes back again.
    delete over;
    // With the dialog gone, the main window has to be active again before its widgets can take the
    // focus, so the test waits for that.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    surface->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(render->hasFocus());
    // Shows that handling of the key comes back after a dialog was open; it was not switched off
    // for good.
    QTest::keyClick(render, Qt::Key_Escape);
    QTRY_COMPARE(m_navigator->currentPage(), m_home);
  }

  void revisionIsStartedFromTheDocumentAndApproved_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  // Plays a revision that needs approval through three states of one record: submitted at revision
  // 2, pending at 3 with the new value held apart, and approved at 4 with that value in place. The
  // POST route answers the first step, and the approved state comes from the GET route.
  void revisionIsStartedFromTheDocumentAndApproved() {
    QFETCH(QSize, size);
    m_window->resize(size);
    Json submitted{{"id", "r7"}, {"revision", 2}, {"status", "submitted"}, {"domain", "waste"}, {"objectType", "facility"},
                   {"objectId", "w1"}, {"title", "危废入库记录"}, {"actorUserId", 1}, {"formSnapshot", wasteForm()},
                   {"revisionRequiresApproval", true}, {"canReviewRevision", true},
                   {"values", {{"kind", {{"value", "HW08"}, {"source", "manual"}}}}}};
    Json pending = submitted;
    pending["revision"] = 3;
    // The proposed "HW49" stands inside "pendingRevision", while the record's own values still say
    // "HW08". The document keeps showing the valid value until someone decides.
    pending["pendingRevision"] = Json{{"actorName", "演示管理员"}, {"reason", ""}, {"values", {{"kind", {{"value", "HW49"}, {"source", "manual"}}}}}};
    Json approved = submitted;
    approved["revision"] = 4;
    approved["values"] = Json{{"kind", {{"value", "HW49"}, {"source", "manual"}}}};
    // Both steps post to the same path, so the "action" in the body tells them apart: saving the
    // revision returns the pending record, and the decision returns nothing but its outcome.
    m_server.on("POST", kPath, [pending](const ServerRequest &request) {
      const Json body = requestJson(request);
      if (json::textOf(body["action"]) == u"save_record") return FakeReply::ok(pending);
      return FakeReply::ok(Json{{"decision", "approve"}});
    });
    // The decision's reply holds no record. The screen has to read the record again to show the
    // new state, and this is the answer to that read.
    m_server.on("GET", kPath, FakeReply::ok(Json{{"formRecord", approved}}));
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = submitted;
    auto *screen = open(s);
    QVERIFY(chooseFromEditMenu(screen, QStringLiteral("record-edit")));
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("record-revision")));
    auto *submit = find<kit::Button>(screen, QStringLiteral("record-submit"));
    // The button names what it will do: because the record requires approval, it asks for a
    // revision and does not promise a plain submit.
    QCOMPARE(submit->text(), QStringLiteral("提交修订申请"));
    auto *kind = find<QPlainTextEdit>(screen, QStringLiteral("record-field-input-kind"));
    QVERIFY(kind);
    // Everything is selected first, so the insertion replaces "HW08" and does not add to it.
    kind->selectAll();
    kind->insertPlainText(QStringLiteral("HW49"));
    QVERIFY(screen->guard()->isDirty());
    QTest::mouseClick(submit, Qt::LeftButton);
    QWidget *section = nullptr;
    QTRY_VERIFY((section = find<QWidget>(screen, QStringLiteral("record-pending-revision"))));
    QCOMPARE(json::textOf(requestJson(m_server.lastRequest())["values"]["kind"]["value"]), QStringLiteral("HW49"));
    QTest::mouseClick(find<kit::Button>(section, QStringLiteral("record-pending-toggle")), Qt::LeftButton);
    auto *approve = find<kit::Button>(section, QStringLiteral("record-review-approve"));
    QTRY_VERIFY(approve->isVisible());
    settle();
    VERIFY_LAYOUT(m_window.get());
    grabPicture(m_window.get(), QStringLiteral("record_pending_revision_%1x%2.png").arg(size.width()).arg(size.height()));
    QTest::mouseClick(approve, Qt::LeftButton);
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("record-review-dialog"))) && dialog->isVisible());
    auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("record-review-confirm"));
    // A decision needs a stated basis: confirm stays disabled while the text is empty and is
    // enabled as soon as some is there, with no further step.
    QVERIFY(!confirm->isEnabled());
    auto *basis = dialog->findChild<QPlainTextEdit *>(QStringLiteral("record-review-basis"));
    basis->insertPlainText(QStringLiteral("现场核实"));
    QVERIFY(confirm->isEnabled());
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Revision 4 is found just in the GET reply, so reaching it proves that the record was read
    // again after the approval.
    QTRY_COMPARE(screen->state().currentRecord()->value("revision", 0), 4);
    QTRY_VERIFY(!find<QWidget>(screen, QStringLiteral("record-pending-revision")));
  }

  // A decision that another instance took first: the record is read again and the answer stands
  // right under the review buttons, in view, the button that was pressed focused; a decision that
  // went through says so.
  void aRefusedReviewStandsBesideItsButtons_data() {
    QTest::addColumn<QString>("decision");
    QTest::addColumn<bool>("refused");
    QTest::newRow("approve refused") << "approve" << true;
    QTest::newRow("reject refused") << "reject" << true;
    QTest::newRow("reject went through") << "reject" << false;
  }
  // Runs the review from the pending record directly. A refusal must leave the section there with
  // the reason beside the pressed button; an accepted rejection must remove the section and
  // confirm it in a snack bar.
  void aRefusedReviewStandsBesideItsButtons() {
    QFETCH(QString, decision);
    QFETCH(bool, refused);
    m_window->resize(800, 600);
    Json pending{{"id", "r7"}, {"revision", 3}, {"status", "submitted"}, {"domain", "waste"}, {"objectType", "facility"},
                 {"objectId", "w1"}, {"title", "危废入库记录"}, {"actorUserId", 1}, {"formSnapshot", wasteForm()},
                 {"revisionRequiresApproval", true}, {"canReviewRevision", true},
                 {"values", {{"kind", {{"value", "HW08"}, {"source", "manual"}}}}},
                 {"pendingRevision", {{"id", "pr1"}, {"actorName", "演示管理员"}, {"reason", "更正"},
                                      {"values", {{"kind", {{"value", "HW49"}, {"source", "manual"}}}}}}}};
    // The record after the decision: the same values, no pending revision, and the next revision
    // number.
    Json decided = pending;
    decided.erase("pendingRevision");
    decided["revision"] = 4;
    if (refused) {
      m_server.on("POST", kPath, FakeReply::error(409, QStringLiteral("冲突"), 409));
    } else {
      m_server.on("POST", kPath, FakeReply::ok(Json{{"decision", json::str(decision)}}));
    }
    // A refused decision reads back the still pending record, so the section and its buttons
    // remain and the message has a place to stand.
    m_server.on("GET", kPath, FakeReply::ok(Json{{"formRecord", refused ? pending : decided}}));
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = pending;
    auto *screen = open(s);
    QWidget *section = nullptr;
    QTRY_VERIFY((section = find<QWidget>(screen, QStringLiteral("record-pending-revision"))));
    QTest::mouseClick(find<kit::Button>(section, QStringLiteral("record-pending-toggle")), Qt::LeftButton);
    // The same key serves twice: to press the button and, after the refusal, to find the one that
    // must have the focus.
    const QString key = decision == u"approve" ? QStringLiteral("record-review-approve") : QStringLiteral("record-review-reject");
    QTRY_VERIFY(find<kit::Button>(section, key)->isVisible());
    QTest::mouseClick(find<kit::Button>(section, key), Qt::LeftButton);
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("record-review-dialog"))) && dialog->isVisible());
    dialog->findChild<QPlainTextEdit *>(QStringLiteral("record-review-basis"))->insertPlainText(QStringLiteral("现场核实"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("record-review-confirm")), Qt::LeftButton);
    if (!refused) {
      QTRY_VERIFY(!find<QWidget>(screen, QStringLiteral("record-pending-revision")));
      QTRY_COMPARE(kit::currentSnackBarText(screen), QStringLiteral("修订已退回"));
      return;
    }
    QLabel *line = nullptr;
    QTRY_VERIFY((line = find<QLabel>(screen, QStringLiteral("record-review-error"))) && line->isVisible());
    QCOMPARE(line->text(), QString::fromUtf16(records::EnterpriseRecordRevisions::kRecordReloadedText));
    // Searched for again from the screen, because reading the record anew may have rebuilt the
    // section and with it the button that was pressed.
    QWidget *pressed = find<QWidget>(screen, QStringLiteral("record-pending-revision"))->findChild<QWidget *>(key);
    QTRY_COMPARE(QApplication::focusWidget(), pressed);
    // Under the buttons, and in view with them.
    QVERIFY(line->mapTo(screen, QPoint(0, 0)).y() > pressed->mapTo(screen, QPoint(0, 0)).y());
    // The document has its own scroll area for what stands above it, so being in view is measured
    // against that viewport and not against the window.
    auto *top = find<QScrollArea>(screen, QStringLiteral("record-document-top"));
    for (QWidget *widget : {static_cast<QWidget *>(line), pressed}) {
      QTRY_VERIFY(top->viewport()->rect().contains(QRect(widget->mapTo(top->viewport(), QPoint(0, 0)), widget->size())));
    }
    // Said once: not also above the document.
    QVERIFY(!top->findChild<QLabel *>(QStringLiteral("record-error")));
  }

  // A free-text draft opened again: what it holds beside its text, the AI texts apart and folded.
  void savedContentOfAFreeTextDraft_data() {
    QTest::addColumn<QString>("correctedBy");  // the source of "corrected_text" (the note key when manual)
    QTest::addColumn<QStringList>("facts");
    QTest::newRow("note key note") << QStringLiteral("ai_suggestion")
                                   << QStringList{QStringLiteral("核实说明"), QStringLiteral("已到现场核对"),
                                                  QStringLiteral("温度"), QStringLiteral("36.5"),
                                                  QStringLiteral("其他记录内容"), QString()};
    QTest::newRow("note key corrected_text")
        << QStringLiteral("manual")
        << QStringList{QStringLiteral("记录说明"), QStringLiteral("泵房巡查"), QStringLiteral("核实说明"),
                       QStringLiteral("已到现场核对"), QStringLiteral("温度"), QStringLiteral("36.5"),
                       QStringLiteral("其他记录内容"), QString()};
  }
  // Which entry fills the text field depends on the source of "corrected_text". From AI, it is
  // shown folded and "note" fills the field. Written by hand, it becomes the field's text itself,
  // and "泵房巡查" from "note" then has to appear among the facts, or it would be lost from view.
  void savedContentOfAFreeTextDraft() {
    QFETCH(QString, correctedBy);
    QFETCH(QStringList, facts);
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    // The values come in several shapes: a bare string, an object with its own label, an object
    // whose value is null, and texts from speech recognition or AI. The screen has to cope with
    // each of them in one record.
    Json values{{"note", {{"value", "泵房巡查"}, {"source", "manual"}}},
                {"verification_note", "已到现场核对"},
                {"temp", {{"value", 36.5}, {"label", "温度"}}},
                {"blank", {{"value", nullptr}}},
                {"asr_original", "今天泵房二号泵有异响"},
                {"guess", {{"value", "二号泵轴承磨损"}, {"source", "ai_suggestion"}, {"label", "不用的标签"}}}};
    values["corrected_text"] = Json{{"value", "泵房巡查（校对）"}, {"source", correctedBy.toStdString()}};
    s.inputs.record = Json{{"id", "r9"}, {"revision", 1}, {"status", "draft"}, {"domain", "waste"}, {"objectType", "facility"},
                           {"objectId", "w1"}, {"values", values}};
    auto *screen = open(s);
    QWidget *content = nullptr;
    QTRY_VERIFY((content = find<QWidget>(screen, QStringLiteral("record-saved-content"))) && content->isVisible());
    QStringList shown;
    // Goes through the numbered rows until one is missing. The comparison afterwards therefore
    // fixes their number and order as well as their content.
    for (int i = 0; find<QWidget>(content, QStringLiteral("record-saved-fact-%1").arg(i)); ++i) {
      const QList<QLabel *> labels = find<QWidget>(content, QStringLiteral("record-saved-fact-%1").arg(i))->findChildren<QLabel *>();
      QVERIFY(labels.size() >= 2);
      // The first label in a row is its name and the last its value. "未记录" is turned into an empty
      // string, which is what the expected list holds for the value that is null.
      shown << labels.first()->text() << (labels.last()->text() == u"未记录" ? QString() : labels.last()->text());
    }
    QCOMPARE(shown, facts);
    // The AI texts (and a "corrected_text" from AI) only in the folded section.
    auto *toggle = find<kit::Button>(content, QStringLiteral("record-saved-ai-toggle"));
    // The folded part must not be reachable without its heading, which says that the texts have
    // not been checked by a person.
    QVERIFY(toggle);
    QCOMPARE(toggle->text(), QStringLiteral("AI 识别原文（未经人工核实）"));
    QVERIFY(!find<QWidget>(content, QStringLiteral("record-saved-ai-body"))->isVisible());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY(find<QWidget>(content, QStringLiteral("record-saved-ai-body"))->isVisible());
    QStringList ai;
    for (int i = 0; find<QWidget>(content, QStringLiteral("record-saved-ai-%1").arg(i)); ++i) {
      const QList<QLabel *> labels = find<QWidget>(content, QStringLiteral("record-saved-ai-%1").arg(i))->findChildren<QLabel *>();
      // AI texts share one caption. The label given with "guess", "不用的标签", must not be shown.
      QCOMPARE(labels.first()->text(), QStringLiteral("AI 原文"));
      ai << labels.last()->text();
    }
    QStringList expectedAi{QStringLiteral("今天泵房二号泵有异响"), QStringLiteral("二号泵轴承磨损")};
    // The corrected text joins the AI texts only when AI wrote it; in the manual row two entries
    // remain.
    if (correctedBy != u"manual") expectedAi << QStringLiteral("泵房巡查（校对）");
    QCOMPARE(ai, expectedAi);
    settle();
    VERIFY_LAYOUT(m_window.get());
  }

  // The counterpart to the rich draft: a record whose single value is already in the text field
  // shows neither a fact nor the AI section, so nothing appears twice.
  void draftHoldingOnlyItsTextShowsNoSavedContent() {
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = Json{{"id", "r9"}, {"revision", 1}, {"status", "draft"}, {"domain", "waste"}, {"objectType", "facility"},
                           {"objectId", "w1"}, {"values", {{"note", {{"value", "泵房巡查"}, {"source", "manual"}}}}}};
    auto *screen = open(s);
    QTRY_VERIFY(find<QPlainTextEdit>(screen, QStringLiteral("record-free-text"))->isVisible());
    QCOMPARE(find<QPlainTextEdit>(screen, QStringLiteral("record-free-text"))->toPlainText(), QStringLiteral("泵房巡查"));
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-saved-fact-0")));
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-saved-ai-toggle")));
  }

  // A generated record: "另建补充记录" opens a new operating record of its object (with the
  // record's supplement template), when the object's row allows operating records.
  void generatedRecordOffersASupplementRecord_data() {
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("canFill");
    QTest::addColumn<QString>("templateId");
    QTest::addColumn<bool>("offered");
    QTest::newRow("with its template") << false << true << QStringLiteral("tpl-fan") << true;
    QTest::newRow("without a template") << false << true << QString() << true;
    QTest::newRow("read-only input") << true << true << QStringLiteral("tpl-fan") << false;
    QTest::newRow("object may not be filled") << false << false << QStringLiteral("tpl-fan") << false;
  }
  // Four rows vary whether the input is read-only, whether the object may be filled in, and
  // whether the record names a template. The first two decide if the supplement is offered at all;
  // the template decides just which form the new record starts with.
  void generatedRecordOffersASupplementRecord() {
    QFETCH(bool, readOnly);
    QFETCH(bool, canFill);
    QFETCH(QString, templateId);
    QFETCH(bool, offered);
    Json b = bench();
    // Index 1 is the fan e1, the object of the generated record.
    b["assets"][1]["canFillOperations"] = canFill;
    // Two operating forms for the object: only the record's supplement template narrows it to one.
    for (const char *id : {"tpl-fan", "tpl-general"}) {
      // With two forms that fit the same fan there is no single obvious choice, so a form that is
      // already bound in the new record must come from the template id carried along.
      b["formTemplates"].push_back(Json{{"id", id}, {"version", 1}, {"name", std::string("风机记录 ") + id}, {"business", "operations"},
                                       {"recordKind", "record"}, {"objectType", "equipment"},
                                       {"fields", Json::array({{{"key", "noise"}, {"label", "噪声"}, {"type", "text"}}})}});
    }
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.workbench = work::EnterpriseWorkbench::fromJson(b);
    s.inputs.readOnly = readOnly;
    // "generationKey" marks the record as produced by a rule. The offer is tied to such a record,
    // and its own content is not edited.
    Json record{{"id", "g1"}, {"revision", 1}, {"status", "submitted"}, {"domain", "operations"}, {"objectType", "equipment"},
                {"objectId", "e1"}, {"generationKey", "rule-1:2026-03-01"}, {"title", "风机自动运行记录"},
                {"values", {{"running_status", {{"value", "运行"}, {"source", "automatic"}}}}}};
    if (!templateId.isEmpty()) record["manualSupplementTemplateId"] = templateId.toStdString();
    s.inputs.record = record;
    auto *screen = open(s);
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("formal-record-document")));
    QCOMPARE(screen->state().supplementObject().has_value(), offered);
    auto *menu = find<kit::AppPopupMenuButton>(screen, QStringLiteral("record-edit-menu"));
    if (!offered) {
      QVERIFY(!menu);  // neither a revision nor a supplement: no menu at all
      return;
    }
    const Json row = *screen->state().supplementObject();
    // The pointer refers into row, a local copy of the object, so it stays valid while the test
    // goes on.
    const Json *carried = json::find(row, "manualSupplementTemplateId");
    QCOMPARE(carried != nullptr, !templateId.isEmpty());
    if (carried) QCOMPARE(json::textOf(*carried), templateId);
    QVERIFY(menu);
    QVERIFY(chooseFromEditMenu(screen, QStringLiteral("record-supplement")));
    EnterpriseRecordScreen *supplement = nullptr;
    QTRY_VERIFY(([&] {
      // The generated record and the new one are both screens inside the same window, so the new
      // one is found as the visible screen that is not the first.
      for (auto *page : m_window->findChildren<EnterpriseRecordScreen *>()) {
        if (page != screen && page->isVisible()) supplement = page;
      }
      return supplement != nullptr;
    }()));
    QVERIFY(supplement->state().inputs().operating);
    // The new screen has an object but no record yet: nothing is created by opening it.
    QVERIFY(!supplement->state().currentRecord());
    QCOMPARE(EnterpriseRecordScreenState::objectKey(*supplement->state().selectedObject()), QStringLiteral("equipment:e1"));
    // Without a template id the two fitting forms leave the choice open, and no form is bound
    // until the user picks one.
    QCOMPARE(supplement->state().formSnapshot().has_value(), !templateId.isEmpty());
    if (!templateId.isEmpty()) QCOMPARE(json::textOf((*supplement->state().formSnapshot())["id"]), templateId);
    // The generated record itself is left as it was.
    QCOMPARE(json::textOf((*screen->state().currentRecord())["id"]), QStringLiteral("g1"));
  }

  void identityChangeShowsOnlyTheNotice() {
    m_server.on("POST", kPath, FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}}));
    auto *screen = open(setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    auto *freeText = find<QPlainTextEdit>(screen, QStringLiteral("record-free-text"));
    freeText->setFocus();
    // This key press leaves a draft waiting for its delay, which is what makes the check at the
    // end meaningful.
    QTest::keyClicks(freeText, QStringLiteral("x"));
    m_current = false;
    QTest::keyClicks(freeText, QStringLiteral("y"));  // the next change rebuilds the page
    QTRY_VERIFY(find<QLabel>(screen, QStringLiteral("record-not-current"))->isVisible());
    QVERIFY(!find<QScrollArea>(screen, QStringLiteral("record-scroll"))->isVisible());
    // The notice replaces the form's content, while the bar with the form actions remains.
    QVERIFY(find<QWidget>(screen, QStringLiteral("record-form-actions"))->isVisible());
    // The delay of the waiting draft passes, yet nothing may be sent: what was typed for one
    // identity must not be saved once that identity is no longer current.
    m_clock.advance(600ms);
    settle();
    QCOMPARE(m_server.requestCount("POST", kPath), 0);
  }

  void layoutOfTheEditingForm_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("padding");
    QTest::newRow("1280x720") << QSize(1280, 720) << 24;
    QTest::newRow("800x600") << QSize(800, 600) << 24;
    // A page 599 wide takes the narrow padding of 16, while 800 and more take 24.
    QTest::newRow("599 wide") << QSize(599, 600) << 16;
  }

  void layoutOfTheEditingForm() {
    QFETCH(QSize, size);
    QFETCH(int, padding);
    m_window->resize(size);
    EnterpriseRecordScreenSetup s = setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}});
    // Supplying a picker is what lets the evidence part take its place in the layout being
    // checked. It returns an empty list and is not asked in this test.
    s.pickMaterials = []() -> QCoro::Task<std::optional<QList<Json>>> { co_return std::optional<QList<Json>>(QList<Json>{}); };
    auto *screen = open(s);
    screen->state().choice().chooseForm(QStringLiteral("tpl-waste"));
    QTRY_VERIFY(screen->fields() && screen->fields()->isVisible());
    QTRY_COMPARE(screen->bodyPadding(), padding);
    settle();
    // The full layout check covers the two supported window sizes; at 599 wide only the padding is
    // checked.
    if (size.width() >= 800) VERIFY_LAYOUT(m_window.get());
  }

  void evidenceIsAddedOnceButSavesAtOnce() {
    m_server.on("POST", kPath, FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}}));
    EnterpriseRecordScreenSetup s = setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}});
    // The picker hands over the same file each time it is asked, so the second round tests the
    // handling of a duplicate.
    s.pickMaterials = []() -> QCoro::Task<std::optional<QList<Json>>> {
      co_return std::optional<QList<Json>>(QList<Json>{Json{{"fileId", 11}, {"name", "台账.pdf"}}});
    };
    auto *screen = open(s);
    QVERIFY(find<kit::Button>(screen, QStringLiteral("record-add-evidence")));
    awaitTask(screen->addEvidence());
    // No delay is needed here, unlike after typing: advancing the clock by zero is enough to
    // release the save.
    m_clock.advance(0ms);
    QTRY_COMPARE(m_server.requestCount("POST", kPath), 1);
    QTRY_VERIFY(find<kit::Button>(screen, QStringLiteral("record-attachment-0")));
    awaitTask(screen->addEvidence());
    m_clock.advance(0ms);
    // Adding the same file again still saves, which makes the second request, but the list keeps
    // one entry for file 11.
    QTRY_COMPARE(m_server.requestCount("POST", kPath), 2);
    QCOMPARE(screen->state().evidence().attachments().size(), size_t(1));
    QCOMPARE(requestJson(m_server.lastRequest())["attachments"], Json::parse(R"([{"fileId":11,"name":"台账.pdf"}])"));
  }

  // A long walk through the entry page: its list and buttons, a new business record from the menu,
  // the return with a fresh list, and the return to a list that became shorter. The routes are
  // changed on the way, so the order of the steps matters.
  void entryPageOpensTheRecordScreen() {
    Json document = bench();
    // More rows than the window holds, so the scrolled column has less room than its buttons want.
    for (int i = 0; i < 30; ++i) {
      // Gives the ids r0 to r29. The last part of the test relies on them: r0 and r1 disappear and
      // r10 has to keep its place.
      document["recentRecords"].push_back(Json{{"id", "r" + std::to_string(i)}, {"title", "危废入库记录"}, {"status", "draft"}, {"domain", "waste"}});
    }
    // An automatic record has no title of its own: it is named by its form, as the record lists name it.
    document["recentRecords"].push_back(Json{{"id", "auto1"}, {"status", "submitted"}, {"domain", "operations"},
                                             {"generationKey", "daily:e1"}, {"occurredAt", "2026-12-28T01:00:00Z"},
                                             {"formSnapshot", {{"name", "风机运行记录表"}}}});
    m_server.on("GET", kPath, FakeReply::ok(document));
    EnterpriseRecordEntrySetup s;
    s.contextId = QStringLiteral("ctx");
    s.enterpriseId = QStringLiteral("ent");
    s.token = QStringLiteral("tok");
    s.baseUrl = m_server.origin() + QStringLiteral("/api");
    s.isCurrent = [] { return true; };
    auto *page = new EnterpriseRecordEntryPage(s);
    m_navigator->push(page);
    kit::AppPopupMenuButton *business = nullptr;
    QTRY_VERIFY((business = find<kit::AppPopupMenuButton>(page, QStringLiteral("record-entry-new-business"))));
    settle();
    QTRY_VERIFY(find<kit::Button>(page, QStringLiteral("record-entry-record-auto1")));
    // The title's place is taken by the name in the record's "formSnapshot", followed by further
    // details after the separator.
    QVERIFY2(find<kit::Button>(page, QStringLiteral("record-entry-record-auto1"))->text().startsWith(QStringLiteral("风机运行记录表 · ")),
             qPrintable(find<kit::Button>(page, QStringLiteral("record-entry-record-auto1"))->text()));
    QVERIFY(business->height() >= kit::buttonHeight(kit::ButtonSize::Medium));
    // The scrolled column gives every button its whole height.
    for (const kit::Button *button : page->findChildren<kit::Button *>()) {
      // Buttons that belong to other parts of the page, or that are not shown, have no height to
      // check here.
      if (!button->objectName().startsWith(QStringLiteral("record-entry-")) || !button->isVisible()) continue;
      QVERIFY2(button->height() >= kit::buttonHeight(kit::ButtonSize::Medium), qPrintable(button->objectName()));
    }
    // "新建业务记录" asks for the business domain (operating records have their own entry) and the
    // form opens as a business record of it.
    QTest::mouseClick(business, Qt::LeftButton);
    QTRY_VERIFY(business->isOpen() && business->menu());
    QWidget *waste = nullptr;
    QStringList offered;
    // All entries are collected before anything is checked, so the absence of the operating domain
    // is tested against the complete menu.
    for (QWidget *w : business->menu()->entryWidgets()) {
      offered << w->objectName();
      if (w->objectName() == u"record-entry-domain-waste") waste = w;
    }
    QVERIFY(!offered.contains(QStringLiteral("record-entry-domain-operations")));
    QVERIFY(waste);
    QTest::mouseClick(waste, Qt::LeftButton);
    EnterpriseRecordScreen *screen = nullptr;
    QTRY_VERIFY((screen = m_window->findChild<EnterpriseRecordScreen *>()));
    QTRY_VERIFY(screen->isVisible());
    QVERIFY(find<QWidget>(screen, QStringLiteral("record-context"))->isVisible());
    QCOMPARE(screen->state().domain(), QStringLiteral("waste"));
    QTRY_COMPARE(find<kit::AppDropdownButton>(screen, QStringLiteral("record-domain"))->value().toString(), QStringLiteral("waste"));
    QCOMPARE(screen->findChild<shell::VeltroAppBar *>()->titleText(), QStringLiteral("填写业务记录"));
    // The domain was set by the menu and not by the user in the form, so it does not count as a
    // change that has to be saved.
    QVERIFY(!screen->guard()->isDirty());
    settle();
    VERIFY_LAYOUT(m_window.get());
    // Back on the page, which reads the workbench again: the earlier rows go, none stays drawn
    // under the new ones.
    QPointer<QWidget> earlier = find<QWidget>(page, QStringLiteral("record-entry-new-operating"));
    // Held by a QPointer: it becomes null when the page deletes its old rows, which is how the
    // test below sees that the list was really rebuilt.
    QVERIFY(earlier);
    QPointer<EnterpriseRecordScreen> leaving = screen;
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_VERIFY(!leaving || !leaving->isVisible());
    QTRY_VERIFY(!earlier);
    // Exactly one button of that name is left, so the old set of rows was not kept beside the new
    // one.
    QTRY_COMPARE(page->findChildren<kit::Button *>(QStringLiteral("record-entry-new-operating")).size(), 1);
    // Opened from further down the list; meanwhile two rows above it went (records that left the
    // list): back on the page, its row stands where it stood in view, so the list does not move
    // under the pointer and the next click opens the row the user sees.
    auto *scroll = page->findChild<QScrollArea *>();
    // The list must be long enough to scroll to 300 at all; otherwise the bar would clamp the
    // value and the position check would mean little.
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 300);
    scroll->verticalScrollBar()->setValue(300);
    settle();
    earlier = find<QWidget>(page, QStringLiteral("record-entry-record-r10"));
    QVERIFY(earlier);
    // The row's place in the viewport, not in the scrolled content. The content position changes
    // when rows above are removed, and this one must not.
    const int stood = earlier->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    QVERIFY(stood > 0 && stood < scroll->viewport()->height());
    Json shorter = document;
    // Takes out the first two rows, r0 and r1, both above r10.
    shorter["recentRecords"].erase(shorter["recentRecords"].begin(), shorter["recentRecords"].begin() + 2);
    static_cast<kit::Button *>(earlier.data())->click();
    QTRY_VERIFY((screen = m_window->findChild<EnterpriseRecordScreen *>()) && screen->isVisible());
    // The shorter list is served from here on, after the record was opened and before the page is
    // shown again, so the page meets it when it reads on return.
    m_server.on("GET", kPath, FakeReply::ok(shorter));
    leaving = screen;
    QTest::keyClick(screen, Qt::Key_Escape);
    QTRY_VERIFY(!leaving || !leaving->isVisible());
    QTRY_VERIFY(!earlier);
    QWidget *again = nullptr;
    QTRY_VERIFY((again = find<QWidget>(page, QStringLiteral("record-entry-record-r10"))) && again->isVisible());
    // r10 exists in the old and in the new list, so the disappearance of r0 is what tells that the
    // shorter list is in place.
    QTRY_VERIFY(!find<QWidget>(page, QStringLiteral("record-entry-record-r0")));
    settle();
    // To keep r10 at the same height in the viewport, the scroll value has to shrink by the height
    // of the two rows that went.
    QTRY_COMPARE(again->mapTo(scroll->viewport(), QPoint(0, 0)).y(), stood);
  }

  // An operating record stays open on its document after the submit: the list behind it no longer
  // calls it a draft while it is still open.
  void entryPageRowFollowsASubmitWhileTheRecordStaysOpen() {
    const Json form{{"id", "tpl-fan"},
                    {"version", 1},
                    {"name", "风机运行表"},
                    {"business", "operations"},
                    {"recordKind", "record"},
                    {"status", "active"},
                    {"objectType", "equipment"},
                    {"fields", Json::array({{{"key", "state"}, {"label", "运行状态"}, {"type", "text"}}})}};
    // A draft that is complete as it stands: its one field has a value, so it can be submitted
    // without typing anything.
    Json record{{"id", "op1"},
                {"title", "风机运行表"},
                {"status", "draft"},
                {"domain", "operations"},
                {"revision", 1},
                {"objectType", "equipment"},
                {"objectId", "e1"},
                {"actorUserId", 1},
                {"formSnapshot", form},
                {"values", {{"state", "正常"}}},
                {"occurredAt", "2026-03-02T01:00:00Z"}};
    // The server's handlers and the test share this flag. It is held by a shared_ptr because the
    // handlers are stored in the server and are not tied to this function's lifetime.
    auto submitted = std::make_shared<bool>(false);
    const auto document = [record, form, submitted] {
      Json d = bench();
      d["formTemplates"].push_back(form);
      Json row = record;
      if (*submitted) row["status"] = "submitted";
      d["recentRecords"] = Json::array({row});
      return d;
    };
    m_server.on("GET", kPath, [document, record, submitted](const ServerRequest &request) {
      // The same path serves two reads: "action=record" returns the one record, and any other read
      // returns the whole workbench. Both follow the flag, so they agree on the status after the
      // submit.
      if (QUrlQuery(QString::fromLatin1(request.query)).queryItemValue(QStringLiteral("action")) == u"record") {
        Json row = record;
        if (*submitted) row["status"] = "submitted";
        return FakeReply::ok(Json{{"formRecord", row}});
      }
      return FakeReply::ok(document());
    });
    m_server.on("POST", kPath, [record, submitted](const ServerRequest &) {
      *submitted = true;
      Json row = record;
      row["status"] = "submitted";
      row["revision"] = 2;
      return FakeReply::ok(row);
    });
    EnterpriseRecordEntrySetup s;
    s.contextId = QStringLiteral("ctx");
    s.enterpriseId = QStringLiteral("ent");
    s.token = QStringLiteral("tok");
    s.baseUrl = m_server.origin() + QStringLiteral("/api");
    s.isCurrent = [] { return true; };
    auto *page = new EnterpriseRecordEntryPage(s);
    m_navigator->push(page);
    kit::Button *row = nullptr;
    QTRY_VERIFY((row = find<kit::Button>(page, QStringLiteral("record-entry-record-op1"))) && row->isVisible());
    // Fixes the starting point, so the later change of the text is a real change.
    QVERIFY2(row->text().endsWith(QStringLiteral(" · 草稿")), qPrintable(row->text()));
    row->click();
    EnterpriseRecordScreen *screen = nullptr;
    QTRY_VERIFY((screen = m_window->findChild<EnterpriseRecordScreen *>()) && screen->isVisible());
    kit::Button *submit = nullptr;
    // The button may exist before it can be used, so the test waits until it is there, shown and
    // enabled.
    QTRY_VERIFY((submit = find<kit::Button>(screen, QStringLiteral("record-submit"))) && submit->isVisible() &&
                submit->isEnabled());
    submit->click();
    QTRY_VERIFY(*submitted);
    // The row is looked up again because the list may have been rebuilt. isHidden() tells whether
    // the row itself was hidden, so the check also holds when the page lies covered behind the
    // open record.
    QTRY_VERIFY((row = find<kit::Button>(page, QStringLiteral("record-entry-record-op1"))) && !row->isHidden() &&
                !row->text().endsWith(QStringLiteral(" · 草稿")));
    // The record is still open over the list.
    QVERIFY(screen->isVisible());
  }

  // "关联已有自动运行记录" is offered with the workspace's picker: to an operating record only when its
  // form has an automatic field, to a business record of "运维管理" always; a click asks the picker.
  void automaticLinkIsOfferedByTheForm_data() {
    QTest::addColumn<bool>("operating");
    QTest::addColumn<bool>("automaticField");
    QTest::addColumn<bool>("offered");
    QTest::newRow("operating, automatic field") << true << true << true;
    QTest::newRow("operating, manual fields") << true << false << false;
    QTest::newRow("business record of operations") << false << false << true;
  }
  // The picker is supplied in every row, so whether the link shows depends on the kind of record
  // and its form alone.
  void automaticLinkIsOfferedByTheForm() {
    QFETCH(bool, operating);
    QFETCH(bool, automaticField);
    QFETCH(bool, offered);
    Json form{{"id", "tpl-fan"}, {"version", 1}, {"name", "风机运行表"}, {"business", "operations"}, {"recordKind", "record"},
              {"objectType", "equipment"},
              {"fields", Json::array({{{"key", "current"}, {"label", "电流"}, {"type", "number"}}})}};
    // Marks the form's single field as filled automatically; this is the only difference between
    // the first two rows.
    if (automaticField) form["fields"][0]["source"] = "automatic";
    Json document = bench();
    document["formTemplates"] = Json::array({form});
    int asked = 0;
    EnterpriseRecordScreenSetup s = setup(Json{{"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"}});
    s.inputs.workbench = work::EnterpriseWorkbench::fromJson(document);
    s.inputs.operating = operating;
    // Counts how often it is asked and picks nothing, so the click is tested without linking a
    // record.
    s.inputs.pickAutomatic = [&asked]() -> QCoro::Task<std::optional<qint64>> {
      ++asked;
      co_return std::nullopt;
    };
    auto *screen = open(s);
    if (!operating) {
      // A business record does not get its domain from the object alone, so domain and object are
      // chosen one after the other, as a user would.
      screen->state().choice().chooseDomain(QStringLiteral("operations"));
      screen->state().choice().chooseObject(QStringLiteral("equipment:e1"));
    }
    auto *link = find<QPushButton>(screen, QStringLiteral("record-link-automatic"));
    QVERIFY(link);
    QTRY_COMPARE(link->isVisible(), offered);
    // Where the link is not offered there is nothing to click, and the row ends here.
    if (!offered) return;
    link->click();
    QTRY_COMPARE(asked, 1);
  }

  // The curves belong to an object and a day. Changes within the day must leave the card and its
  // data alone, and a new day must replace the card without reading anything until it is unfolded.
  void runtimeCurvesFollowTheObjectAndTheDay() {
    m_server.on("GET", kPath, [](const ServerRequest &) {
      return FakeReply::ok({{"items", Json::array({{{"objectId", "e1"}, {"objectName", "1号曝气风机"}, {"latestValue", 2.0}}})},
                            {"hasMore", false}});
    });
    EnterpriseRecordScreenSetup s = setup(Json{{"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"}});
    s.inputs.operating = true;
    auto *screen = open(s);
    EnterpriseRecordRuntime *card = nullptr;
    QTRY_VERIFY((card = find<EnterpriseRecordRuntime>(screen, QStringLiteral("record-runtime"))) && card->isVisible());
    // Nothing is read before the card is unfolded.
    QCOMPARE(m_server.requestCount("GET", kPath), 0);
    card->tile()->header()->click();
    QTRY_COMPARE_WITH_TIMEOUT(card->loadState(), EnterpriseRecordRuntime::Load::Loaded, 10000);
    QCOMPARE(m_server.requestCount("GET", kPath), 1);
    // Another time on the same day keeps the card and its load; another day makes a fresh one.
    const QPointer<EnterpriseRecordRuntime> first(card);
    const QDateTime at = screen->state().details().occurredAt();
    // Moves to 23:05, or to 00:05 when the hour is already 23, so the time differs for certain
    // while the date stays.
    screen->state().details().setOccurredAt(QDateTime(at.date(), QTime(at.time().hour() == 23 ? 0 : 23, 5)));
    QCOMPARE(find<EnterpriseRecordRuntime>(screen, QStringLiteral("record-runtime")), first.data());
    screen->state().details().setOccurredAt(QDateTime(at.date().addDays(-1), QTime(8, 0)));
    // The QPointer turns null, so the old card was deleted and not merely reset or hidden.
    QTRY_VERIFY(!first);
    card = find<EnterpriseRecordRuntime>(screen, QStringLiteral("record-runtime"));
    QVERIFY(card && card->loadState() == EnterpriseRecordRuntime::Load::None && !card->tile()->isExpanded());
    // Still the one request from the first day: the fresh card is folded and has read nothing.
    QCOMPARE(m_server.requestCount("GET", kPath), 1);

    // A business record outside "operations" has no curves.
    auto *waste = open(setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    QVERIFY(!find<QWidget>(waste, QStringLiteral("record-runtime-holder"))->isVisible());
  }

  void layoutWithTheCurvesUnfolded_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void layoutWithTheCurvesUnfolded() {
    QFETCH(QSize, size);
    m_window->resize(size);
    m_server.on("GET", kPath, [](const ServerRequest &) {
      Json trend = Json::array();
      // One point for each hour of the day, with values running from 0 to 4 and starting over, so
      // the chart has a full width and a changing line to lay out.
      for (int h = 0; h < 24; ++h) {
        trend.push_back({{"observedAt", QDateTime(QDate(2026, 3, 1), QTime(h, 0), Qt::UTC).toString(Qt::ISODate).toStdString()}, {"value", h % 5}});
      }
      // Two rows on purpose: the first has a curve, the second has neither a value nor a trend and
      // shows the placeholder, so both kinds of row take part in the layout check.
      return FakeReply::ok({{"items", Json::array({{{"objectId", "e1"}, {"objectName", "1号曝气风机"}, {"latestValue", 2.0}, {"trend", trend}},
                                                   {{"objectId", "e1"}, {"objectName", "1号曝气风机（备）"}}})},
                            {"hasMore", false}});
    });
    EnterpriseRecordScreenSetup s = setup(Json{{"objectType", "equipment"}, {"objectId", "e1"}, {"objectName", "1号曝气风机"}});
    s.inputs.operating = true;
    auto *screen = open(s);
    EnterpriseRecordRuntime *card = nullptr;
    QTRY_VERIFY((card = find<EnterpriseRecordRuntime>(screen, QStringLiteral("record-runtime"))) && card->isVisible());
    card->tile()->setExpanded(true);
    QTRY_COMPARE_WITH_TIMEOUT(card->loadState(), EnterpriseRecordRuntime::Load::Loaded, 10000);
    // The second row's placeholder is the last thing expected, so once it exists the rows are
    // built and the layout can be measured.
    QTRY_VERIFY(find<QWidget>(card, QStringLiteral("record-runtime-no-curve-1")));
    settle();
    VERIFY_LAYOUT(m_window.get());
  }

  void operatingContextReplacesTheContextTile() {
    Json form{{"id", "tpl-fan"}, {"version", 1}, {"name", "风机运行表"}, {"business", "operations"}, {"recordKind", "record"},
              {"objectType", "equipment"}, {"fields", Json::array({{{"key", "current"}, {"label", "电流"}, {"type", "number"}}})}};
    Json document = bench();
    // With just one form for equipment, choosing a device is enough to bind the form. The second
    // fan gives the choice of device something to choose between.
    document["formTemplates"] = Json::array({form});
    document["assets"].push_back({{"id", "e2"}, {"name", "2号曝气风机"}, {"type", "equipment"}});
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.workbench = work::EnterpriseWorkbench::fromJson(document);
    s.inputs.operating = true;
    auto *screen = open(s);
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("record-operating-context"))->isVisible());
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-context"))->isVisible());
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-summary"))->isVisible());
    EnterpriseObjectSelect *device = nullptr;
    QTRY_VERIFY((device = find<EnterpriseObjectSelect>(screen, QStringLiteral("record-device"))) && device->isVisible());
    // No device given: no title line; the form line names the bound form.
    QVERIFY(!find<QLabel>(screen, QStringLiteral("record-operating-title"))->isVisible());
    // Objects are named by type and id joined with a colon, "equipment:e2", since an id alone need
    // not be unique across types.
    screen->state().choice().chooseOperatingObject(QStringLiteral("equipment:e2"));
    QTRY_COMPARE(find<QLabel>(screen, QStringLiteral("record-operating-form"))->text(), QStringLiteral("风机运行表"));
    QCOMPARE(find<EnterpriseObjectSelect>(screen, QStringLiteral("record-device"))->value(), std::optional<QString>(QStringLiteral("equipment:e2")));
    // There is no task and no proxy for this record, so their lines take up no room.
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-task-line"))->isVisible());
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-proxy-reason"))->isVisible());
  }

  // The first choice saves a draft, which swaps the context (or the device section) and the date for the
  // heading and the summary: the fields stay where they were and what is typed meanwhile stays.
  void firstDraftKeepsTheFieldsInPlace_data() {
    QTest::addColumn<bool>("operating");
    QTest::newRow("operating record") << true;
    QTest::newRow("business record") << false;
  }

  void firstDraftKeepsTheFieldsInPlace() {
    QFETCH(bool, operating);
    m_server.on("POST", kPath, [](const ServerRequest &) {
      return FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}, {"actorName", "演示管理员"}});
    });
    // The same three fields serve both kinds of record. Only the business and the object type
    // differ, so that the template fits the fan in one row and the waste store in the other.
    Json form{{"id", "tpl-fan"}, {"version", 1}, {"name", "风机运行记录表"}, {"business", operating ? "operations" : "waste"},
              {"recordKind", "record"}, {"objectType", operating ? "equipment" : "facility"},
              {"fields", Json::array({{{"key", "state"}, {"label", "运行状态"}, {"type", "select"}, {"options", Json::array({"运行", "停机"})}},
                                      {{"key", "note"}, {"label", "巡检情况"}, {"type", "text"}},
                                      {{"key", "current"}, {"label", "电流"}, {"type", "number"}, {"unit", "A"}}})}};
    Json document = bench();
    document["formTemplates"] = Json::array({form});
    EnterpriseRecordScreenSetup s = setup(operating ? std::nullopt : std::optional<Json>(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}}));
    s.inputs.workbench = work::EnterpriseWorkbench::fromJson(document);
    s.inputs.operating = operating;
    auto *screen = open(s);
    if (operating) {
      screen->state().choice().chooseOperatingObject(QStringLiteral("equipment:e1"));
    } else {
      screen->state().choice().chooseForm(QStringLiteral("tpl-fan"));
    }
    QPlainTextEdit *note = nullptr;
    QTRY_VERIFY((note = find<QPlainTextEdit>(screen, QStringLiteral("record-field-input-note"))) && note->isVisible());
    settle();
    // Measured against the window, so it covers anything that might move the field: the parts
    // above it, the scrolling and the form itself.
    const QPoint before = note->mapTo(m_window.get(), QPoint(0, 0));
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-heading"))->isVisible());
    // A caption sits as low in its field with the missing toggle (the number) as without it (the
    // choice), so captions side by side line up.
    const auto captionCentre = [screen](const QString &key) {
      // The field is two levels above its caption: the caption sits in a row, and the row in the
      // field. Measuring from the field's own top makes fields at different places comparable.
      auto *caption = find<QLabel>(screen, QStringLiteral("record-field-caption-") + key);
      QWidget *field = caption->parentWidget()->parentWidget();
      return caption->mapTo(field, caption->rect().center()).y();
    };
    QVERIFY(find<QWidget>(screen, QStringLiteral("record-field-missing-current"))->isVisible());
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-field-missing-state"))->isVisible());
    QCOMPARE(captionCentre(QStringLiteral("state")), captionCentre(QStringLiteral("current")));

    // Choosing an option saves without the typing delay: the clock is not advanced before the
    // heading is expected. The note is typed straight after the click, so it meets the moment when
    // the first draft's answer changes the page.
    QTest::mouseClick(find<QWidget>(screen, QStringLiteral("record-field-chip-state-0")), Qt::LeftButton);
    QTest::mouseClick(note->viewport(), Qt::LeftButton);
    QTest::keyClicks(note, QStringLiteral("bearing 41C"));
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("record-heading"))->isVisible());
    QVERIFY(find<QWidget>(screen, QStringLiteral("record-summary"))->isVisible());
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-date"))->isVisible());
    settle();
    // Equal to the pixel, although the heading and the summary came in and the context and the
    // date went out above the field.
    QCOMPARE(note->mapTo(m_window.get(), QPoint(0, 0)), before);
    QVERIFY(note->hasFocus());
    QCOMPARE(note->toPlainText(), QStringLiteral("bearing 41C"));
    // The typing goes on in the same field and reaches the next draft.
    QTest::keyClicks(note, QStringLiteral(" ok"));
    // Covers the text typed after the swap. The last request must hold both halves of the note, so
    // the field is still connected to the record's state.
    m_clock.advance(600ms);
    QTRY_COMPARE(find<QLabel>(screen, QStringLiteral("record-form-status"))->text(), QStringLiteral("已保存"));
    const Json last = requestJson(m_server.requests("POST", kPath).last());
    QCOMPARE(json::textOf(last["values"]["note"]["value"]), QStringLiteral("bearing 41C ok"));
    QCOMPARE(json::textOf(last["values"]["state"]["value"]), QStringLiteral("运行"));
  }

  // The first draft of a record begun with the context open swaps the tall context for the folded
  // summary: the room is kept over the swap, and given back as soon as the user types on, so no
  // blank band stays above the form.
  void firstDraftGivesBackTheRoomOnceTypingGoesOn() {
    m_server.on("POST", kPath, [](const ServerRequest &) {
      return FakeReply::ok(Json{{"id", "r1"}, {"revision", 1}, {"status", "draft"}, {"actorName", "演示管理员"}});
    });
    // Started without an object, so the context has to be filled in by hand and stays open as a
    // tall block above the form.
    auto *screen = open(setup(std::nullopt));
    screen->state().choice().chooseDomain(QStringLiteral("waste"));
    screen->state().choice().chooseObject(QStringLiteral("facility:w1"));
    auto *freeText = find<QPlainTextEdit>(screen, QStringLiteral("record-free-text"));
    QTRY_VERIFY(freeText && freeText->isVisible());
    QVERIFY(find<QWidget>(screen, QStringLiteral("record-domain"))->isVisible());  // the context is open
    settle();
    freeText->setFocus();
    QTest::keyClicks(freeText, QStringLiteral("abc"));
    m_clock.advance(600ms);
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("record-heading"))->isVisible());
    settle();
    auto *top = find<QWidget>(screen, QStringLiteral("record-top"));
    // What the folded content asks for. While the space is reserved, the top part is more than 40
    // pixels taller than that, which is what keeps the text field from jumping.
    const int needed = top->layout()->sizeHint().height();
    QVERIFY2(top->height() > needed + 40, qPrintable(QStringLiteral("%1 / %2").arg(top->height()).arg(needed)));
    // One more character is enough to give the space back, and it must neither get lost nor cost
    // the field its focus.
    QTest::keyClicks(freeText, QStringLiteral("d"));
    settle();
    QTRY_VERIFY2(top->height() <= top->layout()->sizeHint().height() + 1,
                 qPrintable(QStringLiteral("%1 / %2").arg(top->height()).arg(top->layout()->sizeHint().height())));
    QCOMPARE(freeText->toPlainText(), QStringLiteral("abcd"));
    QVERIFY(freeText->hasFocus());
  }

  // The form shows the occurred-at time as the record lists do (UTC+8 wall time), in New York too.
  void occurredAtReadsAsInTheLists_data() {
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("shown");
    // The new record takes its time from the fake clock: 02:00 UTC plus 8 hours is 10:00 on the
    // same date.
    QTest::newRow("new record at 02:00Z") << QString() << QStringLiteral("2026-03-02 10:00");
    // These two rows sit on either side of midnight: 15:59Z is 23:59 on 1 March, and one minute
    // later, 16:00Z, is already 2 March. The local date in New York would be 1 March for both.
    QTest::newRow("23:59 in UTC+8") << QStringLiteral("2026-03-01T15:59:00Z") << QStringLiteral("2026-03-01 23:59");
    QTest::newRow("00:00 in UTC+8") << QStringLiteral("2026-03-01T16:00:00.000Z") << QStringLiteral("2026-03-02 00:00");
    QTest::newRow("own offset") << QStringLiteral("2026-03-02T00:30:00+08:00") << QStringLiteral("2026-03-02 00:30");
    // A time without a zone is taken as it stands and is not shifted by 8 hours.
    QTest::newRow("no zone, as written") << QStringLiteral("2026-03-01T23:30:00") << QStringLiteral("2026-03-01 23:30");
  }

  void occurredAtReadsAsInTheLists() {
    QFETCH(QString, saved);
    QFETCH(QString, shown);
    EnterpriseRecordScreenSetup s = setup(Json{{"type", "facility"}, {"id", "w1"}, {"business", "waste"}});
    if (!saved.isEmpty()) {
      s.inputs.record = Json{{"id", "r5"}, {"revision", 1}, {"status", "draft"}, {"domain", "waste"}, {"objectType", "facility"},
                             {"objectId", "w1"}, {"objectName", "危废暂存间"}, {"occurredAt", saved.toStdString()}};
      // Ties the expected text to the function the record lists use, so form and list are compared
      // with the same value.
      QCOMPARE(records::enterpriseDate(Json(saved.toStdString())), shown);
    }
    auto *screen = open(s);
    // A new record shows its time in the form's date row, a saved one in the summary, so the row
    // is looked up under a different name.
    auto *row = find<QPushButton>(screen, saved.isEmpty() ? QStringLiteral("record-date") : QStringLiteral("record-summary-date"));
    QVERIFY(row);
    QCOMPARE(row->text(), QStringLiteral("发生时间 · ") + shown);
    if (!saved.isEmpty()) {
      QVERIFY(find<QLabel>(screen, QStringLiteral("record-summary-tile-subtitle"))->text().endsWith(shown));
      // Saved again, the instant is unchanged.
      screen->state().details().setRunId(QStringLiteral("R-1"));
      m_server.on("POST", kPath, [](const ServerRequest &) { return FakeReply::ok(Json{{"id", "r5"}, {"revision", 2}, {"status", "draft"}}); });
      m_clock.advance(600ms);
      QTRY_COMPARE(m_server.requestCount("POST", kPath), 1);
      // What was sent is parsed back to an instant and formatted as the lists do. This catches a
      // time that is displayed correctly but shifted when it is saved, for example by the
      // machine's own zone.
      const QDateTime sent = QDateTime::fromString(json::textOf(requestJson(m_server.requests("POST", kPath).last())["occurredAt"]), Qt::ISODateWithMs);
      QCOMPARE(records::enterpriseDate(sent.toUTC()), shown);
    }
  }

  void contextTileFoldsAndTheSummaryHoldsTheFacts() {
    auto *screen = open(setup(std::nullopt));
    auto *tile = find<EnterpriseFoldingTile>(screen, QStringLiteral("record-context"));
    QVERIFY(tile->isExpanded());
    QVERIFY(find<QWidget>(screen, QStringLiteral("record-domain"))->isVisible());
    screen->state().choice().chooseDomain(QStringLiteral("waste"));
    screen->state().choice().chooseObject(QStringLiteral("facility:w1"));
    screen->state().choice().chooseForm(QStringLiteral("tpl-waste"));
    // The tile folds by itself once domain, object and form are all chosen; no click is involved.
    QTRY_VERIFY(!tile->isExpanded());
    QVERIFY(!find<QWidget>(screen, QStringLiteral("record-domain"))->isVisible());
    QCOMPARE(tile->title(), QStringLiteral("危废暂存间 · 危废入库记录"));
    // The title leaves out the version to stay short, and the tooltip adds it: "第2版" comes from
    // version 2 in wasteForm().
    QCOMPARE(tile->header()->toolTip(), QStringLiteral("危废暂存间 · 危废入库记录 · 第2版"));
    // The header unfolds it again, and the page keeps it so.
    QTest::mouseClick(tile->header(), Qt::LeftButton);
    QTRY_VERIFY(find<QWidget>(screen, QStringLiteral("record-domain"))->isVisible());
    QVERIFY(screen->state().context().contextExpanded());

    // A saved draft: the summary panel, folded, with its facts in two columns.
    EnterpriseRecordScreenSetup saved = setup(std::nullopt);
    // This record brings its own form, names and responsibility snapshot, so the summary has facts
    // to show without any request.
    saved.inputs.record = Json{{"id", "r3"}, {"revision", 1}, {"status", "draft"}, {"domain", "waste"}, {"objectType", "facility"},
                               {"objectId", "w1"}, {"objectName", "危废暂存间"}, {"actorName", "演示管理员"}, {"formSnapshot", wasteForm()},
                               {"responsibilitySnapshot", {{"positionName", "仓管岗"}, {"responsibleName", "王五"}}}};
    auto *draft = open(saved);
    auto *summary = find<EnterpriseFoldingTile>(draft, QStringLiteral("record-summary-tile"));
    QTRY_VERIFY(summary && summary->isVisible());
    QVERIFY(!summary->isExpanded());
    QCOMPARE(summary->title(), QStringLiteral("危废暂存间"));
    QTest::mouseClick(summary->header(), Qt::LeftButton);
    auto *grid = find<EnterpriseFactGrid>(draft, QStringLiteral("record-summary-grid"));
    QTRY_VERIFY(grid && grid->isVisible());
    QCOMPARE(grid->factViews().size(), 5);
    // Waited for, because the number of columns follows from the grid's width, which is known only
    // after it has been laid out.
    QTRY_COMPARE(grid->columns(), 2);
    QVERIFY(find<QPushButton>(draft, QStringLiteral("record-summary-date"))->isVisible());
  }

  void runCycleTileAndSavedProxyReason_data() {
    QTest::addColumn<QString>("runId");
    QTest::newRow("no run id") << QString();
    QTest::newRow("a run id") << QStringLiteral("RUN-7");
  }
  // The run cycle is optional, so its tile stays folded unless there is something in it to see. A
  // saved proxy reason is shown in both rows, independent of the run id.
  void runCycleTileAndSavedProxyReason() {
    QFETCH(QString, runId);
    EnterpriseRecordScreenSetup s = setup(std::nullopt);
    s.inputs.record = Json{{"id", "r5"}, {"revision", 1}, {"status", "draft"}, {"domain", "operations"}, {"objectType", "equipment"},
                           {"objectId", "e1"}, {"objectName", "1号曝气风机"}, {"runId", runId.toStdString()}, {"proxyReason", "值班代填"}};
    auto *screen = open(s);
    auto *tile = find<EnterpriseFoldingTile>(screen, QStringLiteral("record-run-cycle"));
    QTRY_VERIFY(tile && tile->isVisible());
    QCOMPARE(tile->title(), QStringLiteral("运行周期（选填）"));
    // Open at first exactly when the record names a run cycle.
    QCOMPARE(tile->isExpanded(), !runId.isEmpty());
    QCOMPARE(find<QLineEdit>(screen, QStringLiteral("record-run-id"))->text(), runId);
    auto *fact = find<EnterpriseFact>(screen, QStringLiteral("record-proxy-fact"));
    QTRY_VERIFY(fact && fact->isVisible());
    QCOMPARE(fact->valueLabel()->text(), QStringLiteral("值班代填"));
  }

  void factColumns_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("columns");
    QTest::newRow("279 wide") << 279 << 1.0 << 1;
    QTest::newRow("280 wide") << 280 << 1.0 << 2;
    // A large text scale forces one column even at 600 wide: 1.75 already does, 1.7 does not yet.
    QTest::newRow("text scale 1.75") << 600 << 1.75 << 1;
    QTest::newRow("text scale 1.7") << 600 << 1.7 << 2;
  }
  // Checks the rule on its own and then in a real grid. At 280 wide there are two columns of (280
  // − 16) / 2 = 132 each; at 279 there is one column of 279.
  void factColumns() {
    QFETCH(int, width);
    QFETCH(double, scale);
    QFETCH(int, columns);
    QCOMPARE(enterpriseFactColumns(width, scale), columns);
    EnterpriseFactGrid grid({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")},
                             {QStringLiteral("c"), QStringLiteral("3")}},
                            scale);
    grid.show();
    // The height is asked for the new width before resizing, since fewer columns need more rows:
    // three facts take two rows in two columns and three rows in one.
    grid.resize(width, grid.heightForWidth(width));
    QTRY_COMPARE(grid.width(), width);
    QTRY_COMPARE(grid.columns(), columns);
    // Each (width − 16 × (columns − 1)) / columns wide.
    QCOMPARE(grid.factViews().at(0)->width(), (width - 16 * (columns - 1)) / columns);
  }

 private:
  // Opens the formal document's edit menu and clicks the entry `key`; false when it is not there.
  bool chooseFromEditMenu(QWidget *screen, const QString &key) {
    kit::AppPopupMenuButton *menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = find<kit::AppPopupMenuButton>(screen, QStringLiteral("record-edit-menu"))) && menu->isVisible(); })) {
      return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return menu->isOpen() && menu->menu(); })) return false;
    QWidget *entry = nullptr;
    // Entries are compared by object name among the menu's own widgets, so a widget of the same
    // name elsewhere on the screen is not clicked by mistake.
    for (QWidget *w : menu->menu()->entryWidgets()) {
      if (w->objectName() == key) entry = w;
    }
    if (!entry) return false;
    QTest::mouseClick(entry, Qt::LeftButton);
    return true;
  }

  // Gives the inputs that the tests have in common; each test changes what it needs before calling
  // open(). The service and the clock are passed as raw pointers to members. isCurrent looks at
  // m_current at the moment it is asked, so a test can change the identity under an open screen.
  EnterpriseRecordScreenSetup setup(std::optional<Json> object) {
    EnterpriseRecordScreenSetup s;
    s.inputs.service = m_service.get();
    s.inputs.workbench = work::EnterpriseWorkbench::fromJson(bench());
    s.inputs.isCurrent = [this] { return m_current; };
    s.inputs.clock = &m_clock;
    s.inputs.object = std::move(object);
    return s;
  }

  // The navigator takes the page over, so tests do not delete the returned screen unless that is
  // what they test.
  EnterpriseRecordScreen *open(EnterpriseRecordScreenSetup s) {
    auto *screen = new EnterpriseRecordScreen(std::move(s));
    m_navigator->push(screen);
    // On a timeout QTRY_VERIFY does a bare return, which this function could not compile with
    // because it returns a pointer. Inside the small lambda it can. A failure is still recorded,
    // but the screen is returned all the same and the caller goes on.
    [&] { QTRY_VERIFY(screen->isVisible()); }();
    return screen;
  }

  FakeService m_server;
  std::unique_ptr<FakeWebRuntime> m_runtime;
  std::unique_ptr<work::EnterpriseWorkService> m_service;
  // 02:00 UTC on 2 March 2026 is 10:00 on the same day in UTC+8 but 21:00 on 1 March in New York,
  // so a date taken in the machine's zone shows up as the wrong day.
  async::FakeClock m_clock{QDateTime(QDate(2026, 3, 2), QTime(2, 0), QTimeZone::utc())};
  bool m_current = true;
  // Owns the navigator, the home page and each page pushed during a test. The two plain pointers
  // below refer into it and are set again by init().
  std::unique_ptr<QWidget> m_window;
  kit::Navigator *m_navigator = nullptr;
  QWidget *m_home = nullptr;
};

VELTRO_TEST_MAIN(RecordScreenTest)
#include "record_screen_test.moc"
