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

// Follows a widget's width and emits when it crosses into another width class.
class BreakpointWatcher : public QObject {
  Q_OBJECT

 public:
  explicit BreakpointWatcher(QWidget *watched);

  [[nodiscard]] WidthClass widthClass() const { return m_class; }

 Q_SIGNALS:
  void widthClassChanged(veltro::kit::WidthClass widthClass);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QPointer<QWidget> m_watched;
  WidthClass m_class;
};

}  // namespace veltro::kit
