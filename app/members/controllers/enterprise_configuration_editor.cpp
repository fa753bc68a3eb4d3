#include "members/controllers/enterprise_configuration_editor.h"

#include "foundation/async/guarded.h"
#include "members/utils/configuration_readers.h"

#include <array>
#include <deque>
#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltro::members {

namespace {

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
      if (a.is_number_unsigned()) return b.get<qint64>() >= 0 && a.get<quint64>() == b.get<quint64>();
      return a.get<qint64>() >= 0 && a.get<quint64>() == b.get<quint64>();
    }
    return false;
  }
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Rows mostly share their key order: take the member at the same place, look up only when it differs.
      const auto &left = a.get_ref<const Json::object_t &>();
      const auto &right = b.get_ref<const Json::object_t &>();
      auto same = right.begin();
      for (auto it = left.begin(); it != left.end(); ++it, ++same) {
        const Json *other = nullptr;
        if (same->first == it->first) {
          other = &same->second;
        } else {
          const auto found = right.find(it->first);
          if (found == right.end()) return false;
          other = &found->second;
        }
        if (!equalValues(it->second, *other)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      const auto &left = a.get_ref<const Json::array_t &>();
      const auto &right = b.get_ref<const Json::array_t &>();
      if (left.size() != right.size()) return false;
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (!equalValues(left[i], right[i])) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

// The rows of one side: pointers into its document, which outlives the merge, so no row is copied
// until the merged list is built. Ids are the text form of "id", viewed in place where it is a text.
// The lookups live in one arena per merge: thousands of small nodes freed one by one cost more than
// the merge itself.
struct Rows {
  explicit Rows(std::pmr::memory_resource *arena) : ordered(arena), index(arena) {}
  std::pmr::vector<std::pair<std::string_view, const Json *>> ordered;  // rows that are maps, in list order
  std::pmr::unordered_map<std::string_view, std::size_t> index;         // id -> position of its row
  std::deque<std::string> ownedIds;                                      // text forms of ids that are no text
  bool idsUsable = true;                                                 // every row has an id, no id twice
};

void fillRows(Rows &rows, const Json *value) {
  if (value == nullptr || !value->is_array()) return;
  rows.ordered.reserve(value->size());
  rows.index.reserve(value->size());
  for (const Json &item : *value) {
    if (!item.is_object()) continue;
    const Json *id = json::find(item, "id");
    std::string_view key;
    if (id != nullptr && id->is_string()) {
      key = id->get_ref<const std::string &>();
    } else if (id != nullptr && !id->is_null()) {
      key = rows.ownedIds.emplace_back(json::textOf(*id).toStdString());
    }
    if (key.empty()) rows.idsUsable = false;
    const auto [existing, added] = rows.index.try_emplace(key, rows.ordered.size());
    if (!added) {
      rows.idsUsable = false;
      rows.ordered[existing->second].second = &item;  // a later row takes the earlier one's place
      continue;
    }
    rows.ordered.emplace_back(key, &item);
  }
}

const Json *rowAt(const Rows &rows, std::string_view id) {
  const auto it = rows.index.find(id);
  return it == rows.index.end() ? nullptr : rows.ordered[it->second].second;
}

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

bool EnterpriseConfigurationEditor::sameValue(const Json *a, const Json *b) {
  static const Json null;
  return equalValues(a == nullptr ? null : *a, b == nullptr ? null : *b);
}

Json EnterpriseConfigurationEditor::mergeRows(const Json &base, const Json &latest, const Json &edited) {
  const auto rowCount = [](const Json &list) { return list.is_array() ? list.size() : std::size_t(0); };
  // Room for the three lists' positions and lookup nodes; the arena takes more if the guess is short.
  std::pmr::monotonic_buffer_resource arena((rowCount(base) + rowCount(latest) + rowCount(edited)) * 96 + 1024);
  Rows baseRows(&arena), latestRows(&arena), editedRows(&arena);
  fillRows(baseRows, &base);
  fillRows(latestRows, &latest);
  fillRows(editedRows, &edited);
  // Rows without an id, or two rows of one id, would collapse into one and lose a row.
  if (!latestRows.idsUsable || !editedRows.idsUsable)
    throw EnterpriseConfigurationApiException(QString::fromUtf8(kRowIdsText), 400);

  // The base ids in base order, then the ids the user added, in edited order.
  auto visit = [&](std::string_view id) {
    const Json *baseRow = rowAt(baseRows, id);
    const Json *editedRow = rowAt(editedRows, id);
    if (sameValue(baseRow, editedRow)) return;
    const auto latestAt = latestRows.index.find(id);
    const Json *latestRow = latestAt == latestRows.index.end() ? nullptr : latestRows.ordered[latestAt->second].second;
    if (!sameValue(latestRow, baseRow) && !sameValue(latestRow, editedRow)) raiseConflict(kRowConflictText);
    if (latestAt != latestRows.index.end()) {
      latestRows.ordered[latestAt->second].second = editedRow;  // none: removed
    } else if (editedRow != nullptr) {
      latestRows.index.emplace(id, latestRows.ordered.size());
      latestRows.ordered.emplace_back(id, editedRow);
    }
  };
  for (const auto &entry : baseRows.ordered) visit(entry.first);
  for (const auto &entry : editedRows.ordered) {
    if (!baseRows.index.contains(entry.first)) visit(entry.first);
  }

  Json merged = Json::array();
  merged.get_ref<Json::array_t &>().reserve(latestRows.ordered.size());
  for (const auto &entry : latestRows.ordered) {
    if (entry.second != nullptr) merged.push_back(*entry.second);
  }
  return merged;
}

Json EnterpriseConfigurationEditor::mergeConfiguration(const Json &base, const Json &latest, const Json &edited) {
  // The keys the user changed, with their new values; everything else stays as the latest has it.
  std::vector<std::pair<std::string, Json>> changes;
  if (edited.is_object()) {
    for (auto it = edited.begin(); it != edited.end(); ++it) {
      const Json *baseValue = json::find(base, it.key());
      if (sameValue(&it.value(), baseValue)) continue;
      const Json *latestValue = json::find(latest, it.key());
      if (isMergedKey(it.key())) {
        static const Json none;
        changes.emplace_back(it.key(), mergeRows(baseValue ? *baseValue : none, latestValue ? *latestValue : none, it.value()));
        continue;
      }
      if (!sameValue(latestValue, baseValue)) raiseConflict(kOtherKeyConflictText);
      changes.emplace_back(it.key(), it.value());
    }
  }
  Json result = Json::object();
  // The members of a map live in one vector whose pairs (of a const key) are copied, not moved, when it
  // grows: without room made first, every list merged so far would be copied again on each growth.
  result.get_ref<Json::object_t &>().reserve((latest.is_object() ? latest.size() : 0) + changes.size());
  if (latest.is_object()) {
    for (auto it = latest.begin(); it != latest.end(); ++it) {
      auto change = std::find_if(changes.begin(), changes.end(), [&](const auto &entry) { return entry.first == it.key(); });
      if (change == changes.end()) {
        result[it.key()] = it.value();
      } else {
        result[it.key()] = std::move(change->second);
        changes.erase(change);
      }
    }
  }
  for (auto &[key, value] : changes) result[key] = std::move(value);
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
  m_saving = false;
  m_conflict = false;
  m_service = std::make_unique<EnterpriseConfigurationService>(m_token, m_contextId);
  co_await load();
}

void EnterpriseConfigurationEditor::_setError(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const EnterpriseConfigurationApiException &failure) {
    // Server texts may be technical (a status, a stack trace): those read as the fixed text.
    m_error = serviceFailureText(failure.message(), failure.statusCode(), QString::fromUtf8(kUnreachableText));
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
  const quint64 generation = ++m_generation;
  m_loading = true;
  m_error.reset();
  Q_EMIT changed();
  try {
    EnterpriseConfiguration snapshot = co_await m_service->load(m_enterpriseId);
    if ((guard && _current(guard, generation))) {
      m_snapshot = std::move(snapshot);
      m_conflict = false;
      if (m_pending) m_error = QString::fromUtf8(kReloadedText);
    }
  } catch (...) {
    if ((guard && _current(guard, generation))) {
      // A failed reload after a conflict proves nothing about the server's revision: the conflict
      // stays, so the next retry reloads again instead of saving against the stale snapshot.
      const bool conflicted = m_conflict && m_pending;
      _setError(std::current_exception());
      if (conflicted && m_pending) m_conflict = true;
    }
  }
  if (!(guard && _current(guard, generation))) co_return;
  m_loading = false;
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseConfigurationEditor::_mutate(Operation operation, bool isRetry) {
  if (m_saving) co_return;
  if (!isRetry && m_pending) {
    m_error = QString::fromUtf8(kPendingText);
    Q_EMIT changed();
    co_return;
  }
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  m_saving = true;
  m_error.reset();
  m_notice.reset();
  m_pending = operation;
  Q_EMIT changed();
  try {
    EnterpriseConfiguration snapshot = co_await operation();
    if ((guard && _current(guard, generation))) {
      m_snapshot = std::move(snapshot);
      m_pending = {};
      m_conflict = false;
      m_notice = QString::fromUtf8(kSavedNotice);
    }
  } catch (...) {
    if ((guard && _current(guard, generation))) _setError(std::current_exception());
  }
  if (!(guard && _current(guard, generation))) co_return;
  m_saving = false;
  Q_EMIT changed();
}

QCoro::Task<> EnterpriseConfigurationEditor::retryPending() {
  if (!m_pending) co_return;
  // Until a reload succeeds after a conflict, retrying means reloading.
  if (m_conflict) {
    co_await load();
    co_return;
  }
  co_await _mutate(m_pending, true);
}

void EnterpriseConfigurationEditor::discardPending() {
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
  if (!editor->snapshot()) throw changedPage();
  const EnterpriseConfiguration &latest = *editor->snapshot();
  Json merged = EnterpriseConfigurationEditor::mergeConfiguration(base, latest.config, edited);
  co_return co_await editor->service().save(editor->enterpriseId(), std::move(merged), latest.revision, reason);
}

QCoro::Task<EnterpriseConfiguration> runManage(EnterpriseConfigurationEditor *editor, Json values,
                                               std::shared_ptr<bool> written) {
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
  const Json base = m_snapshot ? m_snapshot->config : Json::object();
  co_await _mutate([this, base, editedConfig, reason] { return runSave(this, base, editedConfig, reason); });
}

QCoro::Task<> EnterpriseConfigurationEditor::publish(QString kind, Json templateRow, QString reason) {
  co_await _mutate([this, kind, templateRow, reason] {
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
  if (openedAt != m_generation || !values.is_object()) co_return;
  const QString reason = reasonOf(values);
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
  values["reason"] = json::str(reason);
  auto written = std::make_shared<bool>(false);
  co_await _mutate([this, values, written] { return runManage(this, values, written); });
}

QCoro::Task<> EnterpriseConfigurationEditor::linkAutomaticRule(Json values, quint64 openedAt) {
  if (openedAt != m_generation || !values.is_object()) co_return;
  const QString reason = reasonOf(values);
  co_await _mutate([this, values, reason] { return m_service->linkAutomaticRule(m_enterpriseId, values, _revision(), reason); });
}

QCoro::Task<Json> EnterpriseConfigurationEditor::automaticOptions() {
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  Json reply = co_await m_service->automaticRules(m_enterpriseId);
  if (!(guard && _current(guard, generation))) throw changedPage();
  co_return reply;
}

QCoro::Task<Json> EnterpriseConfigurationEditor::saveAutomaticRule(Json rule, QString reason, quint64 openedAt) {
  if (openedAt != m_generation) throw changedPage();
  const async::Guard guard = m_life.guard();
  (void)co_await m_service->saveAutomaticRule(m_enterpriseId, rule, reason);
  if (!(guard && _current(guard, openedAt))) throw changedPage();
  Json reply = co_await m_service->automaticRules(m_enterpriseId);
  if (!(guard && _current(guard, openedAt))) throw changedPage();
  co_return reply;
}

QCoro::Task<Json> EnterpriseConfigurationEditor::previewRecord(Json templateRow, QString objectId, Json recordRule) {
  const async::Guard guard = m_life.guard();
  const quint64 generation = m_generation;
  Json record = co_await m_service->previewRecordTemplate(m_enterpriseId, objectId, templateRow, recordRule);
  if (!(guard && _current(guard, generation))) throw changedPage();
  co_return record;
}

}  // namespace veltro::members
