#pragma once
// The rows of the unified dialogue sidebar from its three sources (AI sessions, work sessions,
// member conversations, and in the members filter the colleagues without a direct conversation),
// filtered, searched and ordered, then arranged into display items: day headers, business groups
// of work sessions and the assistant entry that gathers the permit inspection self-checks. Pure:
// the same inputs give the same arrangement.

#include "foundation/text/date_time.h"
#include "account/models/organization_member.h"
#include "chat/models/ai_chat_session.h"
#include "members/models/member_message_models.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace veltro::work {

inline constexpr char16_t kInspectionTitleMark[] = u"排污许可迎检自查";
inline constexpr char16_t kAssistantTitle[] = u"岚汐助手";

struct DialogueSidebarRow {
  std::optional<account::OrganizationMember> contact;
  std::optional<members::MemberConversation> member;
  std::optional<chat::AiChatSidebarSession> qa;
  std::optional<QDateTime> time;
  QString title;
  qint64 timeMs = 0;  // 0 without a time
  QDateTime wallTime;  // the time as UTC+8 wall time, invalid without one
  QString searchText;   // the title in lower case

  [[nodiscard]] bool isSession() const { return qa.has_value(); }
  [[nodiscard]] bool isWork() const { return qa && qa->id.startsWith(QStringLiteral("work:")); }
  [[nodiscard]] bool isMember() const { return member.has_value(); }
  [[nodiscard]] bool isContact() const { return contact.has_value(); }
  [[nodiscard]] bool isAssistantMember() const { return member && member->isAssistant(); }
  // The row's key: "qa:<id>", "member:<id>", "contact:<member id>", or "assistant" for the placeholder.
  [[nodiscard]] QString key() const;
};

enum class DialogueSidebarFilter { all = 0, ai = 1, members = 2 };

struct DialogueSidebarInputs {
  QList<chat::AiChatSidebarSession> workSessions;
  QList<chat::AiChatSidebarSession> aiSessions;
  bool archived = false;  // the AI history shows archived sessions
  QList<members::MemberConversation> conversations;
  QList<account::OrganizationMember> directory;
  bool hasOrganization = false;
  DialogueSidebarFilter filter = DialogueSidebarFilter::all;
  QString query;
  QSet<QString> hiddenIds;
  bool selecting = false;
};

enum class DialogueSidebarItemKind { row, businessGroup, assistant };

struct DialogueSidebarItem {
  DialogueSidebarItemKind kind = DialogueSidebarItemKind::row;
  // The row shown (a group's first row; the assistant conversation, or the placeholder).
  DialogueSidebarRow row;
  QList<DialogueSidebarRow> group;  // a business group's rows, in order
  QString dayLabel;                 // "今天", "昨天" or "更早"
  bool header = false;              // a day header precedes the item
  [[nodiscard]] QString key() const;
};

struct DialogueSidebarArrangement {
  QList<DialogueSidebarRow> rows;         // filtered, searched and sorted
  QList<DialogueSidebarItem> items;       // what the list shows, in order
  QList<DialogueSidebarRow> inspections;  // inside the assistant item
  QList<qint64> presenceIds;
};

// The member's user id as an integer, 0 when it does not read as one.
[[nodiscard]] qint64 dialogueContactUserId(const account::OrganizationMember &member);
[[nodiscard]] QString dialogueDayLabel(const std::optional<QDateTime> &time, const QDate &today);
// An instant as UTC+8 wall time, the zone of every date the product shows (the member chat's date
// lines among them), remembered: the list asks for the same few thousand on every keystroke.
[[nodiscard]] QDateTime dialogueWallTime(const QDateTime &instant);
[[nodiscard]] DialogueSidebarArrangement arrangeDialogueSidebar(const DialogueSidebarInputs &inputs,
                                                                const QDate &today = time::todayUtc8(QDateTime::currentDateTimeUtc()));
// The same in two steps, so that a keystroke does not collect again: the rows of the sources
// (everything but the query), then the search, order and arrangement over them.
[[nodiscard]] QList<DialogueSidebarRow> collectDialogueSidebarRows(const DialogueSidebarInputs &inputs);
[[nodiscard]] DialogueSidebarArrangement arrangeCollectedDialogueSidebar(const QList<DialogueSidebarRow> &collected,
                                                                         const DialogueSidebarInputs &inputs,
                                                                         const QDate &today = time::todayUtc8(QDateTime::currentDateTimeUtc()));

}  // namespace veltro::work
