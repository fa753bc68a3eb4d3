#pragma once
// The record's object and form, chosen within the record state they belong to: the objects and
// form templates on offer, the choice of domain, object, device and form, and setting up templates.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::records {

class EnterpriseRecordScreenState;

class EnterpriseRecordChoice {
 public:
  static constexpr char16_t kTemplatesNotUpdatedText[] = u"模板暂未更新，原填报内容保留，请重试。";

  explicit EnterpriseRecordChoice(EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordChoice(const EnterpriseRecordChoice &) = delete;
  EnterpriseRecordChoice &operator=(const EnterpriseRecordChoice &) = delete;

  [[nodiscard]] QList<Json> objects() const;
  [[nodiscard]] QList<Json> templates() const;
  [[nodiscard]] QList<Json> operatingTemplates() const;
  [[nodiscard]] bool canConfigure() const;
  void chooseDomain(const QString &domain);
  void chooseObject(const QString &key);
  // "" chooses free text ("直接手填").
  void chooseForm(const QString &templateId);
  // The device choice of a new operating record without a given device: another device starts a
  // fresh form without the values, link, evidence and text of the last one.
  void chooseOperatingObject(const QString &key);
  // Sets up form templates for the selected object through the workspace and takes the new list.
  QCoro::Task<> configureTemplates();

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordRoutine;

  void bindOperatingTemplate();
  [[nodiscard]] QList<Json> templateList() const;

  EnterpriseRecordScreenState &m_state;
  std::optional<QList<Json>> m_templateOverride;
};

}  // namespace veltro::records
