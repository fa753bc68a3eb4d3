// The readers of a work session's messages and files: business messages and the final answer, the
// report result, and the delivery hand-off.

#include "work/models/work_business_messages.h"
#include "work/models/work_delivery_request.h"
#include "work/models/work_report_result.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::work;

// Needed to carry a Json through addColumn and QFETCH; with it Qt also accepts QList<Json> as a
// column type. It has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(veltro::Json)

namespace {

Json text(const char *value, bool synthetic = false) {
  Json part{{"type", "text"}, {"text", value}};
  // The key is added just for synthetic parts, so ordinary ones test the case where it is absent.
  if (synthetic) part["synthetic"] = true;
  return part;
}

Json tool(const char *status, Json metadata = Json::object()) {
  return Json{{"type", "tool"}, {"state", {{"status", status}, {"metadata", std::move(metadata)}}}};
}

// Json::array is spelled out because a braced list around one Json can be taken for a copy of that
// value, which would lose the list.
Json user(const char *id, Json parts = Json::array({text("请写报告")})) {
  return Json{{"info", {{"id", id}, {"role", "user"}}}, {"parts", std::move(parts)}};
}

// A finished assistant message: "stop" as its finish, a completion time, and the text ahead of the
// extra parts. It names no parent, so it belongs to a turn by its position after the user message.
Json answer(const char *id, const char *body, qint64 completed = 1000, Json extraParts = Json::array()) {
  Json parts = Json::array({text(body)});
  for (const Json &part : extraParts) parts.push_back(part);
  return Json{{"info", {{"id", id}, {"role", "assistant"}, {"finish", "stop"}, {"time", {{"completed", completed}}}}},
              {"parts", std::move(parts)}};
}

// The user message of a maintenance turn, marked twice: by the compaction part and by the
// synthetic text whose metadata asks to continue.
Json compactionUser(const char *id) {
  return user(id, Json::array({{{"type", "compaction"}},
                               {{"type", "text"}, {"text", "continue"}, {"synthetic", true},
                                {"metadata", {{"compaction_continue", true}}}}}));
}

// Unlike answer(), this names its parent and has no completion time. The parent ties a reply to
// the compaction message it belongs to.
Json reply(const char *id, const char *parent, Json parts = Json::array({text("好的")})) {
  return Json{{"info", {{"id", id}, {"role", "assistant"}, {"parentID", parent}, {"finish", "stop"}}},
              {"parts", std::move(parts)}};
}

QStringList ids(const QList<Json> &messages) {
  QStringList out;
  // A message without an id shows as "?", so it appears in a failed comparison instead of ending
  // the test with an exception.
  for (const Json &message : messages) out << QString::fromStdString(message.at("info").value("id", std::string("?")));
  return out;
}

// The defaults give a size and a digest, both of which a file needs to be considered as a report;
// candidatesNeedTheirRegistration takes them away.
Json file(const char *path, qint64 bytes = 10, const char *sha = "s1") {
  return Json{{"path", path}, {"bytes", bytes}, {"sha256", sha}};
}

QStringList paths(const QList<Json> &files) {
  QStringList out;
  for (const Json &f : files) out << QString::fromStdString(f.at("path").get<std::string>());
  return out;
}

QString pathOf(const std::optional<Json> &entry) {
  return entry ? QString::fromStdString(entry->at("path").get<std::string>()) : QString();
}

}  // namespace

class WorkSessionModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // --- Business messages.

  void maintenanceTurnsAreLeftOut_data() {
    QTest::addColumn<QList<Json>>("messages");
    QTest::addColumn<QStringList>("included");
    QTest::addColumn<QString>("final");  // id, empty for none

    // The turn was already answered, so the compaction message and its reply are both left out,
    // and a1 stays the final answer although r1 comes later.
    QTest::newRow("compaction after an answer")
        << QList<Json>{user("u1"), answer("a1", "完成"), compactionUser("m1"), reply("r1", "m1")}
        << QStringList{"u1", "a1"} << "a1";
    Json failed = answer("a1", "出错");
    failed["info"]["error"] = {{"name", "x"}};
    // After an error the continuation does the real work: r1 is kept and becomes the final
    // message, while the compaction message itself is still left out.
    QTest::newRow("compaction after a failed answer")
        << QList<Json>{user("u1"), failed, compactionUser("m1"), reply("r1", "m1")} << QStringList{"u1", "a1", "r1"} << "r1";
    // A tool call shows that the turn did more than maintenance, so r1 is kept, and with it r2,
    // which has the same parent but calls nothing.
    QTest::newRow("reply calling a tool is kept")
        << QList<Json>{user("u1"), answer("a1", "完成"), compactionUser("m1"),
                       reply("r1", "m1", Json::array({tool("completed")})), reply("r2", "m1")}
        << QStringList{"u1", "a1", "r1", "r2"} << "r2";
    Json summary = answer("s1", "摘要");
    summary["info"]["summary"] = true;
    Json failedSummary = summary;
    failedSummary["info"]["error"] = "x";
    // Two summaries go in under the same id and one comes out. Neither is taken as the final
    // answer.
    QTest::newRow("summaries") << QList<Json>{user("u1"), summary, failedSummary} << QStringList{"u1", "s1"} << "";
    QTest::newRow("empty user parts") << QList<Json>{user("u1", Json::array())} << QStringList{"u1"} << "";
    // A message without info, or whose parts are not a list, is skipped; it must not throw or hide
    // the good messages after it.
    QTest::newRow("broken messages") << QList<Json>{Json{{"parts", Json::array()}}, Json{{"info", {{"id", "x"}}}, {"parts", 1}},
                                                    user("u1"), answer("a1", "好")}
                                     << QStringList{"u1", "a1"} << "a1";
    // Synthetic and blank texts do not make an answer. The message stays in the list but is not
    // the final one.
    QTest::newRow("synthetic text only") << QList<Json>{user("u1"), Json{{"info", {{"id", "a1"}, {"role", "assistant"}, {"finish", "stop"}}},
                                                                         {"parts", {text("隐藏", true), text("  ")}}}}
                                         << QStringList{"u1", "a1"} << "";
    // A tool without a status counts as unfinished, so the message is not final in spite of its
    // "stop".
    QTest::newRow("tool without completed status")
        << QList<Json>{user("u1"), answer("a1", "好", 1, Json::array({Json{{"type", "tool"}, {"state", Json::object()}}}))}
        << QStringList{"u1", "a1"} << "";
    // The whole turn is looked at: a tool still running in a0 holds back the later a1, which is
    // complete in itself.
    QTest::newRow("tool still running in the turn")
        << QList<Json>{user("u1"), reply("a0", "u1", Json::array({tool("running")})), answer("a1", "好")}
        << QStringList{"u1", "a0", "a1"} << "";
  }

  void maintenanceTurnsAreLeftOut() {
    QFETCH(QList<Json>, messages);
    QFETCH(QStringList, included);
    QFETCH(QString, final);
    QCOMPARE(ids(workBusinessMessages(messages)), included);
    // The unfiltered messages are passed in again, so the function has to leave out the
    // maintenance turns by itself.
    const std::optional<Json> last = workFinalMessage(messages);
    QCOMPARE(last ? QString::fromStdString(last->at("info").at("id").get<std::string>()) : QString(), final);
  }

  // --- Report result.

  void reportFollowsTheAnswer() {
    const QList<Json> files{file("outputs/report_v2.docx"), file("outputs/report_v3.docx"),
                            file("outputs/report_v3.pdf"), file("outputs/data.xlsx"), file("inputs/a.docx")};
    const QList<Json> messages{user("u1"), answer("a1", "已生成 report_v3.docx 和 report_v3.pdf", 77)};
    // The files fall into groups around the one the answer names: the .docx is current, the .pdf
    // with the same name is another format of it, version 2 is a previous one, and the spreadsheet
    // is other. The file under inputs/ appears in none of them.
    const WorkReportResult result(files, messages, std::nullopt, false);
    QCOMPARE(pathOf(result.current()), QStringLiteral("outputs/report_v3.docx"));
    QCOMPARE(paths(result.formats()), QStringList{"outputs/report_v3.pdf"});
    QCOMPARE(paths(result.previous()), QStringList{"outputs/report_v2.docx"});
    QCOMPARE(paths(result.other()), QStringList{"outputs/data.xlsx"});
    QCOMPARE(result.answer(), QStringLiteral("已生成 report_v3.docx 和 report_v3.pdf"));
    // The time is that of the answer naming the report, not one belonging to the file.
    QCOMPARE(*result.completedAt(), Json(77));
    QCOMPARE(result.fileRevision(), std::optional<qint64>(3));
  }

  void changedFilesStandInForAMention_data() {
    QTest::addColumn<bool>("presentation");
    QTest::addColumn<QList<Json>>("files");
    QTest::addColumn<QString>("current");
    // Against the baseline below all three have changed: a.docx has another digest, and the other
    // two are not in it.
    const QList<Json> docs{file("outputs/a.docx", 10, "new"), file("outputs/b.docx", 10, "new"),
                           file("outputs/c.pptx", 10, "new")};
    QTest::newRow("presentation prefers pptx") << true << docs << "outputs/c.pptx";
    // Without the presentation flag the two .docx files are both preferred, and with two
    // candidates none is chosen.
    QTest::newRow("two preferred changed") << false << docs << "";
    // The digest of a.docx equals the baseline's, so b.pdf is the one changed file and is taken
    // although it is a PDF.
    QTest::newRow("one changed") << false << QList<Json>{file("outputs/a.docx", 10, "old"), file("outputs/b.pdf", 10, "new")}
                                 << "outputs/b.pdf";
  }

  void changedFilesStandInForAMention() {
    QFETCH(bool, presentation);
    QFETCH(QList<Json>, files);
    QFETCH(QString, current);
    // The baseline maps paths to digests as they were at the user message u1, the one that opens
    // the turn under test.
    const Json baseline{{"messageId", "u1"}, {"files", {{"outputs/a.docx", "old"}}}};
    // The answer names no file, which is what makes the comparison with the baseline decide.
    const WorkReportResult result(files, {user("u1"), answer("a1", "已完成")}, baseline, presentation);
    QCOMPARE(pathOf(result.current()), current);
  }

  void earlierReportIsRetained() {
    const QList<Json> files{file("outputs/plan_V12.pptx", 5, "p"), file("outputs/plan_V12.pdf", 5, "q")};
    // The digests "p" and "q" equal those of the files above, so the stored report still describes
    // what is there.
    const Json lastReport{{"path", "outputs/plan_V12.pptx"}, {"sha256", "p"}, {"completedAt", 42},
                          {"formats", Json::array({{{"path", "outputs/plan_V12.pdf"}, {"sha256", "q"}}})}};
    // The turn still runs: no final message, so nothing is mentioned.
    const QList<Json> messages{user("u2"), reply("a2", "u2", Json::array({tool("running")}))};
    // The baseline belongs to a message other than u2, yet its last report is still used.
    const WorkReportResult result(files, messages, Json{{"messageId", "other"}, {"lastReport", lastReport}}, true);
    QVERIFY(!result.current());
    QCOMPARE(pathOf(result.retained()), QStringLiteral("outputs/plan_V12.pptx"));
    // report() gives the current report if there is one and the retained one otherwise; formats,
    // time and revision then follow that choice, so 42 comes from the stored report.
    QCOMPARE(pathOf(result.report()), QStringLiteral("outputs/plan_V12.pptx"));
    QCOMPARE(paths(result.formats()), QStringList{"outputs/plan_V12.pdf"});
    QCOMPARE(*result.completedAt(), Json(42));
    // The version is read from the name without regard to case: _V12 gives 12.
    QCOMPARE(result.fileRevision(), std::optional<qint64>(12));
  }

  void earlierAnswerGivesTheReport() {
    const QList<Json> files{file("outputs/old.docx"), file("outputs/new.docx")};
    const QList<Json> messages{user("u1"), answer("a1", "见 new.docx", 9), user("u2"),
                               reply("a2", "u2", Json::array({tool("pending")}))};
    // The second turn waits for a tool and has no answer, so the report comes from the first
    // turn's answer, along with its time of 9. As there is no current report, it is found under
    // retained().
    const WorkReportResult result(files, messages, std::nullopt, false);
    QCOMPARE(pathOf(result.retained()), QStringLiteral("outputs/new.docx"));
    QCOMPARE(*result.completedAt(), Json(9));
    QCOMPARE(paths(result.previous()), QStringList{"outputs/old.docx"});
  }

  void referencesAreNormalised() {
    const QList<Json> files{file("outputs/报告 (终稿).docx"), file("outputs/a_b.docx")};
    // The percent-encoded bytes are the UTF-8 of 报告 and a space. They have to be decoded before
    // the name can match, and the space and brackets must not cut the path short.
    const WorkReportResult encoded(files, {user("u1"), answer("a1", "下载 outputs/%E6%8A%A5%E5%91%8A%20(终稿).docx")}, std::nullopt, false);
    QCOMPARE(pathOf(encoded.current()), QStringLiteral("outputs/报告 (终稿).docx"));
    // The answer contains a\_b.docx, an underscore escaped for Markdown; the backslash is removed
    // before matching.
    const WorkReportResult escaped(files, {user("u1"), answer("a1", "见 a\\_b.docx")}, std::nullopt, false);
    QCOMPARE(pathOf(escaped.current()), QStringLiteral("outputs/a_b.docx"));
    // FF FE is not valid UTF-8, so the percent signs stay as written, while the HTML entity in the
    // same text is still decoded.
    QCOMPARE(WorkReportResult::normalized("%FF%FE &amp; x"), QStringLiteral("%FF%FE & x"));
  }

  void toolOutputsCountAsReferences() {
    const QList<Json> files{file("outputs/x.docx"), file("outputs/y.docx")};
    // The text of the answer names no file. The path in the artifacts of a completed tool counts
    // as a reference and picks y.docx over x.docx.
    const Json done = tool("completed", {{"artifacts", Json::array({{{"file", {{"path", "outputs/y.docx"}}}}})}});
    const WorkReportResult result(files, {user("u1"), answer("a1", "完成了", 1, Json::array({done}))}, std::nullopt, false);
    QCOMPARE(pathOf(result.current()), QStringLiteral("outputs/y.docx"));
  }

  void laterMentionWinsWithoutVersionRule() {
    const QList<Json> files{file("outputs/a_v2.docx"), file("outputs/b_v9.docx")};
    const WorkReportResult result(files, {user("u1"), answer("a1", "b_v9.docx 以及 a_v2.docx")}, std::nullopt, false);
    // The two names differ apart from the version, so 9 against 2 says nothing, and the file
    // mentioned last is taken.
    QCOMPARE(pathOf(result.current()), QStringLiteral("outputs/a_v2.docx"));
    // Negative means that the first is newer. Versions are compared as numbers, as "10" would sort
    // before "9" as text, and the extension is ignored.
    QCOMPARE(WorkReportResult::compareVersions("outputs/r_v10.docx", "outputs/r_v9.pdf"), -1);
    QCOMPARE(WorkReportResult::compareVersions("outputs/a_v1.docx", "outputs/b_v9.docx"), 0);
  }

  void candidatesNeedTheirRegistration() {
    // One obstacle per file: no bytes, no digest, a path that climbs out with "..", a type that is
    // no report, and a place outside outputs/.
    const QList<Json> files{file("outputs/zero.docx", 0), Json{{"path", "outputs/nodigest.docx"}, {"bytes", 3}},
                            file("outputs/../up.docx"), file("outputs/t.xlsx"), file("elsewhere/a.docx")};
    const WorkReportResult result(files, {user("u1"), answer("a1", "zero.docx nodigest.docx up.docx")}, std::nullopt, false);
    // Naming three of the files in the answer does not help; a mention selects among the valid
    // candidates but does not make a file one.
    QVERIFY(!result.report());
    // Files that fail as reports are still listed here as long as their path begins with outputs/.
    QCOMPARE(paths(result.other()),
             QStringList({"outputs/zero.docx", "outputs/nodigest.docx", "outputs/../up.docx", "outputs/t.xlsx"}));
    QVERIFY(!result.fileRevision());
  }

  // --- Delivery hand-off.

  void handoffFromPayload_data() {
    QTest::addColumn<Json>("payload");
    QTest::addColumn<QString>("kind");  // empty: none
    QTest::addColumn<QList<qint64>>("ids");
    // What remains is 12 once and 7: zero, the negative number and "x" are dropped, and the text
    // "12" adds no second entry.
    QTest::newRow("ids cleaned") << Json{{"workDeliveryRequest", {{"artifactKind", "document"},
                                                                  {"attachmentFileIds", {12, "12", 0, -3, "x", 7}}}}}
                                 << "document" << QList<qint64>{12, 7};
    // The kind is required. Without it there is no hand-off, even though a valid file id is given.
    QTest::newRow("no kind") << Json{{"workDeliveryRequest", {{"attachmentFileIds", {1}}}}} << "" << QList<qint64>{};
    // Null at the top level counts as absent, so the request in the metadata is used.
    QTest::newRow("metadata") << Json{{"workDeliveryRequest", nullptr},
                                      {"metadata", {{"workDeliveryRequest", {{"artifactKind", "presentation"}}}}}}
                              << "presentation" << QList<qint64>{};
    // The first part of the request type settles it. It has no content, and the search does not go
    // on to the complete one after it.
    QTest::newRow("first part decides")
        << Json{{"parts", {{{"type", "text"}}, {{"type", "work_delivery_request"}}, {{"type", "work_delivery_request"},
                                                                                     {"workDeliveryRequest", {{"artifactKind", "document"}}}}}}}
        << "" << QList<qint64>{};
    // Ids that are not a list are read as none, and the hand-off itself still stands.
    QTest::newRow("part") << Json{{"parts", {{{"type", "work_delivery_request"},
                                              {"workDeliveryRequest", {{"artifactKind", "document"}, {"attachmentFileIds", 5}}}}}}}
                          << "document" << QList<qint64>{};
    QTest::newRow("not an object") << Json::array() << "" << QList<qint64>{};
  }

  void handoffFromPayload() {
    QFETCH(Json, payload);
    QFETCH(QString, kind);
    QFETCH(QList<qint64>, ids);
    const std::optional<WorkDeliveryHandoff> handoff = WorkDeliveryHandoff::fromPayload(payload);
    QCOMPARE(handoff.has_value(), !kind.isEmpty());
    if (!handoff) return;
    QCOMPARE(handoff->artifactKind(), kind);
    QCOMPARE(handoff->attachmentFileIds(), ids);
    // A round trip: toJson() has to write the form that fromPayload() reads, with the ids already
    // cleaned, so that both hand-offs are equal.
    QCOMPARE(WorkDeliveryHandoff::fromPayload(Json{{"workDeliveryRequest", handoff->toJson()}}), handoff);
  }

  void deliveryKinds() {
    QCOMPARE(workDeliveryKindId(WorkDeliveryKind::document), QStringLiteral("work-document"));
    QCOMPARE(workDeliveryKindId(WorkDeliveryKind::presentation), QStringLiteral("work-presentation"));
    QCOMPARE(workDeliveryKindOf("work-presentation"), std::optional(WorkDeliveryKind::presentation));
    // An id outside the two kinds gives an empty optional, not a default kind.
    QVERIFY(!workDeliveryKindOf("eia-report-form"));
  }
};

VELTRO_TEST_MAIN(WorkSessionModelsTest)
#include "work_session_models_test.moc"
