#pragma once
// The chat's voice state: what the voice service is doing, the partial transcript, the last voice
// error and whether voice mode is on, plus the user texts of voice failures. This desktop program
// has no native voice service, so nothing but the chat's own rules ever changes it; the state is
// still kept so the chat and its reports read one voice-mode flag on every platform.

#include <QObject>
#include <QString>
#include <optional>

namespace veltro::chat {

enum class VoiceUiState { idle, listening, recognizing, thinking, speaking, interrupted, error };

// "listening", "recognizing", ... (trimmed, any case); anything else is idle.
[[nodiscard]] VoiceUiState voiceUiStateFromText(const QString &text);

class VoiceStateController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  [[nodiscard]] VoiceUiState state() const { return m_state; }
  [[nodiscard]] const QString &partialText() const { return m_partialText; }
  [[nodiscard]] const QString &errorMessage() const { return m_errorMessage; }
  [[nodiscard]] bool voiceMode() const { return m_voiceMode; }

  // Voice mode on or off; turning it off also leaves any state for idle and clears the transcript.
  void setEnabled(bool on);
  void markError(const QString &message);
  void applyNativeStateText(const QString &text);
  void setPartialText(const QString &text);
  void clearPartial();

 Q_SIGNALS:
  void changed();

 private:
  VoiceUiState m_state = VoiceUiState::idle;
  QString m_partialText;
  QString m_errorMessage;
  bool m_voiceMode = false;
};

// The user text of a voice failure; empty when nothing is to be shown.
[[nodiscard]] QString _friendlyVoiceErrorMessage(const QString &error, std::optional<int> code = std::nullopt);

}  // namespace veltro::chat
