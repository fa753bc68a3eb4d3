#pragma once
// The layout check of every page: walks the visible widgets under a root and reports clipped text
// (a label or button smaller than its minimum size hint, a wrapping label lower than its text
// needs) and overlapping siblings. Pop-up layers (overlays, anchored panels, snack bars, the focus
// ring) lie over the page on purpose and are skipped as siblings, but their insides are walked.
//
//   QVERIFY2(layoutFaults(window).isEmpty(), qPrintable(describeLayoutFaults(layoutFaults(window))));
//   VERIFY_LAYOUT(window);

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

[[nodiscard]] QList<LayoutFault> layoutFaults(QWidget *root);
[[nodiscard]] QString describeLayoutFaults(const QList<LayoutFault> &faults);

// The picture of `widget` as drawn now; also written to $VELTRO_SCREENSHOT_DIR/`fileName` when that
// variable is set (the documentation's screenshots are taken this way under Xvfb).
QImage grabPicture(QWidget *widget, const QString &fileName);

}  // namespace veltro::test

#define VERIFY_LAYOUT(root)                                                                     \
  do {                                                                                          \
    const QList<veltro::test::LayoutFault> faults_ = veltro::test::layoutFaults(root);          \
    QVERIFY2(faults_.isEmpty(), qPrintable(veltro::test::describeLayoutFaults(faults_)));       \
  } while (false)
