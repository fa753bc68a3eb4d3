/*
 * Shows the upload queue and the processing history of the current upload context and lets the
 * user import files, cancel or retry uploads, and rename, restore or delete past ones. The data
 * lives in IntelligentUploadState: its changed signal makes render() read it afresh and hand keyed
 * entries to two models, whose row views create and fill the cards. User input runs the other way,
 * from buttons and cards into the state or into the page's coroutines, which ask, await the state
 * and show its text in a snack bar. A co_await may outlast the page, so these coroutines hold a
 * QPointer and test it before touching members again.
 */
#include "files/screens/intelligent_upload_page.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "files/screens/files_routes.h"
#include "account/permission_gate.h"
#include "account/widgets/current_identity_context_header.h"
#include "files/widgets/file_type_icon.h"
#include "files/widgets/government_import_picker.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/retry_row.h"
#include "kit/confirm_dialog.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "kit/progress_ring.h"
#include "kit/route.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcUploadPage)
VELTRO_LOG_AREA(lcUploadPage, "UploadPage")

namespace veltro::files {

namespace gate = account::permission_gate;

namespace {

// Maps the colour name chosen by historyBadge() to a theme token. The last line is a fallback, so
// an unknown or empty name gives the page's orange and not an invalid colour.
QColor badgeColour(const QString &name) {
  if (name == u"grey") return QColor(kit::tokens::kIntelligentUploadPageGrey);
  if (name == u"green") return QColor(kit::tokens::kSuccessGreen);
  if (name == u"amber") return QColor(kit::tokens::kIntelligentUploadPageAmber);
  if (name == u"red") return QColor(kit::tokens::kIntelligentUploadPageRed);
  if (name == u"deepOrange") return QColor(kit::tokens::kIntelligentUploadPageDeepOrange);
  if (name == u"blue") return QColor(kit::tokens::kIntelligentUploadPageBlue);
  return QColor(kit::tokens::kIntelligentUploadPageOrange);
}

// Changes the text colour alone: the label's own palette is copied, one role is replaced and the
// copy is set back, so the other roles stay as they were.
void colour(QLabel *label, const QColor &c) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, c);
  label->setPalette(palette);
}

// The label belongs to the parent passed in. Wrapping is on by default; a caller that needs a
// single line, such as the result labels in HistoryCard, turns it off afterwards.
QLabel *small(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setProperty("textRole", QStringLiteral("bodySmall"));
  label->setWordWrap(true);
  return label;
}

// Joins status, progress, error, file id and relative path into the signature that render() stores
// beside the entry's key. A missing error becomes empty text and a missing id becomes 0, so a task
// with neither ends in "||0|" followed by its path.
QString taskSignature(const UploadTask &task) {
  return QStringLiteral("%1|%2|%3|%4|%5")
      .arg(int(task.status))
      .arg(task.progress)
      .arg(task.error.value_or(QString()))
      .arg(task.fileId.value_or(0))
      .arg(task.uploadFields.value(QStringLiteral("source_relative_path")));
}

// The history counterpart of taskSignature(). Counters and the deleted flag are turned into text,
// so a deletion alone changes "0" to "1" and with it the signature, even when names, status and
// summary stay the same.
QString historySignature(const UploadHistoryItem &item) {
  return QStringList{item.displayName, item.originalName, item.status, item.summary, item.progressStage,
                     QString::number(item.progressCurrentChunk), QString::number(item.progressTotalChunks),
                     QString::number(item.progressPercent), item.isDeleted ? QStringLiteral("1") : QStringLiteral("0"),
                     item.documentValidity.compactText(), item.error}
      .join(QLatin1Char('|'));
}

// A queued upload: title, bar, status and failure, and its button.
class TaskCard : public QFrame {
 public:
  // Builds the widgets once and leaves them blank; present() fills them and may do so many times
  // for one card. For that reason no task data is captured here.
  TaskCard(IntelligentUploadState *state, QWidget *parent) : QFrame(parent), m_state(state) {
    setProperty("kitRole", QStringLiteral("card"));
    auto *line = new QHBoxLayout(this);
    auto *texts = new QVBoxLayout();
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("upload-task-title"));
    texts->addWidget(m_title);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(kit::tokens::kLinearProgressHeight);
    texts->addWidget(m_bar);
    m_status = small(QString(), this);
    m_status->setObjectName(QStringLiteral("upload-task-status"));
    texts->addWidget(m_status);
    m_error = small(QString(), this);
    m_error->setObjectName(QStringLiteral("upload-task-error"));
    colour(m_error, kit::Theme::current().colors().error);
    texts->addWidget(m_error);
    line->addLayout(texts, 1);
    m_button = new kit::Button(QString(), kit::ButtonVariant::Text, this);
    m_button->setObjectName(QStringLiteral("upload-task-action"));
    m_button->setSize(kit::ButtonSize::Small);
    line->addWidget(m_button);
    m_done = new QLabel(QStringLiteral("✓"), this);
    colour(m_done, QColor(kit::tokens::kSuccessGreen));
    line->addWidget(m_done);
    // Connected once, but the task and the context id are read at the moment of the click, so the
    // button acts on whatever present() stored last. A failed task is retried and one in another
    // state is removed, which is how a pending or running upload is cancelled. Without a task or
    // an upload provider the click does nothing.
    QObject::connect(m_button, &QPushButton::clicked, this, [this] {
      if (!m_task || !m_state->uploads()) return;
      if (m_task->status == UploadStatus::failed) {
        async::runDetached(lcUploadPage, m_state->uploads()->retryTask(m_task->uploadRequestId, m_state->contextId()));
      } else {
        m_state->uploads()->removeTask(m_task->uploadRequestId, m_state->contextId());
      }
    });
  }
  void present(const std::shared_ptr<const UploadTask> &task) {
    m_task = task;
    const QString path = task->uploadFields.value(QStringLiteral("source_relative_path"));
    // The relative path, present when the file came with one, wins over the bare file name. Text
    // wider than 520 pixels loses its end, which in a path is the file name, so the tooltip
    // carries the full text.
    m_title->setText(fontMetrics().elidedText(path.isEmpty() ? task->file.name : path, Qt::ElideRight, 520));
    m_title->setToolTip(path.isEmpty() ? task->file.name : path);
    const std::optional<double> value = uploadTaskProgressValue(*task);
    m_bar->setVisible(task->status != UploadStatus::failed);
    if (value) {
      // A known fraction is drawn on a scale of 0 to 1000, so 0.375 becomes 375. The range is set
      // on each call because the same bar may have been in the busy mode before.
      m_bar->setRange(0, 1000);
      m_bar->setValue(int(*value * 1000));
    } else {
      // With minimum and maximum both 0, Qt draws a moving busy indicator; it stands for a task
      // whose progress has no value yet.
      m_bar->setRange(0, 0);
    }
    m_status->setText(uploadTaskStatusText(*task));
    m_error->setVisible(task->error.has_value());
    if (task->error) {
      // A file id of 1 or more means the server already holds the file, so the failure concerns
      // its processing and gets a fixed text. Otherwise the stored message is wrapped in an
      // exception, because userFacingUploadError() takes an exception pointer.
      m_error->setText(task->fileId.value_or(0) >= 1 ? QStringLiteral("附件处理失败，可重新处理。")
                                                     : UploadProvider::userFacingUploadError(std::make_exception_ptr(std::runtime_error(task->error->toStdString()))));
    }
    // The two flags exclude each other, so one button serves both purposes. A status that is
    // neither pending, uploading nor failed hides it, and a completed task shows the check mark
    // instead.
    const bool cancel = task->status == UploadStatus::pending || task->status == UploadStatus::uploading;
    const bool retry = task->status == UploadStatus::failed;
    m_button->setVisible(cancel || retry);
    m_button->setText(cancel ? kit::texts::cancel() : kit::texts::retry());
    // The retry tooltip follows the same file id test as the error text: with an id the file is
    // processed again, without one the upload goes on.
    m_button->setToolTip(retry
                             ? (task->fileId.value_or(0) >= 1 ? QStringLiteral("重新处理") : QStringLiteral("继续上传"))
                             : kit::texts::cancel());
    m_done->setVisible(task->status == UploadStatus::completed);
  }

 private:
  IntelligentUploadState *m_state;
  // A shared pointer to a const task: the card keeps it alive while showing it and cannot alter
  // it. It is empty until the first present(), hence the test in the click handler.
  std::shared_ptr<const UploadTask> m_task;
  QLabel *m_title = nullptr;
  QProgressBar *m_bar = nullptr;
  QLabel *m_status = nullptr;
  QLabel *m_error = nullptr;
  kit::Button *m_button = nullptr;
  QLabel *m_done = nullptr;
};

// A history row: name and badge, the original name, summary, result block, validity line, queue
// text, bar and failure. A click opens its action sheet.
class HistoryCard : public QFrame {
 public:
  // Strong focus lets the card be reached by Tab and by click; without it keyPressEvent() would
  // not receive the keys that open the sheet.
  HistoryCard(std::function<void(const UploadHistoryItem &)> open, QWidget *parent) : QFrame(parent), m_open(std::move(open)) {
    setProperty("kitRole", QStringLiteral("card"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    m_column = new QVBoxLayout(this);
  }
  // Unlike TaskCard, this card is rebuilt from nothing on each call, since the set of lines
  // depends on the item. The item is copied first, so a later click passes on the same data that
  // is on display.
  void present(const UploadHistoryItem &item) {
    m_item = item;
    setObjectName(QStringLiteral("upload-history-%1").arg(item.id));
    setAccessibleName(item.displayName);
    // Labels inside a nested line have the card as their parent, not the layout, so deleting the
    // layout alone would leave them on screen. They are therefore deleted first. Only one level of
    // nesting is handled, which matches the lines built below; a deeper layout would need more.
    while (QLayoutItem *child = m_column->takeAt(0)) {
      if (child->layout()) {
        while (QLayoutItem *inner = child->layout()->takeAt(0)) {
          delete inner->widget();
          delete inner;
        }
      }
      // widget() is null when the item is a nested layout, and deleting null has no effect, so
      // this line serves both kinds of item.
      delete child->widget();
      delete child;
    }
    const kit::ColorScheme &c = kit::Theme::current().colors();
    auto *head = new QHBoxLayout();
    auto *name = new QLabel(item.displayName, this);
    name->setObjectName(QStringLiteral("upload-history-name"));
    QFont bold = name->font();
    bold.setBold(true);
    // A deleted file stays in the list, struck through and greyed, rather than vanishing from it.
    bold.setStrikeOut(item.isDeleted);
    name->setFont(bold);
    if (item.isDeleted) colour(name, c.onSurfaceVariant);
    head->addWidget(name, 1);
    const HistoryBadge badge = historyBadge(item);
    auto *badgeLabel = new QLabel(badge.text, this);
    badgeLabel->setObjectName(QStringLiteral("upload-history-badge"));
    colour(badgeLabel, badgeColour(badge.colour));
    head->addWidget(badgeLabel);
    m_column->addLayout(head);
    m_column->addWidget(small(QStringLiteral("原始文件名：") + item.originalName, this));
    if (!item.summary.trimmed().isEmpty()) m_column->addWidget(small(item.summary.trimmed(), this));
    if (item.status == u"completed") {
      for (const auto &[label, value] : _buildCompletedResult(item)) {
        auto *line = new QHBoxLayout();
        auto *l = small(label, this);
        // A fixed width without wrapping makes the values of all result lines start at the same
        // column, while the value takes the remaining width and may wrap.
        l->setFixedWidth(kit::tokens::kIntelligentUploadResultLabelWidth);
        l->setWordWrap(false);
        line->addWidget(l);
        line->addWidget(small(value, this), 1);
        m_column->addLayout(line);
      }
    }
    // Expired and repealed documents turn the validity line to the error colour; any other
    // validity keeps the primary colour. The tooltip holds the longer wording, one line per entry.
    const bool warn = item.documentValidity.isExpired() || item.documentValidity.isRepealed();
    auto *validity = small(item.documentValidity.sourceLabel() + QStringLiteral(" · ") + item.documentValidity.compactText(), this);
    validity->setObjectName(QStringLiteral("upload-history-validity"));
    validity->setToolTip(item.documentValidity.userFacingPreviewLines().join(QLatin1Char('\n')));
    colour(validity, warn ? c.error : c.primary);
    m_column->addWidget(validity);
    const QString basis = _uploadHistoryDocumentValidityBasisText(item);
    if (!basis.isEmpty()) m_column->addWidget(small(basis, this));
    if (!item.documentValidity.citationWarning.trimmed().isEmpty()) {
      auto *warning = small(item.documentValidity.citationWarning.trimmed(), this);
      colour(warning, c.error);
      m_column->addWidget(warning);
    }
    const QString queue = _resolveHistoryQueueText(item);
    // The queue text describes work still under way, so it is left out once the item is completed
    // or deleted, even if the resolver returns some.
    if (!queue.isEmpty() && item.status != u"completed" && !item.isDeleted) {
      auto *queueLabel = small(QStringLiteral("状态：") + queue, this);
      queueLabel->setObjectName(QStringLiteral("upload-history-queue"));
      colour(queueLabel, QColor(kit::tokens::kIntelligentUploadPageOrange));
      m_column->addWidget(queueLabel);
    }
    // The bar is for items still being processed; completed, failed and deleted ones get none. As
    // in TaskCard, 0.5 is drawn as 500 of 1000 and an unknown progress as a busy bar.
    if (item.status != u"completed" && item.status != u"failed" && item.status != u"deleted" && !item.isDeleted) {
      auto *bar = new QProgressBar(this);
      bar->setTextVisible(false);
      bar->setFixedHeight(kit::tokens::kLinearProgressHeight);
      const std::optional<double> progress = _resolveHistoryProgress(item);
      if (progress) {
        bar->setRange(0, 1000);
        bar->setValue(int(*progress * 1000));
      } else {
        bar->setRange(0, 0);
      }
      m_column->addWidget(bar);
    }
    if (item.status.trimmed().toLower() == u"failed" && !item.isDeleted) {
      auto *failure = small(UploadProvider::historyFailureMessage(item), this);
      failure->setObjectName(QStringLiteral("upload-history-failure"));
      colour(failure, c.error);
      m_column->addWidget(failure);
    }
  }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    // The release must still lie inside the card, so pressing and then dragging out cancels the
    // click. m_item is empty until the first present(), and then nothing opens.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_item) m_open(*m_item);
    QFrame::mouseReleaseEvent(event);
  }
  // Gives the keyboard the same action as a click. Returning without the base call leaves the
  // event accepted, so it does not travel on to the parent; other keys go to the base class.
  void keyPressEvent(QKeyEvent *event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_item) {
      m_open(*m_item);
      return;
    }
    QFrame::keyPressEvent(event);
  }

 private:
  std::function<void(const UploadHistoryItem &)> m_open;
  std::optional<UploadHistoryItem> m_item;
  QVBoxLayout *m_column = nullptr;
};

}  // namespace

// Rows are identified by the entry's key: the upload request id for tasks and "history-" plus the
// item id for history, as render() builds them.
UploadCardModel::UploadCardModel(QObject *parent)
    : kit::KeyedListModel<UploadCardEntry>([](const UploadCardEntry &e) { return e.key; }, parent) {}

QVariant UploadCardModel::data(const QModelIndex &index, int role) const {
  // Besides a valid row, checkIndex() demands that the index belongs to this model and has no
  // parent, because this is a flat list.
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const UploadCardEntry &e = entry(index.row());
  // An entry carries either a history item or a task. The task pointer is followed without a test
  // when there is no history item, so an entry with neither must not be put into the model.
  if (role == Qt::DisplayRole) return e.history ? e.history->displayName : e.task->file.name;
  return kit::KeyedListModel<UploadCardEntry>::data(index, role);
}

// The order matters: buildFrame() hands both models to the row views, and render() uses the
// widgets buildFrame() creates. The closing render() shows the state as it is now, without waiting
// for a first changed signal.
IntelligentUploadPage::IntelligentUploadPage(AppContext &context, QWidget *parent) : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("intelligent-upload-page"));
  m_state = new IntelligentUploadState({context.auth(), context.uploads(), context.clock(), context.activity()}, this);
  // The state gets a question to ask, not a fixed answer: each call checks whether the page is
  // visible and is the navigator's current page. Without a navigator, visibility alone decides.
  m_state->setTopMost([this] {
    kit::Navigator *navigator = kit::Navigator::of(this);
    return isVisible() && (!navigator || navigator->currentPage() == this);
  });
  m_tasks = new UploadCardModel(this);
  m_history = new UploadCardModel(this);
  buildFrame();
  connect(m_state, &IntelligentUploadState::changed, this, &IntelligentUploadPage::render);
  connect(m_state, &IntelligentUploadState::notice, this, [this](const QString &text) {
    // A notice that arrives while the page is hidden is dropped, not kept for later.
    if (isVisible()) kit::showSnackBar(this, text);
  });
  render();
}

IntelligentUploadPage::~IntelligentUploadPage() = default;

// Runs once and creates every section, whether or not it has content; from then on render() only
// switches visibility and texts. The order of the addWidget() calls is the order on screen.
void IntelligentUploadPage::buildFrame() {
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  m_bar = new shell::VeltroAppBar(this);
  m_bar->setObjectName(QStringLiteral("intelligent-upload-app-bar"));
  m_bar->setTitle(QStringLiteral("上传资料"));
  // Both bar buttons sit in one container, so render() can hide them together when uploading is
  // not allowed.
  m_barActions = new QWidget(m_bar);
  auto *barLine = new QHBoxLayout(m_barActions);
  barLine->setContentsMargins(0, 0, 0, 0);
  auto *barFolder = new kit::Button(QStringLiteral("导入文件夹"), kit::ButtonVariant::Text, m_barActions);
  barFolder->setObjectName(QStringLiteral("intelligent-upload-bar-folder"));
  connect(barFolder, &QPushButton::clicked, this, &IntelligentUploadPage::pickFolder);
  auto *barFiles = new kit::Button(kit::texts::addFile(), kit::ButtonVariant::Text, m_barActions);
  barFiles->setObjectName(QStringLiteral("intelligent-upload-bar-files"));
  connect(barFiles, &QPushButton::clicked, this, &IntelligentUploadPage::pickFiles);
  barLine->addWidget(barFolder);
  barLine->addWidget(barFiles);
  m_bar->setActions({m_barActions});
  root->addWidget(m_bar);

  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("intelligent-upload-scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget(scroll);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);
  scroll->setWidget(body);
  root->addWidget(scroll, 1);

  m_header = new account::CurrentIdentityContextHeader(&m_context.auth(), body);
  column->addWidget(m_header);
  m_restriction = new QLabel(body);
  m_restriction->setObjectName(QStringLiteral("intelligent-upload-restriction"));
  m_restriction->setWordWrap(true);
  column->addWidget(m_restriction);

  m_uploadControls = new QWidget(body);
  auto *controls = new QVBoxLayout(m_uploadControls);
  controls->setContentsMargins(0, 0, 0, 0);
  auto *primary = new kit::Button(kit::texts::addFile(), kit::ButtonVariant::Filled, m_uploadControls);
  primary->setObjectName(QStringLiteral("archive-upload-add-files-primary"));
  primary->setSize(kit::ButtonSize::Large);
  connect(primary, &QPushButton::clicked, this, &IntelligentUploadPage::pickFiles);
  controls->addWidget(primary);
  auto *folderLine = new QHBoxLayout();
  auto *folder = new kit::Button(QStringLiteral("导入文件夹"), kit::ButtonVariant::Outlined, m_uploadControls);
  folder->setObjectName(QStringLiteral("enterprise-import-folder"));
  connect(folder, &QPushButton::clicked, this, &IntelligentUploadPage::pickFolder);
  folderLine->addWidget(folder);
  folderLine->addWidget(small(QStringLiteral("可拖入文件或文件夹，一次导入"), m_uploadControls), 1);
  controls->addLayout(folderLine);
  column->addWidget(m_uploadControls);

  m_notImported = small(QString(), body);
  m_notImported->setObjectName(QStringLiteral("intelligent-upload-not-imported"));
  column->addWidget(m_notImported);

  m_tasksHeading = new QLabel(QStringLiteral("上传进度"), body);
  m_tasksHeading->setProperty("textRole", QStringLiteral("titleSmall"));
  column->addWidget(m_tasksHeading);
  m_taskRows = new kit::ModelRowView(m_tasks, body);
  m_taskRows->setObjectName(QStringLiteral("intelligent-upload-tasks"));
  m_taskRows->setRowFactory([this](const QModelIndex &, QWidget *parent) { return new TaskCard(m_state, parent); });
  // The factory makes an empty TaskCard and this updater fills it. The static_cast does no check,
  // so factory and updater must keep to the same card type.
  m_taskRows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    static_cast<TaskCard *>(row)->present(m_tasks->entry(index.row()).task);
  });
  column->addWidget(m_taskRows);

  m_openHeading = new QLabel(QStringLiteral("正在处理"), body);
  m_openHeading->setProperty("textRole", QStringLiteral("titleSmall"));
  column->addWidget(m_openHeading);
  m_historyLoading = new kit::ProgressRing(24, body);
  m_historyLoading->setObjectName(QStringLiteral("intelligent-upload-history-loading"));
  column->addWidget(m_historyLoading, 0, Qt::AlignHCenter);
  m_historyError = new kit::RetryRow(QStringLiteral("upload_history_error"), body);
  m_historyError->retryButton()->setObjectName(QStringLiteral("upload_history_retry"));
  connect(m_historyError, &kit::RetryRow::retryRequested, this, [this] { m_state->retryHistory(); });
  column->addWidget(m_historyError);
  m_historyEmpty = small(QStringLiteral("添加文件后，整理进度会显示在这里"), body);
  m_historyEmpty->setObjectName(QStringLiteral("intelligent-upload-history-empty"));
  m_historyEmpty->setAlignment(Qt::AlignCenter);
  column->addWidget(m_historyEmpty);
  m_toggle = new kit::Button(QString(), kit::ButtonVariant::Text, body);
  m_toggle->setObjectName(QStringLiteral("archive-upload-completed-toggle"));
  connect(m_toggle, &QPushButton::clicked, this, [this] { m_state->toggleCompleted(); });
  column->addWidget(m_toggle, 0, Qt::AlignLeft);
  m_historyRows = new kit::ModelRowView(m_history, body);
  m_historyRows->setObjectName(QStringLiteral("intelligent-upload-history"));
  // The callback handed to each card holds a QPointer, so a call that comes after the page is gone
  // ends without touching it.
  const QPointer<IntelligentUploadPage> self(this);
  m_historyRows->setRowFactory([self](const QModelIndex &, QWidget *parent) {
    return new HistoryCard(
        [self](const UploadHistoryItem &item) {
          // _showFeedbackOptions() takes the item by value. The reference comes from the card,
          // whose copy may be replaced or destroyed while the sheet is open, so the coroutine
          // needs its own.
          if (self) async::runDetached(lcUploadPage, self->_showFeedbackOptions(item));
        },
        parent);
  });
  m_historyRows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    // The optional is read without a test, which relies on render() putting a history item into
    // every entry of m_history.
    static_cast<HistoryCard *>(row)->present(*m_history->entry(index.row()).history);
  });
  column->addWidget(m_historyRows);
  column->addStretch(1);
}

// Qt sends a show event again when a hidden page returns, so attach() can run several times in the
// life of one page.
void IntelligentUploadPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  m_state->attach();
}

// Reads everything afresh from the state and keeps nothing between calls, so it can run after any
// change, in any order. New state shown on the page should be read here and not set from a
// handler.
void IntelligentUploadPage::render() {
  const IntelligentUploadState &s = *m_state;
  const bool may = s.mayUpload();
  m_barActions->setVisible(may);
  m_header->setVisible(account::hasCurrentIdentityContextHeader(m_context.auth().userInfo()));
  // The restriction line needs a reason: missing permissions or an account that cannot write. If
  // uploading is off for some other cause, both the controls and this line stay hidden.
  const bool notice = !may && (s.restrictedByPermissions() || !s.writable());
  m_restriction->setVisible(notice);
  m_restriction->setText(QStringLiteral("🔒 ") + s.restrictionText());
  m_uploadControls->setVisible(may);
  m_notImported->setVisible(!s.notImported().isEmpty());
  m_notImported->setText(QStringLiteral("未导入\n") + s.notImported().join(QLatin1Char('\n')));

  QList<UploadCardEntry> tasks;
  for (const std::shared_ptr<const UploadTask> &task : s.tasks()) tasks << UploadCardEntry{task->uploadRequestId, task, {}, taskSignature(*task)};
  m_tasks->setEntries(tasks);
  m_tasksHeading->setVisible(!tasks.isEmpty());

  const QList<UploadHistoryItem> open = s.openRows();
  const QList<UploadHistoryItem> finished = s.finishedRows();
  // There may be no upload provider. It then counts as neither loading nor failed, and with no
  // rows the hint for an empty history appears.
  UploadProvider *queue = s.uploads();
  const bool loadingHistory = queue && queue->isLoadingHistoryForContext(s.contextId());
  const std::optional<QString> error = queue ? queue->historyErrorForContext(s.contextId()) : std::nullopt;
  m_openHeading->setVisible(!open.isEmpty());
  // The ring shows only while there is nothing else to see. With two open rows on screen, a reload
  // leaves them in place and shows no ring.
  m_historyLoading->setVisible(loadingHistory && open.isEmpty() && finished.isEmpty());
  m_historyError->showError(error.value_or(QString()));
  // The hint for an empty history needs all four conditions; otherwise it would claim there is
  // nothing while loading or after a failed load.
  m_historyEmpty->setVisible(!loadingHistory && !error && open.isEmpty() && finished.isEmpty());
  m_toggle->setVisible(!finished.isEmpty());
  // The collapsed button tells how many rows it hides: three finished items give "最近完成 3".
  m_toggle->setText(s.showCompleted() ? QStringLiteral("收起最近完成") : QStringLiteral("最近完成 %1").arg(finished.size()));
  QList<UploadCardEntry> rows;
  // Open rows come first, and finished ones follow only when expanded. Both use the same key form,
  // so item 42 stays "history-42" when it moves from open to finished.
  for (const UploadHistoryItem &item : open) rows << UploadCardEntry{QStringLiteral("history-%1").arg(item.id), {}, item, historySignature(item)};
  if (s.showCompleted()) {
    for (const UploadHistoryItem &item : finished)
      rows << UploadCardEntry{QStringLiteral("history-%1").arg(item.id), {}, item, historySignature(item)};
  }
  m_history->setEntries(rows);
}

void IntelligentUploadPage::pickFiles() {
  const QPointer<IntelligentUploadPage> self(this);
  // The state receives the picker as a function and decides when to call it. The page may be gone
  // by then, so the function tests the pointer and returns an empty list in that case.
  async::runDetached(lcUploadPage, m_state->_pickFiles([self]() -> QCoro::Task<QList<GovernmentImportFile>> {
    if (!self) co_return {};
    co_return pickUploadFiles(self, IntelligentUploadState::pickerExtensions());
  }));
}

void IntelligentUploadPage::pickFolder() {
  const QPointer<IntelligentUploadPage> self(this);
  async::runDetached(lcUploadPage, m_state->_pickFolder([self](ImportFailureReport report) -> QCoro::Task<QList<GovernmentImportFile>> {
    if (!self) co_return {};
    // self is used before the suspension and not after it. Captures live in the lambda object, not
    // in the coroutine frame, while the report parameter belongs to the frame and can be moved on.
    co_return co_await pickGovernmentImportFiles(self, true, std::move(report));
  }));
}

// ---- the action sheet (19.112) ----

QCoro::Task<> IntelligentUploadPage::_showFeedbackOptions(UploadHistoryItem item) {
  // Builds the action sheet for one history item and runs the chosen action. The user pointer is
  // read before the first co_await only; what is needed later is copied out of it here.
  const account::UserInfo *user = m_state->user();
  const bool mayEdit = gate::canEditManagedFileMetadata(user);
  const QString restriction = intelligentUploadWriteRestrictionMessage(user);
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("upload-history-actions"));
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, kit::tokens::kSpace16);
  column->addWidget(new QLabel(QStringLiteral("文件：") + item.displayName, content));
  // Each row's name serves twice: as its object name and as the result the sheet closes with.
  // Without the right to edit, the row is disabled whatever the caller asked, and the restriction
  // replaces its subtitle, so the user sees why.
  const auto addRow = [content, column, mayEdit, restriction](const QString &name, const QString &title, const QString &subtitle,
                                                              bool enabled, bool danger) {
    auto *row = new kit::Button(title, danger ? kit::ButtonVariant::DangerText : kit::ButtonVariant::Text, content);
    row->setObjectName(name);
    row->setEnabled(enabled && mayEdit);
    row->setAccessibleDescription(mayEdit ? subtitle : restriction);
    column->addWidget(row, 0, Qt::AlignLeft);
    const QString shownSubtitle = mayEdit ? subtitle : restriction;
    if (!shownSubtitle.isEmpty()) {
      auto *sub = small(shownSubtitle, content);
      sub->setObjectName(name + QStringLiteral("-subtitle"));
      column->addWidget(sub);
    }
    QObject::connect(row, &QPushButton::clicked, content, [content, name] { kit::BottomSheet::close(content, name); });
  };
  // A deleted item gets a single disabled entry with an explanation. It does not go through
  // addRow, so no click on it can yield an action.
  if (item.isDeleted) {
    auto *gone = new kit::Button(QStringLiteral("已删除"), kit::ButtonVariant::Text, content);
    gone->setObjectName(QStringLiteral("upload-action-deleted"));
    gone->setEnabled(false);
    column->addWidget(gone, 0, Qt::AlignLeft);
    column->addWidget(small(QStringLiteral("该文件已删除，无法打开"), content));
  } else {
    const QString status = item.status.trimmed().toLower();
    // Retrying needs a finished but incomplete result and a real id. The status is trimmed and
    // lowered first, so "Failed " also matches.
    if ((status == u"failed" || status == u"partial") && item.id > 0)
      addRow(QStringLiteral("upload-action-retry"), QStringLiteral("重新处理"), QStringLiteral("重新识别并整理"), true, false);
    // Restoring makes sense only if the name was changed: original "a.pdf" with new name "b.pdf"
    // offers it, while an empty or equal new name does not.
    if (!item.newName.isEmpty() && item.newName != item.originalName)
      addRow(QStringLiteral("upload-action-restore-name"), QStringLiteral("还原文件名"), QString(), true, false);
    if (item.id > 0) addRow(QStringLiteral("upload-action-rename"), QStringLiteral("重命名"), QString(), true, false);
    // Deleting also needs the item's own canDelete flag, on top of the general edit right that
    // addRow checks.
    if (item.id > 0 && item.canDelete) addRow(QStringLiteral("upload-action-delete"), QStringLiteral("删除文件"), QString(), true, true);
  }
  const QPointer<IntelligentUploadPage> self(this);
  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.objectName = QStringLiteral("upload-history-actions-sheet");
  options.accessibleName = QStringLiteral("文件操作");
  // The page can be destroyed while the sheet is open, so the pointer is tested before any member
  // is used.
  const QVariant chosen = co_await kit::BottomSheet::show(this, content, options);
  if (!self) co_return;
  const QString action = chosen.toString();
  // The names differ, so at most one branch runs. After its co_await only the local action string
  // is compared, which still holds if the page has gone meanwhile.
  if (action == u"upload-action-retry") co_await _retryHistoryProcessing(item);
  if (action == u"upload-action-restore-name") co_await _showRestoreNameDialog(item);
  if (action == u"upload-action-rename") co_await _showManualRenameDialog(item);
  if (action == u"upload-action-delete") co_await _showDeleteFileDialog(item);
}

QCoro::Task<> IntelligentUploadPage::_retryHistoryProcessing(UploadHistoryItem item) {
  const QPointer<IntelligentUploadPage> self(this);
  const std::optional<QString> text = co_await m_state->retryProcessing(item);
  // self is tested first because isVisible() is a call on the page itself. No text from the state
  // means there is nothing to report.
  if (self && text && isVisible()) kit::showSnackBar(this, *text);
}

QCoro::Task<> IntelligentUploadPage::_showRestoreNameDialog(UploadHistoryItem item) {
  const QPointer<IntelligentUploadPage> self(this);
  // The name in use is the new name; an item without one falls back to the displayed name.
  const QString current = item.newName.isEmpty() ? item.displayName : item.newName;
  const bool yes = co_await kit::showConfirmDialog(
      this, {.title = QStringLiteral("还原文件名"),
             .message = QStringLiteral("当前文件名: ") + current + QStringLiteral("\n将还原为: ") + item.originalName,
             .confirmLabel = QStringLiteral("还原"),
             .objectName = QStringLiteral("upload-restore-dialog")});
  // Comes before the use of m_state, which is a member of the page and gone with it. Closing the
  // dialog without consent leaves the name as it is.
  if (!self || !yes) co_return;
  const std::optional<QString> text = co_await m_state->restoreName(item);
  if (self && text && isVisible()) kit::showSnackBar(this, *text);
}

QCoro::Task<> IntelligentUploadPage::_showManualRenameDialog(UploadHistoryItem item) {
  const QPointer<IntelligentUploadPage> self(this);
  // Splits the name so that only the editable part goes into the field. The extension, if there is
  // one, stands beside it as a plain label, and rename() receives the typed text without it.
  const RenameParts parts = renameParts(item);
  // The whole flow is a file operation: updates and identity changes wait while it is open.
  co_await m_context.activity().fileOperation<bool>([this, self, item, parts]() -> QCoro::Task<bool> {
    // The code after each co_await below still reads captures such as self, item and typed's
    // neighbours, so the lambda object must live until its task has finished.
    auto *dialog = new kit::Dialog(this);
    dialog->setObjectName(QStringLiteral("upload-rename-dialog"));
    dialog->setTitle(QStringLiteral("重命名"));
    auto *field = new QWidget(dialog);
    auto *line = new QHBoxLayout(field);
    line->setContentsMargins(0, 0, 0, 0);
    auto *edit = new QLineEdit(parts.editable, field);
    edit->setObjectName(QStringLiteral("upload-rename-field"));
    edit->setPlaceholderText(QStringLiteral("请输入文件名"));
    edit->setAccessibleName(QStringLiteral("新文件名"));
    line->addWidget(edit, 1);
    if (!parts.extension.isEmpty()) {
      auto *suffix = new QLabel(parts.extension, field);
      suffix->setObjectName(QStringLiteral("upload-rename-suffix"));
      line->addWidget(suffix);
    }
    dialog->setContent(field);
    dialog->addAction(kit::texts::cancel(), QStringLiteral("upload-rename-cancel"), QDialog::Rejected);
    dialog->addAction(kit::texts::confirm(), QStringLiteral("upload-rename-confirm"), QDialog::Accepted,
                      QStringLiteral("filled"));
    // The text is mirrored into a shared string so that it can be read after the dialog closes
    // without touching the field. The field got its initial text before the connection existed, so
    // that text is copied by hand; otherwise confirming without typing would send an empty name.
    auto typed = std::make_shared<QString>();
    QObject::connect(edit, &QLineEdit::textChanged, dialog, [typed](const QString &text) { *typed = text; });
    *typed = parts.editable;
    edit->setFocus();
    const int code = co_await kit::DialogHost::exec(dialog);
    // Cancelling, or losing the page, ends the operation with false and renames nothing. The true
    // at the end tells only that the dialog was confirmed; the outcome of the rename is in the
    // text shown.
    if (!self || code != QDialog::Accepted) co_return false;
    const std::optional<QString> text = co_await m_state->rename(item, *typed);
    if (self && text && isVisible()) kit::showSnackBar(this, *text);
    co_return true;
  });
}

QCoro::Task<> IntelligentUploadPage::_showDeleteFileDialog(UploadHistoryItem item) {
  const QPointer<IntelligentUploadPage> self(this);
  const bool yes = co_await kit::showConfirmDialog(
      this, {.title = QStringLiteral("删除文件"),
             .message = QStringLiteral("确定删除“") + item.displayName + QStringLiteral("”吗？"),
             .confirmLabel = kit::texts::remove(),
             .destructive = true,
             .objectName = QStringLiteral("upload-delete-dialog")});
  // Nothing is deleted without an explicit yes, and the state is reached only if the page still
  // exists.
  if (!self || !yes) co_return;
  const std::optional<QString> text = co_await m_state->remove(item);
  if (self && text && isVisible()) kit::showSnackBar(this, *text);
}

}  // namespace veltro::files
