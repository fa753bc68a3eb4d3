/*
 * Builds a one-field form in code and switches it between idle, error and busy. Return in the
 * field and a click on the submit button both end in submitRequested, which carries no text, so
 * the owner reads text() itself. The owner then drives the form through setBusy() and
 * setErrorText(). Typing hides the error band before edited is sent. m_busy is the shared state:
 * it blocks a second submit while one is running.
 */
#include "account/widgets/organization_form.h"

#include "kit/button.h"
#include "kit/keyboard.h"
#include "kit/message_band.h"
#include "kit/progress_ring.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::account {

OrganizationForm::OrganizationForm(const QString &key, OrganizationFormSpec spec, QWidget *parent)
    : QWidget(parent), m_spec(std::move(spec)) {
  setObjectName(key);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);

  auto *label = new QLabel(m_spec.label, this);
  label->setObjectName(QStringLiteral("organization-form-label"));
  kit::setTextStyle(label, kit::TextRole::LabelLarge);
  kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  column->addWidget(label);
  m_input = new QLineEdit(this);
  m_input->setObjectName(QStringLiteral("organization-form-input"));
  m_input->setPlaceholderText(m_spec.hint);
  m_input->setAccessibleName(m_spec.label);
  m_input->setMinimumHeight(kit::tokens::kInputHeight);
  // This is a hint to input methods and converts nothing: text() returns the letters as they were
  // typed.
  if (m_spec.upperCase) m_input->setInputMethodHints(Qt::ImhPreferUppercase);
  label->setBuddy(m_input);
  // setBusy() leaves the field enabled, so Return still arrives while busy and has to be stopped
  // by m_busy here.
  connect(m_input, &QLineEdit::returnPressed, this, [this] {
    if (!m_busy) Q_EMIT submitRequested();
  });
  // textEdited fires for the user's changes and not for setText(), so filling the field from code
  // leaves a shown error in place.
  connect(m_input, &QLineEdit::textEdited, this, [this] {
    m_error->hide();
    Q_EMIT edited();
  });
  column->addWidget(m_input);

  m_error = new kit::MessageBand(kit::Icon::Info, QString(), true, this);
  m_error->setObjectName(QStringLiteral("organization-form-error"));
  m_error->hide();
  column->addWidget(m_error);

  m_submit = new kit::Button(m_spec.submitLabel, kit::ButtonVariant::Filled, this);
  m_submit->setObjectName(QStringLiteral("organization-form-submit"));
  m_submit->setIcon(kit::lineIcon(m_spec.submitIcon, c.onPrimary, kit::tokens::kButtonIconSize));
  // The ring is a child of the submit button, so setBusy() places it in the button's own
  // coordinates.
  m_ring = new kit::ProgressRing(kit::tokens::kButtonIconSize, m_submit, c.onPrimary);
  m_ring->hide();
  connect(m_submit, &QPushButton::clicked, this, [this] {
    if (!m_busy) Q_EMIT submitRequested();
  });
  column->addWidget(m_submit);

  m_back = new kit::Button(QStringLiteral("返回单位列表"), kit::ButtonVariant::Text, this);
  m_back->setObjectName(QStringLiteral("organization-form-back"));
  kit::setBackControl(m_back);
  m_back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, c.primary, kit::tokens::kButtonIconSize));
  connect(m_back, &QPushButton::clicked, this, [this] { Q_EMIT backRequested(); });
  auto *backRow = new QHBoxLayout();
  backRow->addWidget(m_back);
  backRow->addStretch(1);
  column->addLayout(backRow);
  // Height the form is given beyond its own stays under it, never between the label and the field.
  column->addStretch(1);
}

QString OrganizationForm::text() const { return m_input->text(); }

// No value hides the band. An empty text is still a value and shows the band without words.
void OrganizationForm::setErrorText(const std::optional<QString> &error) {
  m_error->setMessage(kit::Icon::Info, error.value_or(QString()), true);
  m_error->setVisible(error.has_value());
}

std::optional<QString> OrganizationForm::errorText() const {
  // isHidden() looks at the band's own state. isVisible() would also be false while the whole form
  // is hidden, and the error would seem to be gone.
  if (m_error->isHidden()) return std::nullopt;
  return m_error->text();
}

void OrganizationForm::setBusy(bool busy) {
  m_busy = busy;
  m_submit->setEnabled(!busy);
  m_back->setEnabled(!busy);
  // The spinner takes the icon's place, at the icon's spot before the label.
  // A blank icon keeps the label where it was while the ring stands in the icon's place.
  QPixmap blank(kit::tokens::kButtonIconSize, kit::tokens::kButtonIconSize);
  // A new QPixmap has undefined content until it is filled.
  blank.fill(Qt::transparent);
  m_submit->setIcon(busy ? QIcon(blank)
                         : kit::lineIcon(m_spec.submitIcon, kit::Theme::current().colors().onPrimary,
                                         kit::tokens::kButtonIconSize));
  m_ring->setVisible(busy);
  if (busy) {
    // Centres ring, gap and label as one block. With a button 200 wide and a content of 86, the
    // ring starts at (200 - 86) / 2 = 57; with a content of 190 the result 5 is raised to 8.
    const int content = m_ring->width() + kit::tokens::kButtonIconGap + m_submit->fontMetrics().horizontalAdvance(m_submit->text());
    m_ring->move(std::max(8, (m_submit->width() - content) / 2), (m_submit->height() - m_ring->height()) / 2);
  }
}

// With this focus reason QLineEdit does not select its text, as it would after Tab, so typing adds
// to text kept from before.
void OrganizationForm::focusInput() { m_input->setFocus(Qt::OtherFocusReason); }

}  // namespace veltro::account
