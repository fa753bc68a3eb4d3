#pragma once
// The records of one period summary and the review of the period: each record available (opened
// through the host) or locked with its reason, the period's warnings and "核实本周期记录" for those
// who may review. It renders a records::PeriodRecordsState; when the workspace or identity it was
// opened for is no longer current it shows only "当前单位或身份已变化，请返回".
//
// Element keys: "enterprise-period-records", "period-records-heading", "period-records-period",
// "period-records-count", "period-records-incomplete", "period-records-abnormal",
// "period-records-review", "period-records-review-error", "period-records-empty",
// "period-records-error", "period-records-retry", "period-records-changed",
// "period-records-progress", the rows "period-record-<id>".

#include "records/controllers/period_records_state.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <functional>
#include <QWidget>

class QLabel;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class ModelRowView;
}  // namespace veltro::kit
namespace veltro::business {
class EnterpriseStatus;
}

namespace veltro::business {

class PeriodRecordRowModel : public kit::KeyedListModel<records::PeriodRecordRow> {
  Q_OBJECT
 public:
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, AvailableRole, IdRole };
  explicit PeriodRecordRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
};

class EnterprisePeriodRecordsScreen : public QWidget {
  Q_OBJECT

 public:
  // Connects `notify` to the account state's changes, for as long as `context` lives.
  using IdentityListener = std::function<void(QObject *context, std::function<void()> notify)>;
  EnterprisePeriodRecordsScreen(std::unique_ptr<records::PeriodRecordsState> state, QString heading, IdentityListener identity,
                                QWidget *parent = nullptr);
  ~EnterprisePeriodRecordsScreen() override;
  [[nodiscard]] records::PeriodRecordsState &state() { return *m_state; }
  [[nodiscard]] PeriodRecordRowModel *model() const { return m_model; }

 private:
  void rebuild();

  std::unique_ptr<records::PeriodRecordsState> m_state;
  QString m_heading;
  QStackedWidget *m_pages = nullptr;
  QLabel *m_changed = nullptr;
  QLabel *m_period = nullptr;
  QLabel *m_loadingPeriod = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_error = nullptr;
  QLabel *m_count = nullptr;
  EnterpriseStatus *m_incomplete = nullptr;
  EnterpriseStatus *m_abnormal = nullptr;
  kit::Button *m_review = nullptr;
  QLabel *m_reviewError = nullptr;
  QLabel *m_empty = nullptr;
  PeriodRecordRowModel *m_model = nullptr;
  kit::ModelRowView *m_rows = nullptr;
};

}  // namespace veltro::business
