#pragma once
// The kit's line icons (account views, menus, search), drawn with the painter on a 24-unit grid (no icon font or
// asset needed), in the colour asked for.

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <functional>

class QPainter;

namespace veltro::kit {

enum class Icon {
  Building,       // an organization
  Business,       // the enterprise workspace
  Person,         // the personal space
  Info,
  Check,
  CheckCircle,
  Refresh,
  CloudOff,
  AddBusiness,
  MeetingRoom,
  ArrowBack,
  ArrowForward,
  ChevronRight,
  Visibility,
  VisibilityOff,
  Swap,
  ManageAccounts,
  Settings,
  FolderShared,
  Login,
  Close,
  MoreVert,       // three dots, one above the other
  ExpandMore,     // a chevron pointing down
  ExpandLess,     // a chevron pointing up
  Search,         // a magnifier
  Calendar,       // a calendar page
  Clock,          // a clock face
  Attach,         // a paper clip
  Add,            // a plus
  Download,       // an arrow onto a tray
  Print,          // a printer
  Share,          // three joined dots
  Lock,           // a padlock
  Description,    // a page with lines
  Edit,           // a pencil
  Restore,        // a clock face with an arrow turning back
  Delete,         // a bin with a lid
  Send,           // a paper plane
  LinkOff,        // a broken chain link, crossed
  FolderOff,      // a folder, crossed
  Hourglass,      // an hourglass
  Upload,         // an arrow up from a tray
  FilterList,     // three lines, each shorter than the one above
  Warning,        // a triangle with an exclamation mark
  Error,          // a circle with an exclamation mark
};

void paintLineIcon(QPainter &painter, const QRectF &rect, Icon icon, const QColor &color);
// An icon of `size` logical pixels (sharp on high-density screens), with a dimmed disabled form.
[[nodiscard]] QIcon lineIcon(Icon icon, const QColor &color, int size = 24);
// The same for any painted glyph: `paint` draws into a square of `size` logical pixels in the colour
// it is given (the disabled form gets the colour dimmed).
using IconPainter = std::function<void(QPainter &, const QRectF &, const QColor &)>;
[[nodiscard]] QIcon paintedIcon(const IconPainter &paint, const QColor &color, int size);

}  // namespace veltro::kit
