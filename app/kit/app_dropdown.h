#pragma once
// Choosers on the shared menu: AppDropdownButton shows the chosen entry with an expand icon and
// opens a menu of checked entries; AppDropdownButtonFormField puts it in a form field with a
// decoration, an error text and a validator that runs when the form asks.

#include "kit/app_menu.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace veltro::kit {

struct AppDropdownItem {
  QVariant value;
  QString label;
};

class AppDropdownButton : public QWidget {
  Q_OBJECT

 public:
  using OnChanged = std::function<void(const QVariant &value)>;
  // The text to show for the selected entry (by index); none falls back to the entry's label.
  using SelectedItemBuilder = std::function<std::optional<QString>(int index)>;

  explicit AppDropdownButton(QWidget *parent = nullptr);

  void setItems(const QList<AppDropdownItem> &items);
  [[nodiscard]] const QList<AppDropdownItem> &items() const { return m_items; }
  void setValue(const QVariant &value);
  [[nodiscard]] const QVariant &value() const { return m_value; }
  // Absent: read-only (the menu cannot open).
  void setOnChanged(OnChanged onChanged);
  void setSelectedItemBuilder(SelectedItemBuilder builder);
  // The text style of the shown value (body large unless given).
  void setTextFont(const QFont &font);
  void setExpanded(bool expanded);
  void setDense(bool dense);
  void setItemHeight(int height) { m_itemHeight = height; }
  // A view shown below the row (the dropdown takes it).
  void setUnderline(QWidget *underline);
  // The field the dropdown sits in: the menu opens against it and is at least as wide.
  void setField(QWidget *field);

  // First entry whose value equals the value, else -1.
  [[nodiscard]] int selectedIndex() const;
  [[nodiscard]] bool isChooserEnabled() const;
  [[nodiscard]] QString shownText() const;
  [[nodiscard]] AppPopupMenuButton *menuButton() const { return m_button; }
  // The width limits of the menu: at least the field's width (the dropdown's own without a field),
  // and as wide as its longest entry needs within the window.
  [[nodiscard]] AppMenuConstraints menuConstraints() const;

 Q_SIGNALS:
  void openChanged(bool isOpen);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void rebuild();

  QList<AppDropdownItem> m_items;
  QVariant m_value;
  OnChanged m_onChanged;
  SelectedItemBuilder m_selectedItemBuilder;
  bool m_expanded = false;
  bool m_dense = false;
  int m_itemHeight = 48;
  AppPopupMenuButton *m_button = nullptr;
  QWidget *m_row = nullptr;
  QLabel *m_text = nullptr;
  QLabel *m_expandIcon = nullptr;
  QPointer<QWidget> m_underline;
  QPointer<QWidget> m_field;
};

// A dropdown in a form field. It never validates on its own: validate() runs when the form asks.
class AppDropdownButtonFormField : public QWidget {
  Q_OBJECT

 public:
  using Validator = std::function<QString(const QVariant &value)>;  // empty text: valid

  struct Decoration {
    QString labelText;
    QString hintText;
    QString helperText;
  };

  AppDropdownButtonFormField(const QList<AppDropdownItem> &items, AppDropdownButton::OnChanged onChanged,
                             const QVariant &initialValue, QWidget *parent = nullptr);

  void setDecoration(const Decoration &decoration);
  void setValidator(Validator validator) { m_validator = std::move(validator); }
  void setDense(bool dense);
  void setExpanded(bool expanded);
  void setItemHeight(int height);
  // A rebuild with another initial value: the field's value becomes it.
  void setInitialValue(const QVariant &value);
  void setItems(const QList<AppDropdownItem> &items);

  [[nodiscard]] const QVariant &value() const { return m_value; }
  // No entry's value equals the field's value.
  [[nodiscard]] bool isEmpty() const;
  [[nodiscard]] bool isFieldEnabled() const;
  [[nodiscard]] bool isOpen() const { return m_open; }
  [[nodiscard]] QString errorText() const { return m_error; }
  [[nodiscard]] AppDropdownButton *dropdown() const { return m_dropdown; }

  // Runs the validator and shows its text; true when valid.
  bool validate();
  void reset();

  // Stores the value in the field, then reports it.
  void didChange(const QVariant &value);
  void setOpen(bool isOpen);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void refresh();

  QList<AppDropdownItem> m_items;
  AppDropdownButton::OnChanged m_onChanged;
  QVariant m_initialValue;
  QVariant m_value;
  Validator m_validator;
  Decoration m_decoration;
  QString m_error;
  bool m_open = false;
  AppDropdownButton *m_dropdown = nullptr;
  QLabel *m_label = nullptr;
  QLabel *m_hint = nullptr;
  QLabel *m_message = nullptr;
};

}  // namespace veltro::kit
