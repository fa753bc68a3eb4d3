#pragma once
// What stands above the record's form, read from the record state it belongs to: the operating
// context section of an operating record, or the record-context tile and its folding.

#include <QString>
#include <optional>

namespace veltro::records {

class EnterpriseRecordScreenState;

// What the operating context section of an operating record shows, top to bottom (each part only
// when set): the device choice, the out-of-scope notice, the device title, the form line, the task
// line, the original responsible person, the blocked notice and the proxy reason field.
struct EnterpriseOperatingContext {
  bool deviceChoice = false;
  bool outOfScope = false;
  std::optional<QString> title;
  std::optional<QString> formLine;
  std::optional<QString> taskLine;
  std::optional<QString> responsible;
  std::optional<QString> blocked;
  bool proxyReason = false;
};

class EnterpriseRecordContext {
 public:
  static constexpr char16_t kOutOfScopeText[] = u"此设备不在当前可填范围，请返回核对岗位。";
  static constexpr char16_t kNoOperatingFormText[] = u"此设备尚未设置运行表。";
  static constexpr char16_t kManyOperatingFormsText[] = u"此设备有多份运行表，请由负责人明确适用表单。";
  static constexpr char16_t kTaskUpdatedText[] = u"任务已更新，请返回刷新后继续。";
  static constexpr char16_t kTaskOutOfRangeText[] = u"当前任务不在可办理范围。";

  explicit EnterpriseRecordContext(EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordContext(const EnterpriseRecordContext &) = delete;
  EnterpriseRecordContext &operator=(const EnterpriseRecordContext &) = delete;

  // An operating record that is new or has a routine task shows the operating context section;
  // other records the record-context tile (new) or the record summary panel (saved).
  [[nodiscard]] bool showsOperatingContext() const;
  [[nodiscard]] EnterpriseOperatingContext operatingContext() const;
  // The record-context tile: "选择记录对象", or the object's name and the form's ("直接手填"); the
  // tooltip adds the form's version. Unfolded at first only without an object; folded once a form
  // is chosen for a selected object.
  [[nodiscard]] QString contextTitle() const;
  [[nodiscard]] QString contextTooltip() const;
  [[nodiscard]] bool contextExpanded() const { return m_contextExpanded; }
  void setContextExpanded(bool expanded);

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordChoice;

  EnterpriseRecordScreenState &m_state;
  bool m_contextExpanded = true;
};

}  // namespace veltro::records
