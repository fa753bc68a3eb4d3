#pragma once
// The page before sign-in: the logo and the edition badge, the workspace the edition opens, one
// sign-in button and three guide steps. The page signs nobody in: its button runs the action it
// is given.

#include "shell/screens/app_product.h"
#include "kit/theme.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVariantAnimation;

namespace veltro::kit {
class RetryRow;
class VeltroLogo;
}

namespace veltro::shell {

struct WelcomeTexts {
  QString editionLabel;
  QString workspaceTitle;
  QString loginLabel;
  QStringList guideLabels;  // left to right
};
[[nodiscard]] WelcomeTexts welcomeTextsFor(AppEdition edition);

class EnterpriseWelcomeScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideFrom = 900;
  static constexpr int kMaxContentWidth = 1200;

  EnterpriseWelcomeScreen(std::function<void()> onLogin, bool restoring, AppEdition edition, QWidget *parent = nullptr);

  // Changes the button in place (no animation).
  void setRestoring(bool restoring);
  // Why the saved sign-in is not in use although it was kept (the service could not be reached),
  // with "重试" running `retry`; none hides it.
  void setNotice(const std::optional<QString> &text, std::function<void()> retry = {});
  [[nodiscard]] QString notice() const;
  [[nodiscard]] bool isRestoring() const { return m_restoring; }
  [[nodiscard]] bool isWide() const { return m_wide; }
  [[nodiscard]] QPushButton *loginButton() const { return m_login; }
  [[nodiscard]] QWidget *guide() const { return m_guide; }
  // 0 .. 1: the guide's entrance (1 when in place).
  [[nodiscard]] qreal entranceProgress() const { return m_progress; }
  [[nodiscard]] const kit::ColorScheme &colors() const { return m_colors; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void applyWidth(int width);
  void refreshButton();
  void setProgress(qreal progress);
  void placeGuide();

  std::function<void()> m_onLogin;
  std::function<void()> m_onRetry;
  bool m_restoring;
  AppEdition m_edition;
  WelcomeTexts m_texts;
  kit::ColorScheme m_colors;
  bool m_wide = false;
  bool m_widthApplied = false;
  bool m_entranceStarted = false;
  qreal m_progress = 0.0;

  QScrollArea *m_scroll = nullptr;
  QWidget *m_content = nullptr;
  QBoxLayout *m_outer = nullptr;
  kit::VeltroLogo *m_logo = nullptr;
  QBoxLayout *m_main = nullptr;
  QWidget *m_intro = nullptr;
  QWidget *m_noticeRow = nullptr;
  kit::RetryRow *m_notice = nullptr;
  QLabel *m_title = nullptr;
  QPushButton *m_login = nullptr;
  QWidget *m_guideHolder = nullptr;
  QWidget *m_guide = nullptr;
  QPointer<QVariantAnimation> m_intro_animation;
};

}  // namespace veltro::shell
