#pragma once
// The message banner of the account dialogs: an error (error colours, information icon) or an
// information (primary colours, check icon, a heading over the text). Hidden when empty.

#include <QFrame>
#include <QString>

class QLabel;

namespace veltro::kit {

class StatusBanner : public QFrame {
  Q_OBJECT

 public:
  explicit StatusBanner(QWidget *parent = nullptr);

  // Shows the error; an empty text hides the banner.
  void showError(const QString &text);
  void showInfo(const QString &heading, const QString &text);
  void clear();

  [[nodiscard]] bool isError() const { return m_error; }
  [[nodiscard]] QString text() const;
  [[nodiscard]] QString heading() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QLabel *m_icon = nullptr;
  QLabel *m_heading = nullptr;
  QLabel *m_text = nullptr;
  bool m_error = false;
};

}  // namespace veltro::kit
