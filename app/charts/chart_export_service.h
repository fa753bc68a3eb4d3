#pragma once
// Chart export to PNG: the file name of an exported chart, the texts of its failures, and the save
// into the system's picture gallery over the native channel "com.veltro/chart_export" (method
// "savePngToGallery"). The Windows host answers no such channel, so there every gallery save ends
// with "当前设备未安装图库保存服务". Capturing the card's pixels is the card's own step
// (charts/widgets/ai_chart_card.h), so this file stays free of views.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::platform {
class BinaryMessenger;
}

namespace veltro::charts {

struct ChartExportResult {
  bool success = false;
  QString message;
};

struct ChartGallerySaveResult {
  bool success = false;
  QString uri;
  QString message;
  QString code;  // empty on success
};

// The channel client; never fails.
class ChartExportPlatformChannel {
 public:
  static constexpr const char16_t *kChannel = u"com.veltro/chart_export";
  // No messenger: the process-wide one.
  explicit ChartExportPlatformChannel(std::shared_ptr<platform::BinaryMessenger> messenger = {});
  [[nodiscard]] QCoro::Task<ChartGallerySaveResult> savePngToGallery(QByteArray pngBytes, QString fileName) const;

 private:
  std::shared_ptr<platform::BinaryMessenger> m_messenger;
};

// "标题_范围_yyyyMMdd_HHmmss.png" with the generation time in local time.
[[nodiscard]] QString buildChartExportFileName(const QDateTime &generatedAt, const QString &timeRange,
                                               const QString &title);
// Characters no file system takes become "_", blanks collapse, trailing dots and blanks go, at
// most 48 UTF-16 code units; empty gives the fallback.
[[nodiscard]] QString chartExportSafePart(const QString &value, const QString &fallback);
// The text of a failure for the user: a leading "SomethingException: " is dropped; empty gives
// "图片保存失败，请重试".
[[nodiscard]] QString chartExportFriendlyMessage(const QString &failureText);
// The gallery save of PNG bytes as an export result ("图片内容为空" for no bytes).
[[nodiscard]] QCoro::Task<ChartExportResult> saveChartPngToGallery(QByteArray pngBytes, QString fileName,
                                                                  ChartExportPlatformChannel channel = ChartExportPlatformChannel());

}  // namespace veltro::charts
