#pragma once
// One rule for the refusals of every form and dialog: a message stands at the field it is about
// (the field marked, the text under it), the first refused field in reading order is scrolled into
// view and takes the focus, and a message that goes away takes its room with it. The answer that
// refuses a decision ("通过修订", "提交") stands beside the button that asked for it.

class QAbstractButton;
class QLabel;
class QString;
class QWidget;

namespace veltro::kit {

// Marks `field` refused, or no longer. A field is any widget: an input, a picker, a row button or
// a block of controls; an input's border follows the theme's "error" property.
void markFieldError(QWidget *field, bool refused);
[[nodiscard]] bool hasFieldError(const QWidget *field);

// A message line for a field or a decision: small plain text in the error colour, wrapped, hidden
// while it holds nothing, so that it takes no room.
[[nodiscard]] QLabel *makeErrorLine(const QString &key, QWidget *parent = nullptr);
// Shows `message` in `line` (empty: hides it) and marks `field` (may be null) by it.
void setFieldError(QWidget *field, QLabel *line, const QString &message);

// The first refused field under `form` that shows, in reading order (the order of the layouts,
// not the one the widgets were made in); null when there is none.
[[nodiscard]] QWidget *firstFieldError(QWidget *form);
// Points the user at that field: it is scrolled into view whole and its control takes the focus
// (the field itself, else its first input or control). Returns the field, or null.
QWidget *revealFirstFieldError(QWidget *form);

// A decision's refused answer beside its button: `line`, which the caller placed beside or right
// under the button, shows `message` and is brought into view with the button, and the focus goes
// back to the button. An empty message clears the line.
void showDecisionError(QAbstractButton *button, QLabel *line, const QString &message);

}  // namespace veltro::kit
