#pragma once
// The states of a page or a list. A first load shows loading (a ring that appears only after
// kRingDelay, so a fast answer never flickers), empty with the caller's reason, or an error with
// "重试". Once there is content it stays: a refresh shows a small ring in a strip above it and a
// failed refresh a band with "重试" above it; neither hides the rows, moves their scroll position or
// takes the focus from them.
//
//   m_state = new kit::StateView(QStringLiteral("release-history"), list, this);
//   connect(m_state, &kit::StateView::retryRequested, this, [this] { reload(); });
//   m_state->showLoading();  ...  m_state->showError(text);  ...  m_state->showContent();
//   m_state->setRefreshing(true);  ...  m_state->showContentError(text);  ...  m_state->clearContentError();

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/text/shared_texts.h"
#include "kit/icons.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>

class QLabel;
class QStackedWidget;

namespace veltro::kit {

class Button;
class MessageBand;
class ProgressRing;
class RetryRow;

class StateView : public QWidget {
  Q_OBJECT

 public:
  enum class State { Loading, Empty, Error, Content };

  // How long loading or refreshing must last before its ring shows.
  static constexpr std::chrono::milliseconds kRingDelay{400};

  // Its widgets are named after `key`: "<key>-loading", "<key>-empty" with "<key>-empty-text",
  // "<key>-empty-action", "<key>-error" with "<key>-error-text" and "<key>-retry", and above the content "<key>-refreshing",
  // "<key>-content-error" with "<key>-content-error-text" and "<key>-content-retry".
  StateView(const QString &key, QWidget *content, QWidget *parent = nullptr);
  ~StateView() override;

  // First-load states: each hides the content and drops its refresh ring and error band.
  void showLoading();
  // `text` says why there is nothing ("没有符合筛选条件的结果" is not "暂无内容"); with `actionLabel`, a
  // button under it ("清除搜索") sends emptyActionRequested. A `title` stands above the text of
  // either state (a section that names what is missing); without one there is none.
  void showEmpty(const QString &text, Icon icon = Icon::Info, const QString &actionLabel = {},
                 const QString &title = {});
  void showError(const QString &text, const QString &retryLabel = kit::texts::retry(), const QString &title = {});
  // The content, with the refresh ring and error band it had.
  void showContent();

  // Around the content, which stays as it is (shown only while the content is).
  void setRefreshing(bool refreshing);
  void showContentError(const QString &text);
  void clearContentError();
  // Keeps the band above the content centred and at most `width` wide, as a page's centred column is.
  void setBandMaximumWidth(int width);

  [[nodiscard]] State state() const { return m_state; }
  // The empty reason or the error text of the first-load states, else empty.
  [[nodiscard]] QString message() const;
  [[nodiscard]] bool isRefreshing() const { return m_refreshing; }
  // The text of the band above the content; empty without one.
  [[nodiscard]] QString contentError() const;
  [[nodiscard]] QWidget *content() const { return m_content; }

  // The names of a page whose tests and scripts read its own: the shown empty or error text answers
  // to `message`; the band above the content to `contentError`, its text and its "重试" to
  // `contentErrorText` and `contentRetry`; the shown title to `title` and the shown button under the
  // text (the empty action or "重试") to `action`. Empty names keep the view's own.
  struct PageNames {
    QString message;
    QString title;
    QString action;
    QString contentError;
    QString contentErrorText;
    QString contentRetry;
  };
  void setPageNames(const PageNames &names);

  // The clock of the ring delay; tests give a FakeClock. It must outlive the view.
  void setClock(async::Clock &clock) { m_clock = &clock; }

 Q_SIGNALS:
  // "重试" of the error state or of the band above the content.
  void retryRequested();
  // The button of the empty state.
  void emptyActionRequested();

 private:
  void switchTo(QWidget *page);
  void syncRings();
  void nameMessage();
  QCoro::Task<> revealRingLater();

  QString m_key;
  PageNames m_names;
  async::Clock *m_clock = &async::Clock::system();
  State m_state = State::Content;
  bool m_refreshing = false;
  bool m_ringWanted = false;
  bool m_ringDue = false;
  // Set while the view holds the focus it took from a page that went away (the error's "重试"
  // during a reload), so the next page gets it.
  bool m_holdingFocus = false;
  QWidget *m_content = nullptr;
  QStackedWidget *m_pages = nullptr;
  QWidget *m_loading = nullptr;
  ProgressRing *m_loadingRing = nullptr;
  QWidget *m_empty = nullptr;
  QLabel *m_emptyTitle = nullptr;
  QLabel *m_emptyIcon = nullptr;
  QLabel *m_emptyText = nullptr;
  Button *m_emptyAction = nullptr;
  QWidget *m_error = nullptr;
  QLabel *m_errorTitle = nullptr;
  MessageBand *m_errorBand = nullptr;
  Button *m_retry = nullptr;
  QWidget *m_contentPage = nullptr;
  QWidget *m_refreshStrip = nullptr;
  QWidget *m_contentErrorRow = nullptr;
  RetryRow *m_contentErrorBand = nullptr;
  Button *m_contentRetry = nullptr;
  // The pending ring delay's; a state without a ring retires it.
  async::Generation m_ringDelay;
};

}  // namespace veltro::kit
