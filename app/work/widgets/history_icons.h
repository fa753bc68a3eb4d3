#pragma once
// Line icons of the history lists that the kit's set lacks, drawn in the same stroke.
#include <QColor>
#include <QIcon>

namespace veltro::work {

enum class HistoryIcon { SelectAll, Archive, Unarchive, History, Checklist, ChatBubble, Work, Edit };

[[nodiscard]] QIcon historyIcon(HistoryIcon icon, const QColor &color, int size = 20);

}  // namespace veltro::work
