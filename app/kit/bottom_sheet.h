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

#include "kit/one_shot.h"
#include "kit/overlay_panel.h"

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

namespace veltro::kit {

struct BottomSheetOptions {
  bool dismissible = true;           // scrim click and Esc close it
  bool showDragHandle = false;  // desktop sheets are not dragged
  bool useRootNavigator = false;
  double maxHeightFactor = 9.0 / 16.0;  // of the host height; 1.0 for full-height sheets
  QString objectName = QStringLiteral("bottom-sheet");
  QString accessibleName;
  QString routeName = QStringLiteral("bottom-sheet");
};

class BottomSheet : public OverlayPanel {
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

  [[nodiscard]] OneShot<QVariant> result() const { return m_result; }

 protected:
  void onClosed(const QVariant &result) override { m_result.complete(result); }

 private:
  BottomSheet(QWidget *content, const BottomSheetOptions &options);

  OneShot<QVariant> m_result;
};

}  // namespace veltro::kit
