#pragma once
// A new case (事项) about one business object, without a view: the candidate objects, the workflow
// templates that apply, the cited materials and captures, the due time, the checks and the
// "create_case" send. One request id is kept for the screen until a send succeeds, so a retry after
// a lost reply cannot create the case twice.

#include "business/controllers/enterprise_case_state.h"
#include "foundation/async/guard.h"
#include "work/models/enterprise_workbench.h"

#include <QDateTime>
#include <QObject>

namespace veltro::business {

struct EnterpriseCaseCreateInputs {
  work::EnterpriseWorkService *service = nullptr;
  work::EnterpriseWorkbench workbench = work::EnterpriseWorkbench::fromJson(Json::object());
  std::function<bool()> isCurrent;
  std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()> pickMaterials;
  std::optional<Json> initialObject;
  std::optional<Json> suggestedFields;
  std::function<QCoro::Task<std::optional<EnterpriseCaseCapture>>(EnterpriseCaseCaptureRequest)> captureEvidence;
  bool deviceRepair = false;
  std::function<QCoro::Task<QList<Json>>(Json scope)> configureWorkflowTemplates;
};

class EnterpriseCaseCreateState : public QObject {
  Q_OBJECT

 public:
  using Inputs = EnterpriseCaseCreateInputs;

  static constexpr char16_t kMissingText[] = u"请填写事项名称、实际情况，并选择业务对象";
  static constexpr char16_t kNoObjectText[] = u"请先选择业务对象";
  static constexpr char16_t kSaveFailedText[] = u"暂未提交，填写内容仍保留，请重试。";
  static constexpr char16_t kConfigureFailedText[] = u"流程暂未更新，填写内容仍保留。";

  explicit EnterpriseCaseCreateState(Inputs inputs, QObject *parent = nullptr);
  ~EnterpriseCaseCreateState() override;

  // "objectType" else "type" else "project", ":", the text of "objectId" else "id".
  [[nodiscard]] static QString objectKey(const Json &row);
  [[nodiscard]] static QString objectIdOf(const Json &row);
  [[nodiscard]] static QString objectTypeOf(const Json &row);

  [[nodiscard]] const Inputs &inputs() const { return m_inputs; }
  [[nodiscard]] bool current() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }
  [[nodiscard]] QList<Json> objects() const;
  [[nodiscard]] QList<Json> applicableWorkflows() const;
  [[nodiscard]] QString uiDraft() const;
  [[nodiscard]] bool dirty() const { return current() && uiDraft() != m_initialUiDraft; }
  [[nodiscard]] bool canConfigure() const;

  [[nodiscard]] const QString &title() const { return m_title; }
  [[nodiscard]] const QString &requirements() const { return m_requirements; }
  [[nodiscard]] const QString &domain() const { return m_domain; }
  [[nodiscard]] const std::optional<Json> &selected() const { return m_selected; }
  [[nodiscard]] const std::optional<QString> &templateId() const { return m_templateId; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] const std::optional<QDateTime> &due() const { return m_due; }
  [[nodiscard]] bool saving() const { return m_saving; }
  [[nodiscard]] const QList<archive::ArchiveMaterial> &cited() const { return m_cited; }
  [[nodiscard]] const QString &requestId() const { return m_requestId; }
  // The fields "create_case" sends (without the service's own).
  [[nodiscard]] Json fields(bool draft) const;

  // The local copy of the entries: one per opener (its object, or none), with the request id, so a
  // send retried after a restart is still the same request.
  [[nodiscard]] QString localCopyKey() const;
  [[nodiscard]] Json localCopy() const;
  void restoreLocalCopy(const Json &copy);

  void setTitle(const QString &text);
  void setRequirements(const QString &text);
  void setDomain(const QString &domain);
  void selectObject(const QString &key);
  void setTemplateId(const std::optional<QString> &id);
  // 23:59 of `day` in the machine's local time.
  void setDueDay(const QDate &day);
  void removeCitation(qint64 fileId);

  QCoro::Task<> cite();
  QCoro::Task<> capture();
  QCoro::Task<> configureWorkflow();
  // Resumes with the created case; none when nothing was created.
  QCoro::Task<std::optional<work::EnterpriseCase>> save(bool draft);

 Q_SIGNALS:
  void changed();

 private:
  void addCitation(const archive::ArchiveMaterial &material);

  Inputs m_inputs;
  QString m_title;
  QString m_requirements;
  QString m_domain = QStringLiteral("operations");
  std::optional<Json> m_selected;
  std::optional<QString> m_templateId;
  std::optional<QString> m_error;
  std::optional<QList<Json>> m_configured;
  std::optional<QDateTime> m_due;
  bool m_saving = false;
  QList<archive::ArchiveMaterial> m_cited;
  QList<EnterpriseCaseCapture> m_captures;
  QString m_initialUiDraft;
  QString m_requestId;
  async::Generation m_life;
};

}  // namespace veltro::business
