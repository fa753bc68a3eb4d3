#pragma once
// What the enterprise product gate needs of the enterprise configuration, for one session token:
// the readiness of the user's units and setting one unit up for enterprise use. The account area
// declares it so that its gate depends on no other area; the composition root hands the gate an
// implementation (the members area's, over its configuration client).
//
// Event-loop contract: destroying the object aborts its calls in flight; they resume with a failure
// and touch nothing of the destroyed object.

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::account {

// One of the user's units as the gate reads it.
struct EnterpriseUnitReadiness {
  QString unitId;
  QString kind;  // "enterprise", "unclassified", or the kind of another edition
  // Only a JSON true in the reply counts for the two flags.
  bool enterpriseEnabled = false;
  bool canInitializeEnterprise = false;
};

// A refusal whose text is meant for the user and shown unchanged.
class EnterpriseSetupRefused : public std::exception {
 public:
  explicit EnterpriseSetupRefused(QString userText) : m_userText(std::move(userText)), m_what(m_userText.toUtf8()) {}

  [[nodiscard]] const QString &userText() const { return m_userText; }
  [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

 private:
  QString m_userText;
  QByteArray m_what;
};

class EnterpriseWorkspaceSetup {
 public:
  virtual ~EnterpriseWorkspaceSetup() = default;

  // The readiness rows of the user's units, in the order the service sent them. Throws
  // EnterpriseSetupRefused for a refusal with a user text, anything else for other failures.
  [[nodiscard]] virtual QCoro::Task<QList<EnterpriseUnitReadiness>> unitReadiness() = 0;
  // Sets the unit up for enterprise use. Throws like unitReadiness().
  [[nodiscard]] virtual QCoro::Task<> initializeUnit(QString unitId) = 0;
};

// Makes the set-up of one session token.
using EnterpriseWorkspaceSetupFactory = std::function<std::unique_ptr<EnterpriseWorkspaceSetup>(const QString &token)>;

}  // namespace veltro::account
