/*
 * Holds the search results and the ticked materials of an archive picker and signals when either
 * changes. Searches run as coroutines, and a generation counter makes a search drop its answer
 * once a newer search or an identity change has overtaken it. Results and selection belong to one
 * identity context, so both are emptied when that context stops being current or the server
 * refuses access.
 */
#include "archive/controllers/inspection_archive_picker_state.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "archive/services/environmental_archive_repository.h"

#include <QSet>

VELTRO_DECLARE_LOG_AREA(lcArchivePicker)
VELTRO_LOG_AREA(lcArchivePicker, "ArchivePicker")

namespace veltro::archive {

InspectionArchivePickerState::InspectionArchivePickerState(
    std::shared_ptr<ApiEnvironmentalArchiveRepository> repository, account::AuthProvider *account,
    InspectionArchivePickerOptions options, QObject *parent)
    : QObject(parent), m_repository(std::move(repository)), m_account(account), m_options(std::move(options)) {
  if (m_options.maxSelection < 1) m_options.maxSelection = 1;
  // A later material with a file id already present replaces the earlier one in its place.
  QList<ArchiveMaterial> initial;
  // Maps a file id to its position in the list: ids 7, 9, 7 give two entries, the second 7
  // standing first and 9 after it.
  QHash<qint64, qsizetype> at;
  for (const ArchiveMaterial &material : std::as_const(m_options.initialSelection)) {
    if (const auto found = at.constFind(material.fileId); found != at.cend()) {
      initial[*found] = material;
      continue;
    }
    at.insert(material.fileId, initial.size());
    initial.append(material);
  }
  setChosen(std::move(initial));
  if (m_account) connect(m_account, &account::AuthProvider::changed, this, [this] { _identityChanged(); });
}

InspectionArchivePickerState::~InspectionArchivePickerState() = default;

// Without a callback in the options the context counts as current.
bool InspectionArchivePickerState::isCurrent() const {
  return !m_options.isCurrent || m_options.isCurrent();
}

// Rebuilds the whole index because a removal shifts the positions behind it. It emits nothing, so
// callers signal the change themselves.
void InspectionArchivePickerState::setChosen(QList<ArchiveMaterial> chosen) {
  m_chosen = std::move(chosen);
  m_chosenIndex.clear();
  for (qsizetype i = 0; i < m_chosen.size(); ++i) m_chosenIndex.insert(m_chosen.at(i).fileId, i);
}

void InspectionArchivePickerState::load(bool more) {
  async::runDetached(lcArchivePicker, _load(more));
}

QCoro::Task<> InspectionArchivePickerState::_load(bool more) {
  if (!isCurrent() || !m_repository) co_return;
  // A further page needs a finished first one; a fresh search may start while another is running
  // and overtakes it.
  if (more && (m_loading || !m_lastPage || !m_lastPage->hasMore)) co_return;
  // The cursor belongs to the query that produced it, so paging keeps that query even if the
  // search field has been edited since.
  const QString query = more ? m_loadedQuery : m_searchText.trimmed();
  const std::optional<QString> cursor = more ? m_lastPage->nextCursor : std::nullopt;
  m_generation.next();
  const async::Guard guard = m_generation.guard();
  m_loading = true;
  m_failed = false;
  Q_EMIT changed();
  // The local copy keeps the repository alive across the suspension.
  const std::shared_ptr<ApiEnvironmentalArchiveRepository> repository = m_repository;
  try {
    const ArchiveSearchPage page =
        co_await repository->search(m_options.contextId, query, std::nullopt, cursor, kPageSize);
    if (!guard || !isCurrent()) co_return;
    if (!more) m_results.clear();
    QSet<qint64> listed;
    for (const ArchiveMaterial &material : std::as_const(m_results)) listed.insert(material.fileId);
    for (const ArchiveMaterial &material : page.items) {
      // A file already listed, from an earlier page or this one, keeps its first entry.
      if (listed.contains(material.fileId)) continue;
      listed.insert(material.fileId);
      m_results.append(material);
    }
    m_lastPage = page;
    m_loadedQuery = query;
    m_loading = false;
    Q_EMIT changed();
  } catch (const api::ApiException &error) {
    if (!guard) co_return;
    // Results, last page and loaded query stay after an ordinary failure, so the same page can be
    // requested again.
    m_failed = true;
    m_loading = false;
    const bool refused = dynamic_cast<const api::AuthException *>(&error) != nullptr || error.errorCode() == 401 ||
                         error.errorCode() == 403;
    if (refused) {
      m_results.clear();
      m_lastPage.reset();
      setChosen({});
      Q_EMIT chosenChanged();
    }
    Q_EMIT changed();
  } catch (const std::exception &error) {
    if (!guard) co_return;
    qCWarning(lcArchivePicker) << "search failed:" << error.what();
    m_failed = true;
    m_loading = false;
    Q_EMIT changed();
  }
}

void InspectionArchivePickerState::_identityChanged() {
  if (isCurrent()) return;
  // Advancing the generation first makes a search still in flight discard its answer instead of
  // refilling the emptied list.
  m_generation.next();
  m_results.clear();
  m_lastPage.reset();
  m_loading = false;
  setChosen({});
  Q_EMIT chosenChanged();
  Q_EMIT changed();
}

// Returns whether the material is ticked afterwards. With a limit of 3 and three chosen, a fourth
// returns false and emits nothing.
bool InspectionArchivePickerState::choose(const ArchiveMaterial &material, bool ticked) {
  if (!ticked) {
    if (!isChosen(material.fileId)) return false;
    QList<ArchiveMaterial> rest = m_chosen;
    rest.removeAt(m_chosenIndex.value(material.fileId));
    setChosen(std::move(rest));
    Q_EMIT chosenChanged();
    return false;
  }
  if (isChosen(material.fileId)) return true;
  // With a limit of one, a new tick replaces the previous choice instead of being turned down.
  if (m_options.maxSelection == 1) {
    setChosen({material});
  } else if (m_chosen.size() < m_options.maxSelection) {
    QList<ArchiveMaterial> more = m_chosen;
    more.append(material);
    setChosen(std::move(more));
  } else {
    return false;
  }
  Q_EMIT chosenChanged();
  return true;
}

}  // namespace veltro::archive
