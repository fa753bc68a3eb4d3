#pragma once
// Whether a section (a page of a SectionStack, a tab's content, any area of a page) is active: shown
// on screen (it and its ancestors visible, its window not minimised) while the application is not
// hidden (AppLifecycle; "inactive", another application in front, still counts as shown). A section
// runs its polls and timers only while active, and refreshes what may have gone stale when it
// becomes active again:
//
//   auto *lifecycle = kit::SectionLifecycle::attach(this);   // in the section's constructor
//   lifecycle->bindTimer(m_pollTimer);                         // runs only while active
//   connect(lifecycle, &kit::SectionLifecycle::resumed, this, &RecordsSection::reload);
//
// Without a main window known to AppLifecycle (tests, a window of its own) visibility alone decides.

#include <QList>
#include <QObject>
#include <QPointer>

class QTimer;
class QWidget;

namespace veltro::kit {

class SectionLifecycle : public QObject {
  Q_OBJECT

 public:
  // The section's lifecycle, made on first use; it lives as long as the section.
  static SectionLifecycle *attach(QWidget *section);

  [[nodiscard]] bool isActive() const { return m_active; }

  // Starts the timer while the section is active and stops it otherwise.
  void bindTimer(QTimer *timer);

 Q_SIGNALS:
  void activeChanged(bool active);
  // Active again after a pause (not on the first activation, when the section loads anyway).
  void resumed();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  explicit SectionLifecycle(QWidget *section);
  [[nodiscard]] bool derive() const;
  void reevaluate();
  void watchWindow();

  QPointer<QWidget> m_section;
  QPointer<QWidget> m_window;
  QList<QPointer<QTimer>> m_timers;
  bool m_active = false;
  bool m_wasActive = false;
};

}  // namespace veltro::kit
