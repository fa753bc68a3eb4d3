#pragma once
// Snack bars: short messages at the bottom centre of the anchor's window (raised above a control that
// sits there), one at a time, queued in the order asked for. A plain message lasts 4 s unless told
// otherwise; one with an action stays until it is used or closed, and gives way to a queued message
// only after 10 s, so a user has time to reach it.
//
//   showSnackBar(this, QStringLiteral("已保存到本机"), {.actionLabel = QStringLiteral("查看传输"),
//                                                   .onAction = [this] { openTransfers(); }});

#include "kit/tokens.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace veltro::kit {

enum class SnackBarClosedReason { Action, Dismiss, Swipe, Timeout, Hide, Remove };

// What the message reports; the kind picks the bar's colours, so no caller picks its own.
enum class SnackBarKind { Info, Success, Error };

struct SnackBarOptions {
  std::optional<std::chrono::milliseconds> duration;  // unset: see above; zero: until closed
  QString actionLabel;             // no action button when empty
  std::function<void()> onAction;  // runs after the bar closed
  SnackBarKind kind = SnackBarKind::Info;
  bool showCloseIcon = false;
};

// How long a bar with these options shows on its own; zero: until used or closed.
[[nodiscard]] std::chrono::milliseconds snackBarDuration(const SnackBarOptions &options);

// Queues a snack bar in the window of `anchor` (the page's window when the anchor is in a separate
// dialog window). Does nothing without an anchor.
void showSnackBar(QWidget *anchor, const QString &text, SnackBarOptions options = {});
// Closes the visible snack bar (the next queued one follows).
void hideCurrentSnackBar(QWidget *anchor);
// Drops the queue and closes the visible one.
void clearSnackBars(QWidget *anchor);
// Test hook: the text of the visible snack bar in the anchor's window, empty when none.
[[nodiscard]] QString currentSnackBarText(const QWidget *anchor);

// The bar itself (objectName "snack-bar"): text "snack-bar-text", action "snack-bar-action",
// close button "snack-bar-close". Dragging it down dismisses it.
class SnackBar : public QFrame {
  Q_OBJECT

 public:
  SnackBar(const QString &text, const SnackBarOptions &options, QWidget *parent);

  [[nodiscard]] QString text() const;
  [[nodiscard]] QPushButton *actionButton() const { return m_action; }
  [[nodiscard]] SnackBarKind kind() const { return m_kind; }
  [[nodiscard]] QSize sizeHint() const override;

 Q_SIGNALS:
  void closeRequested(veltro::kit::SnackBarClosedReason reason);

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  QLabel *m_text = nullptr;
  QPushButton *m_action = nullptr;
  QToolButton *m_close = nullptr;
  QColor m_background;
  SnackBarKind m_kind = SnackBarKind::Info;
  QPoint m_pressPos;
  bool m_pressed = false;
};

}  // namespace veltro::kit
