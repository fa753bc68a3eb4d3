/*
 * Reads a file name out of a Content-Disposition value in two attempts, with a strict
 * percent-decoder behind both. A failed decode of the extended form leads on to the plain form,
 * while one of the plain form keeps the raw text. The plain pattern cannot match "filename*=", so
 * a header with just a broken extended name ends at the fallback.
 */
#include "files/services/authenticated_download_file_name.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace veltro::files {

namespace {

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::optional<QString> decodeUriComponent(const QString &text) {
  if (!text.contains(u'%')) return text;
  QString out;
  out.reserve(text.size());
  QByteArray pending;  // percent-encoded bytes of the current run, decoded together as UTF-8
  // Runs before a plain character is added and once after the loop, so the order is kept and
  // "%E4%BD%A0" is decoded as one three-byte character.
  const auto flush = [&out, &pending]() -> bool {
    if (pending.isEmpty()) return true;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(pending);
    // A malformed sequence (or one cut short) is a failure, not a replacement character.
    if (decoder.hasError()) return false;
    out += decoded;
    pending.clear();
    return true;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'%') {
      if (!flush()) return std::nullopt;
      out += c;
      continue;
    }
    // For "%4" at i = 0 the test is 2 >= 2 and fails the text; "%41" passes and gives 4 * 16 + 1 =
    // 65, "A".
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text.at(i + 1).unicode());
    const int low = hexValue(text.at(i + 2).unicode());
    if (high < 0 || low < 0) return std::nullopt;
    pending.append(char(high * 16 + low));
    i += 2;
  }
  if (!flush()) return std::nullopt;
  return out;
}

QString authenticatedDownloadFileName(const std::optional<QString> &contentDisposition, const QString &fallback) {
  const QString header = contentDisposition.value_or(QString());
  static const QRegularExpression extended(QStringLiteral("filename\\*=UTF-8''([^;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*(?:\"([^\"]+)\"|([^;]+))"),
                                        QRegularExpression::CaseInsensitiveOption);
  if (const auto match = extended.match(header); match.hasMatch()) {
    const std::optional<QString> decoded = decodeUriComponent(match.captured(1));
    if (decoded) {
      const QString name = decoded->trimmed();
      if (!name.isEmpty()) return name;
    }
  }
  const auto match = plain.match(header);
  if (!match.hasMatch()) return fallback;
  const QString raw = (match.hasCaptured(1) ? match.captured(1) : match.captured(2)).trimmed();
  if (raw.isEmpty()) return fallback;
  // "100%.pdf" has no hexadecimal digits after "%", so it comes back as written.
  return decodeUriComponent(raw).value_or(raw);
}

}  // namespace veltro::files
