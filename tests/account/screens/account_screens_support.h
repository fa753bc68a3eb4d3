#pragma once
// Helpers of the account view tests: the application's context over the account state under test,
// wired as the composition root wires it, a shown host window, finders for the open dialogs and
// pop-ups, and typing and clicking by element key.

#include "layout_walker.h"
#include "app_context.h"
#include "auth_test_support.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <QtTest/QtTest>

#include <memory>

namespace veltro::test::account_views {

// The context of the harness's account state, activity registry and clock, with the screens the
// composition root registers (installScreens). Extra dependencies (the chrome, the session services) may
// be given in `dependencies`; its account state, registry and clock are replaced by the harness's.
std::unique_ptr<AppContext> makeContext(auth::Harness &harness, AppContext::Dependencies dependencies = {});
// A window of the given size, shown.
std::unique_ptr<QWidget> makeHost(QSize size = QSize(1200, 800));

// The newest open widget of type T named `name` (empty: any) under `root`, or null. Widgets that
// are hidden or waiting for deletion are skipped.
template <class T>
T *findOpen(const QWidget *root, const QString &name = QString()) {
  T *found = nullptr;
  for (T *candidate : root->findChildren<T *>(name)) {
    if (candidate->isVisible()) found = candidate;
  }
  return found;
}

// Types into the line edit named `name` under `root`, replacing its text.
void typeInto(QWidget *root, const QString &name, const QString &text);
// Clicks the button named `name` under `root` with the mouse; false when there is none or it is
// hidden or disabled.
[[nodiscard]] bool click(QWidget *root, const QString &name);
// The text of the label named `name` under `root` (empty when absent or hidden).
[[nodiscard]] QString labelText(const QWidget *root, const QString &name);
using veltro::test::grabPicture;

}  // namespace veltro::test::account_views
