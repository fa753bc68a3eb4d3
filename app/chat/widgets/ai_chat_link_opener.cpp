/*
 * Opens an answer's link only after a check of its text, and copies answer text; both report
 * through a snack bar over the calling widget, so without a visible one they work silently.
 */
#include "chat/widgets/ai_chat_link_opener.h"

#include "chat/widgets/chat_widgets_log.h"
#include "foundation/net/web_links.h"
#include "kit/snack_bar.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace veltro::chat {

namespace {

// Empty until a test fills it; setting an empty replacement makes openWithSystem() use the system
// again.
AiChatUrlLauncher &launcher() {
  static AiChatUrlLauncher instance;
  return instance;
}

bool openWithSystem(const QUrl &url) {
  if (const AiChatUrlLauncher &replaced = launcher()) return replaced(url);
  return QDesktopServices::openUrl(url);
}

void showFailure(const QPointer<QWidget> &anchor, const QString &text) {
  if (!anchor || !anchor->isVisible()) return;
  kit::showSnackBar(anchor, text, {.duration = std::chrono::seconds(4), .kind = kit::SnackBarKind::Error});
}

}  // namespace

bool isAiChatSafeLink(const QString &link) { return net::isSafeWebLink(link); }

void setAiChatUrlLauncherForTesting(AiChatUrlLauncher replacement) { launcher() = std::move(replacement); }

void _launchURL(const QString &url, QWidget *anchor) {
  // Goes null if the anchor is destroyed while the link is being opened, which showFailure()
  // checks before touching it.
  const QPointer<QWidget> alive(anchor);
  const QString trimmed = url.trimmed();
  // Made from the same trimmed text that is checked below, so that the address opened is the one
  // that was judged.
  const QUrl parsed(trimmed, QUrl::StrictMode);
  if (!isAiChatSafeLink(trimmed)) {
    qCDebug(lcChatWidgets).noquote() << "Refused link, scheme" << parsed.scheme().left(32) << "host" << parsed.host();
    showFailure(alive, QStringLiteral("此链接无法打开"));
    return;
  }
  if (openWithSystem(parsed)) return;
  qCDebug(lcChatWidgets).noquote() << "Could not launch link, scheme" << parsed.scheme() << "host" << parsed.host();
  showFailure(alive, QStringLiteral("无法打开链接，请稍后重试"));
}

void _copyMessageText(const QString &text, QWidget *anchor) {
  QGuiApplication::clipboard()->setText(text);
  if (!anchor || !anchor->isVisible()) return;
  kit::showSnackBar(anchor, QStringLiteral("已复制回答内容"), {.duration = std::chrono::milliseconds(1200)});
}

}  // namespace veltro::chat
