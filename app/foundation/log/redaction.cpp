/*
 * Masks credentials, link parts and mobile numbers by running text through an ordered chain of
 * regular expressions. Each pattern is a static inside its own function, compiled on first use and
 * then shared by later calls. Every step sees the output of the one before it, and body excerpts
 * are built on top of that chain. URL objects skip the patterns and are trimmed by component
 * instead.
 */
#include "foundation/log/redaction.h"

#include <QRegularExpression>

namespace veltro::redaction {

namespace {

using Re = QRegularExpression;
constexpr auto kCaseless = Re::CaseInsensitiveOption;

// A whole identifier that names a credential: "token", "access_token", "X-Api-Key", "appSecret",
// "password", "smsCode", "sign", ... Over-matching ("monkey") costs a log value, under-matching
// leaks a secret.
const QString kSecretName = QStringLiteral(
    R"((?:[A-Za-z0-9_.-]*(?:token|secret|passw(?:or)?d|pwd|authori[sz]ation|cookie|ticket|credential|signature|session_?id|sessionkey|(?:sms|verify|verification|captcha)_?code)[A-Za-z0-9_.-]*|[A-Za-z0-9_.-]*key|sign|sid))");

const Re &linkUserInfo() {
  static const Re re(QStringLiteral(R"((?<=://)[^\s/?#@"'<>]+@)"));
  return re;
}

const Re &linkQuery() {
  static const Re re(QStringLiteral(R"(\b((?:https?|wss?|ftp)://[^\s?#"'<>]*)[?#][^\s"'<>]*)"), kCaseless);
  return re;
}

const Re &jwt() {
  static const Re re(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]+(?:\.[A-Za-z0-9_-]*)?)"));
  return re;
}

const Re &authScheme() {
  static const Re re(QStringLiteral(R"(\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+)"), kCaseless);
  return re;
}

// "name": value in JSON, also inside an escaped JSON text (\"name\":\"value\").
const Re &jsonPair() {
  static const Re re(
      QStringLiteral(R"((\\?"%1\\?")\s*:\s*(?:"(?:[^"\\]|\\.)*"|\\"(?:[^"\\]|\\\\)*\\"|[^\s,}\]]+))").arg(kSecretName),
      kCaseless);
  return re;
}

// name=value, name: value (query strings, forms, headers, free text).
const Re &assignment() {
  // The lookbehind anchors the name at its start, so "design=3" stays as it is although it
  // contains "sign". "Bearer x" is taken as one value; otherwise the match would end at the blank.
  static const Re re(
      QStringLiteral(R"((?<![A-Za-z0-9_.-])(%1)(\s*[=:]\s*)(?:(?:Bearer|Basic)\s+\S+|"[^"]*"|'[^']*'|[^\s&,;"'<>}\]]+))")
          .arg(kSecretName),
      kCaseless);
  return re;
}

const Re &mobile() {
  // A digit before the number normally rules it out, but the 6 of "+86" is let through:
  // "+8613812345678" matches from the 1 onwards.
  static const Re re(QStringLiteral(R"((?:(?<=\+86)|(?<=\+86[- ])|(?<!\d))1[3-9]\d{9}(?!\d))"));
  return re;
}

// Replaces every match by what `make` builds from it.
template <class Make>
QString replaceEach(const QString &text, const Re &re, Make make) {
  QString out;
  qsizetype last = 0;
  auto it = re.globalMatch(text);
  if (!it.hasNext()) return text;
  out.reserve(text.size());
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += make(m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

}  // namespace

QString maskPhone(const QString &phone) {
  const QString value = phone.trimmed();
  const qsizetype n = value.size();
  if (n == 0) return {};
  if (n <= 2) return QString(n, u'*');
  // From three characters up, the two ends never cover the whole value: 3 gives 1 + 1 and one
  // star, 8 gives 2 + 2 and four stars.
  qsizetype head = qMax<qsizetype>(1, n / 4);
  qsizetype tail = head;
  bool allDigits = true;
  for (QChar c : value) allDigits = allDigits && c >= u'0' && c <= u'9';
  if (n == 11 && allDigits) {
    head = 3;
    tail = 4;
  }
  return value.left(head) + QString(n - head - tail, u'*') + value.right(tail);
}

QString redactSecrets(const QString &text) {
  if (text.isEmpty()) return text;
  const QString mark = QString::fromUtf16(kMark);
  QString out = text;
  out.replace(linkUserInfo(), mark + u'@');
  out.replace(linkQuery(), QStringLiteral("\\1?") + mark);
  out.replace(jwt(), mark);
  // "Authorization: Bearer abc" becomes "Authorization: Bearer ***" here, and "Authorization: ***"
  // in the assignment step below.
  out.replace(authScheme(), QStringLiteral("\\1 ") + mark);
  out.replace(jsonPair(), QStringLiteral("\\1:\"") + mark + u'"');
  out.replace(assignment(), QStringLiteral("\\1\\2") + mark);
  return replaceEach(out, mobile(), [](const QRegularExpressionMatch &m) { return maskPhone(m.captured()); });
}

QString bodyExcerpt(QByteArrayView body, int max) {
  const QString size = QStringLiteral(" [%1 bytes]").arg(body.size());
  if (body.isEmpty() || max <= 0) return size.mid(1);
  // Only the head is decoded and redacted; the margin lets a secret that starts before the cut be
  // recognised whole.
  const QByteArrayView head = body.first(qMin<qsizetype>(body.size(), qsizetype(max) * 4 + 1024));
  if (head.contains('\0')) return QStringLiteral("<binary>") + size;
  // Redaction comes before the cut: a mobile number shortened to fewer than 11 digits would no
  // longer match, and its digits would show.
  QString text = redactSecrets(QString::fromUtf8(head).simplified());
  // Bytes left undecoded count as a cut too, even when the redacted text fits the limit.
  const bool cut = text.size() > max || head.size() < body.size();
  if (text.size() > max) {
    qsizetype end = max;
    // A surrogate pair is not split; the excerpt ends one unit earlier instead.
    if (text.at(end - 1).isHighSurrogate()) --end;
    text.truncate(end);
  }
  if (cut) text += u'…';
  return text + size;
}

QString redactUrl(const QUrl &url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

}  // namespace veltro::redaction
