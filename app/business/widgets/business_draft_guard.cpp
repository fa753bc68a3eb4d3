#include "business/widgets/business_draft_guard.h"

#include "business/widgets/business_detail_surface.h"
#include "foundation/store/unsent_input_store.h"
#include "kit/route.h"
#include "kit/unsaved_changes_dialog.h"
#include "kit/unsaved_input_guard.h"

#include <QEvent>
#include <QTimer>

namespace veltro::business {

BusinessDraftGuard::BusinessDraftGuard(QWidget *page, ActivityRegistry &registry)
    : QObject(page), m_page(page), m_registry(registry) {
  setObjectName(QStringLiteral("business-draft-guard"));
  // The registry reads the inputs as they are when it asks, so one registration follows every change.
  m_registry.registerOwner(this, ActivityRegistry::Callbacks{
                                     [this] { return isBusy(); },
                                     [this] { return busyReasons(); },
                                     {},
                                     {},
                                     {},
                                     // An install the user forced keeps what was typed.
                                     [self = QPointer<BusinessDraftGuard>(this)]() -> QCoro::Task<> {
                                       if (self) self->keepLocalCopy();
                                       co_return;
                                     },
                                 });
  ActivityRegistry::UnsavedInput unsaved;
  unsaved.unsaved = [this] { return m_dirty && !m_givenUp; };
  unsaved.saveDraft = [self = QPointer<BusinessDraftGuard>(this)]() -> QCoro::Task<bool> {
    if (!self) co_return true;
    co_return co_await self->saveForLeave();
  };
  unsaved.canSaveDraft = [this] { return bool(m_saveDraft); };
  unsaved.discard = [this] {
    dropLocalCopy();
    m_givenUp = true;
  };
  unsaved.keepLocalCopy = [this] { keepLocalCopy(); };
  m_registry.registerUnsaved(this, std::move(unsaved));
  m_copyTimer = new QTimer(this);
  m_copyTimer->setSingleShot(true);
  m_copyTimer->setInterval(kCopyDelayMs);
  connect(m_copyTimer, &QTimer::timeout, this, [this] { writeCopy(true); });
  if (page) page->installEventFilter(this);
  apply();
}

BusinessDraftGuard::~BusinessDraftGuard() {
  // A page that goes with unconfirmed input (its session ended, the window closed) keeps it, as it
  // was last seen: the page itself is already being taken apart here.
  if (m_dirty && !m_givenUp) writeCopy(false);
  m_registry.unregisterUnsaved(this);
  m_registry.unregisterOwner(this);
}

BusinessDraftGuard *BusinessDraftGuard::of(const QWidget *page) {
  return page ? page->findChild<BusinessDraftGuard *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void BusinessDraftGuard::setDirty(bool dirty) {
  const bool was = m_dirty;
  m_dirty = dirty;
  if (dirty) {
    if (!was) m_dirtySince.start();
    takeSnapshot();
    scheduleCopy();
  } else if (was) {
    // Clean again: the service confirmed the input, or the page dropped it.
    dropLocalCopy();
    m_givenUp = false;
  }
  apply();
}

void BusinessDraftGuard::setSaving(bool saving) {
  m_saving = saving;
  apply();
}

void BusinessDraftGuard::setSaveDraft(SaveDraft saveDraft) { m_saveDraft = std::move(saveDraft); }

void BusinessDraftGuard::setBeforeLeave(BeforeLeave beforeLeave) {
  m_beforeLeave = std::move(beforeLeave);
  apply();
}

void BusinessDraftGuard::setLocalCopy(LocalCopy copy) { setLocalCopy(std::move(copy), store::UnsentInputStore::instance()); }

void BusinessDraftGuard::setLocalCopy(LocalCopy copy, store::UnsentInputStore &store) {
  if (copy.key == m_copy.key && m_store == &store) {
    m_copy.snapshot = std::move(copy.snapshot);
    m_copy.restore = std::move(copy.restore);
    m_copy.isCurrent = std::move(copy.isCurrent);
    return;
  }
  m_copyTimer->stop();
  // The input moves to the new key (a new record that got its id): the old entry goes. A page that
  // lost its key (its session or identity went) leaves what it kept where it is.
  if (m_copyWritten && m_store && !m_copy.key.isEmpty() && !copy.key.isEmpty() && pageCurrent())
    m_store->remove(m_scope, m_copy.key);
  m_offerPending = false;
  m_latest.reset();
  m_copy = std::move(copy);
  m_store = &store;
  m_scope = store.scope();
  m_copyWritten = false;
  if (m_copy.key.isEmpty() || m_scope.isEmpty()) return;
  if (store.find(m_scope, m_copy.key)) {
    m_offerPending = true;
    if (m_page && m_page->isVisible()) QTimer::singleShot(0, this, [this] { offerCopy(); });
  }
  if (m_dirty) {
    takeSnapshot();
    scheduleCopy();
  }
}

void BusinessDraftGuard::scheduleCopy() {
  if (!m_store || m_copy.key.isEmpty() || !m_copy.snapshot || m_offerPending) return;
  // Not restarted by every key: typing that goes on is still kept at least every kCopyDelayMs.
  if (!m_copyTimer->isActive()) m_copyTimer->start();
}

void BusinessDraftGuard::keepLocalCopy() { writeCopy(true); }

void BusinessDraftGuard::takeSnapshot() {
  if (!m_copy.snapshot || m_copy.key.isEmpty()) return;
  try {
    Json content = m_copy.snapshot();
    if (content.is_object()) m_latest = std::move(content);
  } catch (...) {
  }
}

void BusinessDraftGuard::writeCopy(bool fresh) {
  m_copyTimer->stop();
  // An offered copy is not overwritten before the user answered.
  if (!m_store || m_copy.key.isEmpty() || !m_dirty || m_offerPending || m_givenUp) return;
  if (fresh) takeSnapshot();
  if (!m_latest) return;
  if (m_store->put(m_scope, m_copy.key, *m_latest)) m_copyWritten = true;
}

bool BusinessDraftGuard::pageCurrent() const { return !m_copy.isCurrent || m_copy.isCurrent(); }

void BusinessDraftGuard::dropLocalCopy() {
  m_copyTimer->stop();
  // A page that is no longer current reads as clean without anything having been confirmed.
  if (!m_store || m_copy.key.isEmpty() || m_offerPending || !pageCurrent()) return;
  if (m_copyWritten || m_store->find(m_scope, m_copy.key)) m_store->remove(m_scope, m_copy.key);
  m_copyWritten = false;
}

QCoro::Task<> BusinessDraftGuard::offerCopy() {
  if (!m_offerPending || m_offering || !m_store || !m_page || !m_page->isVisible()) co_return;
  const std::optional<store::UnsentInput> kept = m_store->find(m_scope, m_copy.key);
  if (!kept) {
    m_offerPending = false;
    co_return;
  }
  QPointer<BusinessDraftGuard> self(this);
  m_offering = true;
  const QString offeredKey = m_copy.key;
  const kit::UnsentInputOffer answer = co_await kit::offerUnsentInput(m_page, kept->savedAt);
  if (!self) co_return;
  m_offering = false;
  // Another object meanwhile: this answer is about nothing shown any more.
  if (offeredKey != m_copy.key) co_return;
  m_offerPending = false;
  if (answer == kit::UnsentInputOffer::Restore) {
    m_copyWritten = true;
    if (m_copy.restore) m_copy.restore(kept->content);
    if (!self) co_return;
    // The copy stays until the service confirms the input.
    if (m_dirty) scheduleCopy();
  } else if (answer == kit::UnsentInputOffer::Drop) {
    m_store->remove(m_scope, m_copy.key);
    m_copyWritten = false;
  }
  // Dismissed: the copy stays and is offered again next time.
}

bool BusinessDraftGuard::canPopFreely() const { return !m_beforeLeave && !m_dirty && !m_saving; }

bool BusinessDraftGuard::isBusy() const { return (m_dirty && !m_givenUp) || m_saving; }

QStringList BusinessDraftGuard::busyReasons() const {
  QStringList reasons;
  if (m_dirty && !m_givenUp) reasons << QString::fromLatin1(kDraftReason);
  if (m_saving) reasons << QString::fromLatin1(kSavingReason);
  return reasons;
}

bool BusinessDraftGuard::eventFilter(QObject *watched, QEvent *event) {
  // The page's route is known once a navigator took it.
  if (watched == m_page && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) apply();
  if (watched == m_page && event->type() == QEvent::Show && m_offerPending) {
    QTimer::singleShot(0, this, [this] { offerCopy(); });
  }
  return QObject::eventFilter(watched, event);
}

void BusinessDraftGuard::apply() {
  kit::Route *route = kit::Route::of(m_page);
  if (!route || !route->isPage()) return;
  route->setCanPop(canPopFreely());
  route->setPopRefusedHandler([guard = QPointer<BusinessDraftGuard>(this)] {
    if (guard) guard->requestLeave();
  });
}

void BusinessDraftGuard::requestLeave() {
  if (m_confirming || m_saving) return;
  confirm();
}

QCoro::Task<bool> BusinessDraftGuard::saveForLeave() {
  if (!m_saveDraft) co_return !m_dirty;
  QPointer<BusinessDraftGuard> self(this);
  const SaveDraft save = m_saveDraft;
  try {
    co_await save();
  } catch (...) {
  }
  // The page reports the form clean once the service took the draft; otherwise it shows why.
  co_return !self || !self->m_dirty;
}

QCoro::Task<> BusinessDraftGuard::confirm() {
  QPointer<BusinessDraftGuard> self(this);
  m_confirming = true;
  if (m_beforeLeave) {
    bool leave = false;
    try {
      leave = co_await m_beforeLeave();
    } catch (...) {
      leave = false;  // a failing check keeps the page; later requests are handled again
    }
    if (!self) co_return;
    if (!leave) {
      m_confirming = false;
      co_return;
    }
    if (!m_dirty) {
      m_confirming = false;
      popBusinessPage(m_page);
      co_return;
    }
  }
  using Choice = ActivityRegistry::UnsavedChoice;
  const Choice choice =
      co_await kit::askUnsavedChanges(m_page, bool(m_saveDraft), QStringLiteral("business-draft-guard"));
  if (!self) co_return;
  if (!m_page) {
    m_confirming = false;
    co_return;
  }
  if (choice == Choice::Discard) {
    m_confirming = false;
    dropLocalCopy();
    m_givenUp = true;
    popBusinessPage(m_page);
  } else if (choice == Choice::SaveDraft && m_saveDraft) {
    // Saved: the way out goes on; not saved: the page stays and shows why.
    const bool saved = co_await saveForLeave();
    if (!self) co_return;
    m_confirming = false;
    if (saved && m_page && !m_saving) popBusinessPage(m_page);
  } else {
    m_confirming = false;
  }
}

}  // namespace veltro::business
