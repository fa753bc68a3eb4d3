#pragma once
// The small pieces the project and asset pages are made of: a heading with a button, a material
// row, a date row, an expandable section that keeps its state while its page lives, and the error
// line.

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace veltro::kit {
class Button;
}

namespace veltro::projects {

// A heading; with `button` given, the button sits at its end (the heading takes ownership).
[[nodiscard]] QWidget *projectHeading(const QString &title, QWidget *button = nullptr);
[[nodiscard]] kit::Button *projectTextButton(const QString &text, const QString &key, QIcon icon = {});
[[nodiscard]] QLabel *projectNote(const QString &text, const QString &key = {});
[[nodiscard]] QLabel *projectErrorLine(const QString &key);
// A multi-line input as high as its text, between `minLines` and `maxLines` lines (it scrolls
// beyond), following every change.
void fitTextLines(QPlainTextEdit *edit, int minLines, int maxLines);

// A row of one file: a document icon, its name (at most two lines) and a chevron, or `trailing`
// where given. A click opens it.
class ProjectMaterialRow : public QPushButton {
  Q_OBJECT

 public:
  ProjectMaterialRow(const QString &name, const QString &key, QWidget *trailing = nullptr, QWidget *parent = nullptr);
  [[nodiscard]] QString name() const { return m_name->text(); }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 private:
  QLabel *m_name = nullptr;
  QWidget *m_trailing = nullptr;
};

// A row of a label over its value with an icon at its end (a calendar by default, none for a null
// icon); clicks when enabled.
class ProjectDateRow : public QPushButton {
  Q_OBJECT

 public:
  ProjectDateRow(const QString &label, const QString &value, const QString &key, QWidget *parent = nullptr);
  ProjectDateRow(const QString &label, const QString &value, const QString &key, const QIcon &icon, QWidget *parent = nullptr);
  [[nodiscard]] QString value() const { return m_value->text(); }
  [[nodiscard]] QSize sizeHint() const override;

 private:
  void addMark(const QIcon &icon);

  QLabel *m_value = nullptr;
};

// A titled area that opens and closes on its header; its state lives in the page (`open`).
class ProjectExpandable : public QWidget {
  Q_OBJECT

 public:
  ProjectExpandable(const QString &title, const QString &key, bool *open, QIcon icon = {}, QWidget *parent = nullptr);
  [[nodiscard]] QVBoxLayout *contentLayout() const { return m_contentLayout; }
  [[nodiscard]] QWidget *content() const { return m_content; }
  [[nodiscard]] QToolButton *header() const { return m_header; }
  void setTitle(const QString &title);

 private:
  void apply();

  bool *m_open;
  QToolButton *m_header = nullptr;
  QWidget *m_content = nullptr;
  QVBoxLayout *m_contentLayout = nullptr;
};

}  // namespace veltro::projects
