#include "kit/tokens.h"

// Every kind of literal, one a line; the margins' literal stands on a continuation line.
void buildFilePage(QVBoxLayout *root, QLabel *title, QWidget *card) {
  root->setSpacing(8);
  root->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16, 12);
  card->setFixedSize(QSize(24, 24));
  title->setMaximumWidth(title->width() - 2 * kit::tokens::kSpace8 - 4);
  QColor warning(255, 0, 0);
  const QColor ink = QColor::fromRgba(0xFF3C4043);
  card->setStyleSheet(QStringLiteral("color: #0F766E;"));
}
