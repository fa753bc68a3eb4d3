#pragma once
// "分享文档": a bottom sheet that shares a document the application renders as HTML, as a link the
// service publishes for 1, 7 or 30 days (optionally behind a password), or as a PDF or image file the
// caller makes. The sheet checks the input and the returned link (https with a host only) and hands
// the result to the share helpers; publishing and making files are the caller's.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::files {

struct HtmlShareFile {
  QByteArray bytes;
  QString fileName;
};

using HtmlSharePublish =
    std::function<QCoro::Task<QString>(QString document, QString title, int validDays, std::optional<QString> password)>;
// "pdf" or "png".
using HtmlShareCreateFile = std::function<QCoro::Task<HtmlShareFile>(QString format)>;

// An https address with a host.
[[nodiscard]] bool isShareableLink(const QString &link);

// The sheet's content (its state and controls); public for tests.
class HtmlShareSheet : public QWidget {
  Q_OBJECT

 public:
  HtmlShareSheet(QString document, std::function<bool()> isCurrent, HtmlSharePublish publish, QString title,
                 HtmlShareCreateFile createFile, QWidget *parent = nullptr);

  [[nodiscard]] const QString &mode() const { return m_mode; }
  [[nodiscard]] bool busy() const { return m_busy; }
  [[nodiscard]] const std::optional<QString> &link() const { return m_link; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] int validDays() const { return m_days; }

  void setMode(const QString &mode);
  void setValidDays(int days);
  void setPasswordWanted(bool wanted);
  QCoro::Task<> _publish();
  QCoro::Task<> copyLink();
  QCoro::Task<> shareLink();
  QCoro::Task<> shareFile();
  // The sheet's rectangle on the screen, the anchor of the system share sheet.
  [[nodiscard]] QRect _position() const;

 private:
  QCoro::Task<> _run(std::function<QCoro::Task<>()> operation);
  [[nodiscard]] bool current() const;
  void render();

  QString m_document;
  std::function<bool()> m_isCurrent;
  HtmlSharePublish m_publish;
  QString m_title;
  HtmlShareCreateFile m_createFile;
  QString m_mode = QStringLiteral("link");
  bool m_passwordWanted = true;
  bool m_busy = false;
  int m_days = 7;
  std::optional<QString> m_link;
  std::optional<QString> m_error;
  struct Controls;
  std::shared_ptr<Controls> m_controls;
};

// Completes when the sheet closes.
QCoro::Task<> showHtmlDocumentShare(QWidget *from, QString document, std::function<bool()> isCurrent,
                                    HtmlSharePublish publish, QString title, HtmlShareCreateFile createFile = {});

}  // namespace veltro::files
