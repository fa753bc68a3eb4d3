/*
 * Provides a date control and a growing text input for entry forms, with the helpers that turn
 * dates into text and back. The date control does not change its own value: its buttons only emit
 * picked(), and the shown date changes once the owner calls setText(). The text area derives its
 * height from its wrapped lines between two limits; the multi-line field puts a caption above it
 * and passes text changes on as edited().
 */
#include "business/widgets/enterprise_entry_controls.h"

#include "foundation/async/guarded.h"
#include "kit/button.h"
#include "kit/date_pickers.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

// Reads the day out of a date or date-time text. Everything from the first space is cut, and
// left(2) drops a tail after the day, so "2026-10-31 08:00" and "2026-10-31T08:00" both give 31
// October 2026; "2026-1-5" is read as well. Without exactly three numeric parts the result is
// null, and 2026-02-30 gives an invalid date, so callers have to test isValid().
QDate entryDateOf(const QString &text) {
  QString day = text.trimmed();
  const qsizetype blank = day.indexOf(QLatin1Char(' '));
  if (blank >= 0) day = day.left(blank);
  const QStringList parts = day.split(QLatin1Char('-'));
  if (parts.size() != 3) return {};
  bool a = false;
  bool b = false;
  bool c = false;
  const QDate date(parts[0].toInt(&a), parts[1].left(2).toInt(&b), parts[2].left(2).toInt(&c));
  return a && b && c ? date : QDate();
}

// Month and day are padded to two digits: 5 January 2026 becomes "2026-01-05", which entryDateOf()
// reads back. The date must be valid, since a null one would come out as "0-00-00".
QString entryDateText(const QDate &date) {
  return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.day(), 2, 10, QLatin1Char('0'));
}

// ---- EntryDateControl ----

EntryDateControl::EntryDateControl(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options)) {
  setObjectName(m_options.key);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace4);
  auto *label = new QLabel(m_options.label, this);
  label->setObjectName(m_options.key + QStringLiteral("-label"));
  label->setWordWrap(true);
  label->setFont(kit::Theme::current().font(kit::TextRole::LabelLarge));
  layout->addWidget(label);
  auto *row = new QWidget(this);
  auto *flow = new kit::FlowLayout(row, 8, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  m_value = new QLabel(row);
  m_value->setObjectName(m_options.key + QStringLiteral("-value"));
  m_value->setMinimumHeight(kit::buttonHeight(kit::ButtonSize::Medium));
  flow->addWidget(m_value);
  m_today = new kit::Button(QStringLiteral("今天"), kit::ButtonVariant::Text, row);
  m_today->setObjectName(m_options.key + QStringLiteral("-today"));
  flow->addWidget(m_today);
  m_calendar = new kit::Button(m_options.calendarText, kit::ButtonVariant::Outlined, row);
  m_calendar->setObjectName(m_options.key + QStringLiteral("-calendar"));
  m_calendar->setIcon(kit::lineIcon(kit::Icon::Calendar, kit::Theme::current().colors().primary, 18));
  m_calendar->setAccessibleName(m_options.label + QStringLiteral(" ") + m_options.calendarText);
  flow->addWidget(m_calendar);
  m_clear = new kit::Button(kit::texts::clear(), kit::ButtonVariant::Text, row);
  m_clear->setObjectName(m_options.key + QStringLiteral("-clear"));
  flow->addWidget(m_clear);
  // The flow puts its items at the top of a line: the date is as tall as the buttons beside it.
  m_value->setMinimumHeight(std::max({m_value->minimumHeight(), m_today->sizeHint().height(),
                                      m_calendar->sizeHint().height(), m_clear->sizeHint().height()}));
  layout->addWidget(row);
  connect(m_today, &QPushButton::clicked, this, [this] {
    // The owner may supply the current day; otherwise the system date counts. openCalendar()
    // follows the same rule.
    const QDate today = m_options.today ? m_options.today() : QDate::currentDate();
    Q_EMIT picked(entryDateText(today));
  });
  connect(m_calendar, &QPushButton::clicked, this, &EntryDateControl::openCalendar);
  connect(m_clear, &QPushButton::clicked, this, [this] { Q_EMIT picked(QString()); });
  refresh();
}

void EntryDateControl::setText(const QString &text) {
  if (m_text == text) return;
  m_text = text;
  refresh();
}

void EntryDateControl::setEditable(bool editable) {
  m_editable = editable;
  refresh();
}

void EntryDateControl::refresh() {
  // `display` changes only what is shown. Whether there is something to clear is decided by the
  // stored text, and an empty result shows the "not set" wording.
  const QString shown = m_options.display ? m_options.display(m_text) : m_text;
  m_value->setText(shown.isEmpty() ? QStringLiteral("未设置") : shown);
  m_today->setVisible(m_editable);
  m_calendar->setVisible(m_editable);
  m_clear->setVisible(m_editable && m_options.clearable && !m_text.isEmpty());
}

void EntryDateControl::openCalendar() {
  // m_picking allows one calendar at a time, so a second press while it is open does nothing.
  if (m_picking || !m_editable) return;
  m_picking = true;
  const QPointer<EntryDateControl> self(this);
  const QDate today = m_options.today ? m_options.today() : QDate::currentDate();
  QDate initial = entryDateOf(m_text);
  if (!initial.isValid()) initial = today;
  // Today or the stored day may lie outside the range: with a first day of 2020-01-01, the text
  // "2019-05-01" opens the calendar at 2020-01-01. std::clamp requires that first is not after
  // last.
  initial = std::clamp(initial, m_options.first, m_options.last);
  // The values are passed as parameters because a coroutine copies those into its own frame.
  // Captures would live in the temporary lambda, which is gone at the end of this statement while
  // the calendar is still open.
  async::runDetached([](QPointer<EntryDateControl> self, QDate initial, QDate first, QDate last) -> QCoro::Task<> {
    const std::optional<QDate> day = co_await kit::showDatePicker(self, initial, first, last);
    // The control may have been destroyed during the wait. The flag is cleared before the other
    // exits, so the calendar can be opened again after a cancel.
    if (!self) co_return;
    self->m_picking = false;
    // No day means the calendar was cancelled. `isCurrent`, when set, can still turn down the day,
    // as the owner's state may have moved on meanwhile.
    if (!day || (self->m_options.isCurrent && !self->m_options.isCurrent())) co_return;
    Q_EMIT self->picked(entryDateText(*day));
  }(self, initial, m_options.first, m_options.last));
}

// ---- EntryTextArea ----

EntryTextArea::EntryTextArea(int minLines, int maxLines, QWidget *parent)
    : QPlainTextEdit(parent), m_min(minLines), m_max(maxLines) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // With a fixed vertical policy the layout takes the height from sizeHint(), so a changed
  // document size has to call updateGeometry() or the area would keep its old height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { updateGeometry(); });
}

void EntryTextArea::setTextKeepingCursor(const QString &text) {
  // setPlainText() resets the cursor and the undo history, so an equal text, such as the owner
  // echoing what was typed, is skipped.
  if (toPlainText() != text) setPlainText(text);
}

QSize EntryTextArea::sizeHint() const {
  // The layout of a plain text document measures its height in lines, not pixels. With limits 2
  // and 6, four wrapped lines, a line spacing of 20, a margin of 4 and a frame of 1, the height is
  // 80 + 8 + 2 + 4 = 94. Text beyond the upper limit scrolls.
  const qreal lines = std::clamp<qreal>(document()->documentLayout()->documentSize().height(), m_min, m_max);
  const int height = int(std::ceil(lines * fontMetrics().lineSpacing())) + int(2 * document()->documentMargin()) +
                     frameWidth() * 2 + 4;
  return QSize(QPlainTextEdit::sizeHint().width(), height);
}

// The minimum height equals the wanted height, so a tight layout can narrow the area but not cut
// off its lines.
QSize EntryTextArea::minimumSizeHint() const { return QSize(80, sizeHint().height()); }

// ---- EntryMultilineField ----

EntryMultilineField::EntryMultilineField(const QString &key, const QString &label, const QString &text, int minLines,
                                         int maxLines, QWidget *parent)
    : QWidget(parent) {
  // The plain key belongs to the input, so the surrounding widget takes a suffix.
  setObjectName(key + QStringLiteral("-container"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace4);
  auto *caption = new QLabel(label, this);
  caption->setObjectName(key + QStringLiteral("-label"));
  caption->setWordWrap(true);
  caption->setFont(kit::Theme::current().font(kit::TextRole::LabelLarge));
  layout->addWidget(caption);
  m_input = new EntryTextArea(minLines, maxLines, this);
  m_input->setObjectName(key);
  m_input->setAccessibleName(label);
  m_input->setPlainText(text);
  layout->addWidget(m_input);
  // Connected after the initial text is set, so filling the field is not reported as an edit.
  connect(m_input, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT edited(m_input->toPlainText()); });
}

void EntryMultilineField::setHint(const QString &hint) { m_input->setPlaceholderText(hint); }

}  // namespace veltro::business
