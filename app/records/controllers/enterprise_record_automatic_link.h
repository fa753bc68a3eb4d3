#pragma once
// The record's link to an automatic operating record, owned by the record state: the record the
// workspace's picker chose and the summary whose values start the form.

#include "foundation/json/json.h"

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::records {

class EnterpriseRecordScreenState;

class EnterpriseRecordAutomaticLink {
 public:
  static constexpr char16_t kLinkNoObjectText[] = u"请先选择要补充记录的对象";
  static constexpr char16_t kLinkFailedText[] = u"自动记录未能读取，请重试";

  explicit EnterpriseRecordAutomaticLink(EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordAutomaticLink(const EnterpriseRecordAutomaticLink &) = delete;
  EnterpriseRecordAutomaticLink &operator=(const EnterpriseRecordAutomaticLink &) = delete;

  [[nodiscard]] std::optional<qint64> linkedAutomaticId() const { return m_linkedAutomaticId; }
  [[nodiscard]] const Json &linkedAutomaticSummary() const { return m_linkedSummary; }
  // Whether "关联已有自动运行记录" is offered: the picker is given, nothing is linked yet, the domain
  // is "operations", and an operating record's form has a field whose "source" is "automatic".
  [[nodiscard]] bool offersAutomaticLink() const;
  // The automatic record chosen by the workspace's picker (none: nothing chosen).
  QCoro::Task<> linkAutomatic(std::function<QCoro::Task<std::optional<qint64>>()> pick);

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordDrafts;
  friend class EnterpriseRecordChoice;

  EnterpriseRecordScreenState &m_state;
  std::optional<qint64> m_linkedAutomaticId;
  Json m_linkedSummary = Json::object();
};

}  // namespace veltro::records
