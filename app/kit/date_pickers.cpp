/*
 * Builds a content widget, wraps it in a dialog with a cancel and a confirm button, and suspends
 * the calling coroutine until DialogHost reports how the dialog ended. A result of kOk reads the
 * answer from the widget; another result, or a widget destroyed in the meantime, yields an empty
 * optional. The range picker adds a small state machine over a single calendar, which reports
 * whether the range is complete so that the confirm button can follow it.
 */
#include "kit/date_pickers.h"

#include "kit/dialog.h"
#include "kit/dialog_host.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

namespace {

// The one dialog result that counts as an answer; the cancel button ends with QDialog::Rejected,
// which is 0.
constexpr int kOk = 1;

// The button keys are derived from the dialog's key, and showDateRangePicker finds its confirm
// button by the "-ok" name built here, so the suffix must stay the same in both places.
Dialog *pickerDialog(QWidget *context, const QString &key, const QString &title, QWidget *content) {
  auto *dialog = new Dialog(context);
  dialog->setObjectName(key);
  dialog->setTitle(title);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), key + QStringLiteral("-cancel"), QDialog::Rejected);
  dialog->addAction(kit::texts::ok(), key + QStringLiteral("-ok"), kOk, QStringLiteral("filled"));
  return dialog;
}

QCalendarWidget *calendar(const QString &key, QDate initial, QDate first, QDate last, QWidget *parent) {
  auto *view = new QCalendarWidget(parent);
  view->setObjectName(key);
  view->setAccessibleName(QStringLiteral("日历"));
  view->setGridVisible(false);
  view->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  view->setDateRange(first, last);
  // An invalid initial date, such as the null one the range picker passes without a choice,
  // selects today instead.
  view->setSelectedDate(initial.isValid() ? initial : QDate::currentDate());
  return view;
}

}  // namespace

QCoro::Task<std::optional<QDate>> showDatePicker(QWidget *context, QDate initial, QDate first, QDate last,
                                                 QString helpText) {
  QCalendarWidget *view = calendar(QStringLiteral("date-picker-calendar"), initial, first, last, nullptr);
  Dialog *dialog = pickerDialog(context, QStringLiteral("date-picker"),
                                helpText.isEmpty() ? QStringLiteral("选择日期") : helpText, view);
  // A double click or Enter on a day confirms it.
  QObject::connect(view, &QCalendarWidget::activated, dialog, [dialog] { dialog->done(kOk); });
  // The calendar can be destroyed while the coroutine is suspended; the guarded pointer then turns
  // null and the picker answers none instead of reading a dead widget.
  QPointer<QCalendarWidget> alive(view);
  const int result = co_await DialogHost::exec(dialog);
  if (result != kOk || !alive) co_return std::nullopt;
  co_return alive->selectedDate();
}

QCoro::Task<std::optional<QTime>> showTimePicker(QWidget *context, QTime initial) {
  auto *box = new QWidget;
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  // An invalid initial time starts the boxes at the current time.
  const QTime start = initial.isValid() ? initial : QTime::currentTime();
  auto *hour = new QSpinBox(box);
  hour->setObjectName(QStringLiteral("time-picker-hour"));
  hour->setAccessibleName(QStringLiteral("小时"));
  hour->setRange(0, 23);
  // Stepping up from 23 goes to 0. The minute box wraps the same way on its own, so going from 59
  // to 0 leaves the hour as it was.
  hour->setWrapping(true);
  hour->setValue(start.hour());
  auto *minute = new QSpinBox(box);
  minute->setObjectName(QStringLiteral("time-picker-minute"));
  minute->setAccessibleName(QStringLiteral("分钟"));
  minute->setRange(0, 59);
  minute->setWrapping(true);
  minute->setValue(start.minute());
  for (QSpinBox *spin : {hour, minute}) {
    spin->setAlignment(Qt::AlignCenter);
    spin->setMinimumWidth(88);
  }
  row->addWidget(hour);
  row->addWidget(new QLabel(QStringLiteral("时"), box));
  row->addWidget(minute);
  row->addWidget(new QLabel(QStringLiteral("分"), box));
  Dialog *dialog = pickerDialog(context, QStringLiteral("time-picker"), QStringLiteral("选择时间"), box);
  QPointer<QSpinBox> hourAlive(hour);
  QPointer<QSpinBox> minuteAlive(minute);
  const int result = co_await DialogHost::exec(dialog);
  if (result != kOk || !hourAlive || !minuteAlive) co_return std::nullopt;
  // Seconds are dropped: starting from 14:35:20 and confirming unchanged gives 14:35:00.
  co_return QTime(hourAlive->value(), minuteAlive->value());
}

namespace {

// One calendar: the first click chooses the first day, the second the last (in either order).
class RangeChooser : public QWidget {
 public:
  RangeChooser(std::optional<DateRangeChoice> initial, QDate first, QDate last) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("date-range-picker-label"));
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_label);
    m_calendar = calendar(QStringLiteral("date-range-picker-calendar"), initial ? initial->first : QDate(), first, last, this);
    layout->addWidget(m_calendar);
    // A given range counts as complete, with m_open left empty, so the next pick starts a new
    // range instead of extending this one.
    if (initial) m_range = initial;
    connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) { pick(day); });
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) { pick(day); });
    refresh();
  }

  // Alternates between two states. With no open day the pick becomes the open day and discards the
  // old range; with one it closes the range, sorted by date. Picking the 10th and then the 3rd
  // gives the 3rd to the 10th, and picking one day twice gives a range of that single day.
  void pick(QDate day) {
    if (!m_open) {
      m_open = day;
      m_range.reset();
    } else {
      m_range = DateRangeChoice{std::min(*m_open, day), std::max(*m_open, day)};
      m_open.reset();
    }
    refresh();
  }

  [[nodiscard]] const std::optional<DateRangeChoice> &range() const { return m_range; }
  // Called at the end of refresh with whether a range is complete. It is still empty during the
  // constructor's own refresh, so the owner must set the button's first state itself.
  std::function<void(bool)> onComplete;

 private:
  void refresh() {
    // A null date clears the formats of all days, which removes the marks of the previous range
    // before the new ones are set.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat marked;
    marked.setBackground(palette().color(QPalette::Highlight).lighter(170));
    if (m_range) {
      // Marks at most 400 days (offsets 0 to 399) to bound the work on a very long range. The
      // range itself is not cut, and the label still names its true last day.
      for (QDate day = m_range->first; day <= m_range->last && m_range->first.daysTo(day) < 400; day = day.addDays(1)) {
        m_calendar->setDateTextFormat(day, marked);
      }
      m_label->setText(m_range->first.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ") +
                       m_range->last.toString(QStringLiteral("yyyy-MM-dd")));
    } else if (m_open) {
      m_calendar->setDateTextFormat(*m_open, marked);
      m_label->setText(m_open->toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 …（请选择结束日期）"));
    } else {
      m_label->setText(QStringLiteral("请选择开始日期"));
    }
    if (onComplete) onComplete(m_range.has_value());
  }

  QCalendarWidget *m_calendar = nullptr;
  QLabel *m_label = nullptr;
  // The first day of a range still waiting for its last. At most one of m_open and m_range holds a
  // value.
  std::optional<QDate> m_open;
  std::optional<DateRangeChoice> m_range;
};

}  // namespace

QCoro::Task<std::optional<DateRangeChoice>> showDateRangePicker(QWidget *context, std::optional<DateRangeChoice> initial,
                                                                QDate first, QDate last, QString helpText) {
  auto *chooser = new RangeChooser(initial, first, last);
  Dialog *dialog = pickerDialog(context, QStringLiteral("date-range-picker"),
                                helpText.isEmpty() ? QStringLiteral("选择日期区间") : helpText, chooser);
  QPushButton *ok = dialog->findChild<QPushButton *>(QStringLiteral("date-range-picker-ok"));
  // Without an initial range the dialog opens with its confirm button disabled, until two picks
  // complete one.
  if (ok) ok->setEnabled(chooser->range().has_value());
  chooser->onComplete = [ok = QPointer<QPushButton>(ok)](bool complete) {
    if (ok) ok->setEnabled(complete);
  };
  QPointer<RangeChooser> alive(chooser);
  const int result = co_await DialogHost::exec(dialog);
  if (result != kOk || !alive) co_return std::nullopt;
  co_return alive->range();
}

}  // namespace veltro::kit
