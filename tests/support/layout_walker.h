#pragma once
// The layout check of every page: walks the visible widgets under a root and reports clipped text
// (a label or button smaller than its minimum size hint, a wrapping label lower than its text
// needs) and overlapping siblings. Pop-up layers (overlays, anchored panels, snack bars, the focus
// ring, a widget whose kit role is "layer") lie over the page on purpose and are skipped as
// siblings, but their insides are walked.
// Item views are checked row by row, for the rows in sight: a row lower than its delegate's size
// hint, wider than a viewport that cannot scroll sideways, or with a display text wider than the
// room the style leaves for it is clipped, unless the view elides and the delegate is one of the
// style's or sets kElidesProperty (it elides or wraps the text it paints itself).
//
//   QVERIFY2(layoutFaults(window).isEmpty(), qPrintable(describeLayoutFaults(layoutFaults(window))));
//   VERIFY_LAYOUT(window);
//
// Web views and other painted surfaces have no widgets to walk: check their picture instead.
//
//   VERIFY_PICTURE(view, {QColor(0x0f766e)});   // not blank, and the page's accent is drawn

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

class QWidget;

namespace veltro::test {

struct LayoutFault {
  QString kind;    // "clipped" or "overlap"
  QString widget;  // the widget's path of objectNames (class names where unnamed)
  QString detail;
};

// A delegate that paints its own text sets this property to true when it elides or wraps that
// text to its row: `delegate->setProperty("veltro.elides", true)`.
inline constexpr char kElidesProperty[] = "veltro.elides";

[[nodiscard]] QList<LayoutFault> layoutFaults(QWidget *root);
[[nodiscard]] QString describeLayoutFaults(const QList<LayoutFault> &faults);

// The picture of `widget` as drawn now; also written to $VELTRO_SCREENSHOT_DIR/`fileName` when that
// variable is set (the documentation's screenshots are taken this way under Xvfb).
QImage grabPicture(QWidget *widget, const QString &fileName);

// What is wrong with a picture of a painted surface, empty when nothing: it is null, blank (every
// pixel within `tolerance` of one colour), or lacks one of the `markers` (no pixel within
// `tolerance` of it in each channel).
[[nodiscard]] QString pictureFault(const QImage &picture, const QList<QColor> &markers = {}, int tolerance = 8);

}  // namespace veltro::test

#define VERIFY_LAYOUT(root)                                                                     \
  do {                                                                                          \
    const QList<veltro::test::LayoutFault> faults_ = veltro::test::layoutFaults(root);          \
    QVERIFY2(faults_.isEmpty(), qPrintable(veltro::test::describeLayoutFaults(faults_)));       \
  } while (false)

// The picture of `widget` as drawn now is not blank and shows every marker colour (a QList<QColor>).
#define VERIFY_PICTURE(widget, ...)                                                               \
  do {                                                                                          \
    const QString fault_ = veltro::test::pictureFault((widget)->grab().toImage() __VA_OPT__(, ) __VA_ARGS__); \
    QVERIFY2(fault_.isEmpty(), qPrintable(fault_));                                             \
  } while (false)
