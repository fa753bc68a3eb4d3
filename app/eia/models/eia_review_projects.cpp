/*
 * Holds the review page's rules for texts, progress and load control. A project row is read from
 * JSON with its raw status turned into a display label at once, and activity, completion, progress
 * and the fallback texts are then all decided by comparing that label. Server texts reach the user
 * only after filters for technical content. The request gate stands apart and pairs each begin
 * with a finish through a generation number.
 */
#include "eia/models/eia_review_projects.h"

#include "foundation/text/date_time.h"
#include "api/api_exception.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::eia {

namespace {

// One ideograph is enough; digits, Latin letters and Chinese punctuation alone do not count.
bool hasCjkIdeograph(const QString &text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// The comparison is case-sensitive, so callers pass lower-cased text and lower-case words.
bool containsAny(const QString &text, std::initializer_list<const char16_t *> words) {
  return std::any_of(words.begin(), words.end(), [&](const char16_t *w) { return text.contains(QString::fromUtf16(w)); });
}

QString textAt(const Json &map, std::initializer_list<std::string_view> keys) {
  return json::toText(json::firstNonNull(map, keys));
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString eiaReviewApiErrorMessage(const api::ApiException &error, const QString &fallback) {
  // Tested first, so a closed window wins over the code, the diagnostic id and the wording of the
  // message.
  if (error.isBusinessWriteWindowClosed()) return error.businessReadOnlyDisplayMessage();
  const QString message = error.message().trimmed();
  if (message.isEmpty()) return fallback;
  const QString lower = message.toLower();
  // "httperror" and "apiexception" are the type names of this client's HTTP and API failures.
  const bool technical = !error.diagnosticId().value_or(QString()).trimmed().isEmpty() || error.errorCode() >= 500 ||
                         containsAny(lower, {u"exception", u"sqlstate", u"traceback", u"stack trace", u"httperror",
                                             u"apiexception", u"status code", u"状态码", u"诊断号", u"http://",
                                             u"https://", u"服务器返回", u"解析失败"});
  const qint64 code = error.errorCode();
  // A 422 with a plain sentence is shown as sent; a 408, a 500 or a code below 400 gives the
  // fallback.
  if (code >= 400 && code <= 499 && code != 408 && !technical) return message;
  return fallback;
}

// These labels also serve as keys: isActive, isCompleted, isFailed, progress and the progress text
// compare against the exact wording, so a changed label has to change there too.
QString eiaReviewStatusLabel(const QString &raw) {
  const QString trimmed = raw.trimmed();
  const QString lower = trimmed.toLower();
  if (lower == u"pending" || lower == u"waiting" || lower == u"queued") return QStringLiteral("排队中");
  if (lower == u"processing" || lower == u"running" || lower == u"in_progress") return QStringLiteral("进行中");
  if (lower == u"completed" || lower == u"complete" || lower == u"success" || lower == u"succeeded") {
    return kit::texts::done();
  }
  if (lower == u"failed" || lower == u"error") return QStringLiteral("失败");
  if (hasCjkIdeograph(trimmed)) return trimmed;
  // An unknown status without Chinese text counts as running, so its project stays active; only an
  // empty one reads as not started.
  return trimmed.isEmpty() ? QStringLiteral("待启动") : QStringLiteral("进行中");
}

QString eiaReviewProgressText(const QString &detail, const QString &label) {
  const QString fallback = label == u"已完成" ? QStringLiteral("审核完成")
                           : label == u"失败" ? QStringLiteral("审核失败")
                                              : QStringLiteral("等待审核");
  const QString trimmed = detail.trimmed();
  if (trimmed.isEmpty() || !hasCjkIdeograph(trimmed)) return fallback;
  const QString lower = trimmed.toLower();
  if (containsAny(lower, {u"readiness", u"dry-run", u"dry_run", u"schema", u"diagnostic", u"traceback", u"stack trace",
                          u"sqlstate", u"exception", u"status code", u"error_code", u"phase=", u"context=", u"http://",
                          u"https://"})) {
    return fallback;
  }
  if (trimmed.contains(u".php") || trimmed.contains(u".sql")) return fallback;
  static const QRegularExpression snake(QStringLiteral("\\b[a-z]+(?:_[a-z0-9]+)+\\b"));
  // Identifiers such as "file_parse" mark a detail as internal. The match runs on the lower-cased
  // text, so "Task_ID" is caught as well.
  if (snake.match(lower).hasMatch()) return fallback;
  // A detail of 49 characters is cut to 48 and gets three dots.
  return trimmed.size() <= 48 ? trimmed : trimmed.left(48) + QStringLiteral("...");
}

QString formatEiaReviewTime(const QString &text) {
  if (text.isEmpty()) return QStringLiteral("未知");
  const std::optional<time::IsoWallTime> wall = time::parseIsoWall(text);
  if (!wall) return text;
  QDate date = wall->date;
  QTime clock = wall->time;
  if (wall->offsetSeconds) {
    // A zoned time is shown on the business clock.
    const QDateTime shown = time::toUtc8(QDateTime(date, clock, Qt::OffsetFromUTC, *wall->offsetSeconds));
    if (!shown.isValid()) return text;
    date = shown.date();
    clock = shown.time();
  }
  // Seconds are dropped. "2024-03-05T20:30:00Z" was moved to the business clock above, so it shows
  // the next day: "2024-03-06 04:30".
  return QStringLiteral("%1-%2-%3 %4:%5")
      .arg(date.year())
      .arg(twoDigits(date.month()), twoDigits(date.day()), twoDigits(clock.hour()), twoDigits(clock.minute()));
}

EiaReviewProject EiaReviewProject::fromJson(const Json &map) {
  EiaReviewProject p;
  p.id = textAt(map, {"project_id", "id"});
  p.projectName = textAt(map, {"project_name"});
  p.statusLabel = eiaReviewStatusLabel(textAt(map, {"status"}));
  p.statusDetail = textAt(map, {"status_detail", "detail"});
  p.uploadTimestamp = textAt(map, {"upload_timestamp"});
  p.finishTimestamp = textAt(map, {"finish_timestamp"});
  return p;
}

// Another Chinese label sent by the server is neither active, completed nor failed.
bool EiaReviewProject::isActive() const {
  return statusLabel == u"排队中" || statusLabel == u"进行中" || statusLabel == u"待启动";
}

double EiaReviewProject::progress() const {
  // A finished project is full whatever percentage its detail still mentions, and a failed one is
  // full too.
  if (isCompleted() || isFailed()) return 1.0;
  static const QRegularExpression percent(QStringLiteral("(\\d{1,3}(?:\\.\\d+)?)\\s*%"));
  const QRegularExpressionMatch match = percent.match(statusDetail);
  if (match.hasMatch()) {
    bool ok = false;
    const double value = match.captured(1).toDouble(&ok);
    // "45.5%" in the detail gives 0.455, and "150%" is clamped to 1.0.
    if (ok && std::isfinite(value)) return std::clamp(value, 0.0, 100.0) / 100.0;
  }
  // Without a readable percentage the label picks a fixed position, and a label not listed here
  // gets the lowest one.
  if (statusLabel == u"待启动") return 0.18;
  if (statusLabel == u"排队中") return 0.32;
  if (statusLabel == u"进行中") return 0.68;
  return 0.08;
}

QList<EiaReviewProject> readEiaReviewProjects(const Json &answer) {
  QList<EiaReviewProject> projects;
  const Json *list = json::find(answer, "projects");
  // A missing or malformed list reads as no projects, so the caller cannot tell it from an empty
  // one.
  if (list == nullptr || !list->is_array()) return projects;
  projects.reserve(qsizetype(list->size()));
  for (const Json &item : *list) {
    if (item.is_object()) projects.append(EiaReviewProject::fromJson(item));
  }
  return projects;
}

// The caller keeps the returned number and hands it to finish; until then, or until invalidate,
// further calls get nothing.
std::optional<qint64> EiaReviewRequestGate::begin() {
  if (m_active) return std::nullopt;
  m_active = true;
  return ++m_generation;
}

void EiaReviewRequestGate::finish(qint64 generation) {
  // A late finish must not release a newer load: after begin gives 1, invalidate moves to 2 and
  // the next begin gives 3, so finish(1) changes nothing and finish(3) opens the gate.
  if (generation == m_generation) m_active = false;
}

void EiaReviewRequestGate::invalidate() {
  // Raising the number, not just clearing the flag, is what makes the dropped load's finish
  // harmless.
  ++m_generation;
  m_active = false;
}

}  // namespace veltro::eia
