/*
 * Runs a dialog without a nested event loop and hands its result to a waiting coroutine. A session
 * object per dialog puts it on a modal overlay, registers a route when the host is a navigator,
 * and listens for every ending: finished, destroyed, or the opener destroyed. All of them meet in
 * end(), which completes the code and the value, finishes the route and schedules the deletions.
 * Without a host the dialog opens as an ordinary one.
 */
#include "kit/dialog_host.h"

#include "kit/app_style.h"
#include "kit/keyboard.h"
#include "kit/modal_overlay.h"
#include "kit/navigator.h"
#include "kit/one_shot.h"

#include <QKeyEvent>
#include <QPointer>

namespace veltro::kit {

namespace {

constexpr char kValueProperty[] = "_kitDialogValue";
constexpr char kDialogRouteProperty[] = "_kitDialogRoute";
constexpr char kDialogOpenerProperty[] = "_kitDialogOpener";

// Watches one open dialog: relays its end to the waiter and undoes the overlay and the route.
class DialogSession : public QObject {
 public:
  // The parent is remembered now, because placing the dialog in the overlay changes it.
  DialogSession(QDialog *dialog, DialogOptions options)
      : QObject(nullptr), m_dialog(dialog), m_context(dialog->parentWidget()), m_options(std::move(options)) {}

  void start() {
    QDialog *dialog = m_dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);  // the session deletes it, after the waiter ran
    // Clears any earlier value, so what end() reads was set during this session.
    dialog->setProperty(kValueProperty, QVariant());
    dialog->setProperty(kDialogOpenerProperty, QVariant::fromValue(QPointer<QWidget>(m_context)));
    if (!dialog->property(kRoleProperty).isValid()) dialog->setProperty(kRoleProperty, QStringLiteral("dialog"));
    dialog->installEventFilter(this);

    QWidget *host = ModalOverlay::hostFor(m_context, m_options.useRootNavigator);
    if (host) {
      m_overlay = new ModalOverlay(host, ModalOverlay::Placement::Center);
      m_overlay->setContent(dialog);
      connect(m_overlay, &ModalOverlay::barrierClicked, this, [this] { requestDismiss(); });
      if (auto *navigator = qobject_cast<Navigator *>(host)) {
        // The route's callback may outlive the dialog, so it holds a weak pointer. A pop with a
        // value accepts the dialog, one without rejects it.
        QPointer<QDialog> guard(dialog);
        m_route = navigator->pushPopup(RouteSettings{m_options.routeName, QVariant(), QString(), {}}, dialog,
                                       [guard](const QVariant &value) {
                                         if (!guard) return;
                                         if (value.isValid()) {
                                           DialogHost::finish(guard, value);
                                         } else {
                                           guard->reject();
                                         }
                                       });
        dialog->setProperty(kDialogRouteProperty, QVariant::fromValue(QPointer<Route>(m_route)));
      }
    }

    // Connected before the dialog is shown, so an ending during opening is not missed.
    connect(dialog, &QDialog::finished, this, [this](int code) { end(code); });
    // Destroyed: only its QObject part is left, which the QPointer<QDialog> must not be read as.
    connect(dialog, &QObject::destroyed, this, [this] {
      // Cleared first, so end() takes its null branches and does not touch the half-destroyed
      // dialog.
      m_dialog.clear();
      end(kDialogDismissed);
    });
    if (m_context) {
      connect(m_context, &QObject::destroyed, this, [this] {
        if (m_dialog && m_dialog->isVisible()) {
          // Ends through done() so that finished is emitted and leads to end(). The code is -1
          // rather than Rejected, so Dialog::done() does not ask about unsaved input.
          m_dialog->done(kDialogDismissed);
        } else {
          end(kDialogDismissed);
        }
      });
    }

    if (m_overlay) {
      // The overlay path does not call the dialog's own open(), so a result from earlier use is
      // reset by hand.
      dialog->setResult(0);
      m_overlay->open();
    } else {
      dialog->open();
    }
  }

  OneShot<int> code;
  OneShot<QVariant> value;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // The type first: a dialog destroyed while open still sends events from its QWidget part, where
    // reading the QPointer<QDialog> would be a bad downcast.
    if (event->type() == QEvent::KeyPress && watched == m_dialog) {
      auto *key = static_cast<QKeyEvent *>(event);
      if (key->matches(QKeySequence::Cancel)) {
        // Escape closes every dialog, also those a click outside does not close, unless busy.
        requestClose(true);
        // Consumed, because QDialog's own Escape handling would reject at once and skip the busy
        // and route checks.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void requestDismiss() { requestClose(false); }

  // A scrim click needs barrierDismissible, Escape does not. Both stop at a busy dialog, and a
  // route that cannot pop is told of the refusal instead.
  void requestClose(bool byKeyboard) {
    if (!m_dialog || (!byKeyboard && !m_options.barrierDismissible)) return;
    if (isPopupBusy(m_dialog)) return;
    if (m_route && !m_route->canPop()) {
      m_route->notifyPopRefused();
      return;
    }
    m_dialog->reject();
  }

  void end(int resultCode) {
    // Several signals can report the same ending, such as finished and later destroyed. The first
    // one counts, so the waiters are completed once.
    if (m_ended) return;
    m_ended = true;
    const QVariant resultValue = m_dialog ? m_dialog->property(kValueProperty) : QVariant();
    code.complete(resultCode);
    // A dismissal gives no value, even if one had been stored on the dialog.
    value.complete(resultCode == kDialogDismissed ? QVariant() : resultValue);
    if (m_route) {
      if (Navigator *navigator = m_route->navigator()) navigator->finishPopup(m_route, resultValue);
    }
    if (m_dialog) {
      m_dialog->removeEventFilter(this);
      m_dialog->hide();
    }
    // Deferred: the waiter resumes first (queued before this) and may still read the dialog.
    if (m_overlay) {
      m_overlay->hide();
      m_overlay->deleteLater();
    } else if (m_dialog) {
      m_dialog->deleteLater();
    }
    // The session has no parent and deletes itself.
    deleteLater();
  }

  QPointer<QDialog> m_dialog;
  QPointer<QWidget> m_context;
  QPointer<ModalOverlay> m_overlay;
  QPointer<Route> m_route;
  DialogOptions m_options;
  bool m_ended = false;
};

DialogSession *startSession(QDialog *dialog, DialogOptions options) {
  auto *session = new DialogSession(dialog, std::move(options));
  session->start();
  return session;
}

}  // namespace

QCoro::Task<int> DialogHost::exec(QDialog *dialog, DialogOptions options) {
  if (!dialog) co_return kDialogDismissed;
  // The one-shot is copied out, so the wait does not depend on the session, which deletes itself
  // when the dialog ends.
  const OneShot<int> code = startSession(dialog, std::move(options))->code;
  co_return co_await code;
}

QCoro::Task<QVariant> DialogHost::execForValue(QDialog *dialog, DialogOptions options) {
  if (!dialog) co_return QVariant();
  const OneShot<QVariant> value = startSession(dialog, std::move(options))->value;
  co_return co_await value;
}

void DialogHost::finish(QDialog *dialog, const QVariant &value) {
  if (!dialog) return;
  // Stored before accept(), which runs end() synchronously. finish(dialog, 5) thus completes the
  // value with 5 and the code with Accepted, which is 1.
  dialog->setProperty(kValueProperty, value);
  dialog->accept();
}

QVariant DialogHost::resultValue(const QDialog *dialog) {
  return dialog ? dialog->property(kValueProperty) : QVariant();
}

Route *DialogHost::routeOf(const QDialog *dialog) {
  // The property holds a weak pointer, so a destroyed route, or a dialog without one, reads as
  // null.
  return dialog ? dialog->property(kDialogRouteProperty).value<QPointer<Route>>().data() : nullptr;
}

QWidget *DialogHost::openerOf(const QDialog *dialog) {
  return dialog ? dialog->property(kDialogOpenerProperty).value<QPointer<QWidget>>().data() : nullptr;
}

}  // namespace veltro::kit
