#pragma once
// The four states of a page or a list: loading (a ring), empty (an icon and a text), error (an
// error band and "重试") and content. Every page and list shows its state through one of these, so
// they all look and behave the same.
//
//   m_state = new kit::StateView(QStringLiteral("release-history"), listView, this);
//   connect(m_state, &kit::StateView::retryRequested, this, [this] { reload(); });
//   m_state->showLoading();  ...  m_state->showError(text);  ...  m_state->showContent();

#include "widgets/kit/icons.h"

#include <QStackedWidget>
#include <QString>

class QLabel;

namespace veltro::kit {

class Button;
class MessageBand;
class ProgressRing;

class StateView : public QStackedWidget {
  Q_OBJECT

 public:
  enum class State { Loading, Empty, Error, Content };

  // Its widgets are named after `key`: "<key>-loading", "<key>-empty", "<key>-error", "<key>-retry".
  StateView(const QString &key, QWidget *content, QWidget *parent = nullptr);

  void showLoading();
  void showEmpty(const QString &text, Icon icon = Icon::Info);
  void showError(const QString &text, const QString &retryLabel = QStringLiteral("重试"));
  void showContent();
  [[nodiscard]] State state() const { return m_state; }
  [[nodiscard]] QString message() const;
  [[nodiscard]] QWidget *content() const { return m_content; }

 Q_SIGNALS:
  void retryRequested();

 private:
  State m_state = State::Content;
  QWidget *m_content = nullptr;
  QWidget *m_loading = nullptr;
  QWidget *m_empty = nullptr;
  QLabel *m_emptyIcon = nullptr;
  QLabel *m_emptyText = nullptr;
  QWidget *m_error = nullptr;
  MessageBand *m_errorBand = nullptr;
  Button *m_retry = nullptr;
};

}  // namespace veltro::kit
