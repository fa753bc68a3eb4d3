#pragma once
// The one process-wide registry of work that must not be cut off: pages and services register as
// owners (an unsaved form, an upload, a call, ...), say why they are busy, and save or wind down
// their work when the self-update wants to close the application or the account state wants to
// change the account or identity context. It also carries the shared update values that several
// views watch (closing for update, the update notice, the check status) and the one registered
// update check.
//
// Everything runs on the GUI thread. A pass (prepareForClose, prepareForIdentityChange,
// prepareForForcedClose) works on a snapshot of the callbacks taken at its start, so owners may
// register, unregister or become busy while a callback is awaited.

#include "foundation/async/clock.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace veltro {

enum class AppUpdateCheckStatus { idle, checking, latest, available, failed };

// The update status line: its text and what its button does.
struct AppUpdateNotice {
  QString text;
  std::function<void()> onOpen;
};

class ActivityRegistry : public QObject {
  Q_OBJECT

 public:
  // A forced-close owner gets this long to wind down.
  static constexpr std::chrono::milliseconds kForcedPrepareLimit{8000};
  // The record of an owner whose prepare callback answered false.
  static constexpr char16_t kSaveIncompleteText[] = u"内容保存未完成";
  // busyReasons entry while file operations run.
  static constexpr char kFileOperationReason[] = "file.operation";

  // What an owner hands in. `busy` is required; the others are optional, and one not given on a
  // later registration of the same owner keeps the earlier one.
  struct Callbacks {
    std::function<bool()> busy;
    std::function<QStringList()> reasons;
    std::function<bool()> identityBusy;
    std::function<QCoro::Task<bool>()> prepareIdentityChange;
    std::function<QCoro::Task<bool>()> prepare;
    std::function<QCoro::Task<>()> forcePrepare;
  };

  // The application's registry, made on first use and never destroyed.
  [[nodiscard]] static ActivityRegistry &instance();

  // Separate registries are for tests; the program uses instance().
  explicit ActivityRegistry(async::Clock &clock = async::Clock::system(), QObject *parent = nullptr);
  ~ActivityRegistry() override;

  // `register` of the design (a reserved word in C++). Owners are compared by address; the type
  // name (for busyReasons and forced-close records) is the QObject's class name without its
  // namespace, or the given name for owners that are not QObjects.
  void registerOwner(const QObject *owner, Callbacks callbacks);
  void registerOwner(const void *owner, const QString &typeName, Callbacks callbacks);
  void unregisterOwner(const void *owner);
  [[nodiscard]] bool isRegistered(const void *owner) const;

  // Runs `action`, counting it as busy until it ends (also when it fails); passes its result or
  // failure on unchanged.
  template <class T>
  QCoro::Task<T> fileOperation(std::function<QCoro::Task<T>()> action);

  [[nodiscard]] bool isBusy() const;
  [[nodiscard]] QStringList busyReasons() const;
  [[nodiscard]] bool isIdentityChangeBusy() const;
  [[nodiscard]] int fileOperationCount() const { return m_fileOperations; }

  // True when the application may close for an update. A failing callback fails the pass.
  [[nodiscard]] QCoro::Task<bool> prepareForClose();
  // Every owner newest first, each capped at kForcedPrepareLimit; never fails. The records
  // ({"owner", "error"}) name the owners whose work could not be wound down.
  [[nodiscard]] QCoro::Task<QList<QMap<QString, QString>>> prepareForForcedClose();
  // True when the account or identity context may change. A failing callback fails the pass.
  [[nodiscard]] QCoro::Task<bool> prepareForIdentityChange();

  // The one update check. The last registration wins; only the registered owner can unregister.
  void registerUpdateCheck(const void *owner, std::function<QCoro::Task<>()> check);
  void unregisterUpdateCheck(const void *owner);
  // Runs the registered check, or joins the one already running. Never fails: a failure ends in
  // checkStatus failed. Without a registered check the status becomes failed at once.
  [[nodiscard]] QCoro::Task<> checkForUpdates();
  [[nodiscard]] bool isCheckRunning() const { return m_runningCheck != nullptr; }

  [[nodiscard]] bool closingForUpdate() const { return m_closingForUpdate; }
  void setClosingForUpdate(bool closing);
  [[nodiscard]] const std::optional<AppUpdateNotice> &updateNotice() const { return m_updateNotice; }
  void setUpdateNotice(std::optional<AppUpdateNotice> notice);
  [[nodiscard]] AppUpdateCheckStatus checkStatus() const { return m_checkStatus; }
  void setCheckStatus(AppUpdateCheckStatus status);

 Q_SIGNALS:
  void closingForUpdateChanged(bool closing);
  void updateNoticeChanged();
  void checkStatusChanged(veltro::AppUpdateCheckStatus status);

 private:
  struct Owner {
    const void *key = nullptr;
    QString typeName;
    std::function<bool()> busy;
    std::function<QStringList()> reasons;
    std::function<bool()> identityBusy;
    // Shared so that a callback still running after a pass gave up on it keeps its closure.
    std::shared_ptr<std::function<QCoro::Task<bool>()>> prepareIdentityChange;
    std::shared_ptr<std::function<QCoro::Task<bool>()>> prepare;
    std::shared_ptr<std::function<QCoro::Task<>()>> forcePrepare;
  };
  struct CheckRun;

  [[nodiscard]] Owner *findOwner(const void *key);
  [[nodiscard]] const Owner *findOwner(const void *key) const;
  void addOwner(const void *owner, const QString &typeName, Callbacks callbacks);
  QCoro::Task<bool> runPreparePass(bool forIdentity);
  QCoro::Task<> startCheck(std::shared_ptr<CheckRun> run, std::function<QCoro::Task<>()> check, const void *owner);

  async::Clock &m_clock;
  // Registration order; a repeated registration keeps its place.
  std::vector<Owner> m_owners;
  int m_fileOperations = 0;
  const void *m_updateCheckOwner = nullptr;
  std::function<QCoro::Task<>()> m_updateCheck;
  std::shared_ptr<CheckRun> m_runningCheck;
  bool m_closingForUpdate = false;
  std::optional<AppUpdateNotice> m_updateNotice;
  AppUpdateCheckStatus m_checkStatus = AppUpdateCheckStatus::idle;
};

template <class T>
QCoro::Task<T> ActivityRegistry::fileOperation(std::function<QCoro::Task<T>()> action) {
  // The registry is never destroyed in the program; a test registry must outlive its operations.
  ++m_fileOperations;
  struct Count {
    int &count;
    ~Count() { --count; }
  } count{m_fileOperations};
  co_return co_await action();
}

}  // namespace veltro
