#pragma once
// What the chat shows around an answer's text: the thinking and execution timeline card above it,
// and below it the web citation chips, the citation basis and the knowledge-base experience. Each
// widget only shows what it is given; the expansion flags live on the message and the owner flips
// them on toggled().

#include "chat/models/ai_chat_models.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace veltro::chat {

// ---- labels ----
[[nodiscard]] QString aiChatThinkingCategoryLabel(const QStringList &summaries);
[[nodiscard]] QString aiChatThinkingHeaderLabel(bool active, std::optional<int> queuePosition,
                                                const QStringList &summaries);
// The lines of a timeline card: its steps' labels, then the source and file counts.
[[nodiscard]] QStringList aiChatExecutionTimelineLines(const AiChatExecutionTimelinePart &timeline);

// ---- thinking summary and execution timeline card (objectName "ai_chat_thinking_card") ----
class AiChatThinkingCard : public QWidget {
  Q_OBJECT

 public:
  explicit AiChatThinkingCard(QWidget *parent = nullptr);

  void setContent(const QStringList &lines, const QString &label, bool active, bool expanded);
  // The timeline's lines and, without a label, its own header label; active while it runs.
  void setTimeline(const AiChatExecutionTimelinePart &timeline, bool expanded, const QString &label = {});

  [[nodiscard]] QStringList shownLines() const { return m_lines; }
  [[nodiscard]] QString label() const;
  [[nodiscard]] bool isExpanded() const { return m_expanded; }

 Q_SIGNALS:
  void toggled();

 private:
  QPushButton *m_header = nullptr;
  QWidget *m_loader = nullptr;
  QLabel *m_idleIcon = nullptr;
  QLabel *m_label = nullptr;
  QLabel *m_arrow = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_bodyLayout = nullptr;
  QStringList m_lines;
  bool m_expanded = false;
};

// ---- a collapsible section of item cards (citation basis, experience) ----
class AiChatCollapsibleSection : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { citationBasis, experience };
  AiChatCollapsibleSection(Kind kind, QWidget *parent = nullptr);

  // Shows the message's basis items or experience entries; empty lists hide the section.
  void setMessage(const ChatMessage &message);

  [[nodiscard]] QString badgeText() const;
  [[nodiscard]] bool isExpanded() const { return m_expanded; }
  [[nodiscard]] bool warns() const { return m_warnings > 0; }
  [[nodiscard]] int cardCount() const;

 Q_SIGNALS:
  void toggled();

 private:
  void addCard(const QString &chip, const QString &title, const QString &secondary, const QString &warning,
               const QString &footer, bool warn);

  Kind m_kind;
  QPushButton *m_header = nullptr;
  QLabel *m_icon = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_badge = nullptr;
  QLabel *m_arrow = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_bodyLayout = nullptr;
  int m_warnings = 0;
  int m_count = 0;
  bool m_expanded = false;
  QStringList m_signature;
};

// ---- web citation chips (objectName "ai_chat_citations") ----
class AiChatCitationChips : public QWidget {
  Q_OBJECT

 public:
  explicit AiChatCitationChips(QWidget *parent = nullptr);
  void setCitations(const QList<AiChatCitationPart> &citations);

 Q_SIGNALS:
  void openLink(const QString &url);

 private:
  QStringList m_signature;
};

}  // namespace veltro::chat
