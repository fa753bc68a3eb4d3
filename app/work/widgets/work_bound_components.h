#pragma once
// The two workflow steps bound to data on the work agent: the project form (fields from the step's
// "fields", saved with the session's form revision) and the result table (a spreadsheet output read
// 20 rows at a time, each page asked for with the version of the page on screen, so two versions
// are never mixed). Both get everything from the workflow panel and call no service themselves.
//
// The table page is a QTableView over a model filled per page (rows inserted and removed, cells
// changed in place), so only the cells in view are painted.

#include "foundation/json/json.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QTableView;
class QVBoxLayout;

namespace veltro::kit {
class AppDropdownButton;
class Button;
class FormField;
}  // namespace veltro::kit

namespace veltro::work {

// A form field definition of a "project_form" step.
struct WorkFormField {
  QString key;
  QString label;
  bool required = false;
  bool number = false;
  qint64 maxLength = 200;
};
[[nodiscard]] QList<WorkFormField> workFormFields(const Json &step);
// The message of a field's trimmed text, or none when it is valid.
[[nodiscard]] std::optional<QString> workFormFieldError(const WorkFormField &field, const QString &text);
// The values to save: trimmed texts, blanks left out, numbers as integers or decimals.
[[nodiscard]] Json workFormValues(const QList<WorkFormField> &fields, const QStringList &texts);

class WorkProjectForm : public QWidget {
  Q_OBJECT
 public:
  using Save = std::function<QCoro::Task<>(QString stepId, Json values)>;
  using DirtyChanged = std::function<void(bool dirty)>;

  WorkProjectForm(Json step, Json values, qint64 revision, bool enabled, Save save, DirtyChanged dirtyChanged,
                  QWidget *parent = nullptr);
  // New parameters from the panel.
  void update(Json step, Json values, qint64 revision, bool enabled);

  [[nodiscard]] bool isDirty() const { return m_dirty; }
  [[nodiscard]] bool isStale() const { return m_stale; }
  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] QString message() const;
  QCoro::Task<> _save();
  void _restore();

 private:
  void refreshControls();

  Json m_step;
  Json m_values;
  qint64 m_revision = 0;
  bool m_enabled = true;
  Save m_onSave;
  DirtyChanged m_onDirty;
  QList<WorkFormField> m_fields;
  QList<kit::FormField *> m_inputs;
  QVBoxLayout *m_fieldColumn = nullptr;
  kit::Button *m_saveButton = nullptr;
  kit::Button *m_reload = nullptr;
  QLabel *m_message = nullptr;
  bool m_dirty = false;
  bool m_stale = false;
  bool m_saving = false;
  bool m_restoring = false;
};

// One page of a result table.
class WorkTablePageModel : public QAbstractTableModel {
 public:
  explicit WorkTablePageModel(QObject *parent = nullptr);
  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Brings the model to the page: rows inserted or removed at the end, cells changed in place;
  // a different set of columns is one reset.
  void setPage(const Json &page);
  void clear();

 private:
  QStringList m_columns;  // "行" first
  QList<QStringList> m_rows;
};

class WorkDataTable : public QWidget {
  Q_OBJECT
 public:
  using LoadTable = std::function<QCoro::Task<Json>(QString stepId, QString path, qint64 offset,
                                                    std::optional<QString> sha256)>;

  WorkDataTable(Json step, QList<Json> files, LoadTable loadTable, bool enabled, QWidget *parent = nullptr);
  void update(Json step, QList<Json> files, bool enabled);

  [[nodiscard]] QList<Json> _files() const;
  QCoro::Task<> _load(qint64 offset, bool reset = false);
  [[nodiscard]] const std::optional<QString> &path() const { return m_path; }
  [[nodiscard]] const std::optional<Json> &page() const { return m_page; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] WorkTablePageModel *pageModel() const { return m_model; }
  void choose(const QString &path);

 private:
  void refresh();
  [[nodiscard]] qint64 offset() const;

  Json m_step;
  QList<Json> m_files;
  LoadTable m_loadTable;
  bool m_enabled = true;
  std::optional<QString> m_path;
  std::optional<Json> m_page;
  std::optional<QString> m_error;
  bool m_loading = false;
  quint64 m_generation = 0;

  QLabel *m_empty = nullptr;
  kit::AppDropdownButton *m_picker = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_errorLabel = nullptr;
  QLabel *m_caption = nullptr;
  QTableView *m_table = nullptr;
  WorkTablePageModel *m_model = nullptr;
  QLabel *m_noRows = nullptr;
  QWidget *m_pager = nullptr;
  kit::Button *m_previous = nullptr;
  QLabel *m_pageLabel = nullptr;
  kit::Button *m_next = nullptr;
  kit::Button *m_reload = nullptr;
};

}  // namespace veltro::work
