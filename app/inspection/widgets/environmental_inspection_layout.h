#pragma once
// The enterprise site plan card: the site plans of one identity context, one of them shown as its
// archived original (or background), as the 2D drawing or as the 3D sketch; an AI recognition of a
// drawing from the archive, followed to its end (a status query every 5 s, given up after 15 min of
// running answers); and, for an entitled user, the drawing information and new areas, facilities
// and outlets saved at the plan's revision. Built editable for the runtime board and the business
// pages and read-only for the inspection workbench. One card serves one token and identity context
// (the workspace shell is rebuilt for another); the first page is read when the card is first shown.
//
// Element keys: "site-plan-card", "layout-title", "layout-document-selector", "layout-actions"
// (entries "layout-action-<value>"), "layout-error", "layout-retry", "layout-recover",
// "layout-recognizing", "layout-loading", "layout-empty", "layout-load-more",
// "layout-mode-original", "layout-mode-2d", "layout-mode-3d", "layout-background",
// "layout-background-loading", "layout-background-message", "layout-open-source",
// "layout-sketch-note", "layout-unresolved", "layout-identity-switched".

#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "inspection/inspection_layout.h"
#include "foundation/async/guard.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::archive {
class ApiEnvironmentalArchiveRepository;
}
namespace veltro::async {
class Clock;
}
namespace veltro::devices {
class SmartDeviceService;
}
namespace veltro::business {
class EnterpriseLayoutSceneView;
class FacilityRowsFeed;
}
namespace veltro::kit {
class AppPopupMenuButton;
class Button;
class Chip;
class RetryRow;
}  // namespace veltro::kit

namespace veltro::inspection {

class EnvironmentalInspectionLayoutService;
class InspectionTile;

struct EnvironmentalInspectionLayoutInputs {
  QString token;
  QString contextId;
  // The service API base; empty: the build's.
  QString apiBase;
  std::shared_ptr<archive::ApiEnvironmentalArchiveRepository> archiveRepository;
  std::function<bool()> isCurrent;
  QPointer<account::AuthProvider> authProvider;
  std::function<void(const archive::ArchiveMaterial &)> openMaterial;
  // The workspace's upload page; none when read-only or the user may not upload.
  std::function<void()> upload;
  std::function<void(const Json &object)> openLayoutObject;
  bool canEdit = false;
  async::Clock *clock = nullptr;
  // The drawing chooser; none opens the archive picker in the business detail surface.
  std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()> pickDrawing;
  // Shorter time limits for the service (tests).
  std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> timeLimits;
  // The background's decoder, run on the thread pool; none: the bounded picture reader (tests hold
  // it to order the answers).
  std::function<QImage(const QByteArray &)> decodeBackground;
  // Inside a runtime board: the board's facility rows, which the drawing shows instead of reading them.
  std::shared_ptr<business::FacilityRowsFeed> facilityFeed;
};

class EnvironmentalInspectionLayout : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kPollDelay{5'000};
  // Running answers stop being followed after this long; the user may ask again.
  static constexpr std::chrono::milliseconds kPollLimit{15 * 60'000};

  explicit EnvironmentalInspectionLayout(EnvironmentalInspectionLayoutInputs inputs, QWidget *parent = nullptr);
  ~EnvironmentalInspectionLayout() override;

  // State, for tests.
  [[nodiscard]] const QList<InspectionLayoutDocument> &documents() const { return m_documents; }
  [[nodiscard]] const std::optional<InspectionLayoutDocument> &currentPlan() const { return m_current; }
  [[nodiscard]] const QString &mode() const { return m_mode; }
  [[nodiscard]] const QString &error() const { return m_error; }
  [[nodiscard]] const QString &pendingRequestId() const { return m_pendingRequestId; }
  [[nodiscard]] bool loading() const { return m_loading; }
  [[nodiscard]] bool recognizing() const { return m_recognizing; }
  [[nodiscard]] bool saving() const { return m_saving; }
  [[nodiscard]] bool polling() const { return m_pollDue; }
  [[nodiscard]] bool hasBackground() const { return m_background.has_value(); }
  // The background's bytes arrived and are being decoded on the pool.
  [[nodiscard]] bool decodingBackground() const { return m_backgroundDecoding; }
  [[nodiscard]] business::EnterpriseLayoutSceneView *drawing() const { return m_drawing; }
  [[nodiscard]] bool canEditDocument() const;

  QCoro::Task<> load(bool more = false);
  QCoro::Task<> recognize();
  QCoro::Task<> recover();
  QCoro::Task<> editDrawing();
  QCoro::Task<> edit();
  void choosePlan(const QString &sceneId);
  void setMode(const QString &mode);
  // The account state changed: another identity empties the card.
  void identityChanged();

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  [[nodiscard]] bool current() const;
  void makeService();
  void loadBackground();
  QCoro::Task<> fetchBackground(quint64 generation, QString contextId, QString sceneId);
  void accept(const InspectionLayoutStatus &status);
  void schedulePoll();
  void cancelPoll();
  QCoro::Task<> runPoll(std::chrono::milliseconds delay);
  void replaceDocument(const InspectionLayoutDocument &saved);
  void actionChosen(const QString &value);
  void refocus();
  void render();
  void renderDrawing();

  EnvironmentalInspectionLayoutInputs m_inputs;
  async::Clock *m_clock = nullptr;
  std::unique_ptr<EnvironmentalInspectionLayoutService> m_service;
  std::unique_ptr<devices::SmartDeviceService> m_sceneRepository;
  QList<InspectionLayoutDocument> m_documents;
  std::optional<InspectionLayoutDocument> m_current;
  std::optional<InspectionLayoutPage> m_lastPage;
  std::optional<QByteArray> m_background;
  // Decoded once on the pool when the bytes arrive, at most the size the card shows (null when they
  // cannot be decoded); set with the bytes.
  QImage m_backgroundImage;
  QString m_mode = QStringLiteral("2D");
  QString m_error;
  QString m_pendingRequestId;
  bool m_loading = false;
  bool m_recognizing = false;
  bool m_saving = false;
  bool m_backgroundLoading = false;
  bool m_backgroundDecoding = false;
  bool m_pollDue = false;
  // The first page was asked for (on the first show).
  bool m_started = false;
  // When the running answers of the pending request began to be followed (monotonic ms).
  std::optional<qint64> m_pollStartMs;
  async::Generation m_loadGeneration;
  async::Generation m_backgroundGeneration;
  async::Generation m_pollGeneration;
  // Ends with the view: every coroutine checks it after its awaits.
  async::Generation m_session;
  QMetaObject::Connection m_authConnection;

  QVBoxLayout *m_outer = nullptr;
  QLabel *m_switched = nullptr;
  QWidget *m_card = nullptr;
  QVBoxLayout *m_cardLayout = nullptr;
  QLabel *m_title = nullptr;
  kit::AppPopupMenuButton *m_selector = nullptr;
  QLabel *m_selectorText = nullptr;
  kit::AppPopupMenuButton *m_actions = nullptr;
  kit::RetryRow *m_errorRow = nullptr;
  kit::Button *m_retry = nullptr;
  kit::Button *m_recover = nullptr;
  QLabel *m_recognizingNote = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_empty = nullptr;
  QWidget *m_planBox = nullptr;
  kit::Button *m_more = nullptr;
  kit::Chip *m_chipOriginal = nullptr;
  kit::Chip *m_chip2d = nullptr;
  kit::Chip *m_chip3d = nullptr;
  QWidget *m_originalBox = nullptr;
  QLabel *m_image = nullptr;
  QProgressBar *m_backgroundProgress = nullptr;
  QLabel *m_backgroundMessage = nullptr;
  kit::Button *m_openSource = nullptr;
  QVBoxLayout *m_drawingHolder = nullptr;
  business::EnterpriseLayoutSceneView *m_drawing = nullptr;
  QString m_drawingKey;
  QLabel *m_sketchNote = nullptr;
  QVBoxLayout *m_unresolvedHolder = nullptr;
  InspectionTile *m_unresolved = nullptr;
  QString m_unresolvedKey;
};

// The drawing's file name ends in one of the recognisable formats (case ignored).
[[nodiscard]] bool sitePlanDrawingAccepted(const archive::ArchiveMaterial &material);

}  // namespace veltro::inspection
