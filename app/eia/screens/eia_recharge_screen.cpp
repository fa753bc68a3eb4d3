/*
 * Shows the purchasable packages as cards and starts purchases and order checks through one
 * EiaRechargeState. The widgets hold no data of their own: a click or F5 starts a task on the
 * state, the state reports back by signals, and its `changed` signal leads to render(), which
 * picks the visible view and refreshes the cards. The state has to exist before the row view,
 * which reads its product model. attach() waits for the first show, and a delivered order closes
 * the page with true.
 */
#include "eia/screens/eia_recharge_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/text_label.h"
#include "kit/button.h"
#include "kit/fit_scroll_area.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "kit/progress_ring.h"
#include "kit/snack_bar.h"
#include "kit/state_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::eia {

namespace {

}  // namespace

EiaRechargeScreen::EiaRechargeScreen(AppContext &context, std::shared_ptr<PaymentLauncher> launcher, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("eia-recharge-screen"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  // A QWidget subclass paints a style sheet background only with this attribute.
  setAttribute(Qt::WA_StyledBackground);
  m_state = new EiaRechargeState(context.auth(), std::move(launcher), this);
  auto *page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("充值智审额度"));
  page->addWidget(bar);

  auto *content = new QWidget;
  auto *outer = new QHBoxLayout(content);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace24);
  auto *host = new QWidget(content);
  // In a wide window the column stops growing here and the rest of the width stays empty.
  host->setMaximumWidth(kit::tokens::kReviewColumnMaxWidth);
  outer->addWidget(host);
  auto *column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);

  auto *notice = new QFrame(host);
  notice->setObjectName(QStringLiteral("eia_recharge_notice"));
  kit::setStyleRole(notice, QStringLiteral("card"));
  kit::setStyleVariant(notice, QStringLiteral("tonal"));
  auto *noticeRow = new QHBoxLayout(notice);
  noticeRow->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                kit::tokens::kSpace12);
  auto *check = kit::textLabel(QStringLiteral("✓"), kit::TextRole::TitleMedium, notice);
  check->setWordWrap(false);
  kit::setTextColor(check, QStringLiteral("primary"));
  noticeRow->addWidget(check);
  auto *noticeText = kit::textLabel(QStringLiteral("购买成功后额度自动到账"), kit::TextRole::TitleSmall, notice);
  QFont bold = noticeText->font();
  bold.setBold(true);
  noticeText->setFont(bold);
  noticeRow->addWidget(noticeText, 1);
  column->addWidget(notice);

  // The view works on the state's own product model, so m_state must be set by now.
  m_rows = new kit::ModelRowView(&m_state->products());
  m_rows->setObjectName(QStringLiteral("eia_recharge_products"));
  m_rows->setSpacing(kit::tokens::kSpace10);
  // The factory makes a card for a new row, the updater refills one that exists. buildCard()
  // itself ends in updateCard(), so both ways fill a card by the same code.
  m_rows->setRowFactory([this](const QModelIndex &index, QWidget *parent) { return buildCard(index, parent); });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) { updateCard(row, index); });
  m_states = new kit::StateView(QStringLiteral("eia-recharge"), m_rows, host);
  connect(m_states, &kit::StateView::retryRequested, this, [this] { async::runDetached(m_state->loadProducts()); });
  column->addWidget(m_states);

  m_refreshOrder = new kit::Button(QStringLiteral("刷新订单状态"), kit::ButtonVariant::Outlined, host);
  m_refreshOrder->setObjectName(QStringLiteral("eia_recharge_refresh_order"));
  // Nothing waits for the task here; its outcome reaches the page through the state's signals
  // connected below.
  connect(m_refreshOrder, &QPushButton::clicked, this, [this] { async::runDetached(m_state->refreshOrder()); });
  column->addWidget(m_refreshOrder, 0, Qt::AlignLeft);
  column->addStretch(1);

  auto *scroll = new kit::FitScrollArea(content, this);
  page->addWidget(scroll, 1);

  connect(m_state, &EiaRechargeState::changed, this, &EiaRechargeScreen::render);
  connect(m_state, &EiaRechargeState::snackBar, this, [this](const QString &text) { kit::showSnackBar(this, text); });
  // Without a navigator above the page there is nothing to pop, and the page stays open.
  connect(m_state, &EiaRechargeState::delivered, this, [this] {
    if (kit::Navigator *navigator = kit::Navigator::of(this)) navigator->pop(true);
  });
  // Sets the first view and the refresh button from the state as it is now, since no `changed`
  // signal may have come yet.
  render();
}

void EiaRechargeScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the page is shown again, so the flag limits attach() to the
  // first one. It is set before the call, so a show event arriving during attach() cannot start a
  // second.
  if (m_attached) return;
  m_attached = true;
  m_state->attach();
}

void EiaRechargeScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    async::runDetached(m_state->loadProducts());
    // Accepting the event keeps F5 from going on to the parent widget; other keys take the default
    // path through the base class.
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EiaRechargeScreen::render() {
  const EiaRechargeState &s = *m_state;
  const bool error = s.errorText().has_value();
  const int rows = m_state->products().rowCount();
  // Loading wins over an error, and an error over rows: during a reload with three products in the
  // model the loading view shows, and if the reload fails the error shows instead of those three.
  if (s.isLoading()) {
    m_states->showLoading();
  } else if (error) {
    m_states->showError(*s.errorText());
  } else if (rows > 0) {
    m_states->showContent();
  } else {
    m_states->showEmpty(QStringLiteral("当前暂无可购买套餐"));
  }
  // Two separate rules: the button is there only when an order can be refreshed, and it is
  // disabled while the state is busy.
  m_refreshOrder->setVisible(s.canRefreshOrder());
  m_refreshOrder->setEnabled(!s.isBusy());
  // The buy buttons take their busy look from the state and not from a model role, so the cards
  // are refreshed here on each change. A row without a valid index is skipped by updateCard().
  for (int row = 0; row < m_rows->rowCount(); ++row) updateCard(m_rows->rowWidget(row), m_state->products().index(row));
}

QWidget *EiaRechargeScreen::buildCard(const QModelIndex &index, QWidget *parent) {
  auto *card = new QFrame(parent);
  kit::setStyleRole(card, QStringLiteral("card"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace6);
  auto *top = new QHBoxLayout;
  // The labels start empty and carry object names, because updateCard() finds them by "name",
  // "badge", "feature" and "price". A name changed here must change there too.
  auto *name = kit::textLabel(QString(), kit::TextRole::TitleSmall, card, QStringLiteral("name"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  top->addWidget(name, 1);
  auto *badge = kit::textLabel(QString(), kit::TextRole::LabelSmall, card, QStringLiteral("badge"));
  badge->setWordWrap(false);
  kit::setStyleRole(badge, QStringLiteral("chip"));
  badge->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace2, kit::tokens::kSpace8, kit::tokens::kSpace2);
  top->addWidget(badge, 0, Qt::AlignTop);
  column->addLayout(top);
  auto *feature = kit::textLabel(QString(), kit::TextRole::BodySmall, card, QStringLiteral("feature"));
  kit::setTextColor(feature, QStringLiteral("onSurfaceVariant"));
  column->addWidget(feature);
  auto *bottom = new QHBoxLayout;
  auto *price = kit::textLabel(QString(), kit::TextRole::TitleMedium, card, QStringLiteral("price"));
  price->setWordWrap(false);
  kit::setTextColor(price, QStringLiteral("primary"));
  bottom->addWidget(price, 1);
  auto *buy = new kit::Button(QStringLiteral("立即购买"), kit::ButtonVariant::Filled, card);
  buy->setObjectName(QStringLiteral("buy"));
  // The code is read from the card at the time of the click and not captured, since updateCard()
  // may have given the card another product after it was built.
  connect(buy, &QPushButton::clicked, this, [this, card] {
    async::runDetached(m_state->purchase(card->property("productCode").toString()));
  });
  bottom->addWidget(buy);
  column->addLayout(bottom);
  updateCard(card, index);
  return card;
}

void EiaRechargeScreen::updateCard(QWidget *card, const QModelIndex &index) {
  if (!card || !index.isValid()) return;
  const QString code = index.data(kit::KeyRole).toString();
  // Object name and property follow the product code, so a reused card is found, and buys, under
  // the product it shows now.
  card->setObjectName(QStringLiteral("eia_recharge_product_") + code);
  card->setProperty("productCode", code);
  card->findChild<QLabel *>(QStringLiteral("name"))->setText(index.data(PaymentProductModel::NameRole).toString());
  auto *badge = card->findChild<QLabel *>(QStringLiteral("badge"));
  badge->setText(index.data(PaymentProductModel::BadgeRole).toString());
  // An empty badge would still be drawn as a chip with its margins, so it is hidden; a later
  // update with text shows it again. The feature line follows the same rule.
  badge->setVisible(!badge->text().isEmpty());
  auto *feature = card->findChild<QLabel *>(QStringLiteral("feature"));
  feature->setText(index.data(PaymentProductModel::FeatureRole).toString());
  feature->setVisible(!feature->text().isEmpty());
  card->findChild<QLabel *>(QStringLiteral("price"))->setText(index.data(PaymentProductModel::PriceRole).toString());
  auto *buy = card->findChild<kit::Button *>(QStringLiteral("buy"));
  // Busy holds for the whole state, so one running purchase disables the button on each card and a
  // second one cannot be started from here.
  buy->setText(m_state->isBusy() ? kit::texts::processing() : QStringLiteral("立即购买"));
  buy->setEnabled(!m_state->isBusy());
}

}  // namespace veltro::eia
