#pragma once
// The handover of a member's responsibilities and open matters, or a temporary delegation of one
// responsibility, on the configuration editor dialog. It only answers the decision with "_reason";
// the page sends it. Delegation days are whole UTC+8 days, whatever the machine's zone.

#include "foundation/async/clock.h"
#include "foundation/json/json.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::members {
class ConfigurationEditorDialog;
}

namespace veltro::rules {

class EnterpriseHandoverDialog : public QObject {
  Q_OBJECT

 public:
  EnterpriseHandoverDialog(Json config, Json member, QList<Json> objects, bool delegation, QWidget *parent,
                           async::Clock &clock = async::Clock::system());
  [[nodiscard]] members::ConfigurationEditorDialog *dialog() const { return m_dialog; }
  static QCoro::Task<std::optional<Json>> open(Json config, Json member, QList<Json> objects, bool delegation,
                                               QWidget *parent);

  [[nodiscard]] QList<Json> receivers() const;
  [[nodiscard]] QList<Json> responsibilities() const;
  [[nodiscard]] QList<Json> openMatters() const;
  void chooseReceiver(const QString &id);
  void chooseScope(const QString &responsibilityId);
  void togglePermission(const QString &permission, bool on);
  void toggleResponsibility(const QString &id, bool on);
  void toggleMatter(const QString &id, bool on);
  // A picked UTC+8 day: the start at 00:00, the end at 23:59.
  void setStartDay(QDate day);
  void setEndDay(QDate day);
  [[nodiscard]] const QDateTime &start() const { return m_start; }
  [[nodiscard]] const QDateTime &end() const { return m_end; }
  [[nodiscard]] Json value() const;

 private:
  QList<QWidget *> fields();
  bool checkControls();
  QCoro::Task<> pickDay(bool start);

  Json m_config;
  Json m_member;
  QList<Json> m_objects;
  bool m_delegation = false;
  async::Clock &m_clock;
  members::ConfigurationEditorDialog *m_dialog = nullptr;
  QString m_receiver;
  QStringList m_responsibilities;
  QStringList m_matters;
  QStringList m_permissions;
  QString m_scope;
  QDateTime m_start;
  QDateTime m_end;
  QPointer<QWidget> m_receiverSelect;
  QPointer<QWidget> m_scopeSelect;
  QPointer<QWidget> m_permissionsError;
  QPointer<QWidget> m_endError;
  QPointer<QWidget> m_choiceError;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

[[nodiscard]] QString permissionLabel(const QString &permission);
[[nodiscard]] QString matterStatusLabel(const QString &status);

}  // namespace veltro::rules
