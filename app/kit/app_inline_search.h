#pragma once
// A search bar inside a page: a search icon, the hint and the text, and a clear button while there
// is text. Typing reports each change; the keyboard's action key submits.

#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QLineEdit;
class QToolButton;

namespace veltro::kit {

class AppInlineSearch : public QWidget {
  Q_OBJECT

 public:
  using TextCallback = std::function<void(const QString &text)>;

  // `onChanged` is required; the field starts with `initialText`. Callers that keep the text
  // elsewhere read and write it through text() / setText() or lineEdit().
  AppInlineSearch(const QString &hint, TextCallback onChanged, QWidget *parent = nullptr,
                  const QString &initialText = {});

  void setOnSubmitted(TextCallback onSubmitted) { m_onSubmitted = std::move(onSubmitted); }
  void setOnClear(std::function<void()> onClear) { m_onClear = std::move(onClear); }
  // The list of results under the field: Down moves into it (at its current row, else the first) and
  // Enter (unless the field submits its text) opens that row, so the results are reachable without the mouse.
  void setResults(QAbstractItemView *results);

  [[nodiscard]] QString text() const;
  void setText(const QString &text);
  [[nodiscard]] QLineEdit *lineEdit() const { return m_edit; }
  [[nodiscard]] QToolButton *clearButton() const { return m_clear; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void refresh();

  TextCallback m_onChanged;
  TextCallback m_onSubmitted;
  std::function<void()> m_onClear;
  QLineEdit *m_edit = nullptr;
  QToolButton *m_clear = nullptr;
  QPointer<QAbstractItemView> m_results;
};

}  // namespace veltro::kit
