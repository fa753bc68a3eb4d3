#pragma once
// The annual account review prompt that the user information carries while a review is due soon or
// overdue. Information only: the client keeps it and writes it back, but never acts on the account
// because of it (its fixed flags say so).

#include "foundation/json/json.h"

#include <QString>
#include <optional>

namespace veltro::account {

struct AnnualReviewPromptCounts {
  qint64 overdue = 0;
  qint64 dueSoon = 0;
  qint64 total = 0;

  // A non-object value counts as an empty object.
  [[nodiscard]] static AnnualReviewPromptCounts fromJson(const Json &value);
  [[nodiscard]] Json toJson() const;
  friend bool operator==(const AnnualReviewPromptCounts &, const AnnualReviewPromptCounts &) = default;
};

class AnnualReviewPrompt {
 public:
  static constexpr char16_t kDefaultReadOnlyReason[] =
      u"年度复核提示仅用于 App 展示，不在 App 内触发提醒、冻结、降权或恢复。";
  static constexpr char16_t kDefaultTitle[] = u"年度账号复核提醒";

  // The prompt under "annualReviewPrompt" (or "annual_review_prompt" when that is absent or null) of
  // a user information object.
  [[nodiscard]] static std::optional<AnnualReviewPrompt> fromResponseData(const Json &userInfoMap);
  // A prompt, or none unless it is enabled, pending, due soon or overdue, has a message and a task.
  [[nodiscard]] static std::optional<AnnualReviewPrompt> fromJson(const Json &value);
  // A copy of `raw` with every field set; reading it back gives the same prompt.
  [[nodiscard]] Json toJson() const;

  [[nodiscard]] qint64 taskId() const { return m_taskId; }
  [[nodiscard]] qint64 reviewYear() const { return m_reviewYear; }
  [[nodiscard]] const QString &dueAt() const { return m_dueAt; }
  [[nodiscard]] const QString &dueState() const { return m_dueState; }
  [[nodiscard]] const QString &status() const { return m_status; }
  [[nodiscard]] const QString &statusLabel() const { return m_statusLabel; }
  [[nodiscard]] const QString &accountSoftStatus() const { return m_accountSoftStatus; }
  [[nodiscard]] const QString &accountSoftStatusLabel() const { return m_accountSoftStatusLabel; }
  [[nodiscard]] const QString &restrictionLevel() const { return m_restrictionLevel; }
  [[nodiscard]] bool accountStatusWriteAllowed() const { return false; }
  [[nodiscard]] bool appPromptWriteSideEffect() const { return false; }
  [[nodiscard]] bool readOnlyPrompt() const { return true; }
  [[nodiscard]] bool canTriggerAccountAction() const { return false; }
  [[nodiscard]] const QString &readOnlyReason() const { return m_readOnlyReason; }
  [[nodiscard]] const QString &title() const { return m_title; }
  [[nodiscard]] const QString &message() const { return m_message; }
  [[nodiscard]] const QString &severity() const { return m_severity; }
  [[nodiscard]] const QString &policyNotice() const { return m_policyNotice; }
  [[nodiscard]] const QString &actionLabel() const { return m_actionLabel; }
  [[nodiscard]] const QString &restoreHint() const { return m_restoreHint; }
  [[nodiscard]] const AnnualReviewPromptCounts &counts() const { return m_counts; }
  [[nodiscard]] bool blocking() const { return m_blocking; }
  [[nodiscard]] const Json &raw() const { return m_raw; }

  friend bool operator==(const AnnualReviewPrompt &, const AnnualReviewPrompt &) = default;

 private:
  AnnualReviewPrompt() = default;

  qint64 m_taskId = 0;
  qint64 m_reviewYear = 0;
  QString m_dueAt;
  QString m_dueState;
  QString m_status;
  QString m_statusLabel;
  QString m_accountSoftStatus;
  QString m_accountSoftStatusLabel;
  QString m_restrictionLevel;
  QString m_readOnlyReason;
  QString m_title;
  QString m_message;
  QString m_severity;
  QString m_policyNotice;
  QString m_actionLabel;
  QString m_restoreHint;
  AnnualReviewPromptCounts m_counts;
  bool m_blocking = false;
  Json m_raw = Json::object();
};

}  // namespace veltro::account
