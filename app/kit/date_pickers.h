#pragma once
// The date, time and date-range pickers: awaitable dialogs over the window (DialogHost), each with
// "取消" and "确定". Enter confirms, Escape cancels; they answer none when cancelled.
//
//   const std::optional<QDate> day = co_await showDatePicker(this, today, QDate(1, 1, 1), QDate(9999, 12, 31));
//   if (!guard) co_return;   // resumes from the event loop; the caller may be gone
//
// Element keys: "date-picker" (its calendar "date-picker-calendar"), "time-picker" (its hour and
// minute boxes "time-picker-hour", "time-picker-minute"), "date-range-picker" (its calendar
// "date-range-picker-calendar", showing the chosen days "date-range-picker-label"); the buttons
// "<key>-ok" and "<key>-cancel".

#include <QDate>
#include <QPointer>
#include <QTime>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

namespace veltro::kit {

struct DateRangeChoice {
  QDate first;
  QDate last;
  friend bool operator==(const DateRangeChoice &, const DateRangeChoice &) = default;
};

[[nodiscard]] QCoro::Task<std::optional<QDate>> showDatePicker(QWidget *context, QDate initial, QDate first, QDate last,
                                                               QString helpText = {});
[[nodiscard]] QCoro::Task<std::optional<QTime>> showTimePicker(QWidget *context, QTime initial);
[[nodiscard]] QCoro::Task<std::optional<DateRangeChoice>> showDateRangePicker(QWidget *context,
                                                                              std::optional<DateRangeChoice> initial,
                                                                              QDate first, QDate last,
                                                                              QString helpText = {});

}  // namespace veltro::kit
