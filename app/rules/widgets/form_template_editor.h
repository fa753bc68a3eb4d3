/*
 * Declares two QObject classes that hold the state of a form template and of one of its fields,
 * each working through a dialog it points to. The template editor keeps its field rows as a list
 * of Json, and the loader from its pointLoader() is what a field editor uses to fetch its sources.
 * Both offer a static open() that returns a task, so a caller awaits an optional Json instead of
 * blocking.
 */
#pragma once
// The form template editor and its field editor, both on the configuration editor dialog. The
// template is edited on a copy (unknown keys survive) and answered with "_reason"; the field editor
// loads the authorised measuring points through the page's loader, one load at a time.

#include "rules/rule_rows.h"
#include "rules/widgets/rules_panel_inputs.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {
// Forward declarations suffice because this header only stores and returns pointers to these
// types; an inline body that dereferences one would need the full definition.
class ConfigurationEditorDialog;
class ConfigTextController;
}  // namespace veltro::members

namespace veltro::rules {

using LoadPoints = std::function<QCoro::Task<QList<Json>>()>;

class TemplateFieldEditor : public QObject {
  Q_OBJECT

 public:
  TemplateFieldEditor(std::optional<Json> field, QList<Json> fields, bool maintenance, LoadPoints loadPoints,
                      QWidget *parent);
  ~TemplateFieldEditor() override;

  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  // The rows and the loader are taken by value, so the task does not depend on the caller's
  // objects while suspended. The parent is a raw pointer and gets no such protection.
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> field, QList<Json> fields, bool maintenance,
                                               LoadPoints loadPoints, QWidget *parent);

  void setSource(const QString &source);
  void setKind(const QString &kind);
  void choosePoint(const QString &key);
  QCoro::Task<> loadSources();
  [[nodiscard]] Json fieldValue() const;
  // Refers to the live member, so take a copy if the list is needed across a co_await or beyond
  // the editor's lifetime.
  [[nodiscard]] const QList<Json> &sources() const { return m_sources; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] QString activeFillMode() const;

 private:
  // Returns widgets, unlike m_fields, which holds Json rows.
  QList<QWidget *> fields();
  bool confirm();
  [[nodiscard]] Json typed(const QString &text) const;
  // Callers must handle an empty result: m_sources starts out empty, so a key in m_point can have
  // no loaded row behind it.
  [[nodiscard]] std::optional<Json> loadedPoint() const;

  Json m_field;
  bool m_isNew = true;
  QList<Json> m_fields;
  bool m_maintenance = false;
  LoadPoints m_loadPoints;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  members::ConfigTextController *m_label = nullptr;
  members::ConfigTextController *m_group = nullptr;
  members::ConfigTextController *m_unit = nullptr;
  members::ConfigTextController *m_options = nullptr;
  members::ConfigTextController *m_default = nullptr;
  members::ConfigTextController *m_conditionValue = nullptr;
  QString m_type;
  QString m_source;
  QString m_point;
  QString m_statistic;
  QString m_fillMode;
  bool m_hasDefault = false;
  bool m_required = false;
  QString m_condition;
  QList<Json> m_sources;
  bool m_loading = false;
  // No value is distinct from an empty string here, so test has_value() rather than the text.
  std::optional<QString> m_loadError;
  std::optional<QString> m_message;
  // QPointer turns null when the widget is destroyed, so check it before each use.
  QPointer<QWidget> m_conditionError;
  // A coroutine can copy this pointer before it suspends; the copy keeps the bool readable even
  // after the editor is destroyed, when no member may be touched.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class FormTemplateEditor : public QObject {
  Q_OBJECT

 public:
  FormTemplateEditor(std::optional<Json> templateRow, Json config, QList<Json> objects, bool scopeLocked,
                     RowTest canConfigure, AutomaticOptions automaticOptions, PreviewRecord previewRecord,
                     QWidget *parent);
  ~FormTemplateEditor() override;

  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> templateRow, Json config, QList<Json> objects,
                                               bool scopeLocked, RowTest canConfigure, AutomaticOptions automaticOptions,
                                               PreviewRecord previewRecord, QWidget *parent);

  [[nodiscard]] QString title() const;
  [[nodiscard]] const QList<Json> &fieldRows() const { return m_fieldRows; }
  void changeKind(const QString &kind);
  void changeObjectType(const QString &type);
  void moveField(int index, int delta);
  void removeField(int index);
  // The index is a position, not a stable identity: moveField() and removeField() are public and
  // can shift rows while this task is suspended.
  QCoro::Task<> editField(int index);
  [[nodiscard]] Json value() const;
  // The loader handed to the field editor (empty without automatic options).
  [[nodiscard]] LoadPoints pointLoader() const;

 private:
  QList<QWidget *> fields();

  Json m_template;
  // m_template is a plain Json, so whether the constructor's optional row was present needs a flag
  // of its own.
  bool m_given = false;
  Json m_config;
  QList<Json> m_objects;
  bool m_scopeLocked = false;
  RowTest m_canConfigure;
  AutomaticOptions m_automaticOptions;
  PreviewRecord m_previewRecord;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  members::ConfigTextController *m_name = nullptr;
  members::ConfigTextController *m_purpose = nullptr;
  members::ConfigTextController *m_positions = nullptr;
  members::ConfigTextController *m_attachment = nullptr;
  QString m_business;
  QString m_recordKind;
  QString m_objectType;
  bool m_typeChanged = false;
  // A single string despite the plural name, unlike the Json list in m_objects.
  QString m_objectIds;
  QString m_period;
  QList<Json> m_fieldRows;
  QString m_review;
  QString m_reviewer;
  QString m_status;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The kind labels of the field list and the field editor's kind select.
[[nodiscard]] QString templateFieldKindLabel(const QString &kind);

}  // namespace veltro::rules
