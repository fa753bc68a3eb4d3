#pragma once
// Delivery of operating records and operation reports: the delivery dialog (what to deliver, the
// formats, the run), the print preview it opens in print mode, and the two action bars that open it
// ("导出" / "打印" for a set, "导出本份" / "打印本份" / "分享本份" for one document).
//
// An exported file is saved through the download transfers (or the VELTRO folder) and offered with
// "打开" in a snack bar; nothing is opened by itself. Sharing goes through an HtmlDocumentShare,
// offered only where the caller gives an identity check and the document is loaded.
//
// Element keys: the dialog "operation-delivery420" with "operation-delivery-title",
// "operation-delivery-dates-all", "operation-delivery-dates-3", "operation-delivery-dates-7",
// "operation-delivery-dates-custom", "operation-delivery-range", "operation-delivery-outlets-all",
// "operation-delivery-outlet-<id>", "operation-delivery-report-<id>", "operation-delivery-fixed",
// "operation-delivery-format-pdf", "operation-delivery-format-png", "operation-delivery-count",
// "operation-delivery-error", "operation-delivery-progress", "operation-delivery-cancel",
// "operation-delivery-run"; the bars "operation-export420", "operation-print420",
// "operation-document-export420", "operation-document-print420", "operation-document-share420";
// the print preview "operation-print-preview" with "operation-print-button".

#include "records/controllers/operation_delivery_state.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "webview/web_surface.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class WebViewHost;
}  // namespace veltro::kit

namespace veltro::business {

// What sharing one HTML document needs.
struct HtmlShareRequest {
  QString html;
  QString title;
  std::function<bool()> isCurrent;
  // Publishes the document for `days` days (with an access password, or public); the https link.
  std::function<QCoro::Task<QString>(QString html, QString title, int days, std::optional<QString> password)> publish;
  // The document as a file of a format ("pdf" or "png").
  std::function<QCoro::Task<records::OperationRecordDelivery>(QString format)> createFile;
};
// The share sheet (tests give their own).
using HtmlDocumentShare = std::function<QCoro::Task<>(QWidget *context, HtmlShareRequest request)>;
// The file screens' "分享文档" sheet for a record document: a link for 1, 7 or 30 days, with or
// without an access password, or the document shared as a PDF or picture file.
[[nodiscard]] QCoro::Task<> showRecordHtmlShare(QWidget *context, HtmlShareRequest request);

// What delivery does with a file and where it shows it.
struct OperationDeliveryServices {
  // Saves the bytes; the saved path, or none when nothing was saved. Through the download transfers
  // of the program when none is given.
  std::function<QCoro::Task<std::optional<QString>>(QByteArray bytes, QString name)> save;
  // Opens a saved file with the system (the snack bar's "打开").
  std::function<bool(const QString &path)> open;
  HtmlDocumentShare share;
  async::Clock *clock = nullptr;
  // Prints into this PDF file instead of the system's dialog (tests).
  QString printToPdf;
};

// Opens the delivery dialog over `context`; completes when it closed (after the print preview, in
// print mode, when that closed).
QCoro::Task<> openOperationDelivery420(QWidget *context, std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                                       records::OperationDeliveryRequest request, OperationDeliveryServices services = {});

class OperationDeliveryDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 640;
  OperationDeliveryDialog(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                          records::OperationDeliveryRequest request, OperationDeliveryServices services,
                          QWidget *parent = nullptr);
  ~OperationDeliveryDialog() override;
  [[nodiscard]] records::OperationDeliveryState &state() { return *m_state; }
  [[nodiscard]] QSize sizeHint() const override;
  QCoro::Task<> pickCustomRange();
  // The main button: runs the delivery, then saves or opens the print preview.
  QCoro::Task<> run();
  std::function<void(int)> onFinish;  // closes the dialog
  // Where the print preview opens: the navigator of the page the dialog was opened from.
  QPointer<QWidget> previewNavigator;

 private:
  void build();
  void refresh();

  std::shared_ptr<records::EnterpriseOperationReports420Repository> m_repository;
  std::unique_ptr<records::OperationDeliveryState> m_state;
  OperationDeliveryServices m_services;
  QVBoxLayout *m_body = nullptr;
  QLabel *m_range = nullptr;
  QLabel *m_count = nullptr;
  QLabel *m_error = nullptr;
  QProgressBar *m_progress = nullptr;
  kit::Button *m_run = nullptr;
  kit::Button *m_cancel = nullptr;
  QList<QWidget *> m_controls;
};

// The print preview page: "打印预览" with "打印", the page laid out for A4.
class OperationRecordPrintPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr char16_t kPrintFailedText[] = u"未能打开系统打印服务，请启用系统打印服务后重试。";
  OperationRecordPrintPage(const QString &html, QString printToPdf = {}, QWidget *parent = nullptr);
  [[nodiscard]] bool isLoaded() const { return m_loaded; }
  [[nodiscard]] bool isPrinting() const { return m_printing; }
  [[nodiscard]] kit::WebViewHost *host() const { return m_host; }
  [[nodiscard]] const QString &layoutHtml() const { return m_html; }
  QCoro::Task<> print();

 private:
  void refresh();

  QString m_html;
  QString m_printToPdf;
  kit::WebViewHost *m_host = nullptr;
  kit::Button *m_print = nullptr;
  bool m_loaded = false;
  bool m_printing = false;
};

// Pushes the print preview on the navigator of `context`; completes when it is closed.
QCoro::Task<> showOperationRecordPrint420(QWidget *context, QString html, QString printToPdf = {});

class OperationRecordDeliveryActions420 : public QWidget {
  Q_OBJECT

 public:
  OperationRecordDeliveryActions420(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                                    QList<Json> records, QString kind, QStringList ids,
                                    OperationDeliveryServices services = {}, QWidget *parent = nullptr);
};

class OperationDocumentActions420 : public QWidget {
  Q_OBJECT

 public:
  // Without `isCurrent` there is no sharing.
  OperationDocumentActions420(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository, Json document,
                              QString html, QString kind, std::function<bool()> isCurrent = {},
                              OperationDeliveryServices services = {}, QWidget *parent = nullptr);
  // The loaded document: sharing is offered once there is one.
  void setHtml(const QString &html);
  [[nodiscard]] bool offersSharing() const;
  QCoro::Task<> share();

 private:
  std::shared_ptr<records::EnterpriseOperationReports420Repository> m_repository;
  Json m_document;
  QString m_html;
  QString m_kind;
  std::function<bool()> m_isCurrent;
  OperationDeliveryServices m_services;
  QWidget *m_share = nullptr;
};

}  // namespace veltro::business
