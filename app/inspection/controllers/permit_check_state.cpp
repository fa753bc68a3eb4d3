/*
 * Turns the JSON results of permit checks into what a screen shows: the chosen result, its chosen
 * batch, the filtered tiles, header texts and a history menu. A load replaces the whole result
 * list and resets the selection; the getters then derive their values from that list on each call,
 * so nothing derived can go stale. Setters change the selection or a filter and emit changed(),
 * after which listeners read the getters again. The free functions at the top map item numbers,
 * states and times to display text. Coroutines take guards before they suspend and check them
 * before they touch members again.
 */
#include "inspection/controllers/permit_check_state.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "inspection/services/permit_check_repository.h"

#include <QDateTime>
#include <QTimeZone>

VELTRO_DECLARE_LOG_AREA(lcPermitCheck)
VELTRO_LOG_AREA(lcPermitCheck, "PermitCheck")

namespace veltro::inspection {

namespace {

// Position decides the number: item n stands at index n - 1, so inserting or reordering a line
// renumbers what follows. With the size fixed, a dropped line would still compile and leave a null
// pointer at the end.
constexpr const char16_t *kChecklist[kPermitChecklistSize] = {
    u"是否取得排污许可证排放污染物",
    u"许可证到期是否依法申请并获准延续",
    u"应重新申领许可证时是否重新申请取得",
    u"主体名称、住所或负责人变更是否办理变更",
    u"需要登记的是否完成排污登记",
    u"许可证被撤销、注销或吊销后是否仍排放污染物",
    u"是否配合监督检查并如实提供情况",
    u"是否以欺骗、贿赂等不正当手段取得许可证",
    u"是否存在伪造、变造或转让许可证",
    u"排放口建设、标志牌是否规范",
    u"排放口位置和数量是否与许可证一致",
    u"排放方式、去向是否符合许可证",
    u"污染物浓度是否超过许可限值",
    u"核算周期实际排放量是否超过许可量",
    u"是否存在暗管、渗井等逃避监管排放",
    u"是否存在篡改、伪造监测数据逃避监管",
    u"是否存在不正常运行治理设施逃避监管",
    u"无组织废气是否按许可证控制",
    u"特殊时段是否按许可证停止或限制排放",
    u"工业噪声是否超过排放标准",
    u"工业固废是否存在倾倒、遗撒等污染",
    u"工业固废委托运输、利用、处置是否合规",
    u"工业固废贮存防护措施是否符合要求",
    u"危险废物识别标志是否按规定设置",
    u"是否存在擅自倾倒、堆放危险废物",
    u"是否将危废交给无许可证单位经营",
    u"危废转移联单及跨区域转移是否符合要求",
    u"危废贮存利用处置及分类是否符合标准",
    u"不相容危险废物是否经安全处理再混合",
    u"危废是否采取防扬散、流失、渗漏等措施",
    u"危废贮存超过一年是否依法批准",
    u"自动监测设备是否被损毁或擅自移动改变",
    u"自动监测设备安装、联网和运行是否符合许可证",
    u"重点噪声单位自动监测安装维护联网是否落实",
    u"自动监测异常或超标是否按规定报告",
    u"是否制定自行监测方案并按许可开展监测",
    u"原始监测记录是否按规定保存",
    u"工业噪声自行监测及原始记录是否落实",
    u"是否建立并按许可记录环境管理台账",
    u"台账是否如实记录设施运行和污染物排放",
    u"是否按要求提交排污许可证执行报告",
    u"执行报告是否如实反映排放行为和数据",
    u"排污信息是否按规定如实公开",
    u"工业噪声自行监测结果是否按规定公开",
};

constexpr const char16_t *kCategories[kPermitCategoryCount] = {
    u"基本情况与许可证", u"气、水排放与治理设施", u"噪声", u"固体废物", u"环境管理要求"};
// The first item number of each category; the last runs to 44.
constexpr int kCategoryStarts[kPermitCategoryCount] = {1, 10, 20, 21, 32};
// The first item number on each page 1..9.
constexpr int kPageStarts[] = {1, 4, 10, 15, 19, 26, 32, 37, 43};

// Empty for a non-object, an absent key and a null alike, so callers need no checks of their own
// before comparing or trimming.
QString text(const Json &object, const char *key) {
  if (!object.is_object()) return {};
  const Json *value = json::find(object, key);
  if (!value || value->is_null()) return {};
  return json::toText(value);
}

// Copies the object entries and skips the rest. An index into the returned list therefore counts
// objects only, not positions in the raw array.
QList<Json> objectsOf(const Json *list) {
  QList<Json> out;
  if (!list || !list->is_array()) return out;
  for (const Json &entry : *list)
    if (entry.is_object()) out.append(entry);
  return out;
}

// The item's number; 0 for one missing, not whole or outside the checklist.
int numberOf(const Json &item) {
  const std::optional<qint64> number = json::integerValue(json::find(item, "number"));
  // The range is tested on the 64-bit value before the cast; after narrowing, 4294967297 could
  // pass as item 1.
  if (!number || *number < 1 || *number > kPermitChecklistSize) return 0;
  return static_cast<int>(*number);
}

}  // namespace

QString permitChecklistText(int number) {
  if (number < 1 || number > kPermitChecklistSize) return {};
  return QString::fromUtf16(kChecklist[number - 1]);
}

std::optional<int> permitItemCategory(int number) {
  if (number < 1 || number > kPermitChecklistSize) return std::nullopt;
  // Searched from the last category down, so the first start not above the number wins: 20 fails
  // against 32 and 21, then matches 20 and gives category 2. The starts must stay ascending for
  // this.
  for (int category = kPermitCategoryCount - 1; category >= 0; --category)
    if (number >= kCategoryStarts[category]) return category;
  return std::nullopt;
}

QString permitCategoryLabel(int category) {
  if (category < 0 || category >= kPermitCategoryCount) return {};
  return QString::fromUtf16(kCategories[category]);
}

int permitChecklistPage(int number) {
  if (number < 1 || number > kPermitChecklistSize) return 0;
  int page = 0;
  // Counts the pages that start at or before the number. For item 16 the starts 1, 4, 10 and 15
  // are passed and 19 stops the loop, which gives page 4.
  for (int start : kPageStarts) {
    if (number < start) break;
    ++page;
  }
  return page;
}

QString permitStateLabel(const QString &state) {
  if (state == u"needs_evidence") return QStringLiteral("待补证");
  if (state == u"needs_site") return QStringLiteral("待现场核实");
  if (state == u"issue") return QStringLiteral("发现问题");
  if (state == u"ok") return QStringLiteral("已核对");
  if (state == u"not_applicable") return QStringLiteral("不适用");
  return QStringLiteral("待检查");
}

bool permitStateNeedsAttention(const QString &state) { return state == u"issue" || state == u"needs_site"; }

QString permitTimeText(const Json *value) {
  if (!value || !value->is_string()) return {};
  const QString raw = json::qstr(value->get<std::string>()).trimmed();
  // Two formats are tried in turn. The second carries no zone, so what it reads counts as local
  // time and is not shifted below.
  QDateTime time = QDateTime::fromString(raw, Qt::ISODateWithMs);
  if (!time.isValid()) time = QDateTime::fromString(raw, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!time.isValid()) return {};
  // A time with a zone is shown in China's time; one without is the server's local time already.
  if (time.timeSpec() != Qt::LocalTime) time = time.toUTC().addSecs(8 * 3600);
  return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QUrl permitChecklistPageUrl(const QString &address, int page) {
  QUrl url(address.trimmed(), QUrl::StrictMode);
  // Strict parsing rejects a malformed address instead of repairing it. The page test also covers
  // unlisted items, whose page is 0, so they get an invalid URL.
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || page < 1) return {};
  // Replaces any fragment the configured address already has.
  url.setFragment(QStringLiteral("page=") + QString::number(page));
  return url;
}

PermitCheckState::PermitCheckState(PermitCheckInputs inputs, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)) {}

// Ends the life that the coroutines' guards were taken from, so one resuming later returns without
// touching the destroyed object.
PermitCheckState::~PermitCheckState() { m_life.next(); }

bool PermitCheckState::isCurrent() const {
  // A recorded loss outweighs the callback: once m_identityLost is set, the state stays not
  // current even if the callback returns true again.
  return !m_identityLost && (!m_inputs.isCurrent || m_inputs.isCurrent());
}

void PermitCheckState::_identityChanged() {
  if (m_inputs.isCurrent && !m_inputs.isCurrent()) m_identityLost = true;
  Q_EMIT changed();
}

void PermitCheckState::load() {
  async::runDetached(lcPermitCheck, _load());
}

QCoro::Task<> PermitCheckState::_load() {
  // The number must advance before the guard is taken. This invalidates the guards of earlier
  // loads while the new guard belongs to this one.
  m_load.next();
  const async::Guard newest = m_load.guard();
  const async::Guard alive = m_life.guard();
  // A local shared pointer keeps the repository alive while the load is suspended, even if this
  // object is destroyed meanwhile.
  const std::shared_ptr<PermitCheckRepository> repository = m_inputs.repository;
  std::optional<QList<Json>> answer;
  try {
    // Thrown inside the try so that a missing repository takes the same path as a failed request:
    // logged, then shown as the load error.
    if (!repository) throw std::runtime_error("no repository");
    answer = co_await repository->load();
  } catch (const std::exception &error) {
    qCInfo(lcPermitCheck) << "permit check load failed:" << error.what();
  } catch (...) {
    qCInfo(lcPermitCheck) << "permit check load failed";
  }
  // The view is gone, or a later load began: its answer is the one that counts.
  if (!alive || !newest) co_return;
  if (answer) {
    // An answer that arrives after the identity was lost is dropped. Loading still ends and
    // changed() is still emitted, so the screen does not keep waiting.
    if (!isCurrent()) {
      m_loading = false;
      Q_EMIT changed();
      co_return;
    }
    m_results = std::move(*answer);
    // Must precede the next line, because batches() reads the selected result. The first result is
    // chosen, then its last batch: three batches give index 2, none gives 0.
    m_selected = m_results.isEmpty() ? -1 : 0;
    m_batchIndex = std::max(0, static_cast<int>(batches().size()) - 1);
    m_error.reset();
  } else {
    // The earlier results and selection stay in place beside the error text.
    m_error = kLoadFailedText;
  }
  m_loading = false;
  Q_EMIT changed();
}

QCoro::Task<> PermitCheckState::_supplement() {
  if (m_uploading || !canSupplement()) co_return;
  // Set before the first suspension, so a second call made during the upload returns at once.
  m_uploading = true;
  Q_EMIT changed();
  const async::Guard alive = m_life.guard();
  // The callable is copied into the coroutine frame because its task may still need the captures
  // after this object and m_inputs are gone.
  const auto upload = m_inputs.uploadSupplement;
  std::optional<archive::ArchiveMaterial> stored;
  bool failed = false;
  try {
    stored = co_await upload();
  } catch (const std::exception &error) {
    qCInfo(lcPermitCheck) << "supplement not stored:" << error.what();
    failed = true;
  } catch (...) {
    failed = true;
  }
  if (!alive) co_return;
  if (failed) {
    m_error = kUploadFailedText;
  } else if (stored && isCurrent()) {
    Q_EMIT message(kSupplementedText);
    // The flag stays set through this reload, so uploading() is true until the new list has been
    // handled. The object may be destroyed during this second wait too, hence the repeated check
    // of the guard.
    co_await _load();
    if (!alive) co_return;
  }
  m_uploading = false;
  Q_EMIT changed();
}

// The pointer leads into m_results and is valid only until a load replaces that list; do not keep
// it across a co_await.
const Json *PermitCheckState::selectedResult() const {
  if (m_selected < 0 || m_selected >= m_results.size()) return nullptr;
  return &m_results[m_selected];
}

QList<Json> PermitCheckState::batches() const {
  const Json *result = selectedResult();
  return result ? objectsOf(json::find(*result, "batches")) : QList<Json>();
}

std::optional<Json> PermitCheckState::currentBatch() const {
  const QList<Json> all = batches();
  // std::clamp needs a lower bound no greater than the upper one, so an empty list, with its upper
  // bound of -1, must leave first.
  if (all.isEmpty()) return std::nullopt;
  return all.at(std::clamp(m_batchIndex, 0, static_cast<int>(all.size()) - 1));
}

QList<Json> PermitCheckState::items() const {
  const std::optional<Json> batch = currentBatch();
  return batch ? objectsOf(json::find(*batch, "items")) : QList<Json>();
}

QString PermitCheckState::title() const {
  return m_inputs.selfCheck ? QStringLiteral("排污许可自查") : QStringLiteral("排污许可迎检");
}

QString PermitCheckState::targetName() const {
  const Json *result = selectedResult();
  const QString name = result ? text(*result, "targetName").trimmed() : QString();
  return name.isEmpty() ? m_inputs.workspaceName : name;
}

QString PermitCheckState::statusLine() const {
  const Json *result = selectedResult();
  if (!result) return QStringLiteral("空闲时自动核查");
  QString time = permitTimeText(json::find(*result, "generatedAt"));
  // A result without a readable generation time falls back to the creation time of the batch
  // shown.
  if (time.isEmpty()) {
    const std::optional<Json> batch = currentBatch();
    if (batch) time = permitTimeText(json::find(*batch, "createdAt"));
  }
  const Json *automatic = json::find(*result, "automatic");
  // Only a real boolean true counts as automatic; a text or number in that field is treated like
  // an absent one.
  if (automatic && automatic->is_boolean() && automatic->get<bool>()) {
    const Json *stale = json::find(*result, "stale");
    const bool isStale = stale && stale->is_boolean() && stale->get<bool>();
    return (isStale ? QStringLiteral("资料已更新，等待自动复查") : QStringLiteral("精准核查结果")) + QStringLiteral(" · ") + time;
  }
  return QStringLiteral("自动核查待完成 · 最近记录 ") + time;
}

int PermitCheckState::itemCount() const { return static_cast<int>(items().size()); }

int PermitCheckState::attentionCount() const {
  int count = 0;
  for (const Json &item : items()) count += permitStateNeedsAttention(text(item, "state")) ? 1 : 0;
  return count;
}

int PermitCheckState::needsEvidenceCount() const {
  int count = 0;
  for (const Json &item : items()) count += text(item, "state") == u"needs_evidence" ? 1 : 0;
  return count;
}

QList<PermitCheckItem> PermitCheckState::shownItems() const {
  QList<PermitCheckItem> out;
  const std::optional<Json> batch = currentBatch();
  if (!batch) return out;
  // The key is tested first because the const operator[] of the JSON library requires it to exist.
  const QString batchId = json::textOf(batch->contains("id") ? (*batch)["id"] : Json());
  const bool byAi = text(*batch, "origin") == u"app_ai";
  QHash<qint64, QString> fileNames;
  for (const Json &file : objectsOf(json::find(*batch, "files"))) {
    const std::optional<qint64> id = json::integerValue(json::find(file, "fileId"));
    // The first entry of a file id supplies the name; later duplicates are ignored.
    if (id && !fileNames.contains(*id)) fileNames.insert(*id, text(file, "name"));
  }
  QSet<QString> keys;
  for (const Json &item : items()) {
    const int number = numberOf(item);
    const QString state = text(item, "state");
    // An unlisted item has no category, which differs from every set one, so it appears only while
    // no category is chosen.
    if (m_category && permitItemCategory(number) != m_category) continue;
    if (m_stateFilter == StateFilter::Attention && !permitStateNeedsAttention(state)) continue;
    if (m_stateFilter == StateFilter::NeedsEvidence && state != u"needs_evidence") continue;
    PermitCheckItem tile;
    // An item outside the checklist keeps its row under its raw number, without a page.
    const QString numberText = number ? QString::number(number) : text(item, "number");
    tile.number = number;
    // With batch id 7 and item 12 the key is "7-12"; a second entry of that number becomes
    // "7-12#2" and a third "7-12#3". Keys depend on batch order and on the filters, since skipped
    // items register none.
    tile.key = batchId + u'-' + numberText;
    // Two entries of one number in a batch: the later gets its own key.
    for (int repeat = 2; keys.contains(tile.key); ++repeat)
      tile.key = batchId + u'-' + numberText + u'#' + QString::number(repeat);
    keys.insert(tile.key);
    tile.title = numberText + QStringLiteral(". ") + (number ? permitChecklistText(number) : QStringLiteral("未列入清单的检查项"));
    tile.state = state;
    const Json *confirmed = json::find(item, "confirmed");
    tile.subtitle = permitStateLabel(state);
    // A human confirmation takes precedence over the AI label, and a pending item gets neither
    // label unless it is confirmed.
    if (confirmed && confirmed->is_boolean() && confirmed->get<bool>()) {
      tile.subtitle += QStringLiteral(" · 人工已确认");
    } else if (state != u"pending" && byAi) {
      tile.subtitle += QStringLiteral(" · AI建议");
    }
    tile.note = text(item, "note").trimmed();
    tile.page = permitChecklistPage(number);
    for (const Json &quote : objectsOf(json::find(item, "evidence"))) {
      PermitCheckItem::Evidence evidence;
      const std::optional<qint64> fileId = json::integerValue(json::find(quote, "fileId"));
      // A quote without a whole file id has nothing to open; it is left out.
      if (!fileId || *fileId <= 0) continue;
      evidence.material.fileId = *fileId;
      const QString name = fileNames.value(*fileId).trimmed();
      // A file that the batch does not list, or lists without a name, is shown under its id.
      evidence.material.displayName = name.isEmpty() ? QStringLiteral("原件") + QString::number(*fileId) : name;
      const QString location = text(quote, "location").trimmed();
      evidence.title = evidence.material.displayName + (location.isEmpty() ? QString() : QStringLiteral(" · ") + location);
      evidence.quote = text(quote, "quote");
      tile.evidence.append(evidence);
    }
    out.append(tile);
  }
  return out;
}

int PermitCheckState::batchTotal() const {
  int total = 0;
  for (const Json &result : m_results) total += static_cast<int>(objectsOf(json::find(result, "batches")).size());
  return total;
}

QList<PermitHistoryEntry> PermitCheckState::history() const {
  QList<PermitHistoryEntry> out;
  for (int r = 0; r < m_results.size(); ++r) {
    const Json &result = m_results[r];
    const Json *automatic = json::find(result, "automatic");
    const bool isAutomatic = automatic && automatic->is_boolean() && automatic->get<bool>();
    const QList<Json> all = objectsOf(json::find(result, "batches"));
    // Newest position first within each result. The index b counts objects only, as batches()
    // does, so an entry's pair can go straight to chooseHistory().
    for (int b = static_cast<int>(all.size()) - 1; b >= 0; --b) {
      const QString date = text(all[b], "createdAt").section(u'T', 0, 0);
      out.append({r, b,
                  date + QStringLiteral(" · ") +
                      (isAutomatic ? QStringLiteral("自动核查") : QStringLiteral("历史记录 ") + QString::number(b + 1))});
    }
  }
  return out;
}

void PermitCheckState::setCategory(std::optional<int> category) {
  // An index outside the categories clears the filter instead of being refused.
  if (category && (*category < 0 || *category >= kPermitCategoryCount)) category.reset();
  if (m_category == category) return;
  m_category = category;
  Q_EMIT changed();
}

void PermitCheckState::setStateFilter(StateFilter filter) {
  if (m_stateFilter == filter) return;
  m_stateFilter = filter;
  Q_EMIT changed();
}

void PermitCheckState::chooseHistory(int result, int batch) {
  if (result < 0 || result >= m_results.size()) return;
  m_selected = result;
  // Only the lower bound is enforced here; currentBatch() clamps an index that is too high. The
  // state filter is cleared, while the category stays.
  m_batchIndex = std::max(0, batch);
  m_stateFilter = StateFilter::None;
  Q_EMIT changed();
}

// Emits no changed(), unlike the other setters.
void PermitCheckState::setExpanded(const QString &key, bool expanded) {
  if (expanded) {
    m_expanded.insert(key);
  } else {
    m_expanded.remove(key);
  }
}

QUrl PermitCheckState::checklistUrl(int page) const { return permitChecklistPageUrl(m_inputs.checklistAddress, page); }

void PermitCheckState::openEvidence(const archive::ArchiveMaterial &material) const {
  if (m_inputs.openMaterial && material.fileId > 0) m_inputs.openMaterial(material);
}

}  // namespace veltro::inspection
