#pragma once
// The line icons of the member views, drawn in code like the kit's own.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace veltro::members {

enum class MemberIcon {
  Phone,       // a telephone handset
  Videocam,    // a video camera
  Desktop,     // a desktop computer outline
  Smartphone,  // a mobile phone outline
  Globe,       // a globe
  PersonOff,   // a person crossed out
  Folder,
  Send,        // a send arrow
  Plus,
  Keyboard,
  Sparkle,     // the AI mark
  ChatBubble,
  Image,
  Document,
  GroupAdd,
  EyeOff,
  CallEnd,
  MicOff,
  Mic,
  CameraSwitch,
  Speaker,
  VideocamOff,
  Headphones,
  Tune,    // three sliders
  Person,  // a person outline
};

void paintMemberIcon(QPainter &painter, const QRectF &rect, MemberIcon icon, const QColor &color);
[[nodiscard]] QIcon memberIcon(MemberIcon icon, const QColor &color, int size = 24);

}  // namespace veltro::members
