#pragma once
// What the operating record screen settles before the record screen can open an operating record:
// the workbench, the device, the routine task with its filling rights, and whether a record
// already exists. One resolution run at a time counts: each takes a generation number and goes on
// after every wait only while the screen is current and its number is the latest.
//
// Widget-free: the device picker is a callback the page gives (it waits for the page's frame and
// shows the picker over it), and closing the page is another.

#include "foundation/json/json.h"
#include "work/models/enterprise_routine_task.h"
#include "work/models/enterprise_workbench.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

struct EnterpriseOperatingRecordInputs {
  work::EnterpriseWorkService *service = nullptr;
  std::optional<work::EnterpriseWorkbench> workbench;
  std::optional<Json> object;
  QString facilityPublicId;
  QString routineTaskId;
  QString recordId;
  bool readOnly = false;
  std::function<void(const Json &reply)> onSaved;
  // True while the workspace that opened the screen is the one in force; none counts as true.
  std::function<bool()> isCurrent;
  // A change may mean that the identity context changed.
  account::AuthProvider *identityNotifier = nullptr;
};

// A device the user may choose: its key and its row.
struct EnterpriseOperatingDeviceOption {
  QString key;
  Json row;
};

class EnterpriseOperatingRecordState : public QObject {
  Q_OBJECT

 public:
  static constexpr char16_t kNoRightText[] = u"当前岗位没有填写运行记录的权限";
  static constexpr char16_t kOutOfScopeText[] = u"此设备不在当前可填写范围";
  static constexpr char16_t kTaskUnavailableText[] = u"任务信息暂不可用，请刷新后重试";
  static constexpr char16_t kTaskNotFillableText[] = u"当前任务不在可填写范围";
  static constexpr char16_t kRecordHiddenText[] = u"该周期已完成，对应记录已隐藏，请查看审批记录";
  static constexpr char16_t kRecordMissingText[] = u"完成记录暂不可读取，请刷新核对";
  static constexpr char16_t kFailureText[] = u"运行记录暂时无法打开，请重试";
  static constexpr char16_t kIdentityChangedText[] = u"当前单位或账号已变化，请返回";
  static constexpr char16_t kProgressText[] = u"正在核对当前周期与填写权限";

  // Shows the picker "选择设备" over the assets with these options; resumes with the chosen key, or
  // none when it was closed without a choice.
  using DevicePicker = std::function<QCoro::Task<std::optional<QString>>(QList<Json> assets,
                                                                         QList<EnterpriseOperatingDeviceOption> options)>;

  explicit EnterpriseOperatingRecordState(EnterpriseOperatingRecordInputs inputs, QObject *parent = nullptr);
  ~EnterpriseOperatingRecordState() override;

  void setDevicePicker(DevicePicker picker) { m_picker = std::move(picker); }
  // Called when the picker was closed without a choice: the page closes itself.
  void setCloseRequest(std::function<void()> close) { m_close = std::move(close); }

  // The screen is shown: the first run starts (once).
  void start();
  // "重试": a new run on the workbench already held.
  void retry();
  // The record screen's "刷新运行表" (existing records only): runs again and fetches the record anew.
  QCoro::Task<> refresh();
  // The page is closed: a run still waiting is dropped and the notifier is no longer heard.
  void close();

  [[nodiscard]] const EnterpriseOperatingRecordInputs &inputs() const { return m_inputs; }
  [[nodiscard]] const std::optional<work::EnterpriseWorkbench> &workbench() const { return m_workbench; }
  [[nodiscard]] const std::optional<Json> &object() const { return m_object; }
  [[nodiscard]] const std::optional<Json> &record() const { return m_record; }
  [[nodiscard]] const std::optional<work::EnterpriseRoutineTask> &routineTask() const { return m_routineTask; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] int generation() const { return m_generation; }
  // Mounted and the opener's workspace still in force.
  [[nodiscard]] bool isCurrent() const;
  // Whether "重试" is offered with the error.
  [[nodiscard]] bool canRetry() const;
  // The record screen is shown in place of the page.
  [[nodiscard]] bool resolved() const;
  // "record-" and the record's id ("null" without a record).
  [[nodiscard]] QString recordKey() const;
  // The device's "objectName", else "name", else empty.
  [[nodiscard]] QString deviceName() const;

  // Whether the workbench lets the user fill operating records at all.
  [[nodiscard]] static bool canFillOperations(const work::EnterpriseWorkbench &workbench);
  // The daily objects with exactly one operating-record template, in the workbench's order.
  [[nodiscard]] static QList<Json> candidates(const work::EnterpriseWorkbench &workbench);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> resolve();
  void identityChanged();
  [[nodiscard]] bool runCurrent(int run) const;
  void fail(int run, const QString &text);

  EnterpriseOperatingRecordInputs m_inputs;
  DevicePicker m_picker;
  std::function<void()> m_close;
  std::optional<work::EnterpriseWorkbench> m_workbench;
  std::optional<Json> m_object;
  std::optional<Json> m_record;
  std::optional<work::EnterpriseRoutineTask> m_routineTask;
  std::optional<QString> m_error;
  bool m_loading = true;
  bool m_started = false;
  bool m_mounted = true;
  bool m_identityLost = false;
  int m_generation = 0;
  QMetaObject::Connection m_identityConnection;
};

}  // namespace veltro::business
