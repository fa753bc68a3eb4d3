#include "files/utils/file_texts.h"

#include "api/api_exception.h"
#include "files/services/download_transfer_records.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace veltro::files {

QString fileSizeText(qint64 bytes) {
  if (bytes < 1) return {};
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1048576) return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
  if (bytes >= 1073741824) return QStringLiteral("%1 GB").arg(static_cast<double>(bytes) / 1073741824.0, 0, 'f', 1);
  return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
}

QString cleanShareFileName(const QString &name) {
  // The basename first: a path in the name never leads the file into another folder.
  QString base = name;
  const qsizetype cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
  if (cut >= 0) base = base.mid(cut + 1);
  static const QRegularExpression reserved(QStringLiteral("[\\\\/:*?\"<>|\\r\\n&^%!()]+"));
  base.replace(reserved, QStringLiteral("_"));
  base = base.trimmed();
  // A name of dots only would name the folder or its parent.
  if (base.isEmpty() || base == u"." || base == u"..") return QStringLiteral("检查成果");
  return safeTransferFileName(base);
}

QString uniqueFilePath(const QString &folder, const QString &name) {
  const QDir dir(folder);
  QString candidate = dir.filePath(name);
  if (!QFileInfo::exists(candidate)) return candidate;
  const QFileInfo info(name);
  const QString suffix = info.suffix();
  const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1);
  for (int n = 1;; ++n) {
    candidate = dir.filePath(suffix.isEmpty() ? QStringLiteral("%1 (%2)").arg(stem).arg(n)
                                              : QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(suffix));
    if (!QFileInfo::exists(candidate)) return candidate;
  }
}

QString readableServiceMessage(const QString &message, const QString &fallback) {
  // "\s" as the Unicode space set, "$" as the end of the text; "." stops at a line break.
  static const QRegularExpression note(QStringLiteral("[。，,]?\\s*诊断号：.*\\z"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  QString text = message.trimmed();
  text.remove(note);  // only one match can reach the end of the text
  text = text.trimmed();
  return text.isEmpty() ? fallback : text;
}

QString readableServiceFailure(const std::exception_ptr &error, const QString &fallback) {
  if (!error) return fallback;
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return readableServiceMessage(e.message(), fallback);
  } catch (...) {
    return fallback;
  }
}

}  // namespace veltro::files
