/*
 * Keeps owners and unsaved editors in two lists keyed by address, and runs passes that ask them to
 * save or wind down. The close and identity passes stop at the first refusal and test again for
 * busy work before each callback and at the end. The forced pass instead races each owner against
 * a time limit, notes failures and moves on. Callbacks may change the lists while they run, so
 * loops that call them work on copies or shared pointers. After a wait, a guard tells whether the
 * registry still exists before its members are used again.
 */
#include "foundation/activity/activity_registry.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"

#include <coroutine>

VELTRO_LOG_AREA(lcActivityRegistry, "ActivityRegistry")

namespace veltro {

namespace {

// Takes what follows the last "::", so "veltro::files::VeltroOfficeView" (last "::" at 13) is cut
// at 15 and gives "VeltroOfficeView". A name without "::" is returned whole.
QString shortClassName(const QObject *object) {
  const QString name = QString::fromLatin1(object->metaObject()->className());
  const auto colon = name.lastIndexOf(QLatin1String("::"));
  return colon < 0 ? name : name.mid(colon + 2);
}

// One forced-close callback raced against its time limit. Whichever settles first wins; the other
// finds the race settled and ends quietly (the callback may go on running after the pass moved on).
struct Race {
  // Both sides test this before they write the result, so the loser cannot overwrite what the
  // winner recorded.
  bool settled = false;
  QString error;
  bool failed = false;
  // The forced pass suspended on this race; empty while nobody waits, as when the callback ends
  // before the pass gets to its co_await.
  std::coroutine_handle<> waiter;

  // The waiting pass resumes inside this call and reads `failed` and `error` at once, so callers
  // must fill those in first. Emptying the handle before resuming keeps it from being resumed
  // twice.
  void settle() {
    settled = true;
    if (const auto next = std::exchange(waiter, {})) next.resume();
  }

  struct Awaiter {
    std::shared_ptr<Race> race;
    // A race settled before the wait began has nobody left to resume the waiter, so the pass must
    // go straight on.
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> handle) { race->waiter = handle; }
    void await_resume() const noexcept {}
  };
};

// Runs the callback to its end; its closure is kept alive by the shared pointer.
QCoro::Task<> runForcePrepare(std::shared_ptr<std::function<QCoro::Task<>()>> callback, std::shared_ptr<Race> race) {
  // The outcome stays in locals until the race is known to be open; a failure that arrives after
  // the limit is dropped.
  QString error;
  bool failed = false;
  try {
    co_await (*callback)();
  } catch (...) {
    failed = true;
    error = async::exceptionMessage(std::current_exception());
  }
  if (race->settled) co_return;
  race->failed = failed;
  race->error = error;
  race->settle();
}

// Used for an owner that gave only `prepare`: besides an exception, an answer of false also counts
// as a failure and gets the fixed text.
QCoro::Task<> runPrepare(std::shared_ptr<std::function<QCoro::Task<bool>()>> callback, std::shared_ptr<Race> race) {
  QString error;
  bool failed = false;
  try {
    if (!co_await (*callback)()) {
      failed = true;
      error = QString::fromUtf16(ActivityRegistry::kSaveIncompleteText);
    }
  } catch (...) {
    failed = true;
    error = async::exceptionMessage(std::current_exception());
  }
  if (race->settled) co_return;
  race->failed = failed;
  race->error = error;
  race->settle();
}

// The sleep is not cancelled when the callback wins; it runs out and then finds the race settled.
// Losing to the limit does not stop the callback either. The text shows whole seconds: 8000 ms
// reads as "8 s".
QCoro::Task<> runLimit(async::Clock &clock, std::chrono::milliseconds limit, std::shared_ptr<Race> race) {
  co_await clock.sleep(limit);
  if (race->settled) co_return;
  race->failed = true;
  race->error = QStringLiteral("TimeoutException after %1 s: the owner did not finish").arg(limit.count() / 1000);
  race->settle();
}

}  // namespace

ActivityRegistry &ActivityRegistry::instance() {
  // Lives until the process ends.
  static auto *registry = new ActivityRegistry();
  return *registry;
}

ActivityRegistry::ActivityRegistry(async::Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

ActivityRegistry::~ActivityRegistry() = default;

// The result points into the vector, so it must not be kept across anything that adds or removes
// owners.
ActivityRegistry::Owner *ActivityRegistry::findOwner(const void *key) {
  for (auto &owner : m_owners) {
    if (owner.key == key) return &owner;
  }
  return nullptr;
}

const ActivityRegistry::Owner *ActivityRegistry::findOwner(const void *key) const {
  for (const auto &owner : m_owners) {
    if (owner.key == key) return &owner;
  }
  return nullptr;
}

// The key is the address of the QObject part. An owner with several base classes must hand the
// same QObject pointer to unregisterOwner, or the addresses may not match.
void ActivityRegistry::registerOwner(const QObject *owner, Callbacks callbacks) {
  if (!owner) return;
  addOwner(owner, shortClassName(owner), std::move(callbacks));
}

void ActivityRegistry::registerOwner(const void *owner, const QString &typeName, Callbacks callbacks) {
  if (!owner) return;
  addOwner(owner, typeName, std::move(callbacks));
}

void ActivityRegistry::addOwner(const void *key, const QString &typeName, Callbacks callbacks) {
  Owner *owner = findOwner(key);
  if (!owner) {
    m_owners.push_back(Owner{});
    owner = &m_owners.back();
    owner->key = key;
  }
  owner->typeName = typeName;
  // Unlike the optional callbacks below, `busy` is replaced on each registration; left empty, it
  // becomes a test that says not busy.
  owner->busy = callbacks.busy ? std::move(callbacks.busy) : std::function<bool()>([] { return false; });
  if (callbacks.reasons) owner->reasons = std::move(callbacks.reasons);
  if (callbacks.identityBusy) owner->identityBusy = std::move(callbacks.identityBusy);
  if (callbacks.prepareIdentityChange) {
    // A new shared function rather than a change to the old one, so a pass that already holds the
    // earlier callback finishes with it.
    owner->prepareIdentityChange =
        std::make_shared<std::function<QCoro::Task<bool>()>>(std::move(callbacks.prepareIdentityChange));
  }
  if (callbacks.prepare) {
    owner->prepare = std::make_shared<std::function<QCoro::Task<bool>()>>(std::move(callbacks.prepare));
  }
  if (callbacks.forcePrepare) {
    owner->forcePrepare = std::make_shared<std::function<QCoro::Task<>()>>(std::move(callbacks.forcePrepare));
  }
}

// A pass already under way still calls the callbacks it copied, so what they capture must cope
// with running after this.
void ActivityRegistry::unregisterOwner(const void *key) {
  std::erase_if(m_owners, [key](const Owner &owner) { return owner.key == key; });
}

bool ActivityRegistry::isRegistered(const void *owner) const {
  return findOwner(owner) != nullptr;
}

void ActivityRegistry::registerUnsaved(const void *owner, UnsavedInput input) {
  // Without the `unsaved` test the entry could not be judged later, so it is not stored.
  if (!owner || !input.unsaved) return;
  auto shared = std::make_shared<UnsavedInput>(std::move(input));
  for (auto &entry : m_unsaved) {
    if (entry.key == owner) {
      entry.input = std::move(shared);
      return;
    }
  }
  m_unsaved.push_back(Unsaved{owner, std::move(shared)});
}

void ActivityRegistry::unregisterUnsaved(const void *owner) {
  std::erase_if(m_unsaved, [owner](const Unsaved &entry) { return entry.key == owner; });
}

// Runs the `unsaved` test of each registered editor on every call and returns those that say yes,
// newest first. The shared pointers keep an input usable even if its editor unregisters while it
// is being asked about.
std::vector<std::shared_ptr<ActivityRegistry::UnsavedInput>> ActivityRegistry::unsavedNow() const {
  // A copy: a callback may register or unregister editors.
  const auto entries = m_unsaved;
  std::vector<std::shared_ptr<UnsavedInput>> found;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->input->unsaved()) found.push_back(it->input);
  }
  return found;
}

bool ActivityRegistry::hasUnsavedInput() const { return !unsavedNow().empty(); }

int ActivityRegistry::unsavedCount() const { return int(unsavedNow().size()); }

void ActivityRegistry::keepLocalCopies() {
  for (const auto &input : unsavedNow()) {
    if (!input->keepLocalCopy) continue;
    // One editor's failure is only logged, so the remaining editors still get to write their
    // copies.
    try {
      input->keepLocalCopy();
    } catch (...) {
      qCWarning(lcActivityRegistry) << "local copy not written:" << async::exceptionMessage(std::current_exception());
    }
  }
}

void ActivityRegistry::setUnsavedQuestion(UnsavedQuestion question) { m_unsavedQuestion = std::move(question); }

// Suppose A, B and C registered in that order: C is asked first. If C is discarded and B kept, the
// answer is false, A is not asked, and C's input stays given up.
QCoro::Task<bool> ActivityRegistry::confirmLeavingUnsaved() {
  if (m_askingUnsaved) co_return false;
  const auto pending = unsavedNow();
  if (pending.empty()) co_return true;
  if (!m_unsavedQuestion) co_return false;
  // A copy, so that replacing the question during a wait does not destroy the function still
  // running.
  const UnsavedQuestion question = m_unsavedQuestion;
  const async::Guard guard(this);
  m_askingUnsaved = true;
  bool leave = true;
  for (const auto &input : pending) {
    // Saved or closed while an earlier one was asked about.
    if (!input->unsaved()) continue;
    if (input->reveal) input->reveal();
    UnsavedChoice choice = UnsavedChoice::KeepEditing;
    // `saveDraft` is a must; a missing `canSaveDraft` counts as yes.
    const bool canSaveDraft = input->saveDraft && (!input->canSaveDraft || input->canSaveDraft());
    try {
      choice = co_await question(canSaveDraft);
    } catch (...) {
      // A question that fails counts as keep editing, so no input is lost by it.
      choice = UnsavedChoice::KeepEditing;
    }
    // With the registry gone, m_askingUnsaved must not be touched, so this returns without
    // resetting it.
    if (!guard) co_return false;
    if (choice == UnsavedChoice::Discard) {
      if (input->discard) input->discard();
      continue;
    }
    if (choice == UnsavedChoice::SaveDraft && canSaveDraft) {
      bool saved = false;
      try {
        saved = co_await input->saveDraft();
      } catch (...) {
        saved = false;
      }
      if (!guard) co_return false;
      // Only a confirmed save moves on to the next editor; a refused, failed or unavailable save
      // falls through and blocks the leave.
      if (saved) continue;
    }
    leave = false;
    break;
  }
  m_askingUnsaved = false;
  co_return leave;
}

bool ActivityRegistry::isBusy() const {
  if (m_fileOperations > 0) return true;
  // A callback may unregister owners; ask a copy.
  const auto owners = m_owners;
  for (const auto &owner : owners) {
    if (owner.busy && owner.busy()) return true;
  }
  return hasUnsavedBeyondOwners();
}

bool ActivityRegistry::hasUnsavedBeyondOwners() const {
  // Unsaved input of an editor that is no busy owner itself (a settings dialog, a draft being typed)
  // holds an update back just the same.
  const auto entries = m_unsaved;
  for (const auto &entry : entries) {
    // An editor registered in both lists under one address is skipped here, so its `busy` test
    // alone decides.
    if (!findOwner(entry.key) && entry.input->unsaved()) return true;
  }
  return false;
}

// Makes the same tests as isBusy() but does not stop at the first hit. A busy owner whose
// `reasons` returns an empty list adds no entry.
QStringList ActivityRegistry::busyReasons() const {
  QStringList reasons;
  if (m_fileOperations > 0) reasons << QString::fromLatin1(kFileOperationReason);
  const auto owners = m_owners;
  for (const auto &owner : owners) {
    if (!owner.busy || !owner.busy()) continue;
    if (owner.reasons) {
      reasons << owner.reasons();
    } else {
      reasons << owner.typeName;
    }
  }
  if (hasUnsavedBeyondOwners()) reasons << QString::fromLatin1(kUnsavedInputReason);
  return reasons;
}

bool ActivityRegistry::isIdentityChangeBusy() const {
  if (m_closingForUpdate || m_fileOperations > 0) return true;
  const auto owners = m_owners;
  for (const auto &owner : owners) {
    // `identityBusy` replaces `busy` rather than adding to it, so an owner can hold back a close
    // and still allow an identity change.
    const auto &test = owner.identityBusy ? owner.identityBusy : owner.busy;
    if (test && test()) return true;
  }
  return false;
}

QCoro::Task<bool> ActivityRegistry::prepareForClose() {
  return runPreparePass(false);
}

QCoro::Task<bool> ActivityRegistry::prepareForIdentityChange() {
  return runPreparePass(true);
}

bool ActivityRegistry::isPassBusy(bool forIdentity) const {
  return forIdentity ? isIdentityChangeBusy() : isBusy();
}

QCoro::Task<bool> ActivityRegistry::runPreparePass(bool forIdentity) {
  // While closing for an update the busy test below refuses an identity change anyway, so the user
  // is not asked in vain.
  if (forIdentity && !m_closingForUpdate && hasUnsavedInput()) {
    const async::Guard self(this);
    const bool leave = co_await confirmLeavingUnsaved();
    if (!self || !leave) co_return false;
  }
  // An owner that is busy at this point ends the pass before any prepare callback has run.
  if (isPassBusy(forIdentity)) co_return false;
  // Only owners with a prepare callback are asked; an identity pass uses the identity variant
  // when there is one.
  std::vector<std::shared_ptr<std::function<QCoro::Task<bool>()>>> callbacks;
  for (const auto &owner : m_owners) {
    if (!owner.prepare) continue;
    callbacks.push_back(forIdentity && owner.prepareIdentityChange ? owner.prepareIdentityChange : owner.prepare);
  }
  const async::Guard guard(this);
  for (const auto &callback : callbacks) {
    // Tested again for each callback, since new work may have started while the previous one was
    // awaited.
    if (m_fileOperations > 0 || isPassBusy(forIdentity)) co_return false;
    if (forIdentity && m_closingForUpdate) co_return false;
    const bool prepared = co_await (*callback)();
    // A registry gone meanwhile (only test registries ever go) agrees to nothing.
    if (!guard || !prepared) co_return false;
  }
  // An owner prepared early may have become busy again while later ones ran, so the last word is a
  // fresh test.
  co_return !isPassBusy(forIdentity);
}

// Owners are visited one after another, each with a race and limit of its own: three that never
// finish hold the pass for about 3 x 8 s = 24 s.
QCoro::Task<QList<QMap<QString, QString>>> ActivityRegistry::prepareForForcedClose() {
  QList<QMap<QString, QString>> records;
  struct Visit {
    QString typeName;
    std::shared_ptr<std::function<QCoro::Task<bool>()>> prepare;
    std::shared_ptr<std::function<QCoro::Task<>()>> forcePrepare;
  };
  std::vector<Visit> visits;
  for (auto it = m_owners.rbegin(); it != m_owners.rend(); ++it) {
    if (!it->forcePrepare && !it->prepare) continue;
    visits.push_back(Visit{it->typeName, it->prepare, it->forcePrepare});
  }
  const async::Guard guard(this);
  for (const auto &visit : visits) {
    auto race = std::make_shared<Race>();
    // The limit starts first so that a callback that settles synchronously still finds it armed.
    async::runDetached(lcActivityRegistry, runLimit(m_clock, kForcedPrepareLimit, race));
    // The forced variant wins when both are given; the plain `prepare` is only the fallback.
    if (visit.forcePrepare) {
      async::runDetached(lcActivityRegistry, runForcePrepare(visit.forcePrepare, race));
    } else {
      async::runDetached(lcActivityRegistry, runPrepare(visit.prepare, race));
    }
    co_await Race::Awaiter{race};
    // Uses only the race and locals, so the record is kept even if the registry went during the
    // wait.
    if (race->failed) {
      records.append(QMap<QString, QString>{{QStringLiteral("owner"), visit.typeName},
                                            {QStringLiteral("error"), race->error}});
    }
    // A registry gone meanwhile (only test registries ever go) visits nobody else.
    if (!guard) break;
  }
  co_return records;
}

void ActivityRegistry::setClosingForUpdate(bool closing) {
  // Setting the same value again emits nothing. The member changes before the signal, so slots
  // that read closingForUpdate() see the new value.
  if (m_closingForUpdate == closing) return;
  m_closingForUpdate = closing;
  Q_EMIT closingForUpdateChanged(closing);
}

}  // namespace veltro
