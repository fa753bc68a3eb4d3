/*
 * Builds the context and the visible window that account view tests need, then drives the widgets
 * in that window by object name. Typing, clicking and label reading look up their target through
 * findOpen, so a hidden widget counts as absent.
 */
#include "account_screens_support.h"

#include "app_composition.h"

#include <QDir>
#include <QLabel>

namespace veltro::test::account_views {

std::unique_ptr<AppContext> makeContext(auth::Harness &harness, AppContext::Dependencies dependencies) {
  // These three pointers replace what the caller set. The harness keeps ownership of the objects,
  // so it has to outlive the context.
  dependencies.auth = harness.auth.get();
  dependencies.activity = &harness.activity;
  dependencies.clock = &harness.clock;
  auto context = std::make_unique<AppContext>(std::move(dependencies));
  installScreens(*context);
  return context;
}

std::unique_ptr<QWidget> makeHost(QSize size) {
  auto host = std::make_unique<QWidget>();
  host->setObjectName(QStringLiteral("test-host"));
  host->resize(size);
  host->show();
  // A window that is not exposed in time is only logged; the host is still returned.
  if (!QTest::qWaitForWindowExposed(host.get())) qWarning("host window not exposed");
  return host;
}

void typeInto(QWidget *root, const QString &name, const QString &text) {
  QLineEdit *edit = findOpen<QLineEdit>(root, name);
  if (!edit) {
    qWarning("no line edit %s", qPrintable(name));
    return;
  }
  // Without this, the typed keys would be added to the text already there.
  edit->clear();
  // QTest::keyClicks only knows ASCII keys; other characters go in as key events carrying their text.
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(edit, ch.toLatin1());
    } else {
      QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
}

bool click(QWidget *root, const QString &name) {
  QAbstractButton *button = findOpen<QAbstractButton>(root, name);
  if (!button || !button->isEnabled()) return false;
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  return true;
}

QString labelText(const QWidget *root, const QString &name) {
  const QLabel *label = findOpen<QLabel>(root, name);
  return label ? label->text() : QString();
}


}  // namespace veltro::test::account_views
