/*
 * Builds the detail page of one device or outlet from its JSON object: title, facts, material
 * chips, a runtime card and the automatic records. The free functions work out these values
 * without touching a widget; the constructor lays them out once and keeps the input for callbacks
 * that run later. Material chips appear at once under numbered labels. `loadMaterials` then puts
 * the real names on them and fills `m_loaded`, where `openMaterial` looks first.
 */
#include "business/widgets/enterprise_device_runtime_detail.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "business/widgets/enterprise_record_browser.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// A missing key and a JSON null both read as an empty text, so callers have one case to test.
QString textOf(const Json *value) { return value && !value->is_null() ? json::textOf(*value) : QString(); }

QString modelOf(const Json &object) {
  const Json *visual = json::find(object, "visual3d");
  return visual && visual->is_object() ? textOf(json::find(*visual, "model")) : QString();
}

// The first of these keys that is not null gives the id, so an object with both
// `enterpriseAssetId` and `id` goes by the former.
QString objectIdOf(const Json &object) {
  const Json *id = json::firstNonNull(object, {"enterpriseAssetId", "id", "objectId"});
  return textOf(id);
}

}  // namespace

// A record counts as automatic when its `generationKey` is not null. It belongs to the object
// through its own `objectId` or through an entry of its `devices`, so a record naming two devices
// is picked for both. Ids are compared as texts, and the given order is kept.
QList<Json> enterpriseDeviceAutomaticRecords(const Json &object, const QList<Json> &records) {
  const QString id = objectIdOf(object);
  QList<Json> picked;
  for (const Json &record : records) {
    const Json *key = json::find(record, "generationKey");
    if (!key || key->is_null()) continue;
    bool mine = textOf(json::find(record, "objectId")) == id;
    if (!mine) {
      if (const Json *devices = json::find(record, "devices")) {
        for (const Json &device : records::enterpriseRows(*devices)) {
          if (textOf(json::find(device, "objectId")) == id) {
            mine = true;
            break;
          }
        }
      }
    }
    if (mine) picked.append(record);
  }
  return picked;
}

// Values are read through their text, so 15 and " 15 " both give 15. Zero, negative numbers and
// texts that are no whole number are dropped, as are repeats: [7, "7", 0, 3] gives 7, 3. Ids have
// to be unique because each one is the key of a chip.
QList<qint64> enterpriseDeviceFileIds(const Json &object) {
  QList<qint64> ids;
  const Json *list = json::find(object, "fileIds");
  if (!list || !list->is_array()) return ids;
  for (const Json &value : *list) {
    const std::optional<qint64> id = json::parseWholeNumber(json::textOf(value).trimmed());
    if (id && *id > 0 && !ids.contains(*id)) ids.append(*id);
  }
  return ids;
}

// Any one of these marks is enough: a `chimney` model makes an outlet whatever `type` says. The
// answer picks the page title, the type fact and the title of the runtime card.
bool enterpriseDeviceIsOutlet(const Json &object) {
  const QString model = modelOf(object);
  return textOf(json::find(object, "type")) == u"outlet" || textOf(json::find(object, "objectType")) == u"outlet" ||
         model == u"outlet" || model == u"chimney";
}

// The object's own `equipmentType` wins, then the name of a known model, and `typeLabel` comes
// last: a `pump` with another `typeLabel` still reads 水泵. With nothing found, the fallback word is
// left to the caller.
std::optional<QString> enterpriseDeviceTypeLabel(const Json &object) {
  const QString own = textOf(json::find(object, "equipmentType"));
  if (!own.isEmpty()) return own;
  const QString model = modelOf(object);
  if (model == u"drawer_kiln") return QStringLiteral("抽屉窑");
  if (model == u"ball_mill") return QStringLiteral("球磨机");
  if (model == u"pump") return QStringLiteral("水泵");
  if (model == u"machine") return QStringLiteral("生产设备");
  const QString label = textOf(json::find(object, "typeLabel"));
  if (!label.isEmpty()) return label;
  return std::nullopt;
}

// The type fact is there for every object; code and location are left out when empty.
QStringList enterpriseDeviceFacts(const Json &object, const QList<Json> &runtimeItems) {
  const bool outlet = enterpriseDeviceIsOutlet(object);
  QStringList facts;
  facts.append(QStringLiteral("类型：") +
               (outlet ? QStringLiteral("排放口") : enterpriseDeviceTypeLabel(object).value_or(QStringLiteral("设备"))));
  const QString code = textOf(json::find(object, "code"));
  if (!code.isEmpty()) facts.append(QStringLiteral("编号：") + code);
  const QString location = textOf(json::find(object, "location"));
  if (!location.isEmpty()) facts.append(QStringLiteral("位置：") + location);
  if (!outlet) {
    // Names are gathered over all runtime items, each once and in the order first met: items with
    // outlets A, B and B, C give A、B、C. Entries without a name are passed over.
    QStringList names;
    for (const Json &item : runtimeItems) {
      const Json *outlets = json::find(item, "outlets");
      if (!outlets || !outlets->is_array()) continue;
      for (const Json &entry : *outlets) {
        const QString name = entry.is_object() ? textOf(json::find(entry, "name")) : QString();
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
      }
    }
    if (!names.isEmpty()) facts.append(QStringLiteral("关联排放口：") + names.join(QStringLiteral("、")));
  }
  return facts;
}

// The ids are read from `m_input`, since the parameter has been moved from by then; `m_input`
// therefore has to be declared ahead of `m_ids`.
EnterpriseDeviceRuntimeDetail::EnterpriseDeviceRuntimeDetail(DeviceRuntimeDetailInput input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)), m_ids(enterpriseDeviceFileIds(m_input.object)) {
  setObjectName(QStringLiteral("device-runtime-detail"));
  const kit::Theme &theme = kit::Theme::current();
  const bool outlet = enterpriseDeviceIsOutlet(m_input.object);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace8);
  auto *title = new QLabel(outlet ? QStringLiteral("排放口详情") : QStringLiteral("设备详情"), this);
  title->setObjectName(QStringLiteral("device-detail-title"));
  title->setFont(theme.font(kit::TextRole::TitleMedium));
  bar->addWidget(title, 1);
  // The button exists only with a callback, which is why its handler calls `edit` without a test.
  if (m_input.edit) {
    auto *edit = new kit::Button(QStringLiteral("维护"), kit::ButtonVariant::Text, this);
    edit->setObjectName(QStringLiteral("device-detail-edit"));
    edit->setToolTip(QStringLiteral("维护设备信息"));
    edit->setAccessibleName(QStringLiteral("维护设备信息"));
    connect(edit, &QAbstractButton::clicked, this, [this] { m_input.edit(); });
    bar->addWidget(edit);
  }
  outer->addLayout(bar);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("device-detail-scroll"));
  // The body takes the width of the viewport, so a long name wraps and facts flow onto further
  // rows instead of needing a sideways scroll.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget(scroll);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace12);

  const Json *nameValue = json::firstNonNull(m_input.object, {"name", "label"});
  QString name = textOf(nameValue);
  // An empty `name` ends here too, without a look at `label`, because only a missing or null value
  // passes on to the next key.
  if (name.isEmpty()) name = QStringLiteral("设备");
  auto *nameLabel = new QLabel(name, body);
  nameLabel->setObjectName(QStringLiteral("device-detail-name"));
  nameLabel->setFont(theme.font(kit::TextRole::TitleLarge));
  nameLabel->setWordWrap(true);
  column->addWidget(nameLabel);

  auto *facts = new QWidget(body);
  facts->setObjectName(QStringLiteral("device-detail-facts"));
  auto *factLayout = new kit::FlowLayout(facts, 16, 4);
  for (const QString &fact : enterpriseDeviceFacts(m_input.object, m_input.runtimeItems)) {
    auto *label = new QLabel(fact, facts);
    label->setFont(theme.font(kit::TextRole::BodyMedium));
    factLayout->addWidget(label);
  }
  column->addWidget(facts);

  if (!m_ids.isEmpty()) {
    auto *heading = new QLabel(QStringLiteral("设备资料 · %1份").arg(m_ids.size()), body);
    heading->setObjectName(QStringLiteral("device-detail-materials-heading"));
    heading->setFont(theme.font(kit::TextRole::TitleSmall));
    column->addWidget(heading);
    auto *chips = new QWidget(body);
    auto *chipLayout = new kit::FlowLayout(chips, 8, 8);
    for (qsizetype i = 0; i < m_ids.size(); ++i) {
      const qint64 id = m_ids.at(i);
      auto *chip = new kit::Chip(kit::Chip::Kind::Action, fallbackLabel(i), chips);
      chip->setObjectName(QStringLiteral("device-detail-material-%1").arg(id));
      chip->setLeadingIcon(kit::lineIcon(kit::Icon::Attach, theme.colors().onSurfaceVariant, 18));
      connect(chip, &QAbstractButton::clicked, this, [this, id] { openMaterial(id); });
      chipLayout->addWidget(chip);
      // Filed by id so that `loadMaterials` can find the chip again, in whatever order the
      // materials arrive.
      m_chips.insert(id, chip);
    }
    column->addWidget(chips);
  }

  EnterpriseRuntimeTooltip::Input card;
  card.title = outlet ? QStringLiteral("关联设备与功率曲线") : QStringLiteral("最近状态曲线");
  card.runtimeItems = m_input.runtimeItems;
  card.loadHistory = m_input.loadHistory;
  // The card is a fixed part of this page, so closing it does nothing.
  card.onClose = [] {};
  card.clock = m_input.clock;
  m_card = new EnterpriseRuntimeTooltip(std::move(card), body);
  column->addWidget(m_card);

  auto *recordsHeading = new QLabel(QStringLiteral("自动运行记录"), body);
  recordsHeading->setObjectName(QStringLiteral("device-detail-records-heading"));
  recordsHeading->setFont(theme.font(kit::TextRole::TitleSmall));
  column->addWidget(recordsHeading);
  EnterpriseRecordBrowserOptions browser;
  // The browser gets a handler in every case; without `openRecord`, opening a record has no
  // effect.
  browser.onOpen = [this](const Json &record) {
    if (m_input.openRecord) m_input.openRecord(record);
  };
  browser.searchable = true;
  browser.outletFilters = false;
  browser.clock = m_input.clock;
  m_browser = new EnterpriseRecordBrowser(std::move(browser), body);
  m_browser->setMinimumHeight(kit::tokens::kEnterpriseDeviceRuntimeDetailBrowserMinHeight);
  m_browser->setRecords(enterpriseDeviceAutomaticRecords(m_input.object, m_input.records));
  column->addWidget(m_browser);
  column->addStretch(1);
  scroll->setWidget(body);
  outer->addWidget(scroll, 1);

  // Started last, since the coroutine may run at once and needs the chips in `m_chips` to rename
  // them.
  if (!m_ids.isEmpty() && m_input.loadMaterials) async::runDetached(loadMaterials());
}

EnterpriseDeviceRuntimeDetail::~EnterpriseDeviceRuntimeDetail() = default;

// Positions count from 0 and labels from 1, so the chip at position 0 reads 设备资料 1.
QString EnterpriseDeviceRuntimeDetail::fallbackLabel(qsizetype position) const {
  return QStringLiteral("设备资料 %1").arg(position + 1);
}

QCoro::Task<> EnterpriseDeviceRuntimeDetail::loadMaterials() {
  const async::Guard life = m_life.guard();
  QList<archive::ArchiveMaterial> materials;
  try {
    materials = co_await m_input.loadMaterials(m_ids);
  } catch (...) {
    // The chips keep their fallback labels and still open by id.
    co_return;
  }
  // The view may have been destroyed during the wait, so `m_chips` and `m_loaded` are touched only
  // after this test.
  if (!life) co_return;
  for (const archive::ArchiveMaterial &material : materials) {
    // A material without a chip is ignored, and a chip without a material keeps its numbered
    // label.
    if (!m_chips.contains(material.fileId)) continue;
    m_loaded.insert(material.fileId, material);
    m_chips.value(material.fileId)->setText(material.displayName);
  }
}

// A loaded material is handed on whole. Before loading ends, or after it failed, a small one is
// made from the id and the chip's numbered label: the second id opens as 设备资料 2.
void EnterpriseDeviceRuntimeDetail::openMaterial(qint64 fileId) {
  if (!m_input.openMaterial) return;
  if (const auto it = m_loaded.constFind(fileId); it != m_loaded.cend()) {
    m_input.openMaterial(*it);
    return;
  }
  // `indexOf` gives -1 for an id not in the list; the label then takes position 0.
  const qsizetype position = m_ids.indexOf(fileId);
  m_input.openMaterial(archive::ArchiveMaterial::fromJson(
      Json{{"fileId", fileId}, {"name", json::str(fallbackLabel(position < 0 ? 0 : position))}}));
}

}  // namespace veltro::business
