/*
 * Keeps the chat's voice state in memory and turns raw voice failures into the text shown to the
 * user. State words pass through voiceUiStateFromText before they are stored, and changed() tells
 * listeners to read the getters again. Apart from markError, the setters return early when nothing
 * would change, so repeated input causes no signal. The failure texts are a separate pure function
 * that neither reads nor sets the controller.
 */
#include "chat/controllers/ai_chat_voice.h"

#include <algorithm>
#include <initializer_list>

namespace veltro::chat {

VoiceUiState voiceUiStateFromText(const QString &text) {
  const QString t = text.trimmed().toLower();
  if (t == u"listening") return VoiceUiState::listening;
  if (t == u"recognizing") return VoiceUiState::recognizing;
  if (t == u"thinking") return VoiceUiState::thinking;
  if (t == u"speaking") return VoiceUiState::speaking;
  if (t == u"interrupted") return VoiceUiState::interrupted;
  if (t == u"error") return VoiceUiState::error;
  return VoiceUiState::idle;
}

void VoiceStateController::setEnabled(bool on) {
  // Switching off while already off still goes on when a state or transcript is left over: mode
  // off with state speaking resets to idle and signals, mode off with idle and no text returns.
  if (m_voiceMode == on && (on || (m_state == VoiceUiState::idle && m_partialText.isEmpty()))) return;
  m_voiceMode = on;
  if (!on) {
    m_state = VoiceUiState::idle;
    m_partialText.clear();
  }
  Q_EMIT changed();
}

// Signals even for a repeated error. The message stays stored when the state later changes, so it
// describes a current failure only while the state is error.
void VoiceStateController::markError(const QString &message) {
  m_state = VoiceUiState::error;
  m_errorMessage = message.trimmed();
  Q_EMIT changed();
}

void VoiceStateController::applyNativeStateText(const QString &text) {
  // An unknown word maps to idle, so it ends the current state instead of being ignored.
  const VoiceUiState next = voiceUiStateFromText(text);
  if (next == m_state) return;
  m_state = next;
  Q_EMIT changed();
}

void VoiceStateController::setPartialText(const QString &text) {
  if (text == m_partialText) return;
  m_partialText = text;
  Q_EMIT changed();
}

void VoiceStateController::clearPartial() { setPartialText({}); }

QString _friendlyVoiceErrorMessage(const QString &error, std::optional<int> code) {
  const QString t = error.trimmed().toLower();
  const auto has = [&](std::initializer_list<const char16_t *> needles) {
    return std::any_of(needles.begin(), needles.end(), [&](const char16_t *n) { return t.contains(QStringView(n)); });
  };
  // Without a code this is false, and the text alone decides.
  const auto is = [&](std::initializer_list<int> codes) {
    return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
  };
  // The first match wins, so the silent cases come before those with a text. Code 4011 with a text
  // containing "超时" gives the login message, not the time-out one.
  if (has({u"channel shutdownnow invoked"})) return {};
  // Both are needed here: code 4991 without "取消" falls through to the later tests.
  if (is({4991}) && has({u"取消"})) return {};
  if (is({4011}) || has({u"unauthenticated", u"授权已过期", u"登录状态失效"})) return QStringLiteral("登录状态失效，请重新登录");
  if (is({5031}) || has({u"unavailable", u"service unavailable", u"语音服务暂不可用"})) {
    return QStringLiteral("语音服务暂不可用，请稍后重试");
  }
  if (is({5004}) || has({u"torchcodec", u"load_with_torchcodec"})) return QStringLiteral("暂时无法播报，已显示文字");
  if (is({5041}) || has({u"deadline exceeded", u"超时"})) return QStringLiteral("语音服务响应超时，请稍后重试");
  if (is({4001}) || has({u"permission", u"麦克风权限"})) return QStringLiteral("请开启麦克风权限后重试");
  if (is({5002, 5003, 5006})) return QStringLiteral("录音出现问题，请重试");
  if (is({5005})) return QStringLiteral("无法连接语音服务，请稍后重试");
  if (has({u"unable to resolve host", u"failed to connect", u"network is unreachable", u"connection refused"})) {
    return QStringLiteral("网络连接失败，请检查网络后重试");
  }
  return QStringLiteral("语音服务异常，请稍后重试");
}

}  // namespace veltro::chat
