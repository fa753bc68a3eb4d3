#pragma once
// The enterprise product gate: between the organization gate and the enterprise home. It asks the
// enterprise set-up the context makes for its token (EnterpriseWorkspaceSetup) for the readiness
// of the user's units, opens the enterprise home when the current unit is enabled, and otherwise
// explains why not, offers to switch the unit and, where the server allows it, sets the unit up
// for enterprise use in place.
//
// The home page gives it the key "<session token>:<unit id>" (objectName of the gate is
// "enterprise-product-gate"); a new token or another unit means a new gate.
//
// Element keys: "enterprise-gate-page", "enterprise-gate-switch-unit", "enterprise-gate-loading",
// "enterprise-gate-unit-name", "enterprise-gate-message", "enterprise-gate-note",
// "enterprise-gate-initialize", "enterprise-gate-error", "enterprise-gate-refresh".

#include "foundation/async/guard.h"
#include "account/services/enterprise_workspace_setup.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace veltro {
class AppContext;
}

namespace veltro::account {

class EnterpriseProductGate : public QWidget {
  Q_OBJECT

 public:
  // The gate owns `child` (the enterprise home), shown once the unit is enabled.
  EnterpriseProductGate(AppContext &context, QString sessionToken, QString unitId, QString unitName, QWidget *child,
                        std::function<void()> onSwitchUnit, QWidget *parent = nullptr);
  ~EnterpriseProductGate() override;

  // The key the home page gives the gate.
  [[nodiscard]] static QString keyFor(const QString &sessionToken, const QString &unitId);

  [[nodiscard]] QWidget *child() const { return m_child; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] bool isInitializing() const { return m_initializing; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  // The message shown under the unit name (empty while loading or when the home is shown).
  [[nodiscard]] QString messageText() const;
  [[nodiscard]] bool showsChild() const;

 private:
  struct Readiness {
    bool failed = false;
    QList<EnterpriseUnitReadiness> rows;
  };

  EnterpriseWorkspaceSetup &setup();
  void startReadiness();
  QCoro::Task<> _loadReadiness();
  QCoro::Task<> _initialize();
  [[nodiscard]] std::optional<EnterpriseUnitReadiness> unitRow() const;
  void refresh();

  AppContext &m_context;
  QString m_sessionToken;
  QString m_unitId;
  QString m_unitName;
  QWidget *m_child = nullptr;
  std::function<void()> m_onSwitchUnit;
  std::unique_ptr<EnterpriseWorkspaceSetup> m_setup;
  bool m_loading = true;
  std::optional<Readiness> m_readiness;
  bool m_initializing = false;
  std::optional<QString> m_error;

  QStackedWidget *m_pages = nullptr;
  QWidget *m_page = nullptr;
  QPushButton *m_switchUnit = nullptr;
  QWidget *m_loadingView = nullptr;
  QWidget *m_content = nullptr;
  QLabel *m_message = nullptr;
  QLabel *m_note = nullptr;
  QPushButton *m_initialize = nullptr;
  QLabel *m_errorLabel = nullptr;
  QPushButton *m_refresh = nullptr;
  // Last, so that they die first: releasing the set-up wakes its calls, which then see them gone.
  async::Generation m_life;  // the gate's
  async::Generation m_load;  // the readiness shown; a newer load or the set-up's result moves it on
};

}  // namespace veltro::account
