// The secondary knowledge base as answers carry it: experience items, cited documents, the
// metadata reader and the answer's save and correction actions.

#include "chat/models/ai_chat_models.h"
#include "chat/models/ai_chat_secondary_kb.h"
#include "test_main.h"

using namespace veltro;
using namespace veltro::chat;

// The first tests fill one item step by step, so their checks depend on the order of the
// assignments above them. The later ones cover the reader that gathers items from an answer's
// metadata and the function that turns button states into labels.
class AiChatSecondaryKbTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The name falls back in steps: the trimmed source name, then the file number, then a general
  // word. Setting the fields from the weakest to the strongest shows each step replacing the one
  // before.
  void citationItem() {
    AnswerCitationBasisItem item;
    QCOMPARE(item.displayName(), QStringLiteral("档案引用"));
    item.fileId = 12;
    QCOMPARE(item.displayName(), QStringLiteral("档案 #12"));
    item.sourceName = QStringLiteral(" 排污许可管理条例 ");
    QCOMPARE(item.displayName(), QStringLiteral("排污许可管理条例"));
    item.documentNumber = QStringLiteral("国令第736号");
    item.sourceOrigin = QStringLiteral("国务院");
    item.issuer = QStringLiteral("国务院");
    item.effectiveAt = QStringLiteral("2021-03-01");
    // Without a basis, number, version and source are listed, and a missing one is named as not
    // provided instead of being left out.
    QCOMPARE(item.traceabilityText(), QStringLiteral("编号：国令第736号 · 版本：未提供 · 来源：国务院 · 发布单位：国务院 · 实施：2021-03-01"));
    item.basis = QStringLiteral("第三十三条");
    // The basis takes the place of number, version and source, while issuer and effective date
    // stay behind it.
    QCOMPARE(item.traceabilityText(), QStringLiteral("第三十三条 · 发布单位：国务院 · 实施：2021-03-01"));
    QVERIFY(!item.hasWarning());
    QCOMPARE(item.userFacingWarning(), QStringLiteral("当前资料可供参考。"));
    item.validity = files::DocumentValidity::fromJson(Json{{"validity_status", "repealed"}, {"retrieval_priority_reason", "已被新版替代"}});
    QCOMPARE(item.userFacingWarning(), QStringLiteral("该文档已废止，仅供历史查阅。"));
    QVERIFY(item.hasWarning());
    // The reason sent with the validity goes ahead of the fixed sentence for the status. The
    // citation's own warning, trimmed, goes ahead of both, as the last check shows.
    QCOMPARE(item.displayWarning(), QStringLiteral("已被新版替代"));
    item.citationWarning = QStringLiteral(" 请核对 ");
    QCOMPARE(item.displayWarning(), QStringLiteral("请核对"));
  }

  // A closing status settles the label without a date, in either case of letters. The date matters
  // for an active item: 2099 lies ahead and gives the pending label, while 2020 gives the
  // effective one. A bare date is accepted as well as a full time.
  void activeItemLabels_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("effective");
    QTest::addColumn<QString>("label");
    QTest::newRow("superseded") << "superseded" << "" << "已替代";
    QTest::newRow("disabled") << "disabled" << "" << "已停用";
    QTest::newRow("archived") << "archived" << "" << "已归档";
    QTest::newRow("expired") << "EXPIRED" << "" << "已过期";
    QTest::newRow("future") << "active" << "2099-01-01T00:00:00Z" << "待生效";
    QTest::newRow("effective") << "active" << "2020-01-01" << "有效";
  }
  void activeItemLabels() {
    QFETCH(QString, status);
    QFETCH(QString, effective);
    QFETCH(QString, label);
    SecondaryKbActiveItem item;
    item.status = status;
    item.effectiveAt = effective;
    QCOMPARE(item.effectiveStateLabel(), label);
  }

  void activeItemTexts() {
    SecondaryKbActiveItem item = SecondaryKbActiveItem::fromJson(
        Json{{"prompt", "问"}, {"answer", json::str(QString(100, u'答'))}, {"authority_level", "Expert_Reviewed"},
             {"source_type", "app_ai_answer_feedback"}, {"approved_at", "2026-03-04T00:00:00+08:00"},
             {"created_at", "2026-01-01T10:00:00Z"}});
    QCOMPARE(item.question, QStringLiteral("问"));
    // The 100 characters are cut to 96 and three dots are added.
    QCOMPARE(item.displayAnswerSummary(), QString(96, u'答') + QStringLiteral("..."));
    QCOMPARE(item.authorityLabel(), QStringLiteral("专家确认"));
    QCOMPARE(item.businessSourceDisplayLabel(), QStringLiteral("AI 对话反馈"));
    // The approval time goes ahead of the creation time. Midnight at +08:00 is shown as a date
    // alone.
    QCOMPARE(item.updatedTimeLabel(), QStringLiteral("更新 2026-03-04"));
    item.approvedAt.clear();
    // 10:00 UTC appears as 18:00, eight hours ahead, and here the time of day is kept. Text that
    // is no time is shown as it stands, and with no time at all a fixed phrase appears.
    QCOMPARE(item.updatedTimeLabel(), QStringLiteral("更新 2026-01-01 18:00"));
    item.createdAt = QStringLiteral("昨天");
    QCOMPARE(item.updatedTimeLabel(), QStringLiteral("更新 昨天"));
    QCOMPARE(SecondaryKbActiveItem().updatedTimeLabel(), QStringLiteral("更新时间未知"));
    QCOMPARE(SecondaryKbActiveItem::fromJson(Json{{"source_type", "x_kind"}}).businessSourceDisplayLabel(), QStringLiteral("x_kind"));
    // With no source_type, a candidate id inside source_ref is enough to choose the label. An
    // unknown source_type, as in the line above, is shown unchanged.
    QCOMPARE(SecondaryKbActiveItem::fromJson(Json{{"source_ref", {{"archive_candidate_id", 3}}}}).businessSourceDisplayLabel(),
             QStringLiteral("AI 处理结果"));
  }

  void metadataReader() {
    // Of the four experience items, "c" is dropped as disabled and "d" because it has no answer.
    // The citations come from two places, and file 1 appears in both, so three entries become two.
    // The keys again mix both spellings.
    const Json map = {
        {"secondaryKb", {{"active_items", Json::array({{{"id", "a"}, {"answer", "低"}, {"priority_score", 1}},
                                                        {{"id", "b"}, {"answer", "高"}, {"priority_score", 9}},
                                                        {{"id", "c"}, {"answer", "停用"}, {"status", "disabled"}},
                                                        {{"id", "d"}}})}}},
        {"citation_basis", {{"priority_rule", "现行有效优先"},
                            {"items", Json::array({{{"file_id", 1}, {"source_name", "甲"}, {"priority", 2}},
                                                   {{"file_id", 2}, {"source_name", "乙"}, {"priority", 1},
                                                    {"validity", {{"validity_status", "expired"}}}}})}}},
        {"policy_evidence", {{"citationBasisItems", Json::array({{{"file_id", 1}, {"source_name", "甲（重复）"}}})}}}};
    const auto m = SecondaryKbAdoptedExperienceMetadata::fromJson(map);
    QCOMPARE(m.activeItems.size(), 2);
    // Experience items are sorted by falling score, so 9 comes before 1. Citations go the other
    // way: priority 1 comes before 2, which puts 乙 first.
    QCOMPARE(m.activeItems.first().id, QStringLiteral("b"));
    QCOMPARE(m.citationBasisItems.size(), 2);
    QCOMPARE(m.citationBasisItems.first().sourceName, QStringLiteral("乙"));
    QCOMPARE(m.priorityRule, QStringLiteral("现行有效优先"));
    // Comes from the expired validity of 乙; no other entry in the map carries a warning.
    QVERIFY(m.hasWarnings);

    ChatMessage message;
    message.applyAnswerMetadata(map);
    QVERIFY(message.citationBasisExpanded);
    QVERIFY(message.secondaryKbExpanded);
    QVERIFY(SecondaryKbAdoptedExperienceMetadata::fromJson(Json::array()).activeItems.isEmpty());
  }

  // An action that is done or under way is shown with its state and cannot be pressed; one that is
  // idle is offered. In restricted mode the offers vanish, while the states stay visible, so the
  // user still sees what was saved earlier.
  void actionSpecs_data() {
    QTest::addColumn<QList<bool>>("flags");  // saved, saving, submitted, submitting, show save, show correction, restricted
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::newRow("nothing shown") << QList<bool>{true, false, true, false, false, false, false} << QStringList{} << QList<bool>{};
    QTest::newRow("both offered") << QList<bool>{false, false, false, false, true, true, false}
                                  << QStringList{"有用，保存为经验候选", "纠错，更正为经验候选"} << QList<bool>{true, true};
    QTest::newRow("saved and submitting") << QList<bool>{true, false, false, true, true, true, false}
                                          << QStringList{"已保存为经验候选", "正在提交纠错候选"} << QList<bool>{false, false};
    QTest::newRow("saving") << QList<bool>{false, true, false, false, true, false, false}
                            << QStringList{"正在保存为经验候选"} << QList<bool>{false};
    QTest::newRow("restricted shows states only") << QList<bool>{true, false, true, false, true, true, true}
                                                  << QStringList{"已保存为经验候选", "已提交纠错候选"} << QList<bool>{false, false};
    QTest::newRow("restricted and idle") << QList<bool>{false, false, false, false, true, true, true} << QStringList{} << QList<bool>{};
  }
  void actionSpecs() {
    QFETCH(QList<bool>, flags);
    QFETCH(QStringList, labels);
    QFETCH(QList<bool>, enabled);
    // The flags are passed by position, so each row must hold seven of them in the order given at
    // the column; a shorter list would be read past its end.
    const auto specs = buildSecondaryKbMessageActionSpecs(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6]);
    QStringList gotLabels;
    QList<bool> gotEnabled;
    for (const auto &s : specs) {
      gotLabels << s.label;
      gotEnabled << s.enabled;
      QCOMPARE(s.accessibilityLabel, s.label);
    }
    // Whole lists are compared, which also fixes the number of actions and their order, saving
    // before correcting.
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotEnabled, enabled);
  }
};

VELTRO_TEST_MAIN(AiChatSecondaryKbTest)
#include "ai_chat_secondary_kb_test.moc"
