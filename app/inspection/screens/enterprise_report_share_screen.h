#pragma once
// The share screen of the inspection summary report ("分享综合报告"): it stores the report once as a
// result version through the workspace's result service and publishes that version as an HTTPS
// link (password or public, 1, 7 or 30 days); the link can be copied or handed to the share
// sheet. The report also goes out as a small HTML file. A stored version is kept for the screen's
// lifetime, so publishing again (other password, other validity) never stores the report twice.

#include "foundation/json/json.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QRadioButton;

namespace veltro::kit {
class AppDropdownButtonFormField;
class Button;
class PasswordField;
}  // namespace veltro::kit
namespace veltro::work {
class GovernmentWorkspaceService;
}

namespace veltro::inspection {

inline constexpr char16_t kReportShareSourceLabel[] = u"企业环保迎检辅助自查综合报告";
inline constexpr char16_t kReportShareFailedText[] = u"分享链接未能生成，请重试。报告正文仍保留。";
inline constexpr char16_t kReportShareActionFailedText[] = u"未能完成分享，请重试或复制链接。";

// The report's "title", else "企业环保迎检综合报告".
[[nodiscard]] QString reportShareTitle(const Json &report);
// The report's "markdown", else "summary", else "".
[[nodiscard]] QString reportShareBody(const Json &report);
// The HTML file of "分享HTML文件": title and body escaped (& < > " ' /), the body preformatted.
[[nodiscard]] QByteArray reportShareHtml(const QString &title, const QString &body);
// True for a link with the scheme "https" and a host.
[[nodiscard]] bool reportShareLinkUsable(const QString &link);

struct ReportShareInputs {
  // The workspace's service while the workspace lives; null once it is gone.
  std::function<work::GovernmentWorkspaceService *()> service;
  Json report = Json::object();
  QString fileSourceContextId;
  std::function<bool()> isCurrent;
};

inline constexpr char16_t kReportShareRoute[] = u"inspection.report-share";

class EnterpriseReportShareScreen : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseReportShareScreen(ReportShareInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseReportShareScreen() override;

  QCoro::Task<> _publish();
  // Runs a share action while current; its failure shows "未能完成分享，请重试或复制链接。".
  QCoro::Task<> _share(std::function<QCoro::Task<>()> action);
  // The view's rectangle in its window ((0,0)-(1,1) before it has a layout): anchors the share sheet.
  [[nodiscard]] QRect _position() const;

  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] const std::optional<QString> &versionId() const { return m_versionId; }
  [[nodiscard]] const std::optional<QString> &url() const { return m_url; }
  [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
  [[nodiscard]] bool passwordMode() const { return m_passwordMode; }
  [[nodiscard]] int validDays() const { return m_validDays; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  [[nodiscard]] bool current() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }
  void clearLink();
  void render();

  ReportShareInputs m_inputs;
  bool m_passwordMode = true;
  int m_validDays = 7;
  bool m_busy = false;
  std::optional<QString> m_versionId;
  std::optional<QString> m_url;
  std::optional<QString> m_error;
  QWidget *m_body = nullptr;
  QWidget *m_lost = nullptr;
  QWidget *m_column = nullptr;
  QRadioButton *m_password = nullptr;
  QRadioButton *m_public = nullptr;
  kit::PasswordField *m_passwordField = nullptr;
  kit::AppDropdownButtonFormField *m_days = nullptr;
  QLabel *m_errorLabel = nullptr;
  kit::Button *m_publish = nullptr;
  QWidget *m_linkRow = nullptr;
  QLabel *m_link = nullptr;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Pushes the share screen on the navigator that holds `from`; false without one.
bool pushReportShareScreen(QWidget *from, ReportShareInputs inputs);

}  // namespace veltro::inspection
