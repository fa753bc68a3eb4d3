#pragma once
// "外部授权": the external authorizations the account may see (by status, or only the current grant
// inside an external authorization context), their detail in a sheet that can be dragged taller or
// shorter, and the draft an outside party may enter for an administrator to review.

#include "eia/controllers/external_authorization_workspace_state.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace veltro {
class AppContext;
}

namespace veltro::kit {
class Button;
class ChipRow;
class ModelRowView;
}  // namespace veltro::kit

namespace veltro::eia {

// The page factory's name (AppContext::registerPage); the page takes no arguments.
inline constexpr char kExternalAuthorizationWorkspacePageName[] = "eia.external-authorizations";

// Text and icon colour, and background tint, of a status (trimmed, any case).
struct ExternalAuthorizationStatusColors {
  QColor color;
  QColor tint;
};
[[nodiscard]] ExternalAuthorizationStatusColors externalAuthorizationStatusColors(const QString &status);

// The detail sheet's height as a share of the window: opens at 86 %, dragged between 48 % and 95 %.
inline constexpr double kDetailSheetInitial = 0.86;
inline constexpr double kDetailSheetMin = 0.48;
inline constexpr double kDetailSheetMax = 0.95;

class ExternalAuthorizationWorkspaceScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ExternalAuthorizationWorkspaceScreen(AppContext &context, QWidget *parent = nullptr);
  ~ExternalAuthorizationWorkspaceScreen() override;

  [[nodiscard]] ExternalAuthorizationWorkspaceState &state() { return *m_state; }

  // Asks for the record's detail and shows it in the sheet; nothing opens on a failure.
  QCoro::Task<> openDetail(qint64 authorizationId);
  // The draft sheet, or the restriction message without the permission.
  QCoro::Task<> openDraft();

 protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  QWidget *buildCard(const QModelIndex &index, QWidget *parent);
  void updateCard(QWidget *card, const QModelIndex &index);
  QWidget *buildDetail(const ExternalAuthorizationDetailResponse &detail, bool isCurrent);

  AppContext &m_context;
  ExternalAuthorizationWorkspaceState *m_state = nullptr;
  bool m_attached = false;
  bool m_draftOpen = false;
  kit::Button *m_refresh = nullptr;
  kit::Button *m_draft = nullptr;
  QWidget *m_signedOut = nullptr;
  QLabel *m_signedOutTitle = nullptr;
  QLabel *m_signedOutMessage = nullptr;
  QWidget *m_signedIn = nullptr;
  QWidget *m_banner = nullptr;
  QLabel *m_bannerScope = nullptr;
  QLabel *m_focusLine = nullptr;
  kit::ChipRow *m_chips = nullptr;
  QWidget *m_spinner = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  QWidget *m_empty = nullptr;
  QLabel *m_emptyTitle = nullptr;
  QLabel *m_emptyMessage = nullptr;
};

}  // namespace veltro::eia
