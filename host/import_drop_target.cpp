#include "import_drop_target.h"

#include "foundation/async/guarded.h"
#include "host_log.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace veltro::host {

using platform::ChannelList;
using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodResult;

namespace {

// Local paths of a drop, in the order the system lists them.
QStringList droppedPaths(const QMimeData *data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl &url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

QCoro::Task<> callApplication(platform::MethodChannel channel, QString method, ChannelValue arguments) {
  co_await channel.invokeMethod(std::move(method), std::move(arguments));
}

}  // namespace

ImportDropTarget::ImportDropTarget(QWidget *view, std::shared_ptr<platform::BinaryMessenger> messenger,
                                   std::shared_ptr<platform::BinaryMessenger> toApplication, QObject *parent)
    : QObject(parent),
      m_view(view),
      m_channel(kChannel.toString(), std::move(messenger)),
      m_toApplication(kChannel.toString(), std::move(toApplication)) {
  if (m_view) {
    m_view->setAcceptDrops(false);
    m_view->installEventFilter(this);
  }
  m_channel.setMethodCallHandler([this](MethodCall call) { return handle(call); });
}

ImportDropTarget::~ImportDropTarget() {
  m_channel.setMethodCallHandler(nullptr);
  if (m_view) {
    m_view->removeEventFilter(this);
    m_view->setAcceptDrops(false);
  }
}

MethodResult ImportDropTarget::handle(const MethodCall &call) {
  if (call.method != u"setEnabled") return MethodResult::notImplemented();
  if (!call.arguments.isBool())
    return MethodResult::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Expected enabled state"));
  m_enabled = call.arguments.toBool();
  if (m_view) m_view->setAcceptDrops(m_enabled);
  return MethodResult::success();
}

bool ImportDropTarget::eventFilter(QObject *watched, QEvent *event) {
  if (watched != m_view) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto *drag = static_cast<QDragMoveEvent *>(event);
      if (m_enabled && !droppedPaths(drag->mimeData()).isEmpty())
        drag->acceptProposedAction();
      else
        drag->ignore();
      return true;
    }
    case QEvent::Drop: {
      auto *drop = static_cast<QDropEvent *>(event);
      const QStringList paths = droppedPaths(drop->mimeData());
      // The drop is finished either way; the paths go out only while dropping is enabled.
      drop->acceptProposedAction();
      if (m_enabled && !paths.isEmpty()) {
        ChannelList list;
        for (const QString &path : paths) list.emplace_back(path);
        async::runDetached(lcHost, callApplication(m_toApplication, QStringLiteral("dropPaths"), ChannelValue(std::move(list))));
      }
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
  }
}

}  // namespace veltro::host
