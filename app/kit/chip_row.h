#pragma once
// A wrapping row of chips (FlowLayout) with optional single or multiple selection.

#include "kit/chip.h"

#include <QList>
#include <QVariantList>
#include <QWidget>

namespace veltro::kit {

class FlowLayout;

class ChipRow : public QWidget {
  Q_OBJECT

 public:
  // None: chips select themselves independently. Single: at most one selected at a time (and,
  // unless empty selection is allowed, a selected one stays selected when clicked). Multi: any.
  enum class SelectionMode { None, Single, Multi };

  explicit ChipRow(QWidget *parent = nullptr);
  ~ChipRow() override;

  Chip *addChip(Chip *chip);
  Chip *addChip(Chip::Kind kind, const QString &text, const QVariant &value, const QString &objectName);
  void removeChip(Chip *chip);
  void clear();
  [[nodiscard]] QList<Chip *> chips() const { return m_chips; }
  [[nodiscard]] Chip *chipForValue(const QVariant &value) const;

  void setSelectionMode(SelectionMode mode);
  [[nodiscard]] SelectionMode selectionMode() const { return m_mode; }
  void setEmptySelectionAllowed(bool allowed);
  [[nodiscard]] bool isEmptySelectionAllowed() const { return m_allowEmpty; }

  [[nodiscard]] QVariantList selectedValues() const;
  [[nodiscard]] QList<Chip *> selectedChips() const;
  // Sets the selection without emitting selectionChanged.
  void setSelectedValues(const QVariantList &values);

  void setSpacing(int spacing, int runSpacing);
  [[nodiscard]] FlowLayout *flowLayout() const { return m_layout; }

 Q_SIGNALS:
  void selectionChanged();
  void chipClicked(veltro::kit::Chip *chip);
  void chipDeleteRequested(veltro::kit::Chip *chip);

 private:
  void onChipToggled(Chip *chip, bool selected);

  FlowLayout *m_layout = nullptr;
  QList<Chip *> m_chips;
  SelectionMode m_mode = SelectionMode::None;
  bool m_allowEmpty = false;
  bool m_updating = false;
};

}  // namespace veltro::kit
