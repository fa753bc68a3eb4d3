// The rules of the resource visibility actions: the offered actions, labels, explanation lines,
// prefilled reasons, payloads and notices, as tables.

#include "test_main.h"
#include "business/widgets/enterprise_resource_visibility.h"

using namespace veltro;
using namespace veltro::business;

namespace {

// Builds an item from a JSON literal for the tests that need no data table. A kind goes through
// Latin-1, so it has to stay plain ASCII; Chinese text belongs in the JSON, which is parsed as
// UTF-8.
ResourceVisibilityItem itemOf(const char *itemJson, const char *kind, bool fromRequest, bool canConfirm) {
  return ResourceVisibilityItem{json::parse(itemJson), QString::fromLatin1(kind), fromRequest, canConfirm};
}

}  // namespace

// The table test checks which actions an item offers and how each is labelled. The two tests after
// it check the texts and the payload for a given action directly, without asking whether that item
// offers it.
class ResourceVisibilityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void offeredActions_data() {
    QTest::addColumn<QByteArray>("itemJson");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fromRequest");
    QTest::addColumn<bool>("canConfirm");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("labels");
    // The server's list holds five known actions, an unknown name and a number. Neither "odd" nor
    // 3 appears in an expected list, so entries that are not known action names have to be dropped
    // rather than shown or treated as an error.
    const QByteArray all = R"(["request_resource_hide","delete_draft","confirm_resource_hide","reject_resource_hide","restore_resource","odd",3])";
    // Without the right to confirm, the confirm, reject and restore actions fall away although the
    // server listed them. Both remaining actions carry the same short label; the dialog title is
    // what tells them apart.
    QTest::newRow("draft record, member") << QByteArray(R"({"status":"draft","visibilityActions":)" + all + "}")
                                          << "records" << false << false
                                          << QStringList{"request_resource_hide", "delete_draft"}
                                          << QStringList{"删除", "删除"};
    // A generationKey stops the record from counting as a draft even though its status says so.
    // The request action goes, while delete_draft stays because it does not depend on that rule.
    QTest::newRow("generated record is no draft") << QByteArray(R"({"status":"draft","generationKey":"g","visibilityActions":)" + all + "}")
                                                  << "records" << false << false << QStringList{"delete_draft"}
                                                  << QStringList{"删除"};
    // An explicit isDraftResource of false outweighs the draft status, so the one listed action is
    // not offered, even to someone who may confirm.
    QTest::newRow("not a draft resource") << QByteArray(R"({"status":"draft","isDraftResource":false,"visibilityActions":["request_resource_hide"]})")
                                          << "records" << false << true << QStringList{} << QStringList{};
    // The status is no longer draft, so the request action is missing, but delete_draft still
    // follows the server's list. The remaining order is that of the list.
    QTest::newRow("manager on a record") << QByteArray(R"({"status":"submitted","visibilityActions":)" + all + "}")
                                         << "records" << false << true
                                         << QStringList{"delete_draft", "confirm_resource_hide", "reject_resource_hide", "restore_resource"}
                                         << QStringList{"删除", "确认隐藏", "驳回申请", "恢复显示"};
    QTest::newRow("draft on a business entry is no draft") << QByteArray(R"({"status":"draft","visibilityActions":["request_resource_hide"]})")
                                                           << "business_entries" << false << true << QStringList{} << QStringList{};
    // An item that comes from a request is read from allowedActions, not visibilityActions.
    // Restoring needs the state "confirmed"; being the current source of the hiding is not enough.
    QTest::newRow("rejected request: no restore") << QByteArray(R"({"state":"rejected","isCurrentHideSource":true,"allowedActions":["restore_resource"]})")
                                                  << "records" << true << true << QStringList{} << QStringList{};
    // Here the state is right but another request hides the resource, so restoring through this
    // one is not offered. Together with the rows before and after, this shows that both conditions
    // are needed.
    QTest::newRow("confirmed, not the source") << QByteArray(R"({"state":"confirmed","isCurrentHideSource":false,"allowedActions":["restore_resource"]})")
                                               << "records" << true << true << QStringList{} << QStringList{};
    // The item's kind argument is "records", yet the label speaks of a directory: for a request
    // the resourceKind in the JSON decides the wording.
    QTest::newRow("confirmed source") << QByteArray(R"({"state":"confirmed","isCurrentHideSource":true,"resourceKind":"archive_views","allowedActions":["restore_resource"]})")
                                      << "records" << true << true << QStringList{"restore_resource"} << QStringList{"恢复目录显示"};
    QTest::newRow("draft deletion request") << QByteArray(R"({"isDraftDeletion":true,"state":"pending","allowedActions":["confirm_resource_hide","reject_resource_hide"]})")
                                            << "records" << true << true
                                            << QStringList{"confirm_resource_hide", "reject_resource_hide"}
                                            << QStringList{"同意删除", "驳回申请"};
    QTest::newRow("archive link") << QByteArray(R"({"resourceKind":"archive_links","allowedActions":["confirm_resource_hide"]})")
                                  << "records" << true << true << QStringList{"confirm_resource_hide"}
                                  << QStringList{"确认移出当前目录"};
    // Outside a request the kind argument decides the wording, since this JSON has no
    // resourceKind.
    QTest::newRow("archive view") << QByteArray(R"({"visibilityActions":["confirm_resource_hide"]})") << "archive_views" << false
                                  << true << QStringList{"confirm_resource_hide"} << QStringList{"确认隐藏目录"};
  }
  void offeredActions() {
    QFETCH(QByteArray, itemJson);
    QFETCH(QString, kind);
    QFETCH(bool, fromRequest);
    QFETCH(bool, canConfirm);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, labels);
    const ResourceVisibilityItem item{json::parse(itemJson), kind, fromRequest, canConfirm};
    QCOMPARE(enterpriseVisibilityActions(item), actions);
    // The labels are asked for in the order of the expected actions. QCOMPARE has already left the
    // test if the offered list differs, so the two columns line up by position.
    QStringList shown;
    for (const QString &action : actions) shown << enterpriseVisibilityLabel(item, action);
    QCOMPARE(shown, labels);
  }

  void dialogTexts() {
    const ResourceVisibilityItem draft = itemOf(R"({"id":"r1","revision":4,"status":"draft"})", "records", false, true);
    QCOMPARE(enterpriseVisibilityTitle(draft, QStringLiteral("request_resource_hide")), QStringLiteral("申请删除草稿"));
    QCOMPARE(enterpriseVisibilityDetail(draft, QStringLiteral("request_resource_hide")), QStringLiteral("提交删除申请，由企业管理员审批。"));
    QCOMPARE(enterpriseVisibilityDetail(draft, QStringLiteral("delete_draft")), QStringLiteral("删除这份草稿？"));
    // The reason offered in advance depends on the action as well as on the draft: deleting and
    // agreeing to a deletion get different texts.
    QCOMPARE(enterpriseVisibilityPrefill(draft, QStringLiteral("delete_draft")), QStringLiteral("删除草稿"));
    QCOMPARE(enterpriseVisibilityPrefill(draft, QStringLiteral("confirm_resource_hide")), QStringLiteral("同意删除草稿"));
    QCOMPARE(enterpriseVisibilityNotice(draft, QStringLiteral("delete_draft")), QStringLiteral("草稿已删除"));
    QCOMPARE(enterpriseVisibilityNotice(draft, QStringLiteral("request_resource_hide")), QStringLiteral("申请已提交，待企业管理员审批"));
    const ResourceVisibilityItem link = itemOf(R"({"resourceKind":"archive_links"})", "records", true, true);
    QCOMPARE(enterpriseVisibilityTitle(link, QStringLiteral("confirm_resource_hide")), QStringLiteral("确认移出当前目录"));
    QCOMPARE(enterpriseVisibilityDetail(link, QStringLiteral("confirm_resource_hide")), QStringLiteral("仅移出当前目录，原件和其它关联保留。"));
    QCOMPARE(enterpriseVisibilityNotice(link, QStringLiteral("confirm_resource_hide")), QStringLiteral("已隐藏"));
    // An empty object still has to give full texts, because the kind alone picks the wording here.
    const ResourceVisibilityItem entry = itemOf("{}", "business_entries", false, true);
    QCOMPARE(enterpriseVisibilityDetail(entry, QStringLiteral("confirm_resource_hide")),
             QStringLiteral("隐藏后不在普通列表显示，历史事实和签名保留。"));
    QCOMPARE(enterpriseVisibilityDetail(entry, QStringLiteral("restore_resource")), QStringLiteral("恢复后重新显示原有资料与历史事实。"));
  }

  void payloads() {
    const ResourceVisibilityItem request =
        itemOf(R"({"id":"q1","revision":2,"resourceKind":"records","resourceId":"r9","resourceRevision":7})", "records", true, true);
    // Confirming addresses the request: id becomes requestCaseId and its revision 2 becomes
    // expectedRevision, with the resource's revision 7 sent beside it. The spaces around the
    // reason are trimmed.
    QCOMPARE(enterpriseVisibilityPayload(request, QStringLiteral("confirm_resource_hide"), QStringLiteral("  同意 ")),
             Json::parse(R"({"reason":"同意","requestCaseId":"q1","expectedRevision":2,"expectedResourceRevision":7})"));
    // Restoring from the same request addresses the resource instead. expectedRevision is now 7,
    // the resource's revision, and neither q1 nor 2 is sent; mixing up the two revisions would
    // compare against the wrong object.
    QCOMPARE(enterpriseVisibilityPayload(request, QStringLiteral("restore_resource"), QStringLiteral("r")),
             Json::parse(R"({"reason":"r","resourceKind":"records","resourceId":"r9","expectedRevision":7})"));
    // The id is a number and the revision a text on purpose. Both must reach the payload with
    // their JSON type unchanged, as 12 and "3", since a number and a text never compare equal in
    // JSON.
    const ResourceVisibilityItem draft = itemOf(R"({"id":12,"revision":"3","status":"draft"})", "records", false, false);
    QCOMPARE(enterpriseVisibilityPayload(draft, QStringLiteral("request_resource_hide"), QStringLiteral("写错了")),
             Json::parse(R"({"reason":"写错了","resourceKind":"records","resourceId":12,"expectedRevision":"3"})"));
  }
};

VELTRO_TEST_MAIN(ResourceVisibilityTest)
#include "resource_visibility_test.moc"
