#pragma once
// The enterprise workspace shell: one EnterpriseWorkspace state for a token, identity context and
// organization workspace, and the enterprise home it builds from the latest workbench. Every new
// workbench (or focused responsibility) derives the role line, the tabs, the header commands and
// the views' inputs again (deriveShellModel); the home keeps its tab choice across these rebuilds.
// Element key: "enterprise-workspace".

#include "workspace/screens/enterprise_workspace.h"

#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace veltro::workspace {

class EnterpriseHomeScreen;

// What the shell shows, derived afresh on every rebuild.
struct ShellModel {
  bool management = false;
  QString roleLabel;
  QString displayName;
  std::optional<QString> phone;
  std::optional<int> unreadCount;
  bool businessVisible = false;
  bool inspectionVisible = false;
  bool library = false;  // the "资料库" command
  // Sections the inspection workbench may view; none without a workbench (all count as viewable).
  std::optional<QStringList> viewableSections;
};

// The seven business sections in their order.
[[nodiscard]] const QStringList &businessSections();

[[nodiscard]] ShellModel deriveShellModel(const std::optional<work::EnterpriseWorkbench> &workbench,
                                          const account::AuthProvider *auth, const QString &contextId);

class EnterpriseWorkspaceShell : public QWidget {
  Q_OBJECT

 public:
  EnterpriseWorkspaceShell(AppContext &context, account::AuthProvider *auth, WorkspaceIdentity identity,
                           WorkspaceViews views, QWidget *parent = nullptr);
  ~EnterpriseWorkspaceShell() override;

  [[nodiscard]] const QString &key() const { return m_key; }
  [[nodiscard]] EnterpriseWorkspace &state() const { return *m_state; }
  [[nodiscard]] EnterpriseHomeScreen *home() const { return m_home; }
  [[nodiscard]] const ShellModel &model() const { return m_model; }

 private:
  void rebuild();
  // Selects the tab handed back after an ended sign-in once the workbench shows it.
  void showWantedTab();
  // Opens the surface page handed back with it once the workbench is here (its pages read it).
  void showWantedSurface();
  // The routes of the pages its 日常管理 links opened with the workspace's callbacks, bottom first.
  [[nodiscard]] QStringList openLinks() const;

  AppContext &m_context;
  QString m_key;
  EnterpriseWorkspace *m_state = nullptr;
  EnterpriseHomeScreen *m_home = nullptr;
  ShellModel m_model;
  QString m_wantedTab;
  QString m_wantedSurface;
  QVariantList m_wantedReferences;
  int m_wantedUnder = 0;
};

}  // namespace veltro::workspace
