#pragma once
// The selected facility's detail under the operations panel's cards: its issues, most severe
// first; the expandable section with the parameter table and the scoring note (its expand state
// kept in the view-state store per facility, identity and panel epoch); and the manual operating
// record button. A detail that is not live says so, and every parameter says whether its value is
// normal, abnormal, missing, old or unconfirmed.
//
// Element keys: "operations-detail-<id>", "operations-method-toggle", "operations-parameter-table",
// "operations-parameter-row", "operations-stale-note", "operations-no-judgement",
// "operations-manual-record".

#include "monitoring/models/ai_facility_dashboard_data.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace veltro::kit {
class Button;
}

namespace veltro::business {

struct FacilityParameterTexts {
  QString status;  // "缺测", "旧数据", "异常", "正常", "待确认"
  bool abnormal = false;
  bool muted = true;  // on-surface-variant, else amber (abnormal) or primary (normal)
  QString value;      // the number or "—"
  QString range;      // "0–0.5", "≥ 1", "≤ 50", "未提供"
  QString name;
  QString time;       // "采样 03-07 09:05" or "采样时间未知"
};
[[nodiscard]] FacilityParameterTexts facilityParameterTexts(const monitoring::AiFacilityParameter &parameter,
                                                           bool stale, const QDateTime &now);

class FacilityParameterTable : public QWidget {
  Q_OBJECT

 public:
  FacilityParameterTable(QList<monitoring::AiFacilityParameter> parameters, bool stale, QDateTime now,
                         QWidget *parent = nullptr);
  [[nodiscard]] bool narrow() const { return m_narrow; }
  // Narrow below 320 logical pixels per unit of text scale.
  [[nodiscard]] static bool isNarrow(int width, double textScale = 1.0) { return width / textScale < 320; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void rebuild();

  QList<monitoring::AiFacilityParameter> m_parameters;
  bool m_stale = false;
  QDateTime m_now;
  bool m_narrow = false;
  bool m_built = false;
  QVBoxLayout *m_layout = nullptr;
};

class FacilityBody : public QWidget {
  Q_OBJECT

 public:
  struct Input {
    monitoring::AiFacilitySummary summary;
    std::optional<monitoring::AiFacilityDetail> detail;
    QString viewStateKey;
    bool loading = false;
    std::function<void()> manualRecord;
    bool live = false;
    QDateTime now;
  };
  explicit FacilityBody(Input input, QWidget *parent = nullptr);

  [[nodiscard]] bool expanded() const { return m_expanded; }
  [[nodiscard]] QWidget *section() const { return m_section; }

 private:
  void toggle();

  Input m_input;
  bool m_expanded = false;
  kit::Button *m_toggle = nullptr;
  QWidget *m_section = nullptr;
};

}  // namespace veltro::business
