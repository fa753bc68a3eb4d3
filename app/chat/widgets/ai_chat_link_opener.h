#pragma once
// Opening an address that an answer carries, and copying an answer. Replies come from a model and may hold any address, so
// only http and https with a host and without user information open (with the system's browser);
// anything else gets "此链接无法打开". Only the scheme and host are ever logged.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace veltro::chat {

// True for an http or https address with a host and no user name or password.
[[nodiscard]] bool isAiChatSafeLink(const QString &link);

// The system's "open with the default application"; tests replace it. Returns false when the
// system reports that nothing opened.
using AiChatUrlLauncher = std::function<bool(const QUrl &url)>;
void setAiChatUrlLauncherForTesting(AiChatUrlLauncher launcher);

// Opens a vetted link; refusals and failures show their snack bar over `anchor` (when still shown).
void _launchURL(const QString &url, QWidget *anchor);

// Puts an answer's display text on the system clipboard; "已复制回答内容" for 1.2 s while shown.
void _copyMessageText(const QString &text, QWidget *anchor);

}  // namespace veltro::chat
