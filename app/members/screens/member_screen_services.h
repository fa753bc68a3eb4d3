#pragma once
// What the member screens need of later areas, as plain callbacks the composition root fills in:
// the file layer (uploads into the cloud drive, the platform file picker, the file-space picker and
// the in-app preview), the protected read-once reader, and the pages of the AI dialogue area.
// A callback left empty means the feature is not there; the screens then offer nothing for it.

#include "members/controllers/member_call_media.h"
#include "members/controllers/member_call_ringtone.h"
#include "members/controllers/member_messages_controller.h"
#include "members/models/member_message_models.h"
#include "members/services/member_message_service.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {

// A file attached to a draft: the file row's id and name.
struct MemberDraftFile {
  std::optional<qint64> id;
  QString name;
  friend bool operator==(const MemberDraftFile &, const MemberDraftFile &) = default;
};

enum class MemberCloudSource { cloud, archive };

struct MemberCloudPickRequest {
  QString contextId;
  QList<qint64> excludedIds;
  QStringList extensions;
  int maxCount = 10;
  MemberCloudSource source = MemberCloudSource::cloud;
};

// The reader's two failures of the fetch callback.
class MemberReadOnceFailure : public std::exception {
 public:
  enum class Kind { denied, alreadyRead };
  explicit MemberReadOnceFailure(Kind kind) : m_kind(kind) {}
  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] const char *what() const noexcept override {
    return m_kind == Kind::denied ? "read-once denied" : "read-once already read";
  }

 private:
  Kind m_kind;
};

struct MemberReadOnceRequest {
  bool isSender = false;
  std::function<QCoro::Task<QString>()> fetch;
  // Answers whether the identity the reader was opened under is still the signed-in one.
  std::function<bool()> isCurrentIdentity;
};

// One audio output as the device listing gives it.
struct MemberAudioOutput {
  QString id;
  QString label;
};
// Lists the audio outputs; throws when they cannot be read.
using MemberAudioOutputLister = std::function<QCoro::Task<QList<MemberAudioOutput>>()>;

struct MemberScreenServices {
  // Uploads one local file into the cloud drive of the context; answers the new file row (a failure
  // when the answer holds no "newFile" map).
  std::function<QCoro::Task<MemberDraftFile>(QString path, QString contextId)> uploadLocal;
  // The platform's picker for several files of these extensions; empty when dismissed.
  std::function<QCoro::Task<QStringList>(QPointer<QWidget> from, QStringList extensions)> pickLocalFiles;
  // The file-space picker; none when dismissed.
  std::function<QCoro::Task<std::optional<QList<MemberDraftFile>>>(QPointer<QWidget> from, MemberCloudPickRequest request)>
      pickCloudFiles;
  // Opens the in-app preview of an attachment, fetching its bytes through the controller's service
  // (while that controller lives); completes when the preview closes.
  std::function<QCoro::Task<>(QPointer<QWidget> from, MemberMessageAttachment attachment, qint64 conversationId,
                              qint64 messageId, QPointer<MemberMessagesController> controller)>
      previewAttachment;
  // The protected reader of a read-once message; completes when it closes.
  std::function<QCoro::Task<>(QPointer<QWidget> from, MemberReadOnceRequest request)> openReadOnce;
  // The media of one call session.
  std::function<std::shared_ptr<MemberCallMedia>()> callMedia;
  // The audio player of the incoming-call ring; null or empty when this system has none.
  MemberCallRingtone::PlayerFactory ringtonePlayers;
  MemberAudioOutputLister audioOutputs;
  // Brings the page that shows the member chat forward (closing what lies above it, or opening it);
  // empty where the page area holds the chat itself.
  std::function<void()> showConversations;
};

// The 27 file types the pickers offer.
[[nodiscard]] const QStringList &memberAttachmentExtensions();

}  // namespace veltro::members
