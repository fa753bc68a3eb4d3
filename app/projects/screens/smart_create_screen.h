#pragma once
// Smart creation: a manager picks archive files (optionally uploading first), the service creates a
// job that proposes projects, the page follows it, opens each proposal's review and confirms the
// chosen ones in one request. The state lives in SmartCreateState; this page draws it and tells it
// when the page is on top of its navigator again.
//
// Element keys: "smart-create", "smart-busy", "smart-error", "smart-retry-create", "smart-choose",
// "smart-upload", "smart-refresh", "smart-jobs-empty", "smart-job-<n>", "smart-back",
// "smart-job-title", "smart-job-status", "smart-job-running", "smart-job-message",
// "smart-job-refresh", "smart-ready-note", "smart-proposal-<n>" with "smart-check-<n>",
// "smart-proposal-subtitle-<n>" and "smart-edit-<n>", "smart-confirm", "smart-not-current".

#include "foundation/async/clock.h"
#include "projects/controllers/smart_create_state.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class Navigator;
}  // namespace veltro::kit

namespace veltro::projects {

class EnterpriseSmartCreateScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxBodyWidth = 920;

  // `clock` drives the poll (the program's clock when not given).
  explicit EnterpriseSmartCreateScreen(SmartCreateInputs inputs, async::Clock *clock = nullptr, QWidget *parent = nullptr);
  ~EnterpriseSmartCreateScreen() override;

  [[nodiscard]] SmartCreateState *state() const { return m_state; }
  // Whether the page's route is the top of its navigator (true without a route).
  [[nodiscard]] bool onTop() const;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  class TopWatcher;

  void render();
  void watchNavigator();

  SmartCreateState *m_state = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_column = nullptr;
  QWidget *m_bottom = nullptr;
  kit::Button *m_confirm = nullptr;
  QPointer<QObject> m_watcher;
  QPointer<QObject> m_watched;
  bool m_started = false;
  // The control that had the focus, until its successor can take it (it is disabled while busy).
  QString m_focusName;
  bool m_focusPlaced = false;
};

}  // namespace veltro::projects
