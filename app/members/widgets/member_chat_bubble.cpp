/*
 * Lays out, paints and hit-tests chat messages as rows of a list. One layout function turns a
 * message and a width into rectangles relative to the row's content corner; painting, row height,
 * hit testing and part lookup each call it afresh with the same input, so they agree without
 * storing any geometry. A part the message lacks keeps an empty rectangle, which painting skips
 * and no point can hit. The model holds the entries, and the delegate reads them by row and turns
 * a left-button release on an active part into a signal with the message id.
 */
#include "members/widgets/member_chat_bubble.h"

#include "foundation/text/date_time.h"
#include "kit/theme.h"
#include "members/widgets/member_avatar.h"
#include "members/widgets/member_icons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace veltro::members {

namespace {

// Pixel measures used by both layout and painting. Avatar and gap together keep the bubble 40 away
// from its side's edge.
constexpr int kAvatar = 32;
constexpr int kAvatarGap = 8;
constexpr int kPadH = 12;
constexpr int kPadV = 8;
// Vertical gap added after each part stacked in the bubble.
constexpr int kGap = 4;
constexpr int kDateLine = 28;
constexpr int kButton = 28;
constexpr int kAttachmentIcon = 28;
constexpr int kCallIcon = 20;

// The cached fonts belong to one theme object and are all dropped when Theme::current() returns
// another. The statics have no lock, so callers must stay on one thread.
const QFont &fontOf(kit::TextRole role) {
  // One copy per role for the current theme's fonts; rows are measured often.
  static QHash<int, QFont> fonts;
  static const kit::Theme *theme = nullptr;
  if (theme != &kit::Theme::current()) {
    fonts.clear();
    theme = &kit::Theme::current();
  }
  auto it = fonts.find(static_cast<int>(role));
  if (it == fonts.end()) it = fonts.insert(static_cast<int>(role), kit::Theme::current().font(role));
  return *it;
}

// The lines of a text wrapped at `width`, at most `maxLines`, the last one elided when more follow.
QStringList wrappedLines(const QString &text, const QFont &font, qreal width, int maxLines) {
  QStringList lines;
  // No lines also means height 0 in textHeight, so an empty text takes no room.
  if (text.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  // A word longer than the line, such as a long file name, is broken inside rather than running
  // out of the bubble.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width must be set before the next createLine, because that line starts where this one
    // ends.
    line.setLineWidth(width);
    // A maxLines of 0 means no limit. With 3, the third line takes all the remaining text and is
    // elided only if that is wider than the line.
    if (maxLines > 0 && lines.size() == maxLines - 1) {
      const QString rest = text.mid(line.textStart());
      lines << QFontMetrics(font).elidedText(rest, Qt::ElideRight, static_cast<int>(width));
      break;
    }
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

int textHeight(const QString &text, const QFont &font, qreal width, int maxLines) {
  return static_cast<int>(wrappedLines(text, font, width, maxLines).size()) * QFontMetrics(font).lineSpacing();
}

// Width the text would need without wrapping: the widest of its hard lines, so lines of 40, 90 and
// 60 give 90.
int naturalWidth(const QString &text, const QFont &font) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString &line : text.split(u'\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// Read-once and call messages yield nothing, so their text is neither measured nor painted; the
// button or the call summary takes its place.
QString messageText(const MemberChatBubbleInput &input) {
  if (input.message.kind == u"read_once" || input.message.kind == u"call") return {};
  return input.message.text.value_or(QString());
}

bool hasCallRecord(const MemberChatBubbleInput &input) { return input.message.kind == u"call"; }

}  // namespace

// Negative sizes count as 0. Kilobytes round up, so 1025 bytes read "2 KB" and a small file never
// shows as 0 KB; megabytes keep one decimal, 1572864 bytes reading "1.5 MB".
QString memberAttachmentSizeText(qint64 bytes) {
  if (bytes < 0) bytes = 0;
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1048576) return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
  return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
}

// Judges by the text after the last dot, ignoring case: "a.b.PNG" counts, while "photo" and
// "photo." do not. The content is not looked at, and the answer only picks an icon in this
// painting.
bool isMemberImageName(const QString &fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0) return false;
  const QString extension = fileName.mid(dot + 1).toLower();
  static const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                                  QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("heic")};
  return images.contains(extension);
}

QString memberMessageTimeText(const QDateTime &createdAt) {
  // The layout reserves the time line even when this text is empty.
  if (!createdAt.isValid()) return {};
  return time::formatUtc8(createdAt, u"HH:mm");
}

QString memberReadOnceButtonText(const MemberChatBubbleInput &input) {
  // Only the receiver's button changes once the message is consumed; the sender's keeps its
  // wording. Layout and painting both take the text from here, so the measured width fits what is
  // drawn.
  if (!input.mine && input.message.consumedAt) return QStringLiteral("即阅消息 · 已阅");
  return QStringLiteral("查看即阅消息");
}

// The layout counts these lines and painting draws them, so both must pass the same width.
QStringList memberCallSummaryLines(const MemberChatBubbleInput &input, qreal width) {
  return wrappedLines(input.message.summaryFor(input.currentUserId), fontOf(kit::TextRole::BodyMedium), width, 2);
}

// Has to subtract the same icon and gap of 6 that the layout took off when it counted the lines,
// or the wrapping would differ from the reserved height.
qreal memberCallSummaryWidth(const MemberChatBubbleLayout &layout) { return layout.callRow.width() - kCallIcon - 6; }

bool memberShowsSenderLabel(const MemberChatBubbleInput &input) {
  // An AI result is labelled in any chat, even on the user's own side; other messages only when
  // someone else wrote them in a group.
  return (!input.mine && input.isGroup) || input.message.kind == u"ai_result";
}

// Works in two passes: first the widest natural width among the parts, capped to the room there
// is, then the parts from top to bottom at that width. Heights depend on the wrapping, so the
// width has to be settled before any part is placed.
MemberChatBubbleLayout layoutMemberChatBubble(const MemberChatBubbleInput &input, const QString &dateLine, int width) {
  MemberChatBubbleLayout layout;
  qreal y = 0;
  if (!dateLine.isEmpty()) {
    layout.dateLine = QRectF(0, 0, width, kDateLine);
    y = kDateLine;
  }
  // Leaves 80 free, the avatar column's 40 on both sides, within limits of 80 and 560. A width of
  // 300 gives a bubble of 220 and 196 inside the padding; 640 gives 560 and 536.
  const qreal maxBubble = std::max<qreal>(80, std::min<qreal>(width - 80, 560));
  const qreal innerMax = maxBubble - 2 * kPadH;
  const QFont &body = fontOf(kit::TextRole::BodyMedium);
  const QFont &small = fontOf(kit::TextRole::LabelSmall);
  const QFont &label = fontOf(kit::TextRole::LabelLarge);
  const int smallLine = QFontMetrics(small).lineSpacing();

  // Natural inner width first, then the parts at the bubble's width.
  qreal inner = QFontMetrics(small).horizontalAdvance(QStringLiteral("00:00"));
  const bool sender = memberShowsSenderLabel(input);
  if (sender) inner = std::max<qreal>(inner, QFontMetrics(small).horizontalAdvance(input.senderName));
  const QString text = messageText(input);
  // The extra 40 is 28 for the icon before the text and 12 after it.
  if (input.message.kind == u"read_once")
    inner = std::max<qreal>(inner, 24 + QFontMetrics(label).horizontalAdvance(memberReadOnceButtonText(input)) + 16);
  if (hasCallRecord(input)) {
    // The exact advance, rounded up: the rounded integer one is a pixel short and elides the last character.
    inner = std::max<qreal>(
        inner, kCallIcon + 6 +
                   std::ceil(QFontMetricsF(body).horizontalAdvance(input.message.summaryFor(input.currentUserId))));
    // 12 of padding on each side of the text, the same sum as for the button's rectangle below.
    if (input.canCallAgain) inner = std::max<qreal>(inner, QFontMetrics(label).horizontalAdvance(QStringLiteral("再次呼叫")) + 24);
  }
  // The spare pixel keeps a line that just fits from wrapping because its advance was rounded.
  if (!text.isEmpty()) inner = std::max<qreal>(inner, naturalWidth(text, body) + 1);
  // Attachment cards ask for 220 whatever the length of their names, which wrap instead of
  // widening the bubble.
  if (!input.message.attachments.isEmpty()) inner = std::max<qreal>(inner, std::min<qreal>(innerMax, 220));
  inner = std::min(inner, innerMax);
  const qreal bubbleWidth = inner + 2 * kPadH;

  // Own bubbles end 40 before the right edge: at width 640 a bubble of 200 starts at 400 and its
  // content at 412. Others start at 40.
  const qreal bubbleLeft = input.mine ? width - kAvatar - kAvatarGap - bubbleWidth : kAvatar + kAvatarGap;
  const qreal left = bubbleLeft + kPadH;
  // Running top of the next part; the order of the blocks below is the order on screen.
  qreal cy = y + kPadV;
  if (sender) {
    layout.sender = QRectF(left, cy, inner, smallLine);
    cy += smallLine + kGap;
  }
  // At most one of button, call row and text is placed, and the kind decides before the text is
  // considered.
  if (input.message.kind == u"read_once") {
    layout.readOnceButton = QRectF(left, cy, inner, kButton + 4);
    cy += kButton + 4 + kGap;
  } else if (hasCallRecord(input)) {
    // A narrow bubble wraps the summary under itself rather than cutting it.
    const int lines = std::max<int>(1, static_cast<int>(memberCallSummaryLines(input, inner - kCallIcon - 6).size()));
    layout.callRow = QRectF(left, cy, inner, std::max(kCallIcon, lines * QFontMetrics(body).lineSpacing()));
    cy += layout.callRow.height() + kGap;
  } else if (!text.isEmpty()) {
    const int h = textHeight(text, body, inner, 0);
    layout.text = QRectF(left, cy, inner, h);
    cy += h + kGap;
  }
  // Stands outside the chain above because it comes in addition to the call row, not instead of
  // it.
  if (hasCallRecord(input) && input.canCallAgain) {
    layout.callAgainButton = QRectF(left, cy, QFontMetrics(label).horizontalAdvance(QStringLiteral("再次呼叫")) + 24, kButton);
    cy += kButton + kGap;
  }
  for (const MemberMessageAttachment &attachment : input.message.attachments) {
    const qreal nameWidth = inner - kAttachmentIcon - 8;
    const int h = std::max(kAttachmentIcon, textHeight(attachment.fileName, body, nameWidth, 3) + smallLine);
    // One rectangle per attachment in message order, since painting, hitAt and partRect use the
    // same index for both lists. The extra 8 is the card's padding of 4 above and below.
    layout.attachments.append(QRectF(left, cy, inner, h + 8));
    cy += h + 8 + kGap;
  }
  layout.time = QRectF(left, cy, inner, smallLine);
  cy += smallLine + kPadV;
  // Built last because its height is known only now; it starts at y, below the date line, while
  // the parts inside began a padding lower.
  layout.bubble = QRectF(bubbleLeft, y, bubbleWidth, cy - y);
  layout.avatar = input.mine ? QRectF(width - kAvatar, y, kAvatar, kAvatar) : QRectF(0, y, kAvatar, kAvatar);
  // Rounded up so that a fraction is not cut off, plus 4 to separate the row from the next.
  layout.height = static_cast<int>(std::ceil(cy)) + 4;
  return layout;
}

// Expects a layout made from the same input, date line and content width. Moving the origin to the
// content corner lets the layout's rectangles be used unchanged.
void paintMemberChatBubble(QPainter &painter, const QRectF &content, const MemberChatBubbleInput &input,
                           const QString &dateLine, const MemberChatBubbleLayout &layout) {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  painter.save();
  painter.translate(content.topLeft());
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont &body = fontOf(kit::TextRole::BodyMedium);
  const QFont &small = fontOf(kit::TextRole::LabelSmall);
  const QFont &label = fontOf(kit::TextRole::LabelLarge);
  if (!dateLine.isEmpty()) {
    painter.setFont(small);
    painter.setPen(colors.onSurfaceVariant);
    painter.drawText(layout.dateLine, Qt::AlignCenter, dateLine);
  }
  // Avatar: "我" for own messages, the assistant's for the assistant and its results.
  const bool assistantLook = !input.mine && (input.isAssistant || input.message.kind == u"ai_result");
  if (input.mine) {
    // No picture address is passed, so own messages never start a download.
    paintMemberAvatar(painter, layout.avatar, QStringLiteral("我"), QString());
  } else {
    paintMemberAvatar(painter, layout.avatar, input.senderName, input.senderAvatar, std::nullopt, assistantLook);
  }
  // The bubble: a small corner towards the avatar.
  const QRectF b = layout.bubble;
  const qreal big = 18;
  const qreal tight = 4;
  QPainterPath path;
  const qreal tl = input.mine ? big : tight;
  const qreal tr = input.mine ? tight : big;
  // Clockwise from the top edge, each corner a curve with the bubble's true corner as control
  // point; only the upper corner on the avatar's side is tight.
  path.moveTo(b.left() + tl, b.top());
  path.lineTo(b.right() - tr, b.top());
  path.quadTo(b.right(), b.top(), b.right(), b.top() + tr);
  path.lineTo(b.right(), b.bottom() - big);
  path.quadTo(b.right(), b.bottom(), b.right() - big, b.bottom());
  path.lineTo(b.left() + big, b.bottom());
  path.quadTo(b.left(), b.bottom(), b.left(), b.bottom() - big);
  path.lineTo(b.left(), b.top() + tl);
  path.quadTo(b.left(), b.top(), b.left() + tl, b.top());
  painter.fillPath(path, input.mine ? colors.primaryContainer : colors.surfaceContainerHigh);
  const QColor text = input.mine ? colors.onPrimaryContainer : colors.onSurface;

  if (!layout.sender.isEmpty()) {
    painter.setFont(small);
    painter.setPen(colors.primary);
    // The name may be longer than the capped bubble, so it is elided to the label's width.
    painter.drawText(layout.sender, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(input.senderName, Qt::ElideRight, static_cast<int>(layout.sender.width())));
  }
  if (!layout.readOnceButton.isEmpty()) {
    const QRectF r = layout.readOnceButton;
    const bool enabled = input.canOpenReadOnce;
    QColor tint = colors.primary;
    // Fading is only the visible half of being disabled; editorEvent refuses the click by the same
    // flag.
    if (!enabled) tint.setAlphaF(0.38);
    paintMemberIcon(painter, QRectF(r.left() + 4, r.center().y() - 9, 18, 18), MemberIcon::EyeOff, tint);
    painter.setFont(label);
    painter.setPen(tint);
    // 28 is the icon's offset of 4, its width of 18 and a gap of 6.
    painter.drawText(r.adjusted(28, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(label).elidedText(memberReadOnceButtonText(input), Qt::ElideRight, static_cast<int>(r.width() - 28)));
  }
  if (!layout.callRow.isEmpty()) {
    const QRectF r = layout.callRow;
    // The call details are optional even for a call message; without them the phone icon is used.
    const bool video = input.message.call && input.message.call->mediaType == u"video";
    paintMemberIcon(painter, QRectF(r.left(), r.center().y() - kCallIcon / 2.0, kCallIcon, kCallIcon),
                    video ? MemberIcon::Videocam : MemberIcon::Phone, text);
    painter.setFont(body);
    painter.setPen(text);
    const QStringList lines = memberCallSummaryLines(input, memberCallSummaryWidth(layout));
    const int line = QFontMetrics(body).lineSpacing();
    // Centres the block of lines in the row: a single line of 16 in a row of 20 starts 2 below the
    // top, while two lines of 20 fill a row of 40 exactly.
    const qreal top = r.center().y() - lines.size() * line / 2.0;
    for (int i = 0; i < lines.size(); ++i)
      painter.drawText(QRectF(r.left() + kCallIcon + 6, top + i * line, r.width() - kCallIcon - 6, line),
                       Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
  }
  if (!layout.text.isEmpty()) {
    painter.setFont(body);
    painter.setPen(text);
    // Wrapped again with the font and width the layout measured with, so the lines fill exactly
    // the reserved height.
    const QStringList lines = wrappedLines(messageText(input), body, layout.text.width(), 0);
    const int line = QFontMetrics(body).lineSpacing();
    for (int i = 0; i < lines.size(); ++i)
      painter.drawText(QRectF(layout.text.left(), layout.text.top() + i * line, layout.text.width(), line),
                       Qt::AlignLeft | Qt::AlignVCenter, lines.at(i));
  }
  if (!layout.callAgainButton.isEmpty()) {
    painter.setPen(QPen(colors.outline, 1));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel outline on whole pixels, and a radius of 14, half the
    // button's height, rounds the ends fully.
    painter.drawRoundedRect(layout.callAgainButton.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.setFont(label);
    painter.setPen(colors.primary);
    painter.drawText(layout.callAgainButton, Qt::AlignCenter, QStringLiteral("再次呼叫"));
  }
  // Bounded by both lists, so a layout with fewer or more cards than the message has attachments
  // is not read past its end.
  for (int i = 0; i < layout.attachments.size() && i < input.message.attachments.size(); ++i) {
    const MemberMessageAttachment &attachment = input.message.attachments.at(i);
    const QRectF r = layout.attachments.at(i);
    QColor card = colors.surface;
    // Partly transparent, so the card takes on a tint of the bubble in either colour.
    card.setAlphaF(0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(card);
    painter.drawRoundedRect(r, 10, 10);
    const QRectF inside = r.adjusted(6, 4, -6, -4);
    paintMemberIcon(painter, QRectF(inside.left(), inside.top(), kAttachmentIcon, kAttachmentIcon),
                    isMemberImageName(attachment.fileName) ? MemberIcon::Image : MemberIcon::Document,
                    attachment.available ? colors.primary : colors.outline);
    const qreal nameLeft = inside.left() + kAttachmentIcon + 8;
    const qreal nameWidth = r.width() - kAttachmentIcon - 8;
    painter.setFont(body);
    painter.setPen(text);
    const QStringList lines = wrappedLines(attachment.fileName, body, nameWidth - 12, 3);
    const int line = QFontMetrics(body).lineSpacing();
    for (int l = 0; l < lines.size(); ++l)
      painter.drawText(QRectF(nameLeft, inside.top() + l * line, nameWidth - 12, line), Qt::AlignLeft | Qt::AlignVCenter,
                       lines.at(l));
    painter.setFont(small);
    painter.setPen(attachment.available ? colors.onSurfaceVariant : colors.error);
    // Directly under the last line of the name: the size, or a note in the error colour when the
    // file is no longer available.
    painter.drawText(QRectF(nameLeft, inside.top() + lines.size() * line, nameWidth - 12, QFontMetrics(small).lineSpacing()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     attachment.available ? memberAttachmentSizeText(attachment.size) : QStringLiteral("附件已失效"));
  }
  QColor faded = text;
  faded.setAlphaF(0.75);
  painter.setFont(small);
  painter.setPen(faded);
  painter.drawText(layout.time, Qt::AlignLeft | Qt::AlignVCenter, memberMessageTimeText(input.message.createdAt));
  painter.restore();
}

MemberHistoryModel::MemberHistoryModel(QObject *parent)
    : KeyedListModel([](const MemberHistoryEntry &entry) { return keyOf(entry.bubble.message.id); }, parent) {}

// Built from the id alone, so a row keeps its key when its text or read state changes: id 42 gives
// "member-message-42".
QString MemberHistoryModel::keyOf(qint64 messageId) { return QStringLiteral("member-message-%1").arg(messageId); }

QVariant MemberHistoryModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const MemberHistoryEntry &e = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
      // Views and screen readers get the same sentence, the speaker followed by the summary made
      // for the current user.
      const QString summary = e.bubble.message.summaryFor(e.bubble.currentUserId);
      return e.bubble.mine ? QStringLiteral("我：") + summary : e.bubble.senderName + u'：' + summary;
    }
    case MessageIdRole:
      return e.bubble.message.id;
    case KindRole:
      return e.bubble.message.kind;
    case MineRole:
      return e.bubble.mine;
    case DateLineRole:
      return e.dateLine;
    case ReadOnceOpenableRole:
      return e.bubble.canOpenReadOnce;
    default:
      return KeyedListModel::data(index, role);
  }
}

MemberChatBubbleDelegate::MemberChatBubbleDelegate(QObject *parent) : RowDelegate(parent) {
  // Registration lets the hit travel as a signal argument through queued connections.
  qRegisterMetaType<MemberBubbleHit>();
}

const MemberHistoryEntry *MemberChatBubbleDelegate::entryOf(const QModelIndex &index) const {
  // The model has no meta-object of its own (a template base), so qobject_cast cannot tell it.
  const auto *model = dynamic_cast<const MemberHistoryModel *>(index.model());
  // Null for a foreign model, a proxy included, and for a row out of range; every caller checks
  // it. The pointer leads into the model, so it is used within one call and not kept.
  if (model == nullptr || index.row() < 0 || index.row() >= model->rowCount()) return nullptr;
  return &model->entry(index.row());
}

QSize MemberChatBubbleDelegate::naturalSize(const QModelIndex &index) const {
  const MemberHistoryEntry *e = entryOf(index);
  if (e == nullptr) return {};
  // 640 is an assumed width for when the real one is not known; heightForWidth gives the height
  // for the actual width.
  const MemberChatBubbleLayout layout = layoutMemberChatBubble(e->bubble, e->dateLine, 640);
  return {640, layout.height};
}

int MemberChatBubbleDelegate::heightForWidth(const QModelIndex &index, QSize, int width) const {
  const MemberHistoryEntry *e = entryOf(index);
  if (e == nullptr) return 0;
  // The result fits only if width equals the content width later given to paintContent, because
  // the wrapping depends on it.
  return layoutMemberChatBubble(e->bubble, e->dateLine, width).height;
}

void MemberChatBubbleDelegate::paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const {
  const MemberHistoryEntry *e = entryOf(index);
  if (e == nullptr) return;
  const MemberChatBubbleLayout layout = layoutMemberChatBubble(e->bubble, e->dateLine, content.width());
  paintMemberChatBubble(*painter, QRectF(content), e->bubble, e->dateLine, layout);
}

namespace {

// Has to strip the same inset and padding as the rectangle handed to paintContent; any difference
// would shift the clickable areas away from what is drawn.
QRect contentOf(const QRect &row) {
  const int h = kit::RowDelegate::kInsetH + kit::RowDelegate::kPaddingH;
  const int v = kit::RowDelegate::kInsetV + kit::RowDelegate::kPaddingV;
  return row.adjusted(h, v, -h, -v);
}

}  // namespace

MemberBubbleHit MemberChatBubbleDelegate::hitAt(const QModelIndex &index, const QRect &rowRect, const QPoint &point) const {
  const MemberHistoryEntry *e = entryOf(index);
  if (e == nullptr) return {};
  const QRect content = contentOf(rowRect);
  const MemberChatBubbleLayout layout = layoutMemberChatBubble(e->bubble, e->dateLine, content.width());
  // Brings the point into the layout's coordinates: with content at (12, 200), a click at (60,
  // 210) becomes (48, 10).
  const QPointF at = QPointF(point - content.topLeft());
  if (layout.readOnceButton.contains(at)) return {MemberBubbleHit::Part::readOnce, -1};
  if (layout.callAgainButton.contains(at)) return {MemberBubbleHit::Part::callAgain, -1};
  for (int i = 0; i < layout.attachments.size(); ++i) {
    // The index is the attachment's position in the message; the other parts carry -1.
    if (layout.attachments.at(i).contains(at)) return {MemberBubbleHit::Part::attachment, i};
  }
  return {};
}

// The reverse of hitAt: from a part to its rectangle in the view's coordinates. The result is
// empty for no part, a part this message lacks or an attachment index out of range.
QRect MemberChatBubbleDelegate::partRect(const QModelIndex &index, const QRect &rowRect, MemberBubbleHit hit) const {
  const MemberHistoryEntry *e = entryOf(index);
  if (e == nullptr) return {};
  const QRect content = contentOf(rowRect);
  const MemberChatBubbleLayout layout = layoutMemberChatBubble(e->bubble, e->dateLine, content.width());
  QRectF r;
  switch (hit.part) {
    case MemberBubbleHit::Part::readOnce:
      r = layout.readOnceButton;
      break;
    case MemberBubbleHit::Part::callAgain:
      r = layout.callAgainButton;
      break;
    case MemberBubbleHit::Part::attachment:
      if (hit.attachment >= 0 && hit.attachment < layout.attachments.size()) r = layout.attachments.at(hit.attachment);
      break;
    case MemberBubbleHit::Part::none:
      break;
  }
  // Aligning outwards makes the integer rectangle cover the part's fractional edges.
  return r.translated(content.topLeft()).toAlignedRect();
}

bool MemberChatBubbleDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) {
  // Only releases are handled here, and the type check is also what makes the cast below valid.
  if (event->type() != QEvent::MouseButtonRelease) return RowDelegate::editorEvent(event, model, option, index);
  const auto *mouse = static_cast<QMouseEvent *>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const MemberHistoryEntry *e = entryOf(index);
  if (e == nullptr) return false;
  const MemberBubbleHit hit = hitAt(index, option.rect, mouse->position().toPoint());
  if (hit.part == MemberBubbleHit::Part::none) return false;
  // A disabled button and an unavailable attachment consume the click without a signal, so it is
  // not treated as a click on the bare row.
  if (hit.part == MemberBubbleHit::Part::readOnce && !e->bubble.canOpenReadOnce) return true;
  // The index is in range because the hit was computed from this same entry's attachments.
  if (hit.part == MemberBubbleHit::Part::attachment && !e->bubble.message.attachments.at(hit.attachment).available)
    return true;
  // Carries the message id rather than the row, which may shift. A handler may change the model,
  // so e is not read after this line.
  Q_EMIT partClicked(e->bubble.message.id, hit);
  return true;
}

}  // namespace veltro::members
