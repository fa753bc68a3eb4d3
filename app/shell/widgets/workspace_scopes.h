#pragma once
// Two page-level scopes that workspace pages ask. Neither is placed anywhere in this client: a
// page always keeps the names it is given and draws its own primary header.

#include <QString>

class QWidget;

namespace veltro::shell {

struct WorkspaceDisplayLabels {
  // The display name of a workspace: the name itself, since no scope overrides it.
  [[nodiscard]] static QString name(const QWidget *context, const QString &name);
};

struct WorkspacePagePresentationScope {
  // Whether an on-screen keyboard covers part of the window.
  [[nodiscard]] static bool isKeyboardVisible(const QWidget *context);
  // Always false: a workspace page draws its own primary header.
  [[nodiscard]] static bool primaryHeaderOwnedByParent(const QWidget *context);
};

}  // namespace veltro::shell
