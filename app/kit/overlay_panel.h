#pragma once
// What a bottom sheet and a drawer share: a panel over a scrim on the kit's modal overlay, drawn
// over the nearest navigator (else the window) and registered there as a pop-up route, so the
// history and a back action see it. Escape and a click on the scrim close it unless it is not
// dismissible, its content is busy (setPopupBusy) or its route refuses. It slides in and out with
// the sheet animations; hiding the overlay gives the focus back to the control that had it.

#include "kit/modal_overlay.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class QVariantAnimation;

namespace veltro::kit {

class Route;

class OverlayPanel : public QFrame {
  Q_OBJECT

 public:
  ~OverlayPanel() override;

  // Closes with a value (invalid: dismissed). The exit animation runs afterwards.
  void dismiss(const QVariant &result = {});
  [[nodiscard]] bool isClosing() const { return m_closing; }
  [[nodiscard]] QWidget *content() const { return m_content; }
  [[nodiscard]] Route *route() const;

 Q_SIGNALS:
  void finished(const QVariant &result);

 protected:
  OverlayPanel(QWidget *content, bool dismissible);

  // Puts the panel on a new overlay over `host` at `placement`, pushes its route and starts the
  // enter animation. `prepare` runs on the overlay before the panel is set into it.
  ModalOverlay *present(QWidget *anchor, QWidget *host, ModalOverlay::Placement placement, const QString &routeName,
                        const std::function<void(ModalOverlay *)> &prepare = {});
  // Closed once, whether dismissed or destroyed while open (then from the destructor, where the
  // subclass part is gone: only the base's own state may be touched).
  virtual void onClosed(const QVariant &result) { Q_UNUSED(result); }
  // The scrim or Escape asked to close.
  void requestDismiss();
  [[nodiscard]] ModalOverlay *overlay() const { return m_overlay; }
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void animateTo(qreal target, int durationMs);

  QPointer<QWidget> m_content;
  QPointer<ModalOverlay> m_overlay;
  QPointer<Route> m_route;
  QPointer<QVariantAnimation> m_animation;
  bool m_dismissible = true;
  bool m_closing = false;
};

}  // namespace veltro::kit
