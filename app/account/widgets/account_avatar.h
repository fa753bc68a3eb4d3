#pragma once
// A round avatar with the first character of a name ("?" when the name is blank).

#include <QColor>
#include <QString>
#include <QWidget>

namespace veltro::account {

// The first character (code point) of the trimmed text, or "?" when it is blank.
[[nodiscard]] QString avatarInitial(const QString &name);

class AccountAvatar : public QWidget {
  Q_OBJECT

 public:
  AccountAvatar(const QString &name, int radius, QWidget *parent = nullptr);

  void setName(const QString &name);
  void setRadius(int radius);
  // Background and letter colours; invalid colours take the theme's primary container roles.
  void setColors(const QColor &background, const QColor &foreground);
  [[nodiscard]] QString initial() const { return m_initial; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString m_initial;
  int m_radius;
  QColor m_background;
  QColor m_foreground;
};

}  // namespace veltro::account
