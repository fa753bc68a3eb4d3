#pragma once
// The write cycle of the enterprise configuration page without its widgets: the snapshot the page
// holds, loading, one write at a time, the pending change kept for a retry, conflicts, and the row
// merge of a save against the base, the latest and the edited document.
//
// Every write is an operation that reads the snapshot held when it runs, so a retry after a reload
// uses the reloaded revision. While a change is pending (failed), a new edit is refused until the
// change is retried or discarded, so a failed change is never silently replaced.
//
// Event-loop contract: a load or write whose editor was destroyed or whose generation changed (a
// newer load, other inputs) drops its result when it resumes.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "members/models/enterprise_configuration.h"
#include "members/services/enterprise_configuration_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

class EnterpriseConfigurationEditor : public QObject {
  Q_OBJECT

 public:
  using Operation = std::function<QCoro::Task<EnterpriseConfiguration>()>;

  static constexpr char kSavedNotice[] = "设置已保存";
  static constexpr char kReloadedText[] = "已取得最新设置，请核对后重试保存原修改";
  static constexpr char kUnreachableText[] = "暂时无法连接服务，请重试";
  static constexpr char kOtherKeyConflictText[] = "该设置已有其他修改，请重新核对";
  static constexpr char kRowConflictText[] = "同一条设置已有其他修改，请从对应位置重新编辑后保存";
  static constexpr char kChangedText[] = "当前单位或身份已变化，请返回";
  static constexpr char kPendingText[] = "上一次修改尚未保存，请先重试保存或放弃该修改";
  static constexpr char kRowIdsText[] = "设置中存在缺少编号或编号重复的行，无法合并保存，请刷新后重新编辑";

  EnterpriseConfigurationEditor(QString enterpriseId, QString token, std::optional<QString> contextId,
                                QObject *parent = nullptr);
  ~EnterpriseConfigurationEditor() override;

  // Other enterprise, token or context: everything of the old one is dropped and a load starts.
  QCoro::Task<> setInputs(QString enterpriseId, QString token, std::optional<QString> contextId);

  QCoro::Task<> load();

  // The callbacks of the section views.
  QCoro::Task<> save(Json editedConfig, QString reason);
  QCoro::Task<> publish(QString kind, Json templateRow, QString reason);
  QCoro::Task<> disable(QString templateVersionId, QString reason);
  QCoro::Task<> adoptTemplate(Json publicTemplateEntry);
  // `values` are what the handover dialog answered, with the reason under "_reason"; `openedAt` the
  // generation when the dialog opened (nothing is written when it changed meanwhile).
  QCoro::Task<> handover(Json memberRow, bool delegate, Json values, quint64 openedAt);
  QCoro::Task<> manageAccount(Json values, quint64 openedAt);
  QCoro::Task<> linkAutomaticRule(Json values, quint64 openedAt);
  // For the dialogs: the automatic rules reply, the rule save and the record preview. Their failures go
  // to the caller; a changed page fails with 409 kChangedText.
  QCoro::Task<Json> automaticOptions();
  QCoro::Task<Json> saveAutomaticRule(Json rule, QString reason, quint64 openedAt);
  QCoro::Task<Json> previewRecord(Json templateRow, QString objectId, Json recordRule);

  // Runs the pending change again; the banner's "重试保存".
  QCoro::Task<> retryPending();
  void discardPending();

  [[nodiscard]] const std::optional<EnterpriseConfiguration> &snapshot() const { return m_snapshot; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool saving() const { return m_saving; }
  [[nodiscard]] bool conflict() const { return m_conflict; }
  [[nodiscard]] bool hasPendingChange() const { return static_cast<bool>(m_pending); }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] const std::optional<QString> &notice() const { return m_notice; }
  [[nodiscard]] quint64 generation() const { return m_generation; }
  [[nodiscard]] const QString &enterpriseId() const { return m_enterpriseId; }
  [[nodiscard]] EnterpriseConfigurationService &service() { return *m_service; }

  // The document to send: `latest` with the user's changes from `base` to `edited`. "departments",
  // "members", "responsibilities" and "recordRules" merge row by row; other keys compare whole.
  // Throws EnterpriseConfigurationApiException (409) on a conflict, (400) when rows lack ids.
  [[nodiscard]] static Json mergeConfiguration(const Json &base, const Json &latest, const Json &edited);
  // The row merge of one list.
  [[nodiscard]] static Json mergeRows(const Json &base, const Json &latest, const Json &edited);
  // Equal as JSON values whatever the key order of their maps; a missing value counts as null.
  [[nodiscard]] static bool sameValue(const Json *a, const Json *b);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<> _mutate(Operation operation, bool isRetry = false);
  void _setError(const std::exception_ptr &error);
  [[nodiscard]] qint64 _revision() const { return m_snapshot ? m_snapshot->revision : 0; }
  [[nodiscard]] bool _current(const async::Guard &guard, quint64 generation) const {
    return guard && m_generation == generation;
  }

  QString m_enterpriseId;
  QString m_token;
  std::optional<QString> m_contextId;
  std::unique_ptr<EnterpriseConfigurationService> m_service;
  std::optional<EnterpriseConfiguration> m_snapshot;
  bool m_loading = false;
  bool m_saving = false;
  bool m_conflict = false;
  std::optional<QString> m_error;
  std::optional<QString> m_notice;
  Operation m_pending;
  quint64 m_generation = 0;
  async::Generation m_life;  // last: its guards die first
};

}  // namespace veltro::members
