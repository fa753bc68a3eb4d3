#pragma once
// Width classes of the layouts: compact < 600 <= medium < 840 <= expanded < 1200 <= large.

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace veltro::kit {

enum class WidthClass { Compact, Medium, Expanded, Large };

[[nodiscard]] WidthClass widthClassFor(int width);
[[nodiscard]] inline bool isCompactWidth(int width) { return widthClassFor(width) == WidthClass::Compact; }
[[nodiscard]] inline bool isAtLeastMedium(int width) { return widthClassFor(width) != WidthClass::Compact; }
[[nodiscard]] inline bool isAtLeastExpanded(int width) {
  const WidthClass c = widthClassFor(width);
  return c == WidthClass::Expanded || c == WidthClass::Large;
}

// Follows a widget's width and emits when it crosses into another width class, and, once a
// threshold is set, when it crosses that width (a layout with a breakpoint of its own, such as the
// navigation rail from tokens::kNavigationRailMinWidth).
class BreakpointWatcher : public QObject {
  Q_OBJECT

 public:
  explicit BreakpointWatcher(QWidget *watched);

  [[nodiscard]] WidthClass widthClass() const { return m_class; }

  // Widths from `width` on reach the threshold.
  void setThreshold(int width);
  [[nodiscard]] bool reachesThreshold() const { return m_reaches; }

 Q_SIGNALS:
  void widthClassChanged(veltro::kit::WidthClass widthClass);
  void thresholdCrossed(bool reached);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QPointer<QWidget> m_watched;
  WidthClass m_class;
  int m_threshold = -1;  // none
  bool m_reaches = false;
};

}  // namespace veltro::kit
