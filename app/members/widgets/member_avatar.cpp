/*
 * Draws round avatars and loads the pictures that go over them. Painting asks the shared picture
 * store for an address; the store answers with the pixmap or starts one download and answers with
 * nothing, so the letter shows meanwhile. When the download ends well the store emits loaded, and
 * each avatar widget with that address repaints and finds the picture. The store is one object per
 * application, and an address in it is pending, failed or loaded. The assistant's avatar is pure
 * drawing and never reaches the store.
 */
#include "members/widgets/member_avatar.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "foundation/net/web_links.h"
#include "kit/theme.h"
#include "members/widgets/member_icons.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <chrono>

VELTRO_LOG_AREA(lcMemberAvatar, "MemberAvatar")

namespace veltro::members {

namespace {

// Passed to the request as the largest answer accepted, 4 MiB.
constexpr qint64 kImageLimit = 4 * 1024 * 1024;

// Parameters are taken by value because the coroutine outlives the call that starts it; references
// would dangle after the first suspension.
QCoro::Task<> fetchImage(QPointer<MemberAvatarImages> images, QString address,
                         std::function<void(QString, std::optional<QPixmap>)> done) {
  std::optional<QPixmap> result;
  try {
    net::HttpRequest request;
    request.url = QUrl(address);
    request.timeout = std::chrono::seconds(15);
    request.maxAnswerSize = kImageLimit;
    request.maxRedirects = 3;
    request.publicAddressesOnly = true;
    const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
    // A status outside 2xx, or a body that does not decode as an image, leaves result empty, which
    // the callback treats as a failure.
    if (response.status >= 200 && response.status < 300) {
      QPixmap pixmap;
      if (pixmap.loadFromData(response.body)) result = pixmap;
    }
  } catch (...) {
  }
  // Errors were swallowed above so that this line is reached on failure too; otherwise the address
  // would stay pending for good. The store may have been destroyed during the wait, hence the
  // check.
  if (images) done(address, result);
}

}  // namespace

// Cuts at a grapheme boundary, so a surrogate pair or a letter with combining marks stays whole
// where left(1) would split it.
QString memberAvatarLetter(const QString &name) {
  if (name.isEmpty()) return QStringLiteral("成");
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
  const qsizetype end = finder.toNextBoundary();
  return end > 0 ? name.left(end) : name.left(1);
}

MemberAvatarImages::MemberAvatarImages(QObject *parent) : QObject(parent) {}

MemberAvatarImages &MemberAvatarImages::instance() {
  // One per application object, like the lifecycle: avatars of the whole window share it.
  static QPointer<MemberAvatarImages> images;
  // The application owns the store and deletes it; the QPointer then turns null, and a later
  // application object gets a fresh store.
  if (!images) images = new MemberAvatarImages(QCoreApplication::instance());
  return *images;
}

// Asking has a side effect: a miss starts the download. It is called from painting, so repeated
// misses must be cheap, which the sets checked in load take care of.
std::optional<QPixmap> MemberAvatarImages::image(const QString &address) {
  const auto it = m_images.constFind(address);
  if (it != m_images.constEnd()) return *it;
  load(address);
  return std::nullopt;
}

void MemberAvatarImages::insertForTesting(const QString &address, const QPixmap &pixmap) {
  m_images.insert(address, pixmap);
  Q_EMIT loaded(address);
}

void MemberAvatarImages::load(const QString &address) {
  // Pending stops a second request while the first runs, and failed stops retries on every
  // repaint.
  if (address.isEmpty() || m_pending.contains(address) || m_failed.contains(address)) return;
  const QUrl url(address);
  // Any member chooses the address: over https from a public host only, so no colleague's client is
  // made to knock on an address of its own network.
  if (!net::isPublicHttpsAddress(url)) {
    m_failed.insert(address);
    return;
  }
  m_pending.insert(address);
  QPointer<MemberAvatarImages> self(this);
  // The callback moves the address out of pending first and then into exactly one of failed or the
  // images. The picture is stored before loaded is emitted, so a listener that asks at once finds
  // it.
  async::runDetached(lcMemberAvatar, fetchImage(self, address, [self](QString done, std::optional<QPixmap> pixmap) {
                       if (!self) return;
                       self->m_pending.remove(done);
                       if (!pixmap) {
                         self->m_failed.insert(done);
                         return;
                       }
                       self->m_images.insert(done, *pixmap);
                       Q_EMIT self->loaded(done);
                     }));
}

void paintVeltroAssistantAvatar(QPainter &painter, const QRectF &circle) {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = circle.width() / 2;
  QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
  gradient.setColorAt(0, colors.primary);
  gradient.setColorAt(1, colors.tertiary.isValid() ? colors.tertiary : colors.secondary);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawEllipse(circle);
  // The bubble, filled in the colour on the primary, and the sparkle over it in the primary.
  const qreal bubble = 1.25 * radius;
  // The top lies half a bubble width above the centre but the height is only 0.82 of it, which
  // leaves room for the tail: at 20 wide the body ends 6.4 below the centre and the tail 10.4
  // below.
  const QRectF bubbleRect(circle.center().x() - bubble / 2, circle.center().y() - bubble / 2, bubble, bubble * 0.82);
  QPainterPath path;
  path.addRoundedRect(bubbleRect, bubble * 0.22, bubble * 0.22);
  // The tail starts where the rounded corner ends, half a pixel inside the lower edge, so no seam
  // shows between them.
  path.moveTo(bubbleRect.left() + bubble * 0.22, bubbleRect.bottom() - 0.5);
  path.lineTo(bubbleRect.left() + bubble * 0.22, bubbleRect.bottom() + bubble * 0.2);
  path.lineTo(bubbleRect.left() + bubble * 0.5, bubbleRect.bottom() - 0.5);
  painter.fillPath(path.simplified(), colors.onPrimary);
  const qreal mark = 0.72 * radius;
  const QRectF markRect(circle.center().x() - mark / 2, bubbleRect.center().y() - mark / 2 - 0.12 * radius, mark, mark);
  paintMemberIcon(painter, markRect, MemberIcon::Sparkle, colors.primary);
  painter.restore();
}

// The letter is always painted first and the picture over it. There is no widget to update here,
// so a picture that arrives later appears with the next paint.
void paintMemberAvatar(QPainter &painter, const QRectF &circle, const QString &name, const QString &imageAddress,
                       const std::optional<QColor> &color, bool assistant) {
  if (assistant) {
    paintVeltroAssistantAvatar(painter, circle);
    return;
  }
  const kit::Theme &theme = kit::Theme::current();
  const kit::ColorScheme &colors = theme.colors();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = colors.secondaryContainer;
  QColor foreground = colors.onSecondaryContainer;
  if (color) {
    foreground = *color;
    background = *color;
    background.setAlphaF(0.12);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(background);
  painter.drawEllipse(circle);
  QFont font = theme.font(kit::TextRole::TitleMedium);
  // A circle 32 high gives 14.4, cut to 14; the floor of 8 keeps tiny avatars legible.
  font.setPixelSize(std::max(8, static_cast<int>(circle.height() * 0.45)));
  painter.setFont(font);
  painter.setPen(foreground);
  painter.drawText(circle, Qt::AlignCenter, memberAvatarLetter(name));
  if (!imageAddress.isEmpty()) {
    if (const std::optional<QPixmap> image = MemberAvatarImages::instance().image(imageAddress)) {
      QPainterPath clip;
      clip.addEllipse(circle);
      // The clip makes the picture round; restore() below removes it again for the caller.
      painter.setClipPath(clip);
      painter.drawPixmap(circle, *image, QRectF(image->rect()));
    }
  }
  painter.restore();
}

MemberAvatar::MemberAvatar(QString name, QString imageAddress, qreal radius, QWidget *parent,
                           std::optional<QColor> color, bool assistant)
    : QWidget(parent),
      m_name(std::move(name)),
      m_imageAddress(std::move(imageAddress)),
      m_radius(radius),
      m_color(color),
      m_assistant(assistant) {
  setObjectName(QStringLiteral("member-avatar"));
  // sizeHint reads m_radius, so this has to follow the initialisers. A radius of 15.2 gives 30.4,
  // rounded up to a side of 31.
  setFixedSize(sizeHint());
  setAccessibleName(m_assistant ? QStringLiteral("岚汐助手头像") : m_name);
  // The address is compared when the signal arrives, so after setMember a late picture of the
  // former member causes no repaint. Having this as context ends the connection with the widget.
  connect(&MemberAvatarImages::instance(), &MemberAvatarImages::loaded, this, [this](const QString &address) {
    if (address == m_imageAddress) update();
  });
}

// Nothing is fetched here; the repaint asks for the new address. The assistant keeps its fixed
// accessible name.
void MemberAvatar::setMember(QString name, QString imageAddress) {
  m_name = std::move(name);
  m_imageAddress = std::move(imageAddress);
  if (!m_assistant) setAccessibleName(m_name);
  update();
}

// Like painting, this starts the download when the picture is not there yet.
bool MemberAvatar::showsImage() const {
  return !m_assistant && !m_imageAddress.isEmpty() && MemberAvatarImages::instance().image(m_imageAddress).has_value();
}

QSize MemberAvatar::sizeHint() const {
  const int side = static_cast<int>(std::ceil(m_radius * 2));
  return {side, side};
}

void MemberAvatar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintMemberAvatar(painter, QRectF(rect()), m_name, m_imageAddress, m_color, m_assistant);
}

VeltroAssistantAvatar::VeltroAssistantAvatar(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {
  setObjectName(QStringLiteral("veltro-assistant-avatar"));
  setAccessibleName(QStringLiteral("岚汐助手头像"));
  setFixedSize(sizeHint());
}

QSize VeltroAssistantAvatar::sizeHint() const {
  const int side = static_cast<int>(std::ceil(m_radius * 2));
  return {side, side};
}

void VeltroAssistantAvatar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintVeltroAssistantAvatar(painter, QRectF(rect()));
}

}  // namespace veltro::members
