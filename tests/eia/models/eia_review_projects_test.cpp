/*
 * Feeds raw status texts, JSON answers, API errors and links to the review project model and
 * compares the labels, progress values, times and addresses that come out. Most checks are pairs:
 * the slot ending in _data fills a table, and the slot it is named after runs once for each row
 * and fetches the columns by name. A new case is therefore a new row, with its values in the order
 * of the addColumn calls. The gate check has no table, because one object carries its state from
 * call to call and the order of those calls is what is tested.
 */
#include "foundation/json/json.h"
#include "eia/models/eia_review_links.h"
#include "eia/models/eia_review_projects.h"
#include "api/api_exception.h"

#include "test_main.h"

#include <QtTest>

using namespace veltro;
using namespace veltro::eia;

class EiaReviewProjectsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void errorText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("code");
    QTest::addColumn<QString>("diagnosticId");
    QTest::addColumn<QString>("expected");
    // Must stay equal to the literal that errorText passes as the fallback, since the rows marked
    // fb expect exactly that text back.
    const QString fb = QStringLiteral("上传失败，请稍后重试");
    QTest::newRow("403 plain") << "智审额度不足" << qint64(403) << "" << "智审额度不足";
    QTest::newRow("403 trimmed") << "  智审额度不足 " << qint64(403) << "" << "智审额度不足";
    QTest::newRow("no status") << "智审额度不足" << qint64(0) << "" << fb;
    // 408 gets the fallback although it lies between 400 and 499, where the 400, 403 and 499 rows
    // let a readable message through. 0, 302 and 500 lie outside that range and get the fallback
    // too.
    QTest::newRow("408") << "请求超时" << qint64(408) << "" << fb;
    QTest::newRow("409 with link") << "请访问 https://x.example 查看" << qint64(409) << "" << fb;
    QTest::newRow("diagnostic id") << "审核失败" << qint64(400) << "d-1" << fb;
    // Two spaces are not an empty string, so errorText does set the field here. A blank id still
    // counts as none, and the message is shown, unlike in the "d-1" row.
    QTest::newRow("blank diagnostic id") << "审核失败" << qint64(400) << "  " << "审核失败";
    QTest::newRow("500") << "服务器忙" << qint64(500) << "" << fb;
    QTest::newRow("499") << "已取消" << qint64(499) << "" << "已取消";
    QTest::newRow("sqlstate") << "SQLSTATE[23000] 失败" << qint64(400) << "" << fb;
    QTest::newRow("client type") << "HttpError: 连接失败" << qint64(400) << "" << fb;
    QTest::newRow("api type") << "ApiException(额度)" << qint64(400) << "" << fb;
    QTest::newRow("status code") << "Status Code 403" << qint64(403) << "" << fb;
    QTest::newRow("server said") << "服务器返回 403" << qint64(403) << "" << fb;
    // The code would let a message through, but nothing is left after trimming, so the fallback
    // stands in.
    QTest::newRow("empty") << "  " << qint64(403) << "" << fb;
    QTest::newRow("300") << "跳转" << qint64(302) << "" << fb;
  }
  void errorText() {
    QFETCH(QString, message);
    QFETCH(qint64, code);
    QFETCH(QString, diagnosticId);
    QFETCH(QString, expected);
    api::ApiExceptionDetails details;
    if (!diagnosticId.isEmpty()) details.diagnosticId = diagnosticId;
    QCOMPARE(eiaReviewApiErrorMessage(api::ApiException(message, code, details), QStringLiteral("上传失败，请稍后重试")),
             expected);
  }

  // Code 0, code 503, the diagnostic id and the link in the message would each lead to the
  // fallback in errorText. A closed write window is decided before them, so its own message
  // appears for all three codes.
  void closedWriteWindowWins() {
    api::ApiExceptionDetails details;
    details.businessWriteReadOnly = true;
    details.businessReadOnlyReason = QStringLiteral("window_closed");
    details.diagnosticId = QStringLiteral("d-9");
    for (const qint64 code : {qint64(0), qint64(403), qint64(503)}) {
      const api::ApiException e(QStringLiteral("Exception at https://x"), code, details);
      QVERIFY(e.isBusinessWriteWindowClosed());
      QCOMPARE(eiaReviewApiErrorMessage(e, QStringLiteral("fb")), e.businessReadOnlyDisplayMessage());
      // Keeps the comparison above meaningful: if the display message were the fallback itself,
      // that check would pass without the window having been recognised.
      QVERIFY(e.businessReadOnlyDisplayMessage() != QStringLiteral("fb"));
    }
  }

  void statusLabel_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("active");
    QTest::newRow("running caps") << " RUNNING  " << "进行中" << true;
    QTest::newRow("in_progress") << "in_progress" << "进行中" << true;
    QTest::newRow("queued") << "queued" << "排队中" << true;
    QTest::newRow("waiting") << "Waiting" << "排队中" << true;
    QTest::newRow("succeeded") << "succeeded" << "已完成" << false;
    QTest::newRow("error") << "error" << "失败" << false;
    QTest::newRow("chinese other") << " 已归档 " << "已归档" << false;
    // An unknown status in Latin letters is not shown to the user but counts as running and
    // active. An unknown Chinese one is shown trimmed and counts as inactive, as in the row above.
    QTest::newRow("latin other") << "archived" << "进行中" << true;
    QTest::newRow("empty") << "" << "待启动" << true;
  }
  void statusLabel() {
    QFETCH(QString, raw);
    QFETCH(QString, label);
    QFETCH(bool, active);
    const EiaReviewProject p = EiaReviewProject::fromJson(Json{{"status", raw.toStdString()}});
    QCOMPARE(p.statusLabel, label);
    QCOMPARE(p.isActive(), active);
  }

  void progress_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<double>("progress");
    // A percentage in the detail text sets the progress, with or without a space before the sign:
    // 45.5 / 100 = 0.455. 250% would give 2.5 and is held at 1.0.
    QTest::newRow("45.5 %") << "running" << "已审核 45.5 %" << 0.455;
    QTest::newRow("250%") << "running" << "进度 250%" << 1.0;
    // Without a percentage the status alone gives a fixed value: 0.32 queued, 0.18 not started,
    // 0.68 running and 0.08 for an unknown Chinese status.
    QTest::newRow("queued") << "queued" << "" << 0.32;
    QTest::newRow("pending start") << "" << "" << 0.18;
    QTest::newRow("running") << "running" << "正在审核" << 0.68;
    QTest::newRow("chinese other") << "已归档" << "" << 0.08;
    // A finished review is full whatever its detail says, so the status is decided before the 10%
    // is considered. A failed one is full as well.
    QTest::newRow("completed ignores percent") << "completed" << "10%" << 1.0;
    QTest::newRow("failed") << "failed" << "" << 1.0;
  }
  void progress() {
    QFETCH(QString, status);
    QFETCH(QString, detail);
    QFETCH(double, progress);
    const EiaReviewProject p =
        EiaReviewProject::fromJson(Json{{"status", status.toStdString()}, {"status_detail", detail.toStdString()}});
    QVERIFY2(qAbs(p.progress() - progress) < 1e-9, qPrintable(QString::number(p.progress())));
  }

  void progressText_data() {
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    const QString sixty = QString(60, QChar(0x5BA1));
    QTest::newRow("short chinese") << " 正在审核第三章 " << "进行中" << "正在审核第三章";
    // A detail that looks technical or holds no Chinese is replaced by a text chosen from the
    // label: 失败 gives 审核失败, 已完成 gives 审核完成, and 进行中 or 排队中 gives 等待审核.
    QTest::newRow("sqlstate") << "审核失败 sqlstate 42" << "失败" << "审核失败";
    QTest::newRow("snake word") << "调用 review_engine 中" << "进行中" << "等待审核";
    QTest::newRow("english only") << "Reviewing chapter 3" << "进行中" << "等待审核";
    QTest::newRow("php path") << "见 index.php" << "已完成" << "审核完成";
    QTest::newRow("phase") << "阶段 phase=2" << "进行中" << "等待审核";
    // The limit is 48 characters before the dots, so 60 become 48 plus three dots, 51 in all.
    // Exactly 48 stay uncut, as the next row shows.
    QTest::newRow("60 chars") << sixty << "进行中" << sixty.left(48) + "...";
    QTest::newRow("48 chars") << sixty.left(48) << "进行中" << sixty.left(48);
    QTest::newRow("empty") << "" << "排队中" << "等待审核";
  }
  void progressText() {
    QFETCH(QString, detail);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    QCOMPARE(eiaReviewProgressText(detail, label), expected);
  }

  void timeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zone free as written") << "2026-05-01 09:05:33" << "2026-05-01 09:05";
    // A time with a zone is moved to UTC+8: 20:30 plus 8 hours is 04:30 on the next day. A time
    // without a zone is not moved, only cut to the minute.
    QTest::newRow("utc shown in utc+8") << "2026-05-01T20:30:00Z" << "2026-05-02 04:30";
    QTest::newRow("+08:00 kept") << "2026-05-01T09:05:00+08:00" << "2026-05-01 09:05";
    QTest::newRow("not a time") << "昨天" << "昨天";
    QTest::newRow("empty") << "" << "未知";
  }
  void timeText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(formatEiaReviewTime(text), expected);
  }

  void readProjects() {
    // Only the two objects become projects; the text, the number, the null and the list between
    // them are skipped. The id may be a number or a text and may stand under either of two keys.
    const Json answer = json::parse(R"({"projects": [
        {"project_id": 12, "project_name": "A", "status": "running", "upload_timestamp": "2026-05-01 09:00"},
        "bad", 3, null, [1],
        {"id": "p2", "project_name": null, "detail": "完成", "status": "completed", "finish_timestamp": "x"}]})");
    const QList<EiaReviewProject> projects = readEiaReviewProjects(answer);
    QCOMPARE(projects.size(), 2);
    QCOMPARE(projects[0].id, QStringLiteral("12"));
    QCOMPARE(projects[0].uploadTimestamp, QStringLiteral("2026-05-01 09:00"));
    QCOMPARE(projects[1].id, QStringLiteral("p2"));
    QCOMPARE(projects[1].projectName, QString());
    QCOMPARE(projects[1].statusDetail, QStringLiteral("完成"));
    QVERIFY(projects[1].isCompleted());
    // A null list, an object in its place and an answer that is itself a list give no projects
    // instead of an error.
    QVERIFY(readEiaReviewProjects(json::parse(R"({"projects": null})")).isEmpty());
    QVERIFY(readEiaReviewProjects(json::parse(R"({"projects": {"a": 1}})")).isEmpty());
    QVERIFY(readEiaReviewProjects(json::parse("[]")).isEmpty());
  }

  void gate() {
    EiaReviewRequestGate gate;
    const std::optional<qint64> first = gate.begin();
    QCOMPARE(first.value_or(-1), 1);
    QVERIFY(!gate.begin());  // one at a time
    gate.invalidate();       // a binding change: a new load may start at once
    const std::optional<qint64> second = gate.begin();
    // The number goes from 1 to 3, so the dropped load's token cannot equal the current one. That
    // is what lets finish ignore it below.
    QCOMPARE(second.value_or(-1), 3);
    gate.finish(*first);  // the dropped load ending changes nothing
    QVERIFY(gate.isActive());
    gate.finish(*second);
    QVERIFY(!gate.isActive());
  }

  void resultLinkOrigins_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "r/1" << "https://api.example/svc/eia_review/r/1";
    QTest::newRow("ai host") << "https://ai.example/eia_review/1" << "https://ai.example/eia_review/1";
    QTest::newRow("web host caps") << "https://WEB.example/eia_review/1" << "https://web.example/eia_review/1";
    // A listed host is accepted over https only. Plain http passes just for an origin listed in
    // full, so the loopback address works with port 18147 and is refused with port 9.
    QTest::newRow("http on own host") << "http://web.example/eia_review/1" << "";
    QTest::newRow("other host") << "https://evil.example/eia_review/1" << "";
    QTest::newRow("loopback origin") << "http://127.0.0.1:18147/eia_review/1" << "http://127.0.0.1:18147/eia_review/1";
    QTest::newRow("loopback other port") << "http://127.0.0.1:9/eia_review/1" << "";
    QTest::newRow("ftp") << "ftp://web.example/x" << "";
  }
  void resultLinkOrigins() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const EiaResultLinkOrigins origins{{QStringLiteral("api.example"), QStringLiteral("ai.example"), QStringLiteral("web.example")},
                                       {QStringLiteral("http://127.0.0.1:18147")}};
    // A refused link comes back as no value, which value_or turns into the empty text that the
    // rows expect.
    QCOMPARE(resolveSafeEiaReviewResultUri(text, QStringLiteral("https://api.example/svc"), origins).value_or(QString()),
             expected);
  }
};

VELTRO_TEST_MAIN(EiaReviewProjectsTest)
#include "eia_review_projects_test.moc"
