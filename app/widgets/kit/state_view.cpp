/*
 * Builds one stacked page each for loading, empty and error, adds the caller's content as a
 * further page, and switches between them. Each show method records m_state, fills its page where
 * there is something to fill, and makes it current. The retry button reloads nothing itself: it
 * only emits retryRequested, and the owner answers by calling the show methods again.
 */
#include "widgets/kit/state_view.h"

#include "widgets/kit/app_style.h"
#include "widgets/kit/button.h"
#include "widgets/kit/message_band.h"
#include "widgets/kit/progress_ring.h"
#include "widgets/kit/theme.h"
#include "widgets/kit/tokens.h"

#include <QLabel>
#include <QVBoxLayout>

namespace veltro::kit {

namespace {
constexpr int kRingSize = 32;

QVBoxLayout *centredColumn(QWidget *page) {
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(tokens::kSpace24, tokens::kSpace24, tokens::kSpace24, tokens::kSpace24);
  column->setSpacing(tokens::kSpace12);
  // This leading stretch and the one each page adds after its last widget share the spare height,
  // which centres the widgets vertically.
  column->addStretch(1);
  return column;
}
}  // namespace

StateView::StateView(const QString &key, QWidget *content, QWidget *parent) : QStackedWidget(parent), m_content(content) {
  setObjectName(key + QStringLiteral("-state"));

  m_loading = new QWidget(this);
  m_loading->setObjectName(key + QStringLiteral("-loading"));
  QVBoxLayout *loading = centredColumn(m_loading);
  loading->addWidget(new ProgressRing(kRingSize, m_loading), 0, Qt::AlignHCenter);
  loading->addStretch(1);
  addWidget(m_loading);

  m_empty = new QWidget(this);
  m_empty->setObjectName(key + QStringLiteral("-empty"));
  QVBoxLayout *empty = centredColumn(m_empty);
  m_emptyIcon = new QLabel(m_empty);
  m_emptyIcon->setAlignment(Qt::AlignCenter);
  empty->addWidget(m_emptyIcon);
  m_emptyText = new QLabel(m_empty);
  m_emptyText->setAlignment(Qt::AlignCenter);
  m_emptyText->setWordWrap(true);
  setTextColor(m_emptyText, QStringLiteral("onSurfaceVariant"));
  empty->addWidget(m_emptyText);
  empty->addStretch(1);
  addWidget(m_empty);

  m_error = new QWidget(this);
  m_error->setObjectName(key + QStringLiteral("-error"));
  QVBoxLayout *error = centredColumn(m_error);
  m_errorBand = new MessageBand(Icon::Info, QString(), true, m_error);
  error->addWidget(m_errorBand);
  m_retry = new Button(QStringLiteral("重试"), ButtonVariant::Filled, m_error);
  m_retry->setObjectName(key + QStringLiteral("-retry"));
  m_retry->setIcon(lineIcon(Icon::Refresh, Theme::current().colors().onPrimary, tokens::kButtonIconSize));
  connect(m_retry, &QPushButton::clicked, this, &StateView::retryRequested);
  error->addWidget(m_retry, 0, Qt::AlignHCenter);
  error->addStretch(1);
  addWidget(m_error);

  // Without content there is no page to switch to: showContent() then only changes m_state, and
  // the current page stays.
  if (m_content) addWidget(m_content);
  showContent();
}

void StateView::showLoading() {
  m_state = State::Loading;
  setCurrentWidget(m_loading);
}

void StateView::showEmpty(const QString &text, Icon icon) {
  m_state = State::Empty;
  const int size = tokens::kStateViewIconSize;
  // The icon is drawn in the theme colour of this moment; a later theme change reaches it with the
  // next showEmpty().
  m_emptyIcon->setPixmap(lineIcon(icon, Theme::current().colors().onSurfaceVariant, size).pixmap(size, size));
  m_emptyText->setText(text);
  setCurrentWidget(m_empty);
}

void StateView::showError(const QString &text, const QString &retryLabel) {
  m_state = State::Error;
  m_errorBand->setMessage(Icon::Info, text, true);
  // The label is set on each call, so one given for an earlier error does not linger: a call
  // without a label brings the default back.
  m_retry->setText(retryLabel);
  m_retry->setAccessibleName(retryLabel);
  setCurrentWidget(m_error);
}

void StateView::showContent() {
  m_state = State::Content;
  if (m_content) setCurrentWidget(m_content);
}

// Read from the widgets by state, since the texts of an earlier empty or error page stay in their
// labels after the state has changed.
QString StateView::message() const {
  switch (m_state) {
    case State::Empty: return m_emptyText->text();
    case State::Error: return m_errorBand->text();
    default: return QString();
  }
}

}  // namespace veltro::kit
