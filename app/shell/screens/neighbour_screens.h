#pragma once
// The pages the route table opens whose subsystems come later, as far as the route table needs
// them: the file viewer (complete: this platform only says it is for browsers), the AI expert page
// with its entry source and return address, the EIA review page with its first tab and the
// external authorization workspace.

#include "shell/screens/placeholder_page.h"

#include <QUrl>

#include <optional>

#include <functional>

class QPushButton;

namespace veltro::shell {

// The text shown for an error: trimmed, less a leading "错误：" (either colon, blanks around it);
// "暂时无法完成操作，请稍后重试" when nothing is left.
[[nodiscard]] QString fileViewerDisplayErrorText(const QString &error);

enum class PdfLoadingStatus { idle };
[[nodiscard]] QString pdfLoadingStatusText(PdfLoadingStatus status);

// "/file-viewer/<id>": the page of the public viewer link. No file is shown on this platform: the
// card says that the page is meant for the browser. `barAction` (the transfer center button, while
// the transfer service is bound) is the app bar's only action; the page takes it.
class FileViewerPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kBrowserOnlyText[] = u"此页面仅限浏览器访问。";
  explicit FileViewerPage(QWidget *barAction = nullptr, QWidget *parent = nullptr);

  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] PdfLoadingStatus pdfLoadingStatus() const { return PdfLoadingStatus::idle; }

 private:
  void _buildContent();

  bool m_loading = true;
  std::optional<QString> m_error;
  QWidget *m_content = nullptr;
};

enum class AiExpertEntrySource { appHome, officialWeb };

// The service's web application address, the return address when none (or an untrusted one) is
// given.
[[nodiscard]] QString defaultWebApplicationAddress();
// An https address on the configured web host (no user info); only such a return address is
// opened with the system.
[[nodiscard]] bool isTrustedWebAddress(const QUrl &url);

class AiExpertScreen : public PlaceholderPage {
  Q_OBJECT

 public:
  // Opens an address with the system; tests replace it. True when it was opened.
  using UrlOpener = std::function<bool(const QUrl &url)>;
  static void setUrlOpener(UrlOpener opener);

  AiExpertScreen(AiExpertEntrySource source, QString backUrl, QWidget *parent = nullptr);

  [[nodiscard]] AiExpertEntrySource source() const { return m_source; }
  [[nodiscard]] const QString &backUrl() const { return m_backUrl; }
  [[nodiscard]] QPushButton *backButton() const { return m_back; }

  // The back control: pop when the navigator can; otherwise home for the app entry, or the return
  // address in the browser for the web entry (home again when that fails).
  void goBack();

 private:
  void goHome();

  AiExpertEntrySource m_source;
  QString m_backUrl;
  QPushButton *m_back = nullptr;
};

enum class EiaReviewInitialTab { upload, projects };

class EiaReviewScreen : public PlaceholderPage {
  Q_OBJECT

 public:
  // With a result link (already vetted by its opener) the page names the result under the trimmed
  // title ("环评审核结果" when blank).
  EiaReviewScreen(EiaReviewInitialTab initialTab, QString resultLink, QString name, QWidget *parent = nullptr);
  [[nodiscard]] EiaReviewInitialTab initialTab() const { return m_tab; }
  [[nodiscard]] const QString &resultLink() const { return m_resultLink; }
  [[nodiscard]] const QString &resultTitle() const { return m_resultTitle; }

 private:
  EiaReviewInitialTab m_tab;
  QString m_resultLink;
  QString m_resultTitle;
};

// The review credit purchase page, until the EIA pages arrive: it closes without a purchase.
class EiaRechargeScreen : public PlaceholderPage {
  Q_OBJECT

 public:
  explicit EiaRechargeScreen(QWidget *parent = nullptr);
};

class ExternalAuthorizationWorkspaceScreen : public PlaceholderPage {
  Q_OBJECT

 public:
  explicit ExternalAuthorizationWorkspaceScreen(QWidget *parent = nullptr);
};

}  // namespace veltro::shell
