#pragma once
// A rounded band with an icon and a text side by side: error colours with the error flag,
// neutral colours without it. Used for the notices and errors of the organization views.

#include "kit/icons.h"

#include <QFrame>
#include <QString>

class QHBoxLayout;
class QLabel;

namespace veltro::kit {

class MessageBand : public QFrame {
  Q_OBJECT

 public:
  MessageBand(Icon icon, const QString &text, bool error, QWidget *parent = nullptr);

  void setMessage(Icon icon, const QString &text, bool error);
  // A bold line above the text naming what failed ("档案暂时无法加载"); empty hides it.
  void setTitle(const QString &title);
  void setTitleObjectName(const QString &name);
  [[nodiscard]] QString title() const;
  // Puts `widget` (an action such as "重试") at the band's end, after the text.
  void addTrailing(QWidget *widget);
  [[nodiscard]] QString text() const;
  // Names the text's label, so that a page's tests read it as their own.
  void setTextObjectName(const QString &name);
  [[nodiscard]] bool isError() const { return m_error; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QHBoxLayout *m_row = nullptr;
  QLabel *m_icon = nullptr;
  QLabel *m_title = nullptr;  // made with the first title
  QString m_titleName = QStringLiteral("message-band-title");
  QLabel *m_text = nullptr;
  bool m_error = false;
};

}  // namespace veltro::kit
