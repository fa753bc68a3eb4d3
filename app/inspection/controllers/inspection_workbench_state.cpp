/*
 * Loads the inspection overview of one identity context, keeps the user's material choice per node
 * beside it, and sends the requests that start an AI review or a summary report. Data enters
 * through `_load`: the poll, a return to the foreground, a change of context and a successful
 * review or report all lead there. The coroutines hold guards over their awaits, because an
 * identity change, another context or the end of the object can come while they wait. A changed
 * choice goes to memory first, then to the views through `changed()`, then to the preference
 * store, where the free functions at the top write and read its text.
 */
#include "inspection/controllers/inspection_workbench_state.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/async/worker.h"
#include "foundation/crypto/uuid.h"
#include "foundation/json/json.h"
#include "foundation/log/logging.h"
#include "foundation/store/preferences.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "archive/services/environmental_archive_repository.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

VELTRO_DECLARE_LOG_AREA(lcInspection)
VELTRO_LOG_AREA(lcInspection, "Inspection")

namespace veltro::inspection {

namespace {

// Writes just the id and the two names, so whatever else a material carries is not saved with the
// selection. An empty original name is stored as null, not as an empty string.
Json materialJson(const ArchiveMaterial &material) {
  return {{"fileId", material.fileId},
          {"name", json::str(material.displayName)},
          {"originalName", material.originalName.isEmpty() ? Json(nullptr) : Json(json::str(material.originalName))}};
}

}  // namespace

void releaseOverviewOnWorker(std::optional<InspectionOverview> overview) {
  if (!overview) return;
  // The shared pointer lets the closure carry the overview without copying it, and moving the
  // pointer in leaves the calling thread without a hold on it.
  auto held = std::make_shared<InspectionOverview>(std::move(*overview));
  // Moved in, so that the pool's is the last holder.
  (void)async::onWorkerThread([held = std::move(held)]() mutable {
    // Letting go inside the body makes the pool thread do the freeing; otherwise it would fall to
    // whichever thread destroys the closure.
    held.reset();
    return true;
  });
}

QString inspectionNodeDomain(const QString &key) {
  return key == u"procedures" ? QStringLiteral("permits") : key;
}

// Both names are joined and stripped of all whitespace before the test, so a match in either hides
// the file and spaces do not defeat it: "环境影响 评价报告表" becomes "环境影响评价报告表" and matches. Between "环评"
// and "报告" no slash or backslash may stand, so a folder "环评/" before "监测报告" is no match.
bool inspectionOriginalVisible(const ArchiveMaterial &material) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  static const QRegularExpression report(QStringLiteral("环评[^/\\\\]*报告|环境影响(?:评价)?报告(?:书|表)?"));
  QString joined = material.displayName + u' ' + material.originalName;
  joined.remove(blanks);
  return !report.match(joined).hasMatch();
}

// Percent-encoding yields ASCII only, so the Latin-1 conversion loses nothing. A scope "7:ab"
// gives a key ending in "7%3Aab".
QString inspectionSelectionKey(const QString &scope) {
  return QStringLiteral("inspection-selection404:") + QString::fromLatin1(QUrl::toPercentEncoding(scope));
}

InspectionSavedSelection readInspectionSelection(const QByteArray &text) {
  InspectionSavedSelection out;
  // The last argument turns exceptions off: malformed text comes back as a discarded value, which
  // the next test catches.
  const Json saved = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
  if (saved.is_discarded() || !saved.is_object()) {
    out.readable = false;
    return out;
  }
  if (const Json *selected = json::find(saved, "selected"); selected && selected->is_string()) {
    const QString key = QString::fromStdString(selected->get<std::string>());
    // A node key that is no longer known is passed over without marking the text unreadable;
    // `selected` then stays empty and the caller picks the default.
    if (archive::inspectionNodeKeys().contains(key)) out.selected = key;
  }
  // Missing or null "selections" means no choice was made and is still readable. A value of
  // another type is a fault, but the node read above is kept.
  const Json *selections = json::find(saved, "selections");
  if (!selections || selections->is_null()) return out;
  if (!selections->is_object()) {
    out.readable = false;
    return out;
  }
  for (auto it = selections->begin(); it != selections->end(); ++it) {
    QList<ArchiveMaterial> materials;
    for (const Json &row : archive::inspectionRows(it.value())) materials.append(ArchiveMaterial::fromJson(row));
    out.chosen.insert(QString::fromStdString(it.key()), materials);
  }
  return out;
}

// The order of the nodes follows the hash and is not fixed, so two texts of the same choice may
// differ. A node with an empty list is written too, since that is a choice of no files and not the
// absence of one.
QByteArray inspectionSelectionText(const QString &selected, const QHash<QString, QList<ArchiveMaterial>> &chosen) {
  Json selections = Json::object();
  for (auto it = chosen.cbegin(); it != chosen.cend(); ++it) {
    Json list = Json::array();
    for (const ArchiveMaterial &material : it.value()) list.push_back(materialJson(material));
    selections[it.key().toStdString()] = list;
  }
  const Json saved{{"selected", json::str(selected)}, {"period", ""}, {"target", ""}, {"selections", selections}};
  return QByteArray::fromStdString(saved.dump());
}

InspectionSummaryTexts inspectionSummaryTexts(const InspectionNode &node) {
  InspectionSummaryTexts out;
  // A named copy is needed because `assessment` and `origin` point into it until the end of the
  // function.
  const Json result = node.result.value_or(Json());
  const Json *assessment = node.result ? json::find(result, "assessment") : nullptr;
  out.clean = node.result && !node.stale && assessment && assessment->is_string() &&
              assessment->get<std::string>() == "no_obvious_issue";
  // The order decides: staleness comes before the assessment, so an outdated "no_obvious_issue"
  // gets the neutral title "已有自查结果". The subtitle below depends on the origin alone and appears
  // for stale results as well.
  if (!node.result) {
    out.title = QStringLiteral("尚无自查结果");
  } else if (node.stale) {
    out.title = QStringLiteral("已有自查结果");
  } else if (out.clean) {
    out.title = QStringLiteral("未发现明显问题");
  } else {
    out.title = QStringLiteral("存在需完善的资料或问题");
  }
  const Json *origin = node.result ? json::find(result, "resultOrigin") : nullptr;
  if (origin && origin->is_string() && origin->get<std::string>() == "external_precise") {
    out.subtitle = QStringLiteral("精准核查结果");
  }
  return out;
}

QString inspectionReportText(const InspectionNode &report) {
  QString text;
  if (report.result) {
    const Json *markdown = json::find(*report.result, "markdown");
    const Json *summary = json::find(*report.result, "summary");
    // An empty "markdown" counts as missing and falls through to "summary". With neither, the text
    // is empty, or just the stale notice when the report is outdated.
    if (markdown && markdown->is_string() && !markdown->get<std::string>().empty()) {
      text = QString::fromStdString(markdown->get<std::string>());
    } else if (summary && summary->is_string()) {
      text = QString::fromStdString(summary->get<std::string>());
    }
  }
  if (report.stale || report.state == u"stale") {
    text = QStringLiteral("> 来源资料或核查结果已有变化，以下为历史结果。\n\n") + text;
  }
  return text;
}

bool inspectionResultIsPrecise(const InspectionNode &node) {
  if (!node.result) return false;
  const Json *origin = json::find(*node.result, "resultOrigin");
  return origin && origin->is_string() && origin->get<std::string>() == "external_precise";
}

InspectionWorkbenchState::InspectionWorkbenchState(InspectionWorkbenchInputs inputs, async::Clock &clock,
                                                   QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_clock(clock), m_aiMode(m_inputs.selfCheck) {
  if (m_inputs.account) {
    connect(m_inputs.account, &account::AuthProvider::changed, this, [this] { _identityChanged(); });
  }
}

InspectionWorkbenchState::~InspectionWorkbenchState() = default;

// Asked anew after each wait rather than remembered, since the identity can change while a request
// or a dialog is open.
bool InspectionWorkbenchState::isCurrent() const {
  return !m_inputs.isCurrent || m_inputs.isCurrent();
}

bool InspectionWorkbenchState::canViewNode(const QString &key) const {
  return !m_inputs.visibleDomains || m_inputs.visibleDomains->contains(inspectionNodeDomain(key));
}

QList<InspectionNode> InspectionWorkbenchState::nodes() const {
  return m_overview ? m_overview->nodes : InspectionOverview::placeholders().nodes;
}

// Gives a copy, and a placeholder for an unknown key, so callers need no check for a missing node.
InspectionNode InspectionWorkbenchState::node(const QString &key) const {
  for (const InspectionNode &n : nodes()) {
    if (n.key == key) return n;
  }
  return InspectionNode::placeholder(key);
}

int InspectionWorkbenchState::countedFacts(const InspectionNode &node) {
  int count = 0;
  for (const Json &fact : node.businessFacts) {
    const Json *data = json::find(fact, "data");
    const Json *status = data && data->is_object() ? json::find(*data, "status") : nullptr;
    // Only the exact string "draft" is left out. An entry without "data", without "status" or with
    // a status that is not a string counts: statuses "draft", "done" and none give 2.
    if (!status || !status->is_string() || status->get_ref<const std::string &>() != "draft") ++count;
  }
  return count;
}

void InspectionWorkbenchState::restoreSelection(bool materialsOnly) {
  const QString text = store::Preferences::instance().text(inspectionSelectionKey(m_inputs.selectionScope));
  // Without a saved text nothing is touched, so the selected node and the choices in memory stay
  // as they are.
  if (text.isEmpty()) return;
  InspectionSavedSelection saved = readInspectionSelection(text.toUtf8());
  if (!materialsOnly) {
    m_selectedKey = saved.selected.value_or(QStringLiteral("procedures"));
    m_layoutOpened = m_selectedKey == u"layout";
  }
  // Merges into the present choices: a saved list replaces the one of the same node, while nodes
  // absent from the saved text keep theirs.
  for (auto it = saved.chosen.cbegin(); it != saved.chosen.cend(); ++it) m_chosen.insert(it.key(), it.value());
  if (!saved.readable) {
    qCInfo(lcInspection) << "saved selection unreadable";
    // An unreadable text is reported like a failed save; the next save that succeeds takes the
    // mark away.
    m_selectionSaveFailed = true;
  }
}

QCoro::Task<> InspectionWorkbenchState::_restoreAndLoad() {
  if (!isCurrent()) co_return;
  restoreSelection(false);
  // Shows the restored node and choices at once, without waiting for the server.
  Q_EMIT changed();
  co_await _load();
}

void InspectionWorkbenchState::load() {
  async::runDetached(lcInspection, _load());
}

// The sleeping coroutine is not stopped. Advancing the generation makes its guard false, so it
// ends when it wakes.
void InspectionWorkbenchState::cancelPoll() {
  m_poll.next();
  m_pollArmed = false;
}

void InspectionWorkbenchState::armPoll() {
  cancelPoll();
  m_pollArmed = true;
  const async::Guard guard = m_poll.guard();
  // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
  // coroutine frame, whereas captures would vanish with the temporary lambda at the first
  // suspension.
  async::runDetached(lcInspection, [](InspectionWorkbenchState *self, async::Guard guard,
                                      async::Clock &clock) -> QCoro::Task<> {
    co_await clock.sleep(kPollInterval);
    // Must come before any use of `self`, which may be gone after the sleep.
    if (!guard) co_return;
    self->m_pollArmed = false;
    co_await self->_load();
  }(this, guard, m_clock));
}

QCoro::Task<> InspectionWorkbenchState::_load() {
  if (!isCurrent() || !m_foreground || !m_inputs.repository) co_return;
  // However many loads are asked for meanwhile, one follows. The caller that queued it gets
  // control back at once, before that load has run.
  if (m_loading) {
    m_reloadQueued = true;
    co_return;
  }
  cancelPoll();
  m_generation.next();
  const async::Guard guard = m_generation.guard();
  m_loading = true;
  m_loadFailed = false;
  m_accessDenied = false;
  Q_EMIT changed();
  const auto repository = m_inputs.repository;
  bool failed = false;
  // The overview replaced; let go on the pool once the views show the new one.
  std::optional<InspectionOverview> previous;
  try {
    InspectionOverview overview = co_await repository->inspectionOverview(m_inputs.contextId);
    // The guard is tested first, because `isCurrent()` reads members of an object that may be
    // gone. `m_loading` is left alone here: whoever dropped the data has already reset it, and a
    // newer load may have set it again.
    if (!guard || !isCurrent()) co_return;
    // These entries were built from the old overview's facts and share them; keeping them would
    // show outdated entries and hold the old data in memory.
    m_businessEntries.clear();
    previous = std::exchange(m_overview, std::move(overview));
    m_loading = false;
    if (m_selectionCleared) {
      // Access came back: read the saved choice again before anything may overwrite it.
      m_selectionCleared = false;
      restoreSelection(true);
    }
    ++m_reportRevision;
    // The foreground is asked again because the application may have left it during the request.
    // Leaving does not void the running load: its answer is taken, but no poll follows.
    if (m_overview->busy() && m_foreground) armPoll();
  } catch (const api::ApiException &error) {
    if (!guard || !isCurrent()) co_return;
    failed = true;
    const bool auth = dynamic_cast<const api::AuthException *>(&error) != nullptr;
    // Only 403 counts as denied access. A 401 empties the data in the same way but leaves this
    // flag false.
    m_accessDenied = error.errorCode() == 403;
    // Other API errors keep the overview and the choices, so the views go on showing the last good
    // data beside the failure.
    if (auth || error.errorCode() == 401 || error.errorCode() == 403) {
      m_overview.reset();
      m_businessEntries.clear();
      m_chosen.clear();
      // Outlasts `m_accessDenied`, which the next load resets as it starts; saving therefore stays
      // blocked until an overview has arrived.
      m_selectionCleared = true;
    }
  } catch (const std::exception &error) {
    if (!guard || !isCurrent()) co_return;
    qCWarning(lcInspection) << "overview failed:" << error.what();
    failed = true;
  }
  if (failed) {
    m_loading = false;
    m_loadFailed = true;
    ++m_reportRevision;
  }
  Q_EMIT changed();
  Q_EMIT reportRevisionChanged(m_reportRevision);
  releaseOverviewOnWorker(std::move(previous));
  if (m_reloadQueued) {
    // Cleared before the nested load, which would otherwise find the flag set at its own end and
    // load again without end.
    m_reloadQueued = false;
    co_await _load();
  }
}

void InspectionWorkbenchState::_saveSelection() {
  if (!isCurrent()) return;
  // After an access refusal the emptied choice must not replace the saved one.
  if (m_accessDenied || m_selectionCleared) return;
  const QString key = inspectionSelectionKey(m_inputs.selectionScope);
  const QString text = QString::fromUtf8(inspectionSelectionText(m_selectedKey, m_chosen));
  store::Preferences::instance().setText(key, text);
  // Reading the value back is how success is judged.
  const bool written = store::Preferences::instance().text(key) == text;
  if (!written) qCWarning(lcInspection) << "核查选材未保存";
  // Signals only when the outcome flips: after a good save, another good save returns here, while
  // the first failure goes on to set the flag and tell the views.
  if (m_selectionSaveFailed == !written) return;
  m_selectionSaveFailed = !written;
  Q_EMIT changed();
}

void InspectionWorkbenchState::_identityChanged() {
  // The account's signal also comes for changes that leave this identity current; those must not
  // drop anything.
  if (isCurrent()) return;
  cancelPoll();
  m_generation.next();
  m_overview.reset();
  m_businessEntries.clear();
  m_chosen.clear();
  m_loading = false;
  m_reloadQueued = false;
  Q_EMIT changed();
}

void InspectionWorkbenchState::setForeground(bool foreground) {
  if (m_foreground == foreground) return;
  m_foreground = foreground;
  if (!foreground) {
    cancelPoll();
    Q_EMIT changed();
    return;
  }
  load();
}

// Sends no signal; the caller does so once the new state is complete. The selected node is kept on
// purpose of `setContext`, which lets it stand when the new scope has nothing saved.
void InspectionWorkbenchState::dropData() {
  cancelPoll();
  m_generation.next();
  m_overview.reset();
  m_businessEntries.clear();
  m_chosen.clear();
  m_layoutOpened = false;
  m_aiMode = m_inputs.selfCheck;
  m_loading = false;
  m_reloadQueued = false;
  m_selectionCleared = false;
  m_starting.clear();
  m_searchQueries.clear();
  m_visibleCounts.clear();
}

// The reference points into the hash and holds only until that changes, by an insertion for
// another node or by the next answer. Use it at once, as `entryPage` does.
const InspectionBusinessEntries &InspectionWorkbenchState::businessEntries(const QString &key) const {
  // Made once per overview: a keystroke in the search only compares texts.
  auto at = m_businessEntries.find(key);
  if (at == m_businessEntries.end()) at = m_businessEntries.insert(key, InspectionBusinessEntries(node(key)));
  return *at;
}

QString InspectionWorkbenchState::searchQuery(const QString &key) const { return m_searchQueries.value(key); }

void InspectionWorkbenchState::setSearchQuery(const QString &key, const QString &query) {
  m_searchQueries.insert(key, query);
  m_visibleCounts.insert(key, kInspectionEntryPageSize);
  Q_EMIT changed();
}

int InspectionWorkbenchState::visibleCount(const QString &key) const {
  return m_visibleCounts.value(key, kInspectionEntryPageSize);
}

void InspectionWorkbenchState::showMoreEntries(const QString &key) {
  // Grows from the default as well: a node never paged goes from 8 to 16, then to 24.
  m_visibleCounts.insert(key, visibleCount(key) + kInspectionEntryPageSize);
  Q_EMIT changed();
}

InspectionEntryPage InspectionWorkbenchState::entryPage(const QString &key) const {
  return inspectionEntryPage(businessEntries(key), searchQuery(key), visibleCount(key));
}

void InspectionWorkbenchState::setContext(QString contextId, QString selectionScope,
                                          std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> repository) {
  if (contextId == m_inputs.contextId && repository == m_inputs.repository &&
      selectionScope == m_inputs.selectionScope) {
    return;
  }
  // The inputs are replaced before the restore below, which builds its preference key from the new
  // scope.
  m_inputs.contextId = std::move(contextId);
  m_inputs.selectionScope = std::move(selectionScope);
  m_inputs.repository = std::move(repository);
  dropData();
  // The new scope's saved choice, both its files and its step, as creation reads it; without one
  // the selected node stays.
  restoreSelection(false);
  // Needed when the new scope has no saved text: the restore then returns early, after `dropData`
  // has already cleared the flag.
  m_layoutOpened = m_selectedKey == u"layout";
  Q_EMIT changed();
  load();
}

void InspectionWorkbenchState::selectNode(const QString &key) {
  if (key.isEmpty() || !archive::inspectionNodeKeys().contains(key)) return;
  m_selectedKey = key;
  // Set here but never unset by choosing another node, so the layout view counts as opened from
  // its first visit on.
  if (key == u"layout") m_layoutOpened = true;
  Q_EMIT changed();
  _saveSelection();
}

void InspectionWorkbenchState::setAiMode(bool aiMode) {
  if (m_aiMode == aiMode) return;
  m_aiMode = aiMode;
  Q_EMIT changed();
}

// The node is taken by value because the coroutine outlives the caller's expression.
QCoro::Task<> InspectionWorkbenchState::_review(InspectionNode node) {
  if (!isCurrent() || !m_inputs.canManage || m_starting.contains(node.key) || node.busy()) co_return;
  // Tells only whether the object still exists, unlike the generation guard below, which also
  // turns false when the data is replaced.
  const async::Guard life = async::Guard(this);
  if (inspectionResultIsPrecise(node) && m_confirm) {
    const bool go = co_await m_confirm(QStringLiteral("重新进行AI核查？"),
                                       QStringLiteral("新的AI核查完成后将覆盖当前精准核查结果。取消会保留现有结果。"),
                                       QStringLiteral("重新核查"));
    if (!go || !life || !isCurrent()) co_return;
    // A second call for the same node may have passed the first check and started while the dialog
    // was open.
    if (m_starting.contains(node.key)) co_return;
  }
  // Taken after the dialog, since any load during it has advanced the generation.
  const async::Guard guard = m_generation.guard();
  m_starting.insert(node.key);
  Q_EMIT changed();
  // No choice sends no list at all, whereas an emptied choice sends an empty list. Files 12 and 15
  // chosen give [12, 15].
  std::optional<QList<qint64>> fileIds;
  if (const auto chosen = m_chosen.constFind(node.key); chosen != m_chosen.cend()) {
    fileIds = QList<qint64>();
    for (const ArchiveMaterial &material : *chosen) fileIds->append(material.fileId);
  }
  // The local pointer keeps the repository alive during the request even if the context changes.
  const auto repository = m_inputs.repository;
  bool sent = false;
  try {
    co_await repository->reviewInspection(m_inputs.contextId, fileIds, node.key, QString(), uuid::uuidV4(), QString());
    sent = true;
  } catch (const std::exception &) {
    if (guard) Q_EMIT message(kReviewFailedText);
  }
  if (sent && guard && isCurrent()) co_await _load();
  // Only the object's life matters here: the key has to be removed even when the data was replaced
  // meanwhile, or the node could not be started again.
  if (!life) co_return;
  m_starting.remove(node.key);
  Q_EMIT changed();
}

// Shares `m_starting` with the node reviews under the key "report", and unlike them is also
// refused in a limited scope.
QCoro::Task<> InspectionWorkbenchState::_report() {
  if (m_starting.contains(QStringLiteral("report")) || !isCurrent() || !m_inputs.canManage || m_inputs.limitedScope) {
    co_return;
  }
  const async::Guard life = async::Guard(this);
  if (m_overview && inspectionResultIsPrecise(m_overview->report) && m_confirm) {
    const bool go = co_await m_confirm(QStringLiteral("重新生成AI核查汇总？"),
                                       QStringLiteral("新的AI汇总完成后将覆盖当前精准核查汇总。取消会保留现有结果。"),
                                       QStringLiteral("重新生成"));
    if (!go || !life || !isCurrent()) co_return;
    if (m_starting.contains(QStringLiteral("report"))) co_return;
  }
  const async::Guard guard = m_generation.guard();
  m_starting.insert(QStringLiteral("report"));
  m_reportError.reset();
  // Raised at the start and again at the end, so that views following the revision also redraw for
  // the cleared error and the running state.
  ++m_reportRevision;
  Q_EMIT changed();
  Q_EMIT reportRevisionChanged(m_reportRevision);
  const auto repository = m_inputs.repository;
  bool sent = false;
  try {
    co_await repository->createInspectionReport(m_inputs.contextId, QString(), uuid::uuidV4(), QString());
    sent = true;
  } catch (const api::ApiException &error) {
    // An API error is shown with its own message; other exceptions get the fixed text.
    if (guard) m_reportError = error.message();
  } catch (const std::exception &) {
    if (guard) m_reportError = kReportFailedText;
  }
  if (sent && guard && isCurrent()) co_await _load();
  if (!life) co_return;
  m_starting.remove(QStringLiteral("report"));
  ++m_reportRevision;
  Q_EMIT changed();
  Q_EMIT reportRevisionChanged(m_reportRevision);
}

void InspectionWorkbenchState::clearChosenMaterials(const QString &key) {
  // With no choice to remove there is neither a signal nor a write.
  if (!m_chosen.remove(key)) return;
  Q_EMIT changed();
  _saveSelection();
}

QList<ArchiveMaterial> InspectionWorkbenchState::effectiveMaterials(const InspectionNode &node) const {
  const auto chosen = m_chosen.constFind(node.key);
  // An empty chosen list is still a choice and yields no files; only a missing one falls back to
  // the node's own.
  return chosen != m_chosen.cend() ? *chosen : node.materials;
}

QList<ArchiveMaterial> InspectionWorkbenchState::visibleMaterials(const InspectionNode &node) const {
  QList<ArchiveMaterial> visible;
  // The filter affects the listing alone: a review request and the discussion context still
  // include the files hidden here.
  for (const ArchiveMaterial &material : m_inputs.selfCheck ? effectiveMaterials(node) : node.materials) {
    if (inspectionOriginalVisible(material)) visible.append(material);
  }
  return visible;
}

QString InspectionWorkbenchState::discussKey(const InspectionNode &node) {
  return QStringLiteral("inspection:") + node.key + QStringLiteral("::");
}

Json InspectionWorkbenchState::discussContext(const InspectionNode &node) const {
  // Started as an array so that a node without files gives [] and not null.
  Json files = Json::array();
  for (const ArchiveMaterial &material : effectiveMaterials(node)) {
    const QString name = material.displayName.isEmpty() ? material.originalName : material.displayName;
    files.push_back(Json{{"fileId", material.fileId}, {"文件名", name.toStdString()}});
  }
  const std::string title = node.title().toStdString();
  return Json{{"目标", "继续核查本环节，处理缺项或修正核查目标"},
              {"来源页面", "环保迎检 → " + title},
              {"页面用途", "核查当前环保业务环节及其选定资料，沿用已知核查范围和对象"},
              {"环节", title},
              {"检查期间", ""},
              {"设施或排放口", ""},
              {"资料", files},
              {"已有核查结果", node.result.value_or(Json())},
              {"结果已过期", node.stale},
              {"当前状态", node.state.toStdString()},
              {"失败原因", node.error ? Json(node.error->toStdString()) : Json()}};
}

bool InspectionWorkbenchState::keepDiscussOutput(const QString &key, const QList<ArchiveMaterial> &atOpen,
                                                 const ArchiveMaterial &material) {
  // Starting from `atOpen` keeps the files the node already had, since the stored choice replaces
  // the automatic one as a whole. With files 3 and 5, a new file 9 gives 3, 5, 9, and a new
  // version of 5 takes the place of the old.
  QList<ArchiveMaterial> chosen = m_chosen.contains(key) ? m_chosen.value(key) : atOpen;
  const auto same = std::find_if(chosen.begin(), chosen.end(),
                                 [&](const ArchiveMaterial &file) { return file.fileId == material.fileId; });
  if (same != chosen.end()) {
    *same = material;
  } else {
    chosen.append(material);
  }
  setChosenMaterials(key, std::move(chosen));
  return !m_selectionSaveFailed;
}

void InspectionWorkbenchState::setChosenMaterials(const QString &key, QList<ArchiveMaterial> materials) {
  // The choice takes effect in memory before the save, so a failed write does not undo it for this
  // session.
  m_chosen.insert(key, std::move(materials));
  Q_EMIT changed();
  _saveSelection();
}

}  // namespace veltro::inspection
