#pragma once
// Modal bottom sheets: a panel that slides up from the bottom of its host (the nearest navigator,
// else the window) over a scrim, registered as a pop-up route, dismissed by a click on the scrim,
// Esc or the route's pop, and awaitable like a dialog:
//
//   auto *list = new AccountList;                     // the sheet takes ownership
//   const QVariant picked = co_await BottomSheet::show(this, list);
//   // inside the content: BottomSheet::close(this, accountId);
//
// The value is invalid when the sheet was dismissed, its anchor died or its host went away.

#include "widgets/kit/one_shot.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

class QVariantAnimation;

namespace veltro::kit {

class ModalOverlay;
class Route;

struct BottomSheetOptions {
  bool dismissible = true;           // scrim click and Esc close it
  bool showDragHandle = false;  // desktop sheets are not dragged
  bool useRootNavigator = false;
  double maxHeightFactor = 9.0 / 16.0;  // of the host height; 1.0 for full-height sheets
  QString objectName = QStringLiteral("bottom-sheet");
  QString accessibleName;
  QString routeName = QStringLiteral("bottom-sheet");
};

class BottomSheet : public QFrame {
  Q_OBJECT

 public:
  ~BottomSheet() override;

  // Opens the sheet at once; await result() for its value.
  static BottomSheet *open(QWidget *anchor, QWidget *content, BottomSheetOptions options = {});
  static QCoro::Task<QVariant> show(QWidget *anchor, QWidget *content, BottomSheetOptions options = {});

  // The sheet that contains the widget, or null.
  [[nodiscard]] static BottomSheet *of(const QWidget *widget);
  // Closes the sheet that contains the widget with a value; false when there is none.
  static bool close(const QWidget *inside, const QVariant &result = {});

  // Closes with a value (invalid: dismissed). The exit animation runs afterwards.
  void dismiss(const QVariant &result = {});
  [[nodiscard]] bool isClosing() const { return m_closing; }
  [[nodiscard]] QWidget *content() const { return m_content; }
  [[nodiscard]] Route *route() const;
  [[nodiscard]] OneShot<QVariant> result() const { return m_result; }

 Q_SIGNALS:
  void finished(const QVariant &result);

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  BottomSheet(QWidget *content, BottomSheetOptions options);
  void requestDismiss();
  void animateTo(qreal target, int durationMs);

  QPointer<QWidget> m_content;
  QPointer<ModalOverlay> m_overlay;
  QPointer<Route> m_route;
  QPointer<QVariantAnimation> m_animation;
  BottomSheetOptions m_options;
  OneShot<QVariant> m_result;
  bool m_closing = false;
};

}  // namespace veltro::kit
