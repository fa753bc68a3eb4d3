#pragma once
// The fill preview of a form template: its fields with their fixed defaults, or, for an object
// linked to an automatic rule, the values the service would record. Requests are numbered and only
// the latest answer counts; nothing is written.

#include "rules/rule_rows.h"
#include "rules/widgets/rules_panel_inputs.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace veltro::rules {

class FormTemplatePreview : public QWidget {
  Q_OBJECT

 public:
  FormTemplatePreview(Json templateRow, Json config, QList<Json> objects, PreviewRecord onPreviewRecord,
                      std::optional<Json> recordRule, QWidget *parent = nullptr);
  ~FormTemplatePreview() override;

  [[nodiscard]] bool usesSource() const;
  [[nodiscard]] const QList<Json> &previewObjectRows() const { return m_previewObjects; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] int generation() const { return m_generation; }
  [[nodiscard]] Json previewValues() const;

  void setRecordStyle(bool recordStyle);
  void chooseObject(const QString &objectId);
  QCoro::Task<> load();

 private:
  void rebuild();

  Json m_template;
  Json m_config;
  QList<Json> m_objects;
  PreviewRecord m_onPreviewRecord;
  std::optional<Json> m_recordRule;
  QList<Json> m_previewObjects;
  bool m_recordStyle = true;
  QString m_objectId;
  std::optional<Json> m_preview;
  bool m_loading = false;
  std::optional<QString> m_error;
  int m_generation = 0;
  QVBoxLayout *m_layout = nullptr;
  QWidget *m_body = nullptr;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Shows the preview in a dialog with its one action "返回设置".
QCoro::Task<> openFormTemplatePreview(QWidget *parent, Json templateRow, Json config, QList<Json> objects,
                                      PreviewRecord onPreviewRecord, std::optional<Json> recordRule);

}  // namespace veltro::rules
