#pragma once
// The live operating state of an enterprise's devices, grouped by workshop and outlet. The board
// reads "facility_matrix" for the business day page by page, again every 30 s while it is shown,
// current and the application resumed, when the application comes back to the foreground, and 15 s
// before (then exactly at) the end of the earliest freshness window, so a device that stops
// reporting turns offline without user action. RuntimeBoardState holds the rows, the refresh time,
// the filter and the timers (on the injected clock) without widgets; EnterpriseRuntimeBoard renders
// it. The paging reader and the runtime items are shared with the record's runtime curves and the
// device detail.
//
// Element keys: "runtime-board", "runtime-board-title", "runtime-board-refresh",
// "runtime-board-progress", "runtime-board-error", the chips "runtime-status-running",
// "runtime-status-stopped", "runtime-status-abnormal", "runtime-board-layout",
// "runtime-board-subtitle", and the outlet tree "outlet-tree".

#include "foundation/async/guard.h"
#include "foundation/json/json.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace veltro::async {
class Clock;
}
namespace veltro::kit {
class Button;
class Chip;
}  // namespace veltro::kit
namespace veltro::work {
class EnterpriseWorkService;
}

namespace veltro::business {

class EnterpriseOutletTree;
class FacilityRowsFeed;

inline constexpr char16_t kRuntimeBoardErrorText[] = u"设备状态暂时无法读取";

// The runtime items of the devices among `assets` (equipment, units, processes), each with its
// workshop and outlets (found through systems and parents), overlaid with its runtime row; rows of
// unknown objects follow as items of their own.
[[nodiscard]] QList<Json> enterpriseAssetRuntimeItems(const QList<Json> &assets, const QList<Json> &rows = {});
// When the board should ask again: 15 s before the earliest freshness window still open ends, or at
// its end when that is less than 15 s away; none when no window is open.
[[nodiscard]] std::optional<QDateTime> enterpriseRuntimeExpiry(const QList<Json> &rows, const QDateTime &now);
// The business date ("yyyy-MM-dd" in UTC+8) of an instant.
[[nodiscard]] QString enterpriseRuntimeBusinessDate(const QDateTime &now);
// All rows of "facility_matrix" from `start` to `end` (calendar days, pages of 50). Throws on any
// failure: an error reply, "items" that is not a list, a further page promised after an empty one.
// Stops with what it has when `guard` no longer holds, and with nothing when `isCurrent` (if
// given) answers false after a page, so rows of a workspace that went away are never shown.
[[nodiscard]] QCoro::Task<QList<Json>> enterpriseLoadFacilityRows(work::EnterpriseWorkService *service, QDateTime start,
                                                                  QDateTime end, async::Guard guard,
                                                                  std::function<bool()> isCurrent = {});

class RuntimeBoardState : public QObject {
  Q_OBJECT

 public:
  struct Options {
    bool enterpriseMode = false;
    QList<Json> assets;
    work::EnterpriseWorkService *service = nullptr;
    std::function<bool()> isCurrent;
    // Whether the board's part of the window is shown (the poll only).
    std::function<bool()> isVisible;
    // Resumed, or the lifecycle not known yet.
    std::function<bool()> isResumed;
    async::Clock *clock = nullptr;
    // Gets the rows of every accepted load (the views inside the board read them there).
    std::shared_ptr<FacilityRowsFeed> feed;
  };
  explicit RuntimeBoardState(Options options, QObject *parent = nullptr);
  ~RuntimeBoardState() override;

  // The first load (no conditions) and the 30 s poll.
  void start();
  QCoro::Task<> load();
  // The application came back to the foreground.
  void resumed();
  // The poll's tick, also for tests.
  void pollTick();

  [[nodiscard]] bool enterpriseMode() const { return m_options.enterpriseMode; }
  [[nodiscard]] const QList<Json> &rows() const { return m_rows; }
  [[nodiscard]] const QDateTime &refreshTime() const { return m_refreshTime; }
  // When the rows shown were read (the last successful load); invalid before one.
  [[nodiscard]] const QDateTime &rowsReadAt() const { return m_rowsReadAt; }
  // The rows shown are older than the last poll, which failed: "显示的是 HH:mm:ss 的状态".
  [[nodiscard]] std::optional<QString> staleNotice() const;
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] const std::optional<QString> &filter() const { return m_filter; }
  [[nodiscard]] std::optional<QDateTime> expiryDue() const { return m_expiryDue; }
  [[nodiscard]] int loadCount() const { return m_loadCount; }

  // Chooses a filter ("running", "stopped", "abnormal") or none; outside enterprise mode it stays none.
  void setFilter(std::optional<QString> filter);
  // Rows whose drawing state at the refresh time is the chip's ("abnormal" counts "offline" too).
  [[nodiscard]] int count(const QString &state) const;
  [[nodiscard]] QList<Json> treeItems() const;
  [[nodiscard]] bool matchesStatus(const Json &item) const;
  [[nodiscard]] QList<Json> visibleItems() const;
  // The items an open passes: for an outlet those linked to it, for a device that device; unfiltered.
  [[nodiscard]] QList<Json> itemsToOpen(const QString &id, bool isOutlet) const;

 Q_SIGNALS:
  void changed();

 private:
  void scheduleExpiry();
  [[nodiscard]] bool current() const { return !m_options.isCurrent || m_options.isCurrent(); }
  [[nodiscard]] bool resumedOrUnknown() const { return !m_options.isResumed || m_options.isResumed(); }
  [[nodiscard]] QDateTime now() const;

  Options m_options;
  QList<Json> m_rows;
  QDateTime m_refreshTime;
  QDateTime m_rowsReadAt;
  bool m_loading = false;
  std::optional<QString> m_error;
  std::optional<QString> m_filter;
  std::optional<QDateTime> m_expiryDue;
  int m_loadCount = 0;
  bool m_started = false;
  async::Generation m_expiry;
  async::Generation m_life;
};

class EnterpriseRuntimeBoard : public QWidget {
  Q_OBJECT

 public:
  struct Input {
    bool enterpriseMode = false;
    bool showTrends = true;
    QList<Json> assets;
    work::EnterpriseWorkService *service = nullptr;
    QWidget *layoutView = nullptr;  // owned by the board; none for an empty view
    std::function<bool()> isCurrent;
    std::function<void(const QString &id, const QList<Json> &items)> onOpenObject;
    async::Clock *clock = nullptr;
    // Where the board publishes its rows for the layout view (made with the same feed).
    std::shared_ptr<FacilityRowsFeed> feed;
    // The board sits in a page that scrolls: its list takes the height of its rows.
    bool inScrollingPage = false;
  };
  explicit EnterpriseRuntimeBoard(Input input, QWidget *parent = nullptr);
  ~EnterpriseRuntimeBoard() override;

  [[nodiscard]] RuntimeBoardState &state() { return *m_state; }
  [[nodiscard]] EnterpriseOutletTree *tree() const { return m_tree; }
  // Visible, on an uncovered page, in a shown tab.
  [[nodiscard]] bool isShownOnScreen() const;

 private:
  void render();

  Input m_input;
  RuntimeBoardState *m_state = nullptr;
  QLabel *m_title = nullptr;
  kit::Button *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_error = nullptr;
  QLabel *m_stale = nullptr;
  QWidget *m_chips = nullptr;
  QList<std::pair<QString, kit::Chip *>> m_chipOf;
  QWidget *m_layout = nullptr;
  QLabel *m_subtitle = nullptr;
  EnterpriseOutletTree *m_tree = nullptr;
};

}  // namespace veltro::business
