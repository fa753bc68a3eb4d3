/*
 * Builds small pages the shell can open, mostly placeholders with a title and a line of text. The
 * AI expert page holds the logic: its back button first pops the navigator, then goes home if the
 * page was entered from the app, and otherwise opens a web address through a replaceable opener. A
 * return address that isTrustedWebAddress turns down is swapped for the configured web host, and a
 * failure to open ends on the home page.
 */
#include "screens/shell/neighbour_screens.h"

#include "foundation/config/build_config.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/navigator.h"
#include "widgets/shell/shell_log.h"
#include "widgets/shell/veltro_app_bar.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

// Returns a reference to one static opener, so setUrlOpener changes it for every screen, those
// already open included.
AiExpertScreen::UrlOpener &urlOpener() {
  static AiExpertScreen::UrlOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  return opener;
}

}  // namespace

// ---- FileViewerPage ----

FileViewerPage::FileViewerPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("file-viewer-page"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(this);
  auto *message = new QLabel(QString::fromUtf16(kBrowserOnlyText), this);
  message->setObjectName(QStringLiteral("file-viewer-browser-only"));
  message->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(message, kit::TextRole::BodyLarge);
  column->addWidget(message);
}

// ---- AI expert ----

QString defaultWebApplicationAddress() { return BuildConfig::webHost(); }

// Accepts an absolute https URL without a user part whose host and port are those of the
// configured web host. Scheme and host are compared without regard to case; an empty web host
// accepts nothing.
bool isTrustedWebAddress(const QUrl &url) {
  if (!url.isValid() || url.isRelative() || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) {
    return false;
  }
  if (!url.userInfo().isEmpty()) return false;
  const QUrl web(BuildConfig::webHost());
  if (web.host().isEmpty() || url.host().compare(web.host(), Qt::CaseInsensitive) != 0) return false;
  // The web host's own port, the https default when it names none.
  const int expectedPort = web.scheme() == QStringLiteral("https") ? web.port(443) : 443;
  // With an https web host on port 8443 a URL must name 8443 itself, as one without a port counts
  // as 443 and is refused. A web host with another scheme expects 443, whatever port it names.
  return url.port(443) == expectedPort;
}

void AiExpertScreen::setUrlOpener(UrlOpener opener) {
  // An empty function puts the system opener back, so the stored opener can be called without a
  // check.
  urlOpener() = opener ? std::move(opener) : UrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
}

AiExpertScreen::AiExpertScreen(AiExpertEntrySource source, QString backUrl, QWidget *parent)
    : PlaceholderPage(QStringLiteral("ai-expert-screen"), QStringLiteral("环保专家"),
                      QStringLiteral("环保专家助手将在这里提供服务。"), parent),
      m_source(source),
      m_backUrl(std::move(backUrl)) {
  m_back = new QPushButton(source == AiExpertEntrySource::appHome ? QStringLiteral("返回首页") : QStringLiteral("返回官网"));
  m_back->setObjectName(QStringLiteral("ai-expert-back"));
  m_back->setAccessibleName(m_back->text());
  // The bar's own back button is hidden so that leaving by the bar goes through goBack with its
  // fallbacks.
  appBar()->setShowBackButton(false);
  appBar()->setActions({m_back});
  connect(m_back, &QPushButton::clicked, this, &AiExpertScreen::goBack);
}

void AiExpertScreen::goHome() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  if (!navigator) return;
  // The predicate matches no route, so the whole history goes and "/" is left as the only page.
  navigator->pushNamedAndRemoveUntil(QStringLiteral("/"), [](const kit::Route *) { return false; });
}

void AiExpertScreen::goBack() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  // History wins over the entry source: the steps below run only when this page is the bottom of
  // its navigator or has none.
  if (navigator && navigator->canPop()) {
    navigator->maybePop();
    return;
  }
  if (m_source == AiExpertEntrySource::appHome) {
    goHome();
    return;
  }
  QString address = m_backUrl.trimmed();
  if (address.isEmpty()) address = defaultWebApplicationAddress();
  // Strict parsing leaves a malformed address invalid instead of repairing it. Such an address
  // skips the swap below and leads home, not to the default address.
  QUrl url(address, QUrl::StrictMode);
  // Only our own web application is opened with the system; any other address gives way to it.
  if (url.isValid() && !isTrustedWebAddress(url) && address != defaultWebApplicationAddress()) {
    qCDebug(lcShell) << "AiExpert: return address is not on the web host; using the default";
    url = QUrl(defaultWebApplicationAddress(), QUrl::StrictMode);
  }
  // The opener's own false result counts as a failure too, so the click still leads somewhere.
  if (!url.isValid() || url.isRelative() || !urlOpener()(url)) goHome();
}

// ---- EIA review and external authorizations ----

EiaReviewScreen::EiaReviewScreen(EiaReviewInitialTab initialTab, QString resultLink, QString name, QWidget *parent)
    : PlaceholderPage(QStringLiteral("eia-review-screen"), QStringLiteral("环评报告审查"),
                      !resultLink.trimmed().isEmpty()
                          ? (name.trimmed().isEmpty() ? QStringLiteral("环评审核结果") : name.trimmed())
                          : (initialTab == EiaReviewInitialTab::upload ? QStringLiteral("上传报告")
                                                                       : QStringLiteral("审查项目")),
                      parent),
      m_tab(initialTab),
      m_resultLink(resultLink.trimmed()),
      m_resultTitle(resultLink.trimmed().isEmpty() ? QString()
                                                   : (name.trimmed().isEmpty() ? QStringLiteral("环评审核结果") : name.trimmed())) {}

EiaRechargeScreen::EiaRechargeScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("eia-recharge-screen"), QStringLiteral("购买审核额度"),
                      QStringLiteral("额度购买将在这里提供。"), parent) {}

ExternalAuthorizationWorkspaceScreen::ExternalAuthorizationWorkspaceScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("external-authorization-workspace-screen"), QStringLiteral("外部授权"),
                      QStringLiteral("外部授权工作台将在这里提供服务。"), parent) {}

}  // namespace veltro::shell
