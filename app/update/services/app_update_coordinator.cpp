#include "update/services/app_update_coordinator.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "foundation/log/logging.h"
#include "foundation/log/redaction.h"
#include "foundation/activity/activity_registry.h"
#include "update/services/app_update_status.h"
#include "update/services/app_update_channel.h"
#include "update/services/app_update_cleanup.h"
#include "update/services/app_update_errors.h"
#include "update/services/app_update_files.h"

#include <QPointer>

VELTRO_LOG_AREA(lcAppUpdateCoordinator, "AppUpdate")

namespace veltro::update {

namespace {

// The onOpen of the notices this coordinator publishes; its type and owner tell a notice of ours
// from one somebody else set meanwhile.
struct CoordinatorNoticeAction {
  QPointer<AppUpdateCoordinator> coordinator;
  const void *owner = nullptr;
  void operator()() const {
    if (coordinator) coordinator->openActiveUpdate();
  }
};

QString logText(const std::exception_ptr &error) { return redaction::redactSecrets(async::exceptionMessage(error)); }

}  // namespace

AppUpdateCoordinator::AppUpdateCoordinator(AppUpdateCoordinatorView *view, Options options, QObject *parent)
    : QObject(parent),
      m_view(view),
      m_activity(options.activity ? *options.activity : ActivityRegistry::instance()),
      m_updateStatus(options.status ? *options.status : AppUpdateStatus::instance()),
      m_clock(options.clock ? *options.clock : async::Clock::system()),
      m_closeForUpdate(options.closeForUpdate),
      m_manifestAddress(options.manifestAddress) {
  if (!options.service.clock) options.service.clock = &m_clock;
  if (!options.installer.clock) options.installer.clock = &m_clock;
  m_service = std::make_unique<NativeAppUpdateService>(std::move(options.service));
  m_installer = std::make_unique<WindowsAppUpdateInstaller>(std::move(options.installer));
  if (!m_closeForUpdate) m_closeForUpdate = [] { return closeWindowsAppForUpdate(); };
  if (m_manifestAddress.isEmpty()) {
    m_manifestAddress = BuildConfig::webHost() + QStringLiteral("/enterprise/assets/native-update.json");
  }
}

AppUpdateCoordinator::~AppUpdateCoordinator() { dispose(); }

QString AppUpdateCoordinator::stateFilePath(const QString &installer) {
  return installer + QStringLiteral(".windows-state.json");
}

QString AppUpdateCoordinator::megabytes(qint64 bytes) {
  return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

QString AppUpdateCoordinator::statusText() const {
  return m_status ? m_status->text : QStringLiteral("更新已准备好。");
}

void AppUpdateCoordinator::openDownloadPage() const {
  if (m_openDownloadPage) m_openDownloadPage();
}

bool AppUpdateCoordinator::mounted() const { return m_view && m_view->isUpdatePageMounted(); }

bool AppUpdateCoordinator::registryBusy() const { return m_activity.isBusy(); }

void AppUpdateCoordinator::setStatus(const QString &text, StatusAction action) {
  m_status = Status{text, action};
  m_updateStatus.setUpdateNotice(AppUpdateNotice{text, CoordinatorNoticeAction{QPointer<AppUpdateCoordinator>(this), this}});
  Q_EMIT statusChanged();
}

void AppUpdateCoordinator::clearStatus() {
  const bool had = m_status.has_value();
  m_status.reset();
  const auto &notice = m_updateStatus.updateNotice();
  if (notice) {
    const auto *ours = notice->onOpen.target<CoordinatorNoticeAction>();
    if (ours && ours->owner == this) m_updateStatus.setUpdateNotice(std::nullopt);
  }
  if (had) Q_EMIT statusChanged();
}

void AppUpdateCoordinator::dispose() {
  if (m_disposed) return;
  m_disposed = true;
  clearStatus();
  m_service->dispose();
}

QCoro::Task<> AppUpdateCoordinator::restore(QString currentBuild) {
  Q_UNUSED(currentBuild);
  co_return;
}

bool AppUpdateCoordinator::openActiveUpdate() {
  if (m_disposed) return false;
  if (m_progressDialogOpen) return true;
  if (!m_status) return false;
  async::runDetached(lcAppUpdateCoordinator, runStatusAction(m_status->action));
  return true;
}

QCoro::Task<> AppUpdateCoordinator::runStatusAction(StatusAction action) {
  switch (action) {
    case StatusAction::ProgressDialog:
      openProgressDialog();
      break;
    case StatusAction::Retry:
      co_await openRetryDialog();
      break;
    case StatusAction::InstallDialog:
      co_await openInstallDialog();
      break;
  }
}

void AppUpdateCoordinator::openProgressDialog() {
  if (m_disposed || !mounted() || m_progressDialogOpen) return;
  m_progressDialogOpen = true;
  QPointer<AppUpdateCoordinator> self(this);
  m_view->showUpdateProgressDialog(this, [self] {
    if (self) self->m_progressDialogOpen = false;
  });
}

QCoro::Task<> AppUpdateCoordinator::openInstallDialog() {
  if (m_disposed || !mounted() || m_checking || !m_pending) co_return;
  const async::Guard guard(this);
  m_checking = true;
  bool install = false;
  try {
    install = co_await m_view->showUpdateInstallDialog(this);
  } catch (...) {
    qCDebug(lcAppUpdateCoordinator).noquote() << "AppUpdate: install dialog failed:" << logText(std::current_exception());
  }
  if (!guard) co_return;
  if (install && !m_disposed) {
    try {
      co_await installFlow(true);
    } catch (...) {
      // previousFailure of an invalid record: the same status as a failed check.
      if (!guard) co_return;
      qCDebug(lcAppUpdateCoordinator).noquote() << "Windows update check or download failed:"
                                                << logText(std::current_exception());
      if (!m_disposed && mounted()) setStatus(QString::fromUtf16(update_text::kStatusRetry), StatusAction::Retry);
    }
    if (!guard) co_return;
  }
  m_checking = false;
}

QCoro::Task<> AppUpdateCoordinator::openRetryDialog() {
  if (m_disposed || !mounted() || m_checking || !m_lastCheck) co_return;
  const async::Guard guard(this);
  const CheckArguments arguments = *m_lastCheck;
  m_checking = true;
  const bool retry = co_await showFailureDialog(arguments.publishedBuild);
  if (!guard) co_return;
  m_checking = false;
  if (retry && !m_disposed) {
    co_await check(arguments.installedBuild, arguments.installedVersion, arguments.publishedBuild, m_openDownloadPage,
                   arguments.notes);
  }
}

QCoro::Task<bool> AppUpdateCoordinator::showFailureDialog(qint64 build) {
  m_failureDialogShown.insert(build);
  try {
    co_return co_await m_view->showUpdateFailureDialog(this);
  } catch (...) {
    qCDebug(lcAppUpdateCoordinator).noquote() << "AppUpdate: failure dialog failed:" << logText(std::current_exception());
    co_return false;
  }
}

QCoro::Task<bool> AppUpdateCoordinator::check(QString installedBuild, QString installedVersion, qint64 publishedBuild,
                                              std::function<void()> openDownloadPage, QString notes) {
  if (m_disposed || m_checking) co_return true;
  m_openDownloadPage = std::move(openDownloadPage);
  CheckArguments arguments{installedBuild, installedVersion, publishedBuild, notes};
  m_lastCheck = arguments;
  const async::Guard guard(this);
  m_checking = true;
  const bool result = co_await runCheck(std::move(arguments));
  if (guard) m_checking = false;
  co_return result;
}

QCoro::Task<bool> AppUpdateCoordinator::runCheck(CheckArguments arguments) {
  const async::Guard guard(this);
  try {
    const NativeAppUpdateManifest manifest = co_await m_service->fetchManifest(QUrl(m_manifestAddress));
    if (!guard || m_disposed) co_return true;
    bool ok = false;
    const qint64 installedBuild = arguments.installedBuild.trimmed().toLongLong(&ok);
    if (!ok) throw NativeAppUpdateError(NativeAppUpdateError::Kind::Format, QStringLiteral("Invalid installed build"));
    if (manifest.buildNumber() != arguments.publishedBuild ||
        !manifest.isNewerThan(arguments.installedVersion, installedBuild)) {
      co_return false;
    }
    const auto artifact = manifest.selectArtifact(QStringLiteral("windows"), {QStringLiteral("x64")});
    if (!artifact) co_return false;

    m_notes = arguments.notes;
    m_releaseVersion = artifact->version;
    setStatus(QString::fromUtf16(update_text::kStatusDownloading), StatusAction::ProgressDialog);
    const QString installer = co_await m_service->download(*artifact, [guard, this](qint64 received, qint64 total) {
      if (!guard || m_disposed) return;
      if (received == total) {
        setStatus(QString::fromUtf16(update_text::kStatusVerifying), StatusAction::ProgressDialog);
      } else {
        setStatus(QString::fromUtf16(update_text::kStatusDownloadedPrefix) + megabytes(received) +
                      QStringLiteral(" / ") + megabytes(total),
                  StatusAction::ProgressDialog);
      }
    });
    if (!guard) co_return true;
    m_pending = Pending{*artifact, installer};
    // A newer installer is verified: the files of other builds are of no further use.
    if (!WindowsAppUpdateInstaller::anyInProgress()) removeOtherUpdateFiles(m_service->directory(), artifact->fileName());
    if (!m_disposed && mounted()) co_return co_await installFlow(false);
    co_return true;
  } catch (...) {
    const auto error = std::current_exception();
    qCDebug(lcAppUpdateCoordinator).noquote() << "Windows update check or download failed:" << logText(error);
    if (!guard || m_disposed || !mounted()) co_return true;
    setStatus(QString::fromUtf16(update_text::kStatusRetry), StatusAction::Retry);
    co_return true;
  }
}

bool AppUpdateCoordinator::stopped() const { return m_disposed || !mounted(); }

bool AppUpdateCoordinator::deferIfBusy(bool manual, const Pending &pending) {
  if (manual || !registryBusy()) return false;
  defer(pending);
  return true;
}

QCoro::Task<bool> AppUpdateCoordinator::installFlow(bool manual) {
  const async::Guard guard(this);
  const Pending pending = *m_pending;
  const qint64 build = pending.artifact.buildNumber;
  bool handedOver = false;
  // Every way out without a hand-over reopens the window to input.
  struct Reopen {
    ActivityRegistry &activity;
    const bool &handedOver;
    ~Reopen() {
      if (!handedOver) activity.setClosingForUpdate(false);
    }
  } reopen{m_activity, handedOver};

  if (stopped() || deferIfBusy(manual, pending)) co_return true;
  bool failedBefore = m_failedBuilds.contains(build);
  if (!failedBefore) failedBefore = (co_await WindowsAppUpdateInstaller::previousFailure(pending.installer)).has_value();
  if (!guard || stopped() || deferIfBusy(manual, pending)) co_return true;
  if (failedBefore && !manual) {
    setStatus(QString::fromUtf16(update_text::kStatusFailed), StatusAction::InstallDialog);
    if (m_failureDialogShown.contains(build)) co_return true;
    const bool retry = co_await showFailureDialog(build);
    if (!guard || !retry) co_return true;
    manual = true;
  }

  for (;;) {
    if (stopped() || deferIfBusy(manual, pending)) co_return true;
    setStatus(QString::fromUtf16(update_text::kStatusPreparing), StatusAction::ProgressDialog);
    const bool manualAttempt = manual;
    std::exception_ptr failure;
    bool answer = false;
    try {
      answer = co_await m_installer->install(
          pending.artifact, pending.installer,
          [guard, this, manualAttempt, pending]() -> QCoro::Task<> {
            if (!guard) throw NativeAppUpdateError(NativeAppUpdateError::Kind::HandOver,
                                                   QString::fromUtf16(update_text::kBusyRefusal));
            return closeApp(manualAttempt, pending);
          },
          [guard, this, manualAttempt] {
            if (!guard || m_disposed) return true;
            if (manualAttempt) return false;
            return registryBusy();
          },
          manualAttempt);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      if (!guard || stopped()) co_return true;
      if (answer) {
        handedOver = true;
        clearStatus();
        co_return true;
      }
      if (!deferIfBusy(manual, pending)) {
        setStatus(QString::fromUtf16(update_text::kStatusReady), StatusAction::InstallDialog);
      }
      co_return true;
    }
    qCDebug(lcAppUpdateCoordinator).noquote() << "Windows APP update failed:" << logText(failure);
    if (!guard) co_return true;
    m_failedBuilds.insert(build);
    if (stopped() || deferIfBusy(manual, pending)) co_return true;
    setStatus(QString::fromUtf16(update_text::kStatusFailed), StatusAction::InstallDialog);
    const bool retry = co_await showFailureDialog(build);
    if (!guard || !retry) co_return true;
    manual = true;
  }
}

QCoro::Task<> AppUpdateCoordinator::closeApp(bool manual, Pending pending) {
  const async::Guard guard(this);
  const auto refuse = [] {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::HandOver, QString::fromUtf16(update_text::kBusyRefusal));
  };
  if (m_disposed || (!manual && registryBusy())) refuse();
  m_activity.setClosingForUpdate(true);
  if (m_view) m_view->clearUpdateFocus();
  if (manual) {
    setStatus(QString::fromUtf16(update_text::kStatusForcing), StatusAction::ProgressDialog);
    ActivityRegistry &activity = m_activity;
    const auto records = co_await activity.prepareForForcedClose();
    if (!guard) refuse();
    try {
      Json failures = Json::array();
      for (const auto &record : records) {
        Json entry = Json::object();
        entry["owner"] = json::str(record.value(QStringLiteral("owner")));
        entry["error"] = json::str(record.value(QStringLiteral("error")));
        failures.push_back(std::move(entry));
      }
      Json state = Json::object();
      state["buildNumber"] = pending.artifact.buildNumber;
      state["stage"] = "forced_close";
      state["cleanupFailures"] = std::move(failures);
      state["recordedAt"] = json::str(m_clock.nowUtc().toString(Qt::ISODateWithMs));
      writeStateFile(pending.installer, state);
    } catch (...) {
      qCDebug(lcAppUpdateCoordinator).noquote() << "Unable to record forced update cleanup:"
                                                << logText(std::current_exception());
    }
  } else {
    const bool mayClose = co_await m_activity.prepareForClose();
    if (!guard || !mayClose) refuse();
  }
  co_await m_closeForUpdate();
}

void AppUpdateCoordinator::writeStateFile(const QString &installer, const Json &state) const {
  if (!update_files::writeFlushed(stateFilePath(installer), json::dumpCompact(state))) {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::FileSystem, QStringLiteral("无法写入更新状态"));
  }
}

void AppUpdateCoordinator::defer(const Pending &pending) {
  const qint64 build = pending.artifact.buildNumber;
  setStatus(QString::fromUtf16(update_text::kStatusDeferred), StatusAction::InstallDialog);
  try {
    Json reasons = Json::array();
    for (const QString &reason : m_activity.busyReasons()) reasons.push_back(json::str(reason));
    Json state = Json::object();
    state["buildNumber"] = build;
    state["stage"] = "deferred";
    state["busyReasons"] = std::move(reasons);
    state["failurePending"] = m_failedBuilds.contains(build);
    state["recordedAt"] = json::str(m_clock.nowUtc().toString(Qt::ISODateWithMs));
    writeStateFile(pending.installer, state);
  } catch (...) {
    qCDebug(lcAppUpdateCoordinator).noquote() << "AppUpdate: unable to record the deferral:"
                                              << logText(std::current_exception());
  }
  if (!m_disposed && mounted() && !m_view->isUpdatePageTopmost() && !m_deferralAnnounced.contains(build)) {
    m_deferralAnnounced.insert(build);
    QPointer<AppUpdateCoordinator> self(this);
    m_view->showUpdateDeferralMessage(m_status->text, [self] {
      if (self) self->openActiveUpdate();
    });
  }
}

}  // namespace veltro::update
