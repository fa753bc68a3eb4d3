/*
 * Builds the pages that the route table opens for the file viewer, the AI expert, the EIA review
 * and credit purchase, and the external authorization workspace. The file viewer lays out its own
 * card and fills it from the loading and error state set just before. The other pages hand a name,
 * a title and a note to the shared placeholder frame. The AI expert page adds a back control that
 * pops, goes home or opens a return address, which first has to pass the web host check. The
 * function that opens addresses is one shared value, so replacing it affects every AI expert page.
 */
#include "shell/screens/neighbour_screens.h"

#include "foundation/config/build_config.h"
#include "kit/app_style.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/navigator.h"
#include "kit/tokens.h"
#include "shell/widgets/shell_log.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace veltro::shell {

namespace {

// The static local is built on first use and handed out by reference, so the setter can assign to
// the same object that goBack calls.
AiExpertScreen::UrlOpener &urlOpener() {
  static AiExpertScreen::UrlOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
  return opener;
}

}  // namespace

// ---- FileViewerPage ----

QString fileViewerDisplayErrorText(const QString &error) {
  // The Unicode option lets \s match wide blanks such as the ideographic space. The anchor limits
  // removal to one leading prefix: "错误： 网络异常" becomes "网络异常", while a second "错误：" right after the
  // first would stay. A bare "错误:" leaves nothing and yields the fallback sentence.
  static const QRegularExpression prefix(QStringLiteral("^错误\\s*[:：]\\s*"), QRegularExpression::UseUnicodePropertiesOption);
  QString text = error.trimmed();
  text.replace(prefix, QString());
  return text.isEmpty() ? QStringLiteral("暂时无法完成操作，请稍后重试") : text;
}

QString pdfLoadingStatusText(PdfLoadingStatus) { return QStringLiteral("PdfLoadingStatus.idle"); }

FileViewerPage::FileViewerPage(QWidget *barAction, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("file-viewer-page"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("file-viewer-app-bar"));
  bar->setTitle(QStringLiteral("澄溪环保AI 文件存档"));
  bar->setShowBackButton(false);
  // Reparenting to the bar ties the button's lifetime to this page. With a null action the bar is
  // given no actions.
  if (barAction) {
    barAction->setParent(bar);
    bar->setActions({barAction});
  }
  column->addWidget(bar);
  column->addStretch(1);
  auto *card = new QFrame(this);
  card->setObjectName(QStringLiteral("file-viewer-card"));
  card->setProperty(kit::kRoleProperty, QStringLiteral("card"));
  card->setMaximumWidth(kit::tokens::kNeighbourScreensCardMaxWidth);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // _buildContent installs its layout on this widget, so it must be set before that call.
  m_content = card;
  auto *centre = new QHBoxLayout();
  centre->setContentsMargins(kit::tokens::kSpace24, 0, kit::tokens::kSpace24, 0);
  centre->addStretch(0);
  // Only the card has a stretch factor, so it takes the width first; the empty stretches on both
  // sides share what remains once it reaches its maximum, which keeps it centred.
  centre->addWidget(card, 1);
  centre->addStretch(0);
  column->addLayout(centre);
  column->addStretch(1);
  auto *band = new QLabel(QStringLiteral("技术支持：澄溪环保"), this);
  band->setObjectName(QStringLiteral("file-viewer-credit"));
  band->setAlignment(Qt::AlignCenter);
  band->setProperty(kit::kRoleProperty, QStringLiteral("footer-band"));
  kit::setTextStyle(band, kit::TextRole::BodySmall);
  band->setContentsMargins(0, kit::tokens::kSpace10, 0, kit::tokens::kSpace10);
  column->addWidget(band);
  // Nothing is loaded on this platform: straight to the notice.
  m_loading = false;
  // Both state fields are settled before _buildContent reads them; with loading off and an error
  // present it goes on to the notice.
  m_error = QString::fromUtf16(kBrowserOnlyText);
  _buildContent();
}

// Fills the card according to the state at the time of the call: loading wins over everything,
// then a missing error means no file was found, and otherwise the error is shown. It creates the
// card's layout, and a widget can hold only one, so it suits a single call per card.
void FileViewerPage::_buildContent() {
  auto *inner = new QVBoxLayout(m_content);
  inner->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace32, kit::tokens::kSpace24, kit::tokens::kSpace32);
  inner->setSpacing(kit::tokens::kSpace12);
  if (m_loading) {
    auto *busy = new QLabel(QStringLiteral("正在加载…"), m_content);
    busy->setAlignment(Qt::AlignCenter);
    inner->addWidget(busy);
    return;
  }
  if (!m_error) {
    auto *none = new QLabel(QStringLiteral("未找到文件信息。"), m_content);
    none->setObjectName(QStringLiteral("file-viewer-not-found"));
    none->setAlignment(Qt::AlignCenter);
    inner->addWidget(none);
    return;
  }
  const QColor red = kit::Theme::current().colors().error;
  auto *symbol = new QLabel(m_content);
  symbol->setObjectName(QStringLiteral("file-viewer-error-symbol"));
  symbol->setPixmap(kit::lineIcon(kit::Icon::Info, red, 40).pixmap(40, 40));
  symbol->setAlignment(Qt::AlignCenter);
  inner->addWidget(symbol);
  // The text goes through the same clean-up as any other error; the browser notice has no "错误"
  // prefix and comes out unchanged.
  auto *message = new QLabel(fileViewerDisplayErrorText(*m_error), m_content);
  message->setObjectName(QStringLiteral("file-viewer-browser-only"));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  kit::setTextStyle(message, kit::TextRole::BodyLarge);
  QPalette palette = message->palette();
  palette.setColor(QPalette::WindowText, red);
  message->setPalette(palette);
  inner->addWidget(message);
}

// ---- AI expert ----

QString defaultWebApplicationAddress() { return BuildConfig::webHost(); }

// Each check can only refuse, and the address passes when scheme, user info, host and port all
// hold. Path and query are not compared, so any page on the host qualifies.
bool isTrustedWebAddress(const QUrl &url) {
  if (!url.isValid() || url.isRelative() || url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) {
    return false;
  }
  if (!url.userInfo().isEmpty()) return false;
  const QUrl web(BuildConfig::webHost());
  // Without the empty check, an unset web host would equal an address that has no host either.
  if (web.host().isEmpty() || url.host().compare(web.host(), Qt::CaseInsensitive) != 0) return false;
  // The web host's own port, the https default when it names none.
  const int expectedPort = web.scheme() == QStringLiteral("https") ? web.port(443) : 443;
  // A missing port counts as 443 on both sides. If the web host is https on port 8443, an address
  // naming 8443 passes and one without a port is refused; if the web host is not https, 443 is
  // expected.
  return url.port(443) == expectedPort;
}

void AiExpertScreen::setUrlOpener(UrlOpener opener) {
  // An empty function restores the system opener, because calling an empty std::function would
  // throw.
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
  // The base constructor has already created the app bar. Its own back button is hidden so that
  // m_back, with its fallbacks, is the one way back shown there.
  appBar()->setShowBackButton(false);
  appBar()->setActions({m_back});
  connect(m_back, &QPushButton::clicked, this, &AiExpertScreen::goBack);
}

void AiExpertScreen::goHome() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  if (!navigator) return;
  // The predicate accepts no route, so no earlier page is kept beneath the new home.
  navigator->pushNamedAndRemoveUntil(QStringLiteral("/"), [](const kit::Route *) { return false; });
}

void AiExpertScreen::goBack() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  // A page underneath takes precedence over the entry source and the return address. Nothing
  // further is tried after maybePop, whatever it decides.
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
  // Strict parsing makes a malformed address invalid instead of repairing it. An invalid one skips
  // the replacement below and ends at home, whereas a valid address on another host, or a relative
  // one, is swapped for the default.
  QUrl url(address, QUrl::StrictMode);
  // Only our own web application is opened with the system; any other address gives way to it.
  if (url.isValid() && !isTrustedWebAddress(url) && address != defaultWebApplicationAddress()) {
    qCDebug(lcShell) << "AiExpert: return address is not on the web host; using the default";
    url = QUrl(defaultWebApplicationAddress(), QUrl::StrictMode);
  }
  // The order matters: the opener runs only for a valid absolute address, and home is also the
  // answer when the opener returns false.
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

// The base uses the first string as the object name and derives the note label's name from it,
// here "eia-recharge-screen-note".
EiaRechargeScreen::EiaRechargeScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("eia-recharge-screen"), QStringLiteral("购买审核额度"),
                      QStringLiteral("额度购买将在这里提供。"), parent) {}

ExternalAuthorizationWorkspaceScreen::ExternalAuthorizationWorkspaceScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("external-authorization-workspace-screen"), QStringLiteral("外部授权"),
                      QStringLiteral("外部授权工作台将在这里提供服务。"), parent) {}

}  // namespace veltro::shell
