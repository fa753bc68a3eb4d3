#pragma once
// What the archive picker page owns, without widgets: the typed query, the loaded search pages of
// one identity context (each file once), the choice in the order it was made and the limit on it.
// Answers are applied only while the picker's identity is current and no newer search (or an
// identity change, or the picker's end) overtook them; an authentication refusal empties both the
// results and the choice, so nothing of the old identity can be returned.

#include "foundation/async/guard.h"
#include "archive/models/environmental_archive_models.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::archive {

class ApiEnvironmentalArchiveRepository;

struct InspectionArchivePickerOptions {
  QString contextId;
  // True while the identity the picker was opened for is still current; none counts as true.
  std::function<bool()> isCurrent;
  QList<ArchiveMaterial> initialSelection;
  // 1 makes the page a single choice.
  int maxSelection = 100;
  QString title;
};

class InspectionArchivePickerState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 30;

  // `account` (may be null) is listened to for identity changes.
  InspectionArchivePickerState(std::shared_ptr<ApiEnvironmentalArchiveRepository> repository,
                               account::AuthProvider *account, InspectionArchivePickerOptions options,
                               QObject *parent = nullptr);
  ~InspectionArchivePickerState() override;

  [[nodiscard]] const InspectionArchivePickerOptions &options() const { return m_options; }
  [[nodiscard]] bool isCurrent() const;

  void setSearchText(const QString &text) { m_searchText = text; }
  [[nodiscard]] const QString &searchText() const { return m_searchText; }

  // The first page of the typed query, or with `more` the next page of the loaded query.
  QCoro::Task<> _load(bool more = false);
  // Starts _load from a slot.
  void load(bool more = false);
  void _identityChanged();

  // Ticks or unticks a result; false when the tick was refused (the limit is reached).
  bool choose(const ArchiveMaterial &material, bool ticked);
  [[nodiscard]] bool isChosen(qint64 fileId) const { return m_chosenIndex.contains(fileId); }
  // In the order chosen.
  [[nodiscard]] const QList<ArchiveMaterial> &chosen() const { return m_chosen; }

  [[nodiscard]] const QList<ArchiveMaterial> &results() const { return m_results; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool failed() const { return m_failed; }
  [[nodiscard]] bool hasMore() const { return m_lastPage && m_lastPage->hasMore; }
  [[nodiscard]] const QString &loadedQuery() const { return m_loadedQuery; }

 Q_SIGNALS:
  // Results, loading, failure or currency changed.
  void changed();
  void chosenChanged();

 private:
  void setChosen(QList<ArchiveMaterial> chosen);

  std::shared_ptr<ApiEnvironmentalArchiveRepository> m_repository;
  QPointer<account::AuthProvider> m_account;
  InspectionArchivePickerOptions m_options;
  QString m_searchText;
  QList<ArchiveMaterial> m_chosen;
  QHash<qint64, qsizetype> m_chosenIndex;
  QList<ArchiveMaterial> m_results;
  std::optional<ArchiveSearchPage> m_lastPage;
  QString m_loadedQuery;
  bool m_loading = false;
  bool m_failed = false;
  // Last: dies first, so an answer after the picker's end touches nothing.
  async::Generation m_generation;
};

}  // namespace veltro::archive
