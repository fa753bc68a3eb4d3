// The configuration write cycle against a small revisioned fake of "enterprise_configuration.php",
// and the row merge of a save by base, latest and edited documents.

#include "await_task.h"
#include "members/controllers/enterprise_configuration_editor.h"
#include "endpoint_test.h"
#include "test_main.h"

// Drives the editor through load, save, retry and discard against an in-memory server that holds
// one document and its revision, then checks both the state the editor shows and what the server
// received. A colleague's write is simulated by changing the server's document directly and
// raising its revision, which makes the editor's loaded snapshot stale. The last tests call the
// static merge and comparison functions with hand-built documents and need no request of their
// own. The metatype declared here lets Json values travel through the data columns of the merge
// table.
Q_DECLARE_METATYPE(veltro::Json)

using namespace veltro;
using namespace veltro::members;
using namespace veltro::test;
using namespace std::chrono_literals;

namespace {

const QString kPath = QStringLiteral("/service_app_3/api/enterprise_configuration.php");

Json member(const char *id, const char *name) { return Json{{"id", id}, {"name", name}, {"status", "active"}}; }

// A braced list of one row passed as Json would copy the row rather than make a list of it.
Json doc(std::initializer_list<Json> rows, Json extra = Json::object()) {
  // Starting from an explicit array keeps an empty row list as [] rather than null.
  Json members = Json::array();
  for (const Json &row : rows) members.push_back(row);
  Json config{{"departments", Json::array()}, {"members", std::move(members)}, {"draftDeletionMode", "require_approval"}};
  // Runs after the defaults are set, so an extra key can replace one: passing draftDeletionMode
  // "direct" overrides "require_approval".
  for (auto it = extra.begin(); it != extra.end(); ++it) config[it.key()] = it.value();
  return config;
}

// The server side: one document with a revision; a save with a stale revision is refused with 409.
struct ConfigServer {
  Json config;
  qint64 revision = 1;
  // Bodies are recorded before the revision check, so a save refused with 409 counts here, while
  // one turned away by refuseWith does not.
  QList<Json> saves;
  int manageCalls = 0;
  int loadFailuresLeft = 0;
  // While set, this status answers every action, loads included, before any counter or record
  // changes.
  std::optional<int> refuseWith;

  ServerReply snapshot() const {
    return FakeReply::json(200, Json{{"success", true},
                                     {"data", {{"enterpriseId", "e1"}, {"revision", revision}, {"config", config},
                                               {"actor", {{"isManager", true}, {"memberId", "m1"}}}}}});
  }
  ServerReply handle(const ServerRequest &request) {
    // A GET names its action in the query string, a POST in its JSON body, so one handler can
    // serve both methods.
    const QString action = request.method == "GET" ? request.queryValue(QStringLiteral("action"))
                                                    : json::qstr(requestJson(request).value("action", ""));
    if (refuseWith) return FakeReply::json(*refuseWith, Json{{"success", false}, {"error", "无权查看"}});
    if (action == u"load") {
      if (loadFailuresLeft > 0) {
        --loadFailuresLeft;
        return FakeReply::json(500, Json{{"success", false}, {"error", "暂时不可用"}});
      }
      return snapshot();
    }
    // An account write neither checks nor raises the revision and leaves the document alone.
    if (action == u"manage_member") {
      ++manageCalls;
      return FakeReply::json(200, Json{{"success", true}, {"data", {{"ok", true}}}});
    }
    if (action == u"save") {
      const Json body = requestJson(request);
      saves.append(body);
      // The revision starts at 1 and only grows, so the default of -1 makes a save without
      // expectedRevision fail as stale.
      if (body.value("expectedRevision", qint64(-1)) != revision)
        return FakeReply::json(409, Json{{"success", false}, {"error", "配置已被他人修改"}, {"code", 409}});
      // The posted document replaces the stored one whole. Nothing is merged here, so another
      // person's change survives only if the editor has put it into what it sends.
      config = body["config"];
      ++revision;
      return snapshot();
    }
    return FakeReply::json(400, Json{{"success", false}, {"error", "未知操作"}});
  }
};

QStringList names(const Json &rows) {
  QStringList list;
  for (const Json &row : rows) list << json::qstr(row.value("name", ""));
  return list;
}

}  // namespace

// QTest runs init() and cleanup() around each test slot and each row of the merge table, so no
// server or editor state carries over.
class EnterpriseConfigurationEditorTest : public QObject, public EndpointTest<int> {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(startService());
    m_server = std::make_shared<ConfigServer>();
    m_server->config = doc({member("x", "X"), member("y", "Y")});
    // The handler captures a shared pointer by value, so it keeps the server alive on its own and
    // does not depend on the test object's member.
    auto server = m_server;
    const FakeHandler handler = [server](const ServerRequest &request) { return server->handle(request); };
    service().on("GET", kPath, handler);
    service().on("POST", kPath, handler);
    m_editor = std::make_unique<EnterpriseConfigurationEditor>(QStringLiteral("e1"), QStringLiteral("tok"),
                                                               QStringLiteral("org_member:3"));
    // Every test therefore begins with a snapshot at revision 1, which later serves as the base of
    // a merge.
    awaitTask(m_editor->load());
    QVERIFY(m_editor->snapshot());
  }
  void cleanup() {
    // The editor goes first, while the service it talks to is still running.
    m_editor.reset();
    stopService();
    BuildConfig::clearOverrides();
  }

  // A changes X while B changed Y and saved first: the stale save is refused, a reload keeps A's change
  // pending, and its retry saves both.
  void staleSaveMergesAfterReload() {
    Json edited = m_editor->snapshot()->config;
    edited["members"][0]["name"] = "X by A";
    m_server->config["members"][1]["name"] = "Y by B";
    // The server is now at revision 2 while the editor still holds 1, so the next save is refused.
    ++m_server->revision;

    awaitTask(m_editor->save(edited, QStringLiteral("改名")));
    QVERIFY(m_editor->conflict());
    QVERIFY(m_editor->hasPendingChange());
    QCOMPARE(m_editor->error().value_or(QString()), QStringLiteral("配置已被他人修改"));

    // The load succeeds, yet error() then carries a hint to check the new settings and retry,
    // because a change is still waiting.
    awaitTask(m_editor->load());
    QCOMPARE(m_editor->error().value_or(QString()), QStringLiteral("已取得最新设置，请核对后重试保存原修改"));
    QVERIFY(!m_editor->conflict());
    // The retry merges three documents: the base has X and Y, the latest has "Y by B", the edit
    // has "X by A". The result takes one change from each side.
    awaitTask(m_editor->retryPending());
    QVERIFY(!m_editor->hasPendingChange());
    QVERIFY(!m_editor->error());
    QCOMPARE(m_editor->notice().value_or(QString()), QStringLiteral("设置已保存"));
    QCOMPARE(names(m_server->config["members"]), (QStringList{QStringLiteral("X by A"), QStringLiteral("Y by B")}));
    const Json last = m_server->saves.constLast();
    // The retry sends the reloaded revision 2 rather than the original 1, and accepting it moves
    // the server to 3.
    QCOMPARE(last["expectedRevision"], Json(2));
    QCOMPARE(last["reason"], Json("改名"));
    QCOMPARE(m_editor->snapshot()->revision, 3);
  }

  void newEditWhilePendingIsRefused() {
    m_server->refuseWith.reset();
    ++m_server->revision;  // the first save is stale
    Json edited = m_editor->snapshot()->config;
    edited["members"][0]["name"] = "X1";
    awaitTask(m_editor->save(edited, QStringLiteral("a")));
    QVERIFY(m_editor->hasPendingChange());
    // The refused save left the snapshot unchanged, so this second edit still starts from the name
    // X, not X1.
    Json other = m_editor->snapshot()->config;
    other["members"][1]["name"] = "Y1";
    awaitTask(m_editor->save(other, QStringLiteral("b")));
    QCOMPARE(m_editor->error().value_or(QString()), QStringLiteral("上一次修改尚未保存，请先重试保存或放弃该修改"));
    // The count stays at 1 because the editor turned the second edit down itself, without sending
    // it.
    QCOMPARE(m_server->saves.size(), 1);
    m_editor->discardPending();
    QVERIFY(!m_editor->hasPendingChange());
    // Discarding drops the edit but not the stale revision. Without this load the next save would
    // again send 1 against the server's 2.
    awaitTask(m_editor->load());
    awaitTask(m_editor->save(other, QStringLiteral("b")));
    QVERIFY(!m_editor->hasPendingChange());
    QCOMPARE(names(m_server->config["members"]), (QStringList{QStringLiteral("X"), QStringLiteral("Y1")}));
  }

  void secondWriteWhileSavingIsIgnored() {
    Json edited = m_editor->snapshot()->config;
    edited["members"][0]["name"] = "X2";
    // Starting the task without awaiting it leaves the first save in flight when the second is
    // called.
    const auto first = startTask(m_editor->save(edited, QStringLiteral("a")));
    const auto second = startTask(m_editor->save(edited, QStringLiteral("a")));
    // The ignored call must finish as well, or a caller awaiting it would hang.
    QTRY_VERIFY(first->done && second->done);
    QCOMPARE(m_server->saves.size(), 1);
  }

  void accountRetryOnlyReloads() {
    // The load in init() has already passed, so the single failure hits the reload that follows
    // the account write. What stays pending is then only that reload.
    m_server->loadFailuresLeft = 1;
    awaitTask(m_editor->manageAccount(Json{{"memberId", "x"}, {"status", "inactive"}, {"_reason", "离职"}}, m_editor->generation()));
    QCOMPARE(m_server->manageCalls, 1);
    QVERIFY(m_editor->hasPendingChange());
    const Json manage = requestJson(service().requests(QByteArray("POST"), kPath).constLast());
    // The editor lifts _reason out of the member fields and sends it as the request's own reason.
    QCOMPARE(manage["reason"], Json("离职"));
    QVERIFY(!manage.contains("_reason"));
    QVERIFY(!manage.contains("expectedRevision"));
    awaitTask(m_editor->retryPending());
    QCOMPARE(m_server->manageCalls, 1);  // the account write is not repeated
    QVERIFY(!m_editor->hasPendingChange());
  }

  void dialogOfOlderGenerationWritesNothing() {
    // Taken before another load, which moves the generation on, so the account write below arrives
    // with an outdated number and is dropped.
    const quint64 openedAt = m_editor->generation();
    awaitTask(m_editor->load());
    awaitTask(m_editor->manageAccount(Json{{"memberId", "x"}, {"_reason", "r"}}, openedAt));
    QCOMPARE(m_server->manageCalls, 0);
  }

  void refusalDropsSnapshotAndPending() {
    Json edited = m_editor->snapshot()->config;
    edited["members"][0]["name"] = "X3";
    m_server->refuseWith = 403;
    awaitTask(m_editor->save(edited, QStringLiteral("a")));
    // Unlike a 409, a 403 clears everything: neither the loaded settings nor the unsaved edit may
    // remain visible.
    QVERIFY(!m_editor->snapshot());
    QVERIFY(!m_editor->hasPendingChange());
    QCOMPARE(m_editor->error().value_or(QString()), QStringLiteral("无权查看"));
  }

  void unreachableServiceText() {
    // Only POST is replaced. With no answer the outcome is unknown, so the edit stays pending for
    // a retry but is not reported as a conflict.
    service().on("POST", kPath, FakeReply::closeWithoutAnswer());
    Json edited = m_editor->snapshot()->config;
    edited["members"][0]["name"] = "X4";
    awaitTask(m_editor->save(edited, QStringLiteral("a")));
    QCOMPARE(m_editor->error().value_or(QString()), QStringLiteral("暂时无法连接服务，请重试"));
    QVERIFY(m_editor->hasPendingChange());
    QVERIFY(!m_editor->conflict());
  }

  void merges_data() {
    QTest::addColumn<Json>("base");
    QTest::addColumn<Json>("latest");
    QTest::addColumn<Json>("edited");
    QTest::addColumn<Json>("expected");  // the merged members, or a text: the conflict
    const Json x = member("x", "X"), y = member("y", "Y"), m = member("m", "M"), n = member("n", "N");
    const Json xa = member("x", "XA"), xb = member("x", "XB");
    QTest::newRow("different rows") << doc({x, y}) << doc({x, member("y", "YB")}) << doc({xa, y})
                                    << Json{xa, member("y", "YB")};
    QTest::newRow("same row differently") << doc({x, y}) << doc({xb, y}) << doc({xa, y})
                                          << Json("同一条设置已有其他修改，请从对应位置重新编辑后保存");
    QTest::newRow("same row alike") << doc({x, y}) << doc({xa, y}) << doc({xa, y}) << Json{xa, y};
    QTest::newRow("removed while changed") << doc({x, y}) << doc({xb, y}) << doc({y})
                                           << Json("同一条设置已有其他修改，请从对应位置重新编辑后保存");
    QTest::newRow("removed by both") << doc({x, y}) << doc({y}) << doc({y}) << Json::array({y});
    // Rows added by the latest document come before those added by the edit, giving x, m, n.
    QTest::newRow("added by both") << doc({x}) << doc({x, m}) << doc({x, n}) << Json{x, m, n};
    // Row order follows the latest document, so swapping x and y in the edit alone has no effect.
    QTest::newRow("reordered only") << doc({x, y}) << doc({x, y, m}) << doc({y, x}) << Json{x, y, m};
    Json reordered = Json{{"name", "X"}, {"status", "active"}, {"id", "x"}};
    // The edited row differs from the base only in key order, so it counts as untouched and the
    // latest XB wins without a conflict.
    QTest::newRow("key order is no change") << doc({x, y}) << doc({xb, y}) << doc({reordered, y}) << Json{xb, y};
    // Outside the row lists, two identical changes still conflict, whereas the same row changed
    // alike on both sides merges.
    QTest::newRow("other key changed by both") << doc({x}) << doc({x}, {{"draftDeletionMode", "direct"}})
                                               << doc({x}, {{"draftDeletionMode", "direct"}})
                                               << Json("该设置已有其他修改，请重新核对");
    QTest::newRow("row without id") << doc({x}) << doc({x}) << doc({x, Json{{"name", "无编号"}}})
                                    << Json("设置中存在缺少编号或编号重复的行，无法合并保存，请刷新后重新编辑");
    QTest::newRow("duplicate ids") << doc({x}) << doc({x}) << doc({x, member("x", "X again")})
                                   << Json("设置中存在缺少编号或编号重复的行，无法合并保存，请刷新后重新编辑");
  }
  void merges() {
    QFETCH(Json, base);
    QFETCH(Json, latest);
    QFETCH(Json, edited);
    QFETCH(Json, expected);
    try {
      const Json merged = EnterpriseConfigurationEditor::mergeConfiguration(base, latest, edited);
      QVERIFY2(!expected.is_string(), "no conflict reported");
      // Comparing serialized text makes the order of the rows count, not just their content.
      QCOMPARE(json::dumpCompactText(merged["members"]), json::dumpCompactText(expected));
    } catch (const EnterpriseConfigurationApiException &error) {
      QVERIFY2(expected.is_string(), qPrintable(error.message()));
      QCOMPARE(error.message(), json::qstr(expected.get<std::string>()));
    }
  }

  void unchangedKeysFollowLatestAndNewKeysAppend() {
    const Json base = doc({member("x", "X")});
    Json latest = base;
    latest["assets"] = Json::array({Json{{"id", "a"}}});
    Json edited = base;
    edited["newKey"] = 1;
    const Json merged = EnterpriseConfigurationEditor::mergeConfiguration(base, latest, edited);
    QCOMPARE(merged["assets"], latest["assets"]);
    QCOMPARE(merged.back(), Json(1));
    // A null pointer stands for an absent key. It equals a JSON null, as checked below, but not
    // the value "X".
    QVERIFY(EnterpriseConfigurationEditor::sameValue(nullptr, &merged["members"][0]["name"]) == false);
    const Json null;
    QVERIFY(EnterpriseConfigurationEditor::sameValue(nullptr, &null));
    const Json two = 2, twoPointZero = 2.0;
    // The JSON library's own == finds 2 and 2.0 equal; sameValue is stricter and treats the change
    // of number type as a difference.
    QVERIFY(!EnterpriseConfigurationEditor::sameValue(&two, &twoPointZero));
  }

 private:
  std::shared_ptr<ConfigServer> m_server;
  std::unique_ptr<EnterpriseConfigurationEditor> m_editor;
};

// The moc output is included below because the Q_OBJECT class is declared in a source file rather
// than a header.
VELTRO_TEST_MAIN(EnterpriseConfigurationEditorTest)
#include "enterprise_configuration_editor_test.moc"
