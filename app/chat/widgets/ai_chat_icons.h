#pragma once
// The chat's line icons (composer, message actions, top bar, attachment queue, voice), drawn with
// the painter on a 24-unit grid like the kit's, so no icon font or picture is needed.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace veltro::chat {

enum class AiChatIcon {
  Add,          // plus
  Send,         // arrow up
  Stop,         // filled square
  Mic,          // microphone
  Hourglass,
  Tune,         // sliders
  Copy,
  BookmarkAdd,
  BookmarkAdded,
  EditNote,     // pencil over lines
  TaskAlt,      // check in a circle
  Edit,         // pencil
  Branch,       // a fork
  Menu,         // three lines
  MoreHoriz,    // three dots in a row
  ArrowDown,
  Image,
  AttachFile,   // paper clip
  Cloud,
  Book,
  Checklist,
  Close,
  Refresh,
  Eye,
  Schedule,     // clock
  CloudUpload,
  Autorenew,
  CheckCircle,
  ErrorOutline,
  Table,
  Pdf,
  Document,
  Lock,
  Sync,
  Keyboard,
  Wave,         // sound wave
  Sparkle,
  Insights,
  Sensors,
  Search,
  FactCheck,
  Slideshow,
  Summary,
  Analytics,
};

void paintAiChatIcon(QPainter &painter, const QRectF &rect, AiChatIcon icon, const QColor &color);
[[nodiscard]] QIcon aiChatIcon(AiChatIcon icon, const QColor &color, int size = 20);

// The chat's accent colours: teal on pale teal for circular actions that can be used, grey for
// those that cannot.
inline constexpr QRgb kAiChatAccent = 0xFF0F766E;
inline constexpr QRgb kAiChatAccentSurface = 0xFFE8F5F1;
inline constexpr QRgb kAiChatInactive = 0xFF444746;

// A round icon button: a circle of `diameter` inside a square touch target of `target`, the icon
// in the foreground colour on the background colour while enabled, grey on a faint grey circle
// otherwise. One element for assistive technology, named by its tooltip unless given a name.
class AiChatRoundButton : public QAbstractButton {
  Q_OBJECT
 public:
  AiChatRoundButton(AiChatIcon icon, const QString &tooltip, QWidget *parent = nullptr, int diameter = 36,
                    int target = 44, int iconSize = 17);
  void setGlyph(AiChatIcon icon);
  [[nodiscard]] AiChatIcon glyph() const { return m_icon; }
  void setColors(const QColor &foreground, const QColor &background);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;

 private:
  AiChatIcon m_icon;
  QColor m_foreground;
  QColor m_background;
  int m_diameter;
  int m_target;
  int m_iconSize;
  bool m_hover = false;
};

}  // namespace veltro::chat
