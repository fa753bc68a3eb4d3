#pragma once
// The automatic running records of an organization's production facilities: a panel listing them
// (two at first, ten more per "加载更多自动记录"), the record page that reads one afresh (the
// generated form through the workspace's builder, else the value table of the form record or the
// legacy form of the saved parameters, each with its collection details), the picker page that
// answers a chosen record's id, and the filtered page "设备自动运行记录".
//
// Records the reader refuses are skipped and counted ("有 N 条自动记录无法识别，已略过"), so one bad
// record never hides those past it. Times read in UTC+8 as every business time of the workspace.
//
//   WorkBusinessAutomaticRecordsInput input;
//   input.repository = std::make_shared<work::AiFacilityAutomaticRecordsRepository>(context.apiClient(token));
//   input.contextId = contextId;
//   input.isCurrent = [this] { return current(); };
//   input.compact = true;                                      // under the operations panel
//   board->addWidget(new WorkBusinessAutomaticRecords(input));
//   const std::optional<qint64> id = co_await pickAutomaticRecord(this, input);   // the picker
//
// Element keys: "work-business-automatic-records", "automatic-records-caption",
// "automatic-records-refresh", "automatic-records-progress", "automatic-records-failed",
// "automatic-records-retry", "automatic-records-empty", "automatic-records-skipped",
// "automatic-record-<id>", "automatic-record-pick-<id>", "automatic-form-open-<id>",
// "automatic-records-more"; the page: "automatic-record-page", "automatic-record-back",
// "automatic-record-refresh", "automatic-record-error", "automatic-record-retry",
// "automatic-record-not-current", "automatic-technical-details".

#include "foundation/async/guard.h"
#include "monitoring/models/ai_facility_automatic_record.h"
#include "work/services/ai_facility_automatic_records_repository.h"
#include "foundation/lists/keyed_list_model.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::kit {
class Button;
class ModelRowView;
class RetryRow;
}  // namespace veltro::kit

namespace veltro::business {

// "59秒", "1分0秒", "1小时2分"; "未记录" for a missing, unreadable or negative value.
[[nodiscard]] QString automaticRecordDuration(const Json *value);
[[nodiscard]] QString automaticRecordDuration(qint64 seconds);
// "3/7 09:05" in UTC+8 (a time without a zone as written); "时间未提供" when missing.
[[nodiscard]] QString automaticRecordDate(const std::optional<QDateTime> &time);
// A number with two decimals and no trailing zeros; "未测得" for anything but a finite number.
[[nodiscard]] QString automaticRecordNumber(const Json *value);
// The legacy form's field definitions and values of the saved parameters.
struct AutomaticLegacyForm {
  Json fields = Json::array();
  Json values = Json::object();
};
[[nodiscard]] AutomaticLegacyForm automaticLegacyForm(const Json &automaticRecord);

// Raised whenever the listing is cleared and when the panel goes away: an open record page
// compares it with the value it saw when it was opened.
class AutomaticRecordsScope : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  [[nodiscard]] int value() const { return m_value; }
  void raise() {
    ++m_value;
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  int m_value = 0;
};

// The record screen of the generated form: (context, form record, header view, completion). The
// returned screen owns the header view.
using AutomaticFormBuilder =
    std::function<QWidget *(QWidget *context, const Json &formRecord, QWidget *header, std::function<void()> completed)>;

struct WorkBusinessAutomaticRecordsInput {
  std::shared_ptr<work::AiFacilityAutomaticRecordsRepository> repository;
  QString contextId;
  std::function<bool()> isCurrent;  // none counts as current
  QPointer<account::AuthProvider> account;
  // Pick mode: called with the chosen record.
  std::function<void(const monitoring::AiFacilityAutomaticRecord &)> onPick;
  std::optional<qint64> facilityId;
  std::optional<QString> objectId;
  AutomaticFormBuilder automaticForm;
  bool compact = false;
};

struct AutomaticRecordEntry {
  monitoring::AiFacilityAutomaticRecord record;

  // What a row shows; the rest is read when the record is opened.
  friend bool operator==(const AutomaticRecordEntry &a, const AutomaticRecordEntry &b) {
    const auto &x = a.record;
    const auto &y = b.record;
    return x.id == y.id && x.facilityName == y.facilityName && x.reportTitle == y.reportTitle &&
           x.recordStatus == y.recordStatus && x.dataCompleteness == y.dataCompleteness &&
           x.durationSeconds == y.durationSeconds && x.startedAt == y.startedAt && x.endedAt == y.endedAt;
  }
};

class AutomaticRecordsModel : public kit::KeyedListModel<AutomaticRecordEntry> {
  Q_OBJECT

 public:
  explicit AutomaticRecordsModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class WorkBusinessAutomaticRecords : public QWidget {
  Q_OBJECT

 public:
  explicit WorkBusinessAutomaticRecords(WorkBusinessAutomaticRecordsInput input, QWidget *parent = nullptr);
  ~WorkBusinessAutomaticRecords() override;

  // New inputs: another context, repository, facility or object clears and loads again.
  void setInput(WorkBusinessAutomaticRecordsInput input);

  QCoro::Task<> load(bool more = false);
  // The account state notified.
  void identityChanged();
  // An open record page was refused: empty the list and show the failure line.
  void denied();
  // Opens one record's page in the business detail surface.
  QCoro::Task<> open(qint64 id);

  [[nodiscard]] bool current() const;
  [[nodiscard]] const QList<monitoring::AiFacilityAutomaticRecord> &records() const { return m_records; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool failed() const { return m_failed; }
  [[nodiscard]] bool hasMore() const { return m_hasMore; }
  [[nodiscard]] int skipped() const { return m_skipped; }
  [[nodiscard]] AutomaticRecordsScope *scope() const { return m_scope; }
  [[nodiscard]] AutomaticRecordsModel *model() const { return m_model; }

  // The collection details of a record, handed to its page.
  [[nodiscard]] static QWidget *detailView(const monitoring::AiFacilityAutomaticRecord &record, QWidget *parent);

 private:
  void clear();
  void render();
  [[nodiscard]] QWidget *makeRow(const QModelIndex &index, QWidget *parent);

  WorkBusinessAutomaticRecordsInput m_input;
  QList<monitoring::AiFacilityAutomaticRecord> m_records;
  int m_received = 0;  // elements of the listing received since the first page: the next offset
  int m_skipped = 0;
  bool m_loading = false;
  bool m_failed = false;
  bool m_hasMore = false;
  bool m_loadedSinceClear = false;
  AutomaticRecordsScope *m_scope = nullptr;
  AutomaticRecordsModel *m_model = nullptr;
  QLabel *m_caption = nullptr;
  kit::Button *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  kit::RetryRow *m_failedRow = nullptr;
  QLabel *m_empty = nullptr;
  QLabel *m_skippedLabel = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  kit::Button *m_more = nullptr;
  QWidget *m_content = nullptr;
  QMetaObject::Connection m_accountConnection;
  async::Generation m_generation;
};

// One automatic running record, read afresh.
class WorkBusinessAutomaticRecordPage : public QWidget {
  Q_OBJECT

 public:
  struct Input {
    std::shared_ptr<work::AiFacilityAutomaticRecordsRepository> repository;
    QString contextId;
    qint64 id = 0;
    std::optional<QString> objectId;
    AutomaticFormBuilder automaticForm;
    QPointer<AutomaticRecordsScope> scope;
    std::function<bool()> isCurrent;
    std::function<void()> onDenied;
    std::function<QWidget *(const monitoring::AiFacilityAutomaticRecord &, QWidget *)> detail;
  };
  explicit WorkBusinessAutomaticRecordPage(Input input, QWidget *parent = nullptr);
  ~WorkBusinessAutomaticRecordPage() override;

  QCoro::Task<> load();
  [[nodiscard]] bool current() const;
  [[nodiscard]] const std::optional<monitoring::AiFacilityAutomaticRecord> &record() const { return m_record; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  // The generated form's screen, when that is what shows.
  [[nodiscard]] QWidget *formScreen() const { return m_formScreen; }

 private:
  void render();
  void scopeChanged();
  [[nodiscard]] QWidget *legacyForm(const monitoring::AiFacilityAutomaticRecord &record, QWidget *parent);
  [[nodiscard]] QWidget *technicalDetails(const monitoring::AiFacilityAutomaticRecord &record, QWidget *parent);

  Input m_input;
  int m_scopeValue = 0;
  std::optional<monitoring::AiFacilityAutomaticRecord> m_record;
  bool m_loading = false;
  std::optional<QString> m_error;
  QVBoxLayout *m_layout = nullptr;
  QWidget *m_view = nullptr;
  QWidget *m_formScreen = nullptr;
  QString m_formKey;
  async::Generation m_generation;
};

// The picker "选择要补充的自动运行记录": the panel in pick mode in the business detail surface,
// answering the chosen record's id, or none when it is closed without a choice.
QCoro::Task<std::optional<qint64>> pickAutomaticRecord(QWidget *context, WorkBusinessAutomaticRecordsInput input);
// The page "设备自动运行记录" of one business row's facility and object.
[[nodiscard]] QWidget *automaticRecordsPage(WorkBusinessAutomaticRecordsInput input, const QString &title = {});

}  // namespace veltro::business
