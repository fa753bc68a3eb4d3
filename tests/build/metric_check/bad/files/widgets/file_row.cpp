// Allowed by an entry, but has no literal left.
void sizeFileRow(QWidget *row) { row->setFixedHeight(kit::tokens::kInputHeight); }
