/*
 * Keeps a list of chips beside the flow layout that places them, and turns their toggles into one
 * selection. Chip signals pass through onChipToggled, which enforces the single choice and then
 * reports. While the row itself changes chips, m_updating mutes that path, so one click gives one
 * selectionChanged.
 */
#include "kit/chip_row.h"

#include "kit/flow_layout.h"
#include "kit/tokens.h"

namespace veltro::kit {

ChipRow::ChipRow(QWidget *parent)
    : QWidget(parent), m_layout(new FlowLayout(this, tokens::kChipSpacing, tokens::kChipRunSpacing)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy policy = sizePolicy();
  // Chips wrap, so the height depends on the width; a parent layout asks for it only when the
  // policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

ChipRow::~ChipRow() {
  // The chips die after this body, as children; their signals must not reach the row any more.
  for (Chip *chip : std::as_const(m_chips)) chip->disconnect(this);
}

Chip *ChipRow::addChip(Chip *chip) {
  // A chip already in the row is returned as it is; connecting it twice would double its signals.
  if (!chip || m_chips.contains(chip)) return chip;
  m_chips.append(chip);
  m_layout->addWidget(chip);
  // Read by Chip::nextCheckState, where it matters to choice chips only. It is false just in
  // Single mode without empty selection.
  chip->setProperty("allowDeselect", m_mode != SelectionMode::Single || m_allowEmpty);
  connect(chip, &Chip::toggled, this, [this, chip](bool on) { onChipToggled(chip, on); });
  connect(chip, &Chip::clicked, this, [this, chip] { Q_EMIT chipClicked(chip); });
  connect(chip, &Chip::deleteRequested, this, [this, chip] { Q_EMIT chipDeleteRequested(chip); });
  // By this signal the Chip part is already gone, so the pointer serves only to find the entry and
  // is not dereferenced.
  connect(chip, &QObject::destroyed, this, [this, chip] { m_chips.removeAll(chip); });
  return chip;
}

Chip *ChipRow::addChip(Chip::Kind kind, const QString &text, const QVariant &value, const QString &objectName) {
  auto *chip = new Chip(kind, text, this);
  chip->setValue(value);
  chip->setObjectName(objectName);
  return addChip(chip);
}

void ChipRow::removeChip(Chip *chip) {
  // Nothing removed means a null or foreign chip, which is left alone.
  if (!m_chips.removeAll(chip)) return;
  const bool wasSelected = chip->isSelected();
  m_layout->removeWidget(chip);
  // Deletion comes later, so the chip is cut off now and cannot signal a row that no longer lists
  // it.
  chip->disconnect(this);
  chip->deleteLater();
  if (wasSelected) Q_EMIT selectionChanged();
}

void ChipRow::clear() {
  const QList<Chip *> chips = m_chips;
  bool anySelected = false;
  for (Chip *chip : chips) {
    anySelected = anySelected || chip->isSelected();
    m_layout->removeWidget(chip);
    chip->disconnect(this);
    chip->deleteLater();
  }
  m_chips.clear();
  if (anySelected) Q_EMIT selectionChanged();
}

Chip *ChipRow::chipForValue(const QVariant &value) const {
  for (Chip *chip : m_chips) {
    if (chip->value() == value) return chip;
  }
  return nullptr;
}

void ChipRow::setSelectionMode(SelectionMode mode) {
  m_mode = mode;
  for (Chip *chip : std::as_const(m_chips)) chip->setProperty("allowDeselect", m_mode != SelectionMode::Single || m_allowEmpty);
  if (mode == SelectionMode::Single) {
    // Keep the first selected one.
    bool kept = false;
    m_updating = true;
    for (Chip *chip : std::as_const(m_chips)) {
      if (!chip->isSelected()) continue;
      if (kept) chip->setSelected(false);
      kept = true;
    }
    m_updating = false;
  }
}

void ChipRow::setEmptySelectionAllowed(bool allowed) {
  m_allowEmpty = allowed;
  // Runs the mode again to refresh each chip's allowDeselect.
  setSelectionMode(m_mode);
}

QVariantList ChipRow::selectedValues() const {
  QVariantList values;
  for (const Chip *chip : m_chips) {
    if (chip->isSelected()) values.append(chip->value());
  }
  return values;
}

QList<Chip *> ChipRow::selectedChips() const {
  QList<Chip *> selected;
  for (Chip *chip : m_chips) {
    if (chip->isSelected()) selected.append(chip);
  }
  return selected;
}

void ChipRow::setSelectedValues(const QVariantList &values) {
  m_updating = true;
  bool taken = false;
  for (Chip *chip : std::as_const(m_chips)) {
    bool on = values.contains(chip->value());
    if (m_mode == SelectionMode::Single && on) {
      // In Single mode the first match in row order wins, not the first in the list: for chips A,
      // B and values {B, A}, A is selected and B is not.
      on = !taken;
      taken = true;
    }
    chip->setSelected(on);
  }
  m_updating = false;
}

void ChipRow::setSpacing(int spacing, int runSpacing) {
  m_layout->setSpacing(spacing);
  m_layout->setRunSpacing(runSpacing);
}

void ChipRow::onChipToggled(Chip *chip, bool selected) {
  if (m_updating) return;
  if (m_mode == SelectionMode::Single && selected) {
    // Each setSelected(false) below calls back into this method; the flag ends those calls at
    // once.
    m_updating = true;
    for (Chip *other : std::as_const(m_chips)) {
      if (other != chip && other->isSelected()) other->setSelected(false);
    }
    m_updating = false;
  }
  Q_EMIT selectionChanged();
}

}  // namespace veltro::kit
