#pragma once
// The runtime card of one object: its devices with their states and power curves over the last 3,
// 6, 24, 72 or 168 hours, read through the owner's history callback. RuntimeTooltipState holds the
// range, the loaded history and the request generation (a newer range makes an older answer
// ignored); EnterpriseRuntimeTooltip renders it.
//
// Element keys: "runtime-tooltip", "runtime-tooltip-title", "runtime-tooltip-close", the chips
// "curve-range-<hours>", "runtime-tooltip-progress", "runtime-tooltip-retry", "runtime-tooltip-empty",
// "runtime-tooltip-open-detail", each row "runtime-tooltip-row-<index>" with its label, summary and
// "runtime-tooltip-no-curve-<index>" or a power chart.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"

#include <QDateTime>
#include <QObject>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::async {
class Clock;
}
namespace veltro::kit {
class Button;
class Chip;
}  // namespace veltro::kit

namespace veltro::business {

using RuntimeHistoryLoader = std::function<QCoro::Task<QList<Json>>(QDateTime from, QDateTime to)>;

// "3小时", "6小时", "1天", "3天", "7天".
[[nodiscard]] QString enterpriseRuntimeRangeLabel(int hours);

class RuntimeTooltipState : public QObject {
  Q_OBJECT

 public:
  static constexpr int kRanges[] = {3, 6, 24, 72, 168};

  RuntimeTooltipState(QList<Json> items, RuntimeHistoryLoader loadHistory, async::Clock *clock = nullptr,
                      QObject *parent = nullptr);
  ~RuntimeTooltipState() override;

  [[nodiscard]] int rangeHours() const { return m_range; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool hasHistory() const { return m_history.has_value(); }
  [[nodiscard]] const QDateTime &anchor() const { return m_anchor; }
  [[nodiscard]] const QList<Json> &items() const { return m_items; }
  // Each item, with its history row laid over it (trend emptied first) once history is loaded.
  [[nodiscard]] QList<Json> rows() const;

  // Loads the last `hours` hours before the anchor.
  QCoro::Task<> range(int hours);
  // New items from the owner: on a change, unless a load runs, the anchor moves to now and the
  // current range loads again.
  void setItems(QList<Json> items);

 Q_SIGNALS:
  void changed();

 private:
  QList<Json> m_items;
  RuntimeHistoryLoader m_loadHistory;
  async::Clock *m_clock;
  int m_range = 3;
  std::optional<QList<Json>> m_history;
  bool m_loading = false;
  std::optional<QString> m_error;
  QDateTime m_anchor;
  async::Generation m_requests;
};

class EnterpriseRuntimeTooltip : public QWidget {
  Q_OBJECT

 public:
  struct Input {
    QString title;
    bool compact = false;
    bool showClose = false;
    QList<Json> runtimeItems;
    RuntimeHistoryLoader loadHistory;
    std::function<void()> onClose;
    std::function<void()> onOpenDetail;  // none: no button
    async::Clock *clock = nullptr;
  };
  explicit EnterpriseRuntimeTooltip(Input input, QWidget *parent = nullptr);
  ~EnterpriseRuntimeTooltip() override;

  [[nodiscard]] RuntimeTooltipState &state() { return *m_state; }
  void setRuntimeItems(QList<Json> items) { m_state->setItems(std::move(items)); }

 private:
  void render();

  Input m_input;
  RuntimeTooltipState *m_state = nullptr;
  QList<kit::Chip *> m_chips;
  QProgressBar *m_progress = nullptr;
  kit::Button *m_retry = nullptr;
  QWidget *m_rows = nullptr;
  QVBoxLayout *m_rowsLayout = nullptr;
};

}  // namespace veltro::business
