/*
 * Builds a message band with a retry button at its end and passes that button's clicks on as
 * retryRequested. Errors and notices share present, which differs for them only in the flag given
 * to setMessage.
 */
#include "kit/retry_row.h"

#include "kit/button.h"
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

RetryRow::RetryRow(const QString &key, QWidget *parent, Icon icon)
    : RetryRow(Names{key, key + QStringLiteral("-text"), key + QStringLiteral("-retry")}, parent, icon) {}

RetryRow::RetryRow(const Names &names, QWidget *parent, Icon icon)
    : MessageBand(icon, QString(), true, parent), m_icon(icon) {
  setObjectName(names.band);
  setTextObjectName(names.text);
  if (!names.title.isEmpty()) setTitleObjectName(names.title);
  m_retry = new Button(texts::retry(), ButtonVariant::Text);
  m_retry->setObjectName(names.retry);
  m_retry->setAccessibleName(texts::retry());
  m_retry->setSize(ButtonSize::Small);
  connect(m_retry, &QPushButton::clicked, this, &RetryRow::retryRequested);
  addTrailing(m_retry);
  // An explicit hide keeps the row out of sight when its parent is shown; present brings it up.
  hide();
}

void RetryRow::showError(const QString &text, const QString &title) { present(text, title, true); }

void RetryRow::showNotice(const QString &text, const QString &title) { present(text, title, false); }

void RetryRow::setRetryText(const QString &text) {
  m_retry->setText(text);
  m_retry->setAccessibleName(text);
}

void RetryRow::present(const QString &text, const QString &title, bool error) {
  // Returns before the title and message are set, so a row hidden this way keeps its former texts.
  if (text.isEmpty()) {
    hide();
    return;
  }
  setTitle(title);
  setMessage(m_icon, text, error);
  show();
}

}  // namespace veltro::kit
