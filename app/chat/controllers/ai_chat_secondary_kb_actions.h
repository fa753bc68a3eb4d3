#pragma once
// The two actions under a finished answer: save it as an experience candidate of the organization's
// secondary knowledge base, or correct it and send the correction as a candidate. Both are followed
// by an offer of the answer to the AI key-result archive. The in-progress and done marks live on the
// chat state (candidateSavingIds, ...), in memory, for the lifetime of the chat view.
//
// The dialogs are the screen's (injected), so the flows run in tests with scripted answers. Failure
// lines in the debug log carry the exception's type and code only: never the question, the answer,
// the correction or a reply body.

#include "chat/models/ai_chat_models.h"
#include "chat/models/ai_chat_message_action_label.h"
#include "chat/models/ai_chat_secondary_kb.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}
namespace veltro::net {
class RequestScope;
}

namespace veltro::chat {

class AiChatScreenState;

struct SecondaryKbCorrectionInput {
  QString answer;  // trimmed, never empty
  QString note;    // trimmed, may be empty
};

// One line: blanks folded, at most 72 UTF-16 units and "...".
[[nodiscard]] QString _secondaryKbPreviewTextValue(const QString &text);
[[nodiscard]] bool _isSaveableSecondaryKbAnswer(const QString &answerText);

class AiChatSecondaryKbActions : public QObject {
  Q_OBJECT
 public:
  struct Dialogs {
    // True only when the user chose "保存".
    std::function<QCoro::Task<bool>(QString answer, QString question)> confirmCandidate;
    // The correction, or none when cancelled; `draft` is what the user typed before a failed submission.
    std::function<QCoro::Task<std::optional<SecondaryKbCorrectionInput>>(
        QString originalAnswer, QString question, std::optional<SecondaryKbCorrectionInput> draft)>
        correct;
  };

  AiChatSecondaryKbActions(AiChatScreenState &state, account::AuthProvider &auth, QObject *parent = nullptr);
  ~AiChatSecondaryKbActions() override;

  void setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }

  [[nodiscard]] bool _hasSecondaryKbCandidateActionSurface(const ChatMessage &message, const QString &answerText) const;
  [[nodiscard]] bool _shouldShowSecondaryKbCandidateAction(const ChatMessage &message, const QString &answerText) const;
  [[nodiscard]] bool _shouldShowSecondaryKbCorrectionAction(const ChatMessage &message, const QString &answerText) const;
  [[nodiscard]] bool _isSecondaryKbCandidateWriteRestricted() const;
  [[nodiscard]] bool _canSaveSecondaryKbCandidate(const ChatMessage &message, const QString &answerText) const;
  // The buttons the action row draws for the answer.
  [[nodiscard]] QList<AiMessageActionSpec> actionsFor(const ChatMessage &message, const QString &answerText) const;

  // Runs the flow of the action; returns when it ended, never throws.
  QCoro::Task<> _handleSecondaryKbMessageAction(AiSecondaryKbActionKind kind, QString messageId, QString answerText);

 private:
  QCoro::Task<> run(AiSecondaryKbActionKind kind, QString messageId, QString answerText);
  [[nodiscard]] bool eligible(const QString &messageId, const QString &answerText) const;
  QCoro::Task<std::optional<QString>> _submitAiResultArchiveCandidateForMessage(QString answer, QString contextId,
                                                                                QString feedbackType, ChatMessage message,
                                                                                QString question, QString uiAction,
                                                                                QString note);

  QPointer<AiChatScreenState> m_state;
  QPointer<account::AuthProvider> m_auth;
  Dialogs m_dialogs;
  // A correction whose submission failed, offered again when the dialog opens next.
  QHash<QString, SecondaryKbCorrectionInput> m_correctionDrafts;
  std::unique_ptr<net::RequestScope> m_scope;
};

}  // namespace veltro::chat
