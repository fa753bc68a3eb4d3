// The project form and the result table of a skill's workflow.

#include "work/widgets/work_bound_components.h"

#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "work/models/work_session_display.h"
#include "work/services/work_log.h"
#include "work/services/work_session_errors.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/form_field.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

namespace {

// Looks up a key and gives nullptr both when the value is no object and when the key is absent, so
// callers test one pointer. The result refers into the object passed in, which has to outlive it.
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }

// Returns a copy, and an empty object when "parameters" is missing or of another type. Callers
// keep the copy in a named local because the pointers they take with field() refer into it.
Json parametersOf(const Json &step) {
  const Json *parameters = field(step, "parameters");
  return parameters != nullptr && parameters->is_object() ? *parameters : Json::object();
}

// The text of a failure of a save or a read.
QString failureText(const std::exception_ptr &error) {
  // Rethrowing is how a stored exception gets its type back for the handlers below. The pointer
  // must not be null; both callers pass std::current_exception() from inside a catch block. An
  // exception of another type falls through the empty handler to the general text at the end.
  try {
    std::rethrow_exception(error);
  } catch (const WorkRequestException &failure) {
    return failure.message();
  } catch (const WorkFormatError &failure) {
    return failure.message();
  } catch (const net::HttpError &failure) {
    if (failure.kind() == net::HttpFailure::Timeout) return kit::texts::timedOut();
    return QStringLiteral("网络连接中断，请稍后重试。");
  } catch (...) {
  }
  return QStringLiteral("操作未完成，请稍后重试。");
}

// Null becomes a dash while an empty string stays empty, so the table shows a missing value
// differently from a blank one.
QString cellText(const Json &value) {
  if (value.is_null()) return QStringLiteral("—");
  if (value.is_string()) return json::qstr(value.get<std::string>());
  return json::textOf(value);
}

}  // namespace

// ---- Form rules.

QList<WorkFormField> workFormFields(const Json &step) {
  // Reads the field definitions leniently: no "fields" array gives an empty form, and entries that
  // are not objects are skipped. The order of the array is the order of the inputs, and later of
  // the texts matched to them by index.
  QList<WorkFormField> fields;
  const Json parameters = parametersOf(step);
  const Json *list = field(parameters, "fields");
  if (list == nullptr || !list->is_array()) return fields;
  for (const Json &definition : *list) {
    if (!definition.is_object()) continue;
    WorkFormField f;
    f.key = workText(definition, "key");
    const Json *label = field(definition, "label");
    // A missing label falls back to the key, so the input and its "please fill in" error still
    // name something.
    f.label = label != nullptr ? json::textOf(*label) : f.key;
    f.required = workFlag(definition, "required");
    f.number = workText(definition, "type") == u"number";
    // The limit is 200 when the step gives no integer. It is compared with QString::size(), which
    // counts UTF-16 units, so a character outside the basic plane uses two.
    f.maxLength = json::integerValue(field(definition, "maxLength")).value_or(200);
    fields.append(f);
  }
  return fields;
}

// Checks run in the order required, length, number, and the first failure is the one reported. The
// text is trimmed first, so spaces alone count as empty. An empty optional field passes even when
// it is a number field.
std::optional<QString> workFormFieldError(const WorkFormField &f, const QString &raw) {
  const QString text = raw.trimmed();
  if (f.required && text.isEmpty()) return QStringLiteral("请填写") + f.label;
  if (text.size() > f.maxLength) return QStringLiteral("内容过长");
  if (!text.isEmpty() && f.number) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return QStringLiteral("请输入有效数值");
  }
  return std::nullopt;
}

// Pairs fields and texts by index and stops at the shorter list. Blank texts are left out of the
// object rather than stored as empty strings. Number texts should have passed workFormFieldError()
// first, since the conversions here report no failure.
Json workFormValues(const QList<WorkFormField> &fields, const QStringList &texts) {
  Json values = Json::object();
  for (int i = 0; i < fields.size() && i < texts.size(); ++i) {
    const QString text = texts[i].trimmed();
    if (text.isEmpty()) continue;
    const std::string key = fields[i].key.toStdString();
    if (fields[i].number) {
      // Whole numbers are stored as integers and the rest as doubles: "12" gives 12, "12.5" gives
      // 12.5, and "1e3" is refused by toLongLong() and becomes 1000.0. Digits beyond the 64-bit
      // range also take the double branch.
      bool whole = false;
      const qint64 integer = text.toLongLong(&whole);
      if (whole) {
        values[key] = integer;
      } else {
        values[key] = text.toDouble();
      }
    } else {
      values[key] = text.toStdString();
    }
  }
  return values;
}

// ---- Project form.

WorkProjectForm::WorkProjectForm(Json step, Json values, qint64 revision, bool enabled, Save save,
                                 DirtyChanged dirtyChanged, QWidget *parent)
    : QWidget(parent), m_step(std::move(step)), m_values(std::move(values)), m_revision(revision), m_enabled(enabled),
      m_onSave(std::move(save)), m_onDirty(std::move(dirtyChanged)) {
  setObjectName(QStringLiteral("work-project-form"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  m_fieldColumn = new QVBoxLayout;
  m_fieldColumn->setSpacing(kit::tokens::kSpace8);
  column->addLayout(m_fieldColumn);
  auto *controls = new QWidget(this);
  auto *row = new kit::FlowLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  m_saveButton = new kit::Button(QStringLiteral("保存信息"), kit::ButtonVariant::Tonal, controls);
  m_saveButton->setObjectName(QStringLiteral("work-form-save"));
  // _save() is a coroutine started from a plain signal handler, so it runs detached and nobody
  // awaits it. It reports its outcome through the message label.
  connect(m_saveButton, &QPushButton::clicked, this, [this] { async::runDetached(lcWork, _save()); });
  m_reload = new kit::Button(QStringLiteral("载入已保存信息"), kit::ButtonVariant::Text, controls);
  m_reload->setObjectName(QStringLiteral("work-form-reload"));
  // Reloading makes no request. update() has already put the newer step and values into the
  // members, so rebuilding the inputs from them drops the local edits and shows the saved state.
  connect(m_reload, &QPushButton::clicked, this, [this] {
    _restore();
    m_message->clear();
    m_message->hide();
    if (m_onDirty) m_onDirty(false);
    refreshControls();
  });
  m_message = new QLabel(controls);
  m_message->setObjectName(QStringLiteral("work-form-message"));
  m_message->setWordWrap(true);
  m_message->hide();
  row->addWidget(m_saveButton);
  row->addWidget(m_reload);
  row->addWidget(m_message);
  column->addWidget(controls);
  // Comes after all controls are created, because _restore() ends in refreshControls(), which uses
  // both buttons.
  _restore();
  refreshControls();
}

// Tests isHidden() instead of isVisible(), so a message set with show() is returned even while the
// form or its window is not on screen.
QString WorkProjectForm::message() const { return m_message->isHidden() ? QString() : m_message->text(); }

// Rebuilds every input from m_step and m_values and clears the dirty and stale marks. m_fields and
// m_inputs are refilled together and must stay the same length and order, as _save() indexes both
// with one counter.
void WorkProjectForm::_restore() {
  // While this is set the edited handler returns early, so filling the inputs is not taken for an
  // edit by the user.
  m_restoring = true;
  // Deferred deletion keeps the old inputs alive until control returns to the event loop, so a
  // signal handler of theirs still on the stack does not lose its object.
  for (kit::FormField *input : m_inputs) input->deleteLater();
  m_inputs.clear();
  m_fields = workFormFields(m_step);
  for (int i = 0; i < m_fields.size(); ++i) {
    const WorkFormField &f = m_fields[i];
    auto *input = new kit::FormField(QStringLiteral("work-form-field-") + f.key, f.label + (f.required ? QStringLiteral(" *") : QString()),
                                     QString(), this);
    input->setObjectName(QStringLiteral("work-form-field:") + f.key);
    const Json *value = field(m_values, f.key.toStdString().c_str());
    // Strings are shown as they are, other types through textOf(), and an absent key leaves the
    // input empty.
    input->setText(value == nullptr ? QString() : value->is_string() ? json::qstr(value->get<std::string>()) : json::textOf(*value));
    if (f.number) input->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(input, &kit::FormField::edited, this, [this] {
      if (m_restoring) return;
      m_dirty = true;
      m_message->clear();
      m_message->hide();
      if (m_onDirty) m_onDirty(true);
    });
    m_fieldColumn->addWidget(input);
    m_inputs.append(input);
  }
  m_dirty = false;
  m_stale = false;
  m_restoring = false;
  refreshControls();
}

// Takes new state from the owner without discarding what is being typed. With the same revision,
// values and step the inputs are left alone, so repeated calls are harmless to edits. Changed data
// rebuilds a form without edits, while a dirty one keeps its texts and becomes stale until the
// user reloads.
void WorkProjectForm::update(Json step, Json values, qint64 revision, bool enabled) {
  m_enabled = enabled;
  const bool same = revision == m_revision && json::dumpCompact(values) == json::dumpCompact(m_values) &&
                    json::dumpCompact(step) == json::dumpCompact(m_step);
  if (!same) {
    m_step = std::move(step);
    m_values = std::move(values);
    m_revision = revision;
    // m_dirty is still set while a save is awaited. Without the m_saving test, a new revision
    // arriving in that time would be marked as a change from elsewhere.
    if (!m_dirty || m_saving) {
      _restore();
    } else {
      m_stale = true;
      m_message->setText(QStringLiteral("其他设备已更新，请核对已保存信息。"));
      m_message->show();
    }
  }
  refreshControls();
}

void WorkProjectForm::refreshControls() {
  for (kit::FormField *input : m_inputs) input->setEnabled(m_enabled && !m_saving);
  m_saveButton->setText(m_saving ? kit::texts::savingShort() : QStringLiteral("保存信息"));
  // A stale form cannot be saved: its texts were entered over an older revision and would be sent
  // over the newer one. The reload button, shown in that state, is the way out.
  m_saveButton->setEnabled(m_enabled && !m_saving && !m_stale);
  m_reload->setVisible(m_stale);
  m_reload->setEnabled(!m_saving);
}

// Validates, then sends the values through m_onSave and shows the outcome. The loop does not stop
// at the first error, so each input gets its own error text, or an empty one if it passed.
QCoro::Task<> WorkProjectForm::_save() {
  QStringList texts;
  bool valid = true;
  for (int i = 0; i < m_fields.size(); ++i) {
    texts << m_inputs[i]->text();
    const auto error = workFormFieldError(m_fields[i], texts.last());
    m_inputs[i]->setError(error.value_or(QString()));
    valid = valid && !error;
  }
  if (!valid) co_return;
  // The form may be destroyed while the save is awaited. This pointer lives in the coroutine frame
  // and is tested before any member is touched again.
  QPointer<WorkProjectForm> self(this);
  // Set before the await, so refreshControls() locks the inputs and the button and a second click
  // cannot start a parallel save.
  m_saving = true;
  m_message->clear();
  m_message->hide();
  refreshControls();
  const Json values = workFormValues(m_fields, texts);
  std::optional<QString> failure;
  try {
    co_await m_onSave(workText(m_step, "id"), values);
  } catch (...) {
    // The failure is turned into text and kept in a local, so success and failure both go on to
    // the same check of self below.
    failure = failureText(std::current_exception());
  }
  if (!self) co_return;
  if (failure) {
    // The edits stay and so does the mark: only a save that held is "已保存".
    m_message->setText(*failure);
  } else {
    m_dirty = false;
    m_message->setText(kit::texts::saved());
    if (m_onDirty) m_onDirty(false);
  }
  m_message->show();
  m_saving = false;
  refreshControls();
}

// ---- Table page.

WorkTablePageModel::WorkTablePageModel(QObject *parent) : QAbstractTableModel(parent) {}

// The table is flat, so a valid parent has no children; Qt expects 0 here for every cell of a
// table model.
int WorkTablePageModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int WorkTablePageModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant WorkTablePageModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return m_rows[index.row()].value(index.column());
  return {};
}

QVariant WorkTablePageModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return m_columns.value(section);
  return {};
}

void WorkTablePageModel::clear() {
  beginResetModel();
  m_columns.clear();
  m_rows.clear();
  endResetModel();
}

// Turns a page into text rows with the source row number in front, then applies it with the
// smallest change. Different headers reset the model. With equal headers, rows are removed,
// updated or inserted in place, so views need not rebuild from scratch.
void WorkTablePageModel::setPage(const Json &page) {
  QStringList columns{QStringLiteral("行")};
  if (const Json *list = field(page, "columns"); list != nullptr && list->is_array()) {
    for (const Json &column : *list) {
      const Json *label = field(column, "label");
      columns << (label != nullptr ? cellText(*label) : QString());
    }
  }
  QList<QStringList> rows;
  const Json *list = field(page, "rows");
  const Json *numbers = field(page, "rowNumbers");
  if (list != nullptr && list->is_array()) {
    for (size_t i = 0; i < list->size(); ++i) {
      QStringList row;
      // A list of numbers that is missing or shorter than the rows gives a dash in the first
      // column instead of failing.
      const bool numbered = numbers != nullptr && numbers->is_array() && i < numbers->size();
      row << (numbered ? cellText((*numbers)[i]) : QStringLiteral("—"));
      const Json &cells = (*list)[i];
      // Column 0 holds the row number, so model column c takes cell c - 1: column 1 shows
      // cells[0]. Short rows are filled with dashes and surplus cells are dropped, which keeps
      // each row as wide as the header.
      for (int c = 1; c < columns.size(); ++c) {
        const size_t at = size_t(c - 1);
        row << (cells.is_array() && at < cells.size() ? cellText(cells[at]) : QStringLiteral("—"));
      }
      rows << row;
    }
  }
  if (columns != m_columns) {
    beginResetModel();
    m_columns = columns;
    m_rows = rows;
    endResetModel();
    return;
  }
  // The rows both pages share are compared one by one, the rest is cut or added. Going from 20
  // rows to 7 keeps 0 to 6 and removes 7 to 19; going back updates 0 to 6 and inserts 7 to 19.
  const int keep = int(std::min(m_rows.size(), rows.size()));
  if (rows.size() < m_rows.size()) {
    beginRemoveRows({}, int(rows.size()), int(m_rows.size()) - 1);
    m_rows.resize(rows.size());
    endRemoveRows();
  }
  for (int r = 0; r < keep; ++r) {
    if (m_rows[r] == rows[r]) continue;
    m_rows[r] = rows[r];
    // Rows that did not change are skipped above, so a view repaints just the ones whose text
    // differs.
    Q_EMIT dataChanged(index(r, 0), index(r, int(m_columns.size()) - 1), {Qt::DisplayRole, Qt::ToolTipRole});
  }
  if (rows.size() > m_rows.size()) {
    beginInsertRows({}, int(m_rows.size()), int(rows.size()) - 1);
    for (qsizetype r = m_rows.size(); r < rows.size(); ++r) m_rows.append(rows[r]);
    endInsertRows();
  }
}

// ---- Data table.

WorkDataTable::WorkDataTable(Json step, QList<Json> files, LoadTable loadTable, bool enabled, QWidget *parent)
    : QWidget(parent), m_step(std::move(step)), m_files(std::move(files)), m_loadTable(std::move(loadTable)),
      m_enabled(enabled) {
  setObjectName(QStringLiteral("work-data-table"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  m_empty = new QLabel(QStringLiteral("尚无匹配的成果表格"), this);
  m_empty->setObjectName(QStringLiteral("work-table-empty"));
  column->addWidget(m_empty);
  m_picker = new kit::AppDropdownButton(this);
  m_picker->setObjectName(QStringLiteral("work-table-picker"));
  m_picker->setAccessibleName(QStringLiteral("成果表格"));
  m_picker->setDense(true);
  column->addWidget(m_picker);
  m_progress = new QProgressBar(this);
  // A range of 0 to 0 makes the bar a busy indicator, since the progress of a load is unknown.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressSlimHeight);
  column->addWidget(m_progress);
  m_errorLabel = new QLabel(this);
  m_errorLabel->setObjectName(QStringLiteral("work-table-error"));
  m_errorLabel->setWordWrap(true);
  kit::setTextColor(m_errorLabel, QStringLiteral("error"));
  column->addWidget(m_errorLabel);
  m_caption = new QLabel(this);
  m_caption->setObjectName(QStringLiteral("work-table-caption"));
  kit::setTextStyle(m_caption, kit::TextRole::BodySmall);
  column->addWidget(m_caption);
  m_model = new WorkTablePageModel(this);
  m_table = new QTableView(this);
  m_table->setObjectName(QStringLiteral("work-table"));
  m_table->setModel(m_model);
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionMode(QAbstractItemView::ContiguousSelection);
  m_table->horizontalHeader()->setDefaultSectionSize(120);
  m_table->setMinimumHeight(kit::tokens::kWorkBoundComponentsTableMinHeight);
  column->addWidget(m_table);
  m_noRows = new QLabel(QStringLiteral("此工作表没有数据行"), this);
  column->addWidget(m_noRows);
  m_pager = new QWidget(this);
  auto *pager = new QHBoxLayout(m_pager);
  pager->setContentsMargins(0, 0, 0, 0);
  m_previous = new kit::Button(QStringLiteral("‹ 上一页"), kit::ButtonVariant::Text, m_pager);
  m_previous->setObjectName(QStringLiteral("work-table-previous"));
  m_pageLabel = new QLabel(m_pager);
  m_pageLabel->setObjectName(QStringLiteral("work-table-page"));
  m_next = new kit::Button(QStringLiteral("下一页 ›"), kit::ButtonVariant::Text, m_pager);
  m_next->setObjectName(QStringLiteral("work-table-next"));
  m_reload = new kit::Button(QStringLiteral("重新读取表格"), kit::ButtonVariant::Text, m_pager);
  m_reload->setObjectName(QStringLiteral("work-table-reload"));
  pager->addWidget(m_previous);
  pager->addWidget(m_pageLabel);
  pager->addWidget(m_next);
  pager->addWidget(m_reload);
  pager->addStretch(1);
  column->addWidget(m_pager);
  connect(m_previous, &QPushButton::clicked, this, [this] { async::runDetached(lcWork, _load(offset() - 20)); });
  connect(m_next, &QPushButton::clicked, this, [this] {
    // The offset comes from the service: the next page stops at the end of the number range.
    const qint64 current = offset();
    if (current > std::numeric_limits<qint64>::max() - 20) return;
    async::runDetached(lcWork, _load(current + 20));
  });
  // Starts again at the first page and passes reset, so the digest of the page on screen is not
  // sent along.
  connect(m_reload, &QPushButton::clicked, this, [this] { async::runDetached(lcWork, _load(0, true)); });
  m_picker->setOnChanged([this](const QVariant &value) { choose(value.toString()); });
  // A single matching file is opened at once; with several the user has to pick. This stands after
  // the widgets and connections because _load() calls refresh(), which touches nearly all of them,
  // before its first await.
  const QList<Json> candidates = _files();
  if (candidates.size() == 1) {
    m_path = workFilePath(candidates.first());
    async::runDetached(lcWork, _load(0));
  }
  refresh();
}

// Filters m_files anew on each call, so the result follows the current step and files. Only paths
// under "outputs/" count.
QList<Json> WorkDataTable::_files() const {
  const Json parameters = parametersOf(m_step);
  const Json *extension = field(parameters, "fileExtension");
  QList<Json> out;
  for (const Json &file : m_files) {
    const QString path = workFilePath(file);
    if (!path.startsWith(u"outputs/")) continue;
    const QString lower = path.toLower();
    if (extension != nullptr && extension->is_string()) {
      if (!lower.endsWith(json::qstr(extension->get<std::string>()))) continue;
    } else if (!lower.endsWith(u".xlsx") && !lower.endsWith(u".xls") && !lower.endsWith(u".csv")) {
      // Without a configured ending, the spreadsheets the agent writes.
      continue;
    }
    out.append(file);
  }
  return out;
}

// The position comes from the loaded page, not from the requested offset. It is 0 without a page
// or without an integer offset in it.
qint64 WorkDataTable::offset() const {
  return m_page ? json::integerValue(field(*m_page, "offset")).value_or(0) : 0;
}

// Keeps the chosen table as long as its path is still among the candidates, and otherwise returns
// to no choice. If exactly one candidate is left, it is then opened as in the constructor.
void WorkDataTable::update(Json step, QList<Json> files, bool enabled) {
  m_step = std::move(step);
  m_files = std::move(files);
  m_enabled = enabled;
  const QList<Json> candidates = _files();
  if (m_path && std::none_of(candidates.cbegin(), candidates.cend(),
                             [&](const Json &file) { return workFilePath(file) == *m_path; })) {
    // Raising the generation makes a load still running for the removed file discard its result.
    // That load will then not clear m_loading either, so it is cleared here; otherwise the picker
    // and pager would stay disabled.
    ++m_generation;
    m_path.reset();
    m_page.reset();
    m_model->clear();
    m_loading = false;
  }
  if (!m_path && candidates.size() == 1) {
    m_path = workFilePath(candidates.first());
    async::runDetached(lcWork, _load(0));
  }
  refresh();
}

// The old page is dropped before loading, so rows of the previous file are not shown under the new
// path. A choice made while disabled or loading is ignored.
void WorkDataTable::choose(const QString &path) {
  if (!m_enabled || m_loading) return;
  m_path = path;
  m_page.reset();
  m_model->clear();
  refresh();
  async::runDetached(lcWork, _load(0, true));
}

// Loads one page of m_path. Each call takes a new generation, and only the latest may write its
// result, so an answer that arrives late cannot overwrite a newer one.
QCoro::Task<> WorkDataTable::_load(qint64 offset, bool reset) {
  if (!m_path || !m_loadTable) co_return;
  const quint64 generation = ++m_generation;
  QPointer<WorkDataTable> self(this);
  m_loading = true;
  m_error.reset();
  refresh();
  std::optional<QString> version;
  // When paging within a table, the digest of the page on screen goes to the loader, telling it
  // which content the next page is meant to continue. After a reset, or without a page, none is
  // sent.
  if (!reset && m_page) {
    const Json *source = field(*m_page, "source");
    const Json *digest = source != nullptr ? field(*source, "sha256") : nullptr;
    if (digest != nullptr && digest->is_string()) version = json::qstr(digest->get<std::string>());
  }
  std::optional<Json> page;
  std::optional<QString> failure;
  try {
    page = co_await m_loadTable(workText(m_step, "id"), *m_path, offset, version);
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  // An overtaken load leaves m_loading alone too, because the flag then belongs to the newer load
  // or was cleared by update().
  if (!self || generation != m_generation) co_return;
  if (failure) {
    m_error = failure;
    // Dropping the page disables paging and puts offset() back to 0. m_path stays, so the pager
    // remains visible and the reload button can try again.
    m_page.reset();
    m_model->clear();
  } else {
    m_page = page;
    m_model->setPage(*page);
  }
  m_loading = false;
  refresh();
}

// Derives the state of all controls from the members and changes none of them, so it can be called
// after any change of state.
void WorkDataTable::refresh() {
  const QList<Json> candidates = _files();
  m_empty->setVisible(candidates.isEmpty());
  m_picker->setVisible(!candidates.isEmpty());
  QList<kit::AppDropdownItem> items;
  for (const Json &file : candidates) items.append({workFilePath(file), workFileDisplayName(file)});
  m_picker->setItems(items);
  m_picker->setValue(m_path ? QVariant(*m_path) : QVariant());
  m_picker->setEnabled(m_enabled && !m_loading);
  m_progress->setVisible(m_loading);
  m_errorLabel->setVisible(m_error.has_value());
  m_errorLabel->setText(m_error.value_or(QString()));
  // setPage() puts the row number column in even when the page names no columns, so a count of 1
  // means there is nothing to show.
  const bool shown = m_page && m_model->columnCount() > 1;
  QString sheet;
  if (m_page) {
    const Json *source = field(*m_page, "source");
    if (source != nullptr) sheet = workText(*source, "sheet");
  }
  m_caption->setText(sheet + QStringLiteral(" · 原表行号"));
  m_caption->setVisible(shown);
  m_table->setVisible(shown);
  m_noRows->setVisible(shown && m_model->rowCount() == 0);
  m_pager->setVisible(m_path.has_value());
  m_previous->setEnabled(m_enabled && !m_loading && m_page && offset() > 0);
  m_pageLabel->setVisible(m_page.has_value());
  // Pages hold 20 rows and the label counts from 1: offset 0 is page 1 and offset 40 is page 3.
  m_pageLabel->setText(QStringLiteral("第 %1 页").arg(offset() / 20 + 1));
  m_next->setEnabled(m_enabled && !m_loading && m_page && workFlag(*m_page, "hasMore"));
  m_reload->setEnabled(m_enabled && !m_loading);
}

}  // namespace veltro::work
