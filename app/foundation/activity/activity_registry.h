#pragma once
// The one process-wide registry of work that must not be cut off: pages and services register as
// owners (an unsaved form, an upload, a call, ...), say why they are busy, and save or wind down
// their work when the self-update wants to close the application or the account state wants to
// change the account or identity context. It also says when the application is closing for an
// update, which blocks identity changes and puts the shell's veil over the window.
//
// Editors that hold input the service has not confirmed also register here as unsaved input: every
// way out of the window (its close, the session's end, sign-out, account or identity change) asks
// them through confirmLeavingUnsaved(), and a way out without a question (an expired session, a
// forced close) has them keep a local copy first.
//
// Everything runs on the GUI thread. A pass (prepareForClose, prepareForIdentityChange,
// prepareForForcedClose) works on a snapshot of the callbacks taken at its start, so owners may
// register, unregister or become busy while a callback is awaited.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace veltro {

class ActivityRegistry : public QObject {
  Q_OBJECT

 public:
  // A forced-close owner gets this long to wind down.
  static constexpr std::chrono::milliseconds kForcedPrepareLimit{8000};
  // The record of an owner whose prepare callback answered false.
  static constexpr char16_t kSaveIncompleteText[] = u"内容保存未完成";
  // busyReasons entry while file operations run.
  static constexpr char kFileOperationReason[] = "file.operation";
  // busyReasons entry while an editor that is no owner holds unsaved input.
  static constexpr char kUnsavedInputReason[] = "unsaved.input";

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

  // An editor holding input the service has not confirmed. `unsaved` is required.
  struct UnsavedInput {
    std::function<bool()> unsaved;
    // "保存草稿": true once the service took it; false when it could not (the editor says why).
    std::function<QCoro::Task<bool>()> saveDraft;
    // Whether "保存草稿" is offered now; without it, whenever saveDraft is given.
    std::function<bool()> canSaveDraft;
    // The user gave the input up for this way out.
    std::function<void()> discard;
    // Writes the input to its local copy now, asking nothing.
    std::function<void()> keepLocalCopy;
    // Brings the editor into view before it is asked about.
    std::function<void()> reveal;
  };
  enum class UnsavedChoice { KeepEditing, Discard, SaveDraft };
  // Shows the question for one editor; `canSaveDraft` offers "保存草稿".
  using UnsavedQuestion = std::function<QCoro::Task<UnsavedChoice>(bool canSaveDraft)>;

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

  void registerUnsaved(const void *owner, UnsavedInput input);
  void unregisterUnsaved(const void *owner);
  [[nodiscard]] bool hasUnsavedInput() const;
  [[nodiscard]] int unsavedCount() const;
  // Every editor with unsaved input writes its local copy (the session expired, the session
  // manager ends the session, a forced close).
  void keepLocalCopies();
  // The window's question; without one every leave with unsaved input is refused.
  void setUnsavedQuestion(UnsavedQuestion question);
  [[nodiscard]] bool hasUnsavedQuestion() const { return bool(m_unsavedQuestion); }
  // Asks about each editor with unsaved input, newest first: true when each was saved or given up,
  // false as soon as one is kept (继续编辑, or a draft that could not be saved). Only one question
  // runs at a time; a second call meanwhile answers false.
  [[nodiscard]] QCoro::Task<bool> confirmLeavingUnsaved();
  [[nodiscard]] bool isAskingUnsaved() const { return m_askingUnsaved; }

  // Runs `action`, counting it as busy until it ends (also when it fails); passes its result or
  // failure on unchanged.
  template <class T>
  QCoro::Task<T> fileOperation(std::function<QCoro::Task<T>()> action);

  // Also true while an editor that registered no owner holds unsaved input.
  [[nodiscard]] bool isBusy() const;
  [[nodiscard]] QStringList busyReasons() const;
  [[nodiscard]] bool isIdentityChangeBusy() const;
  [[nodiscard]] int fileOperationCount() const { return m_fileOperations; }

  // True when the application may close for an update. A failing callback fails the pass.
  [[nodiscard]] QCoro::Task<bool> prepareForClose();
  // Every owner newest first, each capped at kForcedPrepareLimit; never fails. The records
  // ({"owner", "error"}) name the owners whose work could not be wound down.
  [[nodiscard]] QCoro::Task<QList<QMap<QString, QString>>> prepareForForcedClose();
  // True when the account or identity context may change. Unsaved input is asked about first
  // (confirmLeavingUnsaved). A failing callback fails the pass.
  [[nodiscard]] QCoro::Task<bool> prepareForIdentityChange();

  [[nodiscard]] bool closingForUpdate() const { return m_closingForUpdate; }
  void setClosingForUpdate(bool closing);

 Q_SIGNALS:
  void closingForUpdateChanged(bool closing);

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

  [[nodiscard]] Owner *findOwner(const void *key);
  [[nodiscard]] const Owner *findOwner(const void *key) const;
  void addOwner(const void *owner, const QString &typeName, Callbacks callbacks);
  [[nodiscard]] bool isPassBusy(bool forIdentity) const;
  QCoro::Task<bool> runPreparePass(bool forIdentity);

  struct Unsaved {
    const void *key = nullptr;
    std::shared_ptr<UnsavedInput> input;
  };
  [[nodiscard]] std::vector<std::shared_ptr<UnsavedInput>> unsavedNow() const;
  [[nodiscard]] bool hasUnsavedBeyondOwners() const;

  async::Clock &m_clock;
  std::vector<Unsaved> m_unsaved;
  UnsavedQuestion m_unsavedQuestion;
  bool m_askingUnsaved = false;
  // Registration order; a repeated registration keeps its place.
  std::vector<Owner> m_owners;
  int m_fileOperations = 0;
  bool m_closingForUpdate = false;
};

template <class T>
QCoro::Task<T> ActivityRegistry::fileOperation(std::function<QCoro::Task<T>()> action) {
  ++m_fileOperations;
  // Counts down when the action ends, whichever way, unless the registry went meanwhile.
  struct Count {
    async::Guard guard;
    int &count;
    ~Count() {
      if (guard) --count;
    }
  } count{async::Guard(this), m_fileOperations};
  co_return co_await action();
}

}  // namespace veltro
