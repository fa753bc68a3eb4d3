/*
 * Builds the enterprise work service with a fixed context and enterprise and a default token, so a
 * test states only what it varies, and adds a check for version 4 UUID text and a wrapper that
 * drops a task's result.
 */
#pragma once
// Shared helpers of the enterprise work service tests.

#include "endpoint_test.h"
#include "work/services/enterprise_work_service.h"

#include <QRegularExpression>
#include <memory>

namespace veltro::test {

inline const QString kWorkPath = QStringLiteral("/service_app_3/api/enterprise_workflows.php");
inline const QString kWorkContext = QStringLiteral("org_member:9");
inline const QString kWorkEnterprise = QStringLiteral("12");

inline std::unique_ptr<work::EnterpriseWorkService> makeWorkService(work::EnterpriseWorkService::Options options = {},
                                                                     QString token = kTestToken) {
  return std::make_unique<work::EnterpriseWorkService>(kWorkContext, kWorkEnterprise, std::move(token),
                                                       std::move(options));
}

inline bool isUuidV4(const QString &text) {
  // \A and \z tie the match to the whole text, so a trailing newline fails too; the 4 fixes the
  // version, [89ab] the variant, and upper-case digits do not match.
  static const QRegularExpression pattern(
      QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\z"));
  return pattern.match(text).hasMatch();
}

// The task is still awaited, so an exception it throws reaches whoever awaits this one.
inline QCoro::Task<> discard(QCoro::Task<Json> task) { (void)co_await std::move(task); }

}  // namespace veltro::test
