#pragma once
// One file a work session produced, shown without leaving the screen: the full-window preview page
// (previewWorkOutput), the preview inside a report card (WorkOutputInlinePreview), the office
// document view both use (WorkOfficePreview) and the screen's location button. Renderers by the
// display name's extension: office documents in the office viewer, PDF in the PDF view, images
// decoded under a size cap, Markdown on md4c (raw HTML as text, remote images never loaded), any
// other file as UTF-8 text (strict: bytes that are not UTF-8 fail).

#include "foundation/json/json.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QLabel;
class QStackedLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::files {
class VeltroOfficeController;
class VeltroOfficeView;
}  // namespace veltro::files

namespace veltro::work {

class WorkSessionService;

// Images larger than this (either side, in pixels) are not decoded.
inline constexpr int kWorkPreviewImageMaxSide = 12000;
inline constexpr qint64 kWorkPreviewImageMaxPixels = 64LL * 1024 * 1024;

// The failure of building a preview from bytes (not UTF-8, an image too large or unreadable).
class WorkPreviewError : public std::runtime_error {
 public:
  explicit WorkPreviewError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
  [[nodiscard]] const QString &message() const { return m_message; }

 private:
  QString m_message;
};

// The bytes as strict UTF-8; throws WorkPreviewError for anything else.
[[nodiscard]] QString workStrictUtf8(const QByteArray &bytes);

// The renderer of `name` for `bytes`; `inlineView` sizes office and PDF views 560 high and lets
// text take its natural height. Throws WorkPreviewError.
[[nodiscard]] QWidget *workOutputContentView(const QString &name, const QByteArray &bytes, bool inlineView,
                                             QWidget *parent = nullptr);

class WorkOfficePreview : public QWidget {
  Q_OBJECT
 public:
  WorkOfficePreview(const QString &name, const QByteArray &bytes, QWidget *parent = nullptr);
  ~WorkOfficePreview() override;
  [[nodiscard]] QString errorText() const;

 private:
  files::VeltroOfficeController *m_controller = nullptr;
  files::VeltroOfficeView *m_view = nullptr;
  QLabel *m_error = nullptr;
  QStackedLayout *m_stack = nullptr;
};

// The full-window page: the display name as title, "返回成果" closes it; the content gives way to
// "工作身份已变化，请返回原业务。" once isCurrent() answers no (checked on every account change).
class WorkOutputPreviewPage : public QWidget {
  Q_OBJECT
 public:
  WorkOutputPreviewPage(const QString &name, QWidget *content, std::function<bool()> isCurrent,
                        account::AuthProvider *auth, QWidget *parent = nullptr);
  void recheck();

 private:
  std::function<bool()> m_isCurrent;
  QStackedLayout *m_stack = nullptr;
};

// Shows the page over the window's navigator and completes when it is closed. Throws
// WorkPreviewError for bytes that cannot be shown.
QCoro::Task<> previewWorkOutput(QWidget *from, Json file, QByteArray bytes, std::function<bool()> isCurrent,
                                account::AuthProvider *auth);

// The report card's preview: fetches the file once (verified when it has a "sha256"), then shows
// it; a failed fetch offers "重新打开原件".
class WorkOutputInlinePreview : public QWidget {
  Q_OBJECT
 public:
  WorkOutputInlinePreview(std::shared_ptr<WorkSessionService> service, QString sessionId, Json file,
                          std::function<bool()> isCurrent, QWidget *parent = nullptr);
  void reload();
  [[nodiscard]] bool isLoading() const { return m_loading; }

 private:
  QCoro::Task<> load();
  void showContent(QWidget *content);

  std::shared_ptr<WorkSessionService> m_service;
  QString m_sessionId;
  Json m_file;
  std::function<bool()> m_isCurrent;
  QStackedLayout *m_stack = nullptr;
  QWidget *m_loadingView = nullptr;
  QWidget *m_failedView = nullptr;
  QPointer<QWidget> m_content;
  bool m_loading = false;
  quint64 m_generation = 0;
};

// "☁ 云端 ▾": where the work runs; it has no action.
class WorkLocationButton : public QToolButton {
  Q_OBJECT
 public:
  explicit WorkLocationButton(const QString &label, QWidget *parent = nullptr);
};

}  // namespace veltro::work
