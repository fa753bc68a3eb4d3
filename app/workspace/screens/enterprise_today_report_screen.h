#pragma once
// "运行日报": the daily work report of a chosen day in the report HTML view, shared as a link.
// Opened by the employee workbench in the business detail surface.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class StateView;
}
namespace veltro::records {
class GovernmentReportHtml;
}

namespace veltro::workspace {

struct EnterpriseTodayReportInputs {
  // The report HTML of one day ("yyyy-MM-dd").
  std::function<QCoro::Task<QString>(QString date)> load;
  // Publishes the HTML and gives its https link.
  std::function<QCoro::Task<QString>(QString html, QString title, int days, std::optional<QString> password)> share;
  std::function<bool()> isCurrent;
  async::Clock *clock = nullptr;  // the system clock when none
};

class EnterpriseTodayReportScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kLoadFailedText[] = u"日报暂时无法读取，请重试。";
  static constexpr char16_t kShareFailedText[] = u"报告分享未完成，请重试。";
  static constexpr char16_t kStaleText[] = u"身份已切换，请返回";

  explicit EnterpriseTodayReportScreen(EnterpriseTodayReportInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseTodayReportScreen() override;

  [[nodiscard]] QDate reportDate() const { return m_date; }
  [[nodiscard]] QString dateText() const;
  [[nodiscard]] const std::optional<QString> &html() const { return m_html; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  // The last day the picker offers: today in UTC+8.
  [[nodiscard]] QDate lastDate() const;

  QCoro::Task<> load();
  QCoro::Task<> selectDate();
  // Shows `date` and loads its report (what the picker does once a day is chosen).
  QCoro::Task<> showDate(QDate date);
  QCoro::Task<> share();

 private:
  [[nodiscard]] bool current() const;
  void render();

  EnterpriseTodayReportInputs m_inputs;
  QDate m_date;
  std::optional<QString> m_html;
  std::optional<QString> m_error;
  bool m_loading = false;
  bool m_sharing = false;
  kit::Button *m_refresh = nullptr;
  kit::Button *m_share = nullptr;
  QWidget *m_body = nullptr;
  QLabel *m_stale = nullptr;
  kit::Button *m_dateButton = nullptr;
  QProgressBar *m_progress = nullptr;
  // The report, or why there is none; a failed reload keeps the report under its error band.
  kit::StateView *m_states = nullptr;
  QVBoxLayout *m_reportColumn = nullptr;
  QVBoxLayout *m_column = nullptr;
  QPointer<records::GovernmentReportHtml> m_view;
  async::Generation m_life;
};

}  // namespace veltro::workspace
