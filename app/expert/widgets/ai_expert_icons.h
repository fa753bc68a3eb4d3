#pragma once
// The expert screen's line icons, painted on the kit's icon painter (the kit has no glyph for them).

#include <QColor>
#include <QIcon>

class QWidget;

namespace veltro::expert {

enum class AiExpertGlyph {
  Back, History, AddComment, Send, Stop, Copy, BookmarkAdd, BookmarkAdded, Hourglass, EditNote, TaskDone,
  LightBulb, OpenFolder, Verified, Warning, Search
};

[[nodiscard]] QIcon aiExpertIcon(AiExpertGlyph glyph, const QColor &color, int size);

// Fades `widget` in over `durationMs` (nothing when the kit's animations are off); the effect goes
// when the fade ends, so a settled view paints without it.
void aiExpertFadeIn(QWidget *widget, int durationMs);

}  // namespace veltro::expert
