#pragma once
// One member message as a painted row of the history: the bubble (own messages on the right with
// the avatar after it, others' on the left), its sender label, the read-once button, the call
// summary with "再次呼叫", the attachment rows and the time, and the date line above it when the
// day changes. The history list is a kit::ListView over MemberHistoryModel painted by
// MemberChatBubbleDelegate: no widget per message. A click on a part reports it; the page acts.

#include "members/models/member_message_models.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"
#include "kit/row_delegate.h"

#include <QList>
#include <QRectF>
#include <QString>

namespace veltro::members {

// "500 B", "2 KB" (kilobytes rounded up), "5.5 MB".
[[nodiscard]] QString memberAttachmentSizeText(qint64 bytes);
// An image by the text after the name's last ".", in any case.
[[nodiscard]] bool isMemberImageName(const QString &fileName);
// "HH:mm" of the message in UTC+8.
[[nodiscard]] QString memberMessageTimeText(const QDateTime &createdAt);

struct MemberChatBubbleInput {
  MemberMessage message;
  bool mine = false;
  qint64 currentUserId = 0;
  QString senderName;
  QString senderAvatar;
  bool canOpenReadOnce = false;  // onOpenReadOnce present
  bool canCallAgain = false;     // onCallAgain present
  bool isGroup = false;
  bool isAssistant = false;
  friend bool operator==(const MemberChatBubbleInput &, const MemberChatBubbleInput &) = default;
};

// The parts of a laid-out bubble, relative to the row's content rect.
struct MemberChatBubbleLayout {
  int height = 0;
  QRectF dateLine;
  QRectF avatar;
  QRectF bubble;
  QRectF sender;
  QRectF readOnceButton;
  QRectF callRow;
  QRectF text;
  QRectF callAgainButton;
  QList<QRectF> attachments;
  QRectF time;
};

// What a bubble shows as its read-once button text: "查看即阅消息", or "即阅消息 · 已阅" for someone
// else's consumed message.
[[nodiscard]] QString memberReadOnceButtonText(const MemberChatBubbleInput &input);
[[nodiscard]] bool memberShowsSenderLabel(const MemberChatBubbleInput &input);
// A call record's summary as the bubble draws it beside its icon: wrapped at `width`, at most two lines.
[[nodiscard]] QStringList memberCallSummaryLines(const MemberChatBubbleInput &input, qreal width);
// The width of the summary's text in a laid-out call row.
[[nodiscard]] qreal memberCallSummaryWidth(const MemberChatBubbleLayout &layout);
[[nodiscard]] MemberChatBubbleLayout layoutMemberChatBubble(const MemberChatBubbleInput &input, const QString &dateLine,
                                                            int width);
void paintMemberChatBubble(QPainter &painter, const QRectF &content, const MemberChatBubbleInput &input,
                           const QString &dateLine, const MemberChatBubbleLayout &layout);

struct MemberHistoryEntry {
  MemberChatBubbleInput bubble;
  QString dateLine;  // empty: none
  friend bool operator==(const MemberHistoryEntry &, const MemberHistoryEntry &) = default;
};

class MemberHistoryModel : public kit::KeyedListModel<MemberHistoryEntry> {
 public:
  enum Role : int { MessageIdRole = Qt::UserRole + 1, KindRole, MineRole, DateLineRole, ReadOnceOpenableRole };
  explicit MemberHistoryModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] static QString keyOf(qint64 messageId);
};

// What a click hit: the read-once button, the call-again button or an attachment.
struct MemberBubbleHit {
  enum class Part { none, readOnce, callAgain, attachment };
  Part part = Part::none;
  int attachment = -1;
};

class MemberChatBubbleDelegate : public kit::RowDelegate {
  Q_OBJECT
 public:
  explicit MemberChatBubbleDelegate(QObject *parent = nullptr);
  // What the point (in the row's coordinates) hits on the row.
  [[nodiscard]] MemberBubbleHit hitAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point) const;
  // The part's rectangle in the row's coordinates (tests click it).
  [[nodiscard]] QRect partRect(const QModelIndex &index, const QRect &rowRect, MemberBubbleHit hit) const;
  bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

 Q_SIGNALS:
  void partClicked(qint64 messageId, veltro::members::MemberBubbleHit hit);

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override;
  [[nodiscard]] int heightForWidth(const QModelIndex &index, QSize natural, int width) const override;
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override;

 private:
  [[nodiscard]] const MemberHistoryEntry *entryOf(const QModelIndex &index) const;
};

}  // namespace veltro::members

Q_DECLARE_METATYPE(veltro::members::MemberBubbleHit)
