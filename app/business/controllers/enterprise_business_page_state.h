#pragma once
// The state of the business domain page, free of widgets: the shown workbench document, the domain
// and its filters, the load with its generation, the names of linked files and the material sets
// open in the detail surface. The page (EnterpriseBusinessScreen) renders it and calls it; every
// asynchronous step re-tests the owner's life, the identity test and the load generation after each
// wait, so a stale answer changes nothing.

#include "foundation/async/guard.h"
#include "foundation/async/shared_task.h"
#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "work/models/enterprise_workbench.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

// What the builder asks the page to show: the shell hosts it as "日常管理" and opens business
// pages with one of these.
struct EnterpriseBusinessRequest {
  QString domain = QStringLiteral("permits");
  std::optional<Json> responsibility;
  std::optional<QString> referenceKind;  // "project", "asset" or "business_entry"
  std::optional<QString> referenceId;    // its presence switches reference mode on
  bool readOnly = false;
  bool deviceHistory = false;
  // Given when the user may upload files: enables the upload panel, smart creation receives it.
  std::function<QCoro::Task<>()> onUpload;
  // Given to managers only: "AI自查".
  std::function<void()> onSelfCheck;
};

struct EnterpriseBusinessPageInputs {
  using MaterialMetadata = std::function<QCoro::Task<archive::ArchiveMaterial>(qint64 fileId)>;
  using MaterialSnapshot = std::function<QCoro::Task<std::optional<archive::ArchiveMaterial>>(qint64 fileId)>;

  work::EnterpriseWorkService *service = nullptr;  // lent
  QString contextId;
  std::function<bool()> isCurrent;
  MaterialMetadata onMaterialMetadata;
  MaterialSnapshot onMaterialSnapshot;  // may be absent
};

class EnterpriseBusinessPageState : public QObject {
  Q_OBJECT

 public:
  static constexpr char16_t kLoadFailedText[] = u"业务资料暂未加载，请重试。";
  static constexpr char16_t kNotCurrentText[] = u"当前单位或身份已变化，请返回";

  EnterpriseBusinessPageState(EnterpriseBusinessPageInputs inputs, EnterpriseBusinessRequest request,
                              QObject *parent = nullptr);
  ~EnterpriseBusinessPageState() override;

  [[nodiscard]] const EnterpriseBusinessPageInputs &inputs() const { return m_inputs; }
  [[nodiscard]] const EnterpriseBusinessRequest &request() const { return m_request; }
  [[nodiscard]] work::EnterpriseWorkService *service() const { return m_inputs.service; }

  [[nodiscard]] const std::optional<work::EnterpriseWorkbench> &_workbench() const { return m_workbench; }
  [[nodiscard]] const QString &_domain() const { return m_domain; }
  [[nodiscard]] const std::optional<Json> &_responsibility() const { return m_responsibility; }
  [[nodiscard]] bool _loading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &_error() const { return m_error; }
  [[nodiscard]] quint64 _generation() const { return m_generation; }
  [[nodiscard]] const QStringList &_visitedDomains() const { return m_visited; }
  [[nodiscard]] const QString &_query() const { return m_query; }
  [[nodiscard]] const std::optional<QString> &_year() const { return m_year; }
  [[nodiscard]] const QString &_wasteCategory() const { return m_wasteCategory; }
  [[nodiscard]] const QString &_monitoringDateBasis() const { return m_monitoringDateBasis; }
  [[nodiscard]] const QHash<qint64, archive::ArchiveMaterial> &_materials() const { return m_materials; }
  [[nodiscard]] QList<qint64> _materialLoadIds() const { return m_materialLoads.keys(); }
  [[nodiscard]] const QSet<qint64> &_materialFailures() const { return m_materialFailures; }
  [[nodiscard]] int _namesRevision() const { return m_namesRevision; }
  [[nodiscard]] QList<qint64> _materialSetFileIds() const;
  [[nodiscard]] int materialSetDepth() const { return static_cast<int>(m_materialSets.size()); }
  [[nodiscard]] std::optional<QString> _openedProjectId() const;
  [[nodiscard]] bool isWasteYearExpanded(const QString &category, const QString &year) const;
  [[nodiscard]] bool referenceMode() const { return m_request.referenceId.has_value(); }

  // --- Operations of the page.
  [[nodiscard]] bool _current() const;
  [[nodiscard]] bool _canFill() const;
  [[nodiscard]] bool isManager() const;
  [[nodiscard]] bool _matchesResponsibility(const Json &row, bool entity = false) const;
  [[nodiscard]] bool _referenced(const QString &kind, const Json &row) const;
  [[nodiscard]] bool _referenceAvailable() const;
  // The tabs' domains (no "layout" for managers), in table order.
  [[nodiscard]] QStringList visibleDomains() const;
  // The domains `enterpriseCanViewBusiness` allows, without the manager rule.
  [[nodiscard]] QStringList allowedDomains() const;

  // Loads the workbench; a call during a running load is remembered and run when it ends.
  QCoro::Task<> _load();
  void _selectDomain(const QString &key);
  void clearResponsibility();
  void setQuery(const QString &text);
  void setYear(const std::optional<QString> &year);
  // A value of the filter menu: "year:all", "year:<y>", "date:<basis>", "waste:<category>".
  void chooseFilter(const QString &value);
  void setWasteCategory(const QString &category);
  void toggleWasteYear(const QString &category, const QString &year);

  // Shows a document as an applied load does (fails on a malformed row, changing nothing).
  void adoptWorkbench(work::EnterpriseWorkbench workbench);
  // New parameters from the builder.
  void setRequest(EnterpriseBusinessRequest request);
  void setService(work::EnterpriseWorkService *service, const QString &contextId);
  // Each notification of the identity: a page no longer current drops everything.
  void identityChanged();

  // --- Names.
  [[nodiscard]] QList<qint64> _linkedFileIds() const;
  [[nodiscard]] QList<qint64> _wasteUnassignedFileIds() const;
  QCoro::Task<> _loadMaterialNames(std::optional<QList<qint64>> fileIds = std::nullopt, bool retry = false);
  [[nodiscard]] bool _namesLoading() const;
  [[nodiscard]] bool _namesFailed() const;
  [[nodiscard]] QList<qint64> failedLinkedIds() const;
  [[nodiscard]] bool isNameLoading(qint64 id) const { return m_materialLoads.contains(id); }
  // The display name of a file: its original name, else its display name, "附件 <id>" unnamed.
  [[nodiscard]] QString _materialTitle(qint64 id) const;
  [[nodiscard]] archive::ArchiveMaterial materialFor(qint64 id) const;
  // Fresh names for `ids` (the editors' materials resolver).
  QCoro::Task<QList<archive::ArchiveMaterial>> _projectMaterials(QList<qint64> ids);
  // Material views stack: the one below is restored when the upper one closes.
  void pushMaterialSet(const QList<qint64> &ids, const std::optional<QString> &projectId = std::nullopt);
  void popMaterialSet();

  // --- Rows of the sections.
  [[nodiscard]] QList<Json> domainEntries() const;
  [[nodiscard]] QList<Json> shownEntries() const;
  // The same as positions in domainEntries() (what a keystroke recomputes).
  [[nodiscard]] QList<qsizetype> shownEntryRows() const;
  [[nodiscard]] QStringList _entryYears(const Json &entry) const;
  // Years of the domain's entries (filter menu), newest first.
  [[nodiscard]] QStringList filterYears() const;
  // Years of the device-history chips (entries and operations records), newest first.
  [[nodiscard]] QStringList pageYears() const;
  [[nodiscard]] QList<Json> maintenanceReminders() const;
  [[nodiscard]] QList<Json> _sourceEntries() const;
  [[nodiscard]] QList<Json> shownProjects() const;
  [[nodiscard]] QList<Json> operatingRecords() const;
  [[nodiscard]] std::optional<Json> projectById(const QString &id) const;
  [[nodiscard]] std::optional<Json> assetById(const QString &id) const;

 Q_SIGNALS:
  // Anything shown changed.
  void changed();
  void namesChanged(int revision);
  // A responsibility or domain came from the builder: the page scrolls to the top.
  void scrollToTopRequested();

 private:
  QCoro::Task<> runLoads(quint64 run);
  QCoro::Task<> loadOnce(quint64 run);
  QCoro::Task<> resolveName(qint64 id, quint64 generation, quint64 token);
  void applyWorkbench(work::EnterpriseWorkbench workbench);
  void startNames();
  void clearNameState();
  void bumpNames();
  [[nodiscard]] QString initialDomain() const;
  [[nodiscard]] bool stillValid(quint64 generation) const;

  // Rows of the shown domain, read once per document, domain, focus and reference: a keystroke
  // filters these instead of reading the document again.
  struct DomainRows {
    std::optional<work::EnterpriseWorkbench> document;
    QString domain;
    std::optional<Json> focus;
    QList<Json> rows;
    QStringList searchTexts;
    QStringList wasteClasses;
  };
  struct DocumentIds {
    std::optional<work::EnterpriseWorkbench> document;
    QString domain;
    QList<qint64> ids;
  };
  [[nodiscard]] const DomainRows &domainRows() const;
  [[nodiscard]] QList<Json> computeDomainEntries() const;
  [[nodiscard]] bool cachedFor(const std::optional<work::EnterpriseWorkbench> &document) const;

  struct MaterialSet {
    QList<qint64> ids;
    std::optional<QString> projectId;
  };
  struct NameLoad {
    std::optional<async::SharedTask<void>> task;
    quint64 token = 0;
  };

  EnterpriseBusinessPageInputs m_inputs;
  EnterpriseBusinessRequest m_request;
  std::optional<work::EnterpriseWorkbench> m_workbench;
  QString m_domain;
  std::optional<Json> m_responsibility;
  bool m_loading = false;
  bool m_reloadPending = false;
  quint64 m_loadRun = 0;
  std::optional<async::SharedTask<void>> m_running;
  std::optional<QString> m_error;
  quint64 m_generation = 0;
  QStringList m_visited;
  QString m_query;
  std::optional<QString> m_year;
  QString m_wasteCategory = QStringLiteral("all");
  QString m_monitoringDateBasis = QStringLiteral("issuedAt");
  QHash<qint64, archive::ArchiveMaterial> m_materials;
  QHash<qint64, NameLoad> m_materialLoads;
  QSet<qint64> m_materialFailures;
  quint64 m_nameToken = 0;
  int m_namesRevision = 0;
  QList<MaterialSet> m_materialSets;
  mutable DomainRows m_rows;
  mutable DocumentIds m_unassigned;
  mutable DocumentIds m_domainIds;
  QSet<std::pair<QString, QString>> m_expandedWasteYears;
  async::Generation m_life;
};

}  // namespace veltro::business
