/*
 * Holds the list behind a page that merges two file spaces, cloud files and the environmental
 * archive, into one list sorted newest first, with search, scope, filters, paging and a usage
 * summary. Each change of query or identity ends in _loadFiles, which reads the first pages of the
 * spaces, may paint cached pages meanwhile, and hands them to _presentPages; _loadMore merges
 * further pages into the shown rows. Counters decide whose answer counts: m_loadGeneration for
 * loads, m_searchGeneration for delayed typing, m_life for the object itself. After each
 * suspension, a coroutine must check them before it touches members. The free functions above the
 * state parse dates, sort, merge and label.
 */
#include "archive/controllers/my_files_state.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/async/shared_task.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "archive/services/archive_file_service.h"
#include "files/services/file_metadata_cache.h"
#include "files/services/file_service.h"
#include "files/utils/file_texts.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>

VELTRO_DECLARE_LOG_AREA(lcMyFiles)
VELTRO_LOG_AREA(lcMyFiles, "MyFiles")

namespace veltro::archive {

using files::CloudFileItem;
using files::EnvironmentalArchiveFileItem;
using files::FileSpaceKind;
using files::UnifiedFileItem;

namespace {

// Tells a refused identity from other failures by rethrowing the stored exception and catching it
// by type. A null pointer gives false, so callers may pass a failure that never happened.
// ApiException counts only with code 401 or 403; a code of 500, say, is an ordinary failure that
// can leave shown rows in place.
bool isAuthFailure(const std::exception_ptr &error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &e) {
    return e.errorCode() == 401 || e.errorCode() == 403;
  } catch (...) {
    return false;
  }
}

QString nullable(const std::optional<QString> &text) { return text ? *text : QStringLiteral("null"); }

// Reduces the rows to one text, so _presentPages can tell whether a fresh answer differs from what
// is shown. Order matters, and only the joined fields count: a change in another field of a row
// goes unnoticed and the old row stays. Absent values become "null" to keep the number of fields
// per row constant.
QString fingerprintOf(const QList<UnifiedFileItem> &rows) {
  QStringList parts;
  parts.reserve(rows.size());
  for (const UnifiedFileItem &row : rows) {
    const files::FileListItem item = row.fileListItem();
    parts << QStringList{_unifiedFileKey(row), item.name, item.size ? QString::number(*item.size) : QStringLiteral("null"),
                         nullable(item.date),
                         row.cloudItem() ? row.cloudItem()->originType : QStringLiteral("null"),
                         row.archiveItem() ? row.archiveItem()->validityStatus : QStringLiteral("null")}
                 .join(QLatin1Char(':'));
  }
  return parts.join(QLatin1Char('|'));
}

// A reply without "files" is passed on as a null Json, so both page readers go through the same
// normalisation.
QList<Json> filesOf(const Json &reply) {
  const Json *value = json::find(reply, "files");
  return files::normalizeJsonList(value ? *value : Json());
}

}  // namespace

// The switch has no default, so a compiler can warn when a new scope is left out; a value outside
// the enum ends in the null string.
QString fileSearchScopeText(FileSearchScope scope) {
  switch (scope) {
    case FileSearchScope::all: return QStringLiteral("FileSearchScope.all");
    case FileSearchScope::cloud: return QStringLiteral("FileSearchScope.cloud");
    case FileSearchScope::environmentalArchive: return QStringLiteral("FileSearchScope.environmentalArchive");
  }
  return {};
}

// ---- filters and labels ----

MyFileFiltersPtr MyFileFilters::empty() {
  static const MyFileFiltersPtr none = std::make_shared<const MyFileFilters>();
  return none;
}

// Leaves this object untouched and returns a changed copy. Reads in flight hold their own pointer
// to the old filters, so their later pages still use the values they began with.
MyFileFiltersPtr MyFileFilters::copyWith(bool conversation) const {
  auto copy = std::make_shared<MyFileFilters>(*this);
  copy->conversationOnly = conversation;
  return copy;
}

// Adds one for each filter in use. Free-text filters of blanks alone do not count: an enterprise
// of " " with a fileType and a createdRange gives 2. The conditions must stay the same as in
// description(), or the count and the listed parts disagree.
int MyFileFilters::activeCount() const {
  return int(!enterprise.trimmed().isEmpty()) + int(!validityStatus.isEmpty()) + int(!fileType.isEmpty()) +
         int(!originType.isEmpty()) + int(conversationOnly) + int(!conversationQuery.trimmed().isEmpty()) +
         int(!question.trimmed().isEmpty()) + int(!resultType.isEmpty()) + int(createdRange.has_value());
}

// Lists the filters counted by activeCount(), in the same order. Free text is tested trimmed but
// shown as typed.
QString MyFileFilters::description() const {
  QStringList parts;
  if (!enterprise.trimmed().isEmpty()) parts << enterprise;
  if (!validityStatus.isEmpty()) parts << validityStatusLabel(validityStatus);
  if (!fileType.isEmpty()) parts << fileTypeLabel(fileType);
  if (!originType.isEmpty()) parts << originTypeLabel(originType);
  if (conversationOnly) parts << QStringLiteral("对话文件");
  if (!conversationQuery.trimmed().isEmpty()) parts << QStringLiteral("会话：") + conversationQuery;
  if (!question.trimmed().isEmpty()) parts << QStringLiteral("提问：") + question;
  if (!resultType.isEmpty()) parts << fileTypeLabel(resultType);
  if (createdRange) parts << _formatDateRangeLabel(createdRange);
  return parts.join(QStringLiteral(" · "));
}

// A status outside the table is returned as it came, so a new server value shows as its raw code
// rather than as a blank. The two label functions below do the same.
QString validityStatusLabel(const QString &status) {
  static const QHash<QString, QString> labels{{"long_term", "长期有效"}, {"effective", "有效"},     {"expired", "已到期"},
                                             {"repealed", "已废止"},   {"draft", "草稿"},         {"manual_review", "待确认"},
                                             {"unknown", "未知"}};
  return labels.value(status, status);
}

QString fileTypeLabel(const QString &type) {
  static const QHash<QString, QString> labels{{"document", "文档"}, {"presentation", "演示文稿"}, {"spreadsheet", "表格"},
                                             {"pdf", "PDF"},       {"image", "图片"},             {"archive", "压缩包"},
                                             {"text", "文本"}};
  return labels.value(type, type);
}

QString originTypeLabel(const QString &type) {
  static const QHash<QString, QString> labels{{"cloud_upload", "云盘上传"}, {"chat_upload", "对话上传"}, {"ai_result", "AI 成果"}};
  return labels.value(type, type);
}

// No range reads as "全部". Month and day are padded to two digits, so 5 March 2024 is written
// 2024-03-05.
QString _formatDateRangeLabel(const std::optional<MyFilesDateRange> &range) {
  if (!range) return QStringLiteral("全部");
  const auto day = [](const QDate &d) {
    return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
  };
  return day(range->start) + QStringLiteral(" 至 ") + day(range->end);
}

// Gives the text of a range bound for the queries. With endOfDay the time is 23:59:59, so a range
// ending on 2024-03-09 is sent as "2024-03-09 23:59:59" and takes in files made during that day. A
// missing or invalid date gives nothing, which leaves that bound out of the query.
std::optional<QString> _formatFilterDate(const std::optional<QDate> &date, bool endOfDay) {
  if (!date || !date->isValid()) return std::nullopt;
  return QStringLiteral("%1-%2-%3 %4")
      .arg(date->year(), 4, 10, QLatin1Char('0'))
      .arg(date->month(), 2, 10, QLatin1Char('0'))
      .arg(date->day(), 2, 10, QLatin1Char('0'))
      .arg(endOfDay ? QStringLiteral("23:59:59") : QStringLiteral("00:00:00"));
}

// The general reader that fileDateKey falls back on for forms its own scan does not take. Text
// without an offset is read as local time.
std::optional<QDateTime> _parseFileDate(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  QString value = text->trimmed();
  if (value.isEmpty()) return std::nullopt;
  static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}\\z"));
  // Six digits are yyMMdd in the years 2000 to 2099: "240315" becomes 15 March 2024 at local
  // midnight.
  if (sixDigits.match(value).hasMatch()) {
    // Out-of-range months and days give no date.
    const QDate day(2000 + value.left(2).toInt(), value.mid(2, 2).toInt(), value.mid(4, 2).toInt());
    if (!day.isValid()) return std::nullopt;
    return QDateTime(day, QTime(0, 0));
  }
  // ISO-8601 only: a date written with slashes is no date.
  static const QRegularExpression isoDay(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}"));
  if (!isoDay.match(value).hasMatch()) return std::nullopt;
  // Only the first blank is turned into 'T', giving the separator of the ISO form: "2024-03-15
  // 08:30" becomes "2024-03-15T08:30".
  const qsizetype blank = value.indexOf(QLatin1Char(' '));
  if (blank >= 0) value[blank] = QLatin1Char('T');
  QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(value, Qt::ISODate);
  if (!parsed.isValid()) {
    const QDate day = QDate::fromString(value, Qt::ISODate);
    if (day.isValid()) parsed = QDateTime(day, QTime(0, 0));
  }
  if (!parsed.isValid()) return std::nullopt;
  return parsed;
}

namespace {

// Two or four ASCII digits at `at`; -1 when they are not digits.
int digits(QStringView text, qsizetype at, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char16_t c = text.at(at + i).unicode();
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// The local zone's offset on a day, read once per day.
int localOffsetSeconds(const QDate &day) {
  static thread_local QHash<qint64, int> offsets;
  const auto found = offsets.constFind(day.toJulianDay());
  if (found != offsets.cend()) return *found;
  if (offsets.size() > 4096) offsets.clear();
  const int offset = QDateTime(day, QTime(12, 0)).offsetFromUtc();
  offsets.insert(day.toJulianDay(), offset);
  return offset;
}

// Computes milliseconds since 1970-01-01 UTC by plain arithmetic, without building a QDateTime.
// Julian day 2440588 is 1970-01-01. For 1970-01-02 00:00 at an offset of 28800 seconds the result
// is 86400000 - 28800000 = 57600000.
qint64 epochMs(const QDate &day, const QTime &time, int offsetSeconds) {
  constexpr qint64 kEpochJulianDay = 2440588;
  return (day.toJulianDay() - kEpochJulianDay) * 86400000 + time.msecsSinceStartOfDay() - qint64(offsetSeconds) * 1000;
}

}  // namespace

// Turns a date text into a number to sort by, larger being later. It scans the common forms by
// position and leaves the rest to _parseFileDate, so a form the scan rejects is not lost. Nothing
// is returned for absent or unreadable text, and such rows then sort by name after the dated ones.
std::optional<qint64> fileDateKey(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  const QStringView value = QStringView(*text).trimmed();
  const qsizetype n = value.size();
  // A text of six characters is either yyMMdd or no date at all; the general reader would accept
  // no other form of that length.
  if (n == 6) {
    const int yy = digits(value, 0, 2), mm = digits(value, 2, 2), dd = digits(value, 4, 2);
    if (yy < 0 || mm < 0 || dd < 0) return std::nullopt;
    const QDate day(2000 + yy, mm, dd);
    if (!day.isValid()) return std::nullopt;
    return epochMs(day, QTime(0, 0), localOffsetSeconds(day));
  }
  // "yyyy-MM-dd" then optionally " HH:mm", ":ss", ".fff", and "Z" or "±HH:mm".
  const bool dayForm = n >= 10 && value.at(4) == u'-' && value.at(7) == u'-';
  if (dayForm) {
    // Each part may be -1 here, so the QDate is built first and used only once the parts are known
    // to be digits and the day to exist; 2023-02-30 ends as no date.
    const int y = digits(value, 0, 4), m = digits(value, 5, 2), d = digits(value, 8, 2);
    const QDate day(y, m, d);
    if (y < 0 || m < 0 || d < 0 || !day.isValid()) return std::nullopt;
    if (n == 10) return epochMs(day, QTime(0, 0), localOffsetSeconds(day));
    // The length test covers the minutes, the last of them at index 15, so the digit reads below
    // stay inside the text.
    const bool timeForm = n >= 16 && (value.at(10) == u' ' || value.at(10) == u'T') && value.at(13) == u':';
    if (timeForm) {
      int hh = digits(value, 11, 2), mi = digits(value, 14, 2), ss = 0, ms = 0;
      qsizetype at = 16;
      // From here on, `at` is the index of the first character not yet read: 16 after the minutes,
      // 19 after the seconds. The +3 test makes sure both digits of the seconds are there.
      if (at < n && value.at(at) == u':' && at + 3 <= n) {
        ss = digits(value, at + 1, 2);
        at += 3;
      }
      if (at < n && value.at(at) == u'.') {
        int places = 0;
        ++at;
        while (at < n && value.at(at).isDigit() && value.at(at).unicode() < 128) {
          // Only three places count towards the milliseconds; further ones are skipped, not
          // rounded, so ".123456" gives 123.
          if (places < 3) ms = ms * 10 + (value.at(at).unicode() - u'0');
          ++places;
          ++at;
        }
        // A dot with no digit after it sets `at` to -1, which makes the checks below fail and
        // sends the text to the general reader.
        if (places == 0) at = -1;
        // Short fractions are scaled up to milliseconds: ".5" is read as 5 with one place, then
        // multiplied by 10 twice to give 500.
        for (int p = places; p < 3 && at >= 0; ++p) ms *= 10;
      }
      const QTime time(hh, mi, ss, ms);
      if (at >= 0 && hh >= 0 && mi >= 0 && ss >= 0 && time.isValid()) {
        // The time counts only if the text ends where the scan ended. Without a zone it is local
        // time; a final Z means UTC, hence offset 0.
        if (at == n) return epochMs(day, time, localOffsetSeconds(day));
        if (at + 1 == n && (value.at(at) == u'Z' || value.at(at) == u'z')) return epochMs(day, time, 0);
        // The offset is subtracted in epochMs, so "2024-03-15 08:30+08:00" is the instant 00:30
        // UTC and sorts level with "2024-03-15 00:30Z".
        if (at + 6 == n && (value.at(at) == u'+' || value.at(at) == u'-') && value.at(at + 3) == u':') {
          const int oh = digits(value, at + 1, 2), om = digits(value, at + 4, 2);
          if (oh >= 0 && om >= 0 && oh < 24 && om < 60) {
            const int sign = value.at(at) == u'+' ? 1 : -1;
            return epochMs(day, time, sign * (oh * 3600 + om * 60));
          }
        }
      }
    }
  }
  // Anything else: the general reader.
  const std::optional<QDateTime> parsed = _parseFileDate(text);
  if (!parsed) return std::nullopt;
  return parsed->toMSecsSinceEpoch();
}

// Picks the text a row is dated by. An archive row falls back from updatedAt to createdAt to
// fileDate only when a text is absent: one that is present but unreadable is still chosen and
// leaves the row undated. A row that is not a cloud row must carry an archive item.
std::optional<QString> _sortDateText(const UnifiedFileItem &item) {
  if (const auto &cloud = item.cloudItem()) return cloud->updatedAt;
  const EnvironmentalArchiveFileItem &archive = *item.archiveItem();
  if (archive.updatedAt) return archive.updatedAt;
  if (archive.createdAt) return archive.createdAt;
  return archive.fileDate;
}

// True when a comes before b: later dates first, dated rows before undated ones, undated rows by
// name. Equal dates give false both ways, so such rows count as equal and the stable sort keeps
// their incoming order. sortsBefore and the comparator in sortUnifiedFiles repeat these rules and
// must change along with this function.
bool _compareUnifiedFiles(const UnifiedFileItem &a, const UnifiedFileItem &b) {
  const std::optional<qint64> da = fileDateKey(_sortDateText(a));
  const std::optional<qint64> db = fileDateKey(_sortDateText(b));
  if (da && db) return *da > *db;
  if (da || db) return da.has_value();
  return a.name() < b.name();
}

namespace {

// A row's place in the order of _compareUnifiedFiles.
struct SortKey {
  qint64 ms = 0;
  bool dated = false;
  QString name;
};

// The name is filled in only for undated rows, since it is not compared otherwise.
SortKey sortKeyOf(const UnifiedFileItem &item) {
  const std::optional<qint64> date = fileDateKey(_sortDateText(item));
  return {date.value_or(0), date.has_value(), date ? QString() : item.name()};
}

bool sortsBefore(const SortKey &a, const SortKey &b) {
  if (a.dated && b.dated) return a.ms > b.ms;
  if (a.dated || b.dated) return a.dated;
  return a.name < b.name;
}

}  // namespace

// Merges a further page into rows that are already sorted, and reports where rows changed so that
// a view need not rebuild itself. `keys` must hold exactly the keys of `rows` on entry and does so
// again on return. Known rows are replaced in place, new ones are gathered in `fresh` and woven
// in. When merge.sorted is set, the whole list was sorted anew and the position lists are left
// empty.
FurtherPageMerge mergeFurtherPage(QList<UnifiedFileItem> &rows, QSet<QString> &keys, const QList<UnifiedFileItem> &page) {
  FurtherPageMerge merge;
  QList<UnifiedFileItem> fresh;
  QHash<QString, qsizetype> freshAt;
  QList<qsizetype> replaced;
  for (const UnifiedFileItem &row : page) {
    QString key = _unifiedFileKey(row);
    // This lookup has to come before the one in `keys`, because a new row's key is added there
    // too. A second copy within the page would otherwise be searched for in `rows`, where it is
    // not yet present, and be dropped. As written, the later copy wins.
    if (const auto at = freshAt.constFind(key); at != freshAt.cend()) {
      fresh[*at] = row;
    } else if (keys.contains(key)) {
      // A row already shown: replaced where it is (repeats are few, so it is looked for).
      for (qsizetype i = 0; i < rows.size(); ++i) {
        if (_unifiedFileKey(rows.at(i)) != key) continue;
        rows[i] = row;
        const SortKey mine = sortKeyOf(row);
        // The replacement may carry another date, so it is compared with both neighbours. Strict
        // comparison lets equal dates pass. With dates 50, 30, 10, changing the middle one to 40
        // keeps the order, while changing it to 60 needs a full sort.
        if ((i > 0 && sortsBefore(mine, sortKeyOf(rows.at(i - 1)))) ||
            (i + 1 < rows.size() && sortsBefore(sortKeyOf(rows.at(i + 1)), mine))) {
          merge.sorted = true;
        }
        replaced << i;
        break;
      }
    } else {
      // The index must be taken before the row is appended, and the key copied here before the
      // next line moves it away.
      freshAt.insert(key, fresh.size());
      keys.insert(std::move(key));
      fresh << row;
    }
  }
  // One row out of order breaks the condition for the binary search below, so the new rows are
  // appended and everything is sorted.
  if (merge.sorted) {
    rows << fresh;
    sortUnifiedFiles(rows);
    return merge;
  }
  // With no new row the old positions still hold. A row repeated within the page was noted twice,
  // hence the sort and the removal of duplicates.
  if (fresh.isEmpty()) {
    std::sort(replaced.begin(), replaced.end());
    replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
    merge.replaced = std::move(replaced);
    return merge;
  }
  // This ends the use of freshAt, whose indices refer to the unsorted list.
  sortUnifiedFiles(fresh);
  // Each new row after the rows already there that do not sort after it.
  QList<qsizetype> before(fresh.size());
  // `low` is not reset between new rows: as they are sorted, each one's place is at or after that
  // of the one before. The search finds the first old row that the new one sorts before, so a new
  // row lands behind old rows with an equal date.
  qsizetype low = 0;
  for (qsizetype f = 0; f < fresh.size(); ++f) {
    const SortKey key = sortKeyOf(fresh.at(f));
    qsizetype high = rows.size();
    while (low < high) {
      const qsizetype mid = low + (high - low) / 2;
      if (sortsBefore(key, sortKeyOf(rows.at(mid)))) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    before[f] = low;
  }
  QList<UnifiedFileItem> out;
  out.reserve(rows.size() + fresh.size());
  merge.inserted.reserve(fresh.size());
  qsizetype taken = 0;
  // Moves old and new rows into one list in a single pass. With old dates 50, 30, 10 and new dates
  // 40, 20, `before` is 1, 2; the result is 50, 40, 30, 20, 10 and `inserted` is 1, 3, which are
  // positions in the merged list.
  for (qsizetype f = 0; f < fresh.size(); ++f) {
    for (; taken < before.at(f); ++taken) out << std::move(rows[taken]);
    merge.inserted << out.size();
    out << std::move(fresh[f]);
  }
  for (; taken < rows.size(); ++taken) out << std::move(rows[taken]);
  rows = std::move(out);
  // The replaced rows' positions in the merged rows.
  for (qsizetype old : std::as_const(replaced)) {
    // An old row moves down by the number of new rows placed before it, which are those with
    // `before` at most its old index. In the example above, old index 1 (date 30) has one such row
    // and ends at 2; old index 2 (date 10) has two and ends at 4.
    const qsizetype shift = std::upper_bound(before.cbegin(), before.cend(), old) - before.cbegin();
    merge.replaced << old + shift;
  }
  std::sort(merge.replaced.begin(), merge.replaced.end());
  merge.replaced.erase(std::unique(merge.replaced.begin(), merge.replaced.end()), merge.replaced.end());
  return merge;
}

void sortUnifiedFiles(QList<UnifiedFileItem> &rows) {
  // The same order as _compareUnifiedFiles, with each date read once rather than per comparison.
  struct Keyed {
    qint64 ms = 0;
    bool dated = false;
    QString name;
    qsizetype at = 0;
  };
  std::vector<Keyed> keys;
  keys.reserve(rows.size());
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const std::optional<qint64> date = fileDateKey(_sortDateText(rows.at(i)));
    keys.push_back({date.value_or(0), date.has_value(), date ? QString() : rows.at(i).name(), i});
  }
  // Stability keeps rows with equal dates, or undated rows with equal names, in the order they
  // came, so sorting the same input again gives the same fingerprint.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
    if (a.dated && b.dated) return a.ms > b.ms;
    if (a.dated || b.dated) return a.dated;
    return a.name < b.name;
  });
  QList<UnifiedFileItem> sorted;
  sorted.reserve(rows.size());
  // Each index occurs once among the keys, so no row is moved from twice.
  for (const Keyed &key : keys) sorted << std::move(rows[key.at]);
  rows = std::move(sorted);
}

// The prefix keeps the two spaces apart: cloud file 12 and archive file 12 are different rows with
// different keys.
QString _unifiedFileKey(const UnifiedFileItem &item) {
  // The id straight from the row (the shared file row is not needed for it).
  const qint64 id = item.cloudItem() ? item.cloudItem()->id : (item.archiveItem() ? item.archiveItem()->id : 0);
  return (item.kind() == FileSpaceKind::cloud ? QStringLiteral("cloud:") : QStringLiteral("environmentalArchive:")) +
         QString::number(id);
}

QString _readableFileError(const std::exception_ptr &error) {
  return files::readableServiceFailure(error, QStringLiteral("文件加载失败，请重试"));
}

// Compares the status trimmed and in lower case. A finished file gives an empty label, meaning
// there is nothing to tell, while an absent or unfamiliar status gives the "状态待更新" text.
QString _archiveStatusLabel(const std::optional<QString> &status) {
  const QString s = status.value_or(QString()).trimmed().toLower();
  static const QSet<QString> ready{"ready", "completed", "indexed", "success"};
  static const QSet<QString> failed{"failed", "error"};
  static const QSet<QString> partial{"partial", "partially_completed"};
  static const QSet<QString> recovering{"recovering", "resuming", "retrying"};
  static const QSet<QString> working{"pending", "processing", "parsing", "indexing"};
  if (ready.contains(s)) return {};
  if (failed.contains(s)) return QStringLiteral("处理失败");
  if (partial.contains(s)) return QStringLiteral("部分完成");
  if (recovering.contains(s)) return QStringLiteral("恢复中");
  if (working.contains(s)) return QStringLiteral("整理中");
  return QStringLiteral("状态待更新");
}

// Accepts the totals only if the reply says outright that they are for this context, for the scope
// "my_files", complete and without trashed files. A missing field or one of the wrong type rejects
// the summary as a whole, so totals of another identity or partial ones are not shown.
std::optional<MyFilesSummary> MyFilesSummary::fromResponse(const Json &reply, const QString &contextId) {
  const Json *summary = json::find(reply, "fileSummary");
  if (!summary || !summary->is_object()) return std::nullopt;
  const Json *context = json::find(*summary, "contextId");
  if (!context || json::textOf(*context) != contextId) return std::nullopt;
  const Json *scope = json::find(*summary, "scope");
  if (!scope || !scope->is_string() || json::textOf(*scope) != u"my_files") return std::nullopt;
  const Json *complete = json::find(*summary, "complete");
  if (!complete || !complete->is_boolean() || !complete->get<bool>()) return std::nullopt;
  const Json *trashed = json::find(*summary, "includesTrashed");
  if (!trashed || !trashed->is_boolean() || trashed->get<bool>()) return std::nullopt;
  const auto number = [&summary](const char *key) -> std::optional<qint64> {
    const Json *value = json::find(*summary, key);
    if (!value) return std::nullopt;
    bool ok = false;
    // Goes through the field's text: a fraction, a value too large for qint64 or a negative one
    // rejects the summary, while 0 is a valid total.
    const qint64 n = json::textOf(*value).trimmed().toLongLong(&ok);
    if (!ok || n < 0) return std::nullopt;
    return n;
  };
  const std::optional<qint64> filesCount = number("totalFiles");
  const std::optional<qint64> bytes = number("totalBytes");
  if (!filesCount || !bytes) return std::nullopt;
  return MyFilesSummary{*filesCount, *bytes};
}

// ---- state ----

struct MyFilesState::FirstPages {
  QList<FileSearchPage> pages;
  QList<std::exception_ptr> failures;
  bool probed = false;
  std::optional<FileSearchPage> probe;
  std::exception_ptr probeFailure;
};

MyFilesState::MyFilesState(account::AuthProvider &account, async::Clock &clock, QObject *parent)
    : QObject(parent), m_account(account), m_clock(clock), m_requests(new net::RequestScope(this)),
      m_filters(MyFileFilters::empty()) {}

// Ends the guards handed out by m_life before the members go, so a coroutine that resumes later
// sees a dead guard and returns without touching this object.
MyFilesState::~MyFilesState() {
  m_life.next();
}

// Starts listening and does the first load; repeated calls do nothing, which prevents a second
// connection. The direct call covers an identity that was ready before the signal was connected.
void MyFilesState::attach() {
  if (m_attached) return;
  m_attached = true;
  connect(&m_account, &account::AuthProvider::changed, this, &MyFilesState::_identityChanged);
  _identityChanged();
}

void MyFilesState::onResumed() { reload(); }

// Runs the load without waiting for it. Overlapping calls are allowed, since each load takes a new
// generation and an overtaken one drops its pages.
void MyFilesState::reload() { async::runDetached(lcMyFiles, _loadFiles()); }

qint64 MyFilesState::nextOffset(FileSpaceKind kind) const {
  return kind == FileSpaceKind::cloud ? m_cloud.nextOffset : m_archive.nextOffset;
}

// True while the account still has the binding a read began under. The context id alone is not
// compared here, so callers use this to reject answers of an earlier sign-in.
bool MyFilesState::bindingHolds(const std::optional<QString> &binding) const {
  return binding == files::FileMetadataCache::identityBinding(m_account);
}

// For changes that do not come from typing: the signal tells the input field to follow.
// _onQueryChanged writes m_searchText directly, so typed text is not sent back to the field.
void MyFilesState::_setSearchText(const QString &text) {
  if (m_searchText == text) return;
  m_searchText = text;
  Q_EMIT searchTextReset(text);
}

// Forgets everything that belonged to the previous identity, then loads anew. The text, filters,
// summary and rows are reset, while m_scope is kept. An id counts only when the context is ready
// and the id is not blank.
void MyFilesState::_identityChanged() {
  std::optional<QString> id;
  if (m_account.isIdentityContextReady()) {
    const QString trimmed = m_account.currentIdentityContextId().value_or(QString()).trimmed();
    if (!trimmed.isEmpty()) id = trimmed;
  }
  const std::optional<QString> binding = files::FileMetadataCache::identityBinding(m_account);
  // The signal may fire with neither id nor binding changed, and then the rows stay. The
  // generation test lets the first call from attach() through, when both sides may be empty and
  // hence equal.
  if (m_attached && id == m_contextId && binding == m_binding && m_loadGeneration > 0) return;
  m_contextId = id;
  m_binding = binding;
  m_shownQuery.reset();
  ++m_searchGeneration;
  _setSearchText(QString());
  m_filters = MyFileFilters::empty();
  // Makes loads under way drop their pages before the rows are cleared, so an old answer cannot
  // refill the list while the new load waits for its turn.
  ++m_loadGeneration;
  m_summary.reset();
  m_summaryError.reset();
  _clearRows();
  Q_EMIT changed();
  // The lambda has no captures on purpose: it is destroyed when this function returns, while the
  // coroutine is still suspended. Parameters are copied into the coroutine frame and survive.
  // `self` is used only after the guard has been checked.
  auto next = [](MyFilesState *self, async::Guard life) -> QCoro::Task<> {
    co_await async::yieldToEventLoop();
    if (!life) co_return;
    co_await self->_loadFiles();
  };
  async::runDetached(lcMyFiles, next(this, m_life.guard()));
}

// Reads one page of cloud files. Parameters are taken by value because the coroutine can outlive
// its caller's variables. The enterprise and validityStatus filters are not sent, as this query
// does not use them.
QCoro::Task<FileSearchPage> MyFilesState::_loadCloudPage(files::FileService service, QString contextId,
                                                          MyFileFiltersPtr filters, QString keyword, qint64 offset,
                                                          std::optional<QString> cursor, int limit) {
  files::FilesApi::CloudFileListQuery query;
  query.limit = limit;
  query.offset = offset;
  // The totals do not depend on the page, so they are requested with the first one only.
  query.includeFileSummary = offset == 0;
  if (!keyword.isEmpty()) query.keyword = keyword;
  const auto text = [](const QString &value) { return value.isEmpty() ? std::nullopt : std::optional<QString>(value); };
  query.fileType = text(filters->fileType);
  query.originType = text(filters->originType);
  query.conversationOnly = filters->conversationOnly;
  query.conversationQuery = text(filters->conversationQuery.trimmed());
  query.question = text(filters->question.trimmed());
  query.resultType = text(filters->resultType);
  if (filters->createdRange) {
    query.createdFrom = _formatFilterDate(filters->createdRange->start);
    query.createdTo = _formatFilterDate(filters->createdRange->end, true);
  }
  query.cursor = cursor;
  const Json reply = co_await service.listCloudFiles(contextId, query);
  const QList<Json> objects = filesOf(reply);
  FileSearchPage page;
  page.kind = FileSpaceKind::cloud;
  for (const Json &object : objects) {
    CloudFileItem file = CloudFileItem::fromJson(object);
    // Objects without a positive id are skipped, since the id is what tells rows apart in
    // _unifiedFileKey.
    if (file.id > 0) page.rows << UnifiedFileItem::cloud(std::move(file));
  }
  // Advances by the objects received, not the rows kept. At offset 30, with 30 objects of which
  // one was skipped, the next offset is 60; counting rows would give 59 and fetch one object
  // twice.
  page.nextOffset = offset + objects.size();
  page.nextCursor = files::fileSpacePageNextCursor(reply);
  page.total = files::fileSpacePageTotal(reply, offset + page.rows.size());
  page.hasMore = files::fileSpacePageHasMore(reply, kPageSize, offset, objects.size());
  page.summary = MyFilesSummary::fromResponse(reply, contextId);
  co_return page;
}

// The counterpart of _loadCloudPage for the archive, with the same rules for ids and offsets. Only
// the date range, enterprise, validity status and keyword narrow this search; the other filters
// have no effect on archive rows.
QCoro::Task<FileSearchPage> MyFilesState::_loadArchivePage(files::FileService service, QString contextId,
                                                            std::optional<QString> cursor, MyFileFiltersPtr filters,
                                                            QString keyword, qint64 offset) {
  ArchiveApi::EnvironmentalArchiveSearch search;
  if (filters->createdRange) {
    search.createdFrom = _formatFilterDate(filters->createdRange->start);
    search.createdTo = _formatFilterDate(filters->createdRange->end, true);
  }
  search.cursor = cursor;
  if (!filters->enterprise.trimmed().isEmpty()) search.enterprise = filters->enterprise.trimmed();
  if (!filters->validityStatus.isEmpty()) search.validityStatus = filters->validityStatus;
  if (!keyword.isEmpty()) search.keyword = keyword;
  search.offset = offset;
  const Json reply = co_await ArchiveFileService(service).searchEnvironmentalArchive(contextId, search);
  const QList<Json> objects = filesOf(reply);
  FileSearchPage page;
  page.kind = FileSpaceKind::environmentalArchive;
  for (const Json &object : objects) {
    EnvironmentalArchiveFileItem file = EnvironmentalArchiveFileItem::fromJson(object);
    if (file.id > 0) page.rows << UnifiedFileItem::archive(std::move(file));
  }
  page.nextOffset = offset + objects.size();
  page.nextCursor = files::fileSpacePageNextCursor(reply);
  page.total = files::fileSpacePageTotal(reply, offset + page.rows.size());
  page.hasMore = files::fileSpacePageHasMore(reply, kPageSize, offset, objects.size());
  page.summary = MyFilesSummary::fromResponse(reply, contextId);
  co_return page;
}

// Reads a space from its start until `target` rows are there again, so refreshing a list that was
// scrolled far does not shrink it to one page. A target of 0 reads one page. With 75 rows wanted
// and 30 per reply, three reads are made if kRestorePages allows.
QCoro::Task<FileSearchPage> MyFilesState::_readSpace(files::FileService service, FileSpaceKind kind, QString contextId,
                                                      QString keyword, MyFileFiltersPtr filters, int target) {
  // Capturing by reference is fine here because the parameters live in this coroutine's frame;
  // both page readers take their own copies.
  const auto read = [&](qint64 offset, std::optional<QString> cursor) {
    return kind == FileSpaceKind::cloud ? _loadCloudPage(service, contextId, filters, keyword, offset, cursor, kPageSize)
                                        : _loadArchivePage(service, contextId, cursor, filters, keyword, offset);
  };
  FileSearchPage result = co_await read(0, std::nullopt);
  const qint64 wanted = std::clamp(target, 0, kRestoreRows);
  int pages = 1;
  FileSearchPage last = result;
  // Stops at enough rows, at the last page or at the page limit, whichever comes first. The limit
  // also ends the loop if replies keep promising more but bring no rows.
  while (pages < kRestorePages && result.rows.size() < wanted && last.hasMore) {
    last = co_await read(last.nextOffset, last.nextCursor);
    result.rows << last.rows;
    ++pages;
  }
  // Paging has to continue after the last page read, while the summary stays that of the first
  // page, the one that asked for it.
  result.nextOffset = last.nextOffset;
  result.nextCursor = last.nextCursor;
  result.total = last.total;
  result.hasMore = last.hasMore;
  co_return result;
}

// Starts the needed reads together and then collects them one by one. QCoro tasks run as soon as
// they are created, so the requests overlap although they are awaited in order.
QCoro::Task<std::shared_ptr<MyFilesState::FirstPages>> MyFilesState::_readFirstPages(
    files::FileService service, QString contextId, QString keyword, FileSearchScope scope, MyFileFiltersPtr filters,
    int cloudTarget, int archiveTarget) {
  using Read = async::SharedTask<FileSearchPage>;
  std::shared_ptr<Read> probe;
  // The summary is taken from cloud replies, and this scope reads none. A cloud request for a
  // single row, without keyword or filters, fetches it; its row is not shown.
  if (scope == FileSearchScope::environmentalArchive) {
    probe = std::make_shared<Read>(_loadCloudPage(service, contextId, MyFileFilters::empty(), QString(), 0, std::nullopt, 1));
  }
  QList<std::shared_ptr<Read>> reads;
  if (scope != FileSearchScope::environmentalArchive) {
    reads << std::make_shared<Read>(_readSpace(service, FileSpaceKind::cloud, contextId, keyword, filters, cloudTarget));
  }
  // Conversation files exist only on the cloud side of this list, so the archive is left out under
  // that filter.
  if (scope != FileSearchScope::cloud && !filters->conversationOnly) {
    reads << std::make_shared<Read>(
        _readSpace(service, FileSpaceKind::environmentalArchive, contextId, keyword, filters, archiveTarget));
  }
  auto result = std::make_shared<FirstPages>();
  for (const std::shared_ptr<Read> &read : reads) {
    // Catching per read lets the others finish and be collected too, so that an authentication
    // failure in the second space is seen even if the first failed for another reason.
    try {
      result->pages << co_await read->result();
    } catch (...) {
      result->failures << std::current_exception();
    }
  }
  if (probe) {
    result->probed = true;
    try {
      result->probe = co_await probe->result();
    } catch (...) {
      result->probeFailure = std::current_exception();
    }
  }
  co_return result;
}

// Makes the given pages the whole list. When the fingerprint is unchanged, the rows and
// m_rowsRevision stay as they are, so a network answer equal to the cached one leaves a view's
// rows alone.
void MyFilesState::_presentPages(const QList<FileSearchPage> &pages) {
  QList<UnifiedFileItem> rows;
  for (const FileSearchPage &page : pages) rows << page.rows;
  sortUnifiedFiles(rows);
  QString fingerprint = fingerprintOf(rows);
  if (fingerprint != _fingerprint()) _setRows(std::move(rows), std::move(fingerprint));
  // Reset first, so a space that was not read in this round has no next page and _loadMore does
  // not ask for it.
  m_cloud = SpacePaging();
  m_archive = SpacePaging();
  for (const FileSearchPage &page : pages) {
    // One page of each kind at most.
    SpacePaging &paging = page.kind == FileSpaceKind::cloud ? m_cloud : m_archive;
    paging = SpacePaging{page.nextOffset, page.nextCursor, page.total, page.hasMore};
  }
}

// The central load. It takes a new generation, shows cached rows if the query is new, then applies
// the network answer or the failure. It reads identity, text, scope and filters once at the start,
// since they may change during the waits.
QCoro::Task<> MyFilesState::_loadFiles() {
  const async::Guard life = m_life.guard();
  const QString contextId = m_account.currentIdentityContextId().value_or(QString()).trimmed();
  const quint64 generation = ++m_loadGeneration;
  if (!m_account.isIdentityContextReady() || contextId.isEmpty()) {
    m_loading = m_loadingMore = false;
    _clearRows();
    m_cloud = SpacePaging();
    m_archive = SpacePaging();
    m_errorText = QStringLiteral("当前身份正在加载");
    Q_EMIT changed();
    co_return;
  }
  files::FileService service(m_account, *m_requests);
  const QString keyword = m_searchText.trimmed();
  const MyFilesQueryKey key{contextId, keyword, m_scope, m_filters};
  // A repeat of the shown query counts as a refresh: the rows stay, no loading state is shown and
  // the cache is not painted over them.
  const bool same = m_shownQuery == key;
  const std::optional<QString> binding = m_binding;
  m_loading = !same;
  m_loadingMore = m_loadMoreFailed = false;
  m_errorText.reset();
  m_summaryError.reset();
  Q_EMIT changed();
  int cloudTarget = 0;
  int archiveTarget = 0;
  if (same) {
    // Counts the shown rows per space as targets for _readSpace. With 40 cloud and 20 archive rows
    // shown, each space is read until it has at least that many, within the limits there.
    for (const UnifiedFileItem &row : m_rows) (row.kind() == FileSpaceKind::cloud ? cloudTarget : archiveTarget) += 1;
  }
  auto networkDone = std::make_shared<bool>(false);
  auto first = std::make_shared<async::SharedTask<std::shared_ptr<FirstPages>>>(
      _readFirstPages(service, contextId, keyword, key.scope, key.filters, cloudTarget, archiveTarget));
  // Started after the network read, and told through networkDone when that one has finished, so
  // that cached rows cannot replace fresher ones. The flag is on the heap because either coroutine
  // may end last.
  if (!same) async::runDetached(lcMyFiles, _cachedFirstPaint(key, generation, binding, networkDone));
  std::shared_ptr<FirstPages> result;
  ++m_networkReads;
  try {
    result = co_await first->result();
  } catch (...) {
    result = std::make_shared<FirstPages>();
    result->failures << std::current_exception();
  }
  *networkDone = true;
  // Nothing of this object may be touched before this check, not even the counter below, as it may
  // have been destroyed during the wait.
  if (!life) co_return;
  --m_networkReads;

  std::optional<MyFilesSummary> summary;
  for (const FileSearchPage &page : result->pages) {
    if (page.kind == FileSpaceKind::cloud && page.summary) summary = page.summary;
  }
  if (!summary && result->probe) summary = result->probe->summary;
  std::exception_ptr failure;
  // An authentication failure outranks others, whichever space reported it, because it empties the
  // list. Failing that, the first failure is reported, and a failed probe on its own is not a
  // failure of the load.
  for (const std::exception_ptr &f : result->failures) {
    if (isAuthFailure(f)) {
      failure = f;
      break;
    }
  }
  if (!failure && isAuthFailure(result->probeFailure)) failure = result->probeFailure;
  if (!failure && !result->failures.isEmpty()) failure = result->failures.first();

  if (!failure) {
    // Pages are applied only if no newer load began and the identity is the same; the overtaking
    // load sets the flags and emits for itself.
    if (m_loadGeneration != generation || !bindingHolds(binding)) co_return;
    _presentPages(result->pages);
    m_shownQuery = key;
    m_summary = summary;
    // The list can succeed while the totals are missing, so that error is kept apart from
    // m_errorText.
    m_summaryError = summary ? std::nullopt
                             : std::optional<QString>(result->probeFailure ? _readableFileError(result->probeFailure)
                                                                           : QStringLiteral("文件统计暂不可用，请重试"));
    m_loading = false;
    Q_EMIT changed();
    co_return;
  }
  const bool auth = isAuthFailure(failure);
  if (!bindingHolds(binding)) co_return;
  // An authentication failure is applied even from an overtaken load, as long as the binding
  // holds, because it concerns the identity and not the query. Other failures of an overtaken load
  // are dropped.
  if (!auth && m_loadGeneration != generation) co_return;
  if (auth) {
    // Makes other loads in flight drop their pages, which would otherwise bring back rows just
    // after the refusal emptied the list.
    ++m_loadGeneration;
    files::FileMetadataCache::of(m_account).clear();
    m_summary.reset();
  } else if (summary) {
    m_summary = summary;
  }
  m_summaryError = m_summary ? std::nullopt : std::optional<QString>(QStringLiteral("文件统计加载失败，请重试"));
  m_loading = m_loadingMore = false;
  m_errorText = _readableFileError(failure);
  // An ordinary failure keeps the rows if they belong to this query, either from an earlier load
  // or from the cached paint, which also sets m_shownQuery. Rows of another query are cleared,
  // since they would not match the text and filters shown.
  if (auth || !(m_shownQuery == key)) {
    m_shownQuery.reset();
    _clearRows();
    m_cloud = SpacePaging();
    m_archive = SpacePaging();
  }
  Q_EMIT changed();
}

// Shows what the snapshots hold for a new query until the network answers. A failure here stays
// silent, as the network read reports its own.
QCoro::Task<> MyFilesState::_cachedFirstPaint(MyFilesQueryKey key, quint64 generation, std::optional<QString> binding,
                                              std::shared_ptr<bool> networkDone) {
  const async::Guard life = m_life.guard();
  std::shared_ptr<FirstPages> cached;
  try {
    cached = co_await _readFirstPages(files::FileService(m_account, *m_requests).snapshots(), key.contextId, key.keyword,
                                      key.scope, key.filters, 0, 0);
  } catch (...) {
    co_return;
  }
  // Everything may have moved on during the wait. The guard is tested first because the later
  // conditions read members.
  if (!life || *networkDone || m_loadGeneration != generation || !bindingHolds(binding)) co_return;
  // A failed space would leave the merged list half filled, so cached pages are shown only when
  // each requested space gave one.
  if (cached->pages.isEmpty() || !cached->failures.isEmpty()) co_return;
  _presentPages(cached->pages);
  // Marks these rows as belonging to the query, which is what lets _loadFiles keep them if the
  // network read then fails.
  m_shownQuery = key;
  std::optional<MyFilesSummary> summary;
  for (const FileSearchPage &page : cached->pages) {
    if (page.kind == FileSpaceKind::cloud && page.summary) summary = page.summary;
  }
  if (!summary && cached->probe) summary = cached->probe->summary;
  m_summary = summary;
  m_loading = false;
  Q_EMIT changed();
}

// Fetches the next page of each space that has one and merges them. It does not take a new
// generation but remembers the current one, so a reload started in the meantime makes its result
// void.
QCoro::Task<> MyFilesState::_loadMore() {
  if (m_loading || m_loadingMore || !hasMore()) co_return;
  const QString contextId = m_account.currentIdentityContextId().value_or(QString()).trimmed();
  if (!m_account.isIdentityContextReady() || contextId.isEmpty()) co_return;
  const async::Guard life = m_life.guard();
  const quint64 generation = m_loadGeneration;
  const QString keyword = m_searchText.trimmed();
  const MyFileFiltersPtr filters = m_filters;
  files::FileService service(m_account, *m_requests);
  using Read = async::SharedTask<FileSearchPage>;
  std::shared_ptr<Read> cloud;
  std::shared_ptr<Read> archive;
  if (m_cloud.hasMore)
    cloud = std::make_shared<Read>(
        _loadCloudPage(service, contextId, filters, keyword, m_cloud.nextOffset, m_cloud.nextCursor, kPageSize));
  if (m_archive.hasMore)
    archive = std::make_shared<Read>(
        _loadArchivePage(service, contextId, m_archive.nextCursor, filters, keyword, m_archive.nextOffset));
  m_loadingMore = true;
  m_loadMoreFailed = false;
  Q_EMIT changed();
  std::optional<FileSearchPage> cloudPage;
  std::optional<FileSearchPage> archivePage;
  std::exception_ptr failure;
  // Both reads are already running and are awaited in turn; the first failure is kept, and the
  // second read is still waited for.
  for (const auto &[read, target] : {std::pair{cloud, &cloudPage}, std::pair{archive, &archivePage}}) {
    if (!read) continue;
    try {
      *target = co_await read->result();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // m_loadingMore is left alone here: _loadFiles clears it when it starts, and _onQueryChanged
  // does so as well.
  if (!life || m_loadGeneration != generation) co_return;
  // If either read failed, the other's page is dropped too. Offsets and cursors have not been
  // advanced, so a new attempt asks for the same pages and loses no rows.
  if (failure) {
    m_loadingMore = false;
    m_loadMoreFailed = true;
    if (isAuthFailure(failure)) {
      m_summary.reset();
      _clearRows();
      m_cloud.hasMore = m_archive.hasMore = false;
      m_cloud.total = m_archive.total = 0;
      m_errorText = _readableFileError(failure);
    }
    Q_EMIT changed();
    co_return;
  }
  QList<UnifiedFileItem> page;
  if (cloudPage) page << cloudPage->rows;
  if (archivePage) page << archivePage->rows;
  // _setRows leaves the key set out of date, and it is rebuilt only here, where the merge needs
  // it. Later merges keep it current.
  if (!m_rowKeysValid) {
    m_rowKeys.clear();
    m_rowKeys.reserve(m_rows.size());
    for (const UnifiedFileItem &row : std::as_const(m_rows)) m_rowKeys.insert(_unifiedFileKey(row));
    m_rowKeysValid = true;
  }
  m_lastMerge = mergeFurtherPage(m_rows, m_rowKeys, page);
  // Remembers the revision the merge started from, then moves on by one: at revision 7,
  // m_mergeFrom becomes 7 and the rows are revision 8.
  m_mergeFrom = m_rowsRevision++;
  // The fingerprint is computed again only when _presentPages asks for it, so paging does not pay
  // for a pass over all rows.
  m_fingerprintStale = true;
  if (cloudPage) m_cloud = SpacePaging{cloudPage->nextOffset, cloudPage->nextCursor, cloudPage->total, cloudPage->hasMore};
  if (archivePage)
    m_archive = SpacePaging{archivePage->nextOffset, archivePage->nextCursor, archivePage->total, archivePage->hasMore};
  m_loadingMore = false;
  Q_EMIT changed();
}

// Raises the revision only if there was something to clear. The emptied key set matches the
// emptied rows, so it is marked valid.
void MyFilesState::_clearRows() {
  if (!m_rows.isEmpty()) ++m_rowsRevision;
  m_rows.clear();
  m_rowKeys.clear();
  m_rowKeysValid = true;
  m_fingerprint.clear();
  m_fingerprintStale = false;
}

// `fingerprint` must be the one of `rows`; it is stored as current without being checked.
void MyFilesState::_setRows(QList<UnifiedFileItem> rows, QString fingerprint) {
  m_rows = std::move(rows);
  ++m_rowsRevision;
  m_rowKeysValid = false;
  m_fingerprint = std::move(fingerprint);
  m_fingerprintStale = false;
}

const QString &MyFilesState::_fingerprint() {
  if (m_fingerprintStale) {
    m_fingerprint = fingerprintOf(m_rows);
    m_fingerprintStale = false;
  }
  return m_fingerprint;
}

// For a view that last drew `revision`: returns the merge if that alone leads to the present rows,
// otherwise null, which calls for a full rebuild. After a merge from 7 to 8, mergeSince(7) gives
// it; once the rows are set again to revision 9, it gives null. The pointer refers to a member
// that the next merge overwrites.
const FurtherPageMerge *MyFilesState::mergeSince(quint64 revision) const {
  return revision == m_mergeFrom && revision + 1 == m_rowsRevision ? &m_lastMerge : nullptr;
}

// Called for each edit of the text. The rows go at once and the loading state is shown, but the
// request waits for a pause in typing. Raising m_loadGeneration voids loads for the earlier text,
// and clearing hasMore stops paging on it.
void MyFilesState::_onQueryChanged(const QString &text) {
  m_searchText = text;
  const quint64 searchGeneration = ++m_searchGeneration;
  ++m_loadGeneration;
  _clearRows();
  m_loading = true;
  m_loadingMore = false;
  m_cloud.hasMore = m_archive.hasMore = false;
  Q_EMIT changed();
  async::runDetached(lcMyFiles, _waitForSearch(searchGeneration));
}

QCoro::Task<> MyFilesState::_waitForSearch(quint64 generation) {
  const async::Guard life = m_life.guard();
  co_await m_clock.sleep(std::chrono::milliseconds(kSearchDelayMs));
  // Each edit raises m_searchGeneration, so of several quick edits only the last one's wait leads
  // to a load.
  if (!life || m_searchGeneration != generation) co_return;
  co_await _loadFiles();
}

// Loads without the delay. Raising the generation first cancels a pending wait, which would
// otherwise load the same query a second time.
void MyFilesState::submitSearch() {
  ++m_searchGeneration;
  reload();
}

void MyFilesState::_clearSearch() {
  _setSearchText(QString());
  ++m_searchGeneration;
  reload();
}

// Only stores the scope; the callers reload once they have set the filters too.
void MyFilesState::_setScope(FileSearchScope scope) {
  m_scope = scope;
}

// A scope chip turns the conversation filter off, while no scope stands for the conversation chip
// and toggles that filter. Turning it on moves the scope to cloud, the one space read under it;
// turning it off leaves the scope as it is.
void MyFilesState::chooseScopeChip(std::optional<FileSearchScope> scope) {
  if (scope) {
    m_filters = m_filters->copyWith(false);
    _setScope(*scope);
  } else {
    const bool on = !m_filters->conversationOnly;
    m_filters = m_filters->copyWith(on);
    if (on) _setScope(FileSearchScope::cloud);
  }
  reload();
}

// `filters` must not be null, as it is read at once. The conversation filter forces the cloud
// scope here as in chooseScopeChip, so the two cannot contradict each other.
void MyFilesState::setFilters(MyFileFiltersPtr filters) {
  m_filters = std::move(filters);
  if (m_filters->conversationOnly) _setScope(FileSearchScope::cloud);
  reload();
}

void MyFilesState::clearFilters() {
  m_filters = MyFileFilters::empty();
  reload();
}

// The cache is cleared before the load starts; in the other order the load would begin with the
// old entries still in place.
QCoro::Task<> MyFilesState::afterFileSpace() {
  files::FileMetadataCache::of(m_account).clear();
  co_await _loadFiles();
}

}  // namespace veltro::archive
