#pragma once
// The application's dialog look: a title, an optional message, optional content and a row of
// actions at the bottom right. Open it with DialogHost::exec (dialog_host.h).

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

namespace veltro::kit {

class UnsavedInputGuard;

class Dialog : public QDialog {
  Q_OBJECT

 public:
  explicit Dialog(QWidget *parent = nullptr);

  void setTitle(const QString &title);
  [[nodiscard]] QString title() const;
  void setMessage(const QString &message);
  [[nodiscard]] QString message() const;
  // Content between the message and the actions; the dialog takes ownership.
  void setContent(QWidget *content);
  [[nodiscard]] QWidget *content() const { return m_content; }

  // An action button that ends the dialog with `resultCode` (QDialog::Accepted, Rejected or any
  // other done() value). `variant` picks the button look ("filled", "danger", ...; empty: text).
  QPushButton *addAction(const QString &text, const QString &objectName, int resultCode,
                         const QString &variant = QString());
  // An action button that only emits clicked(); the caller decides what it does.
  QPushButton *addButton(const QString &text, const QString &objectName, const QString &variant = QString());

 private:
  [[nodiscard]] bool hasDefaultAction() const;

 public:

  // Where the actions sit: at the end (default), centred (a dialog whose content is centred) or at
  // the start. Call after the actions were added.
  void setActionsAlignment(Qt::Alignment alignment);

  [[nodiscard]] QLabel *titleLabel() const { return m_title; }
  [[nodiscard]] QLabel *messageLabel() const { return m_message; }

  // An editing dialog: while `changed` answers true, its rejection ("取消", Escape, a click beside
  // it, a step back) asks "修改尚未保存" first (the question "<objectName>-leave-dialog"), and so
  // does every way out of the window; 放弃修改 closes it.
  void setUnsavedCheck(std::function<bool()> changed);
  // The same through a guard that also keeps the input locally (a child of this dialog): it alone
  // answers every way out of the window, and 放弃修改 drops its copy.
  void setUnsavedGuard(UnsavedInputGuard *guard);
  // Closes as rejected without asking (the user gave the input up elsewhere).
  void discardUnsaved();
  [[nodiscard]] bool isAskingUnsaved() const { return m_askingUnsaved; }

  void done(int code) override;

 private:
  QCoro::Task<> askBeforeRejecting();

  std::function<bool()> m_unsaved;
  QPointer<UnsavedInputGuard> m_unsavedGuard;
  bool m_leaving = false;
  bool m_askingUnsaved = false;

  QVBoxLayout *m_layout = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_message = nullptr;
  QWidget *m_content = nullptr;
  QHBoxLayout *m_actions = nullptr;
};

}  // namespace veltro::kit
