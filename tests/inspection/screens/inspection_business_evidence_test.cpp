// A node's business evidence without widgets: drafts, search over title, text and record data,
// paging by 8, the attachment merge by file id, references and object links.

#include "inspection/controllers/inspection_business_evidence.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::inspection;

namespace {

// Builds a completed node through the parser, so the facts take the same path as a service answer.
// Ids count from 1 and "DW-0" is a fixed prefix, not padding: entry 3 has code DW-03 and entry 11
// has DW-011. A count of 0 gives a node with an empty fact list.
archive::InspectionNode nodeWith(int count, const QString &key = QStringLiteral("waste")) {
  Json facts = Json::array();
  for (int i = 1; i <= count; ++i)
    facts.push_back({{"title", "台账 " + std::to_string(i)}, {"text", "说明"}, {"data", {{"id", i}, {"code", "DW-0" + std::to_string(i)}}}});
  return archive::InspectionNode::fromJson({{"key", json::str(key)}, {"state", "completed"}, {"businessFacts", facts}});
}

// Keeps the order of the list, so a compare against it checks both which entries came back and
// their sequence. Each entry passed in must hold a string title, since get<std::string> throws on
// another type.
QStringList titles(const QList<Json> &entries) {
  QStringList out;
  for (const Json &entry : entries) out << json::qstr(entry["title"].get<std::string>());
  return out;
}

}  // namespace

// The class keeps no fields, so each slot builds its own input and the slots can run in whatever
// order. A slot ending in _data fills the table whose columns the slot of the same name reads with
// QFETCH, by exactly that column name.
class InspectionBusinessEvidenceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The rows stand on both sides of the first page's limit. Search is offered from 9 entries on,
  // and what remains is the count minus 8: 9 leaves 1, 20 leaves 12, and 8 leaves 0.
  void eightVersusNine_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("searchable");
    QTest::addColumn<int>("remaining");
    QTest::newRow("8") << 8 << false << 0;
    QTest::newRow("9") << 9 << true << 1;
    QTest::newRow("20") << 20 << true << 12;
  }
  void eightVersusNine() {
    QFETCH(int, count);
    QFETCH(bool, searchable);
    QFETCH(int, remaining);
    const InspectionBusinessEntries entries(nodeWith(count));
    // An absent limit means the first page of 8; an empty query means every entry counts as a
    // match.
    const InspectionEntryPage page = inspectionEntryPage(entries, QString(), std::nullopt);
    QCOMPARE(page.searchable, searchable);
    QCOMPARE(page.remaining, remaining);
    QCOMPARE(page.shown.size(), std::min(count, 8));
    // "查看更多" adds 8.
    QCOMPARE(inspectionEntryPage(entries, QString(), 16).shown.size(), std::min(count, 16));
  }

  void searchFindsRecordDataAndClears() {
    const InspectionBusinessEntries entries(nodeWith(12));
    // The outlet code lives in "data" only; the query is trimmed and case-folded.
    const InspectionEntryPage found = inspectionEntryPage(entries, QStringLiteral("  dw-011 "), std::nullopt);
    // Of the codes DW-01 to DW-012, just that of entry 11 contains "dw-011". The title does not
    // hold the code, so the hit has to come from the record.
    QCOMPARE(titles(found.shown), QStringList{QStringLiteral("台账 11")});
    // Titles 1, 10, 11 and 12 all contain the text; the limit of 2 cuts that to the first two in
    // list order.
    QCOMPARE(titles(inspectionEntryPage(entries, QStringLiteral("台账 1"), 2).shown),
             (QStringList{QStringLiteral("台账 1"), QStringLiteral("台账 10")}));
    // Cleared: the first 8 again, with the rest behind "查看更多".
    const InspectionEntryPage cleared = inspectionEntryPage(entries, QString(), std::nullopt);
    QCOMPARE(cleared.shown.size(), 8);
    QCOMPARE(cleared.remaining, 4);
    // The node does have an entry, yet a non-empty query decides the text: it speaks of the search
    // and not of an empty node.
    QCOMPARE(inspectionNoEntriesText(nodeWith(1), QStringLiteral("x")), QStringLiteral("没有匹配的业务资料，可清除搜索。"));
  }

  void onlyDrafts() {
    const archive::InspectionNode node = archive::InspectionNode::fromJson(
        {{"key", "procedures"},
         {"businessFacts", Json::array({Json{{"title", "草稿"}, {"data", {{"status", "draft"}}}}, Json("not an object")})}});
    const InspectionBusinessEntries entries(node);
    // The object with status "draft" counts as a draft; the bare string is neither draft nor
    // entry, so two facts give 1 and 0.
    QCOMPARE(entries.draftCount(), 1);
    QCOMPARE(entries.entryCount(), 0);
    QCOMPARE(inspectionNoEntriesText(node, QString()),
             QStringLiteral("当前范围尚无已登记的环保手续；相关原件可继续查看，文件上传不代表手续已完成。"));
    // The procedures node has a sentence of its own; another key such as "waste" gets one with
    // this common opening.
    QVERIFY(inspectionNoEntriesText(nodeWith(0), QString()).startsWith(QStringLiteral("当前范围尚无已登记的")));
  }

  // Drafts between the entries: a search finds only entries, and its matches are those entries
  // themselves, in the server's order, whatever the drafts before them.
  void draftsBetweenEntries() {
    // Just the string "draft" sets a fact apart: B with the number 7 and C without a status both
    // stay entries. The drafts carry "DW" in their titles, so a search that read them, or that
    // mixed up positions in the full list with positions among the entries, would return the wrong
    // titles below.
    const archive::InspectionNode node = archive::InspectionNode::fromJson(
        {{"key", "waste"},
         {"businessFacts", Json::array({Json{{"title", "草稿 DW"}, {"data", {{"status", "draft"}}}},
                                        Json{{"title", "台账 A"}, {"data", {{"code", "DW-1"}, {"status", "done"}}}},
                                        Json{{"title", "草稿 DW"}, {"data", {{"status", "draft"}}}},
                                        Json{{"title", "台账 B"}, {"data", {{"code", "X-2"}, {"status", 7}}}},
                                        Json{{"title", "台账 C"}, {"data", {{"code", "dw-3"}}}}})}});
    const InspectionBusinessEntries entries(node);
    QCOMPARE(entries.draftCount(), 2);
    QCOMPARE(entries.entryCount(), 3);
    const InspectionEntryPage all = inspectionEntryPage(entries, QString(), std::nullopt);
    QCOMPARE(titles(all.shown), (QStringList{QStringLiteral("台账 A"), QStringLiteral("台账 B"), QStringLiteral("台账 C")}));
    // "DW" fits A through DW-1 and C through dw-3, whatever the case. The limit of 1 shows A
    // alone, while matches() still holds both.
    const InspectionEntryPage found = inspectionEntryPage(entries, QStringLiteral("DW"), 1);
    QCOMPARE(titles(found.shown), QStringList{QStringLiteral("台账 A")});
    QCOMPARE(titles(found.matches()), (QStringList{QStringLiteral("台账 A"), QStringLiteral("台账 C")}));
    // Counted from the 2 matches minus the 1 shown, not from the 3 entries.
    QCOMPARE(found.remaining, 1);
    // The texts made for the first search serve the next one.
    QCOMPARE(titles(inspectionEntryPage(entries, QStringLiteral("x-2"), std::nullopt).shown),
             QStringList{QStringLiteral("台账 B")});
  }

  void attachmentsMergeByFileId() {
    const archive::InspectionNode other = archive::InspectionNode::fromJson(
        {{"key", "layout"}, {"materials", Json::array({Json{{"fileId", 40}, {"name", "平面图.pdf"}}})}});
    const archive::InspectionNode node = archive::InspectionNode::fromJson({{"key", "waste"}});
    // The same file can be named in several places and forms: 7 stands as text under refs and as a
    // number under attachments. The id 40 comes bare, so its name has to be found in the "layout"
    // node, which is passed along for that.
    const Json entry = {
        {"refs", Json::array({Json{{"fileId", "7"}, {"fileName", "台账.xlsx"}}, Json{{"fileId", 0}}, Json{{"fileId", -3}},
                              Json{{"fileId", "abc"}}, Json{{"fileId", true}}})},
        {"data", {{"fileIds", Json::array({40, "9", 1.5})},
                  {"fields", {{"rawRecordFileIds", Json::array({11})}, {"sourceEvidence", {{"fileId", 12}, {"fileName", ""}}}}},
                  {"attachments", Json::array({Json{{"id", 7}, {"name", "台账（新）.xlsx"}}})},
                  {"files", "not a list"}}}};
    const QList<archive::ArchiveMaterial> files = inspectionFactAttachments({other, node}, node, entry);
    QList<qint64> ids;
    QStringList names;
    // Ids and names are collected in the same pass, so position n in one list belongs to position
    // n in the other.
    for (const auto &file : files) {
      ids << file.fileId;
      names << file.displayName;
    }
    // 7 keeps its first place with the later name; known 40 keeps its own; 0, -3, text, true, 1.5 never listed.
    QCOMPARE(ids, (QList<qint64>{7, 40, 9, 11, 12}));
    // A file without a known name is called by its id. The empty fileName of 12 counts as no name,
    // so it reads like 9 and 11.
    QCOMPARE(names, (QStringList{QStringLiteral("台账（新）.xlsx"), QStringLiteral("平面图.pdf"), QStringLiteral("附件 9"),
                                 QStringLiteral("附件 11"), QStringLiteral("附件 12")}));
  }

  // The label is the file name, or a general text without one, followed by the page if there is
  // one. Opening depends on a usable file id alone, whatever else the reference holds.
  void references_data() {
    QTest::addColumn<Json>("ref");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("page") << Json{{"fileId", 5}, {"fileName", "许可证.pdf"}, {"page", 2}} << QStringLiteral("许可证.pdf · 第2页") << true;
    // Id and page may come as digits in text, and the page under either key: "6" opens file 6 and
    // "3" gives page 3.
    QTest::newRow("pageNumber, text id") << Json{{"fileId", "6"}, {"pageNumber", "3"}} << QStringLiteral("查看原件 · 第3页") << true;
    QTest::newRow("no page") << Json{{"fileId", 5}, {"fileName", "a.pdf"}} << QStringLiteral("a.pdf") << true;
    QTest::newRow("zero id") << Json{{"fileId", 0}} << QStringLiteral("查看原件") << false;
    QTest::newRow("no id") << Json{{"excerpt", "原文"}} << QStringLiteral("查看原件") << false;
  }
  void references() {
    QFETCH(Json, ref);
    QFETCH(QString, button);
    QFETCH(bool, opens);
    const InspectionReference out = inspectionReference(ref);
    QCOMPARE(out.buttonText(), button);
    QCOMPARE(out.canOpen(), opens);
    // Guarded because fileId is an optional: reading it without a value is undefined, and the rows
    // that cannot open may have none.
    if (opens) QCOMPARE(out.material().fileId, *out.fileId);
  }

  void factLines() {
    const Json entry = {{"data", {{"objectName", "1号排口"}, {"code", " "}, {"summary", "季度检查"}, {"note", "不取"},
                                  {"fields", {{"metrics", Json::array({"COD", "氨氮"})}, {"quantity", 2}, {"unit", "吨"},
                                              {"sourceEvidence", {{"location", "第3页 scan_01.png"}, {"quote", "原文一句"}}}}}}}};
    const InspectionFactLines out = inspectionFactLines(entry);
    QStringList shown;
    // Label and value are joined into one string, so each check below fails if a value lands under
    // another label.
    for (const auto &[label, value] : out.lines) shown << label + QStringLiteral("：") + value;
    QVERIFY(shown.contains(QStringLiteral("对象：1号排口")));
    // A value of blanks makes no line, so the label must not turn up in the joined text.
    QVERIFY(!shown.join(u'|').contains(QStringLiteral("编号")));  // blank
    QVERIFY(shown.contains(QStringLiteral("说明：季度检查")));
    QVERIFY(shown.contains(QStringLiteral("检测指标：COD、氨氮")));
    // Two neighbouring keys, quantity and unit, make one line.
    QVERIFY(shown.contains(QStringLiteral("数量：2 吨")));
    QVERIFY(shown.contains(QStringLiteral("原文：原文一句")));
    QCOMPARE(shown.first(), QStringLiteral("对象：1号排口"));
    // An entry without "data" yields no lines and does not fail.
    QVERIFY(inspectionFactLines(Json::object()).lines.isEmpty());
  }

  void objectLinks() {
    const Json refs = Json::array({Json{{"kind", "project"}, {"id", 3}, {"label", "扩建项目"}}, Json{{"kind", "project"}, {"id", "3"}},
                                   Json{{"kind", "asset"}, {"id", ""}}, Json{{"kind", "asset"}, {"id", 8}}, Json(5)});
    const QList<Json> shown = inspectionBusinessReferences(refs, QStringLiteral("waste"));
    // Five references leave two: id 3 and id "3" are one project, the empty id and the bare 5 are
    // dropped, and asset 8 stays.
    QCOMPARE(shown.size(), 2);
    QCOMPARE(inspectionBusinessReference(shown[0], Json::object()).text, QStringLiteral("查看项目"));
    QCOMPARE(inspectionBusinessReference(shown[0], Json::object()).tooltip, QStringLiteral("扩建项目"));
    // The asset has no label: the first fact that refers to it and names its object gives it.
    const Json context = {{"businessFacts", Json::array({Json{{"businessRefs", Json::array({Json{{"kind", "asset"}, {"id", 8}}})},
                                                              {"data", {{"title", " "}}}},
                                                         Json{{"businessRefs", Json::array({Json{{"kind", "asset"}, {"id", "8"}}})},
                                                              {"data", {{"name", " 1号排口 "}}}}})}};
    // The first fact refers to asset 8 but its title is blank, so the second one is used. Its id
    // is the text "8", which equals the number 8, and its name is trimmed.
    QCOMPARE(inspectionBusinessReference(shown[1], context).text, QStringLiteral("1号排口"));
    QCOMPARE(inspectionBusinessReference(shown[1], Json::object()).text, QStringLiteral("相关项目"));
    // These nodes show no links, even for references that are valid under "waste".
    for (const char *key : {"facilities", "operations", "monitoring"})
      QVERIFY(inspectionBusinessReferences(refs, QString::fromLatin1(key)).isEmpty());
  }

  // What an outlet or device of the facilities view hands on.
  void layoutObjectRequests_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("items");
    QTest::addColumn<QString>("expected");
    QTest::newRow("device without items")
        << "d1" << "[]"
        << R"({"enterpriseAssetId":"d1","objectId":"d1","objectType":"equipment","typeLabel":"设备","runtimeItems":[]})";
    // The first runtime item is the base, hence status "on"; the asset's own fields are then set
    // over it, and both items follow in runtimeItems. The device without items starts from an
    // empty object instead.
    QTest::newRow("device with items")
        << "d1" << R"([{"objectId":"d1","status":"on"},{"objectId":"d1","status":"off"}])"
        << R"({"objectId":"d1","status":"on","enterpriseAssetId":"d1","objectType":"equipment","typeLabel":"设备","runtimeItems":[{"objectId":"d1","status":"on"},{"objectId":"d1","status":"off"}]})";
    // For an outlet the items are its devices: they are listed under relatedDevices and not merged
    // into the outlet itself.
    QTest::newRow("outlet")
        << "o1" << R"([{"objectId":"d2"}])"
        << R"({"enterpriseAssetId":"o1","objectId":"o1","objectType":"outlet","typeLabel":"排放口","relatedDevices":[{"objectId":"d2"}],"runtimeItems":[{"objectId":"d2"}]})";
  }
  void layoutObjectRequests() {
    QFETCH(QString, id);
    QFETCH(QString, items);
    QFETCH(QString, expected);
    // The bare 3 stands for an asset that is not an object; the lookup by id has to pass over it.
    const QList<Json> assets{Json{{"id", "o1"}, {"type", "outlet"}}, Json{{"id", "d1"}, {"type", "equipment"}}, Json(3)};
    QList<Json> runtime;
    for (const Json &item : Json::parse(items.toStdString())) runtime.append(item);
    // Comparing the dumped text checks the order of the keys as well as their values.
    QCOMPARE(inspectionLayoutObjectRequest(assets, id, runtime).dump(), Json::parse(expected.toStdString()).dump());
  }

  void monitoringLookups() {
    const QList<Json> matches{Json{{"title", "报告"}, {"text", "报告"}, {"data", {{"id", 5}, {"kind", "monitoring_report"}}}},
                              Json{{"title", "计划"}, {"text", "说明"}, {"data", "junk"}}};
    const QList<Json> entries = inspectionMonitoringEntries(matches);
    QCOMPARE(entries.size(), 2);
    // Data that is not an object becomes an empty object instead of being left out, so entries[n]
    // still belongs to matches[n].
    QCOMPARE(entries[1], Json::object());
    // Without a source, value_or gives a null value whose title is null, so the compare fails
    // cleanly instead of reading an empty optional.
    QCOMPARE(inspectionMonitoringSource(matches, entries[0]).value_or(Json())["title"], Json("报告"));
    QVERIFY(!inspectionMonitoringSource(matches, Json{{"id", "9"}}));
    // A text that only repeats the title is no note.
    QCOMPARE(inspectionMonitoringNote(matches[0]), QString());
    QCOMPARE(inspectionMonitoringNote(matches[1]), QStringLiteral("说明"));
    const QHash<QString, QString> names = inspectionObjectNames(
        {Json{{"objectId", "a"}, {"objectName", "一"}}, Json{{"objectId", "a"}, {"objectName", "二"}}, Json{{"objectId", "b"}}});
    QCOMPARE(names.value(QStringLiteral("a")), QStringLiteral("二"));
    // value() returns an empty string for an absent key too, so contains() is needed to show that
    // an object without a name is listed.
    QVERIFY(names.contains(QStringLiteral("b")));
    QCOMPARE(names.value(QStringLiteral("b")), QString());
  }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included in that same file, after
// the class, or its meta-object is missing at link time.
VELTRO_TEST_MAIN(InspectionBusinessEvidenceTest)
#include "inspection_business_evidence_test.moc"
