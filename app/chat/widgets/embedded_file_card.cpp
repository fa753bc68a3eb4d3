/*
 * Shows a file as one of three faces: the row of icon, name and details, a filled box while its
 * picture loads, or the picture. The constructor and setData() store the data and call
 * startPreview(), whose detached coroutine later hands its picture to refresh(). The face follows
 * from m_data.unavailable, m_previewPending and m_picture, which refresh(), heightForWidth() and
 * paintEvent() each read, so a new state must be added to all three. m_generation tells the newest
 * load from older ones, and m_alive tells a late answer that the card is gone.
 */
#include "chat/widgets/embedded_file_card.h"

#include "foundation/async/guarded.h"
#include "chat/widgets/chat_widgets_log.h"
#include "kit/focus_ring.h"
#include "kit/icons.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// Height while a picture loads, when its real proportions are not known yet.
constexpr int kPreviewHeight = 180;
constexpr int kRadius = 12;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(alpha);
  return color;
}

}  // namespace

EmbeddedFileCard::EmbeddedFileCard(EmbeddedFileCardData data, QWidget *parent) : QWidget(parent), m_data(std::move(data)) {
  setObjectName(QStringLiteral("embedded_file_card_%1").arg(m_data.fileId));
  setAttribute(Qt::WA_Hover);
  // The row lives in a child without the card's own layout: a layout on the card would decide its
  // height for its parent's layout, and a picture card has no row to show.
  m_content = new QWidget(this);
  m_content->setObjectName(QStringLiteral("embedded_file_card_row"));
  auto *row = new QHBoxLayout(m_content);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10);
  row->setSpacing(kit::tokens::kSpace10);
  m_icon = new QLabel(m_content);
  m_icon->setObjectName(QStringLiteral("embedded_file_card_icon"));
  m_icon->setFixedSize(kit::tokens::kListIconSize, kit::tokens::kListIconSize);
  row->addWidget(m_icon, 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  m_name = new QLabel(m_content);
  m_name->setObjectName(QStringLiteral("embedded_file_card_name"));
  m_name->setWordWrap(true);
  m_meta = new QLabel(m_content);
  m_meta->setObjectName(QStringLiteral("embedded_file_card_meta"));
  texts->addWidget(m_name);
  texts->addWidget(m_meta);
  row->addLayout(texts, 1);
  m_open = new QLabel(m_content);
  m_open->setObjectName(QStringLiteral("embedded_file_card_open"));
  m_open->setFixedSize(kit::tokens::kSmallIconSize, kit::tokens::kSmallIconSize);
  row->addWidget(m_open, 0, Qt::AlignTop);
  // A child of the card and not of m_content, because refresh() hides m_content while the spinner
  // is to be seen.
  m_spinner = new kit::ProgressRing(20, this);
  m_spinner->setObjectName(QStringLiteral("embedded_file_card_loading"));
  m_spinner->hide();
  refresh();
  startPreview();
}

// loadPreview() holds its own reference to this flag, so it can still read it after the card has
// been deleted.
EmbeddedFileCard::~EmbeddedFileCard() { *m_alive = false; }

void EmbeddedFileCard::setData(EmbeddedFileCardData data) {
  // Both comparisons need the old data, so they come before the move into m_data.
  const bool sameFile = data.fileId == m_data.fileId && data.fileName == m_data.fileName;
  const bool hadLoader = bool(m_data.loadPreview);
  m_data = std::move(data);
  setObjectName(QStringLiteral("embedded_file_card_%1").arg(m_data.fileId));
  // Loads again for another file, or when a card that had no loader gets one. A new loader for the
  // same file is stored but does not start a load, so rebuilding the answer does not fetch the
  // picture again.
  if (!sameFile || (!hadLoader && m_data.loadPreview)) {
    m_picture = QImage();
    startPreview();
  }
  // Without a loader there is no picture to show. Advancing the generation makes a load that still
  // runs drop its result instead of bringing the picture back.
  if (!m_data.loadPreview) {
    ++m_generation;
    m_previewPending = false;
    m_picture = QImage();
  }
  refresh();
}

QString EmbeddedFileCard::title() const {
  const QString trimmed = m_data.fileName.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("文件") : trimmed;
}

// An extension in the name wins over the MIME type, and a size of 0 is left out. For example
// "plan.v2.docx" with 2048 bytes gives "DOCX · 2.0 KB"; a name without a dot and the type
// application/pdf gives "PDF".
QString EmbeddedFileCard::metaText() const {
  QStringList items;
  const QString name = title();
  if (name.contains(u'.')) {
    items << name.mid(name.lastIndexOf(u'.') + 1).toUpper();
  } else if (m_data.mimeType == QStringLiteral("application/pdf")) {
    items << QStringLiteral("PDF");
  } else {
    items << QStringLiteral("文件");
  }
  if (m_data.fileSize > 0) items << _formatFileSize(m_data.fileSize);
  if (m_data.status == u"processing") items << kit::texts::processing();
  return items.join(QStringLiteral(" · "));
}

// Steps of 1024 with one decimal from KB on: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576
// gives "1.0 MB". MB is the largest unit.
QString EmbeddedFileCard::_formatFileSize(qint64 bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

void EmbeddedFileCard::startPreview() {
  // Advanced even when no load follows, so an older load can no longer deliver its picture.
  ++m_generation;
  m_previewPending = false;
  if (m_data.unavailable || !m_data.loadPreview) return;
  // Set before the coroutine is called: a QCoro task runs at once up to its first suspension, so a
  // loader that is ready immediately may clear the flag within the call below.
  m_previewPending = true;
  ++m_previewLoads;
  async::runDetached(lcChatWidgets, loadPreview(m_data.loadPreview, m_generation));
}

// The loader is taken by value so that the coroutine owns it; setData() may replace
// m_data.loadPreview while it is still running.
QCoro::Task<> EmbeddedFileCard::loadPreview(std::function<QCoro::Task<QImage>()> loader, quint64 generation) {
  const std::shared_ptr<bool> alive = m_alive;
  QImage picture;
  try {
    picture = co_await loader();
  } catch (...) {
    // A picture that cannot be loaded shows the plain card; the tap reports why.
    picture = QImage();
  }
  // The order matters: once the card is deleted m_generation must not be read, so the flag is
  // tested first. A load that was overtaken leaves without a signal, since the newer one reports
  // for itself.
  if (!*alive || generation != m_generation) co_return;
  m_previewPending = false;
  m_picture = picture;
  // A failed load arrives here too, with an empty picture, which brings back the file row.
  refresh();
  Q_EMIT previewSettled();
}

void EmbeddedFileCard::refresh() {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const bool unavailable = m_data.unavailable;
  const QColor accent = unavailable ? colors.onSurfaceVariant : colors.primary;
  // An unavailable file shows the row even if a picture was loaded before.
  const bool pictureMode = !unavailable && (m_previewPending || !m_picture.isNull());
  m_content->setVisible(!pictureMode);
  m_open->setVisible(!unavailable);
  m_spinner->setVisible(m_previewPending && !unavailable);
  m_icon->setPixmap(kit::lineIcon(unavailable ? kit::Icon::CloudOff : kit::Icon::FolderShared, accent, 20).pixmap(20, 20));
  m_open->setPixmap(kit::lineIcon(kit::Icon::ArrowForward, accent, 18).pixmap(18, 18));
  m_name->setText(unavailable ? QStringLiteral("文件不可用") : title());
  QPalette palette = m_name->palette();
  palette.setColor(QPalette::WindowText, accent);
  m_name->setPalette(palette);
  const QString meta = metaText();
  m_meta->setText(meta);
  m_meta->setVisible(!unavailable && !meta.isEmpty());
  setCursor(isDisabled() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  setFocusPolicy(isDisabled() ? Qt::NoFocus : Qt::StrongFocus);
  setAccessibleName(unavailable ? QStringLiteral("文件不可用") : title());
  // The picture covers the place of the name, so the name moves to the tooltip.
  setToolTip(pictureMode ? title() : QString());
  // The height depends on the face just chosen, so the parent's layout has to ask for it again.
  updateGeometry();
  update();
}

int EmbeddedFileCard::heightForWidth(int width) const {
  if (!m_data.unavailable && m_previewPending) return kPreviewHeight;
  if (!m_data.unavailable && !m_picture.isNull()) {
    // A picture shrinks to the width but is not enlarged: 800 x 600 gives 300 at width 400 and 600
    // at width 1000. Very flat pictures keep a height of 24. The product is computed in 64 bits so
    // that large pictures do not overflow it.
    const int shown = std::max(1, std::min(width, m_picture.width()));
    return std::max(24, int(qint64(m_picture.height()) * shown / std::max(1, m_picture.width())));
  }
  // The name wraps, so the row's height depends on the width; a negative answer means the layout
  // has no such rule and its size hint is used.
  const int height = m_content->layout()->totalHeightForWidth(width);
  return height >= 0 ? height : m_content->layout()->totalSizeHint().height();
}

QSize EmbeddedFileCard::sizeHint() const {
  const int width = 360;
  return {width, heightForWidth(width)};
}

QSize EmbeddedFileCard::minimumSizeHint() const { return {160, heightForWidth(160)}; }

bool EmbeddedFileCard::event(QEvent *event) {
  // The row's size changed (a font from the style sheet, a text): the card's height follows it.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::event(event);
}

void EmbeddedFileCard::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The card has no layout of its own, so the row and the spinner must be placed by hand on each
  // resize.
  m_content->setGeometry(rect());
  m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void EmbeddedFileCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  // Half a pixel inward, so that the one pixel wide border lies on whole pixels and is not cut at
  // the edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, kRadius, kRadius);
  if (!m_data.unavailable && !m_picture.isNull()) {
    // The clip must be set before the image is drawn, as it is what rounds the picture's corners.
    painter.setClipPath(path);
    const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), shown), m_picture);
    return;
  }
  if (!m_data.unavailable && m_previewPending) {
    painter.fillPath(path, colors.surfaceContainerLow);
    return;
  }
  const QColor accent = m_data.unavailable ? colors.outline : colors.primary;
  painter.fillPath(path, m_data.unavailable ? colors.surfaceContainerHigh : withAlpha(accent, 0.08));
  painter.setPen(QPen(withAlpha(accent, 0.35), 1));
  painter.drawPath(path);
  // The ring appears only while the keyboard is in use, so a click does not draw it.
  if (hasFocus() && kit::FocusRing::keyboardInUse()) {
    painter.setPen(QPen(colors.primary, 2));
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
  }
}

void EmbeddedFileCard::activate() {
  // isDisabled() also covers a missing onTap, so the call below never meets an empty function.
  if (isDisabled()) return;
  // The callback may rebuild the answer and so delete this card: copy it first.
  const std::function<void()> tap = m_data.onTap;
  tap();
}

void EmbeddedFileCard::mouseReleaseEvent(QMouseEvent *event) {
  // Releasing the button outside the card cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    activate();
    // The tap may have deleted the card, so nothing may touch it after activate().
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void EmbeddedFileCard::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    activate();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::chat
