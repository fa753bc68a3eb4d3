#pragma once
// Small pieces the rule and template editors share on the configuration editor dialog: checks of
// controls that are not text inputs (object selects, dropdowns, lists), run before the frame's own
// validation, and a few labelled rows.

#include "foundation/json/json.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace veltro::members {
class ConfigurationEditorDialog;
}

namespace veltro::rules {

// "保存设置" first runs `check` (every control shows its own message; false keeps the dialog open),
// then the frame's validation of the text inputs and the reason.
void addEditorCheck(members::ConfigurationEditorDialog *dialog, std::function<bool()> check);

// A wrapping text line in a text style; the error form uses the error colour.
[[nodiscard]] QLabel *editorText(const QString &text, QWidget *parent = nullptr, const QString &name = {});
[[nodiscard]] QLabel *editorError(const QString &text, QWidget *parent = nullptr, const QString &name = {});
[[nodiscard]] QLabel *editorCaption(const QString &text, QWidget *parent = nullptr);

// A switch row (a check box) whose toggles call `onToggled`; Space toggles it.
[[nodiscard]] QWidget *editorSwitch(const QString &label, bool on, std::function<void(bool)> onToggled,
                                    QWidget *parent = nullptr, const QString &name = {});

// A flow of selectable chips, selected while `selected(key)`; `onToggled(key, on)` on each toggle.
[[nodiscard]] QWidget *editorChips(const QList<std::pair<QString, QString>> &entries,
                                   const std::function<bool(const QString &)> &selected,
                                   std::function<void(const QString &, bool)> onToggled, QWidget *parent = nullptr,
                                   const QString &name = {});

}  // namespace veltro::rules
