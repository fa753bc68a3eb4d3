#pragma once
// Files that answers refer to: opening a card (the file's record, then the file options), sign-in
// and retry when that fails, and the pictures of picture cards, loaded with the account's
// credentials, decoded off the UI thread with a cap, and kept per (context, file, name).
//
// Until the file options sheet of the file screens exists, the options offer preview (when the page
// gave a previewer: the in-app preview of the managed file actions) and download.
//
// Event-loop contract: every coroutine holds the owner's life token and returns without touching
// anything once the owner is gone; a snack bar shows only while the anchor is shown.

#include "files/models/file_list_item.h"
#include "chat/widgets/embedded_file_card.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::net {
class RequestScope;
}

namespace veltro::chat {

enum class AiChatEmbeddedFileFailureAction { none, retry, login };

struct AiChatEmbeddedFileFailure {
  QString message;
  AiChatEmbeddedFileFailureAction action = AiChatEmbeddedFileFailureAction::none;
};

[[nodiscard]] AiChatEmbeddedFileFailure classifyAiChatEmbeddedFileFailure(const std::exception_ptr &error);

// Pictures above these are not decoded (a reply must not make the program hold any size in memory).
inline constexpr qint64 kAiChatPictureMaxBytes = 20LL * 1024 * 1024;
inline constexpr qint64 kAiChatPictureMaxPixels = 40LL * 1000 * 1000;

// The picture in `bytes`, or a null image when it is not one, is too large or has too many pixels.
[[nodiscard]] QImage decodeAiChatPicture(const QByteArray &bytes);

class AiChatEmbeddedFiles : public QObject {
  Q_OBJECT

 public:
  // The download of the file options; the default saves through the account's transfers.
  using Downloader = std::function<QCoro::Task<>(files::FileListItem file, QString contextId, QString token)>;
  // The preview of the file options; none: the options offer no preview.
  using Previewer = Downloader;
  using LoginOpener = std::function<QCoro::Task<>()>;

  AiChatEmbeddedFiles(account::AuthProvider &auth, net::RequestScope &scope, QWidget *anchor, QObject *parent = nullptr);
  ~AiChatEmbeddedFiles() override;

  void setLoginOpener(LoginOpener opener) { m_openLogin = std::move(opener); }
  void setDownloader(Downloader downloader) { m_download = std::move(downloader); }
  void setPreviewer(Previewer previewer) { m_preview = std::move(previewer); }

  // What a file marker's card is made with.
  [[nodiscard]] EmbeddedFileCardData cardData(qint64 fileId, const QString &fileName, bool invalid);

  QCoro::Task<> _handleEmbeddedFileTap(qint64 fileId);
  void _showEmbeddedFileFailure(qint64 fileId, const std::exception_ptr &error);
  QCoro::Task<> _loginAndRetryEmbeddedFile(qint64 fileId);
  QCoro::Task<QImage> _loadEmbeddedImagePreview(qint64 fileId, QString fileName);

  [[nodiscard]] int cachedPictures() const { return m_pictures.count(); }

 Q_SIGNALS:
  // The file options opened for a file (after its record came).
  void optionsOpened(qint64 fileId);

 private:
  [[nodiscard]] bool signedIn() const;
  [[nodiscard]] QString contextId() const;
  void showSnack(const QString &text, const QString &action = {}, std::function<void()> onAction = {});
  QCoro::Task<> showOptions(files::FileListItem file, QString contextId, QString token);
  QCoro::Task<> _downloadFromOptions(files::FileListItem file, QString contextId, QString token);

  account::AuthProvider *m_auth;
  net::RequestScope *m_scope;
  QPointer<QWidget> m_anchor;
  LoginOpener m_openLogin;
  Downloader m_download;
  Previewer m_preview;
  QCache<QString, QImage> m_pictures;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::chat
