#include "kit/tokens.h"

// Named sizes, zero margins, line counts, named colours and colours computed from floats pass.
void buildFilePage(QVBoxLayout *root, QLabel *title, QWidget *card) {
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(kit::tokens::kSpace8);
  title->setMaximumHeight(QWIDGETSIZE_MAX);
  card->setFixedSize(QSize(kit::tokens::kIconSize, kit::tokens::kIconSize));
  card->setMinimumWidth(0.0);
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 3 + kit::tokens::kSpace4 / 2);
  card->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(kit::tokens::kSeedColor).name()));
  const QColor mixed = QColor::fromRgbF(1 - 0.08 * card->palette().base().color().redF(), 1, 1);
}
