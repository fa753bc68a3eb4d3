#pragma once
// The actions under a preview that could not be shown: open with a local application (or retry),
// retry, and download the original. The secondary buttons stand side by side from 336 px of width
// and stack below it; the whole is at most 520 px wide.

#include <QWidget>

#include <functional>

class QBoxLayout;

namespace veltro::kit {
class Button;
}

namespace veltro::files {

class PreviewErrorActions : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSideBySideWidth = 336;
  static constexpr int kMaximumWidth = 520;

  struct Actions {
    std::function<void()> retry;
    std::function<void()> download;
    std::function<void()> openWithLocalApp;  // empty: not offered
  };

  explicit PreviewErrorActions(Actions actions, QWidget *parent = nullptr);

  void setOpening(bool opening);
  [[nodiscard]] bool isOpening() const { return m_opening; }
  [[nodiscard]] bool isSideBySide() const { return m_sideBySide; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void arrange(int width);
  void refresh();

  Actions m_actions;
  kit::Button *m_primary = nullptr;
  kit::Button *m_retry = nullptr;  // only beside the open action
  kit::Button *m_download = nullptr;
  QBoxLayout *m_secondary = nullptr;
  bool m_opening = false;
  bool m_sideBySide = true;
};

}  // namespace veltro::files
