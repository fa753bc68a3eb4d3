/*
 * Decides between the enterprise home and a page that tells why it is not open, from readiness
 * rows asked of the set-up. A load clears the old result, shows the ring and then stores either
 * rows or a failure; refresh() derives the whole view from that state, so a change of state has to
 * be followed by a call to it. Enabling the unit ends by asking for the rows again and storing
 * them in the same place, which is how the home opens without a new gate. Two generations sort out
 * late answers: one stands for the gate, the other for the readiness on show.
 */
#include "account/screens/enterprise_product_gate.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/screens/account_screens_log.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/progress_ring.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::account {

namespace {

constexpr int kContentMaxWidth = 420;

}  // namespace

EnterpriseProductGate::EnterpriseProductGate(AppContext &context, QString sessionToken, QString unitId,
                                             QString unitName, QWidget *child, std::function<void()> onSwitchUnit,
                                             QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_sessionToken(std::move(sessionToken)),
      m_unitId(std::move(unitId)),
      m_unitName(std::move(unitName)),
      m_child(child ? child : new QWidget()),
      m_onSwitchUnit(std::move(onSwitchUnit)) {
  setObjectName(QStringLiteral("enterprise-product-gate"));
  // Built from the members, as the parameters have been moved from by now.
  setProperty("gateKey", keyFor(m_sessionToken, m_unitId));
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  root->addWidget(m_pages);
  // The stack becomes the child's parent, which is how the gate comes to own it.
  m_pages->addWidget(m_child);

  m_page = new QWidget(m_pages);
  m_page->setObjectName(QStringLiteral("enterprise-gate-page"));
  m_page->setProperty(kit::kRoleProperty, QStringLiteral("page"));
  auto *pageLayout = new QVBoxLayout(m_page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);

  auto *bar = new QWidget(m_page);
  bar->setProperty(kit::kRoleProperty, QStringLiteral("app-bar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setFixedHeight(kit::tokens::kAppBarHeight);
  auto *barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, 0);
  auto *title = new QLabel(QStringLiteral("企业工作台"), bar);
  title->setObjectName(QStringLiteral("enterprise-gate-title"));
  title->setProperty(kit::kRoleProperty, QStringLiteral("app-bar-title"));
  barLayout->addWidget(title, 1);
  m_switchUnit = new QPushButton(QStringLiteral("切换单位"), bar);
  m_switchUnit->setObjectName(QStringLiteral("enterprise-gate-switch-unit"));
  m_switchUnit->setAutoDefault(false);
  connect(m_switchUnit, &QPushButton::clicked, this, [this] {
    if (m_onSwitchUnit && !m_initializing) m_onSwitchUnit();
  });
  barLayout->addWidget(m_switchUnit);
  pageLayout->addWidget(bar);

  auto *body = new QWidget(m_page);
  auto *bodyRows = new QVBoxLayout(body);
  bodyRows->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                               kit::tokens::kSpace24);
  bodyRows->addStretch(1);

  m_loadingView = new kit::ProgressRing(40, body);
  m_loadingView->setObjectName(QStringLiteral("enterprise-gate-loading"));
  bodyRows->addWidget(m_loadingView, 0, Qt::AlignCenter);

  m_content = new QWidget(body);
  m_content->setObjectName(QStringLiteral("enterprise-gate-content"));
  m_content->setMaximumWidth(kContentMaxWidth);
  auto *column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  auto *icon = new QLabel(m_content);
  icon->setPixmap(kit::lineIcon(kit::Icon::Business, c.primary, 48).pixmap(48, 48));
  icon->setFixedSize(kit::tokens::kEnterpriseProductGateIconSize, kit::tokens::kEnterpriseProductGateIconSize);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto *name = new QLabel(m_unitName, m_content);
  name->setObjectName(QStringLiteral("enterprise-gate-unit-name"));
  name->setAlignment(Qt::AlignCenter);
  name->setWordWrap(true);
  kit::setTextStyle(name, kit::TextRole::HeadlineSmall);
  column->addWidget(name);
  m_message = new QLabel(m_content);
  m_message->setObjectName(QStringLiteral("enterprise-gate-message"));
  m_message->setAlignment(Qt::AlignCenter);
  m_message->setWordWrap(true);
  kit::setTextStyle(m_message, kit::TextRole::BodyLarge);
  kit::setTextColor(m_message, QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_message);
  m_note = new QLabel(QStringLiteral("保留现有人员和资料"), m_content);
  m_note->setObjectName(QStringLiteral("enterprise-gate-note"));
  m_note->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(m_note, kit::TextRole::BodySmall);
  kit::setTextColor(m_note, QStringLiteral("onSurfaceVariant"));
  column->addWidget(m_note);
  m_initialize = new QPushButton(QStringLiteral("开通企业工作台"), m_content);
  m_initialize->setObjectName(QStringLiteral("enterprise-gate-initialize"));
  m_initialize->setProperty(kit::kVariantProperty, QStringLiteral("filled"));
  m_initialize->setMinimumHeight(kit::tokens::kEnterpriseProductGateInitializeMinHeight);
  m_initialize->setAutoDefault(false);
  connect(m_initialize, &QPushButton::clicked, this,
          [this] { async::runDetached(lcAccountScreens, _initialize()); });
  column->addWidget(m_initialize);
  m_errorLabel = new QLabel(m_content);
  m_errorLabel->setObjectName(QStringLiteral("enterprise-gate-error"));
  m_errorLabel->setAlignment(Qt::AlignCenter);
  m_errorLabel->setWordWrap(true);
  kit::setTextStyle(m_errorLabel, kit::TextRole::BodyMedium);
  kit::setTextColor(m_errorLabel, QStringLiteral("error"));
  column->addWidget(m_errorLabel);
  m_refresh = new QPushButton(kit::texts::refresh(), m_content);
  m_refresh->setObjectName(QStringLiteral("enterprise-gate-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, c.primary, 18));
  m_refresh->setAutoDefault(false);
  connect(m_refresh, &QPushButton::clicked, this, [this] { startReadiness(); });
  column->addWidget(m_refresh, 0, Qt::AlignHCenter);

  // The content takes nearly all the width until it reaches its maximum, and the stretches share
  // the rest: of 1020 pixels it gets 420, with about 300 on either side.
  auto *centre = new QHBoxLayout();
  centre->addStretch(1);
  centre->addWidget(m_content, 100);
  centre->addStretch(1);
  bodyRows->addLayout(centre);
  bodyRows->addStretch(1);
  pageLayout->addWidget(body, 1);
  m_pages->addWidget(m_page);

  // Has to come last, since refresh() uses the labels and buttons made above.
  startReadiness();
}

// Releasing the set-up closes its requests; their coroutines see this gate gone and stop.
EnterpriseProductGate::~EnterpriseProductGate() = default;

QString EnterpriseProductGate::keyFor(const QString &sessionToken, const QString &unitId) {
  return sessionToken + u':' + unitId;
}

// Both coroutines share this one object. It is not replaced while the gate lives, so the reference
// stays good between calls.
EnterpriseWorkspaceSetup &EnterpriseProductGate::setup() {
  // Made on first use with the token alone: readiness is about the user's units, not one context.
  if (!m_setup) m_setup = m_context.enterpriseSetup(m_sessionToken);
  return *m_setup;
}

// Moving m_load on comes first: an earlier load then fails its guard, and the guard taken in
// _loadReadiness() belongs to this load. If two loads overlap, only the later answer is shown,
// whichever arrives first.
void EnterpriseProductGate::startReadiness() {
  m_load.next();
  m_loading = true;
  m_readiness.reset();
  refresh();
  async::runDetached(lcAccountScreens, _loadReadiness());
}

QCoro::Task<> EnterpriseProductGate::_loadReadiness() {
  const async::Guard guard = m_load.guard();
  // The answer is gathered in a local because the gate may be gone after the await; members are
  // touched only once the guard has been tested. A failure is kept as a result too, so that
  // refresh() can show it.
  Readiness result;
  try {
    result.rows = co_await setup().unitReadiness();
  } catch (...) {
    result.failed = true;
  }
  if (!guard) co_return;
  m_readiness = std::move(result);
  m_loading = false;
  refresh();
}

QCoro::Task<> EnterpriseProductGate::_initialize() {
  if (m_initializing) co_return;
  // Taken from m_life and not from m_load: this task has to reach its end even when the readiness
  // on show moves on, or m_initializing would stay set and keep the buttons disabled.
  const async::Guard guard = m_life.guard();
  m_initializing = true;
  m_error.reset();
  refresh();
  try {
    co_await setup().initializeUnit(m_unitId);
    if (!guard) co_return;
    QList<EnterpriseUnitReadiness> rows = co_await setup().unitReadiness();
    if (!guard) co_return;
    // The set-up's own readiness result replaces whatever was shown (an enabled unit opens the home).
    m_load.next();
    m_readiness = Readiness{false, std::move(rows)};
    // A load still under way was made void above and no longer clears this flag itself.
    m_loading = false;
  } catch (const EnterpriseSetupRefused &refusal) {
    // A refusal brings its own text for the user, while other failures get the general one below.
    // The guard is needed here as well, since the await may throw when the gate is already gone.
    if (guard) m_error = refusal.userText();
  } catch (...) {
    if (guard) m_error = QStringLiteral("暂时无法开通，请重试");
  }
  if (!guard) co_return;
  m_initializing = false;
  refresh();
}

// Gives nothing before a result is there, after a failed load, and when the unit is not listed; a
// caller that must tell these apart looks at m_readiness too. For two rows of the same unit, first
// disabled and then enabled, the enabled one is returned.
std::optional<EnterpriseUnitReadiness> EnterpriseProductGate::unitRow() const {
  if (!m_readiness || m_readiness->failed) return std::nullopt;
  std::optional<EnterpriseUnitReadiness> found;
  // The last row of the unit decides.
  for (const EnterpriseUnitReadiness &row : m_readiness->rows) {
    if (row.unitId == m_unitId) found = row;
  }
  return found;
}

bool EnterpriseProductGate::showsChild() const { return m_pages->currentWidget() == m_child; }

// The label keeps its last text while the ring or the home is on show, so the text is reported
// only when the page displays it.
QString EnterpriseProductGate::messageText() const {
  if (m_loading || showsChild()) return QString();
  return m_message->text();
}

void EnterpriseProductGate::refresh() {
  // A page in place of another takes the focus that went away with it, once the old widgets are gone.
  QTimer::singleShot(0, this, [this] { kit::focusPageIfFocusLost(m_pages->currentWidget()); });
  const std::optional<EnterpriseUnitReadiness> row = unitRow();
  if (!m_loading && m_readiness && !m_readiness->failed && row && row->enterpriseEnabled) {
    m_pages->setCurrentWidget(m_child);
    return;
  }
  m_pages->setCurrentWidget(m_page);
  m_switchUnit->setEnabled(!m_initializing);
  m_loadingView->setVisible(m_loading);
  m_content->setVisible(!m_loading);
  // The content is hidden as a whole while loading, so its parts can wait for the refresh that
  // follows the answer.
  if (m_loading) return;

  const bool failed = !m_readiness || m_readiness->failed;
  const QString kind = row ? row->kind : QString();
  const bool canInitialize = row && kind == u"unclassified" && row->canInitializeEnterprise;
  QString message;
  // The order matters. A failed load has no row either, so it is tested first. The case that can
  // be initialized is also "unclassified" and must come before the general one. "enterprise" gets
  // here only when the unit is not enabled, as an enabled one has already opened the home. An
  // "unclassified" row without permission to initialize thus names the unit's head as the one to
  // ask.
  if (failed) {
    message = QStringLiteral("单位信息暂时无法加载");
  } else if (!row) {
    message = QStringLiteral("请选择可使用的企业单位");
  } else if (canInitialize) {
    message = QStringLiteral("将现有单位用于企业日常环保管理");
  } else if (kind == u"unclassified") {
    message = QStringLiteral("请由单位负责人开通企业工作台");
  } else if (kind == u"enterprise") {
    message = QStringLiteral("企业服务暂不可用，请联系管理员");
  } else {
    message = QStringLiteral("该单位不使用企业版，请选择企业单位");
  }
  m_message->setText(message);
  const bool settable = !failed && canInitialize;
  m_note->setVisible(settable);
  m_initialize->setVisible(settable);
  m_initialize->setEnabled(!m_initializing);
  m_initialize->setText(m_initializing ? QStringLiteral("正在开通…") : QStringLiteral("开通企业工作台"));
  m_errorLabel->setText(m_error.value_or(QString()));
  m_errorLabel->setVisible(m_error.has_value());
  // The counterpart of the initialize button: exactly one of the two is visible once loading is
  // over.
  m_refresh->setVisible(failed || !settable);
}

}  // namespace veltro::account
