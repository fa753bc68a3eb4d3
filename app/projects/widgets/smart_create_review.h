#pragma once
// The review of one smart creation proposal: every field with the control its key and value call
// for, the source files under it, the fields of other kinds hidden (their values kept and
// returned). It validates and sends nothing: "保存修改" closes it with the corrected proposal.
//
// Element keys: "smart-review-dialog", "smart-field-<n>" (the control of field n), "smart-chip-<n>-<id>",
// "smart-add-<n>" (the "添加监测对象" selector), "smart-source-<n>-<m>", "smart-review-close",
// "smart-review-save".

#include "foundation/json/json.h"
#include "projects/models/project_inputs.h"
#include "projects/models/project_rows.h"
#include "kit/dialog.h"

#include <QList>
#include <QStringList>
#include <optional>

class QVBoxLayout;

namespace veltro::business {
class EnterpriseMonitoringRequirementsModel;
}

namespace veltro::projects {

// The corrected proposal: every field (shown or hidden) with its edited value.
[[nodiscard]] Json smartReviewResult(const Json &proposal, const QList<Json> &fields, const QStringList &texts,
                                     const QList<Json> &requirements);
// Whether a field shows for the proposal's kind.
[[nodiscard]] bool smartFieldVisible(const QString &key, const std::optional<QString> &kind);

class SmartProjectReviewDialog : public kit::Dialog {
  Q_OBJECT

 public:
  SmartProjectReviewDialog(Json proposal, SmartChoices choices, OpenMaterial openMaterial, QWidget *parent = nullptr);

  [[nodiscard]] bool editable() const { return m_editable; }
  [[nodiscard]] const QStringList &texts() const { return m_texts; }
  [[nodiscard]] Json result() const;
  // The field's control is shown.
  [[nodiscard]] bool fieldShown(int index) const;

 private:
  [[nodiscard]] std::optional<QString> kind() const;
  [[nodiscard]] ChoiceTable tableOf(const Json &field) const;
  void render();
  QWidget *control(int index);

  Json m_proposal;
  SmartChoices m_choices;
  OpenMaterial m_openMaterial;
  bool m_editable = false;
  QList<Json> m_fields;
  QStringList m_texts;
  business::EnterpriseMonitoringRequirementsModel *m_requirements = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_column = nullptr;
  QList<QWidget *> m_controls;
};

// Opens the review modally; none when closed without "保存修改".
[[nodiscard]] QCoro::Task<std::optional<Json>> reviewSmartProposal(QWidget *context, Json proposal, SmartChoices choices,
                                                                  OpenMaterial openMaterial);

}  // namespace veltro::projects
