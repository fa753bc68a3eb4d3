#pragma once
// The two sections under a finished expert answer: the knowledge-base experience it drew on
// ("参考内容") and its citation basis ("参考资料", or "引用提示" when a cited document warns). Each
// is a one-line header with a count that opens and closes a list of cards; the open flags live on
// the message and the owner flips them on toggled(). Element keys: "ai_expert_experience" and
// "ai_expert_citations" with "_header", "_count", "_body" and "_item_<n>".

#include "expert/models/ai_expert_models.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltro::expert {

class AiExpertAnswerSection : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { experience, citations };
  explicit AiExpertAnswerSection(Kind kind, QWidget *parent = nullptr);

  // Shows the message's items (hidden, taking no room, when it has none).
  void setMessage(const ChatMessage &message);

  [[nodiscard]] QString title() const;
  [[nodiscard]] QString countText() const;
  [[nodiscard]] bool isExpanded() const { return m_expanded; }
  [[nodiscard]] int cardCount() const { return m_cards; }
  [[nodiscard]] QPushButton *header() const { return m_header; }

 Q_SIGNALS:
  void toggled();

 private:
  QWidget *addCard(int index, bool warn);
  static QLabel *chip(const QString &label, QWidget *parent);

  Kind m_kind;
  QString m_key;
  QPushButton *m_header = nullptr;
  QLabel *m_icon = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_count = nullptr;
  QLabel *m_arrow = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_bodyLayout = nullptr;
  QStringList m_signature;
  bool m_expanded = false;
  int m_cards = 0;
};

// A chip of a card, or nothing (null) for a blank label.
[[nodiscard]] QLabel *_secondaryKbSourceChip(const QString &label, QWidget *parent);

}  // namespace veltro::expert
