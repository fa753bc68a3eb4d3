#include "layout_walker.h"

#include "widgets/kit/anchored_popup.h"
#include "widgets/kit/focus_ring.h"
#include "widgets/kit/modal_overlay.h"
#include "widgets/kit/snack_bar.h"

#include <QAbstractButton>
#include <QDir>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QWidget>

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
         w->testAttribute(Qt::WA_TransparentForMouseEvents) || w->isWindow();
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
    if (!isQtInternal(a)) checkClipped(a, root, faults);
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
