/*
 * Turns the upload tasks of a question into image tiles and file cards and builds again just what
 * changed. setTasks makes a row value from each task and hands the list to the keyed model, whose
 * dataChanged signal marks the changed ids as stale. syncRows then drops widgets whose id is stale
 * or gone, builds missing ones from m_tasks and puts them in the model's order. A tile or card
 * takes its content once, while it is built, so a new state means a new widget. Clicks on retry
 * and remove go to the upload provider, or to the owner's hook for removal.
 */
#include "chat/screens/ai_chat_attachment_queue.h"

#include "foundation/async/guarded.h"
#include "chat/models/ai_chat_attachment_rules.h"
#include "chat/models/ai_chat_text.h"
#include "files/providers/upload_provider.h"
#include "chat/widgets/ai_chat_icons.h"
#include "chat/widgets/chat_widgets_log.h"
#include "kit/elided_label.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// One look per status, used for the badge or status mark and for the progress bar, so the two
// agree in colour. The colour carries full alpha (0xFF), which QColor::fromRgba keeps.
struct StatusLook {
  QRgb color;
  AiChatIcon icon;
};

// Uploading and processing share a colour and differ by icon alone. The switch has no default
// branch, so a compiler that checks enum switches can point out a status added later.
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
  // Reached by a value outside the listed statuses, which then looks like a pending one.
  return {0xFF5F6368, AiChatIcon::Schedule};
}

// A value is taken as a fraction and shown in thousandths, so 0.256 sets the bar to 256 of 1000.
// No value means the progress is unknown.
QProgressBar *progressBar(std::optional<double> value, QRgb color, QWidget *parent, QRgb track = 0x1F000000) {
  auto *bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  if (value) {
    bar->setRange(0, 1000);
    bar->setValue(int(*value * 1000));
  } else {
    // QProgressBar shows its busy animation when minimum and maximum are both 0.
    bar->setRange(0, 0);
  }
  // The track is written with its alpha (HexArgb), because the default 0x1F000000 is black at
  // about 12 percent and would turn solid without it. The chunk colour is opaque and needs no
  // alpha.
  bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;background:%1;border-radius:1px;}"
                                    "QProgressBar::chunk{background:%2;border-radius:1px;}")
                         .arg(QColor::fromRgba(track).name(QColor::HexArgb), QColor::fromRgba(color).name()));
  return bar;
}

// On a picture the button gets a nearly opaque white ground, since the icon has to stay readable
// over whatever the image shows. On a card the ground is transparent and the card shows through.
AiChatRoundButton *action(AiChatIcon icon, const QString &tooltip, QWidget *parent, bool onPicture = false) {
  auto *button = new AiChatRoundButton(icon, tooltip, parent, onPicture ? 28 : 32, onPicture ? 32 : 40, 18);
  if (onPicture) {
    QColor white(Qt::white);
    white.setAlphaF(0.92);
    button->setColors(QColor(kit::tokens::kIconInk), white);
  } else {
    button->setColors(QColor(kit::tokens::kIconInk), Qt::transparent);
  }
  return button;
}

}  // namespace

// The upload request id is the key of a row. A task that moves from one status to the next
// therefore stays the same row with new values instead of being one row removed and another
// inserted.
AiChatAttachmentQueueModel::AiChatAttachmentQueueModel(QObject *parent)
    : kit::KeyedListModel<AiChatAttachmentQueueRow>([](const AiChatAttachmentQueueRow &r) { return r.uploadRequestId; },
                                                    parent) {}

QVariant AiChatAttachmentQueueModel::data(const QModelIndex &index, int role) const {
  // entry() needs a row that exists, so an invalid, foreign or child index is answered with an
  // empty value first.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const AiChatAttachmentQueueRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return row.name;
    case DetailRole:
      return row.detail;
    case StatusRole:
      return row.status;
    case ProgressRole:
      return row.progress;
    case ImageRole:
      return row.image;
    default:
      return kit::KeyedListModel<AiChatAttachmentQueueRow>::data(index, role);
  }
}

// Builds the empty frame once: a vertical scroll area holding the strip of images, a gap, the
// column of files and a stretch. The provider is kept in a QPointer and may be null or go away
// earlier than the queue, which is why its uses test it.
AiChatAttachmentQueue::AiChatAttachmentQueue(files::UploadProvider *provider, Options options, QWidget *parent)
    : QWidget(parent), m_provider(provider), m_options(std::move(options)) {
  setObjectName(QStringLiteral("ai_chat_attachment_queue"));
  m_model = new AiChatAttachmentQueueModel(this);
  // Has to be connected before the first setEntries, or changes would go unnoticed. Ids are stored
  // instead of row numbers, because numbers may have shifted by the time syncRows reads the set.
  // The last row of the range is included.
  connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
    for (int row = from.row(); row <= to.row(); ++row) m_stale.insert(m_model->entry(row).uploadRequestId);
  });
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
  imagesScroll->setFixedHeight(kit::tokens::kAiChatAttachmentQueueImagesScrollHeight);
  m_imagesRow = imagesScroll;
  auto *imagesContent = new QWidget;
  m_images = new QHBoxLayout(imagesContent);
  m_images->setContentsMargins(0, 0, 0, 0);
  m_images->setSpacing(kit::tokens::kSpace8);
  // This stretch stays behind the tiles: syncRows inserts them from index 0 on, so they keep to
  // the left when the strip is not full.
  m_images->addStretch(1);
  imagesScroll->setWidget(imagesContent);
  column->addWidget(imagesScroll);
  m_gap = new QWidget(content);
  m_gap->setFixedHeight(kit::tokens::kAiChatAttachmentQueueGapHeight);
  column->addWidget(m_gap);
  m_files = new QVBoxLayout;
  m_files->setContentsMargins(0, 0, 0, 0);
  m_files->setSpacing(kit::tokens::kSpace6);
  column->addLayout(m_files);
  column->addStretch(1);
  m_scroll->setWidget(content);
  outer->addWidget(m_scroll);
  m_imagesRow->hide();
  m_gap->hide();
}

// The override wins over the window. Otherwise a window 700 high gives 184 and one 600 high gives
// 128; a window without a height yet counts as a tall one.
int AiChatAttachmentQueue::heightLimit() const {
  if (m_options.maxHeightOverride) return *m_options.maxHeightOverride;
  const QWidget *top = window();
  if (!top || top->height() <= 0) return 184;
  return top->height() >= 680 ? 184 : 128;
}

// The queue is as high as its content until the limit is reached, then it scrolls: with a limit of
// 184, content of 90 gives 90 and content of 300 gives 184. Needed after each change of the rows,
// since the natural height comes from them.
void AiChatAttachmentQueue::applyHeightLimit() {
  const int limit = heightLimit();
  QWidget *content = m_scroll->widget();
  const int natural = content->sizeHint().height();
  m_scroll->setFixedHeight(std::min(limit, natural));
}

void AiChatAttachmentQueue::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  applyHeightLimit();
}

// The context and the workspace name are stored first because fileCard and imageTile read them for
// the detail text. syncRows has to follow setEntries, which is what fills the stale set, and it
// needs m_tasks from the same call.
void AiChatAttachmentQueue::setTasks(const QList<std::shared_ptr<const files::UploadTask>> &tasks,
                                     const QString &contextId, const QString &workspaceName) {
  m_contextId = contextId;
  m_workspaceName = workspaceName;
  QList<AiChatAttachmentQueueRow> rows;
  m_tasks.clear();
  for (const auto &task : tasks) {
    const std::optional<files::UploadTaskResult> result =
        m_provider ? m_provider->resultForTask(task->uploadRequestId) : std::nullopt;
    AiChatAttachmentQueueRow row;
    row.uploadRequestId = task->uploadRequestId;
    row.name = task->file.name;
    row.detail = aiChatAttachmentQueueDetail(*task, result, contextId, workspaceName);
    row.status = int(task->status);
    // The file id is not offered by data(), but it belongs to the row value: when it arrives the
    // row differs, and the card is built again with its view button.
    row.fileId = task->fileId.value_or(0);
    const std::optional<double> progress = _attachmentProgress(*task, result);
    // Cutting to whole thousandths keeps tiny steps from changing the row: 0.5001 and 0.5004 both
    // give 500, and the two row values are equal if nothing else differs.
    row.progress = progress ? int(*progress * 1000) : -1;
    row.image = isAiChatImageFileName(task->file.name);
    rows << row;
    m_tasks.insert(task->uploadRequestId, task);
  }
  m_model->setEntries(rows);
  syncRows();
}

void AiChatAttachmentQueue::syncRows() {
  // Rows the model dropped or changed go; new and changed ones are built from their tasks.
  for (auto it = m_rows.begin(); it != m_rows.end();) {
    // A widget stays if its id is still in the model and was not reported as changed. The others
    // leave m_rows here, which makes the second loop build them again if the model still has them.
    if (m_model->rowOf(it.key()) >= 0 && !m_stale.contains(it.key())) {
      ++it;
      continue;
    }
    // Hidden at once, because deleteLater waits for the event loop and the old widget would show
    // beside its replacement until then. The delay also keeps the widget alive if this runs inside
    // a click on one of its own buttons.
    it.value()->hide();
    it.value()->deleteLater();
    it = m_rows.erase(it);
  }
  m_stale.clear();
  int images = 0;
  int files = 0;
  for (int i = 0; i < m_model->rowCount(); ++i) {
    const AiChatAttachmentQueueRow &entry = m_model->entry(i);
    const std::shared_ptr<const files::UploadTask> task = m_tasks.value(entry.uploadRequestId);
    QWidget *row = m_rows.value(entry.uploadRequestId);
    if (!row) {
      // Without its task a row has nothing to be built from and is passed over.
      if (!task) continue;
      row = entry.image ? imageTile(*task) : fileCard(*task);
      m_rows.insert(entry.uploadRequestId, row);
    }
    // Images and files are counted apart, each from 0 in its own layout. For the model order
    // image, file, image the tiles land at 0 and 1 and the card at 0. Taking a kept widget out and
    // inserting it again moves it to its place, and widgets still waiting for deletion are pushed
    // behind.
    if (entry.image) {
      m_images->removeWidget(row);
      m_images->insertWidget(images++, row);
    } else {
      m_files->removeWidget(row);
      m_files->insertWidget(files++, row);
    }
    // The widget was built without a parent and gets one from the layout. Qt does not show a child
    // added to a parent that is already visible, so it is shown by hand.
    row->show();
  }
  m_imagesRow->setVisible(images > 0);
  // The gap separates the two groups and would be an empty band if one of them were missing.
  m_gap->setVisible(images > 0 && files > 0);
  setVisible(m_model->rowCount() > 0);
  applyHeightLimit();
}

// Returns a card without a parent; syncRows puts it into the files layout, which gives it an
// owner. From left to right it holds the badge, the texts over the progress bar, and the buttons
// that fit the status.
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
  badge->setFixedSize(kit::tokens::kAvatarSmallSize, kit::tokens::kAvatarSmallSize);
  badge->setAlignment(Qt::AlignCenter);
  QColor tint = QColor::fromRgba(look.color);
  tint.setAlphaF(0.12);
  badge->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;").arg(tint.name(QColor::HexArgb)));
  badge->setPixmap(aiChatIcon(look.icon, QColor::fromRgba(look.color), 18).pixmap(18, 18));
  row->addWidget(badge, 0, Qt::AlignTop);
  auto *column = new QVBoxLayout;
  column->setSpacing(kit::tokens::kSpace2);
  QString name = aiChatDisplayFileName(task.file.name, QString());
  // If the picked file's name comes out blank, the name in the upload result stands in for it.
  if (name.trimmed().isEmpty()) name = aiChatDisplayFileName(result ? result->name.value_or(QString()) : QString());
  auto *title = new kit::ElidedLabel(1, card);
  title->setObjectName(QStringLiteral("ai_chat_file_card_name"));
  title->setFullText(name);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  column->addWidget(title);
  const bool failed = task.status == files::UploadStatus::failed;
  // A failure gets up to four lines, so that its reason can be read without a tooltip.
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
  // The card keeps its bar in the completed state too, unlike an image tile.
  column->addWidget(progressBar(_attachmentProgress(task, result), look.color, card));
  row->addLayout(column, 1);
  // The click handlers outlive this call, so they capture copies of the ids and not the task
  // reference.
  const QString id = task.uploadRequestId;
  if (failed) {
    auto *retryButton = action(AiChatIcon::Refresh, kit::texts::retry(), card);
    retryButton->setObjectName(QStringLiteral("ai_chat_file_card_retry"));
    connect(retryButton, &QAbstractButton::clicked, this, [this, id] { retry(id); });
    row->addWidget(retryButton);
  }
  // A completed task can be viewed once it has a real file id. An id of 0 counts as none, in step
  // with setTasks, which writes 0 for a missing id.
  if (task.status == files::UploadStatus::completed && task.fileId && *task.fileId >= 1) {
    auto *view = action(AiChatIcon::Eye, kit::texts::view(), card);
    view->setObjectName(QStringLiteral("ai_chat_file_card_view"));
    const qint64 fileId = *task.fileId;
    connect(view, &QAbstractButton::clicked, this, [this, fileId] {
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
  // The bytes are decoded once here and painting reuses the image. Missing or empty bytes leave
  // m_broken false and lead to the neutral icon; bytes that give a null image set it.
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
    // The clip is set before the ground and the picture are drawn, so both get the rounded
    // corners.
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(kit::tokens::kAiChatAttachmentQueueTileGround));
    if (!m_image.isNull()) {
      // Scales until both sides are filled and centres the overhang. An image of 400x200 in a tile
      // of 100x100 becomes 200x100 and starts at x = -50, so the clip cuts 50 pixels from the left
      // and the right.
      const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
      const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
      p.drawImage(target, m_image);
      return;
    }
    const QRectF icon(width() / 2.0 - 14, height() / 2.0 - 14, 28, 28);
    paintAiChatIcon(p, icon, m_broken ? AiChatIcon::ErrorOutline : AiChatIcon::Image,
                    QColor(kit::tokens::kAiChatAttachmentQueueTileIcon));
  }

 private:
  QImage m_image;
  bool m_broken = false;
};

}  // namespace

// Like fileCard it returns a widget without a parent, but the buttons and the status mark lie on
// the picture itself, through a grid layout set on it.
QWidget *AiChatAttachmentQueue::imageTile(const files::UploadTask &task) {
  const std::optional<files::UploadTaskResult> result = m_provider ? m_provider->resultForTask(task.uploadRequestId) : std::nullopt;
  const StatusLook look = lookOf(task.status);
  const bool failed = task.status == files::UploadStatus::failed;
  const QString name = aiChatDisplayFileName(task.file.name);
  const QString detailText = aiChatAttachmentQueueDetail(task, result, m_contextId, m_workspaceName);
  auto *tile = new QWidget;
  tile->setObjectName(QStringLiteral("ai_chat_image_preview_") + task.uploadRequestId);
  tile->setFixedWidth(kit::tokens::kAiChatAttachmentQueueTileWidth);
  // The picture has no text and both labels may be cut off, so a screen reader gets the full name
  // and detail from the tile.
  tile->setAccessibleName(name + QStringLiteral("，") + detailText);
  auto *column = new QVBoxLayout(tile);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace2);
  auto *picture = new TilePicture(task.file.bytes, tile);
  picture->setObjectName(QStringLiteral("ai_chat_image_picture"));
  // With stretch 1 the picture takes the height that the bar and the two labels leave.
  column->addWidget(picture, 1);
  auto *overlay = new QGridLayout(picture);
  overlay->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
  auto *status = new QLabel(picture);
  status->setFixedSize(kit::tokens::kAiChatAttachmentQueueStatusSize, kit::tokens::kAiChatAttachmentQueueStatusSize);
  status->setAlignment(Qt::AlignCenter);
  status->setStyleSheet(QStringLiteral("background:white;border-radius:11px;"));
  status->setPixmap(aiChatIcon(look.icon, QColor::fromRgba(look.color), 15).pixmap(15, 15));
  auto *top = new QHBoxLayout;
  top->addStretch(1);
  const QString id = task.uploadRequestId;
  if (failed) {
    auto *retryButton = action(AiChatIcon::Refresh, kit::texts::retry(), picture, true);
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
  // The second grid row takes the spare height, which keeps the buttons at the top and the status
  // mark at the bottom.
  overlay->setRowStretch(1, 1);
  // A completed tile has no bar and gives that height to the picture. Its track is white at about
  // 70 percent instead of the faint black used on cards.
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
  palette.setColor(QPalette::WindowText, failed ? QColor(kit::tokens::kErrorRed) : QColor(kit::tokens::kIconInk));
  detail->setPalette(palette);
  column->addWidget(detail);
  return tile;
}

// The owner's hook replaces the provider's removal, it does not add to it. The context is the one
// of the last setTasks.
void AiChatAttachmentQueue::remove(const QString &uploadRequestId) {
  if (m_options.onRemoveTask) {
    m_options.onRemoveTask(uploadRequestId);
    return;
  }
  if (m_provider) m_provider->removeTask(uploadRequestId, m_contextId);
}

// Runs detached, so the click returns at once; the new status shows when setTasks is called again.
void AiChatAttachmentQueue::retry(const QString &uploadRequestId) {
  if (!m_provider) return;
  async::runDetached(lcChatWidgets, m_provider->retryTask(uploadRequestId, m_contextId));
}

}  // namespace veltro::chat
