#pragma once
// The input controls of the business entry editor and the requirements editor: a date control
// (the date or "未设置", "今天", a calendar button and "清除") and a labelled multi-line text that
// grows with its text. They keep no business state: the owner hands in the text and hears edits.
//
// Element keys: the date control "<key>" with its value "<key>-value", buttons "<key>-today",
// "<key>-calendar" and "<key>-clear"; the multi-line field's input "<key>".

#include <QDate>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace veltro::kit {
class Button;
}

namespace veltro::business {

class EntryDateControl : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString key;
    QString label;
    QString calendarText = QStringLiteral("日历");
    QDate first = QDate(1990, 1, 1);
    QDate last = QDate(2200, 1, 1);
    bool clearable = true;
    // The shown form of the stored text (the text itself when not given).
    std::function<QString(const QString &)> display;
    // "今天" and the picker's fallback: the machine's local date.
    std::function<QDate()> today;
    // Checked again after the picker closed.
    std::function<bool()> isCurrent;
  };

  explicit EntryDateControl(Options options, QWidget *parent = nullptr);

  void setText(const QString &text);
  [[nodiscard]] const QString &text() const { return m_text; }
  [[nodiscard]] kit::Button *calendarButton() const { return m_calendar; }
  void setEditable(bool editable);
  // The calendar, as its button opens it.
  void openCalendar();

 Q_SIGNALS:
  // "yyyy-MM-dd" (the year unpadded), or the empty text for "清除".
  void picked(const QString &date);

 private:
  void refresh();

  Options m_options;
  QString m_text;
  QLabel *m_value = nullptr;
  kit::Button *m_today = nullptr;
  kit::Button *m_calendar = nullptr;
  kit::Button *m_clear = nullptr;
  bool m_editable = true;
  bool m_picking = false;
};

// A text box of `minLines` to `maxLines` lines that grows with its text; Tab leaves it.
class EntryTextArea : public QPlainTextEdit {
  Q_OBJECT

 public:
  EntryTextArea(int minLines, int maxLines, QWidget *parent = nullptr);
  // Replaces the text only when it differs (the cursor stays put while typing).
  void setTextKeepingCursor(const QString &text);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 private:
  int m_min;
  int m_max;
};

// A label over an EntryTextArea.
class EntryMultilineField : public QWidget {
  Q_OBJECT

 public:
  EntryMultilineField(const QString &key, const QString &label, const QString &text, int minLines, int maxLines,
                      QWidget *parent = nullptr);
  [[nodiscard]] EntryTextArea *input() const { return m_input; }
  void setHint(const QString &hint);

 Q_SIGNALS:
  void edited(const QString &text);

 private:
  EntryTextArea *m_input = nullptr;
};

// The date of "yyyy-MM-dd" (an unpadded year allowed), invalid otherwise.
[[nodiscard]] QDate entryDateOf(const QString &text);
[[nodiscard]] QString entryDateText(const QDate &date);

}  // namespace veltro::business
