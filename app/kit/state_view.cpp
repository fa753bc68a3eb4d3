#include "kit/state_view.h"

#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/keyboard.h"
#include "kit/kit_log.h"
#include "kit/message_band.h"
#include "kit/progress_ring.h"
#include "kit/retry_row.h"
#include "foundation/text/shared_texts.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace veltro::kit {

namespace {
constexpr int kRingSize = 32;
constexpr int kSmallRingSize = 16;

QVBoxLayout *centredColumn(QWidget *page) {
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(tokens::kSpace24, tokens::kSpace24, tokens::kSpace24, tokens::kSpace24);
  column->setSpacing(tokens::kSpace12);
  column->addStretch(1);
  return column;
}

// Centres a band that is kept narrower than its row. The band takes nearly all the room up to its
// maximum width (alignment would give it only its size hint, and its wrapping text the wrong height).
constexpr int kBandStretch = 100;
QHBoxLayout *centredRow(QWidget *band) {
  auto *row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(band, kBandStretch);
  row->addStretch(1);
  return row;
}

QLabel *stateTitle(QWidget *page, const QString &name) {
  auto *title = new QLabel(page);
  title->setObjectName(name);
  title->setTextFormat(Qt::PlainText);
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  setTextStyle(title, TextRole::TitleMedium);
  title->hide();
  return title;
}

void showTitle(QLabel *label, const QString &title) {
  label->setText(title);
  label->setVisible(!title.isEmpty());
}

bool holdsFocus(const QWidget *widget) {
  const QWidget *focus = QApplication::focusWidget();
  return focus && widget && (focus == widget || widget->isAncestorOf(focus));
}
}  // namespace

StateView::StateView(const QString &key, QWidget *content, QWidget *parent)
    : QWidget(parent), m_key(key), m_content(content) {
  setObjectName(key + QStringLiteral("-state"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  layout->addWidget(m_pages);

  m_loading = new QWidget(m_pages);
  m_loading->setObjectName(key + QStringLiteral("-loading"));
  m_loading->setAccessibleName(texts::loading());
  QVBoxLayout *loading = centredColumn(m_loading);
  m_loadingRing = new ProgressRing(kRingSize, m_loading);
  // Hidden, the ring still holds its place, so the page does not move when it appears.
  QSizePolicy keepPlace = m_loadingRing->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  m_loadingRing->setSizePolicy(keepPlace);
  loading->addWidget(m_loadingRing, 0, Qt::AlignHCenter);
  loading->addStretch(1);
  m_pages->addWidget(m_loading);

  m_empty = new QWidget(m_pages);
  m_empty->setObjectName(key + QStringLiteral("-empty"));
  QVBoxLayout *empty = centredColumn(m_empty);
  m_emptyTitle = stateTitle(m_empty, key + QStringLiteral("-empty-title"));
  empty->addWidget(m_emptyTitle);
  m_emptyIcon = new QLabel(m_empty);
  m_emptyIcon->setAlignment(Qt::AlignCenter);
  empty->addWidget(m_emptyIcon);
  m_emptyText = new QLabel(m_empty);
  m_emptyText->setObjectName(key + QStringLiteral("-empty-text"));
  m_emptyText->setTextFormat(Qt::PlainText);  // outside text (names, messages) is never markup
  m_emptyText->setAlignment(Qt::AlignCenter);
  m_emptyText->setWordWrap(true);
  setTextColor(m_emptyText, QStringLiteral("onSurfaceVariant"));
  empty->addWidget(m_emptyText);
  m_emptyAction = new Button(QString(), ButtonVariant::Tonal, m_empty);
  m_emptyAction->setObjectName(key + QStringLiteral("-empty-action"));
  m_emptyAction->hide();
  connect(m_emptyAction, &QPushButton::clicked, this, &StateView::emptyActionRequested);
  empty->addWidget(m_emptyAction, 0, Qt::AlignHCenter);
  empty->addStretch(1);
  m_pages->addWidget(m_empty);

  const ColorScheme &colors = Theme::current().colors();
  m_error = new QWidget(m_pages);
  m_error->setObjectName(key + QStringLiteral("-error"));
  QVBoxLayout *error = centredColumn(m_error);
  m_errorTitle = stateTitle(m_error, key + QStringLiteral("-error-title"));
  error->addWidget(m_errorTitle);
  m_errorBand = new MessageBand(Icon::Info, QString(), true, m_error);
  m_errorBand->setTextObjectName(key + QStringLiteral("-error-text"));
  m_errorBand->setMaximumWidth(tokens::kDialogMaxWidth);
  error->addLayout(centredRow(m_errorBand));
  m_retry = new Button(texts::retry(), ButtonVariant::Filled, m_error);
  m_retry->setObjectName(key + QStringLiteral("-retry"));
  m_retry->setAccessibleName(texts::retry());
  m_retry->setIcon(lineIcon(Icon::Refresh, colors.onPrimary, tokens::kButtonIconSize));
  connect(m_retry, &QPushButton::clicked, this, &StateView::retryRequested);
  error->addWidget(m_retry, 0, Qt::AlignHCenter);
  error->addStretch(1);
  m_pages->addWidget(m_error);

  // The content page: the refresh strip and the error band sit above the content, never over it.
  m_contentPage = new QWidget(m_pages);
  auto *column = new QVBoxLayout(m_contentPage);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_refreshStrip = new QWidget(m_contentPage);
  m_refreshStrip->setObjectName(key + QStringLiteral("-refreshing"));
  m_refreshStrip->setAccessibleName(QStringLiteral("正在刷新"));
  auto *strip = new QHBoxLayout(m_refreshStrip);
  strip->setContentsMargins(tokens::kSpace16, tokens::kSpace4, tokens::kSpace16, tokens::kSpace4);
  strip->setSpacing(tokens::kSpace8);
  strip->addStretch(1);
  auto *smallRing = new ProgressRing(kSmallRingSize, m_refreshStrip);
  smallRing->setAccessibleName(QStringLiteral("正在刷新"));
  strip->addWidget(smallRing);
  auto *stripText = new QLabel(QStringLiteral("正在刷新"), m_refreshStrip);
  setTextStyle(stripText, TextRole::LabelSmall);
  setTextColor(stripText, QStringLiteral("onSurfaceVariant"));
  strip->addWidget(stripText);
  strip->addStretch(1);
  m_refreshStrip->hide();
  column->addWidget(m_refreshStrip);

  m_contentErrorRow = new QWidget(m_contentPage);
  m_contentErrorRow->setObjectName(key + QStringLiteral("-content-error"));
  auto *bandRow = new QHBoxLayout(m_contentErrorRow);
  bandRow->setContentsMargins(tokens::kSpace16, tokens::kSpace8, tokens::kSpace16, tokens::kSpace8);
  m_contentErrorBand = new RetryRow(key + QStringLiteral("-content-error-band"), m_contentErrorRow);
  m_contentErrorBand->setTextObjectName(key + QStringLiteral("-content-error-text"));
  m_contentRetry = m_contentErrorBand->retryButton();
  m_contentRetry->setObjectName(key + QStringLiteral("-content-retry"));
  connect(m_contentErrorBand, &RetryRow::retryRequested, this, &StateView::retryRequested);
  m_contentErrorBand->show();  // the row around it shows and hides
  bandRow->addWidget(m_contentErrorBand);
  m_contentErrorRow->hide();
  column->addWidget(m_contentErrorRow);

  if (m_content) column->addWidget(m_content, 1);
  m_pages->addWidget(m_contentPage);
  switchTo(m_contentPage);
  syncRings();
}

StateView::~StateView() = default;

void StateView::showLoading() {
  m_state = State::Loading;
  m_refreshing = false;
  clearContentError();
  switchTo(m_loading);
  syncRings();
}

void StateView::showEmpty(const QString &text, Icon icon, const QString &actionLabel, const QString &title) {
  m_state = State::Empty;
  m_refreshing = false;
  clearContentError();
  const int size = tokens::kStateViewIconSize;
  m_emptyIcon->setPixmap(lineIcon(icon, Theme::current().colors().onSurfaceVariant, size).pixmap(size, size));
  showTitle(m_emptyTitle, title);
  m_emptyText->setText(text);
  m_empty->setAccessibleName(text);
  m_emptyAction->setText(actionLabel);
  m_emptyAction->setVisible(!actionLabel.isEmpty());
  nameMessage();
  switchTo(m_empty);
  syncRings();
}

void StateView::showError(const QString &text, const QString &retryLabel, const QString &title) {
  m_state = State::Error;
  m_refreshing = false;
  clearContentError();
  showTitle(m_errorTitle, title);
  m_errorBand->setMessage(Icon::Info, text, true);
  m_retry->setText(retryLabel);
  m_retry->setAccessibleName(retryLabel);
  nameMessage();
  switchTo(m_error);
  syncRings();
}

void StateView::showContent() {
  m_state = State::Content;
  switchTo(m_contentPage);
  syncRings();
}

void StateView::setRefreshing(bool refreshing) {
  m_refreshing = refreshing;
  syncRings();
}

void StateView::showContentError(const QString &text) {
  // Screens show their state on every change: the same failure again leaves the band as it is.
  if (!m_contentErrorRow->isHidden() && m_contentErrorBand->text() == text) return;
  m_contentErrorBand->setMessage(Icon::Info, text, true);
  m_contentErrorRow->setAccessibleName(text);
  // Shown without focusing anything: whoever reads or types in the content stays there.
  m_contentErrorRow->show();
  // Its "重试" is read before the content, whenever the content's controls were made.
  setReadingTabOrder(m_contentPage);
}

void StateView::clearContentError() {
  if (m_contentErrorRow->isHidden()) return;
  // "重试" of the band had the focus: it goes on to the content rather than wherever the chain leads.
  // Moved before the band hides, as hiding would pass it on as if Tab had been pressed, and a list
  // taking the focus by Tab scrolls to its current row.
  if (holdsFocus(m_contentErrorRow) && m_state == State::Content) {
    if (QWidget *target = initialFocusTarget(m_content ? m_content : m_contentPage)) target->setFocus(Qt::OtherFocusReason);
  }
  m_contentErrorRow->hide();
}

void StateView::setBandMaximumWidth(int width) {
  m_contentErrorBand->setMaximumWidth(width);
  auto *row = static_cast<QHBoxLayout *>(m_contentErrorRow->layout());
  if (row->count() > 1) return;
  row->insertStretch(0, 1);
  row->setStretchFactor(m_contentErrorBand, kBandStretch);
  row->addStretch(1);
}

void StateView::setPageNames(const PageNames &names) {
  m_names = names;
  if (!names.contentError.isEmpty()) m_contentErrorRow->setObjectName(names.contentError);
  if (!names.contentErrorText.isEmpty()) m_contentErrorBand->setTextObjectName(names.contentErrorText);
  if (!names.contentRetry.isEmpty()) m_contentRetry->setObjectName(names.contentRetry);
  nameMessage();
}

void StateView::nameMessage() {
  // Only the widget shown takes the page's name, so a lookup by it finds the one on screen.
  const bool empty = m_state == State::Empty;
  const bool error = m_state == State::Error;
  const auto name = [this](QObject *widget, bool shown, const QString &page, const QString &own) {
    if (!page.isEmpty()) widget->setObjectName(shown ? page : m_key + own);
  };
  name(m_emptyTitle, empty, m_names.title, QStringLiteral("-empty-title"));
  name(m_errorTitle, error, m_names.title, QStringLiteral("-error-title"));
  name(m_emptyAction, empty, m_names.action, QStringLiteral("-empty-action"));
  name(m_retry, error, m_names.action, QStringLiteral("-retry"));
  name(m_emptyText, empty, m_names.message, QStringLiteral("-empty-text"));
  if (!m_names.message.isEmpty()) {
    m_errorBand->setTextObjectName(error ? m_names.message : m_key + QStringLiteral("-error-text"));
  }
}

QString StateView::message() const {
  switch (m_state) {
    case State::Empty: return m_emptyText->text();
    case State::Error: return m_errorBand->text();
    default: return QString();
  }
}

QString StateView::contentError() const { return m_contentErrorRow->isHidden() ? QString() : m_contentErrorBand->text(); }

void StateView::switchTo(QWidget *page) {
  // Screens show their state on every change: the page already shown keeps its focus where it is.
  if (page == m_pages->currentWidget() && !m_holdingFocus) return;
  const bool hadFocus = holdsFocus(m_pages->currentWidget()) || (m_holdingFocus && hasFocus());
  m_holdingFocus = false;
  m_pages->setCurrentWidget(page);
  if (!hadFocus) return;
  // The focus was on a page that went away (the error's "重试"): it goes to the new page's first
  // control, or waits on the view until a page with one comes.
  QWidget *target = nullptr;
  if (page == m_contentPage && m_content) target = initialFocusTarget(m_content);
  if (!target) target = initialFocusTarget(page);
  if (target) {
    target->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus(Qt::OtherFocusReason);
    m_holdingFocus = true;
  }
}

void StateView::syncRings() {
  const bool wanted = m_state == State::Loading || (m_state == State::Content && m_refreshing);
  if (wanted && !m_ringWanted) {
    m_ringDue = false;
    async::runDetached(lcKit, revealRingLater());
  } else if (!wanted) {
    m_ringDelay.next();
    m_ringDue = false;
  }
  m_ringWanted = wanted;
  m_loadingRing->setVisible(m_state == State::Loading && m_ringDue);
  m_refreshStrip->setVisible(m_state == State::Content && m_refreshing && m_ringDue);
}

QCoro::Task<> StateView::revealRingLater() {
  const async::Guard guard = m_ringDelay.guard();
  async::Clock &clock = *m_clock;
  co_await clock.sleep(kRingDelay);
  // May resume after the view is gone or the wait was retired.
  if (!guard) co_return;
  m_ringDue = true;
  syncRings();
}

}  // namespace veltro::kit
