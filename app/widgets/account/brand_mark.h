#pragma once
// The brand mark at the top of the account dialogs and the account drawer.

class QWidget;

namespace veltro::account {

// A square mark of `size` logical pixels.
[[nodiscard]] QWidget *createBrandMark(int size, QWidget *parent = nullptr);

}  // namespace veltro::account
