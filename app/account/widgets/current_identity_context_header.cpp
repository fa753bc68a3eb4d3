/*
 * Shows a one-line label for the account's user record and hides itself when the record gives
 * none. Each session change runs refresh(), which does nothing further unless the record differs
 * from the stored copy. The full text is kept in the text label's tool tip; the visible text is
 * only a cut made from it for the current width.
 */
#include "account/widgets/current_identity_context_header.h"

#include "account/providers/auth_provider.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace veltro::account {

CurrentIdentityContextHeader::CurrentIdentityContextHeader(AuthProvider *auth, QWidget *parent)
    : QWidget(parent), m_auth(auth) {
  setObjectName(QStringLiteral("current-identity-context-header"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  row->setSpacing(kit::tokens::kSpace8);
  m_icon = new QLabel(this);
  m_icon->setFixedSize(kit::tokens::kCurrentIdentityContextHeaderIconSize,
                       kit::tokens::kCurrentIdentityContextHeaderIconSize);
  row->addWidget(m_icon);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("current-identity-context-header-text"));
  // With the Ignored policy the text's own width does not count, so a long label cannot push the
  // page wider; it is cut to the space it gets.
  m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont bold = kit::Theme::current().font(kit::TextRole::BodySmall);
  bold.setWeight(QFont::Bold);
  m_text->setFont(bold);
  row->addWidget(m_text, 1);
  if (m_auth) connect(&m_auth->session(), &SessionState::changed, this, &CurrentIdentityContextHeader::refresh);
  refresh();
}

// Gives the full text, not the cut one. isHidden() tells of the header's own state, so a header on
// a page not yet on screen still reports its label.
QString CurrentIdentityContextHeader::labelText() const { return isHidden() ? QString() : m_text->toolTip(); }

void CurrentIdentityContextHeader::refresh() {
  std::optional<UserInfo> userInfo = m_auth ? m_auth->userInfo() : std::nullopt;
  // Only a change of the user record itself rebuilds the header.
  if (m_hasRecord && userInfo == m_userInfo) return;
  // m_userInfo starts out empty, the same as for no user. Without this flag a first refresh with
  // no user would look unchanged and return before the header could be hidden.
  m_hasRecord = true;
  m_userInfo = std::move(userInfo);
  const QList<CurrentIdentityContextHeaderLabel> labels = currentIdentityContextHeaderLabelsForTesting(m_userInfo);
  m_hasLabel = !labels.isEmpty();
  if (!m_hasLabel) {
    hide();
    return;
  }
  const CurrentIdentityContextHeaderLabel &label = labels.first();
  m_icon->setPixmap(kit::lineIcon(label.icon, kit::Theme::current().colors().primary, 17).pixmap(17, 17));
  m_text->setToolTip(label.text);
  m_text->setAccessibleName(label.text);
  // On the first call the layout has not yet given the label its width, so at least 40 px is
  // assumed; resizeEvent cuts the text again at the real width.
  m_text->setText(m_text->fontMetrics().elidedText(label.text, Qt::ElideRight, std::max(40, m_text->width())));
  // Made before it is placed, it must not open as a window of its own: it shows once it has a parent.
  if (parentWidget()) show();
}

void CurrentIdentityContextHeader::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // setParent() hides a widget, so visibility is set again here from the flag refresh() left. A
  // header built without a parent appears this way once it is placed.
  if (event->type() == QEvent::ParentChange && parentWidget()) setVisible(m_hasLabel);
}

void CurrentIdentityContextHeader::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // One line, cut with an ellipsis at the width the header has now.
  const QString full = m_text->toolTip();
  // The cut starts from the tool tip, not from the text on show, so characters dropped at a narrow
  // width return when the header widens.
  if (!full.isEmpty()) m_text->setText(m_text->fontMetrics().elidedText(full, Qt::ElideRight, m_text->width()));
}

void CurrentIdentityContextHeader::paintEvent(QPaintEvent *) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(c.outlineVariant, 1));
  painter.setBrush(c.surfaceContainerLow);
  // The half-pixel inset puts the 1 px outline on pixel centres, which keeps it sharp and inside
  // the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::tokens::kRadiusInput,
                          kit::tokens::kRadiusInput);
}

}  // namespace veltro::account
