#pragma once
// A failure that can be tried again: the error band with "重试" at its end. The one row a page shows
// for a refresh, a read or a send that failed while the rest of the page stays (a failed first load
// is kit::StateView's error state).
//
//   m_failure = new kit::RetryRow(QStringLiteral("transfer-center-banner"), body);
//   connect(m_failure, &kit::RetryRow::retryRequested, this, [this] { reload(); });
//   m_failure->showError(text);  ...  m_failure->clear();
//
// Named `key`, its text "<key>-text" and its button "<key>-retry", or the names a page's tests and
// scripts already read. Hidden until showError. A card that names what failed gives a title, and a
// wait that is no failure (an update still pending) shows as a notice.

#include "kit/message_band.h"

namespace veltro::kit {

class Button;

class RetryRow : public MessageBand {
  Q_OBJECT

 public:
  struct Names {
    QString band;
    QString text;
    QString retry;
    QString title = {};
  };

  explicit RetryRow(const QString &key, QWidget *parent = nullptr, Icon icon = Icon::Info);
  explicit RetryRow(const Names &names, QWidget *parent = nullptr, Icon icon = Icon::Info);

  // Shows the row with `text` (and `title` above it); an empty text hides it.
  void showError(const QString &text, const QString &title = {});
  // The same in neutral colours.
  void showNotice(const QString &text, const QString &title = {});
  // The action's text, "重试" unless the page says otherwise ("重新加载").
  void setRetryText(const QString &text);
  void clear() { hide(); }
  [[nodiscard]] Button *retryButton() const { return m_retry; }

 Q_SIGNALS:
  void retryRequested();

 private:
  void present(const QString &text, const QString &title, bool error);

  Icon m_icon;
  Button *m_retry = nullptr;
};

}  // namespace veltro::kit
