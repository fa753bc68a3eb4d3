#pragma once
// The in-window surface that enterprise detail pages open in: a sheet docked to the right edge on
// wide windows (the whole area on narrow ones), over the current page behind a barrier. Pages
// opened from inside it stack in a navigator of its own; every step back (Escape, a barrier click,
// the title bar's back control, a page's back request) goes through one back operation, so a
// page's leave guard sees all of them. At most one surface is open on a navigator.
//
//   const QVariant saved = co_await openBusinessDetailSurface(this, [=] { return new CaseScreen(...); });
//   if (!self) co_return;            // the opener may be gone by now
//
// A page ends itself with popBusinessPage(this, value); its opener receives the value. The bottom
// page's value is the whole surface's result.

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

#include "kit/one_shot.h"

namespace veltro::kit {
class ModalOverlay;
class Navigator;
class Route;
}  // namespace veltro::kit
namespace veltro::shell {
class DesktopWindowChrome;
}

namespace veltro::business {

class BusinessDetailHost;

// Builds one page of the surface; the surface owns what it returns.
using BusinessPageBuilder = std::function<QWidget *()>;

// An observable true-or-false owned by the opener: true lets the sheet take the whole width.
class BusinessDetailExpansion : public QObject {
  Q_OBJECT

 public:
  explicit BusinessDetailExpansion(bool expanded = false, QObject *parent = nullptr);
  [[nodiscard]] bool value() const { return m_value; }
  void setValue(bool expanded);

 Q_SIGNALS:
  void changed(bool expanded);

 private:
  bool m_value = false;
};

// One open surface; also the owner under which it is registered with the window chrome.
class BusinessDetailSession : public QObject {
  Q_OBJECT

 public:
  explicit BusinessDetailSession(QObject *parent = nullptr);
  ~BusinessDetailSession() override;

  // A page on top of the surface; resumes with its pop value, or none when the surface ended first.
  QCoro::Task<QVariant> push(BusinessPageBuilder builder);
  // One step back; does nothing before the host exists. Returns at once.
  void back();

  [[nodiscard]] BusinessDetailHost *host() const { return m_host; }

 private:
  friend class BusinessDetailHost;
  QPointer<BusinessDetailHost> m_host;
};

// The frame of the surface: the sheet's shape and width follow the area it was opened on.
class BusinessDetailSurface : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideMinWidth = 1000;
  static constexpr int kSheetMinWidth = 640;
  static constexpr int kSheetMaxWidth = 840;
  static constexpr int kCornerRadius = 20;
  static constexpr int kElevation = 8;

  explicit BusinessDetailSurface(QWidget *child, QWidget *parent = nullptr);

  void setExpanded(bool expanded);
  [[nodiscard]] bool isExpanded() const { return m_expanded; }

  // The sheet's width for an area `areaWidth` wide.
  [[nodiscard]] static int sheetWidth(int areaWidth, bool expanded);
  [[nodiscard]] static bool isWide(int areaWidth) { return areaWidth >= kWideMinWidth; }
  [[nodiscard]] bool isWide() const;
  [[nodiscard]] bool hasRoundedCorners() const;
  [[nodiscard]] int elevation() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  [[nodiscard]] int areaWidth() const;
  void updateShape();

  bool m_expanded = false;
};

// The content of the surface: the nested navigator and its pages.
class BusinessDetailHost : public QWidget {
  Q_OBJECT

 public:
  // `onClose` closes the whole surface with a value (or none).
  BusinessDetailHost(BusinessDetailSession *session, std::function<void(const QVariant &)> onClose,
                     QWidget *parent = nullptr);
  ~BusinessDetailHost() override;

  [[nodiscard]] BusinessDetailSession *session() const { return m_session; }
  [[nodiscard]] kit::Navigator *navigator() const { return m_navigator; }
  [[nodiscard]] int pageCount() const { return static_cast<int>(m_entries.size()); }
  [[nodiscard]] QWidget *topPage() const;

  // Appends a page; resumes with its pop value, or none when the surface ends first. A host that is
  // ending answers none at once.
  QCoro::Task<QVariant> push(BusinessPageBuilder builder);
  kit::OneShot<QVariant> pushPage(QWidget *page);
  // One step back: the top page's leave guard may refuse and take over; otherwise the top page
  // goes (the bottom one closes the surface with none).
  void back();
  // A direct pop of `page` with `result` (never refused). The bottom page closes the surface.
  void popPage(QWidget *page, const QVariant &result);

  // Registers the surface with the window chrome (its back control steps back) until the end.
  void registerWith(shell::DesktopWindowChrome *chrome);
  // The end of the surface: every open page's opener receives none, bottom first.
  void end();

  // The host `widget` is in, or null.
  [[nodiscard]] static BusinessDetailHost *of(const QWidget *widget);

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  struct Entry {
    QPointer<QWidget> page;
    QPointer<kit::Route> route;
    kit::OneShot<QVariant> completer;
  };

  std::vector<Entry>::iterator find(const QWidget *page);

  QPointer<BusinessDetailSession> m_session;
  std::function<void(const QVariant &)> m_onClose;
  kit::Navigator *m_navigator = nullptr;
  std::vector<Entry> m_entries;
  QPointer<shell::DesktopWindowChrome> m_chrome;
  bool m_ended = false;
};

// Opens `builder`'s page in the surface of `context`: stacked in the surface `context` is in, or in
// the one open on its navigator, else in a new surface on that navigator. Resumes with the value
// the page is popped with, or none. `expanded` (optional, kept by the opener) only applies when a
// new surface opens.
QCoro::Task<QVariant> openBusinessDetailSurface(QWidget *context, BusinessPageBuilder builder,
                                                BusinessDetailExpansion *expanded = nullptr);

// The surface open on `navigator`, or null.
[[nodiscard]] BusinessDetailSession *businessDetailSessionOf(const kit::Navigator *navigator);

// Pops `page` (a direct pop, never refused) from its nearest page stack with `result`: the surface
// it is in, or its navigator.
void popBusinessPage(QWidget *page, const QVariant &result = {});

// The window chrome a surface registers with; the window frame's by default. Tests set their own.
void setBusinessDetailChrome(shell::DesktopWindowChrome *chrome);

}  // namespace veltro::business
