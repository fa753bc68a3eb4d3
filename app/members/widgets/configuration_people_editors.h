#pragma once
// The department, member and responsibility editors of the people panel: each a configuration
// editor dialog with a required reason, answering a copy of the given row with the edited keys set
// (every other key carried over) plus "_reason". New rows get their id only when saved.

#include "foundation/json/json.h"
#include "members/widgets/configuration_editor_dialog.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

// "<prefix>-" and the microseconds since the epoch.
[[nodiscard]] QString configurationRowId(const QString &prefix);

// The state of one editor lives as long as its dialog (it is the dialog's child).
class DepartmentEditor : public QObject {
  Q_OBJECT

 public:
  DepartmentEditor(std::optional<Json> department, QList<Json> departments, QList<Json> members,
                   QWidget *parent = nullptr);
  [[nodiscard]] ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> department, QList<Json> departments,
                                               QList<Json> members, QWidget *parent);

 private:
  QList<QWidget *> fields();
  Json values() const;

  Json m_row;
  bool m_new;
  QList<Json> m_departments;
  QList<Json> m_members;
  ConfigTextController m_name;
  QString m_parent;
  QString m_manager;
  ConfigurationEditorDialog *m_dialog = nullptr;
};

class MemberEditor : public QObject {
  Q_OBJECT

 public:
  MemberEditor(std::optional<Json> member, QList<Json> departments, QList<Json> members, QWidget *parent = nullptr);
  [[nodiscard]] ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> member, QList<Json> departments,
                                               QList<Json> members, QWidget *parent);
  // The positions text split at "、", "," and "，", trimmed, blanks dropped.
  [[nodiscard]] static QStringList splitPositions(const QString &text);

 private:
  QList<QWidget *> fields();
  Json values() const;

  Json m_row;
  bool m_new;
  QList<Json> m_departments;
  QList<Json> m_members;
  ConfigTextController m_name;
  ConfigTextController m_userId;
  ConfigTextController m_positions;
  QString m_department;
  QString m_manager;
  QString m_status;
  ConfigurationEditorDialog *m_dialog = nullptr;
};

class ResponsibilityEditor : public QObject {
  Q_OBJECT

 public:
  ResponsibilityEditor(std::optional<Json> responsibility, QList<Json> members,
                       std::optional<QString> defaultPrimary, QWidget *parent = nullptr);
  [[nodiscard]] ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(std::optional<Json> responsibility, QList<Json> members,
                                               std::optional<QString> defaultPrimary, QWidget *parent);

  static const ConfigOptions &businessOptions();
  static const ConfigOptions &objectTypeOptions();
  static const ConfigOptions &permissionOptions();

 private:
  QList<QWidget *> fields();
  Json values() const;
  void toggle(QStringList &set, const QString &id, bool on);

  Json m_row;
  QList<Json> m_members;
  QString m_business;
  QString m_objectType;
  ConfigTextController m_objectId;
  ConfigTextController m_objectName;
  QString m_primary;
  QString m_coordinator;
  QString m_reviewer;
  QStringList m_collaborators;
  QStringList m_permissions;
  ConfigurationEditorDialog *m_dialog = nullptr;
};

}  // namespace veltro::members
