/*
 * Keeps the window's maximized state and decides what the trailing button closes, talking to the
 * platform window over one named method channel. Requests go out through m_calls, while the
 * platform reports back through the handler that initialize sets on m_callbacks. Closing passes
 * through confirmClose, which asks about unsaved input and then about running work before the
 * close call is sent. The coroutines that touch members after a wait check a guard first, since
 * the object may be gone by then.
 */
#include "shell/widgets/desktop_window_chrome.h"

#include "channels/method_channel.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guard.h"
#include "kit/confirm_dialog.h"
#include "kit/navigator.h"
#include "shell/widgets/shell_log.h"

#include <algorithm>

namespace veltro::shell {

using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodChannel;
using platform::MethodResult;
using platform::PlatformException;

namespace {

// The default question. Without a navigator there is nowhere to ask, so the answer is no and the
// window stays open.
QCoro::Task<bool> askBeforeClosing(QPointer<kit::Navigator> navigator, QStringList reasons) {
  Q_UNUSED(reasons)
  if (!navigator) co_return false;
  kit::ConfirmDialogOptions options;
  options.title = QStringLiteral("仍有未完成的工作");
  options.message = QStringLiteral("当前还有未保存的内容，或正在进行的上传、任务或通话。现在关闭窗口会中断它们。");
  options.confirmLabel = QStringLiteral("仍然关闭");
  options.cancelLabel = QStringLiteral("等待");
  options.destructive = true;
  options.objectName = QStringLiteral("window-close-confirm");
  co_return co_await kit::showConfirmDialog(navigator, options);
}

}  // namespace

DesktopWindowChrome::DesktopWindowChrome(ActivityRegistry &activity, std::shared_ptr<platform::BinaryMessenger> calls,
                                         std::shared_ptr<platform::BinaryMessenger> callbacks, QObject *parent)
    : QObject(parent),
      m_activity(activity),
      m_calls(std::move(calls)),
      m_callbacks(std::move(callbacks)),
      m_confirmClose(askBeforeClosing) {}

DesktopWindowChrome::~DesktopWindowChrome() {
  // QObject would cut these connections only after the members are gone; cutting them here keeps a
  // dying owner from reaching m_details through removeDetail too late.
  for (const Detail &detail : m_details) disconnect(detail.destroyed);
  // The handler must not outlive the chrome it reports to.
  if (m_callbacks) MethodChannel(kChannel.toString(), m_callbacks).setMethodCallHandler(nullptr);
}

void DesktopWindowChrome::notifyChanged() {
  // Qt Widgets has no build phase to stay out of: listeners are told at once.
  Q_EMIT changed();
}

QCoro::Task<> DesktopWindowChrome::initialize() {
  const async::Guard guard(this);
  // Set before the call below, so a change reported while its answer is still awaited is not
  // missed.
  MethodChannel(kChannel.toString(), m_callbacks)
      .setMethodCallHandler([guard, this](const MethodCall &call) -> MethodResult {
        if (call.method != QStringLiteral("maximized")) return MethodResult::success();
        if (!call.arguments.isBool()) {
          throw PlatformException(QStringLiteral("bad-arguments"), QStringLiteral("maximized expects a bool"));
        }
        // The handler can be called after the chrome is gone; it then answers success and changes
        // nothing.
        if (guard) {
          m_maximized = call.arguments.toBool();
          notifyChanged();
        }
        return MethodResult::success();
      });
  const ChannelValue answer = co_await MethodChannel(kChannel.toString(), m_calls).invokeMethod(QStringLiteral("initialize"));
  if (!guard) co_return;
  // An answer that is not a bool counts as not maximized here, whereas toggleMaximize keeps the
  // state it had.
  m_maximized = answer.isBool() && answer.toBool();
  notifyChanged();
}

QCoro::Task<> DesktopWindowChrome::minimize() {
  co_await MethodChannel(kChannel.toString(), m_calls).invokeMethod(QStringLiteral("minimize"));
}

QCoro::Task<> DesktopWindowChrome::toggleMaximize() {
  const async::Guard guard(this);
  const ChannelValue answer =
      co_await MethodChannel(kChannel.toString(), m_calls).invokeMethod(QStringLiteral("toggleMaximize"));
  if (!guard) co_return;
  if (answer.isBool()) m_maximized = answer.toBool();
  notifyChanged();
}

QCoro::Task<> DesktopWindowChrome::drag() {
  co_await MethodChannel(kChannel.toString(), m_calls).invokeMethod(QStringLiteral("drag"));
}

// One press closes one layer: the root pop-up, else the newest detail, else the window. With
// details A and B added in that order, the first press runs B's close action, and the window's
// turn comes only when no detail is left.
QCoro::Task<> DesktopWindowChrome::activateTrailing(QPointer<kit::Navigator> navigator) {
  if (m_rootPopup) {
    // The pop-up's own refusal (an unsaved form asking first) is respected: nothing else closes.
    if (navigator) navigator->maybePop();
    co_return;
  }
  if (m_details.empty()) {
    co_await closeWindow(navigator);
    co_return;
  }
  // A copy: the close action usually removes its own entry.
  const std::shared_ptr<std::function<void()>> close = m_details.back().close;
  // The shared pointer keeps the function alive while it runs, even if removeDetail erases its
  // entry meanwhile.
  if (close && *close) (*close)();
}

// True means the window may close. While one question is open, a second request gets false at
// once, so two presses on close do not stack two dialogs. The paths that end with the chrome still
// alive clear m_closeAsked again, or later requests would be refused.
QCoro::Task<bool> DesktopWindowChrome::confirmClose(QPointer<kit::Navigator> navigator) {
  if (m_closeAsked) co_return false;
  const async::Guard guard(this);
  ActivityRegistry &registry = m_activity;
  // An update that is closing the application goes ahead without any question.
  if (registry.closingForUpdate()) co_return true;
  m_closeAsked = true;
  // Typed input first: each editor is asked about (saved, given up, or kept with the window open).
  if (registry.hasUnsavedInput() && registry.hasUnsavedQuestion()) {
    const bool leave = co_await registry.confirmLeavingUnsaved();
    if (!guard) co_return false;
    if (!leave) {
      m_closeAsked = false;
      co_return false;
    }
  }
  // Other work that must not be cut off (an upload, a call) is not lost silently.
  if (registry.isBusy()) {
    // Reached also after the editors were settled, so one close can ask twice: about the input,
    // then about the work still running.
    const QStringList reasons = registry.busyReasons();
    qCDebug(lcShell) << "WindowChrome: close asked while busy:" << reasons;
    bool closeAnyway = false;
    try {
      // No question set, or one that throws, counts as a refusal: the window stays open rather
      // than cutting work off.
      closeAnyway = m_confirmClose ? co_await m_confirmClose(navigator, reasons) : false;
    } catch (...) {
      closeAnyway = false;
    }
    if (!guard) co_return false;
    m_closeAsked = false;
    co_return closeAnyway;
  }
  m_closeAsked = false;
  co_return true;
}

QCoro::Task<> DesktopWindowChrome::closeWindow(QPointer<kit::Navigator> navigator) {
  const async::Guard guard(this);
  const bool mayClose = co_await confirmClose(navigator);
  if (!guard || !mayClose) co_return;
  // Set before the call goes out, so the approval already holds while the platform is closing the
  // window.
  m_closeApproved = true;
  co_await MethodChannel(kChannel.toString(), m_calls).invokeMethod(QStringLiteral("close"));
}

void DesktopWindowChrome::addDetail(const QObject *owner, std::function<void()> close) {
  if (!owner) return;
  auto action = std::make_shared<std::function<void()>>(std::move(close));
  // An owner that adds itself again gets its action replaced but keeps its place: after A, B and A
  // again, B is still the one closed first.
  const auto it = std::find_if(m_details.begin(), m_details.end(), [owner](const Detail &d) { return d.owner == owner; });
  if (it != m_details.end()) {
    it->close = std::move(action);
  } else {
    Detail detail;
    detail.owner = owner;
    detail.close = std::move(action);
    // By the time destroyed is emitted the owner is only an address to compare, and removeDetail
    // does not dereference it.
    detail.destroyed = connect(owner, &QObject::destroyed, this, [this, owner] { removeDetail(owner); });
    m_details.push_back(std::move(detail));
  }
  notifyChanged();
}

void DesktopWindowChrome::removeDetail(const QObject *owner) {
  const auto it = std::find_if(m_details.begin(), m_details.end(), [owner](const Detail &d) { return d.owner == owner; });
  if (it != m_details.end()) {
    disconnect(it->destroyed);
    m_details.erase(it);
  }
  // Sent even when the owner had no entry, so listeners may be told without a change.
  notifyChanged();
}

void DesktopWindowChrome::setRootPopup(bool value) {
  if (m_rootPopup == value) return;
  m_rootPopup = value;
  notifyChanged();
}

}  // namespace veltro::shell
