#pragma once
// The facility operations panel of the enterprise workspace: the operation score of each emission
// treatment facility as a painted card, the selected facility's detail under the cards, and two
// actions back to the workspace (the device list, a manual operating record). It refreshes on the
// injected clock only while the workspace is current, the panel shown (its tab selected, the window
// not minimised) and the application resumed.
//
// The panel builds nothing while it is hidden: a change of the state while a hide is handled (the
// window closing around it, a tab switch) only marks the view stale, and the panel renders what
// was asked meanwhile when it is shown again. So no new view is ever parented to a widget that is
// being torn down.
//
// Element keys: "work-business-operations", "operations-title", "operations-device-list",
// "operations-refresh", "operations-progress", "operations-message", "operations-empty",
// "operations-search", "operations-facility-list" (the cards, rows keyed by facility public id),
// "operations-not-found", "operations-detail" (the host of "operations-detail-<id>").

#include "business/controllers/facility_operations_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::async {
class Clock;
}
namespace veltro::kit {
class AppInlineSearch;
class Button;
class ListView;
}  // namespace veltro::kit

namespace veltro::business {

class FacilityBody;
class FacilityCardModel;

struct WorkBusinessOperationsInput {
  QString token;
  QString contextId;
  // The workspace's test that its token, identity context and organization are still current.
  std::function<bool()> isCurrent;
  QPointer<account::AuthProvider> account;
  std::function<void()> openDevices;
  std::function<void(const QString &facilityPublicId)> manualRecord;
  // Assets of the workspace's workbench; none while it is not loaded.
  std::optional<qint64> assetCount;
  async::Clock *clock = nullptr;  // none: the system clock
  // Tests may read the dashboard elsewhere; none asks the service.
  FacilityOperationsState::Fetch fetch;
  // Lays out the list part (header, search, cards) and the detail part; none, or a null view,
  // stacks them one under the other at full width.
  std::function<QWidget *(QWidget *listPart, QWidget *detailPart)> arrange;
};

class WorkBusinessOperations : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kListHeight = 288;

  explicit WorkBusinessOperations(WorkBusinessOperationsInput input, QWidget *parent = nullptr);
  ~WorkBusinessOperations() override;

  // New inputs; another token or identity context starts again from nothing.
  void setInput(WorkBusinessOperationsInput input);

  [[nodiscard]] FacilityOperationsState &state() { return *m_state; }
  [[nodiscard]] FacilityCardModel *cards() const { return m_cards; }
  [[nodiscard]] kit::ListView *list() const { return m_list; }
  [[nodiscard]] FacilityBody *detail() const { return m_body; }
  // Renders since creation (tests: nothing is built while hidden).
  [[nodiscard]] int renderCount() const { return m_renders; }

 private:
  void render();
  void renderDetail();
  [[nodiscard]] std::function<void()> guarded(std::function<void()> action) const;

  WorkBusinessOperationsInput m_input;
  FacilityOperationsState *m_state = nullptr;
  QWidget *m_content = nullptr;
  QLabel *m_title = nullptr;
  kit::Button *m_deviceList = nullptr;
  kit::Button *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_message = nullptr;
  QWidget *m_empty = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  FacilityCardModel *m_cards = nullptr;
  kit::ListView *m_list = nullptr;
  QLabel *m_notFound = nullptr;
  QWidget *m_detailHost = nullptr;
  QVBoxLayout *m_detailLayout = nullptr;
  FacilityBody *m_body = nullptr;
  QString m_bodyKey;
  bool m_stale = true;
  bool m_tearingDown = false;
  int m_renders = 0;
};

}  // namespace veltro::business
