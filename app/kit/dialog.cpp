/*
 * Builds the dialog card and decides whether a rejection may go through. Title, message, content
 * and actions share one vertical layout. Each action added by addAction ends in done(), where a
 * rejection is held back while the unsaved check answers true. The question then runs as a
 * coroutine, and discardUnsaved() rejects a second time with the check bypassed. Other result
 * codes close the dialog without asking.
 */
#include "kit/dialog.h"

#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/keyboard.h"
#include "kit/tokens.h"
#include "kit/unsaved_changes_dialog.h"
#include "kit/unsaved_input_guard.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::kit {

Dialog::Dialog(QWidget *parent) : QDialog(parent) {
  setProperty(kRoleProperty, QStringLiteral("dialog"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(tokens::kDialogPadding, tokens::kDialogPadding, tokens::kDialogPadding,
                               tokens::kDialogPadding);
  m_layout->setSpacing(tokens::kSpace16);

  m_title = new QLabel(this);
  m_title->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_title->setObjectName(QStringLiteral("dialog-title"));
  m_title->setProperty(kRoleProperty, QStringLiteral("dialog-title"));
  m_title->setWordWrap(true);
  m_title->hide();
  m_layout->addWidget(m_title);

  m_message = new QLabel(this);
  m_message->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_message->setObjectName(QStringLiteral("dialog-message"));
  m_message->setProperty(kRoleProperty, QStringLiteral("dialog-message"));
  m_message->setWordWrap(true);
  m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_message->hide();
  m_layout->addWidget(m_message);

  m_actions = new QHBoxLayout();
  m_actions->setSpacing(tokens::kSpace8);
  m_actions->addStretch(1);
  m_layout->addSpacing(tokens::kSpace8);
  m_layout->addLayout(m_actions);

  // Elevation 4: a soft shadow around the card.
  auto *shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 4);
  shadow->setColor(QColor(0, 0, 0, 60));
  setGraphicsEffect(shadow);
}

void Dialog::setTitle(const QString &title) {
  m_title->setText(title);
  // An empty title hides its label, so the layout keeps no room for it.
  m_title->setVisible(!title.isEmpty());
  setWindowTitle(title);
  setAccessibleName(title);
}

QString Dialog::title() const { return m_title->text(); }

void Dialog::setMessage(const QString &message) {
  m_message->setText(message);
  m_message->setVisible(!message.isEmpty());
  setAccessibleDescription(message);
}

QString Dialog::message() const { return m_message->text(); }

bool Dialog::hasDefaultAction() const {
  for (int i = 0; i < m_actions->count(); ++i) {
    // The stretch in the row has no widget, so the cast gives null and the item is skipped.
    if (auto *button = qobject_cast<QPushButton *>(m_actions->itemAt(i)->widget()); button && button->isDefault()) return true;
  }
  return false;
}

// Call it after the buttons are added: the trailing stretch goes at the row's current end, and a
// later button would land behind it. Two centred buttons give stretch, button, button, stretch.
void Dialog::setActionsAlignment(Qt::Alignment alignment) {
  // The stretch at the start of the row decides: gone for centred or start-aligned rows.
  QLayoutItem *first = m_actions->itemAt(0);
  if (first && first->spacerItem()) delete m_actions->takeAt(0);
  if (alignment & Qt::AlignHCenter) {
    m_actions->insertStretch(0, 1);
    m_actions->addStretch(1);
  } else if (alignment & Qt::AlignRight) {
    m_actions->insertStretch(0, 1);
  } else {
    m_actions->addStretch(1);
  }
}

void Dialog::setContent(QWidget *content) {
  if (m_content) {
    m_layout->removeWidget(m_content);
    m_content->deleteLater();
  }
  m_content = content;
  // The place is looked up from the message label, which stays in the layout even while hidden.
  // Stretch 1 gives the content the spare height.
  if (content) m_layout->insertWidget(m_layout->indexOf(m_message) + 1, content, 1);
}

QPushButton *Dialog::addButton(const QString &text, const QString &objectName, const QString &variant) {
  ButtonVariant kind = ButtonVariant::Text;
  // An empty or unknown name matches nothing and stays a text button.
  for (const ButtonVariant v : {ButtonVariant::Filled, ButtonVariant::Tonal, ButtonVariant::Outlined, ButtonVariant::Elevated,
                                ButtonVariant::Danger, ButtonVariant::DangerText}) {
    if (variant == buttonVariantName(v)) kind = v;
  }
  auto *button = new Button(text, kind, this);
  button->setObjectName(objectName);
  // Enter runs the dialog's main action: its first filled (or danger) one.
  const bool main = kind == ButtonVariant::Filled || kind == ButtonVariant::Danger;
  // The first main button wins: with "danger" added before "filled", Enter stays on the danger one
  // and the filled one is left an ordinary button.
  if (main && !hasDefaultAction()) {
    button->setDefault(true);
    if (kind == ButtonVariant::Filled) setMainAction(button);
  }
  m_actions->addWidget(button);
  return button;
}

QPushButton *Dialog::addAction(const QString &text, const QString &objectName, int resultCode, const QString &variant) {
  QPushButton *button = addButton(text, objectName, variant);
  // Goes through the virtual done(), so a cancel action with Rejected meets the unsaved check as
  // well.
  connect(button, &QPushButton::clicked, this, [this, resultCode] { done(resultCode); });
  return button;
}

void Dialog::setUnsavedCheck(std::function<bool()> changed) {
  if (!changed) return;
  // Copied here because the original is moved into the registration on the next line.
  m_unsaved = changed;
  registerUnsavedDialog(this, std::move(changed));
}

void Dialog::setUnsavedGuard(UnsavedInputGuard *guard) {
  if (!guard) return;
  m_unsavedGuard = guard;
  // The weak pointer makes a destroyed guard count as nothing unsaved, so the dialog can still
  // close.
  m_unsaved = [guard = QPointer<UnsavedInputGuard>(guard)] { return guard && guard->isUnsaved(); };
  guard->setDiscard([self = QPointer<Dialog>(this)] {
    if (self) self->discardUnsaved();
  });
}

void Dialog::discardUnsaved() {
  // Set before reject(), which comes back through done(); otherwise the input, still unsaved,
  // would raise the question again.
  m_leaving = true;
  reject();
}

void Dialog::done(int code) {
  if (code == QDialog::Rejected && m_unsaved && !m_leaving && m_unsaved()) {
    // While the question is open, further rejections are swallowed rather than opening a second
    // one.
    if (!m_askingUnsaved) askBeforeRejecting();
    return;
  }
  QDialog::done(code);
}

QCoro::Task<> Dialog::askBeforeRejecting() {
  // The dialog may be destroyed during either wait, so self is tested before any member is touched
  // again.
  QPointer<Dialog> self(this);
  m_askingUnsaved = true;
  const QString name = objectName() + QStringLiteral("-leave");
  if (const QPointer<UnsavedInputGuard> guard = m_unsavedGuard) {
    const bool leave = co_await guard->confirmLeave(name);
    if (!self) co_return;
    m_askingUnsaved = false;
    if (leave) discardUnsaved();
    co_return;
  }
  const ActivityRegistry::UnsavedChoice choice = co_await askUnsavedChanges(this, false, name);
  if (!self) co_return;
  // Cleared on every answer, so a user who stays can be asked again at the next rejection.
  m_askingUnsaved = false;
  if (choice == ActivityRegistry::UnsavedChoice::Discard) discardUnsaved();
}

}  // namespace veltro::kit
