/*
 * Lists linkage rules as cards and lets the user enable, pause, edit or copy them.
 * SmartScenesState does the reading and writing as coroutines and emits changed(); the screen
 * answers by turning the rules into card entries, and the keyed row view passes those to the card
 * widgets. Clicks travel back as a key and an action name, which the screen resolves to a rule
 * before calling the state or opening the editor. Since objects can be destroyed and the identity
 * can change during an await, each coroutine checks both after resuming. While the editor is open
 * it takes the list's place, and closing it reloads.
 */
#include "devices/screens/smart_scenes_screen.h"

#include "foundation/async/guarded.h"
#include "devices/models/smart_json.h"
#include "devices/screens/devices_screens_log.h"
#include "devices/screens/smart_scene_editor.h"
#include "api/api_exception.h"
#include "devices/services/smart_device_service.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/confirm_dialog.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <vector>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

namespace {

constexpr int kWideCard = 700;

// Rethrowing is how the stored exception is sorted by type. The result is true for an
// AuthException and for an ApiException with code 401, 403 or 404; a 500 or any other exception
// type gives false. The pointer must not be null, which holds for load(), since it passes
// current_exception() from inside a handler.
bool deniedFailure(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &e) {
    return e.errorCode() == 401 || e.errorCode() == 403 || e.errorCode() == 404;
  } catch (...) {
    return false;
  }
}

// The readiness code of a refused enable: a 409 with one of the service's three keys.
std::optional<QString> refusalCode(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const api::ApiException &e) {
    // The mapped names match the ones sceneReadinessText() knows, so a refusal by the service
    // reads like one found on the device beforehand. A 409 with "automation_sample_time_missing"
    // ends as "设备未上报采集时间"; any other key gives no code, and toggle() falls back to its general
    // message.
    if (e.errorCode() != 409 || !e.errorKey()) return std::nullopt;
    const QString key = *e.errorKey();
    if (key == u"automation_telemetry_missing") return QStringLiteral("telemetry_missing");
    if (key == u"automation_sample_time_missing") return QStringLiteral("sample_time_missing");
    if (key == u"automation_sample_time_invalid") return QStringLiteral("sample_time_invalid");
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

// A rule counts as faulty through its own last fault, its state, or one action result that is
// unsafe or carries a fault. In a result, a missing or null last_fault and an empty string mean no
// fault, while an object or a number counts as one. The type is tested before get_ref, which
// throws when the value is not a string.
bool ruleInFault(const SmartRule &rule) {
  if ((rule.lastFault && !rule.lastFault->isEmpty()) || rule.state == u"fault") return true;
  for (const Json &row : smartRows(rule.actionResults)) {
    const Json *fault = smartFind(row, "last_fault");
    if (smartIsTrue(row, "unsafe") || (fault && !fault->is_null() && !(fault->is_string() && fault->get_ref<const std::string &>().empty()))) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Comparing an empty optional with a text is false, so a missing code falls through to the last
// sentence, as does an unknown one.
QString sceneReadinessText(const std::optional<QString> &code) {
  if (code == u"telemetry_missing") return QStringLiteral("自动联动暂不可用：设备尚未上报数据");
  if (code == u"sample_time_missing") return QStringLiteral("自动联动暂不可用：设备未上报采集时间");
  if (code == u"sample_time_invalid") return QStringLiteral("自动联动暂不可用：设备采集时间无效");
  if (code == u"control_not_ready") return QStringLiteral("自动联动暂不可用：设备尚未满足控制条件");
  return QStringLiteral("自动联动暂不可用：尚未确认设备就绪");
}

// ---- state ----

SmartScenesState::SmartScenesState(SmartDeviceService &service, IsCurrent isCurrent, QObject *parent)
    : QObject(parent), m_service(service), m_isCurrent(std::move(isCurrent)) {}

SmartScenesState::~SmartScenesState() = default;

// Works in two steps: devices and rules first, which already fill the page, then the node names
// that improve the wording. Raising the generation makes any earlier load() stop at its next
// check, so when F5 is pressed twice the slower first answer cannot overwrite the second.
QCoro::Task<> SmartScenesState::load() {
  if (!isCurrent()) co_return;
  const QPointer<SmartScenesState> self(this);
  const quint64 generation = ++m_generation;
  // The pointer is tested first because the other two conditions read members through this, which
  // is invalid once the object has been destroyed during an await.
  const auto live = [&] { return self && m_generation == generation && isCurrent(); };
  m_loading = true;
  m_message.reset();
  Q_EMIT changed();
  bool shown = false;
  try {
    // Both at once.
    QCoro::Task<QList<SmartDevice>> devices = m_service.devices();
    QCoro::Task<QList<SmartRule>> rules = m_service.sceneRules();
    // Both requests are created before either is awaited; writing co_await directly at each call
    // would run them one after the other.
    QList<SmartDevice> deviceList = co_await std::move(devices);
    QList<SmartRule> ruleList = co_await std::move(rules);
    if (!live()) co_return;
    QSet<QString> referred;
    // Collects the controllers a rule mentions, as trigger or as action target. Nodes of other
    // devices are not needed for any card text, so they are not read.
    for (const SmartRule &rule : ruleList) {
      referred.insert(rule.deviceId);
      for (const Json &row : smartRows(smartFind(rule.definition, "actions") ? *smartFind(rule.definition, "actions") : Json())) {
        referred.insert(sceneValueText(smartFind(row, "device_id")));
      }
    }
    m_devices = std::move(deviceList);
    m_rules = std::move(ruleList);
    // Old names are dropped and loading ends here, before the second step. Until the names arrive,
    // actionName() shows node ids in their place.
    m_nodes.clear();
    m_loading = false;
    // From here on a failure concerns just the names, and the handler below uses this flag to
    // choose the milder message.
    shown = true;
    Q_EMIT changed();

    // Node names, four controllers at a time, in controller order.
    QStringList wanted;
    // Walking the device list rather than the set keeps a stable order and leaves out ids that a
    // rule mentions but the list does not hold.
    for (const SmartDevice &device : std::as_const(m_devices)) {
      if (referred.contains(device.deviceId)) wanted.append(device.deviceId);
    }
    QList<SmartNode> collected;
    // With nine controllers the groups are 4, 4 and 1. A group is awaited completely before the
    // next one starts, which bounds the number of reads in flight.
    for (qsizetype first = 0; first < wanted.size(); first += kNodeReadsAtOnce) {
      if (!live()) co_return;
      std::vector<QCoro::Task<QList<SmartNode>>> group;
      for (qsizetype i = first; i < std::min(wanted.size(), first + kNodeReadsAtOnce); ++i) {
        group.push_back(m_service.nodes(wanted.at(i)));
      }
      for (QCoro::Task<QList<SmartNode>> &task : group) collected += co_await std::move(task);
    }
    if (!live()) co_return;
    // The names are stored together at the end. If one read throws, nothing collected so far is
    // kept, and the cards stay with node ids.
    m_nodes = std::move(collected);
    Q_EMIT changed();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!live()) co_return;
    m_loading = false;
    m_message = shown ? QStringLiteral("部分节点名称暂时无法读取，请刷新重试") : QStringLiteral("联动场景暂时无法读取，请重试");
    // A refusal of access also removes what was shown before, so earlier rules do not remain on
    // the page. After other failures, such as a timeout, the lists in memory stay beside the
    // message.
    if (deniedFailure(failure)) {
      m_rules.clear();
      m_devices.clear();
      m_nodes.clear();
    }
    Q_EMIT changed();
  }
}

// Flips one rule: enabling first reads the trigger device, checks it and asks the user, pausing
// goes straight to the write. Rule and callback are taken by value because they must live in the
// coroutine's frame; a reference to the caller's copy could dangle after the first suspension. A
// call while another is busy is dropped.
QCoro::Task<> SmartScenesState::toggle(SmartRule rule, Confirm confirm) {
  if (m_busy || !isCurrent()) co_return;
  const QPointer<SmartScenesState> self(this);
  const auto live = [&] { return self && isCurrent(); };
  if (!rule.enabled) {
    // Enabling: the trigger controller must be ready and its reading usable, then the user confirms.
    m_busy = true;
    Q_EMIT changed();
    std::optional<SmartDevice> controller;
    try {
      controller = co_await m_service.device(rule.deviceId);
    } catch (...) {
      if (!live()) co_return;
      m_message = QStringLiteral("触发设备状态暂时无法读取，请刷新核对");
    }
    // Both the normal path and the handler arrive here, so the object is checked once before
    // m_busy is written.
    if (!self) co_return;
    m_busy = false;
    // A failed read leaves the controller empty with its message already set, and the signal then
    // shows that message and releases the buttons.
    if (!live() || !controller) {
      if (self) Q_EMIT changed();
      co_return;
    }
    // All four flags are required. If automation itself is ready, the cause is one of the others
    // and the general text fits; otherwise the device's own reason is put into words.
    if (!(controller->canManageRules && controller->automationReady && controller->controlReady && controller->online)) {
      m_message = controller->automationReady ? QStringLiteral("触发设备当前未就绪，请刷新核对")
                                              : sceneReadinessText(controller->automationUnavailableReason);
      Q_EMIT changed();
      co_return;
    }
    const QString sensor = sceneValueText(smartFind(rule.definition, "sensor_id"));
    // Looks for the measurement the rule triggers on; the first one with that sensor id decides,
    // and the break ends the search.
    for (const SmartMeasurement &measurement : controller->measurements) {
      if (measurement.sensorId != sensor) continue;
      // A rule without an age limit passes no limit on, which differs from passing 0. The
      // reading's age is judged by the service's clock.
      const std::optional<double> maxAge =
          rule.maxSampleAgeSec ? std::optional<double>(double(*rule.maxSampleAgeSec)) : std::nullopt;
      if (!measurement.usableForRule(maxAge, rule.measurement, m_service.clock().nowUtc())) {
        m_message = QStringLiteral("触发设备当前缺少有效测量，请刷新核对");
        Q_EMIT changed();
        co_return;
      }
      break;
    }
    Q_EMIT changed();
    // Without a callback the answer counts as no, so a rule is not enabled unasked. The check
    // after it matters because the identity may have changed while the question was open.
    const bool yes = confirm ? co_await confirm(confirmText(rule)) : false;
    if (!yes || !live()) co_return;
  }
  // Enabling and pausing meet here.
  m_busy = true;
  Q_EMIT changed();
  // The exception is carried out of the handler so that one check of self covers success and
  // failure before any member is touched.
  std::exception_ptr failure;
  try {
    co_await m_service.setRuleEnabled(rule.deviceId, rule.ruleId, !rule.enabled);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (live()) {
    if (failure) {
      const std::optional<QString> code = refusalCode(failure);
      m_message = code ? sceneReadinessText(code) : QStringLiteral("未确认场景状态，请刷新核对");
    } else {
      // The list is read again instead of flipping the flag locally, so the card shows the state
      // the service reports. m_busy stays true meanwhile and keeps the buttons of the cards
      // disabled.
      co_await load();
      if (!self) co_return;
    }
  }
  // load() has already emitted changed(), but with m_busy still set; without this second signal
  // the buttons would stay disabled.
  m_busy = false;
  Q_EMIT changed();
}

// The pointer refers into m_devices and is valid until the next load() replaces or clears that
// list, so use it at once and do not keep it across an await.
const SmartDevice *SmartScenesState::deviceOf(const QString &deviceId) const {
  for (const SmartDevice &device : m_devices) {
    if (device.deviceId == deviceId) return &device;
  }
  return nullptr;
}

// An id missing from the device list still gives a readable text: "7" becomes "设备 7". Simulated
// devices carry the suffix wherever the name is used, including the confirmation.
QString SmartScenesState::name(const QString &deviceId) const {
  if (const SmartDevice *device = deviceOf(deviceId)) {
    return device->name + (device->simulated ? QStringLiteral("（演示）") : QString());
  }
  return QStringLiteral("设备 ") + deviceId;
}

bool SmartScenesState::simulated(const QString &deviceId) const {
  const SmartDevice *device = deviceOf(deviceId);
  return device && device->simulated;
}

QString SmartScenesState::actionName(const QString &deviceId, const Json &action) const {
  const QString node = sceneActionNodeId(action);
  QString output = node;
  // Device and node id are compared together, as the collected list mixes the nodes of several
  // controllers. Without a match the node id remains as the name.
  for (const SmartNode &candidate : m_nodes) {
    if (candidate.deviceId == deviceId && candidate.nodeId == node) {
      output = candidate.name;
      break;
    }
  }
  return name(deviceId) + QStringLiteral(" · ") + output + QStringLiteral(" · ") + sceneActionLabel(action);
}

QString SmartScenesState::summary(const SmartRule &rule) const {
  // The formatter gets a lookup instead of the node list; an empty result tells it that the name
  // and unit of that node are not known here.
  return sceneConditionSummary(rule, [this](const QString &deviceId, const QString &nodeId) -> std::optional<SceneNodeName> {
    for (const SmartNode &node : m_nodes) {
      if (node.deviceId == deviceId && node.nodeId == nodeId) return SceneNodeName{node.name, node.unit};
    }
    return std::nullopt;
  });
}

// A rule whose trigger device is not in the list counts as not manageable, which hides its edit,
// copy and toggle buttons.
bool SmartScenesState::canManage(const SmartRule &rule) const {
  const SmartDevice *device = deviceOf(rule.deviceId);
  return device && device->canManageRules;
}

bool SmartScenesState::anyManageable() const {
  return std::any_of(m_devices.begin(), m_devices.end(), [](const SmartDevice &d) { return d.canManageRules; });
}

QString SmartScenesState::confirmText(const SmartRule &rule) const {
  // Names every output the rule will drive, unlike the card, which shortens its list after two
  // actions.
  QStringList lines{QStringLiteral("条件满足时将控制以下输出：")};
  for (const SceneActionRow &row : sceneActionRows(rule)) lines << actionName(row.deviceId, row.action);
  lines << QStringLiteral("设备缺测或失联时按恢复动作处理。");
  return lines.join(u'\n');
}

// ---- cards ----

SmartRuleCardModel::SmartRuleCardModel(QObject *parent)
    : kit::KeyedListModel<SmartRuleCardEntry>([](const SmartRuleCardEntry &e) { return e.key; }, parent) {}

QVariant SmartRuleCardModel::data(const QModelIndex &index, int role) const {
  // Bounds are checked first because entry() is called with the row directly.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const SmartRuleCardEntry &e = entry(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return e.title;
  return kit::KeyedListModel<SmartRuleCardEntry>::data(index, role);
}

namespace {

class SmartRuleCard : public QFrame {
 public:
  // The card knows nothing of the state or the editor: it reports its key and an action name
  // through the callback, and the screen decides what happens.
  SmartRuleCard(std::function<void(const QString &, const QString &)> onAction, QWidget *parent)
      : QFrame(parent), m_onAction(std::move(onAction)) {
    kit::setStyleRole(this, QStringLiteral("card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                               kit::tokens::kSpace12);
    column->setSpacing(kit::tokens::kSpace6);
    auto *head = new QHBoxLayout;
    m_title = new QLabel(this);
    kit::setTextStyle(m_title, kit::TextRole::TitleMedium);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    head->addWidget(m_title, 1);
    m_badge = new QLabel(this);
    m_badge->setTextFormat(Qt::PlainText);
    m_badge->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace2, kit::tokens::kSpace10,
                                kit::tokens::kSpace2);
    head->addWidget(m_badge, 0, Qt::AlignTop);
    column->addLayout(head);
    // A QBoxLayout is used because its direction can be changed later; arrange() sets it by the
    // width, so the direction given here is just a start value.
    m_blocks = new QBoxLayout(QBoxLayout::LeftToRight);
    m_blocks->setSpacing(kit::tokens::kSpace16);
    m_trigger = plain(kit::TextRole::BodyMedium);
    m_actions = plain(kit::TextRole::BodyMedium);
    m_blocks->addWidget(m_trigger, 1);
    m_blocks->addWidget(m_actions, 1);
    column->addLayout(m_blocks);
    m_result = plain(kit::TextRole::BodySmall);
    column->addWidget(m_result);
    m_detailsToggle = new kit::Button(QStringLiteral("动作与回执"), kit::ButtonVariant::Text, this);
    // Whether the details are open is kept in the widget and not in the entry, so it outlasts a
    // refresh that calls present() on the same card.
    connect(m_detailsToggle, &QPushButton::clicked, this, [this] {
      m_open = !m_open;
      m_details->setVisible(m_open);
    });
    column->addWidget(m_detailsToggle, 0, Qt::AlignLeft);
    m_details = new QWidget(this);
    m_detailRows = new QVBoxLayout(m_details);
    m_detailRows->setContentsMargins(kit::tokens::kSpace8, 0, 0, 0);
    m_detailRows->setSpacing(kit::tokens::kSpace6);
    m_details->hide();
    column->addWidget(m_details);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_edit = new kit::Button(QStringLiteral("编辑"), kit::ButtonVariant::Text, this);
    m_copy = new kit::Button(kit::texts::copy(), kit::ButtonVariant::Text, this);
    m_toggle = new kit::Button(QString(), kit::ButtonVariant::Tonal, this);
    // m_key is read at the click, not captured here, so a card that has since been given another
    // entry reports the right rule. The action name is copied into the handler.
    for (const auto &[button, action] : {std::pair{m_edit, "edit"}, std::pair{m_copy, "copy"}, std::pair{m_toggle, "toggle"}}) {
      connect(button, &QPushButton::clicked, this, [this, action = QString::fromLatin1(action)] {
        if (m_onAction) m_onAction(m_key, action);
      });
      buttons->addWidget(button);
    }
    column->addLayout(buttons);
  }

  // Can run repeatedly on one card, so each part is set in both directions: what one entry hides,
  // the next can show again. The child object names are derived from the key and follow it.
  void present(const SmartRuleCardEntry &e) {
    m_key = e.key;
    setObjectName(e.key);
    setAccessibleName(e.title);
    m_title->setText(e.title);
    m_badge->setText(e.badge);
    const kit::ColorScheme &c = kit::Theme::current().colors();
    // Tone 2 is a fault, 1 an enabled rule and any other value the neutral look. Background and
    // text colour are chosen by the same test so that they stay a matching pair.
    const QColor back = e.tone == 2 ? c.errorContainer : e.tone == 1 ? c.primaryContainer : c.surfaceContainerHighest;
    const QColor fore = e.tone == 2 ? c.onErrorContainer : e.tone == 1 ? c.onPrimaryContainer : c.onSurfaceVariant;
    m_badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:10px;").arg(back.name(), fore.name()));
    m_badge->setObjectName(e.key + QStringLiteral("-state"));
    m_trigger->setText(e.trigger + u'\n' + e.condition);
    m_trigger->setObjectName(e.key + QStringLiteral("-trigger"));
    m_actions->setText((QStringList{e.actionsTitle} + e.actions).join(u'\n'));
    m_actions->setObjectName(e.key + QStringLiteral("-actions"));
    m_result->setVisible(!e.resultSummary.isEmpty());
    m_result->setText(e.resultSummary);
    m_result->setObjectName(e.key + QStringLiteral("-results"));
    kit::setTextColor(m_result, e.resultFault ? QStringLiteral("error") : QStringLiteral("onSurfaceVariant"));
    m_detailsToggle->setVisible(!e.details.isEmpty());
    m_detailsToggle->setObjectName(e.key + QStringLiteral("-details-toggle"));
    m_details->setObjectName(e.key + QStringLiteral("-details"));
    // The detail rows are rebuilt only when their data differs, since every changed() of the state
    // comes through here and most of the rows would be thrown away for nothing.
    if (e.details != m_shownDetails) showDetails(e.key, e.details);
    // m_open is left alone when there are no details, so an opened section comes back once details
    // exist again.
    m_details->setVisible(m_open && !e.details.isEmpty());
    m_toggle->setVisible(e.manageable);
    m_toggle->setText(e.toggleLabel);
    m_toggle->setEnabled(e.toggleEnabled);
    m_toggle->setObjectName(e.key + QStringLiteral("-toggle"));
    m_edit->setVisible(e.manageable);
    m_edit->setEnabled(e.editEnabled);
    m_edit->setObjectName(e.key + QStringLiteral("-edit"));
    m_copy->setVisible(e.manageable);
    m_copy->setEnabled(e.copyEnabled);
    m_copy->setObjectName(e.key + QStringLiteral("-copy"));
    arrange();
  }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QFrame::resizeEvent(event);
    arrange();
  }

 private:
  QLabel *plain(kit::TextRole role) {
    auto *label = new QLabel(this);
    kit::setTextStyle(label, role);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
  }
  // Replaces all rows. A layout item does not own its widget, so both are deleted; takeAt(0)
  // returns null when the layout is empty and ends the loop.
  void showDetails(const QString &key, const QList<SmartRuleDetail> &details) {
    m_shownDetails = details;
    while (QLayoutItem *item = m_detailRows->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    const kit::ColorScheme &c = kit::Theme::current().colors();
    int index = 0;
    for (const SmartRuleDetail &detail : details) {
      if (detail.divider) {
        auto *line = new QFrame(m_details);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(kit::tokens::kDividerThickness);
        m_detailRows->addWidget(line);
        continue;
      }
      auto *row = new QWidget(m_details);
      // The counter skips dividers: two actions, a divider and one receipt give the names
      // -detail-0, -detail-1 and -detail-2.
      row->setObjectName(key + QStringLiteral("-detail-%1").arg(index++));
      auto *line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(kit::tokens::kSpace10);
      // Without an icon no glyph label is created and the text starts at the left edge, as with
      // the closing note about a fault.
      if (detail.icon != SmartRuleDetail::Icon::none) {
        auto *glyph = new QLabel(row);
        const QColor tint = detail.icon == SmartRuleDetail::Icon::warning ? c.error : c.onSurfaceVariant;
        glyph->setPixmap(detailIcon(detail.icon, tint).pixmap(20, 20));
        glyph->setFixedSize(kit::tokens::kIconSize, kit::tokens::kIconSize);
        line->addWidget(glyph, 0, Qt::AlignTop);
      }
      auto *texts = new QVBoxLayout;
      texts->setSpacing(0);
      auto *title = new QLabel(detail.title, row);
      title->setTextFormat(Qt::PlainText);
      title->setWordWrap(true);
      kit::setTextStyle(title, kit::TextRole::BodyMedium);
      texts->addWidget(title);
      if (!detail.subtitle.isEmpty()) {
        auto *subtitle = new QLabel(detail.subtitle, row);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setWordWrap(true);
        kit::setTextStyle(subtitle, kit::TextRole::BodySmall);
        kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
        texts->addWidget(subtitle);
      }
      line->addLayout(texts, 1);
      m_detailRows->addWidget(row);
    }
  }

  // Small drawn glyphs: power (a relay), tuning (an analog output), speed (a drive), warning, receipt.
  static QIcon detailIcon(SmartRuleDetail::Icon icon, const QColor &colour) {
    return kit::paintedIcon(
        [icon](QPainter &p, const QRectF &r, const QColor &c) {
          p.setRenderHint(QPainter::Antialiasing);
          QPen pen(c, r.width() / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
          p.setPen(pen);
          p.setBrush(Qt::NoBrush);
          // The inset of 15 percent leaves room for the stroke. At 20 px the drawing box runs from
          // 3 to 17, so it is 14 wide.
          const QRectF box = r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15, -r.height() * 0.15);
          switch (icon) {
            case SmartRuleDetail::Icon::power:
              // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock.
              // Starting at 120° and sweeping 300° ends at 60°, which leaves a 60° gap at the top
              // for the vertical stroke.
              p.drawArc(box, 120 * 16, 300 * 16);
              p.drawLine(QPointF(box.center().x(), box.top() - r.height() * 0.05), QPointF(box.center().x(), box.center().y()));
              break;
            case SmartRuleDetail::Icon::tuning:
              for (int i = 0; i < 3; ++i) {
                // The three lines lie at 15, 50 and 85 percent of the box height, and the middle
                // knob sits at 70 percent of the width while the others sit at 30.
                const double y = box.top() + box.height() * (0.15 + 0.35 * i);
                p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
                const double x = box.left() + box.width() * (i == 1 ? 0.7 : 0.3);
                p.drawEllipse(QPointF(x, y), r.width() * 0.07, r.width() * 0.07);
              }
              break;
            case SmartRuleDetail::Icon::speed:
              // The half circle covers the upper side. At 20 px the needle goes from the centre
              // (10, 10) to (14.2, 5.8).
              p.drawArc(box, 0, 180 * 16);
              p.drawLine(box.center(), QPointF(box.center().x() + box.width() * 0.3, box.top() + box.height() * 0.2));
              break;
            // The braces give the triangle its own scope; without them the later case labels would
            // jump over its initialisation, which C++ rejects.
            case SmartRuleDetail::Icon::warning: {
              const QPolygonF triangle{QPointF(box.center().x(), box.top()), QPointF(box.right(), box.bottom()),
                                       QPointF(box.left(), box.bottom())};
              p.drawPolygon(triangle);
              p.drawLine(QPointF(box.center().x(), box.top() + box.height() * 0.35),
                         QPointF(box.center().x(), box.top() + box.height() * 0.65));
              // A single point drawn with a round-capped pen becomes a dot as wide as the stroke.
              p.drawPoint(QPointF(box.center().x(), box.top() + box.height() * 0.82));
              break;
            }
            case SmartRuleDetail::Icon::receipt:
              p.drawRect(box.adjusted(box.width() * 0.1, 0, -box.width() * 0.1, 0));
              for (int i = 1; i <= 3; ++i) {
                const double y = box.top() + box.height() * 0.25 * i;
                p.drawLine(QPointF(box.left() + box.width() * 0.25, y), QPointF(box.right() - box.width() * 0.25, y));
              }
              break;
            case SmartRuleDetail::Icon::none: break;
          }
        },
        colour, 20);
  }

  void arrange() {
    // Trigger and actions side by side from 700 px, else one above the other.
    m_blocks->setDirection(width() >= kWideCard ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  }

  std::function<void(const QString &, const QString &)> m_onAction;
  QString m_key;
  bool m_open = false;
  QLabel *m_title = nullptr;
  QLabel *m_badge = nullptr;
  QBoxLayout *m_blocks = nullptr;
  QLabel *m_trigger = nullptr;
  QLabel *m_actions = nullptr;
  QLabel *m_result = nullptr;
  kit::Button *m_detailsToggle = nullptr;
  QWidget *m_details = nullptr;
  QVBoxLayout *m_detailRows = nullptr;
  // The list the current rows were built from, kept so that present() can tell whether a rebuild
  // is needed.
  QList<SmartRuleDetail> m_shownDetails;
  kit::Button *m_toggle = nullptr;
  kit::Button *m_edit = nullptr;
  kit::Button *m_copy = nullptr;
};

}  // namespace

SmartScenesScreen::SmartScenesScreen(SmartDeviceService &service, SmartScenesState::IsCurrent isCurrent, QWidget *parent)
    : QWidget(parent), m_service(service), m_isCurrent(isCurrent) {
  setObjectName(QStringLiteral("smart-scenes-screen"));
  // The callback was copied into m_isCurrent by the initialiser before being moved away here; the
  // editor needs that copy later. Using the parameter after this line would find it emptied.
  m_state = new SmartScenesState(service, std::move(isCurrent), this);
  m_cards = new SmartRuleCardModel(this);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  m_notCurrent = new QLabel(QStringLiteral("工作身份已切换，请重新打开联动场景"), this);
  m_notCurrent->setObjectName(QStringLiteral("smart-scenes-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  outer->addWidget(m_notCurrent, 1);
  // The page scrolls; its column is at most 1080 wide and centred.
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("smart-scenes-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget(m_scroll);
  auto *centre = new QHBoxLayout(content);
  centre->setContentsMargins(0, 0, 0, 0);
  m_list = new QWidget(content);
  m_list->setMaximumWidth(kit::tokens::kListColumnMaxWidth);
  centre->addWidget(m_list);
  m_scroll->setWidget(content);
  outer->addWidget(m_scroll, 1);
  auto *column = new QVBoxLayout(m_list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace10);
  auto *head = new QHBoxLayout;
  auto *title = new QLabel(QStringLiteral("企业联动"), m_list);
  kit::setTextStyle(title, kit::TextRole::TitleLarge);
  head->addWidget(title, 1);
  m_refresh = new kit::Button(kit::texts::refresh(), kit::ButtonVariant::Text, m_list);
  m_refresh->setObjectName(QStringLiteral("smart-scenes-refresh"));
  m_refresh->setToolTip(QStringLiteral("刷新场景"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { async::runDetached(lcDevicesScreens, m_state->load()); });
  head->addWidget(m_refresh);
  column->addLayout(head);
  m_progress = new QProgressBar(m_list);
  m_progress->setObjectName(QStringLiteral("smart-scenes-loading"));
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  column->addWidget(m_progress);
  m_message = new QLabel(m_list);
  m_message->setObjectName(QStringLiteral("smart-scenes-message"));
  m_message->setTextFormat(Qt::PlainText);
  m_message->setWordWrap(true);
  kit::setTextColor(m_message, QStringLiteral("error"));
  column->addWidget(m_message);
  m_new = new kit::Button(QStringLiteral("新建联动草稿"), kit::ButtonVariant::Tonal, m_list);
  m_new->setObjectName(QStringLiteral("smart-scenes-new"));
  connect(m_new, &QPushButton::clicked, this, [this] { openEditor(std::nullopt, false); });
  column->addWidget(m_new, 0, Qt::AlignLeft);
  m_empty = new QLabel(QStringLiteral("暂无联动场景"), m_list);
  m_empty->setObjectName(QStringLiteral("smart-scenes-empty"));
  column->addWidget(m_empty);
  m_rows = new kit::ModelRowView(m_cards, m_list);
  m_rows->setObjectName(QStringLiteral("smart-scenes-rules"));
  m_rows->setSpacing(kit::tokens::kSpace10);
  m_rows->setRowFactory([this](const QModelIndex &, QWidget *rowParent) -> QWidget * {
    return new SmartRuleCard(
        [this](const QString &key, const QString &action) {
          // The key is resolved at the click, because the list may have been reloaded since the
          // card was filled. A rule that has gone gives a negative row and the click does nothing.
          const int row = m_cards->rowOf(key);
          if (row < 0) return;
          if (action == u"toggle") toggle(key);
          if (action == u"edit") openEditor(m_cards->entry(row).rule, false);
          if (action == u"copy") openEditor(m_cards->entry(row).rule, true);
        },
        rowParent);
  });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    static_cast<SmartRuleCard *>(row)->present(m_cards->entry(index.row()));
  });
  column->addWidget(m_rows);
  column->addStretch(1);
  // The connection comes before load(), which emits its first signal before its first await. The
  // explicit render() covers an identity that is no longer current: load() then returns without a
  // signal, and the notice would not appear.
  connect(m_state, &SmartScenesState::changed, this, &SmartScenesScreen::render);
  render();
  async::runDetached(lcDevicesScreens, m_state->load());
}

// Turns one rule into everything its card shows, reading names, rights and the busy flag from the
// state. It stores a copy of the rule in the entry, which the editor and toggle() use later.
SmartRuleCardEntry SmartScenesScreen::cardOf(const SmartRule &rule) const {
  const SmartScenesState &s = *m_state;
  SmartRuleCardEntry e;
  e.key = QStringLiteral("smart-scene-rule-") + rule.ruleId;
  e.rule = rule;
  e.title = rule.name;
  e.badge = rule.label();
  const bool fault = ruleInFault(rule);
  e.tone = fault ? 2 : rule.enabled ? 1 : 0;
  e.trigger = QStringLiteral("触发 · ") + s.name(rule.deviceId);
  e.condition = s.summary(rule);
  const QList<SceneActionRow> rows = sceneActionRows(rule);
  e.actionsTitle = QStringLiteral("执行 · %1个动作").arg(rows.size());
  // Five actions give two lines and "另有3个动作"; the complete list is in the details below.
  for (qsizetype i = 0; i < std::min<qsizetype>(2, rows.size()); ++i) e.actions << s.actionName(rows.at(i).deviceId, rows.at(i).action);
  if (rows.size() > 2) e.actions << QStringLiteral("另有%1个动作").arg(rows.size() - 2);
  const Json results = smartRows(rule.actionResults);
  // A rule that has not acted yet, is not pending and has no fault gets no result line, and the
  // card hides the empty label.
  if (fault || rule.pending || !results.empty()) e.resultSummary = sceneResultSummary(rule);
  e.resultFault = fault;
  using Icon = SmartRuleDetail::Icon;
  for (const SceneActionRow &row : rows) {
    const QString type = smartTextOr(row.action, "type");
    SmartRuleDetail detail;
    // Any type other than "relay" and "ao" takes the speed glyph, so a new action type needs its
    // own branch here to look different.
    detail.icon = type == u"relay" ? Icon::power : type == u"ao" ? Icon::tuning : Icon::speed;
    detail.title = s.actionName(row.deviceId, row.action);
    detail.subtitle = QStringLiteral("恢复：") + sceneActionLabel(row.restoreAction);
    e.details << detail;
  }
  // The divider separates planned actions from reported results, so it is added only when both
  // groups have rows.
  if (!results.empty() && !e.details.isEmpty()) {
    SmartRuleDetail divider;
    divider.divider = true;
    e.details << divider;
  }
  for (const Json &result : results) {
    const QString device = sceneValueText(smartFind(result, "device_id"));
    const Json *fault = smartFind(result, "last_fault");
    // The same test as in ruleInFault(), applied to one result, so the warning glyph marks the row
    // that put the rule in fault.
    const bool troubled = smartIsTrue(result, "unsafe") || (fault && !fault->is_null() && !(fault->is_string() && fault->get_ref<const std::string &>().empty()));
    SmartRuleDetail detail;
    detail.icon = troubled ? Icon::warning : Icon::receipt;
    detail.title = s.actionName(device, smartMap(smartFind(result, "action") ? *smartFind(result, "action") : Json()));
    detail.subtitle = sceneResultLabel(result, s.simulated(device));
    e.details << detail;
  }
  if (rule.lastFault && !rule.lastFault->isEmpty()) {
    SmartRuleDetail note;
    note.title = QStringLiteral("最近一次执行异常，请查看操作记录。");
    e.details << note;
  }
  e.manageable = s.canManage(rule);
  e.toggleLabel = rule.enabled ? QStringLiteral("暂停") : QStringLiteral("启用");
  // A pending rule cannot be toggled until its last change has settled. Editing also requires the
  // rule to be paused, while copying works on an enabled one because it leaves the original
  // untouched.
  e.toggleEnabled = !s.busy() && !rule.pending;
  e.editEnabled = !s.busy() && !rule.enabled;
  e.copyEnabled = !s.busy();
  return e;
}

void SmartScenesScreen::render() {
  const bool current = m_state->isCurrent();
  m_notCurrent->setVisible(!current);
  // The list stays hidden while the editor is open, yet the code below still refreshes it, so
  // changed() signals during editing do not bring it up over the editor.
  m_scroll->setVisible(current && !m_editor);
  if (!current) return;
  m_refresh->setEnabled(!m_state->loading());
  m_new->setEnabled(!m_state->loading() && m_state->anyManageable());
  m_progress->setVisible(m_state->loading());
  m_message->setVisible(m_state->message().has_value());
  m_message->setText(m_state->message().value_or(QString()));
  // Empty is claimed only after loading, or the text would flash before the first answer arrives.
  m_empty->setVisible(!m_state->loading() && m_state->rules().isEmpty());
  QList<SmartRuleCardEntry> entries;
  for (const SmartRule &rule : m_state->rules()) entries.append(cardOf(rule));
  m_cards->setEntries(entries);
}

void SmartScenesScreen::toggle(const QString &key) {
  const int row = m_cards->rowOf(key);
  if (row < 0) return;
  // A copy, because a reload during the toggle replaces the entries of the model.
  const SmartRule rule = m_cards->entry(row).rule;
  const QPointer<SmartScenesScreen> self(this);
  // The callback is itself a coroutine, and its captured pointer lives in the closure. toggle()
  // holds that closure as a by-value parameter, so it exists for as long as the dialog is open. If
  // the screen is destroyed before the question is asked, the answer is no.
  async::runDetached(lcDevicesScreens, m_state->toggle(rule, [self](QString text) -> QCoro::Task<bool> {
    if (!self) co_return false;
    kit::ConfirmDialogOptions options;
    options.title = QStringLiteral("启用联动场景");
    options.message = text;
    options.confirmLabel = QStringLiteral("启用");
    options.objectName = QStringLiteral("smart-scene-enable-confirm");
    co_return co_await kit::showConfirmDialog(self.data(), options);
  }));
}

void SmartScenesScreen::openEditor(std::optional<SmartRule> rule, bool copy) {
  // One editor at a time: a second request, for example from a double click, is ignored.
  if (m_editor || !m_state->isCurrent()) return;
  m_editor = new SmartSceneEditor(m_service, m_isCurrent, std::move(rule), copy, this);
  connect(m_editor, &SmartSceneEditor::closeRequested, this, &SmartScenesScreen::closeEditor);
  layout()->addWidget(m_editor);
  m_scroll->hide();
  m_editor->show();
  m_editor->setFocus();
}

void SmartScenesScreen::closeEditor() {
  if (!m_editor) return;
  m_editor->hide();
  // This slot runs from the editor's own signal, so deleting it directly would destroy the sender
  // in the middle of its emission; deleteLater() waits for the event loop.
  m_editor->deleteLater();
  // Cleared before render(), which shows the list again only when there is no editor.
  m_editor = nullptr;
  render();
  // Closing the editor always reads the list again.
  async::runDetached(lcDevicesScreens, m_state->load());
}

void SmartScenesScreen::keyPressEvent(QKeyEvent *event) {
  // F5 works without the refresh button's enabled check: a load already running is superseded
  // through the generation, and one under an outdated identity returns at once.
  if (event->key() == Qt::Key_F5) {
    async::runDetached(lcDevicesScreens, m_state->load());
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::devices
