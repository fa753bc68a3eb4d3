/*
 * Builds a modal sheet around a content widget, presents it over a host and delivers its value
 * through a one-shot result. open() constructs the sheet, finds the host and presents it; show()
 * does the same and awaits the result. Code inside the content reaches its sheet by walking up the
 * parents, and dismissing it completes m_result through onClosed(). The destructor completes it
 * when no dismissal had begun.
 */
#include "kit/bottom_sheet.h"

#include "kit/app_style.h"
#include "kit/modal_overlay.h"
#include "kit/tokens.h"

#include <QVBoxLayout>

namespace veltro::kit {

BottomSheet::BottomSheet(QWidget *content, const BottomSheetOptions &options)
    : OverlayPanel(content, options.dismissible) {
  setObjectName(options.objectName);
  setProperty(kRoleProperty, QStringLiteral("bottom-sheet"));
  setAccessibleName(options.accessibleName.isEmpty() ? options.objectName : options.accessibleName);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (options.showDragHandle) {
    auto *handleRow = new QHBoxLayout();
    handleRow->setContentsMargins(0, 22, 0, 22);
    auto *handle = new QFrame(this);
    handle->setObjectName(QStringLiteral("bottom-sheet-drag-handle"));
    handle->setProperty(kRoleProperty, QStringLiteral("drag-handle"));
    handle->setFixedSize(tokens::kDragHandleWidth, tokens::kDragHandleHeight);
    handleRow->addStretch(1);
    handleRow->addWidget(handle);
    handleRow->addStretch(1);
    layout->addLayout(handleRow);
  }
  if (content) {
    layout->addWidget(content, 1);
    // A content narrower than a sheet makes the sheet that narrow, so its sides stay even.
    if (content->maximumWidth() < QWIDGETSIZE_MAX) setMaximumWidth(content->maximumWidth());
  }
}

BottomSheet::~BottomSheet() {
  // Destroyed while open (its host died): the waiter resumes with no value.
  if (!isClosing()) m_result.complete(QVariant());
}

BottomSheet *BottomSheet::open(QWidget *anchor, QWidget *content, BottomSheetOptions options) {
  auto *sheet = new BottomSheet(content, options);
  QWidget *host = ModalOverlay::hostFor(anchor, options.useRootNavigator);
  if (!host) {
    // Nothing to draw over: the sheet is dismissed at once.
    sheet->dismiss();
    return sheet;
  }
  // The lambda holds options by reference, so it must run before open() returns.
  sheet->present(anchor, host, ModalOverlay::Placement::Bottom, options.routeName,
                 [&options](ModalOverlay *overlay) { overlay->setMaxHeightFactor(options.maxHeightFactor); });
  return sheet;
}

QCoro::Task<QVariant> BottomSheet::show(QWidget *anchor, QWidget *content, BottomSheetOptions options) {
  // Only the result is kept across the wait, not the sheet pointer, since the sheet may be
  // destroyed before the waiter resumes.
  const OneShot<QVariant> result = open(anchor, content, std::move(options))->result();
  co_return co_await result;
}

BottomSheet *BottomSheet::of(const QWidget *widget) {
  // Starts at the widget itself, so passing the sheet finds it; a null widget gives null.
  for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
    if (auto *sheet = qobject_cast<BottomSheet *>(w)) return sheet;
  }
  return nullptr;
}

bool BottomSheet::close(const QWidget *inside, const QVariant &result) {
  BottomSheet *sheet = of(inside);
  // A sheet already closing keeps its first value: a second close, as from a double click, returns
  // false.
  if (!sheet || sheet->isClosing()) return false;
  sheet->dismiss(result);
  return true;
}

}  // namespace veltro::kit
