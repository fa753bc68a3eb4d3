/*
 * Turns a list of upload tasks into rows: image files become tiles in a sideways scrolling strip,
 * other files become cards below it. setTasks drives this: it looks up each task's result,
 * condenses what a row shows into a signature, discards rows whose signature changed, builds the
 * missing ones and puts them in order. Row buttons lead back to remove, retry or the onView
 * callback with a copied id. The context id and workspace name are stored before any row is built,
 * since the row builders and the buttons read them from the members.
 */
#include "screens/chat/ai_chat_attachment_queue.h"

#include "foundation/async/guarded.h"
#include "models/chat/ai_chat_attachment_rules.h"
#include "models/chat/ai_chat_text.h"
#include "providers/files/upload_provider.h"
#include "widgets/chat/ai_chat_icons.h"
#include "widgets/chat/chat_widgets_log.h"
#include "widgets/kit/elided_label.h"
#include "widgets/kit/theme.h"
#include "widgets/kit/tokens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::chat {

namespace {

// The colour and icon that cards and tiles share for one upload status. The colour also fills the
// progress bar.
struct StatusLook {
  QRgb color;
  AiChatIcon icon;
};

// There is no default label, so a compiler can warn when a new status is not handled. The return
// after the switch covers values outside the enumerators and looks like pending.
StatusLook lookOf(files::UploadStatus status) {
  switch (status) {
    case files::UploadStatus::pending:
      return {0xFF5F6368, AiChatIcon::Schedule};
    case files::UploadStatus::uploading:
      return {0xFF0F766E, AiChatIcon::CloudUpload};
    case files::UploadStatus::processing:
      return {0xFF0F766E, AiChatIcon::Autorenew};
    case files::UploadStatus::completed:
      return {0xFF188038, AiChatIcon::CheckCircle};
    case files::UploadStatus::failed:
      return {0xFFB3261E, AiChatIcon::ErrorOutline};
  }
  return {0xFF5F6368, AiChatIcon::Schedule};
}

// Builds a thin bar that counts in thousandths, so a value of 0.5 becomes 500 of 1000. The track
// colour can be passed in because image tiles use a lighter one than cards.
QProgressBar *progressBar(std::optional<double> value, QRgb color, QWidget *parent, QRgb track = 0x1F000000) {
  auto *bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setFixedHeight(3);
  if (value) {
    bar->setRange(0, 1000);
    bar->setValue(int(*value * 1000));
  } else {
    // A range of 0 to 0 is Qt's way to ask for a busy indicator, used when the progress is not
    // known.
    bar->setRange(0, 0);
  }
  // The track is written with its alpha, as it is half transparent in both uses or less; the bar
  // colour is written as plain RGB, which drops any alpha.
  bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;background:%1;border-radius:1px;}"
                                    "QProgressBar::chunk{background:%2;border-radius:1px;}")
                         .arg(QColor::fromRgba(track).name(QColor::HexArgb), QColor::fromRgba(color).name()));
  return bar;
}

// Buttons on a picture are smaller and get white at 92 percent in place of transparent, which
// keeps the dark icon readable on a dark image.
AiChatRoundButton *action(AiChatIcon icon, const QString &tooltip, QWidget *parent, bool onPicture = false) {
  auto *button = new AiChatRoundButton(icon, tooltip, parent, onPicture ? 28 : 32, onPicture ? 32 : 40, 18);
  if (onPicture) {
    QColor white(Qt::white);
    white.setAlphaF(0.92);
    button->setColors(QColor::fromRgba(0xFF3C4043), white);
  } else {
    button->setColors(QColor::fromRgba(0xFF3C4043), Qt::transparent);
  }
  return button;
}

// Condenses a row into one string; setTasks keeps a row while its string stays equal. Progress
// counts in thousandths, so 0.5001 and 0.5004 both give 500 and cause no rebuild. Unknown progress
// is -1, which no real progress from 0 upwards gives, and a missing file id is 0. A new detail
// shown by a row has to enter this string, or a change to it alone would not reach the screen.
QString signatureOf(const files::UploadTask &task, const std::optional<files::UploadTaskResult> &result,
                    const QString &detail) {
  const std::optional<double> progress = _attachmentProgress(task, result);
  // Detail and file name go in through one arg call, so a "%5" inside the detail text is not
  // mistaken for the place of the name.
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(int(task.status))
      .arg(progress ? int(*progress * 1000) : -1)
      .arg(task.fileId.value_or(0))
      .arg(detail, task.file.name);
}

}  // namespace

// Builds the fixed frame only: an outer scroll area, in it the image strip, a gap and the column
// of cards. Rows arrive later through setTasks.
AiChatAttachmentQueue::AiChatAttachmentQueue(files::UploadProvider *provider, Options options, QWidget *parent)
    : QWidget(parent), m_provider(provider), m_options(std::move(options)) {
  setObjectName(QStringLiteral("ai_chat_attachment_queue"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("ai_chat_attachment_queue_content"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *imagesScroll = new QScrollArea(content);
  imagesScroll->setObjectName(QStringLiteral("ai_chat_attachment_images"));
  imagesScroll->setFrameShape(QFrame::NoFrame);
  imagesScroll->setWidgetResizable(true);
  imagesScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  imagesScroll->setFixedHeight(136);
  m_imagesRow = imagesScroll;
  auto *imagesContent = new QWidget;
  m_images = new QHBoxLayout(imagesContent);
  m_images->setContentsMargins(0, 0, 0, 0);
  m_images->setSpacing(kit::tokens::kSpace8);
  // This stretch stays last. setTasks inserts tiles at 0, 1, 2 and so on, in front of it, which
  // keeps them packed at the start of the strip.
  m_images->addStretch(1);
  imagesScroll->setWidget(imagesContent);
  column->addWidget(imagesScroll);
  m_gap = new QWidget(content);
  m_gap->setFixedHeight(6);
  column->addWidget(m_gap);
  m_files = new QVBoxLayout;
  m_files->setContentsMargins(0, 0, 0, 0);
  m_files->setSpacing(6);
  column->addLayout(m_files);
  column->addStretch(1);
  m_scroll->setWidget(content);
  outer->addWidget(m_scroll);
  // With no tasks yet there is nothing to separate or scroll; setTasks decides the visibility of
  // both from its counts.
  m_imagesRow->hide();
  m_gap->hide();
}

// An override wins over the window. Otherwise a window 680 high gives 184 and one 679 high gives
// 128. A queue that has no parent is its own window, so the answer can change once it is placed in
// a real one.
int AiChatAttachmentQueue::heightLimit() const {
  if (m_options.maxHeightOverride) return *m_options.maxHeightOverride;
  const QWidget *top = window();
  if (!top || top->height() <= 0) return 184;
  return top->height() >= 680 ? 184 : 128;
}

// The scroll area shrinks to its content and stops at the limit: with a limit of 184, content of
// 90 gives 90, and content of 300 gives 184 and scrolls.
void AiChatAttachmentQueue::applyHeightLimit() {
  const int limit = heightLimit();
  QWidget *content = m_scroll->widget();
  const int natural = content->sizeHint().height();
  m_scroll->setFixedHeight(std::min(limit, natural));
}

// The limit depends on the window's height, so it is worked out again when the queue is resized.
void AiChatAttachmentQueue::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  applyHeightLimit();
}

// Brings the rows in line with the given list. The task pointers must not be null, and upload
// request ids should be unique: they key the rows, so a repeated id would share one row and the
// later task would win. The raw pointers in byId borrow from the list and are used only during
// this call.
void AiChatAttachmentQueue::setTasks(const QList<std::shared_ptr<const files::UploadTask>> &tasks,
                                     const QString &contextId, const QString &workspaceName) {
  // Compared before the members are overwritten. The detail text is made from the context and
  // workspace, so a change of place rebuilds all rows.
  const bool placeChanged = contextId != m_contextId || workspaceName != m_workspaceName;
  m_contextId = contextId;
  m_workspaceName = workspaceName;
  QStringList order;
  QHash<QString, QString> signatures;
  QHash<QString, const files::UploadTask *> byId;
  for (const auto &task : tasks) {
    const std::optional<files::UploadTaskResult> result =
        m_provider ? m_provider->resultForTask(task->uploadRequestId) : std::nullopt;
    const QString detail = aiChatAttachmentQueueDetail(*task, result, contextId, workspaceName);
    order << task->uploadRequestId;
    signatures.insert(task->uploadRequestId, signatureOf(*task, result, detail));
    byId.insert(task->uploadRequestId, task.get());
  }
  if (!placeChanged && order == m_order && signatures == m_signatures) return;  // a keystroke: nothing to do
  // Rows whose task went or changed are made again; the rest stay.
  for (auto it = m_rows.begin(); it != m_rows.end();) {
    if (signatures.value(it.key()) == m_signatures.value(it.key()) && byId.contains(it.key()) && !placeChanged) {
      ++it;
      continue;
    }
    // Hidden at once, because deleteLater works only when control is back in the event loop.
    // Deleting directly could destroy a button whose click is still being handled.
    it.value()->hide();
    it.value()->deleteLater();
    it = m_rows.erase(it);
  }
  int images = 0;
  int files = 0;
  for (const QString &id : order) {
    const files::UploadTask &task = *byId.value(id);
    const bool image = isAiChatImageFileName(task.file.name);
    QWidget *row = m_rows.value(id);
    if (!row) {
      row = image ? imageTile(task) : fileCard(task);
      m_rows.insert(id, row);
    }
    // Kept rows are taken out and put back too, so their position follows the new order. Tiles and
    // cards count separately: for picture, report, picture the tiles get 0 and 1 and the card gets
    // 0. Inserting also gives a freshly built row its parent.
    if (image) {
      m_images->removeWidget(row);
      m_images->insertWidget(images++, row);
    } else {
      m_files->removeWidget(row);
      m_files->insertWidget(files++, row);
    }
    // A widget added to a parent that is already visible stays hidden until it is shown.
    row->show();
  }
  // Stored after the rows match, as the next call compares against these two to decide what can
  // stay.
  m_order = order;
  m_signatures = signatures;
  m_imagesRow->setVisible(images > 0);
  m_gap->setVisible(images > 0 && files > 0);
  setVisible(!order.isEmpty());
  // Comes last, since the natural height depends on which rows, strip and gap are now visible.
  applyHeightLimit();
}

// Builds a card without a parent; setTasks gives it one by inserting it into the layout. The task
// reference is valid only during the call, so the buttons capture copies of its ids.
QWidget *AiChatAttachmentQueue::fileCard(const files::UploadTask &task) {
  const std::optional<files::UploadTaskResult> result = m_provider ? m_provider->resultForTask(task.uploadRequestId) : std::nullopt;
  const StatusLook look = lookOf(task.status);
  const kit::Theme &theme = kit::Theme::current();
  auto *card = new QFrame;
  card->setObjectName(QStringLiteral("ai_chat_file_card_") + task.uploadRequestId);
  card->setProperty("kitRole", QStringLiteral("outlinedCard"));
  card->setFrameShape(QFrame::StyledPanel);
  auto *row = new QHBoxLayout(card);
  row->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8);
  row->setSpacing(kit::tokens::kSpace10);
  auto *badge = new QLabel(card);
  badge->setFixedSize(32, 32);
  badge->setAlignment(Qt::AlignCenter);
  // The badge behind the icon uses the status colour at 12 percent, so icon and background match
  // for every status.
  QColor tint = QColor::fromRgba(look.color);
  tint.setAlphaF(0.12);
  badge->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;").arg(tint.name(QColor::HexArgb)));
  badge->setPixmap(aiChatIcon(look.icon, QColor::fromRgba(look.color), 18).pixmap(18, 18));
  row->addWidget(badge, 0, Qt::AlignTop);
  auto *column = new QVBoxLayout;
  column->setSpacing(kit::tokens::kSpace2);
  QString name = aiChatDisplayFileName(task.file.name, QString());
  // When the picked file yields a blank name, the one from the upload result is tried; without a
  // result the input is an empty string.
  if (name.trimmed().isEmpty()) name = aiChatDisplayFileName(result ? result->name.value_or(QString()) : QString());
  auto *title = new kit::ElidedLabel(1, card);
  title->setObjectName(QStringLiteral("ai_chat_file_card_name"));
  title->setFullText(name);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  column->addWidget(title);
  const bool failed = task.status == files::UploadStatus::failed;
  // A failed task may use four lines for its detail, other states two; longer text is elided.
  auto *detail = new kit::ElidedLabel(failed ? 4 : 2, card);
  detail->setObjectName(QStringLiteral("ai_chat_file_card_detail"));
  detail->setFullText(aiChatAttachmentQueueDetail(task, result, m_contextId, m_workspaceName));
  QPalette palette = detail->palette();
  palette.setColor(QPalette::WindowText, failed ? theme.colors().error : theme.colors().onSurfaceVariant);
  detail->setPalette(palette);
  QFont small = detail->font();
  small.setPixelSize(12);
  detail->setFont(small);
  column->addWidget(detail);
  column->addWidget(progressBar(_attachmentProgress(task, result), look.color, card));
  row->addLayout(column, 1);
  const QString id = task.uploadRequestId;
  if (failed) {
    auto *retryButton = action(AiChatIcon::Refresh, QStringLiteral("重试"), card);
    retryButton->setObjectName(QStringLiteral("ai_chat_file_card_retry"));
    connect(retryButton, &QAbstractButton::clicked, this, [this, id] { retry(id); });
    row->addWidget(retryButton);
  }
  // Viewing needs a finished upload and a file id of at least 1, so a completed task with no id or
  // with id 0 gets no such button.
  if (task.status == files::UploadStatus::completed && task.fileId && *task.fileId >= 1) {
    auto *view = action(AiChatIcon::Eye, QStringLiteral("查看"), card);
    view->setObjectName(QStringLiteral("ai_chat_file_card_view"));
    const qint64 fileId = *task.fileId;
    connect(view, &QAbstractButton::clicked, this, [this, fileId] {
      // The callback is optional and therefore tested at the click; calling an empty std::function
      // would throw.
      if (m_options.onView) m_options.onView(fileId);
    });
    row->addWidget(view);
  }
  auto *removeButton = action(AiChatIcon::Close, QStringLiteral("移除"), card);
  removeButton->setObjectName(QStringLiteral("ai_chat_file_card_remove"));
  connect(removeButton, &QAbstractButton::clicked, this, [this, id] { remove(id); });
  row->addWidget(removeButton);
  return card;
}

namespace {

// The picture of an image tile: the picked bytes scaled to cover, an image icon without bytes, a
// broken-image icon when they cannot be read.
class TilePicture : public QWidget {
 public:
  // Decodes once here, so that painting only draws. Missing or empty bytes leave m_broken false
  // and lead to the neutral icon; only bytes that were present but gave no image count as broken.
  TilePicture(const std::optional<QByteArray> &bytes, QWidget *parent) : QWidget(parent) {
    if (bytes && !bytes->isEmpty()) {
      m_image.loadFromData(*bytes);
      m_broken = m_image.isNull();
    }
  }
  [[nodiscard]] bool broken() const { return m_broken; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.setClipPath(clip);
    // Painted first, so transparent parts of a picture show this grey.
    p.fillRect(rect(), QColor::fromRgba(0xFFF1F3F4));
    if (!m_image.isNull()) {
      // Scales to cover the area and centres the result. A 400 x 200 image in an area of 132 x 100
      // becomes 200 x 100 and starts at x = -34, so 34 pixels are cut off at each side.
      const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
      p.drawImage(target, m_image);
      return;
    }
    const QRectF icon(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
    paintAiChatIcon(p, icon, m_broken ? AiChatIcon::ErrorOutline : AiChatIcon::Image, QColor::fromRgba(0xFF80868B));
  }

 private:
  QImage m_image;
  bool m_broken = false;
};

}  // namespace

// Builds a tile of fixed width whose picture takes the height that the bar and the two text lines
// leave in the strip. As with a card, the parent comes from the layout in setTasks and the buttons
// hold copies of the id.
QWidget *AiChatAttachmentQueue::imageTile(const files::UploadTask &task) {
  const std::optional<files::UploadTaskResult> result = m_provider ? m_provider->resultForTask(task.uploadRequestId) : std::nullopt;
  const StatusLook look = lookOf(task.status);
  const bool failed = task.status == files::UploadStatus::failed;
  const QString name = aiChatDisplayFileName(task.file.name);
  const QString detailText = aiChatAttachmentQueueDetail(task, result, m_contextId, m_workspaceName);
  auto *tile = new QWidget;
  tile->setObjectName(QStringLiteral("ai_chat_image_preview_") + task.uploadRequestId);
  tile->setFixedWidth(132);
  // The labels below are cut to one line, so assistive tools get the full name and detail here.
  tile->setAccessibleName(name + QStringLiteral("，") + detailText);
  auto *column = new QVBoxLayout(tile);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace2);
  auto *picture = new TilePicture(task.file.bytes, tile);
  picture->setObjectName(QStringLiteral("ai_chat_image_picture"));
  column->addWidget(picture, 1);
  // The layout is set on the picture itself, which makes the buttons and the status mark its
  // children, drawn over the painted image.
  auto *overlay = new QGridLayout(picture);
  overlay->setContentsMargins(4, 4, 4, 4);
  auto *status = new QLabel(picture);
  status->setFixedSize(22, 22);
  status->setAlignment(Qt::AlignCenter);
  status->setStyleSheet(QStringLiteral("background:white;border-radius:11px;"));
  status->setPixmap(aiChatIcon(look.icon, QColor::fromRgba(look.color), 15).pixmap(15, 15));
  auto *top = new QHBoxLayout;
  top->addStretch(1);
  const QString id = task.uploadRequestId;
  if (failed) {
    auto *retryButton = action(AiChatIcon::Refresh, QStringLiteral("重试"), picture, true);
    retryButton->setObjectName(QStringLiteral("ai_chat_image_retry"));
    connect(retryButton, &QAbstractButton::clicked, this, [this, id] { retry(id); });
    top->addWidget(retryButton);
  }
  auto *removeButton = action(AiChatIcon::Close, QStringLiteral("移除"), picture, true);
  removeButton->setObjectName(QStringLiteral("ai_chat_image_remove"));
  connect(removeButton, &QAbstractButton::clicked, this, [this, id] { remove(id); });
  top->addWidget(removeButton);
  overlay->addLayout(top, 0, 0, Qt::AlignTop);
  overlay->addWidget(status, 1, 0, Qt::AlignLeft | Qt::AlignBottom);
  // The second grid row takes the spare height, so the buttons stay at the top and the status mark
  // at the bottom.
  overlay->setRowStretch(1, 1);
  // A completed tile has no bar and leaves that height to the picture, whereas a card keeps its
  // bar in every state.
  if (task.status != files::UploadStatus::completed) {
    column->addWidget(progressBar(_attachmentProgress(task, result), look.color, tile, 0xB3FFFFFF));
  }
  auto *title = new kit::ElidedLabel(1, tile);
  title->setFullText(name);
  title->setToolTip(name);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  bold.setPixelSize(12);
  title->setFont(bold);
  column->addWidget(title);
  auto *detail = new kit::ElidedLabel(1, tile);
  detail->setFullText(detailText);
  detail->setToolTip(detailText);
  QFont small = detail->font();
  small.setPixelSize(11);
  detail->setFont(small);
  QPalette palette = detail->palette();
  palette.setColor(QPalette::WindowText, failed ? QColor::fromRgba(0xFFB3261E) : QColor::fromRgba(0xFF3C4043));
  detail->setPalette(palette);
  column->addWidget(detail);
  return tile;
}

// A given callback takes the place of the provider's removal; the return keeps both from running
// for one click. The row itself goes with the next setTasks that lacks the task.
void AiChatAttachmentQueue::remove(const QString &uploadRequestId) {
  if (m_options.onRemoveTask) {
    m_options.onRemoveTask(uploadRequestId);
    return;
  }
  if (m_provider) m_provider->removeTask(uploadRequestId, m_contextId);
}

void AiChatAttachmentQueue::retry(const QString &uploadRequestId) {
  // The provider is held by a QPointer, which turns null when it is destroyed. The retry runs on
  // its own, and the row changes when setTasks brings the new status.
  if (!m_provider) return;
  async::runDetached(lcChatWidgets, m_provider->retryTask(uploadRequestId, m_contextId));
}

}  // namespace veltro::chat
