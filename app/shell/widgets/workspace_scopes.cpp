/*
 * Answers two of the page questions with fixed results and takes the third from Qt's input method.
 */
#include "shell/widgets/workspace_scopes.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace veltro::shell {

QString WorkspaceDisplayLabels::name(const QWidget *, const QString &name) { return name; }

bool WorkspacePagePresentationScope::isKeyboardVisible(const QWidget *) {
  const QInputMethod *input = QGuiApplication::inputMethod();
  // Being visible is not enough: a keyboard with an empty rectangle covers nothing.
  return input && input->isVisible() && input->keyboardRectangle().height() > 0;
}

bool WorkspacePagePresentationScope::primaryHeaderOwnedByParent(const QWidget *) { return false; }

}  // namespace veltro::shell
