/*
 * Turns chart titles and time ranges into file names, cleans failure texts for display and sends
 * PNG bytes to the native gallery channel. saveChartPngToGallery is the outer step: it awaits
 * ChartExportPlatformChannel::savePngToGallery and reduces the detailed answer to success and
 * message. Failures on the channel come back as results with a message and a code, so callers test
 * success instead of catching exceptions.
 */
#include "charts/chart_export_service.h"

#include "foundation/text/date_time.h"
#include "channels/method_channel.h"

#include <QRegularExpression>
#include <QUrl>

namespace veltro::charts {

using platform::ChannelValue;

ChartExportPlatformChannel::ChartExportPlatformChannel(std::shared_ptr<platform::BinaryMessenger> messenger)
    : m_messenger(std::move(messenger)) {}

// The parameters are taken by value because the coroutine can suspend at the channel call; its own
// copies live on in the coroutine frame.
QCoro::Task<ChartGallerySaveResult> ChartExportPlatformChannel::savePngToGallery(QByteArray pngBytes,
                                                                                QString fileName) const {
  if (pngBytes.isEmpty()) co_return ChartGallerySaveResult{false, {}, QStringLiteral("图片内容为空"), QStringLiteral("EMPTY_IMAGE")};
  if (fileName.trimmed().isEmpty()) {
    co_return ChartGallerySaveResult{false, {}, QStringLiteral("图片文件名为空"), QStringLiteral("EMPTY_FILE_NAME")};
  }
  try {
    const platform::MethodChannel channel(QString::fromUtf16(kChannel), m_messenger);
    const ChannelValue answer = co_await channel.invokeMethod(
        QStringLiteral("savePngToGallery"),
        ChannelValue::map({{QStringLiteral("bytes"), std::move(pngBytes)}, {QStringLiteral("fileName"), fileName}}));
    if (!answer.isMap()) {
      co_return ChartGallerySaveResult{false, {}, QStringLiteral("系统图库返回了无效结果"), QStringLiteral("INVALID_RESPONSE")};
    }
    // A uri of another type is treated as empty and so ends in the INVALID_GALLERY_URI result
    // below.
    const ChannelValue uriValue = answer.value(u"uri");
    const QString uri = (uriValue.isString() ? uriValue.toString() : QString()).trimmed();
    const QUrl url(uri, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (uri.isEmpty() || !url.isValid() || (scheme != u"content" && scheme != u"ph")) {
      co_return ChartGallerySaveResult{false, {}, QStringLiteral("系统未返回有效的图库资源地址"),
                                       QStringLiteral("INVALID_GALLERY_URI")};
    }
    const QString message = answer.value(u"message").toString().trimmed();
    co_return ChartGallerySaveResult{true, uri, message.isEmpty() ? QStringLiteral("图片已保存到系统图库") : message, {}};
  } catch (const platform::MissingPluginException &) {
    co_return ChartGallerySaveResult{false, {}, QStringLiteral("当前设备未安装图库保存服务"), QStringLiteral("MISSING_PLUGIN")};
  } catch (const platform::PlatformException &e) {
    const QString message = e.message().value_or(QString()).trimmed();
    // The platform's own code is passed on, unlike the fixed codes of the other failures.
    co_return ChartGallerySaveResult{false, {}, message.isEmpty() ? QStringLiteral("图片保存失败") : message, e.code()};
  } catch (...) {
    co_return ChartGallerySaveResult{false, {}, QStringLiteral("图片保存失败，请重试"), QStringLiteral("CHANNEL_ERROR")};
  }
}

// The order matters. A tab is a control character and becomes "_" before blanks are collapsed, and
// "a//b" gives "a_b" because a run is replaced as one. A value such as " . " is trimmed to "." and
// then emptied, so the fallback is used.
QString chartExportSafePart(const QString &value, const QString &fallback) {
  static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\r\\n\\x{0000}-\\x{001F}]+"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  static const QRegularExpression trailing(QStringLiteral("[. ]+$"));
  QString out = value;
  out.replace(forbidden, QStringLiteral("_"));
  out.replace(spaces, QStringLiteral(" "));
  out = out.trimmed();
  out.remove(trailing);
  if (out.isEmpty()) return fallback;
  return out.size() > 48 ? out.left(48) : out;
}

// A blank title and range give "图表_全部数据_" followed by the time and ".png". The colon-free time
// format keeps the name valid on Windows.
QString buildChartExportFileName(const QDateTime &generatedAt, const QString &timeRange, const QString &title) {
  return chartExportSafePart(title, QStringLiteral("图表")) + u'_' + chartExportSafePart(timeRange, QStringLiteral("全部数据")) +
         u'_' + veltro::time::formatLocal(generatedAt, u"yyyyMMdd_HHmmss") + QStringLiteral(".png");
}

QString chartExportFriendlyMessage(const QString &failureText) {
  // The "Exception" part is optional, so "TimeoutException: x" and "Error: x" both become "x". A
  // text without a leading word and colon stays as it is, apart from trimming.
  static const QRegularExpression prefix(QStringLiteral("^\\w+(?:Exception)?:\\s*"));
  QString out = failureText;
  out.remove(prefix);
  out = out.trimmed();
  return out.isEmpty() ? QStringLiteral("图片保存失败，请重试") : out;
}

// The channel is held by value, so it outlives the await below. The uri and code of the detailed
// result are dropped here.
QCoro::Task<ChartExportResult> saveChartPngToGallery(QByteArray pngBytes, QString fileName,
                                                     ChartExportPlatformChannel channel) {
  if (pngBytes.isEmpty()) co_return ChartExportResult{false, QStringLiteral("图片内容为空")};
  const ChartGallerySaveResult result = co_await channel.savePngToGallery(std::move(pngBytes), std::move(fileName));
  co_return ChartExportResult{result.success, result.message};
}

}  // namespace veltro::charts
