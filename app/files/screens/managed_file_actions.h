#pragma once
// What every page does with a managed file (a file of the service's file spaces, known by its id):
// open it in the in-app preview page, download it, and build the public viewer link. The actions
// hold no state; `from` is the calling page: the navigator the preview is pushed on, where snack
// bars appear, and whether results are still shown (they are not once the page is gone or hidden).

#include "files/screens/in_app_file_preview_page.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace veltro {
class AppContext;
}

namespace veltro::files {

class ManagedFileActions {
 public:
  struct PreviewOptions {
    std::function<QCoro::Task<QByteArray>(QUrl)> previewBytesLoader;
    std::optional<PreviewEvidenceTarget> evidence;
    std::function<QCoro::Task<>()> downloadAction;
    std::function<QList<QWidget *>(QWidget *parent)> contextActions;
  };

  // Completes when the preview page was closed. A row without id does nothing; without a token or
  // identity context the snack bar "无法预览：当前身份状态失效，请重新进入工作区" shows instead.
  static QCoro::Task<> openPreview(AppContext &context, QPointer<QWidget> from, FileListItem file, QString contextId,
                                   std::optional<QString> sessionToken, PreviewOptions options = {});
  // Completes when the download ended and its result was shown. Without the bound transfer service
  // it runs as a file operation of the activity registry, so an update or account switch waits.
  static QCoro::Task<> downloadFile(AppContext &context, QPointer<QWidget> from, FileListItem file, QString contextId,
                                    std::optional<QString> sessionToken);
  // The cloud viewer's base address (the web host's origin), "/#/file-viewer/" and the id.
  [[nodiscard]] static QString buildPublicViewerUrl(qint64 fileId);
};

}  // namespace veltro::files
