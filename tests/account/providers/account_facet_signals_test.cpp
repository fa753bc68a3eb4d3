// Which part of the account state announces what: every operation makes exactly the parts whose
// state it changed emit their changed(), and no other part; the front's aggregate notice follows
// each announcement once, when all the parts it covers already agree with each other.

#include "auth_test_support.h"
#include "await_task.h"
#include "test_main.h"

#include <QtTest/QtTest>

#include <functional>

using namespace veltro;
using namespace veltro::account;
using namespace veltro::test;
using namespace veltro::test::auth;

namespace {

const QString kPhone = QStringLiteral("13800000001");
const QString kOther = QStringLiteral("13800000002");
const QString kOrg1 = QStringLiteral("org_member:11");
const QString kOrg2 = QStringLiteral("org_member:12");

Json org1Context() { return contextJson(kOrg1, "u1", "甲公司"); }
Json org2Context() { return contextJson(kOrg2, "u2", "乙公司"); }
Json allContexts() { return Json::array({contextJson("personal"), org1Context(), org2Context()}); }
Json twoOrganizations() {
  return Json{{"organizations", Json::array({organizationJson("u1", kOrg1, "甲公司"), organizationJson("u2", kOrg2, "乙公司")})}};
}

// An owner of the activity registry that is always busy.
struct BusyOwner {};

}  // namespace

class AccountFacetSignalsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<Harness> h;
  const QString orgPath = apiPath("organization_workspace.php");
  BusyOwner busy;
  // Names of the parts in the order their changed() came, and the aggregate notices.
  QStringList fired;
  int aggregate = 0;

  void follow() {
    const auto record = [this](AccountFacet &part, const char *name) {
      QObject::connect(&part, &AccountFacet::changed, &part, [this, name] { fired << QString::fromLatin1(name); });
    };
    record(h->auth->session(), "session");
    record(h->auth->identity(), "identity");
    record(h->auth->accounts(), "accounts");
    record(h->auth->organizations(), "organizations");
    record(h->auth->members(), "members");
    QObject::connect(h->auth.get(), &AuthProvider::changed, h->auth.get(), [this] { ++aggregate; });
  }

  [[nodiscard]] QStringList firedParts() const {
    QStringList parts = fired;
    parts.removeDuplicates();
    parts.sort();
    return parts;
  }

  // ---- Steps the rows are made of ----

  void signIn() {
    h->svc.on("POST", apiPath("login.php"),
              FakeReply::ok(Json{{"sessionToken", "t1"}, {"userInfo", userJson(kPhone, contextJson("personal"), allContexts())}}));
    awaitTask(h->auth->login(kPhone, "pw", AgreementConsentPayload::current()));
  }
  void loadTwoOrganizations() {
    h->svc.on("GET", orgPath, [](const ServerRequest &request) {
      if (request.query.contains("list_members")) {
        return organizationOk(Json{{"members", Json::array()}, {"canManageMembers", true}});
      }
      return organizationOk(twoOrganizations());
    });
    awaitTask(h->auth->loadOrganizationWorkspaces());
  }
  void enterFirstOrganization() {
    h->commitEverySwitch(allContexts());
    awaitTask(h->auth->selectOrganizationWorkspace(h->auth->organizationWorkspaces().at(1)));
  }
  void scriptIdentityRoutes(const Json &context) {
    h->svc.on("GET", apiPath("user_identity_contexts.php"),
              FakeReply::ok(Json{{"currentIdentityContext", context}, {"availableContexts", allContexts()}}));
    h->svc.on("GET", apiPath("permission_summary.php"), FakeReply::ok(Json{{"summary", {{"isAdmin", true}}}}));
  }

  struct Row {
    const char *name;
    std::function<void(AccountFacetSignalsTest &)> arrange;
    std::function<void(AccountFacetSignalsTest &)> act;
    QStringList parts;
  };

  static const QList<Row> &rows() {
    using T = AccountFacetSignalsTest;
    static const QList<Row> table = {
        {"sign-in", [](T &) {}, [](T &t) { t.signIn(); }, {"session"}},
        {"saved accounts read",
         [](T &t) { t.h->seed({savedSession(kOther, QStringLiteral("t2"), contextJson("personal"))}, std::nullopt); },
         [](T &t) { awaitTask(t.h->auth->loadSavedAccounts()); }, {"accounts"}},
        {"saved accounts read again, unchanged",
         [](T &t) {
           t.h->seed({savedSession(kOther, QStringLiteral("t2"), contextJson("personal"))}, std::nullopt);
           awaitTask(t.h->auth->loadSavedAccounts());
         },
         [](T &t) { awaitTask(t.h->auth->loadSavedAccounts()); }, {}},
        {"user record refreshed, unchanged",
         [](T &t) {
           t.signIn();
           t.h->svc.on("GET", apiPath("get_user_info.php"),
                       FakeReply::ok(userReply(kPhone, contextJson("personal"), allContexts())));
         },
         [](T &t) { QVERIFY(awaitTask(t.h->auth->fetchUserInfo())); }, {}},
        {"identity contexts refreshed",
         [](T &t) {
           t.signIn();
           t.scriptIdentityRoutes(contextJson("personal"));
         },
         [](T &t) { QVERIFY(awaitTask(t.h->auth->identity().refreshIdentityContexts())); }, {"identity", "session"}},
        {"identity switched",
         [](T &t) {
           t.signIn();
           t.h->commitEverySwitch(allContexts());
         },
         [](T &t) { awaitTask(t.h->auth->identity().switchIdentityContext(kOrg1)); }, {"identity", "session"}},
        {"identity switched under a workspace list",
         [](T &t) {
           t.signIn();
           t.loadTwoOrganizations();
           t.h->commitEverySwitch(allContexts());
         },
         [](T &t) { awaitTask(t.h->auth->identity().switchIdentityContext(kOrg1)); },
         {"identity", "organizations", "session"}},
        {"workspaces loaded", [](T &t) { t.signIn(); }, [](T &t) { t.loadTwoOrganizations(); }, {"organizations"}},
        {"personal workspace chosen",
         [](T &t) {
           t.signIn();
           t.loadTwoOrganizations();
         },
         [](T &t) { awaitTask(t.h->auth->selectOrganizationWorkspace(t.h->auth->organizationWorkspaces().at(0))); },
         {"organizations"}},
        {"members loaded",
         [](T &t) {
           t.signIn();
           t.loadTwoOrganizations();
           t.enterFirstOrganization();
         },
         [](T &t) { awaitTask(t.h->auth->members().loadCurrentOrganizationMembers()); }, {"members"}},
        {"invitation created",
         [](T &t) {
           t.signIn();
           t.loadTwoOrganizations();
           t.enterFirstOrganization();
           t.h->svc.on("POST", t.orgPath, organizationOk(Json{{"invite", {{"code", "ABC123"}}}}));
         },
         [](T &t) { awaitTask(t.h->auth->organizations().createCurrentOrganizationInvite()); }, {"organizations"}},
        {"sign-out refused by busy work",
         [](T &t) {
           t.signIn();
           t.h->activity.registerOwner(&t.busy, QStringLiteral("BusyOwner"),
                                       ActivityRegistry::Callbacks{[] { return true; }, {}, {}, {}, {}, {}});
         },
         [](T &t) { QVERIFY(!awaitTask(t.h->auth->logoutCurrentAccount())); }, {"accounts"}},
        {"signed out",
         [](T &t) {
           t.signIn();
           awaitTask(t.h->auth->loadSavedAccounts());
           t.loadTwoOrganizations();
           t.h->svc.on("POST", apiPath("logout.php"), FakeReply::ok(Json::object()));
         },
         [](T &t) { awaitTask(t.h->auth->logout()); }, {"accounts", "organizations", "session"}},
        {"session expired",
         [](T &t) {
           t.signIn();
           t.loadTwoOrganizations();
         },
         [](T &t) { awaitTask(t.h->auth->session().triggerRefreshSession()); }, {"organizations", "session"}},
    };
    return table;
  }

 private Q_SLOTS:
  void init() {
    h = std::make_unique<Harness>();
    QVERIFY(h->start());
    fired.clear();
    aggregate = 0;
  }
  void cleanup() {
    h->activity.unregisterOwner(&busy);
    h.reset();
  }

  void partsAnnounceTheirOwnChanges_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("parts");
    for (int i = 0; i < rows().size(); ++i) QTest::newRow(rows().at(i).name) << i << rows().at(i).parts;
  }
  void partsAnnounceTheirOwnChanges() {
    QFETCH(int, row);
    QFETCH(QStringList, parts);
    parts.sort();
    rows().at(row).arrange(*this);
    if (QTest::currentTestFailed()) return;
    settle();
    follow();
    rows().at(row).act(*this);
    if (QTest::currentTestFailed()) return;
    settle();
    QCOMPARE(firedParts(), parts);
    // The aggregate follows the announcements, never more often than the parts.
    QVERIFY(aggregate <= fired.size());
    QCOMPARE(aggregate > 0, !parts.isEmpty());
  }

  // A refreshed record that moves the user into a listed organization changes the session and the
  // selection in one announcement: each part's listener already sees the other part's new state.
  void partsAgreeWhenAnnounced() {
    signIn();
    loadTwoOrganizations();
    h->svc.on("GET", apiPath("get_user_info.php"), FakeReply::ok(userReply(kPhone, org1Context(), allContexts())));
    settle();
    follow();
    std::optional<QString> selectedSeenBySession;
    std::optional<QString> contextSeenByOrganizations;
    const QMetaObject::Connection bySession =
        QObject::connect(&h->auth->session(), &AccountFacet::changed, h->auth.get(), [&] {
          const auto &selected = h->auth->organizations().selectedOrganizationWorkspace();
          selectedSeenBySession = selected ? selected->contextId() : QString();
        });
    const QMetaObject::Connection byOrganizations =
        QObject::connect(&h->auth->organizations(), &AccountFacet::changed, h->auth.get(),
                         [&] { contextSeenByOrganizations = h->auth->currentIdentityContextId(); });
    const bool accepted = awaitTask(h->auth->fetchUserInfo(kOrg1));
    QObject::disconnect(bySession);
    QObject::disconnect(byOrganizations);
    QVERIFY(accepted);
    QCOMPARE(selectedSeenBySession, std::optional<QString>(kOrg1));
    QCOMPARE(contextSeenByOrganizations, std::optional<QString>(kOrg1));
    QCOMPARE(fired, (QStringList{"session", "organizations"}));
    QCOMPARE(aggregate, 1);
  }

  // Nothing is announced once the account state was disposed, by the parts or the front, not even
  // to listeners that connected afterwards.
  void disposedStateAnnouncesNothing() {
    signIn();
    h->svc.on("GET", apiPath("get_user_info.php"),
              FakeReply::ok(userReply(kPhone, org1Context(), allContexts())).withDelay(std::chrono::milliseconds(100)));
    auto run = std::make_shared<TaskState<bool>>();
    collectTask(h->auth->fetchUserInfo(kOrg1), run);
    h->auth->dispose();
    follow();
    QTRY_VERIFY(run->done);
    settle();
    QCOMPARE(run->value, std::optional<bool>(false));
    QVERIFY(fired.isEmpty());
    QCOMPARE(aggregate, 0);
    QCOMPARE(h->auth->currentIdentityContextId(), std::optional<QString>(QStringLiteral("personal")));
  }
};

VELTRO_TEST_MAIN(AccountFacetSignalsTest)
#include "account_facet_signals_test.moc"
