// Checks that live outside the test class; see account_models_test.cpp.


#include "foundation/crypto/crypto.h"
#include "account/models/account_json_readers.h"
#include "account/models/agreement_consent_payload.h"
#include "account/models/annual_review_prompt.h"
#include "account/models/user_identity_context.h"
#include "account/models/user_info.h"
#include "account/models/user_permission_summary.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::account;

namespace {

// Both checks are free functions, so that test slots declared elsewhere can call them while the
// code here uses syntax moc does not take. One builds a user from JSON and follows a copy with one
// field replaced, comparing the getters derived from it. The other takes the agreement documents
// through sorting, compact dumping and hashing against fixed results. They share nothing but the
// small parse helper.
Json parse(const char *text) { return json::parse(QByteArray(text)); }

}  // namespace

void checkCopyWithRederivesContextFields() {
  const account::UserInfo info = account::UserInfo::fromJson(parse(
      R"({"identityContext": {"contextId": "org_member:8", "organizationName": "绿源", "unitName": "一厂"}})"));
  // Only the identity context is named here. The active names and the last context id still have
  // to follow it, from 一厂 and org_member:8 to 个人 and personal.
  const account::UserInfo copy = info.copyWith({.identityContext = account::UserIdentityContext::personalWorkspaceDefault()});
  QCOMPARE(copy.activeOrganizationName(), "个人");
  QCOMPARE(copy.activeUnitName(), "个人");
  QCOMPARE(copy.lastIdentityContext(), "personal");
  QCOMPARE(copy.organizationDisplayName(), "绿源");  // not derived from the context

  // The old unit name has no context behind it, so after the copy the getter gives the personal
  // workspace's 个人 instead of 旧名.
  const account::UserInfo summaryOnly =
      account::UserInfo::fromJson(parse(R"({"activeUnitName": "旧名"})"))
          .copyWith({.permissionSummary = account::UserPermissionSummary::fromJson(parse(R"({"isAdmin": true})"))});
  QVERIFY(summaryOnly.permissionSummary().isAdmin());
  QCOMPARE(summaryOnly.activeUnitName(), "个人");
}

void checkCanonicalSnapshotHash() {
  const Json documents = parse(R"([
    {"type": "privacy", "title": "VELTRO 隐私协议", "version": "v1", "route": "app://agreement/privacy", "contentHash": "sha256:abc"},
    {"type": "data", "title": "数据\t\"协议\"\\", "version": "v2", "route": "a/b", "contentHash": "x\u0001\u001f"}])");
  // Keys are inserted out of alphabetical order, so the comparison below fails if sorting is
  // skipped.
  const Json snapshot{{"schemaVersion", 1}, {"snapshotId", "app-agreements-2026-04-25"}, {"documents", documents}};
  const QByteArray canonical = json::dumpCompact(account::AgreementConsentPayload::_sortForCanonicalJson(snapshot));
  // Keys are sorted at both levels, but the array keeps privacy before data. Chinese text stays as
  // UTF-8, while tab, quote, backslash and control characters are escaped.
  QCOMPARE(canonical,
           QByteArray(R"({"documents":[{"contentHash":"sha256:abc","route":"app://agreement/privacy","title":"VELTRO 隐私协议","type":"privacy","version":"v1"},)"
                      R"({"contentHash":"x\u0001\u001f","route":"a/b","title":"数据\t\"协议\"\\","type":"data","version":"v2"}],)"
                      R"("schemaVersion":1,"snapshotId":"app-agreements-2026-04-25"})"));
  // Fixed digests catch a change in ordering, escaping or hash input that a comparison of two
  // fresh results would let through.
  QCOMPARE(account::AgreementConsentPayload::buildAgreementSnapshotHash(documents),
           "sha256:ebbe26e7cf6c3a317a0cf53a7b5b4eb4b91203dd7782299ad3dc9c17473c2294");
  QCOMPARE(account::AgreementConsentPayload::buildDocumentContentHash(QStringLiteral("内容"), QStringLiteral("标题"),
                                                             QStringLiteral("v1")),
           "sha256:07f1736d391958715cd0a1a174f19a65b618494d11519c7e5b9233d11ac04ff3");
}

