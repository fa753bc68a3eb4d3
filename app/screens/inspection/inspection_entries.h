#pragma once
// The inspection pages as the workspace placeholder offers them until the workspace shell builds
// them itself: the inspection tab ("环保迎检") and the AI self-check page ("AI自查"), each a page
// with its app bar around the workbench of the current identity context.

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace veltro {
class AppContext;
}

namespace veltro::inspection {

inline constexpr char16_t kInspectionWorkbenchRoute[] = u"inspection.workbench";
inline constexpr char16_t kInspectionSelfCheckRoute[] = u"inspection.self-check";

QCoro::Task<> openInspectionWorkbench(AppContext *context, QPointer<QWidget> from, bool selfCheck);

}  // namespace veltro::inspection
