/*
 * Shows the cloud drive's files of one workspace as rows with a preview and a download button.
 * open() pushes the page on a navigator, the constructor builds the frame and starts load(), and
 * load() asks FileService for the list and moves the StateView from loading to error, empty or
 * content. A retry from the StateView runs load() again. The buttons hand their file to
 * ManagedFileActions together with the token and context id the page was opened with.
 */
#include "screens/files/file_preview_entry_page.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "models/files/file_space_models.h"
#include "providers/account/auth_provider.h"
#include "screens/files/managed_file_actions.h"
#include "services/api/api_exception.h"
#include "services/files/file_service.h"
#include "widgets/files/file_type_icon.h"
#include "widgets/kit/button.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/state_view.h"
#include "widgets/shell/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVariantMap>

namespace veltro::files {

VELTRO_LOG_AREA(lcFileEntry, "FileEntry")

namespace {

// Steps are powers of 1024 with one decimal from KB upwards: 1536 gives "1.5 KB" and 5242880 gives
// "5.0 MB". Zero or less gives an empty text. The GB test comes before the final return, which
// therefore only sees sizes from 1048576 up to just below 1073741824.
QString sizeText(qint64 bytes) {
  if (bytes < 1) return {};
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1048576) return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 1);
  if (bytes >= 1073741824) return QStringLiteral("%1 GB").arg(bytes / 1073741824.0, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(bytes / 1048576.0, 0, 'f', 1);
}

}  // namespace

FilePreviewEntryPage::FilePreviewEntryPage(AppContext &context, QString token, QString contextId, QWidget *parent)
    : QWidget(parent), m_context(context), m_token(std::move(token)), m_contextId(std::move(contextId)) {
  setObjectName(QStringLiteral("file-entry-page"));
  m_scope = new net::RequestScope(this);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("文件"));
  column->addWidget(bar);
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *content = new QWidget(scroll);
  m_list = new QVBoxLayout(content);
  m_list->setContentsMargins(24, 12, 24, 12);
  m_list->setSpacing(4);
  // The stretch stays the last item and pushes the rows to the top; load() inserts in front of it.
  m_list->addStretch(1);
  scroll->setWidget(content);
  m_state = new kit::StateView(QStringLiteral("file-entry"), scroll, this);
  column->addWidget(m_state, 1);
  connect(m_state, &kit::StateView::retryRequested, this, [this] { async::runDetached(lcFileEntry, load()); });
  async::runDetached(lcFileEntry, load());
}

QCoro::Task<> FilePreviewEntryPage::open(AppContext *context, QPointer<QWidget> from, QVariant arguments) {
  const QVariantMap map = arguments.toMap();
  // `from` may have been destroyed by now, in which case the QPointer is null and the context's
  // navigator is used. Keys missing from the arguments become empty strings.
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : context->navigator();
  if (navigator == nullptr) co_return;
  navigator->push(new FilePreviewEntryPage(*context, map.value(QStringLiteral("token")).toString(),
                                           map.value(QStringLiteral("contextId")).toString()));
}

QCoro::Task<> FilePreviewEntryPage::load() {
  // The page can be closed while the request runs, so members are touched after the wait only once
  // `self` has been checked, in the error branches as well.
  QPointer<FilePreviewEntryPage> self = this;
  m_state->showLoading();
  Json reply;
  try {
    FileService service(m_context.auth(), *m_scope);
    FilesApi::CloudFileListQuery query;
    reply = co_await service.listCloudFiles(m_contextId, query);
  } catch (const api::ApiException &error) {
    if (self) m_state->showError(error.message().trimmed().isEmpty() ? QStringLiteral("文件加载失败，请重试") : error.message());
    co_return;
  } catch (...) {
    if (self) m_state->showError(QStringLiteral("文件加载失败，请重试"));
    co_return;
  }
  if (!self) co_return;
  // Points into `reply`, which has to live until the loop is done. A missing, non-array or empty
  // "files" is shown as an empty drive, and loaded() is still emitted; the error branches do not
  // emit it.
  const Json *files = reply.contains("files") ? &reply["files"] : nullptr;
  if (files == nullptr || !files->is_array() || files->empty()) {
    m_state->showEmpty(QStringLiteral("云盘里还没有文件"));
    Q_EMIT loaded();
    co_return;
  }
  for (const Json &entry : *files) {
    const FileListItem file = CloudFileItem::fromJson(entry).fileListItem();
    // The id is part of the object names of the row and its buttons, so an entry without one gets
    // no row and is not counted in m_rows.
    if (!file.id) continue;
    const QString key = QStringLiteral("file-entry-row-%1").arg(*file.id);
    auto *row = new QWidget(m_list->parentWidget());
    row->setObjectName(key);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 4, 0, 4);
    line->setSpacing(12);
    line->addWidget(new FileTypeIcon(file.name, file.originalName, 36, row));
    auto *name = new QLabel(file.name, row);
    name->setObjectName(key + QStringLiteral("-name"));
    // Ignored keeps a long file name from widening the row; the label takes the space left over
    // through its stretch of 1, but never less than 80 pixels.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setMinimumWidth(80);
    line->addWidget(name, 1);
    auto *size = new QLabel(sizeText(file.size.value_or(0)), row);
    line->addWidget(size);
    auto *preview = new kit::Button(QStringLiteral("预览"), kit::ButtonVariant::Tonal, row);
    preview->setObjectName(key + QStringLiteral("-preview"));
    auto *download = new kit::Button(QStringLiteral("下载"), kit::ButtonVariant::Text, row);
    download->setObjectName(key + QStringLiteral("-download"));
    line->addWidget(preview);
    line->addWidget(download);
    AppContext *context = &m_context;
    // `file` is captured by copy because the loop variable is gone by the time of a click.
    connect(preview, &QPushButton::clicked, this, [this, context, file] {
      async::runDetached(lcFileEntry, ManagedFileActions::openPreview(*context, this, file, m_contextId, m_token));
    });
    connect(download, &QPushButton::clicked, this, [this, context, file] {
      async::runDetached(lcFileEntry, ManagedFileActions::downloadFile(*context, this, file, m_contextId, m_token));
    });
    // With only the stretch in the layout count() is 1 and the row goes to index 0; the next goes
    // to index 1, so the order of the reply is kept.
    m_list->insertWidget(m_list->count() - 1, row);
    ++m_rows;
  }
  m_state->showContent();
  Q_EMIT loaded();
}

}  // namespace veltro::files
