#pragma once
// Line icons of the shell (title bar, menus, bars, welcome page), drawn with the painter so that
// they need no icon font and take any colour.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace veltro::shell {

enum class ShellIcon {
  Minimize,       // a horizontal bar
  Maximize,       // one square
  Restore,        // two overlapping squares
  Close,          // a cross
  Back,           // an arrow to the left
  Forward,        // an arrow to the right
  MoreVert,       // three dots, one above the other
  ExpandMore,     // a chevron pointing down
  Check,          // a check mark
  Search,         // a magnifier
  ArrowUp,        // an arrow pointing up
  FolderOpen,     // an open folder
  Group,          // a group of people
  FactCheck,      // a checked sheet
  NoteEdit,       // a note with a pen
  TopicFolder,    // a folder with a tag
  Article,        // a page of lines
  Business,       // an office building
  AccountTree,    // a tree of boxes
  SupportAgent,   // a head with a headset
  Hourglass,      // an hourglass
  Download,       // an arrow onto a tray
  Swap,           // two arrows in opposite directions
  OpenInNew,      // a box with an arrow out of its corner
};

// Draws the icon into `rect` (kept square, centred) in `color`.
void paintShellIcon(QPainter &painter, const QRectF &rect, ShellIcon icon, const QColor &color);
[[nodiscard]] QIcon shellIcon(ShellIcon icon, const QColor &color, int size);

}  // namespace veltro::shell
