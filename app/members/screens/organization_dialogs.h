#pragma once
// The two dialogs of the member page: the creator edits the introduction and announcement (the
// request id stays while the texts are unchanged, so a retried save is one change for the server),
// and a member leaves or the creator dissolves the organization with a text-message code and its
// resend countdown. Both check the page's is-current callback before every step.

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "account/models/organization_member_directory.h"
#include "kit/dialog.h"

#include <QString>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace veltro::members {

struct OrganizationDialogInputs {
  std::optional<QString> token;
  QString unitId;
  QString unitName;
  std::function<bool()> isCurrent;
};

class OrganizationProfileDialog : public kit::Dialog {
  Q_OBJECT

 public:
  OrganizationProfileDialog(OrganizationDialogInputs inputs, const account::OrganizationMemberDirectory &directory,
                            QWidget *parent = nullptr);
  // True when the texts were saved while the page was still current.
  static QCoro::Task<bool> open(OrganizationDialogInputs inputs, account::OrganizationMemberDirectory directory,
                                QWidget *parent);

  QCoro::Task<> save();
  [[nodiscard]] bool isSaving() const { return m_saving; }
  [[nodiscard]] const std::optional<QString> &requestId() const { return m_requestId; }

 private:
  void refresh();

  OrganizationDialogInputs m_inputs;
  qint64 m_revision = 0;
  QPlainTextEdit *m_introduction = nullptr;
  QPlainTextEdit *m_announcement = nullptr;
  QLabel *m_error = nullptr;
  QPushButton *m_cancel = nullptr;
  QPushButton *m_save = nullptr;
  bool m_saving = false;
  std::optional<QString> m_requestId;
  std::optional<QString> m_lastIntroduction;
  std::optional<QString> m_lastAnnouncement;
  async::Generation m_life;
};

class OrganizationActionDialog : public kit::Dialog {
  Q_OBJECT

 public:
  OrganizationActionDialog(OrganizationDialogInputs inputs, bool dissolve, std::function<QCoro::Task<>()> onCompleted,
                           async::Clock &clock = async::Clock::system(), QWidget *parent = nullptr);
  ~OrganizationActionDialog() override;
  static QCoro::Task<bool> open(OrganizationDialogInputs inputs, bool dissolve, std::function<QCoro::Task<>()> onCompleted,
                                QWidget *parent, async::Clock &clock = async::Clock::system());

  QCoro::Task<> send();
  QCoro::Task<> submit();
  void reject() override;
  [[nodiscard]] int retryAfterSeconds() const { return m_retryAfter; }
  [[nodiscard]] const std::optional<QString> &challengeId() const { return m_challengeId; }
  [[nodiscard]] const std::optional<QString> &requestId() const { return m_requestId; }
  [[nodiscard]] QLineEdit *codeField() const { return m_code; }

 private:
  void refresh();
  QCoro::Task<> countDown(quint64 ticker);
  void finishWith(bool result);

  OrganizationDialogInputs m_inputs;
  bool m_dissolve;
  std::function<QCoro::Task<>()> m_onCompleted;
  async::Clock &m_clock;
  QString m_verb;
  QLabel *m_phone = nullptr;
  QLineEdit *m_code = nullptr;
  QPushButton *m_send = nullptr;
  QLabel *m_error = nullptr;
  QPushButton *m_cancel = nullptr;
  QPushButton *m_confirm = nullptr;
  std::optional<QString> m_challengeId;
  std::optional<QString> m_phoneLabel;
  std::optional<QString> m_requestId;
  int m_retryAfter = 0;
  bool m_busy = false;
  bool m_completed = false;
  quint64 m_ticker = 0;
  async::Generation m_life;
};

}  // namespace veltro::members
