/*
 * Shows the firmware state of one device, starts an upgrade after a confirmation and follows the
 * job until it ends or the follow time runs out. _load() reads versions and picks up a running
 * job, askAndStart() leads to _start(), and both _load() and _start() hand over to _resume(),
 * which sets a deadline and polls; _poll() arms a timer for the next round. m_busy lets one
 * request sequence run at a time, and after each service reply the life guard is tested before
 * members are touched. Every result ends in render(), which derives the widgets from the members.
 */
#include "devices/screens/smart_firmware_page.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/crypto/crypto.h"
#include "account/providers/session_state.h"
#include "api/api_exception.h"
#include "devices/services/smart_device_log.h"
#include "devices/services/smart_firmware_service.h"
#include "kit/keyboard.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/confirm_dialog.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::devices {

namespace {

const QString kReadFailed = QStringLiteral("读取未完成，请重试");
// Shown on the release card and repeated in the confirmation dialog, so both give the same
// warning.
const QString kWarning = QStringLiteral("升级会暂停采集和输出并重启，请保持供电和网络。");

// A random version 4 UUID as 32 lower-case hexadecimal digits.
QString newRequestId() {
  QByteArray bytes = crypto::secureRandomBytes(16);
  // The low four bits stay random and the high four become the version: 0xab turns into 0x4b. Two
  // lines on, the top two bits become the variant, so 0xff turns into 0xbf.
  bytes[6] = char((bytes[6] & 0x0f) | 0x40);
  bytes[8] = char((bytes[8] & 0x3f) | 0x80);
  return QString::fromLatin1(bytes.toHex());
}

// True for an authentication error whatever its code, or for an API error with one of the given
// codes. The pointer must hold an exception, since rethrowing a null one is undefined.
bool isAuthOr(const std::exception_ptr &error, std::initializer_list<qint64> codes) {
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &e) {
    return std::find(codes.begin(), codes.end(), e.errorCode()) != codes.end();
  } catch (...) {
    return false;
  }
}

QLabel *label(const QString &text, const QString &name, QWidget *parent, kit::TextRole role = kit::TextRole::BodyMedium) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setWordWrap(true);
  kit::setTextStyle(l, role);
  return l;
}

QFrame *card(QWidget *parent, const QString &name) {
  auto *frame = new QFrame(parent);
  frame->setObjectName(name);
  kit::setStyleRole(frame, QStringLiteral("card"));
  return frame;
}

}  // namespace

QString smartFirmwareErrorText(const std::exception_ptr &error) {
  // The client's own texts name what happened; a server's text passes only when it is not technical.
  static const QStringList own{QStringLiteral("升级提交结果待确认，请重查任务"), QStringLiteral("升级任务与目标版本不一致，请联系设备管理员"),
                               QStringLiteral("登录已失效，请重新登录"), QStringLiteral("固件服务返回内容无法读取"),
                               QStringLiteral("固件请求未完成")};
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    // Whole strings are compared, and before the technical test, so the client's own texts get
    // through whatever that test would say of them.
    if (own.contains(e.message())) return e.message();
    if (account::SessionState::_isTechnicalApiException(e) || e.message().trimmed().isEmpty()) return kReadFailed;
    return e.message().trimmed();
  } catch (...) {
    return kReadFailed;
  }
}

SmartFirmwarePage::SmartFirmwarePage(QString deviceId, QString deviceName, std::unique_ptr<SmartFirmwareService> service,
                                     std::function<bool()> isCurrent, async::Clock &clock, QWidget *parent)
    : QWidget(parent),
      m_deviceId(std::move(deviceId)),
      m_deviceName(std::move(deviceName)),
      m_service(std::move(service)),
      m_isCurrent(std::move(isCurrent)),
      m_clock(clock) {
  setObjectName(QStringLiteral("smart-firmware-page"));
  kit::setStyleRole(this, QStringLiteral("page"));
  const auto state = kit::AppLifecycle::instance().state();
  // At construction a detached state counts as resumed, so the first poll is not held back before
  // the application reports a state. Later changes go by isForeground() alone.
  m_resumed = state == kit::AppLifecycle::State::Detached || kit::AppLifecycle::instance().isForeground();
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this,
          [this](kit::AppLifecycle::State) { setResumed(kit::AppLifecycle::instance().isForeground()); });

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto *bar = new QHBoxLayout();
  bar->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, 0);
  auto *back = new QToolButton(this);
  back->setObjectName(QStringLiteral("smart-firmware-back"));
  back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().onSurface, 20));
  kit::setStyleVariant(back, QStringLiteral("icon"));
  back->setToolTip(kit::texts::back());
  back->setAccessibleName(kit::texts::back());
  connect(back, &QToolButton::clicked, this, &SmartFirmwarePage::close);
  // Escape steps back from the firmware to the device, not out of the whole workspace.
  kit::setBackControl(back);
  bar->addWidget(back);
  bar->addWidget(label(QStringLiteral("固件升级"), QStringLiteral("smart-firmware-title"), this, kit::TextRole::TitleLarge), 1);
  m_refresh = new QToolButton(this);
  m_refresh->setObjectName(QStringLiteral("smart-firmware-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, kit::Theme::current().colors().onSurfaceVariant, 20));
  kit::setStyleVariant(m_refresh, QStringLiteral("icon"));
  // A check that finds a followed job resumes its polling for another 180 s.
  connect(m_refresh, &QToolButton::clicked, this, [this] { async::runDetached(lcSmartDevices, _load()); });
  bar->addWidget(m_refresh);
  root->addLayout(bar);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("smart-firmware-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *outer = new QWidget(scroll);
  auto *outerRow = new QHBoxLayout(outer);
  m_body = new QWidget(outer);
  m_body->setMaximumWidth(kit::tokens::kReadingColumnMaxWidth);
  outerRow->addWidget(m_body, 1, Qt::AlignTop);
  auto *rows = new QVBoxLayout(m_body);
  rows->setSpacing(kit::tokens::kSpace12);

  m_blockedText = label(QStringLiteral("当前身份无法查看此设备，请返回设备列表"), QStringLiteral("smart-firmware-blocked"), m_body);
  rows->addWidget(m_blockedText);

  QFrame *deviceCard = card(m_body, QStringLiteral("smart-firmware-device"));
  auto *deviceRows = new QVBoxLayout(deviceCard);
  deviceRows->addWidget(label(m_deviceName, QStringLiteral("smart-firmware-device-name"), deviceCard, kit::TextRole::TitleMedium));
  // The label must remain a direct child of the device card: render() reaches that card through
  // the label's parentWidget().
  m_model = label(QString(), QStringLiteral("smart-firmware-model"), deviceCard, kit::TextRole::BodySmall);
  kit::setTextColor(m_model, QStringLiteral("onSurfaceVariant"));
  deviceRows->addWidget(m_model);
  deviceRows->addWidget(label(QStringLiteral("当前版本"), QStringLiteral("smart-firmware-current-label"), deviceCard, kit::TextRole::LabelMedium));
  m_version = label(QString(), QStringLiteral("smart-firmware-current"), deviceCard, kit::TextRole::HeadlineSmall);
  deviceRows->addWidget(m_version);
  rows->addWidget(deviceCard);

  m_releaseCard = card(m_body, QStringLiteral("smart-firmware-release"));
  auto *releaseRows = new QVBoxLayout(m_releaseCard);
  releaseRows->addWidget(label(QStringLiteral("最新版本"), QStringLiteral("smart-firmware-latest-label"), m_releaseCard, kit::TextRole::LabelMedium));
  m_latest = label(QString(), QStringLiteral("smart-firmware-latest"), m_releaseCard, kit::TextRole::HeadlineSmall);
  releaseRows->addWidget(m_latest);
  m_availability = label(QString(), QStringLiteral("smart-firmware-availability"), m_releaseCard);
  releaseRows->addWidget(m_availability);
  m_notes = label(QString(), QStringLiteral("smart-firmware-notes"), m_releaseCard, kit::TextRole::BodySmall);
  releaseRows->addWidget(m_notes);
  m_upgrade = new QPushButton(QStringLiteral("立即升级"), m_releaseCard);
  m_upgrade->setObjectName(QStringLiteral("smart-firmware-upgrade"));
  m_upgrade->setProperty(kit::kVariantProperty, QStringLiteral("filled"));
  connect(m_upgrade, &QPushButton::clicked, this, [this] { async::runDetached(lcSmartDevices, askAndStart()); });
  releaseRows->addWidget(m_upgrade, 0, Qt::AlignLeft);
  m_warning = label(kWarning, QStringLiteral("smart-firmware-warning"), m_releaseCard, kit::TextRole::BodySmall);
  kit::setTextColor(m_warning, QStringLiteral("onSurfaceVariant"));
  releaseRows->addWidget(m_warning);
  rows->addWidget(m_releaseCard);

  m_jobCard = card(m_body, QStringLiteral("smart-firmware-job"));
  auto *jobRows = new QVBoxLayout(m_jobCard);
  m_stage = label(QString(), QStringLiteral("smart-firmware-stage"), m_jobCard, kit::TextRole::TitleSmall);
  jobRows->addWidget(m_stage);
  m_target = label(QString(), QStringLiteral("smart-firmware-target"), m_jobCard);
  jobRows->addWidget(m_target);
  m_jobProgress = new QProgressBar(m_jobCard);
  m_jobProgress->setObjectName(QStringLiteral("smart-firmware-job-progress"));
  // Equal limits of 0 make Qt draw a moving bar without a percentage; the job data used here gives
  // a stage, not a share done.
  m_jobProgress->setRange(0, 0);
  m_jobProgress->setTextVisible(false);
  m_jobProgress->setFixedHeight(kit::tokens::kLinearProgressHeight);
  jobRows->addWidget(m_jobProgress);
  m_failedHint = label(QStringLiteral("请联系设备管理员检查供电和网络后重试"), QStringLiteral("smart-firmware-failed-hint"), m_jobCard);
  jobRows->addWidget(m_failedHint);
  rows->addWidget(m_jobCard);

  m_noticeLabel = label(QString(), QStringLiteral("smart-firmware-notice"), m_body);
  rows->addWidget(m_noticeLabel);
  m_errorLabel = label(QString(), QStringLiteral("smart-firmware-error"), m_body);
  kit::setTextColor(m_errorLabel, QStringLiteral("error"));
  rows->addWidget(m_errorLabel);
  m_busyProgress = new QProgressBar(m_body);
  m_busyProgress->setObjectName(QStringLiteral("smart-firmware-progress"));
  m_busyProgress->setRange(0, 0);
  m_busyProgress->setTextVisible(false);
  m_busyProgress->setFixedHeight(kit::tokens::kLinearProgressHeight);
  rows->addWidget(m_busyProgress);
  rows->addStretch(1);
  scroll->setWidget(outer);
  root->addWidget(scroll, 1);
  // _load() returns without rendering when the identity is not current, so this call is what puts
  // up the blocked text in that case.
  render();
  async::runDetached(lcSmartDevices, _load());
}

// Guards end before the service is disposed, so a coroutine that resumes from then on leaves
// without touching the page. After close() this is the second dispose of the same service, which
// therefore has to accept repeated calls.
SmartFirmwarePage::~SmartFirmwarePage() {
  ++m_timerGeneration;
  m_life.next();
  if (m_service) m_service->dispose();
}

bool SmartFirmwarePage::isCurrent() const { return !m_closed && m_isCurrent(); }

void SmartFirmwarePage::close() {
  if (m_closed) return;
  // Set before anything else: isCurrent() turns false for requests still under way, whose results
  // are then dropped, and a second click emits no second signal.
  m_closed = true;
  cancelTimer();
  m_service->dispose();
  Q_EMIT closeRequested();
}

// The sleep itself is not interrupted. Raising the generation makes the sleeping coroutine find a
// different number when it wakes and return.
void SmartFirmwarePage::cancelTimer() {
  m_timerArmed = false;
  ++m_timerGeneration;
}

void SmartFirmwarePage::armTimer() {
  // Keeps at most one timer valid. If generation 4 is asleep, this raises the number to 5 and the
  // new timer carries 5; the one with 4 wakes and does nothing.
  cancelTimer();
  m_timerArmed = true;
  async::runDetached(lcSmartDevices, timer(m_timerGeneration));
}

QCoro::Task<> SmartFirmwarePage::timer(quint64 generation) {
  const auto guard = m_life.guard();
  co_await m_clock.sleep(kPollDelay);
  // The guard has to be tested first, because the other two conditions read members of a page that
  // may be gone.
  if (!guard || generation != m_timerGeneration || !m_timerArmed) co_return;
  m_timerArmed = false;
  co_await _poll();
}

bool SmartFirmwarePage::upgradeOffered() const {
  if (!m_check || !m_check->canUpgrade || m_tracking) return false;
  // The last check can still say canUpgrade after its release has been installed. With a confirmed
  // job for release A and A as the latest, nothing is offered; once the latest is B, the button
  // returns.
  const bool confirmedLatest = m_update && m_update->status == u"confirmed" && m_check->latest &&
                               m_update->releaseId == m_check->latest->releaseId;
  return !confirmedLatest;
}

void SmartFirmwarePage::_resume() {
  // Each call grants a whole new follow period, so a refresh, a new start or a return to the
  // foreground extends the polling; rounds started by the timer do not.
  m_deadline = m_clock.nowUtc().addSecs(kFollowLimit.count());
  async::runDetached(lcSmartDevices, _poll());
}

void SmartFirmwarePage::_fail(const std::exception_ptr &error) {
  cancelTimer();
  if (!isCurrent()) return;
  // An authentication error, 403 or 404 blocks the page and drops the device's data; nothing here
  // lifts the block again, so only the way back remains. Other errors, such as 409, leave the data
  // on screen and add a text.
  if (isAuthOr(error, {403, 404})) {
    m_blocked = true;
    m_check.reset();
    m_update.reset();
  }
  m_error = smartFirmwareErrorText(error);
}

QCoro::Task<> SmartFirmwarePage::_load() {
  if (m_busy || !isCurrent()) co_return;
  const auto guard = m_life.guard();
  m_busy = true;
  m_error.reset();
  render();
  try {
    SmartFirmwareCheck check = co_await m_service->check(m_deviceId);
    if (!guard) co_return;
    if (isCurrent()) {
      // While a job is followed by its id, the latest update may be a different one and must not
      // replace it on the card.
      if (!m_updateId && check.latestUpdate) m_update = check.latestUpdate;
      // A job that is already running is adopted with its id, release and version, because _poll()
      // finds it by the id and compares the other two.
      if (check.activeUpdate) {
        m_update = check.activeUpdate;
        m_updateId = check.activeUpdate->updateId;
        m_targetReleaseId = check.activeUpdate->releaseId;
        m_targetVersion = check.activeUpdate->version;
      }
      // Moved last, since the lines above still read from check.
      m_check = std::move(check);
    }
  } catch (...) {
    if (!guard) co_return;
    _fail(std::current_exception());
  }
  // Must precede _resume(): _poll() returns at once while m_busy is set. For the same reason a
  // timer that fired during this check achieved nothing, and the restart below makes up for it.
  if (isCurrent()) m_busy = false;
  render();
  if (m_updateId && !m_blocked && isCurrent()) _resume();
}

QCoro::Task<> SmartFirmwarePage::askAndStart() {
  if (m_busy || !isCurrent() || !upgradeOffered() || !m_check->latest || !m_check->currentVersion) co_return;
  // An upgrade stops the device for a while: the user confirms what is about to happen first.
  QPointer<SmartFirmwarePage> self(this);
  kit::ConfirmDialogOptions options;
  options.title = QStringLiteral("升级固件？");
  options.message = QStringLiteral("设备：") + m_deviceName + QStringLiteral("\n当前版本：") + *m_check->currentVersion +
                    QStringLiteral("\n目标版本：") + m_check->latest->version + u'\n' + kWarning;
  options.confirmLabel = QStringLiteral("立即升级");
  options.objectName = QStringLiteral("smart-firmware-confirm");
  const bool confirmed = co_await kit::showConfirmDialog(this, options);
  if (!self || !confirmed) co_return;
  co_await _start();
}

QCoro::Task<> SmartFirmwarePage::_start() {
  // These tests repeat those of askAndStart() because a load, a poll or an identity change can
  // have happened while the dialog was open.
  if (m_busy || !isCurrent() || m_tracking) co_return;
  if (!m_check || !m_check->canUpgrade || !m_check->latest || !m_check->currentVersion) co_return;
  if (m_update && m_update->status == u"confirmed" && m_update->releaseId == m_check->latest->releaseId) co_return;
  const auto guard = m_life.guard();
  cancelTimer();
  // The id is chosen here and stored before the request goes out, so the job can be looked up even
  // when the reply is lost.
  m_updateId = newRequestId();
  m_targetReleaseId = m_check->latest->releaseId;
  m_targetVersion = m_check->latest->version;
  m_busy = true;
  m_error.reset();
  m_notice.reset();
  render();
  try {
    co_await m_service->start(m_deviceId, *m_targetReleaseId, *m_updateId, *m_check->currentVersion);
    if (!guard) co_return;
    if (isCurrent()) {
      m_tracking = true;
      m_notice = QStringLiteral("升级已提交，等待设备确认");
    }
  } catch (...) {
    if (!guard) co_return;
    const std::exception_ptr error = std::current_exception();
    if (isCurrent()) {
      const std::optional<qint64> code = [&]() -> std::optional<qint64> {
        try {
          std::rethrow_exception(error);
        } catch (const api::ApiException &e) {
          return e.errorCode();
        } catch (...) {
          return std::nullopt;
        }
      }();
      // A code from 400 to 499 is taken as a refusal: no job exists, the id is dropped and no
      // polling follows. A 502, or an error without a code, leaves the outcome open, so m_tracking
      // hides the button and prevents a second job.
      if (code && *code >= 400 && *code <= 499) {
        m_updateId.reset();
      } else {
        // The job may exist: it is followed by its request id.
        m_tracking = true;
        m_notice = QStringLiteral("提交结果待确认，请重查任务");
      }
      _fail(error);
    }
  }
  if (isCurrent()) m_busy = false;
  render();
  if (m_updateId && !m_blocked && isCurrent()) _resume();
}

QCoro::Task<> SmartFirmwarePage::_poll() {
  // Nothing is asked in the background; setResumed() starts again from the kept id when the
  // application returns.
  if (m_busy || !m_resumed || !isCurrent() || m_blocked || !m_updateId) co_return;
  const auto guard = m_life.guard();
  // A poll started by hand takes the place of the waiting timer, so the two do not run one after
  // the other.
  cancelTimer();
  m_busy = true;
  m_error.reset();
  render();
  try {
    const QList<SmartFirmwareUpdate> updates = co_await m_service->updates(m_deviceId);
    if (!guard) co_return;
    if (isCurrent()) {
      QList<SmartFirmwareUpdate> mine;
      for (const SmartFirmwareUpdate &update : updates) {
        if (update.updateId == *m_updateId) mine << update;
      }
      // An unknown id is no error, as the job may not be listed yet. No timer is armed, so the
      // next look comes from the refresh button or a return to the foreground.
      if (mine.isEmpty()) {
        m_notice = QStringLiteral("暂未查到此任务，请稍后重查");
      } else {
        // Thrown into the catch below to share the path of service errors. Code 409 does not block
        // the page, but no timer is armed, so polling stops.
        if (mine.size() > 1) throw api::ApiException(QStringLiteral("升级任务记录重复，请联系设备管理员"), 409);
        const SmartFirmwareUpdate job = mine.first();
        if (job.releaseId != m_targetReleaseId || job.version != m_targetVersion) {
          // smartFirmwareErrorText() lists this exact wording among the client's own texts; change
          // both together.
          throw api::ApiException(QStringLiteral("升级任务与目标版本不一致，请联系设备管理员"), 409);
        }
        m_update = job;
        m_notice.reset();
        // A failed or cancelled job releases the upgrade button, so the user can try again under a
        // new id.
        m_tracking = job.status != u"failed" && job.status != u"cancelled";
        if (job.status == u"confirmed") {
          // The job is finished, so its id is forgotten and nothing polls for it again. The second
          // check fetches the version the device now reports; should it fail, the confirmed job
          // still keeps upgradeOffered() from offering the same release.
          m_updateId.reset();
          m_tracking = false;
          SmartFirmwareCheck check = co_await m_service->check(m_deviceId);
          if (!guard) co_return;
          if (isCurrent()) m_check = std::move(check);
        }
        // The next round needs the foreground and time left. With a deadline of 10:03:00, a reply
        // at 10:02:59 arms the timer and one at 10:03:00 shows the paused notice.
        if (job.active() && m_resumed && m_deadline && m_clock.nowUtc() < *m_deadline) {
          armTimer();
        } else if (job.active()) {
          m_notice = QStringLiteral("查询已暂停，可继续重查升级结果");
        }
      }
    }
  } catch (...) {
    if (!guard) co_return;
    _fail(std::current_exception());
  }
  if (isCurrent()) m_busy = false;
  render();
}

void SmartFirmwarePage::setResumed(bool resumed) {
  if (resumed == m_resumed) return;
  m_resumed = resumed;
  if (!resumed) {
    // With a request under way no new one is started; a poll that is still waiting reads m_resumed
    // after its reply and arms the timer itself.
    cancelTimer();
  } else if (m_updateId && !m_blocked && !m_busy) {
    _resume();
  }
  render();
}

void SmartFirmwarePage::render() {
  const bool showing = !m_blocked && m_isCurrent() && !m_closed;
  m_refresh->setVisible(showing);
  m_refresh->setEnabled(!m_busy);
  const QString tip = m_updateId ? QStringLiteral("重查升级结果") : QStringLiteral("检查更新");
  m_refresh->setToolTip(tip);
  m_refresh->setAccessibleName(tip);
  m_blockedText->setVisible(!showing);
  // The device card has no member of its own and is reached through its model label. Release and
  // job cards are narrowed further below, once it is known whether there is data for them.
  for (QWidget *part : {static_cast<QWidget *>(m_model->parentWidget()), m_releaseCard, m_jobCard}) part->setVisible(showing);
  m_noticeLabel->setVisible(showing && m_notice);
  m_noticeLabel->setText(m_notice.value_or(QString()));
  // Not tied to showing, so the reason for a block stays readable next to the blocked text.
  m_errorLabel->setVisible(m_error.has_value());
  m_errorLabel->setText(m_error.value_or(QString()));
  const bool jobActive = m_update && m_update->active();
  // An active job has its own bar on the job card, so the general one is left out then.
  m_busyProgress->setVisible(m_busy && !jobActive);
  // The hidden cards keep their old contents; they are filled again before they are next seen,
  // because this method also makes them visible.
  if (!showing) return;

  m_model->setVisible(m_check && m_check->hardwareModel);
  m_model->setText(m_check && m_check->hardwareModel ? *m_check->hardwareModel : QString());
  // The reported version wins, even during a new check; without one the text tells a running
  // request from a device that has reported nothing.
  m_version->setText(m_check && m_check->currentVersion ? *m_check->currentVersion
                     : m_busy                           ? QStringLiteral("正在读取…")
                                                        : QStringLiteral("尚未上报"));
  m_releaseCard->setVisible(m_check.has_value());
  if (m_check) {
    m_latest->setVisible(m_check->latest.has_value());
    m_latest->setText(m_check->latest ? m_check->latest->version : QString());
    m_availability->setText(m_check->availability());
    kit::setTextColor(m_availability, m_check->canUpgrade ? QStringLiteral("primary") : QStringLiteral("onSurfaceVariant"));
    const QString notes = m_check->latest ? m_check->latest->notes : QString();
    m_notes->setVisible(!notes.isEmpty());
    m_notes->setText(notes);
    const bool offered = upgradeOffered();
    m_upgrade->setVisible(offered);
    m_upgrade->setEnabled(!m_busy);
    m_warning->setVisible(offered);
  }
  m_jobCard->setVisible(m_update.has_value());
  if (m_update) {
    m_stage->setText(m_update->stage());
    kit::setTextColor(m_stage, m_update->status == u"failed" ? QStringLiteral("error") : QStringLiteral("primary"));
    m_target->setText(QStringLiteral("目标版本：") + m_update->version);
    // The bar stops showing in the background, where no polling takes place, although the job
    // itself may go on.
    m_jobProgress->setVisible(jobActive && m_resumed);
    m_failedHint->setVisible(m_update->status == u"failed");
  }
}

}  // namespace veltro::devices
