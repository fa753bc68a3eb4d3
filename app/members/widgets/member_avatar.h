#pragma once
// The circular avatar of an organization member (the first character of the name, a picture over it
// when one loads) and the AI assistant's avatar. The painting functions serve painted rows too; the
// widgets draw the same at a fixed size.

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace veltro::members {

// The letter an avatar shows: the first user-perceived character of the name, "成" when empty.
[[nodiscard]] QString memberAvatarLetter(const QString &name);

// Pictures of avatar addresses, loaded once per address and run (http and https only). A failed
// load is remembered, so the letter stays without asking again.
class MemberAvatarImages : public QObject {
  Q_OBJECT
 public:
  [[nodiscard]] static MemberAvatarImages &instance();
  // The picture of an address when it has loaded; asks for it otherwise.
  [[nodiscard]] std::optional<QPixmap> image(const QString &address);
  // Tests: a picture as if it had loaded.
  void insertForTesting(const QString &address, const QPixmap &pixmap);

 Q_SIGNALS:
  void loaded(const QString &address);

 private:
  explicit MemberAvatarImages(QObject *parent);
  void load(const QString &address);

  QHash<QString, QPixmap> m_images;
  QSet<QString> m_pending;
  QSet<QString> m_failed;
};

void paintVeltroAssistantAvatar(QPainter &painter, const QRectF &circle);
// A member's avatar inside `circle` (a square): the letter on the accent at 12 % (or the theme's
// avatar colours), the picture over it when it has loaded.
void paintMemberAvatar(QPainter &painter, const QRectF &circle, const QString &name, const QString &imageAddress,
                       const std::optional<QColor> &color = std::nullopt, bool assistant = false);

class MemberAvatar : public QWidget {
  Q_OBJECT
 public:
  MemberAvatar(QString name, QString imageAddress, qreal radius, QWidget *parent = nullptr,
               std::optional<QColor> color = std::nullopt, bool assistant = false);

  void setMember(QString name, QString imageAddress);
  [[nodiscard]] const QString &name() const { return m_name; }
  [[nodiscard]] QString letter() const { return memberAvatarLetter(m_name); }
  [[nodiscard]] bool assistant() const { return m_assistant; }
  [[nodiscard]] bool showsImage() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString m_name;
  QString m_imageAddress;
  qreal m_radius;
  std::optional<QColor> m_color;
  bool m_assistant;
};

class VeltroAssistantAvatar : public QWidget {
  Q_OBJECT
 public:
  explicit VeltroAssistantAvatar(qreal radius, QWidget *parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  qreal m_radius;
};

}  // namespace veltro::members
