#pragma once
// Chips: compact buttons for filters, choices, actions and entered values.
//   Filter: toggles on click and shows a check mark while selected.
//   Choice: selected on click; a ChipRow keeps one choice selected at a time.
//   Action: a button; clicked() only.
//   Input:  an entered value with a delete button ("chip-delete") that emits deleteRequested().
// The look comes from the stylesheet (kitRole "chip", property "selected").

#include <QAbstractButton>
#include <QIcon>
#include <QVariant>

namespace veltro::kit {

class Chip : public QAbstractButton {
  Q_OBJECT
  Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY selectedChanged)

 public:
  enum class Kind { Filter, Choice, Action, Input };

  Chip(Kind kind, const QString &text, QWidget *parent = nullptr);

  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] bool isSelected() const { return isChecked(); }
  void setSelected(bool selected) { setChecked(selected); }

  void setLeadingIcon(const QIcon &icon);
  [[nodiscard]] QIcon leadingIcon() const { return m_leadingIcon; }
  // Input chips are deletable by default; others may be made so.
  void setDeletable(bool deletable);
  [[nodiscard]] bool isDeletable() const;
  [[nodiscard]] QAbstractButton *deleteButton() const { return m_delete; }

  // A value the owner can recognise the chip by (ChipRow reports selections by it).
  void setValue(const QVariant &value) { m_value = value; }
  [[nodiscard]] QVariant value() const { return m_value; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void selectedChanged(bool selected);
  void deleteRequested();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void nextCheckState() override;

 private:
  [[nodiscard]] bool showsLeading() const;
  void placeDeleteButton();

  Kind m_kind;
  QIcon m_leadingIcon;
  QAbstractButton *m_delete = nullptr;
  QVariant m_value;
};

}  // namespace veltro::kit
