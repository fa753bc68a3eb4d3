/*
 * Watches over what is typed in an editor: it reports unsaved input to the activity registry,
 * holds the navigator page, and keeps a local copy that can be offered back later. setUnsaved is
 * the entry point for changes; it updates the page hold, takes a snapshot and starts the timer
 * that writes the copy. setLocalCopy names the copy and looks for one kept earlier. While such a
 * copy waits for the user's answer, m_offerPending blocks both writing and removing it. The guard
 * is a child of its editor, so code after a co_await checks that it still exists.
 */
#include "kit/unsaved_input_guard.h"

#include "foundation/async/guarded.h"
#include "foundation/store/unsent_input_store.h"
#include "foundation/text/date_time.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/unsaved_changes_dialog.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {

// Distinct from QDialog::Rejected (0) and QDialog::Accepted (1), so closing the dialog without
// choosing a button counts as Later.
constexpr int kRestoreCode = 2;
constexpr int kDropCode = 3;

}  // namespace

QCoro::Task<UnsentInputOffer> offerUnsentInput(QWidget *parent, QDateTime savedAt) {
  if (!parent) co_return UnsentInputOffer::Later;
  auto *dialog = new Dialog(parent);
  dialog->setObjectName(QStringLiteral("unsent-input-offer"));
  dialog->setTitle(QStringLiteral("恢复未保存的内容"));
  dialog->setMessage(QStringLiteral("上次在这里输入的内容（%1）尚未保存到服务。恢复后仍需保存或提交才会发送。")
                         .arg(time::formatUtc8(savedAt, u"M月d日 HH:mm")));
  dialog->addAction(QStringLiteral("丢弃"), QStringLiteral("unsent-input-offer-discard"), kDropCode);
  dialog->addAction(kit::texts::restore(), QStringLiteral("unsent-input-offer-restore"), kRestoreCode,
                    QStringLiteral("filled"));
  const int code = co_await DialogHost::exec(dialog);
  if (code == kRestoreCode) co_return UnsentInputOffer::Restore;
  if (code == kDropCode) co_return UnsentInputOffer::Drop;
  co_return UnsentInputOffer::Later;
}

UnsavedInputGuard::UnsavedInputGuard(QWidget *editor, ActivityRegistry &registry)
    : QObject(editor), m_editor(editor), m_registry(registry) {
  setObjectName(QStringLiteral("unsaved-input-guard"));
  ActivityRegistry::UnsavedInput unsaved;
  unsaved.unsaved = [this] { return isUnsaved(); };
  unsaved.discard = [this] {
    // The copy is dropped and the page freed before the editor's own discard callback runs.
    giveUp();
    if (m_discard) m_discard();
  };
  unsaved.keepLocalCopy = [this] { keepLocalCopy(); };
  // The guard is registered twice under its own address, as unsaved input and as an owner; the
  // destructor has to undo both.
  m_registry.registerUnsaved(this, std::move(unsaved));
  // An install the user forced keeps what was typed.
  m_registry.registerOwner(
      this, ActivityRegistry::Callbacks{
                [this] { return isUnsaved(); },
                [this] {
                  return isUnsaved() ? QStringList{QString::fromLatin1(ActivityRegistry::kUnsavedInputReason)}
                                     : QStringList{};
                },
                {},
                {},
                {},
                [self = QPointer<UnsavedInputGuard>(this)]() -> QCoro::Task<> {
                  if (self) self->keepLocalCopy();
                  co_return;
                },
            });
  m_copyTimer = new QTimer(this);
  m_copyTimer->setSingleShot(true);
  m_copyTimer->setInterval(kCopyDelayMs);
  connect(m_copyTimer, &QTimer::timeout, this, [this] { writeCopy(true); });
  if (editor) editor->installEventFilter(this);
}

UnsavedInputGuard *UnsavedInputGuard::forQuestion(QPlainTextEdit *input, const QString &copyKey,
                                                  ActivityRegistry &registry) {
  auto *guard = new UnsavedInputGuard(input, registry);
  const QPointer<QPlainTextEdit> field(input);
  const auto note = [guard, field] {
    // Text made up of white space alone does not count as input.
    if (field) guard->setUnsaved(!field->toPlainText().trimmed().isEmpty());
  };
  connect(input, &QPlainTextEdit::textChanged, guard, note);
  // 放弃修改 on a way out of the window leaves the text as it is: the window goes anyway, or the
  // way out was refused elsewhere and the user goes on typing.
  guard->setLocalCopy(
      {copyKey, [field] { return Json{{"text", field ? field->toPlainText().toStdString() : std::string()}}; },
       [field](const Json &kept) {
         const QString text = json::textOf(kept.is_object() && kept.contains("text") ? kept["text"] : Json());
         // Restoring fills a blank field only, so anything typed meanwhile wins over the kept
         // text.
         if (field && field->toPlainText().trimmed().isEmpty() && !text.isEmpty()) field->setPlainText(text);
       }});
  // textChanged reports later changes only, so text already in the field is noted here, once the
  // copy is set up. With an empty field this leaves a stored copy alone, since setUnsaved drops
  // one only when the flag goes from true to false.
  note();
  return guard;
}

UnsavedInputGuard::~UnsavedInputGuard() {
  // The editor goes with unconfirmed input (its session ended, the window closed): the copy keeps
  // it as last seen, the editor itself being taken apart already.
  if (isUnsaved()) writeCopy(false);
  releasePage();
  m_registry.unregisterUnsaved(this);
  m_registry.unregisterOwner(this);
}

void UnsavedInputGuard::setLocalCopy(LocalCopy copy) {
  setLocalCopy(std::move(copy), store::UnsentInputStore::instance());
}

void UnsavedInputGuard::setLocalCopy(LocalCopy copy, store::UnsentInputStore &store) {
  // Everything belonging to the previous key is reset first, or its timer or snapshot could end up
  // under the new one.
  m_copyTimer->stop();
  m_offerPending = false;
  m_latest.reset();
  m_copy = std::move(copy);
  m_store = &store;
  // The scope is taken once, so later writes and removals go to where the copy was looked up even
  // if the store's scope changes.
  m_scope = store.scope();
  if (m_copy.key.isEmpty() || m_scope.isEmpty()) return;
  if (store.find(m_scope, m_copy.key)) {
    m_offerPending = true;
    // The question opens from the event loop and not inside the caller's setup. For a hidden
    // editor, eventFilter asks at the next show.
    if (m_editor && m_editor->isVisible()) QTimer::singleShot(0, this, [this] { offerCopy(); });
  }
  if (isUnsaved()) {
    takeSnapshot();
    m_copyTimer->start();
  }
}

void UnsavedInputGuard::holdPageWhileUnsaved(QString name) {
  m_holdsPage = true;
  m_pageQuestion = std::move(name);
  applyPageHold();
}

// Brings the hold in line with the present state and may be called again at will: from setUnsaved,
// from holdPageWhileUnsaved, and when the editor is shown or gets another parent.
void UnsavedInputGuard::applyPageHold() {
  if (!m_holdsPage) return;
  if (!isUnsaved()) {
    releasePage();
    return;
  }
  Route *route = m_editor ? Route::of(m_editor) : nullptr;
  if (!route || !route->isPage()) return;
  // The editor has moved to another page, so the old one must not stay locked.
  if (m_heldRoute && m_heldRoute != route) releasePage();
  m_heldRoute = route;
  route->setCanPop(false);
  route->setPopRefusedHandler([self = QPointer<UnsavedInputGuard>(this)] {
    if (!self || self->m_asking) return;
    // The pointer is passed as a parameter because parameters live in the coroutine's frame, while
    // captures would go with the temporary lambda at the first suspension.
    async::runDetached([](QPointer<UnsavedInputGuard> guard) -> QCoro::Task<> {
      const QPointer<Route> route = guard ? guard->m_heldRoute : nullptr;
      // Given up frees the page, and the step back the user asked for goes on.
      if (!guard || !co_await guard->confirmLeave(guard->m_pageQuestion)) co_return;
      // Freed before the step back is repeated, so that maybePop is not refused by this guard's
      // own hold.
      if (guard) guard->releasePage();
      Navigator *navigator = route ? route->navigator() : nullptr;
      if (!navigator) co_return;
      // Another page may have come on top while the question was open. maybePop would then close
      // that one, so the held route is removed by itself.
      if (navigator->currentRoute() == route) navigator->maybePop();
      else navigator->removeRoute(route);
    }(self));
  });
}

void UnsavedInputGuard::releasePage() {
  if (!m_heldRoute) return;
  m_heldRoute->setCanPop(true);
  m_heldRoute->setPopRefusedHandler({});
  // Clearing the pointer makes further calls do nothing.
  m_heldRoute = nullptr;
}

void UnsavedInputGuard::setUnsaved(bool unsaved) {
  const bool was = m_unsaved;
  // Read before m_unsaved changes, so that m_unsavedSince starts when a stretch of unsaved input
  // begins and not at each later change.
  const bool wasUnsaved = isUnsaved();
  m_unsaved = unsaved;
  applyPageHold();
  if (unsaved) {
    // A change after 放弃修改 (the way out went on elsewhere) is new input again.
    m_givenUp = false;
    if (!wasUnsaved) m_unsavedSince.start();
    takeSnapshot();
    // Not restarted by every key: typing that goes on is still kept at least every kCopyDelayMs.
    if (m_store && !m_copy.key.isEmpty() && !m_offerPending && !m_copyTimer->isActive()) m_copyTimer->start();
  } else if (was) {
    dropCopy();
  }
}

void UnsavedInputGuard::keepLocalCopy() { writeCopy(true); }

void UnsavedInputGuard::giveUp() {
  dropCopy();
  m_givenUp = true;
  releasePage();
}

void UnsavedInputGuard::takeSnapshot() {
  if (!m_copy.snapshot || m_copy.key.isEmpty()) return;
  try {
    Json content = m_copy.snapshot();
    // A snapshot that throws or is not an object leaves the previous one in place, so the last
    // good content can still be written.
    if (content.is_object()) m_latest = std::move(content);
  } catch (...) {
  }
}

void UnsavedInputGuard::writeCopy(bool fresh) {
  m_copyTimer->stop();
  // A copy on offer is not overwritten before the user answered.
  if (!m_store || m_copy.key.isEmpty() || !isUnsaved() || m_offerPending) return;
  // With fresh false the editor is not touched and m_latest is written as it stands.
  if (fresh) takeSnapshot();
  if (m_latest) m_store->put(m_scope, m_copy.key, *m_latest);
}

void UnsavedInputGuard::dropCopy() {
  m_copyTimer->stop();
  if (!m_store || m_copy.key.isEmpty() || m_offerPending) return;
  if (m_store->find(m_scope, m_copy.key)) m_store->remove(m_scope, m_copy.key);
}

QCoro::Task<bool> UnsavedInputGuard::confirmLeave(QString name) {
  if (!isUnsaved()) co_return true;
  // A second request while the question is open is refused at once instead of opening another
  // dialog.
  if (m_asking) co_return false;
  QPointer<UnsavedInputGuard> self(this);
  m_asking = true;
  const ActivityRegistry::UnsavedChoice choice = co_await askUnsavedChanges(m_editor, false, name);
  // The editor may have closed during the question and taken the guard with it, so no member is
  // touched before this check.
  if (!self) co_return false;
  m_asking = false;
  if (choice != ActivityRegistry::UnsavedChoice::Discard) co_return false;
  giveUp();
  co_return true;
}

bool UnsavedInputGuard::eventFilter(QObject *watched, QEvent *event) {
  // The page is known once the editor is in a navigator's page.
  if (watched == m_editor && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) applyPageHold();
  if (watched == m_editor && event->type() == QEvent::Show && m_offerPending) {
    QTimer::singleShot(0, this, [this] { offerCopy(); });
  }
  // The event is only observed and goes on to the editor as usual.
  return QObject::eventFilter(watched, event);
}

QCoro::Task<> UnsavedInputGuard::offerCopy() {
  // Several shows can queue this call more than once; m_offering keeps it to one dialog at a time.
  if (!m_offerPending || m_offering || !m_store || !m_editor || !m_editor->isVisible()) co_return;
  // Looked up again because the copy may have gone since it was found. The result is held in this
  // frame and still there after the wait.
  const std::optional<store::UnsentInput> kept = m_store->find(m_scope, m_copy.key);
  if (!kept) {
    m_offerPending = false;
    co_return;
  }
  QPointer<UnsavedInputGuard> self(this);
  m_offering = true;
  const QString offeredKey = m_copy.key;
  const UnsentInputOffer answer = co_await offerUnsentInput(m_editor, kept->savedAt);
  if (!self) co_return;
  m_offering = false;
  // Another object meanwhile: the answer is about nothing shown any more.
  if (offeredKey != m_copy.key) co_return;
  // Cleared before restoring, because the restored text can come back through setUnsaved, which
  // starts the copy timer only when no offer is pending. After a dismissal, new typing may
  // therefore overwrite the old copy.
  m_offerPending = false;
  if (answer == UnsentInputOffer::Restore) {
    // The copy stays until the service confirms the input.
    if (m_copy.restore) m_copy.restore(kept->content);
    // restore runs the editor's own code, which may have destroyed the guard.
    if (self && isUnsaved()) m_copyTimer->start();
  } else if (answer == UnsentInputOffer::Drop) {
    m_store->remove(m_scope, m_copy.key);
  }
  // Dismissed: the copy stays and is offered again next time.
}

}  // namespace veltro::kit
