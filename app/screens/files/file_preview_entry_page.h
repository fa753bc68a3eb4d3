#pragma once
// The workspace's way to the file previews until the my-files screen arrives: the cloud drive's
// files of the workspace (first page, newest first), each with its type badge, size, "预览" and
// "下载" through the managed file actions. Opened with the workspace entry's arguments ("token",
// "contextId").

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class StateView;
}
namespace veltro::net {
class RequestScope;
}

class QVBoxLayout;

namespace veltro::files {

class FilePreviewEntryPage : public QWidget {
  Q_OBJECT

 public:
  FilePreviewEntryPage(AppContext &context, QString token, QString contextId, QWidget *parent = nullptr);

  // Opens the page on the navigator of `from` with the entry's arguments.
  static QCoro::Task<> open(AppContext *context, QPointer<QWidget> from, QVariant arguments);

  [[nodiscard]] int rowCount() const { return m_rows; }

 Q_SIGNALS:
  void loaded();

 private:
  QCoro::Task<> load();

  AppContext &m_context;
  QString m_token;
  QString m_contextId;
  net::RequestScope *m_scope = nullptr;
  kit::StateView *m_state = nullptr;
  QVBoxLayout *m_list = nullptr;
  int m_rows = 0;
};

}  // namespace veltro::files
