/*
 * Shows a list of inputs as rows in a scroll area and offers coroutines that let the user pick new
 * ones. setInputs() hands the list to a keyed model, a ModelRowView creates an InputRow through
 * the factory, and updateRow() fills it from the model entry. Button clicks leave as signals, so
 * the queue itself never changes its inputs. Whether the buttons can be pressed is kept outside
 * the model, in m_enabled. Picking is separate from the widget: a chooser yields paths and
 * pickDialogueInputs() passes them to the matching reader.
 */
#include "work/widgets/dialogue_input_queue.h"

#include "kit/app_style.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/one_shot.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/file_dialogs.h"
#include "kit/tokens.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

// The key function gives the model each entry's identity, so an input needs a key that is unique
// in the list and stays the same while its state changes.
DialogueInputQueueModel::DialogueInputQueueModel(QObject *parent)
    : kit::KeyedListModel<DialogueInput>([](const DialogueInput &input) { return input.key; }, parent) {}

// State, status text and the two permissions are computed from the entry on each call, so they
// cannot drift from it. An invalid index yields an empty QVariant, and other roles go to the base
// model.
QVariant DialogueInputQueueModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const DialogueInput &input = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return input.name;
    case StateRole:
      return static_cast<int>(input.state());
    case StatusRole:
      return input.statusText();
    case CanRetryRole:
      return input.canRetry();
    case CanRemoveRole:
      return input.canRemove();
    default:
      return kit::KeyedListModel<DialogueInput>::data(index, role);
  }
}

QHash<int, QByteArray> DialogueInputQueueModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(StateRole, "state");
  names.insert(StatusRole, "status");
  names.insert(CanRetryRole, "canRetry");
  names.insert(CanRemoveRole, "canRemove");
  return names;
}

namespace {

// Sizes are fractions of the target rect. For 20 by 20 the page is inset by 4.4 at the sides and
// 2.4 at top and bottom, leaving 11.2 by 15.2.
QIcon documentIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setPen(QPen(c, r.width() / 12.0));
        const QRectF page = r.adjusted(r.width() * 0.22, r.height() * 0.12, -r.width() * 0.22, -r.height() * 0.12);
        p.drawRoundedRect(page, 2, 2);
        for (int i = 1; i <= 3; ++i) {
          // Dividing by 4.5 rather than 4 keeps the three lines in the upper part: on a page 15.2
          // high they lie about 3.4, 6.8 and 10.1 below its top.
          const qreal y = page.top() + page.height() * i / 4.5;
          p.drawLine(QPointF(page.left() + 3, y), QPointF(page.right() - 3, y));
        }
      },
      color, 20);
}

QIcon errorIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setPen(QPen(c, r.width() / 10.0, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.28), QPointF(r.center().x(), r.center().y() + 1));
        // The pen's round cap turns this single point into a dot. In a 20 by 20 rect it sits at y
        // = 14, below the stroke that runs from 5.6 to 11.
        p.drawPoint(QPointF(r.center().x(), r.bottom() - r.height() * 0.3));
      },
      color, 20);
}

// One row's widgets without any logic: the factory wires the two buttons once, and updateRow()
// refills the rest whenever the entry changes.
class InputRow : public QWidget {
 public:
  explicit InputRow(QWidget *parent) : QWidget(parent) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
    layout->setSpacing(kit::tokens::kSpace12);
    leading = new QStackedWidget(this);
    // Ring and icon share one stack of fixed size, so switching between them does not shift the
    // texts.
    leading->setFixedSize(kit::tokens::kListIconSize, kit::tokens::kListIconSize);
    ring = new kit::ProgressRing(20, leading);
    icon = new QLabel(leading);
    icon->setFixedSize(kit::tokens::kListIconSize, kit::tokens::kListIconSize);
    leading->addWidget(icon);
    leading->addWidget(ring);
    layout->addWidget(leading, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    title = new kit::ElidedLabel(2, this);
    kit::setTextStyle(title, kit::TextRole::BodyMedium);
    subtitle = new kit::ElidedLabel(2, this);
    kit::setTextStyle(subtitle, kit::TextRole::BodySmall);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    retry = new QToolButton(this);
    retry->setToolTip(QStringLiteral("重试上传"));
    retry->setAccessibleName(QStringLiteral("重试上传"));
    retry->setAutoRaise(true);
    remove = new QToolButton(this);
    remove->setToolTip(QStringLiteral("移除此资料"));
    remove->setAccessibleName(QStringLiteral("移除此资料"));
    remove->setAutoRaise(true);
    layout->addWidget(retry);
    layout->addWidget(remove);
  }
  QStackedWidget *leading;
  kit::ProgressRing *ring;
  QLabel *icon;
  kit::ElidedLabel *title;
  kit::ElidedLabel *subtitle;
  QToolButton *retry;
  QToolButton *remove;
  // Written by updateRow() and read when the remove button is clicked, so the signal carries the
  // key of the entry the row shows at that moment.
  QString key;
};

}  // namespace

DialogueInputQueue::DialogueInputQueue(QWidget *parent) : QScrollArea(parent) {
  setObjectName(QStringLiteral("dialogue-input-queue"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_model = new DialogueInputQueueModel(this);
  m_rows = new kit::ModelRowView(m_model);
  m_rows->setObjectName(QStringLiteral("dialogue-input-rows"));
  m_rows->setRowFactory([this](const QModelIndex &, QWidget *parent) {
    auto *row = new InputRow(parent);
    // Carries no key, unlike removal: a retry concerns the whole queue, whichever row it was
    // pressed on.
    connect(row->retry, &QToolButton::clicked, this, [this] { Q_EMIT retryRequested(); });
    connect(row->remove, &QToolButton::clicked, this, [this, row] { Q_EMIT removeRequested(row->key); });
    return row;
  });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) { updateRow(row, index); });
  // The scroll area takes ownership of m_rows, which was created without a parent.
  setWidget(m_rows);
  // sizeHint() depends on the rows, so the surrounding layout must be told to ask again. A
  // dataChanged counts too, since a longer status text can wrap to a second line.
  const auto resized = [this] { updateGeometry(); };
  connect(m_model, &QAbstractItemModel::rowsInserted, this, resized);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, resized);
  connect(m_model, &QAbstractItemModel::modelReset, this, resized);
  connect(m_model, &QAbstractItemModel::dataChanged, this, resized);
}

// Runs from the view's updater and from setQueueEnabled(). The cast relies on the row factory
// creating nothing but InputRow.
void DialogueInputQueue::updateRow(QWidget *widget, const QModelIndex &index) {
  auto *row = static_cast<InputRow *>(widget);
  const DialogueInput &input = m_model->entry(index.row());
  row->key = input.key;
  row->setObjectName(QStringLiteral("dialogue-input:") + input.key);
  row->retry->setObjectName(QStringLiteral("dialogue-input-retry:") + input.key);
  row->remove->setObjectName(QStringLiteral("dialogue-input-remove:") + input.key);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const DialogueInputState state = input.state();
  if (state == DialogueInputState::uploading) {
    row->leading->setCurrentWidget(row->ring);
  } else {
    // Uploaded gives a check mark and failed the error sign; a state other than these and
    // uploading falls back to the plain document.
    QIcon icon = state == DialogueInputState::uploaded ? kit::lineIcon(kit::Icon::CheckCircle, colors.primary, 20)
                 : state == DialogueInputState::failed ? errorIcon(colors.error)
                                                       : documentIcon(colors.onSurfaceVariant);
    row->icon->setPixmap(icon.pixmap(20, 20));
    row->leading->setCurrentWidget(row->icon);
  }
  row->title->setFullText(input.name);
  row->subtitle->setFullText(input.statusText());
  kit::setTextColor(row->subtitle, state == DialogueInputState::failed ? QStringLiteral("error")
                                                                     : QStringLiteral("onSurfaceVariant"));
  row->retry->setIcon(kit::lineIcon(kit::Icon::Refresh, colors.onSurfaceVariant, 20));
  row->remove->setIcon(kit::lineIcon(kit::Icon::Close, colors.onSurfaceVariant, 20));
  // A file refused at picking would only fail again: it offers removal alone.
  row->retry->setVisible(input.canRetry());
  // Visibility follows the entry and enabling follows the queue, so disabling the queue does not
  // make buttons vanish or the row change its layout.
  row->retry->setEnabled(m_enabled);
  row->remove->setVisible(input.canRemove());
  row->remove->setEnabled(m_enabled);
}

void DialogueInputQueue::setInputs(const QList<DialogueInput> &inputs) { m_model->setEntries(inputs); }

void DialogueInputQueue::setQueueEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  // m_enabled is not part of the model, so no dataChanged would reach the rows. They are updated
  // by hand, after the flag is stored because updateRow() reads it.
  for (int i = 0; i < m_rows->rowCount(); ++i) updateRow(m_rows->rowWidget(i), m_model->index(i));
}

void DialogueInputQueue::setMaxHeight(int height) {
  // A negative height counts as 0.
  m_maxHeight = std::max(0, height);
  updateGeometry();
}

// Content height plus frame, capped at m_maxHeight. With a cap of 240 and no frame, rows of 100
// ask for 100 while rows of 300 ask for 240 and scroll.
QSize DialogueInputQueue::sizeHint() const {
  const QSize content = m_rows->sizeHint();
  const int frame = 2 * frameWidth();
  return {content.width() + frame, std::min(content.height() + frame, m_maxHeight)};
}

// The minimum height equals the preferred one, so a layout does not squeeze the queue below it. A
// minimum width of 0 lets it become as narrow as its host.
QSize DialogueInputQueue::minimumSizeHint() const {
  return {0, std::min(sizeHint().height(), m_maxHeight)};
}

DialogueInputChooser platformDialogueInputChooser(QWidget *parent) {
  // The chooser can outlive the widget it was made for; the QPointer then turns null instead of
  // dangling.
  QPointer<QWidget> owner(parent);
  return [owner](bool folder) -> QCoro::Task<QStringList> {
    QStringList paths = co_await kit::chooseFiles(
        owner, {.title = folder ? QStringLiteral("一次性导入文件夹") : kit::texts::chooseFile(),
                .purpose = QStringLiteral("import"),
                .mode = folder ? QFileDialog::Directory : QFileDialog::ExistingFiles});
    // Folder mode promises one path at most, so further ones are dropped.
    if (folder && paths.size() > 1) paths = paths.mid(0, 1);
    co_return paths;
  };
}

// The chooser is taken by value so that it lives in this coroutine's frame: the chooser's own
// coroutine reads its captures through that object after it resumes.
QCoro::Task<QList<GovernmentImportFile>> pickDialogueInputs(bool folder, DialogueInputChooser chooser) {
  const QStringList paths = co_await chooser(folder);
  // A cancelled dialog ends here with an empty result, which also guarantees that first() below
  // has an element.
  if (paths.isEmpty()) co_return {};
  if (folder) co_return co_await readGovernmentImportFolder(paths.first());
  co_return co_await readPickedImportFiles(paths);
}

}  // namespace veltro::work
