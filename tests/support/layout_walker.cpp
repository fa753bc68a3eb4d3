#include "layout_walker.h"

#include "kit/anchored_popup.h"
#include "kit/focus_ring.h"
#include "kit/app_style.h"
#include "kit/modal_overlay.h"
#include "kit/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QDir>
#include <QHeaderView>
#include <QFontMetrics>
#include <QItemDelegate>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <typeinfo>

namespace veltro::test {

namespace {

QString pathOf(const QWidget *widget, const QWidget *root) {
  QStringList parts;
  for (const QWidget *w = widget; w && w != root->parentWidget(); w = w->parentWidget()) {
    parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
  }
  return parts.join(QLatin1Char('/'));
}

// Layers that stand over their siblings by design.
bool isLayer(const QWidget *w) {
  return qobject_cast<const kit::ModalOverlay *>(w) || qobject_cast<const kit::AnchoredPopup *>(w) ||
         qobject_cast<const kit::FocusRing *>(w) || qobject_cast<const kit::SnackBar *>(w) ||
         w->testAttribute(Qt::WA_TransparentForMouseEvents) || w->isWindow() ||
         w->property(kit::kRoleProperty).toString() == QLatin1String("layer");
}

bool isQtInternal(const QWidget *w) { return w->objectName().startsWith(QLatin1String("qt_")); }

void checkClipped(const QWidget *w, const QWidget *root, QList<LayoutFault> &faults) {
  const QSize size = w->size();
  if (const auto *label = qobject_cast<const QLabel *>(w)) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) return;
    if (label->wordWrap()) {
      const int needed = label->heightForWidth(size.width());
      if (needed > size.height() + 1) {
        faults.append({QStringLiteral("clipped"), pathOf(w, root),
                       QStringLiteral("wrapping text needs %1 px, has %2 (\"%3\")").arg(needed).arg(size.height()).arg(label->text())});
      }
      return;
    }
    const QSize min = label->minimumSizeHint();
    if (size.width() + 1 < min.width() || size.height() + 1 < min.height()) {
      faults.append({QStringLiteral("clipped"), pathOf(w, root),
                     QStringLiteral("%1x%2 below its minimum %3x%4 (\"%5\")")
                         .arg(size.width()).arg(size.height()).arg(min.width()).arg(min.height()).arg(label->text())});
    }
    return;
  }
  if (const auto *button = qobject_cast<const QAbstractButton *>(w)) {
    if (button->text().isEmpty()) return;
    const QSize min = button->minimumSizeHint();
    if (size.width() + 1 < min.width() || size.height() + 1 < min.height()) {
      faults.append({QStringLiteral("clipped"), pathOf(w, root),
                     QStringLiteral("%1x%2 below its minimum %3x%4 (\"%5\")")
                         .arg(size.width()).arg(size.height()).arg(min.width()).arg(min.height()).arg(button->text())});
    }
  }
}

// The view's item option and the delegate's own, which are protected.
struct ViewAccess : QAbstractItemView {
  using QAbstractItemView::initViewItemOption;
};
struct DelegateAccess : QStyledItemDelegate {
  using QStyledItemDelegate::initStyleOption;
};

// A painted row or cell is clipped when the view gives it less height than its delegate asks for,
// when it reaches past a viewport that cannot scroll sideways, or when its text is wider than the
// room for it and nothing elides it. The style's delegates elide by the view's elide mode; a
// delegate that paints its own text says that it elides or wraps it with kElidesProperty.
class ItemViewCheck {
 public:
  ItemViewCheck(const QAbstractItemView *view, const QWidget *root, QList<LayoutFault> &faults)
      : m_view(view), m_root(root), m_faults(faults) {
    (view->*&ViewAccess::initViewItemOption)(&m_option);
    m_viewport = view->viewport()->rect();
    const QScrollBar *bar = view->horizontalScrollBar();
    m_scrollsSideways = view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && bar && bar->maximum() > 0;
  }

  void run() {
    // A header's sections are no rows of the model it shows.
    if (!m_view->model() || qobject_cast<const QHeaderView *>(m_view)) return;
    if (const auto *tree = qobject_cast<const QTreeView *>(m_view)) {
      walkTree(tree);
    } else if (const auto *table = qobject_cast<const QTableView *>(m_view)) {
      walkTable(table);
    } else {
      walkList();
    }
  }

 private:
  static constexpr int kMaxRows = 20000;  // a walk, not a benchmark: huge lists are sampled

  // Trees and tables find the rows in sight directly, as finding a tree row by index is not cheap;
  // a list's item rectangles are cached, so its rows are simply all looked at.
  void walkTree(const QTreeView *tree) {
    QModelIndex row = tree->indexAt(QPoint(0, 0));
    for (int n = 0; row.isValid() && n < kMaxRows; ++n, row = tree->indexBelow(row)) {
      if (!checkRow(row.siblingAtColumn(0))) break;
    }
  }

  void walkTable(const QTableView *table) {
    const QAbstractItemModel *model = m_view->model();
    const QModelIndex root = m_view->rootIndex();
    for (int row = std::max(0, table->rowAt(0)), n = 0; row < model->rowCount(root) && n < kMaxRows; ++row, ++n) {
      if (!checkRow(model->index(row, 0, root))) break;
    }
  }

  void walkList() {
    const QAbstractItemModel *model = m_view->model();
    const QModelIndex root = m_view->rootIndex();
    for (int row = 0; row < std::min(model->rowCount(root), kMaxRows); ++row) checkRow(model->index(row, 0, root));
  }

  // Checks the cells of `first`'s row that are in sight; false once the row lies below the viewport.
  bool checkRow(const QModelIndex &first) {
    const QAbstractItemModel *model = m_view->model();
    for (int column = 0; column < model->columnCount(first.parent()); ++column) {
      const QModelIndex index = first.siblingAtColumn(column);
      const QRect rect = m_view->visualRect(index);
      if (rect.width() <= 0 || rect.height() <= 0) continue;
      // Only rows in sight count; those above or below are reached by scrolling.
      if (rect.top() > m_viewport.bottom()) return false;
      if (rect.bottom() < m_viewport.top()) continue;
      checkIndex(index, rect);
    }
    return true;
  }

  void checkIndex(const QModelIndex &index, const QRect &rect) {
    const QAbstractItemDelegate *delegate = m_view->itemDelegateForIndex(index);
    // A widget placed on the index stands for it and is walked as a widget.
    if (!delegate || m_view->indexWidget(index)) return;
    QStyleOptionViewItem option = m_option;
    option.rect = rect;
    const QString where = QStringLiteral("%1[%2,%3]").arg(pathOf(m_view, m_root)).arg(index.row()).arg(index.column());
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!m_scrollsSideways && (rect.left() < m_viewport.left() - 1 || rect.right() > m_viewport.right() + 1)) {
      m_faults.append({QStringLiteral("clipped"), where,
                       QStringLiteral("item %1..%2 outside the viewport 0..%3 (\"%4\")")
                           .arg(rect.left()).arg(rect.right()).arg(m_viewport.right()).arg(text)});
    }
    const bool wraps = option.features & QStyleOptionViewItem::WrapText;
    const bool elided = elides(delegate);
    const QSize hint = delegate->sizeHint(option, index);
    // Wrapped text that does not fit is elided on its last line in sight by the style's delegates.
    if (hint.height() > rect.height() + 1 && !(wraps && elided)) {
      m_faults.append({QStringLiteral("clipped"), where,
                       QStringLiteral("item %1 px high, its delegate asks for %2 (\"%3\")")
                           .arg(rect.height()).arg(hint.height()).arg(text)});
    }
    if (text.isEmpty() || elided || wraps) return;
    const int room = textRoom(delegate, option, index);
    const int needed = textWidth(index, text);
    if (needed > room + 1) {
      m_faults.append({QStringLiteral("clipped"), where,
                       QStringLiteral("text needs %1 px, has %2, not elided (\"%3\")").arg(needed).arg(room).arg(text)});
    }
  }

  [[nodiscard]] bool elides(const QAbstractItemDelegate *delegate) const {
    if (m_view->textElideMode() == Qt::ElideNone) return false;
    const QVariant declared = delegate->property(kElidesProperty);
    if (declared.isValid()) return declared.toBool();
    // Only the style's delegates as they are: a subclass (with or without Q_OBJECT) may paint its
    // text its own way.
    return typeid(*delegate) == typeid(QStyledItemDelegate) || typeid(*delegate) == typeid(QItemDelegate);
  }

  // The width the style leaves for the text: the item minus decoration, check box and the text
  // margins on both sides.
  [[nodiscard]] int textRoom(const QAbstractItemDelegate *delegate, QStyleOptionViewItem option,
                             const QModelIndex &index) const {
    const QStyle *style = m_view->style();
    if (const auto *styled = qobject_cast<const QStyledItemDelegate *>(delegate)) {
      (styled->*&DelegateAccess::initStyleOption)(&option, index);
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, m_view) + 1;
    return style->subElementRect(QStyle::SE_ItemViewItemText, &option, m_view).width() - 2 * margin;
  }

  [[nodiscard]] int textWidth(const QModelIndex &index, const QString &text) const {
    const QVariant font = index.data(Qt::FontRole);
    const QFontMetrics metrics(font.canConvert<QFont>() ? font.value<QFont>() : m_view->font());
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
  }

  const QAbstractItemView *m_view;
  const QWidget *m_root;
  QList<LayoutFault> &m_faults;
  QStyleOptionViewItem m_option;
  QRect m_viewport;
  bool m_scrollsSideways = false;
};

void checkItemView(const QWidget *w, const QWidget *root, QList<LayoutFault> &faults) {
  if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) ItemViewCheck(view, root, faults).run();
}

void walk(QWidget *parent, const QWidget *root, QList<LayoutFault> &faults) {
  QList<QWidget *> shown;
  for (QObject *child : parent->children()) {
    auto *w = qobject_cast<QWidget *>(child);
    if (!w || !w->isVisible() || w->isWindow() || w->size().isEmpty()) continue;
    shown.append(w);
  }
  // Inside a scroll area only the viewport's content counts; its bars stand beside it.
  const bool stacked = qobject_cast<QStackedWidget *>(parent) != nullptr;
  for (int i = 0; i < shown.size(); ++i) {
    QWidget *a = shown[i];
    if (!isQtInternal(a)) {
      checkClipped(a, root, faults);
      checkItemView(a, root, faults);
    }
    if (stacked || isLayer(a) || isQtInternal(a)) continue;
    for (int j = i + 1; j < shown.size(); ++j) {
      QWidget *b = shown[j];
      if (isLayer(b) || isQtInternal(b)) continue;
      const QRect overlap = a->geometry().intersected(b->geometry());
      if (overlap.width() > 1 && overlap.height() > 1) {
        faults.append({QStringLiteral("overlap"), pathOf(a, root),
                       QStringLiteral("overlaps %1 by %2x%3").arg(pathOf(b, root)).arg(overlap.width()).arg(overlap.height())});
      }
    }
  }
  for (QWidget *w : shown) walk(w, root, faults);
}

}  // namespace

QList<LayoutFault> layoutFaults(QWidget *root) {
  QList<LayoutFault> faults;
  if (!root || !root->isVisible()) return faults;
  checkItemView(root, root, faults);
  walk(root, root, faults);
  return faults;
}

QString describeLayoutFaults(const QList<LayoutFault> &faults) {
  QStringList lines;
  for (const LayoutFault &f : faults) lines << QStringLiteral("%1: %2: %3").arg(f.kind, f.widget, f.detail);
  return lines.join(QLatin1Char('\n'));
}

QImage grabPicture(QWidget *widget, const QString &fileName) {
  const QImage picture = widget->grab().toImage();
  const QString folder = qEnvironmentVariable("VELTRO_SCREENSHOT_DIR");
  if (!folder.isEmpty() && !picture.isNull()) {
    QDir().mkpath(folder);
    if (!picture.save(QDir(folder).filePath(fileName))) qWarning("could not save %s", qPrintable(fileName));
  }
  return picture;
}

}  // namespace veltro::test

namespace veltro::test {

namespace {
bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
}  // namespace

QString pictureFault(const QImage &picture, const QList<QColor> &markers, int tolerance) {
  if (picture.isNull()) return QStringLiteral("no picture");
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb first = image.pixel(0, 0);
  bool blank = true;
  QList<bool> found(markers.size(), false);
  qsizetype missing = markers.size();
  for (int y = 0; y < image.height() && (blank || missing > 0); ++y) {
    const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (blank && !near(line[x], first, tolerance)) blank = false;
      for (qsizetype m = 0; m < markers.size(); ++m) {
        if (!found[m] && near(line[x], markers[m].rgb(), tolerance)) {
          found[m] = true;
          --missing;
        }
      }
    }
  }
  if (blank) return QStringLiteral("blank picture %1x%2, all %3").arg(image.width()).arg(image.height()).arg(QColor(first).name());
  QStringList absent;
  for (qsizetype m = 0; m < markers.size(); ++m) {
    if (!found[m]) absent << markers[m].name();
  }
  if (!absent.isEmpty()) return QStringLiteral("colours missing from the picture: %1").arg(absent.join(QStringLiteral(", ")));
  return QString();
}

}  // namespace veltro::test
