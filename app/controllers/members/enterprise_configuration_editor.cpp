/*
 * Loads an enterprise's configuration as a snapshot and sends changes to it, keeping a failed
 * change for a retry. Writes other than saveAutomaticRule() go through _mutate(), which runs one
 * at a time and holds the operation in m_pending until it succeeds or is dropped. An operation
 * that needs the revision reads it when it runs, so a retry after load() builds on the newer
 * state. save() merges the base, latest and edited configurations and raises a 409 where they
 * clash. m_generation, advanced by load(), setInputs() and the destructor, marks late answers and
 * old forms as outdated.
 */
#include "controllers/members/enterprise_configuration_editor.h"

#include "foundation/async/guarded.h"
#include "utils/members/configuration_readers.h"

#include <QHash>
#include <array>
#include <vector>

namespace veltro::members {

namespace {

// The values of these keys are lists merged row by row on "id"; any other key is replaced as a
// whole.
constexpr std::array<std::string_view, 4> kMergedKeys{"departments", "members", "responsibilities", "recordRules"};

bool isMergedKey(const std::string &key) {
  for (const std::string_view merged : kMergedKeys) {
    if (key == merged) return true;
  }
  return false;
}

[[noreturn]] void raiseConflict(const char *text) {
  throw EnterpriseConfigurationApiException(QString::fromUtf8(text), 409);
}

// Equal as JSON texts would be once map keys are sorted: 2 and 2.0 differ, key order does not.
bool equalValues(const Json &a, const Json &b) {
  if (a.type() != b.type()) {
    // ordered_json types integers by sign; a text compare would not tell 2 (signed) from 2 (unsigned).
    if (a.is_number_integer() && b.is_number_integer()) {
      // The signed side must not be negative before the two are compared as unsigned, or -1 would
      // equal the largest 64-bit number.
      if (a.is_number_unsigned()) return b.get<qint64>() >= 0 && a.get<quint64>() == b.get<quint64>();
      return a.get<qint64>() >= 0 && a.get<quint64>() == b.get<quint64>();
    }
    return false;
  }
  switch (a.type()) {
    case Json::value_t::object: {
      // With equal sizes, finding each key of a in b is enough to prove that the key sets match.
      // The lookup by key is what makes the order of keys irrelevant.
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !equalValues(it.value(), *other)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      // In arrays the order counts: [1, 2] and [2, 1] differ.
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!equalValues(a[i], b[i])) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

struct Rows {
  std::vector<std::pair<QString, Json>> ordered;  // rows that are maps, in list order
  QHash<QString, qsizetype> index;                // id -> position of the row that stands for it
  bool idsUsable = true;                          // every row has an id, no id twice
};

// A null pointer or a value that is not an array gives no rows, so an absent list merges like an
// empty one.
Rows rowsOf(const Json *value) {
  Rows rows;
  if (value == nullptr || !value->is_array()) return rows;
  rows.ordered.reserve(value->size());
  for (const Json &item : *value) {
    if (!item.is_object()) continue;
    const Json *id = json::find(item, "id");
    const QString key = (id == nullptr || id->is_null()) ? QString() : json::textOf(*id);
    // Rows without an id share the empty key; the flag lets mergeRows() refuse the list before one
    // of them is lost.
    if (key.isEmpty()) rows.idsUsable = false;
    const auto existing = rows.index.constFind(key);
    if (existing != rows.index.constEnd()) {
      rows.idsUsable = false;
      rows.ordered[*existing].second = item;  // a later row takes the earlier one's place
      continue;
    }
    // Taken before the row is appended, when the size is exactly the position the row will get.
    rows.index.insert(key, qsizetype(rows.ordered.size()));
    rows.ordered.emplace_back(key, item);
  }
  return rows;
}

// The result points into rows.ordered and holds until a row is appended there, so it must not be
// kept across an append.
const Json *rowAt(const Rows &rows, const QString &id) {
  const auto it = rows.index.constFind(id);
  return it == rows.index.constEnd() ? nullptr : &rows.ordered[*it].second;
}

// Also removes "_reason" from the values, so callers must run this before they capture the values
// for sending.
QString reasonOf(Json &values) {
  QString reason;
  if (values.is_object()) {
    if (const Json *value = json::find(values, "_reason"); value != nullptr && !value->is_null()) reason = json::textOf(*value);
    values.erase("_reason");
  }
  return reason;
}

EnterpriseConfigurationApiException changedPage() {
  return EnterpriseConfigurationApiException(QString::fromUtf8(EnterpriseConfigurationEditor::kChangedText), 409);
}

}  // namespace

// A missing value equals an explicit null, so a row absent on both sides counts as unchanged.
bool EnterpriseConfigurationEditor::sameValue(const Json *a, const Json *b) {
  static const Json null;
  return equalValues(a == nullptr ? null : *a, b == nullptr ? null : *b);
}

// Applies the difference between base and edited to latest. With base A, B, latest A, B, D and
// edited A2, C, the row A becomes A2, B is removed, D stays because the edit never knew it, and C
// is appended: A2, D, C.
Json EnterpriseConfigurationEditor::mergeRows(const Json &base, const Json &latest, const Json &edited) {
  const Rows baseRows = rowsOf(&base);
  Rows latestRows = rowsOf(&latest);
  const Rows editedRows = rowsOf(&edited);
  // Rows without an id, or two rows of one id, would collapse into one and lose a row.
  if (!latestRows.idsUsable || !editedRows.idsUsable)
    throw EnterpriseConfigurationApiException(QString::fromUtf8(kRowIdsText), 400);

  // The ids of the base and then those the edit added. Rows found only in latest are not visited
  // and so pass through unchanged.
  QList<QString> ids;
  ids.reserve(qsizetype(baseRows.ordered.size() + editedRows.ordered.size()));
  for (const auto &[id, row] : baseRows.ordered) ids.append(id);
  for (const auto &[id, row] : editedRows.ordered) {
    if (!baseRows.index.contains(id)) ids.append(id);
  }

  QSet<QString> removed;
  for (const QString &id : std::as_const(ids)) {
    const Json *baseRow = rowAt(baseRows, id);
    const Json *editedRow = rowAt(editedRows, id);
    if (sameValue(baseRow, editedRow)) continue;
    const Json *latestRow = removed.contains(id) ? nullptr : rowAt(latestRows, id);
    // Clashes only if latest differs from both sides. For base 1 and edit 2, a latest of 1 or 2
    // passes and 3 raises; likewise a row deleted here but changed elsewhere raises, while one
    // already gone passes.
    if (!sameValue(latestRow, baseRow) && !sameValue(latestRow, editedRow)) raiseConflict(kRowConflictText);
    if (editedRow == nullptr) {
      // Only noted here and left out at the end; erasing it now would shift the positions stored
      // in the index.
      if (latestRow != nullptr) removed.insert(id);
    } else if (latestRow != nullptr) {
      latestRows.ordered[latestRows.index.value(id)].second = *editedRow;
    } else {
      removed.remove(id);
      latestRows.index.insert(id, qsizetype(latestRows.ordered.size()));
      latestRows.ordered.emplace_back(id, *editedRow);
    }
  }

  Json merged = Json::array();
  for (const auto &[id, row] : latestRows.ordered) {
    if (!removed.contains(id)) merged.push_back(row);
  }
  return merged;
}

Json EnterpriseConfigurationEditor::mergeConfiguration(const Json &base, const Json &latest, const Json &edited) {
  // Starting from latest keeps what others changed under keys this edit left alone.
  Json result = json::objectOrEmpty(latest);
  if (!edited.is_object()) return result;
  // Only keys present in edited are visited, so leaving a key out does not delete it. Inside a
  // merged list it is different: a base row missing from the edit is a deletion.
  for (auto it = edited.begin(); it != edited.end(); ++it) {
    const Json *baseValue = json::find(base, it.key());
    if (sameValue(&it.value(), baseValue)) continue;
    const Json *latestValue = json::find(latest, it.key());
    if (isMergedKey(it.key())) {
      static const Json none;
      result[it.key()] = mergeRows(baseValue ? *baseValue : none, latestValue ? *latestValue : none, it.value());
      continue;
    }
    // Stricter than for rows: a changed key raises as soon as latest has moved away from base,
    // even if it now equals the edit.
    if (!sameValue(latestValue, baseValue)) raiseConflict(kOtherKeyConflictText);
    result[it.key()] = it.value();
  }
  return result;
}

EnterpriseConfigurationEditor::EnterpriseConfigurationEditor(QString enterpriseId, QString token,
                                                             std::optional<QString> contextId, QObject *parent)
    : QObject(parent),
      m_enterpriseId(std::move(enterpriseId)),
      m_token(std::move(token)),
      m_contextId(std::move(contextId)),
      m_service(std::make_unique<EnterpriseConfigurationService>(m_token, m_contextId)) {}

EnterpriseConfigurationEditor::~EnterpriseConfigurationEditor() {
  ++m_generation;
  m_service->dispose();
}

QCoro::Task<> EnterpriseConfigurationEditor::setInputs(QString enterpriseId, QString token,
                                                       std::optional<QString> contextId) {
  // Equal inputs keep the snapshot and a pending change; different ones drop both, as they belong
  // to the old identity.
  if (enterpriseId == m_enterpriseId && token == m_token && contextId == m_contextId) co_return;
  m_service->dispose();
  ++m_generation;
  m_enterpriseId = std::move(enterpriseId);
  m_token = std::move(token);
  m_contextId = std::move(contextId);
  m_snapshot.reset();
  m_error.reset();
  m_notice.reset();
  m_pending = {};
  // Must be cleared before load(), which returns at once while a write is marked as running. The
  // old write finds its generation outdated and does not reset the flag itself.
  m_saving = false;
  m_conflict = false;
  m_service = std::make_unique<EnterpriseConfigurationService>(m_token, m_contextId);
  co_await load();
}

// Rethrows to sort the error by type. A 409 marks a conflict, and a 401 or 403 also drops the
// snapshot and the pending change. Other failures leave the pending change for a retry. It emits
// nothing, so the caller has to emit changed().
void EnterpriseConfigurationEditor::_setError(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const EnterpriseConfigurationApiException &failure) {
    m_error = failure.message();
    m_conflict = failure.statusCode() == 409;
    if (failure.statusCode() == 401 || failure.statusCode() == 403) {
      m_snapshot.reset();
      m_pending = {};
    }
  } catch (...) {
    m_error = QString::fromUtf8(kUnreachableText);
    m_conflict = false;
  }
}

QCoro::Task<> EnterpriseConfigurationEditor::load() {
  // A reload while a write runs would orphan the write's result; the page disables it meanwhile.
  if (m_saving) co_return;
  const async::Guard guard = m_life.guard();
  // Outdates a load that is still running: if load 1 answers after load 2 has begun, its answer is
  // ignored.
  const quint64 generation = ++m_generation;
  m_loading = true;
  m_error.reset();
  Q_EMIT changed();
  try {
    EnterpriseConfiguration snapshot = co_await m_service->load(m_enterpriseId);
    if (_current(guard, generation)) {
      m_snapshot = std::move(snapshot);
      m_conflict = false;
      // The reload succeeded, but a change still waits; the text takes the place of an error until
      // that change is retried or discarded.
      if (m_pending) m_error = QString::fromUtf8(kReloadedText);
    }
  } catch (...) {
    if (_current(guard, generation)) _setError(std::current_exception());
  }
  // After an outdated run m_loading belongs to the newer load, and after deletion there are no
  // members left to touch.
  if (!_current(guard, generation)) co_return;
  m_loading = false;
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseConfigurationEditor::_mutate(Operation operation, bool isRetry) {
  if (m_saving) co_return;
  // A new change would overwrite the one that waits, so it is refused until that one is retried or
  // discarded.
  if (!isRetry && m_pending) {
    m_error = QString::fromUtf8(kPendingText);
    Q_EMIT changed();
    co_return;
  }
  const async::Guard guard = m_life.guard();
  // Read but not advanced, so a form opened before this write keeps a valid openedAt.
  const quint64 generation = m_generation;
  m_saving = true;
  m_error.reset();
  m_notice.reset();
  // Stored before it runs, so that any failure leaves it ready for retryPending(). Only success, a
  // 401 or 403, new inputs or discardPending() clear it.
  m_pending = operation;
  Q_EMIT changed();
  try {
    EnterpriseConfiguration snapshot = co_await operation();
    if (_current(guard, generation)) {
      m_snapshot = std::move(snapshot);
      m_pending = {};
      m_conflict = false;
      m_notice = QString::fromUtf8(kSavedNotice);
    }
  } catch (...) {
    if (_current(guard, generation)) _setError(std::current_exception());
  }
  if (!_current(guard, generation)) co_return;
  m_saving = false;
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseConfigurationEditor::retryPending() {
  if (!m_pending) co_return;
  // The operation is passed by value, so the run keeps its own copy while m_pending is set again
  // or cleared.
  co_await _mutate(m_pending, true);
}

void EnterpriseConfigurationEditor::discardPending() {
  // While a write runs its outcome is still open, so it cannot be discarded.
  if (m_saving || !m_pending) return;
  m_pending = {};
  m_error.reset();
  m_conflict = false;
  Q_EMIT changed();
}

namespace {

// The operations. Each reads the editor's snapshot when it runs and touches the editor only before
// its first co_await.

QCoro::Task<EnterpriseConfiguration> runSave(EnterpriseConfigurationEditor *editor, Json base, Json edited,
                                             QString reason) {
  // The snapshot may have been dropped since save() was called; without it there is neither a
  // latest state nor a revision to write against.
  if (!editor->snapshot()) throw changedPage();
  const EnterpriseConfiguration &latest = *editor->snapshot();
  Json merged = EnterpriseConfigurationEditor::mergeConfiguration(base, latest.config, edited);
  co_return co_await editor->service().save(editor->enterpriseId(), std::move(merged), latest.revision, reason);
}

QCoro::Task<EnterpriseConfiguration> runManage(EnterpriseConfigurationEditor *editor, Json values,
                                               std::shared_ptr<bool> written) {
  // The editor can be deleted during the account write, so the guard is asked before editor is
  // used again.
  const async::Guard guard(editor);
  const QString enterpriseId = editor->enterpriseId();
  // A retry after a failed reload only reloads: the account write must not be repeated.
  if (!*written) {
    (void)co_await editor->service().manageMember(enterpriseId, values);
    *written = true;
    if (!guard) throw changedPage();
  }
  co_return co_await editor->service().load(enterpriseId);
}

}  // namespace

QCoro::Task<> EnterpriseConfigurationEditor::save(Json editedConfig, QString reason) {
  // Fixed now and kept for retries. Suppose a value was 1 and the edit left it at 1, while a
  // reload brings 5: against base 1 it counts as untouched and 5 stays. A base read again at the
  // retry would be 5, and the old 1 would overwrite it.
  const Json base = m_snapshot ? m_snapshot->config : Json::object();
  co_await _mutate([this, base, editedConfig, reason] { return runSave(this, base, editedConfig, reason); });
}

QCoro::Task<> EnterpriseConfigurationEditor::publish(QString kind, Json templateRow, QString reason) {
  co_await _mutate([this, kind, templateRow, reason] {
    // _revision() is called when the operation runs, not when it is created, so a retry after a
    // reload sends the new revision.
    return m_service->publishTemplate(m_enterpriseId, kind, templateRow, _revision(), reason);
  });
}

QCoro::Task<> EnterpriseConfigurationEditor::disable(QString templateVersionId, QString reason) {
  co_await _mutate([this, templateVersionId, reason] {
    return m_service->disableTemplate(m_enterpriseId, templateVersionId, _revision(), reason);
  });
}

QCoro::Task<> EnterpriseConfigurationEditor::adoptTemplate(Json publicTemplateEntry) {
  const Json *id = json::find(publicTemplateEntry, "id");
  const QString publicTemplateId = (id == nullptr || id->is_null()) ? QString() : json::textOf(*id);
  co_await _mutate([this, publicTemplateId] { return m_service->adoptTemplate(m_enterpriseId, publicTemplateId, _revision()); });
}

QCoro::Task<> EnterpriseConfigurationEditor::handover(Json memberRow, bool delegate, Json values, quint64 openedAt) {
  // A form opened before the last load() or change of inputs is ignored without an error. The
  // values must be an object, because the key lookups below throw on other types.
  if (openedAt != m_generation || !values.is_object()) co_return;
  const QString reason = reasonOf(values);
  // A delegation sends the form's values as they are; a handover picks out the two members and the
  // chosen responsibilities and tasks.
  if (delegate) {
    co_await _mutate([this, values, reason] { return m_service->delegate(m_enterpriseId, values, _revision(), reason); });
    co_return;
  }
  const QString from = configText(memberRow, "id");
  const QString to = configText(values, "toMemberId");
  const QStringList responsibilityIds = configStrings(values.value("responsibilityIds", Json()));
  const QStringList taskIds = configStrings(values.value("taskIds", Json()));
  co_await _mutate([this, from, to, responsibilityIds, taskIds, reason] {
    return m_service->handover(m_enterpriseId, from, to, responsibilityIds, taskIds, _revision(), reason);
  });
}

QCoro::Task<> EnterpriseConfigurationEditor::manageAccount(Json values, quint64 openedAt) {
  if (openedAt != m_generation || !values.is_object()) co_return;
  const QString reason = reasonOf(values);
  // manageMember() has no separate argument for the reason, so it goes back into the values under
  // the key "reason".
  values["reason"] = json::str(reason);
  // Shared, because the operation is copied into m_pending and again for a retry. If the write
  // succeeds and the reload after it fails, the retry's copy sees true and only reloads.
  auto written = std::make_shared<bool>(false);
  co_await _mutate([this, values, written] { return runManage(this, values, written); });
}

QCoro::Task<> EnterpriseConfigurationEditor::linkAutomaticRule(Json values, quint64 openedAt) {
  if (openedAt != m_generation || !values.is_object()) co_return;
  const QString reason = reasonOf(values);
  co_await _mutate([this, values, reason] { return m_service->linkAutomaticRule(m_enterpriseId, values, _revision(), reason); });
}

// Bypasses _mutate(): it changes no editor state, and a failure goes to the caller as an exception
// instead of to m_error.
QCoro::Task<Json> EnterpriseConfigurationEditor::automaticOptions() {
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  Json reply = co_await m_service->automaticRules(m_enterpriseId);
  if (!_current(guard, generation)) throw changedPage();
  co_return reply;
}

QCoro::Task<Json> EnterpriseConfigurationEditor::saveAutomaticRule(Json rule, QString reason, quint64 openedAt) {
  // Unlike the forms above, an outdated form raises here, because the caller waits for a reply.
  if (openedAt != m_generation) throw changedPage();
  const async::Guard guard = m_life.guard();
  (void)co_await m_service->saveAutomaticRule(m_enterpriseId, rule, reason);
  // Checked after each wait: first because m_service must not be used once the editor is gone,
  // then so that rules of a former identity are not returned.
  if (!_current(guard, openedAt)) throw changedPage();
  Json reply = co_await m_service->automaticRules(m_enterpriseId);
  if (!_current(guard, openedAt)) throw changedPage();
  co_return reply;
}

QCoro::Task<Json> EnterpriseConfigurationEditor::previewRecord(Json templateRow, QString objectId, Json recordRule) {
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  Json record = co_await m_service->previewRecordTemplate(m_enterpriseId, objectId, templateRow, recordRule);
  // A preview that answers after a reload or a change of inputs is refused, since it was made for
  // the earlier state.
  if (!_current(guard, generation)) throw changedPage();
  co_return record;
}

}  // namespace veltro::members
