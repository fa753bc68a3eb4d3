#pragma once
// The expert conversation as a list model, oldest message first (the state keeps it newest
// first), keyed by message id. An entry holds everything a message row shows, so setEntries()
// after a state change touches only the rows that changed: a typed character changes the answer
// being typed, nothing else.

#include "expert/controllers/ai_expert_screen_state.h"
#include "foundation/lists/keyed_list_model.h"

namespace veltro::expert {

struct AiExpertMessageEntry {
  ChatMessage message;
  // The answer as shown (display-normalised; "未生成回答，请重试。" for an answer that ended empty).
  QString displayText;
  QString timeText;
  bool showTyping = false;
  bool typing = false;        // the text is still being typed out
  bool linePlayback = false;  // typing, or committed lines still stepping in
  QString indicatorLabel;
  QString thinkingHeader;
  QList<chat::AiMessageActionSpec> actions;

  friend bool operator==(const AiExpertMessageEntry &a, const AiExpertMessageEntry &b);
};

class AiExpertMessageModel : public kit::KeyedListModel<AiExpertMessageEntry> {
 public:
  enum Role { IsUserRole = Qt::UserRole + 1, TypingRole, ContentRole };

  explicit AiExpertMessageModel(QObject *parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

 protected:
  [[nodiscard]] QList<int> rolesChanged(const AiExpertMessageEntry &before, const AiExpertMessageEntry &after) const override;
};

// The rows of the state's conversation, oldest first.
[[nodiscard]] QList<AiExpertMessageEntry> aiExpertMessageEntries(const AiExpertScreenState &state);
// The text an assistant message shows (10.108): its content, "未生成回答，请重试。" once an empty
// answer has ended, through the display normaliser.
[[nodiscard]] QString aiExpertDisplayText(const AiExpertScreenState &state, const ChatMessage &message, bool linePlayback);

}  // namespace veltro::expert
