// The summary report's share screen against the fake service: the report's title and body, the
// HTML file and its name, the password sent as typed (blanks alone refused before anything is
// sent), the stored version reused, settings that clear the link, the http link refused, the
// server's message, and the identity change.

#include "await_task.h"
#include "fake_service.h"
#include "layout_walker.h"
#include "inspection/screens/enterprise_report_share_screen.h"
#include "records/services/government_workspace_client.h"
#include "test_main.h"
#include "files/widgets/field_share.h"
#include "kit/app_dropdown.h"
#include "kit/form_field.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace veltro;
using namespace veltro::inspection;
using namespace veltro::test;

namespace {

// Saving and publishing both post to this one path. Only the "action" query value tells them
// apart, so replies are scripted by order of arrival and requests are sorted afterwards by
// bodies().
const QString kShare = QStringLiteral("/api/government_workspace.php");

// The version is taken as Json so that a test can answer with a string ("v1") or a number (41).
// The screen has to cope with both.
ServerReply saved(const Json &version) {
  return FakeReply::json(200, {{"status", "success"}, {"data", {{"result", {{"version_id", version}}}}}});
}
ServerReply published(const std::string &url) {
  return FakeReply::json(200, {{"status", "success"}, {"data", {{"url", url}}}});
}

}  // namespace

// Each test scripts the fake service's replies, opens the screen on a report, works its widgets by
// object name and then checks both what is shown and which requests were received. QtTest runs all
// the tests on one instance of this class, so whatever a test leaves in the members has to be put
// back by init() or cleanup().
class ReportShareScreenTest : public QObject {
  Q_OBJECT

 private:
  // The order of these three matters: members are destroyed in reverse, so the screen goes before
  // the client it calls, and the client before the service it talks to. cleanup() keeps the same
  // order.
  std::unique_ptr<FakeService> m_service;
  std::unique_ptr<records::GovernmentWorkspaceClient> m_client;
  std::unique_ptr<EnterpriseReportShareScreen> m_screen;
  // Both the screen's isCurrent and the client's isActive read this flag through the captured
  // this. Setting it to false in the middle of a test therefore changes the identity for both at
  // once.
  bool m_current = true;

  void open(Json report) {
    ReportShareInputs inputs;
    // The screen gets a bare pointer, fetched anew at each call. The test keeps ownership, so
    // m_client must outlive the screen.
    inputs.service = [this]() -> work::GovernmentWorkspaceService * { return m_client.get(); };
    inputs.report = std::move(report);
    inputs.fileSourceContextId = QStringLiteral("org_member:3");
    inputs.isCurrent = [this] { return m_current; };
    m_screen = std::make_unique<EnterpriseReportShareScreen>(std::move(inputs));
    m_screen->resize(800, 600);
    m_screen->show();
  }
  // Gives null when no child has both this name and this type. The default QWidget is enough for
  // checks of visibility and position, which need no concrete type.
  template <class T = QWidget>
  T *find(const QString &name) {
    return m_screen->findChild<T *>(name);
  }
  // Replaces the whole text through the container and sends no key events. Where real typing
  // matters, a test sends keys to the inner "report-share-password" edit instead.
  void type(const QString &text) {
    auto *field = find<kit::PasswordField>(QStringLiteral("report-share-password-container"));
    QVERIFY(field);
    field->setText(text);
  }
  void publish() {
    // click() does nothing on a disabled button. Without this check a test would only fail later,
    // in a wait that runs out.
    QVERIFY(find<QPushButton>(QStringLiteral("report-share-publish"))->isEnabled());
    find<QPushButton>(QStringLiteral("report-share-publish"))->click();
  }
  QString errorText() {
    auto *label = find<QLabel>(QStringLiteral("report-share-error"));
    // isVisibleTo() leaves the state of the window itself out of account. A hidden label counts as
    // no error even if it still holds an old text.
    return label->isVisibleTo(m_screen.get()) ? label->text() : QString();
  }
  QList<Json> bodies(const QString &action) {
    QList<Json> out;
    for (const ServerRequest &request : m_service->requests("POST", kShare))
      if (request.queryValue(QStringLiteral("action")) == action) out.append(requestJson(request));
    return out;
  }

 private Q_SLOTS:
  void init() {
    // An earlier test may have left the flag false, and the new client reads it.
    m_current = true;
    m_service = std::make_unique<FakeService>();
    // The service has to be started before origin() is read for the endpoint below.
    QVERIFY(m_service->start());
    work::GovernmentWorkspaceService::Config config;
    config.contextId = QStringLiteral("org_member:3");
    config.isActive = [this] { return m_current; };
    config.token = QStringLiteral("tok-1");
    config.endpoint = m_service->origin() + kShare;
    m_client = std::make_unique<records::GovernmentWorkspaceClient>(std::move(config));
  }
  void cleanup() {
    // The screen goes first because its service callback hands out m_client's bare pointer.
    m_screen.reset();
    m_client.reset();
    m_service.reset();
    // The save location is set outside the fixture and would carry over to the next test. The
    // callback used by the file test also holds references to that test's locals, which are gone
    // by now.
    files::setShareSaveLocation({});
  }

  void titleAndBody_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    // Markdown wins over the summary when both are there, and the summary stands in when it is
    // missing. An empty report still gets the default title, but its body stays empty.
    QTest::newRow("markdown") << R"({"title":"报告","markdown":"# 正文","summary":"摘要"})" << "报告" << "# 正文";
    QTest::newRow("summary") << R"({"title":"报告","summary":"摘要"})" << "报告" << "摘要";
    QTest::newRow("none") << R"({})" << "企业环保迎检综合报告" << "";
  }
  void titleAndBody() {
    QFETCH(QString, report);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const Json json = Json::parse(report.toStdString());
    QCOMPARE(reportShareTitle(json), title);
    QCOMPARE(reportShareBody(json), body);
  }

  void theHtmlFileIsEscaped() {
    const QByteArray html = reportShareHtml(QStringLiteral("A&B"), QStringLiteral("<b>\"x\" 'y'/</b>"));
    // The whole document is compared, so a change to the wrapper or its style fails here too. The
    // slash is escaped along with the quotes: "</b>" comes out as "&lt;&#47;b&gt;".
    QCOMPARE(QString::fromUtf8(html),
             QStringLiteral("<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>A&amp;B</title><main><h1>"
                            "A&amp;B</h1><pre style=\"white-space:pre-wrap;font:16px/1.7 system-ui\">&lt;b&gt;&quot;x&quot; "
                            "&#39;y&#39;&#47;&lt;&#47;b&gt;</pre></main></html>"));
  }

  void theFileGoesOutUnderItsCleanedTitle_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("untitled") << R"({"summary":"摘要"})" << "企业环保迎检综合报告.html";
    // The colon and the star each become one underscore while the blank between them stays: "报告:
    // 一*二" gives "报告_ 一_二.html".
    QTest::newRow("colon and star") << R"({"title":"报告: 一*二"})" << "报告_ 一_二.html";
  }
  void theFileGoesOutUnderItsCleanedTitle() {
    QFETCH(QString, report);
    QFETCH(QString, fileName);
    QTemporaryDir dir;
    QString chosen;
    // Takes the place of the save dialog. Only the file name of the suggestion is kept, so the
    // file lands in the temporary directory whatever folder was proposed.
    files::setShareSaveLocation([&](QWidget *, const QString &suggested) {
      chosen = QFileInfo(suggested).fileName();
      return dir.filePath(chosen);
    });
    open(Json::parse(report.toStdString()));
    find<QPushButton>(QStringLiteral("report-share-file"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(chosen, fileName, 10000);
    // The name is known as soon as the location is asked for, which is before the file is written,
    // so the file needs a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(fileName)), 10000);
    QVERIFY(errorText().isEmpty());
    // Exporting the file is purely local: it works with no password entered and stores nothing on
    // the server.
    QCOMPARE(m_service->requests().size(), 0);
  }

  // Blanks alone are no password and nothing is sent; a password is sent as typed.
  void thePasswordIsSentAsTyped() {
    // The replies are handed out in order, so the first POST has to be the save and the second the
    // publication. The refused attempt with blanks must not use one up.
    m_service->onSequence("POST", kShare, {saved("v1"), published("https://s.example/r/v1")});
    open(Json{{"title", "报告"}, {"markdown", "正文"}});
    type(QStringLiteral("   "));
    publish();
    QCOMPARE(errorText(), QStringLiteral("请设置访问密码"));
    QCOMPARE(m_service->requests().size(), 0);
    // Typing answers it: the text goes, and the button is back where it was.
    QTest::qWait(20);
    // The short wait lets the layout make room for the message before the button's place is noted.
    // Once the message goes, the button must move up, to a smaller y.
    const int buttonAt = find(QStringLiteral("report-share-publish"))->y();
    QTest::keyClicks(find(QStringLiteral("report-share-password")), QStringLiteral("x"));
    QCOMPARE(errorText(), QString());
    QTRY_VERIFY(find(QStringLiteral("report-share-publish"))->y() < buttonAt);
    type(QStringLiteral(" ab 12 "));
    publish();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->url().has_value(), 10000);
    QCOMPARE(*m_screen->url(), QStringLiteral("https://s.example/r/v1"));
    QCOMPARE(find<QLabel>(QStringLiteral("report-share-link"))->text(), QStringLiteral("https://s.example/r/v1"));
    const QList<Json> publishes = bodies(QStringLiteral("publish_result"));
    QCOMPARE(publishes.size(), 1);
    // The blanks around " ab 12 " are still there, and 7 days is what goes out when the validity
    // is left alone.
    QCOMPARE(publishes[0], (Json{{"version_id", "v1"}, {"mode", "password"}, {"password", " ab 12 "}, {"valid_days", 7}}));
    const Json save = bodies(QStringLiteral("save_result")).value(0);
    QCOMPARE(save["title"], Json("报告"));
    QCOMPARE(save["materials"]["source_label"], Json("企业环保迎检辅助自查综合报告"));
    QCOMPARE(save["materials"]["file_source_context_id"], Json("org_member:3"));
    QCOMPARE(save["materials"]["source_metadata"]["source_type"], Json("enterprise_environmental_inspection"));
    QCOMPARE(save["sections"].size(), size_t(1));
    QCOMPARE(save["sections"][0]["body"], Json("正文"));
  }

  // A change of mode or validity removes the link; publishing again reuses the stored version.
  void theStoredVersionIsReused() {
    // There are three replies for two publications because only the first one saves. The version
    // arrives as the number 41 and has to go back as the string "41".
    m_service->onSequence("POST", kShare,
                          {saved(41), published("https://s.example/r/41"), published("https://s.example/r/41?d=30")});
    open(Json{{"summary", "摘要"}});
    type(QStringLiteral("pw"));
    publish();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->url().has_value(), 10000);
    find<QRadioButton>(QStringLiteral("report-share-public-mode"))->click();
    // Checked without a wait: the link has to be gone by the time click() returns, so that it
    // never stands beside settings it was not made with.
    QVERIFY(!m_screen->url());
    QVERIFY(!find(QStringLiteral("report-share-link"))->isVisibleTo(m_screen.get()));
    QVERIFY(!find(QStringLiteral("report-share-password-container"))->isVisibleTo(m_screen.get()));
    // Calls the dropdown's change handler directly, without opening its menu.
    find<kit::AppDropdownButtonFormField>(QStringLiteral("report-share-days"))->didChange(30);
    publish();
    QTRY_COMPARE_WITH_TIMEOUT(m_screen->url().value_or(QString()), QStringLiteral("https://s.example/r/41?d=30"), 10000);
    QCOMPARE(bodies(QStringLiteral("save_result")).size(), 1);
    const QList<Json> publishes = bodies(QStringLiteral("publish_result"));
    QCOMPARE(publishes.size(), 2);
    // "pw" was typed before the switch to public mode, yet the body must have no password key at
    // all.
    QCOMPARE(publishes[1], (Json{{"version_id", "41"}, {"mode", "public"}, {"valid_days", 30}}));
  }

  void aFailedPublicationSaysWhy_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("shown");
    // Here the server reports success and the screen itself turns the link down, so its own fixed
    // text is shown. In the last row the HTTP status is 200 as well, but the "error" in the body
    // decides.
    QTest::newRow("http link") << 200 << R"({"status":"success","data":{"url":"http://s.example/r/1"}})"
                               << QString::fromUtf16(kReportShareFailedText);
    QTest::newRow("refused") << 403 << R"({"status":"error","message":"无权发布"})" << "无权发布";
    QTest::newRow("no message") << 200 << R"({"status":"error"})" << "操作未完成";
  }
  void aFailedPublicationSaysWhy() {
    QFETCH(int, status);
    QFETCH(QString, reply);
    QFETCH(QString, shown);
    // The save succeeds in every row, so the failure always falls on the publication, when a
    // version is already stored.
    m_service->onSequence("POST", kShare,
                          {saved("v1"), FakeReply::text(status, reply.toUtf8(), "application/json")});
    open(Json{{"markdown", "正文"}});
    type(QStringLiteral("pw"));
    publish();
    QTRY_COMPARE_WITH_TIMEOUT(errorText(), shown, 10000);
    QVERIFY(!m_screen->busy());
    QVERIFY(!m_screen->url());
    QVERIFY(!find(QStringLiteral("report-share-link"))->isVisibleTo(m_screen.get()));
    // The version stays: a retry publishes it again without storing the report twice.
    QCOMPARE(m_screen->versionId().value_or(QString()), QStringLiteral("v1"));
    QCOMPARE(find<kit::PasswordField>(QStringLiteral("report-share-password-container"))->text(), QStringLiteral("pw"));
    publish();
    // Waits for the second request to arrive, not for its outcome. What matters is that the count
    // of saves below is still one.
    QTRY_COMPARE_WITH_TIMEOUT(bodies(QStringLiteral("publish_result")).size(), qsizetype(2), 10000);
    QCOMPARE(bodies(QStringLiteral("save_result")).size(), 1);
  }

  void aSaveWithoutVersionFails() {
    // The same reply answers every POST. An empty version_id has to count as a failed save even
    // though the status is "success", or a publication without a version would follow.
    m_service->on("POST", kShare, FakeReply::json(200, {{"status", "success"}, {"data", {{"result", {{"version_id", ""}}}}}}));
    open(Json{{"markdown", "正文"}});
    type(QStringLiteral("pw"));
    publish();
    QTRY_COMPARE_WITH_TIMEOUT(errorText(), QString::fromUtf16(kReportShareFailedText), 10000);
    QVERIFY(!m_screen->versionId());
    QCOMPARE(bodies(QStringLiteral("publish_result")).size(), 0);
  }

  // The identity changes while the report is stored: the reply is dropped with the client's text.
  void anIdentityChangeStopsThePublication() {
    // The delay keeps the save under way long enough for the identity to change before its reply
    // arrives.
    m_service->on("POST", kShare, saved("v1").withDelay(std::chrono::milliseconds(300)));
    open(Json{{"markdown", "正文"}});
    type(QStringLiteral("pw"));
    publish();
    // Busy has to be set within the click itself, with no wait, so that a second click cannot
    // start another save.
    QVERIFY(m_screen->busy());
    QCOMPARE(find<QPushButton>(QStringLiteral("report-share-publish"))->text(), QStringLiteral("正在生成"));
    m_current = false;
    QTRY_VERIFY_WITH_TIMEOUT(!m_screen->busy(), 10000);
    QCOMPARE(bodies(QStringLiteral("publish_result")).size(), 0);
    QVERIFY(!m_screen->url());
  }

  void copyingTheLink() {
    m_service->onSequence("POST", kShare, {saved("v1"), published("https://s.example/r/v1")});
    open(Json{{"markdown", "正文"}});
    // Public mode asks for no password, so this publication goes through with the field never
    // filled.
    find<QRadioButton>(QStringLiteral("report-share-public-mode"))->click();
    publish();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->url().has_value(), 10000);
    QCOMPARE(bodies(QStringLiteral("publish_result")).value(0), (Json{{"version_id", "v1"}, {"mode", "public"}, {"valid_days", 7}}));
    find<QPushButton>(QStringLiteral("report-share-copy"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("https://s.example/r/v1"), 10000);
  }

  void wideAndNarrow_data() {
    QTest::addColumn<QSize>("size");
    // The sizes lie on either side of both limits: 1280 is past the column's 840 cap, 800 is under
    // the cap but has the wide margin, and 560 is below the 600 where the margin narrows.
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
    QTest::newRow("560x600") << QSize(560, 600);
  }
  void wideAndNarrow() {
    QFETCH(QSize, size);
    m_service->onSequence("POST", kShare, {saved("v1"), published("https://share.example/r/v1?p=1")});
    open(Json{{"title", "企业环保迎检综合报告"}, {"markdown", "正文"}});
    m_screen->resize(size);
    type(QStringLiteral("pw"));
    publish();
    QTRY_VERIFY_WITH_TIMEOUT(m_screen->url().has_value(), 10000);
    QTest::qWait(50);  // the posted layout requests
    // The column fills the width up to 840, with the wider margin from 600 on.
    QWidget *column = find(QStringLiteral("report-share-title"))->parentWidget();
    // Four pixels of slack are allowed below the target: at 1280 the column must be 836 to 840
    // wide, at 560 at least 556.
    QVERIFY2(column->width() <= 840 && column->width() >= std::min(840, size.width()) - 4,
             qPrintable(QString::number(column->width())));
    QCOMPARE(column->layout()->contentsMargins().left(), size.width() >= 600 ? 24 : 16);
    VERIFY_LAYOUT(m_screen.get());
    grabPicture(m_screen.get(), QStringLiteral("report-share-%1x%2.png").arg(size.width()).arg(size.height()));
  }

  void afterAnIdentityChangeOnlyTheNoticeIsShown() {
    // Set before the screen is opened, so this covers a screen that starts out with a lost
    // identity, not one that loses it during a request.
    m_current = false;
    open(Json{{"markdown", "正文"}});
    QVERIFY(find(QStringLiteral("report-share-identity-lost"))->isVisibleTo(m_screen.get()));
    QCOMPARE(find<QLabel>(QStringLiteral("report-share-identity-lost"))->text(), QStringLiteral("工作身份已切换，请返回"));
    QVERIFY(!find(QStringLiteral("report-share-publish"))->isVisibleTo(m_screen.get()));
  }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
VELTRO_TEST_MAIN(ReportShareScreenTest)
#include "report_share_screen_test.moc"
