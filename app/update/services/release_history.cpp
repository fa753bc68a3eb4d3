/*
 * Loads the release history from the web feed, validates it strictly and keeps it newest first. A
 * load passes from the feed's bytes through UTF-8 decoding and JSON parsing to a sorted list, held
 * in memory and, as raw text, in the preferences. When the download or its content is unusable,
 * the stored text goes through the same parser and the result is flagged as a stored copy. Callers
 * that arrive while a load runs share it. Separate text helpers turn free-form release notes into
 * the same titled groups.
 */
#include "update/services/release_history.h"

#include "foundation/async/guard.h"
#include "foundation/async/shared_task.h"
#include "foundation/config/build_config.h"
#include "foundation/log/logging.h"
#include "foundation/store/preferences.h"
#include "foundation/text/text_patterns.h"
#include "update/services/app_update_manifest.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

VELTRO_LOG_AREA(lcReleaseHistory, "ReleaseHistory")

namespace veltro::update {

namespace {

// The feed could not be used (a status other than 200, or bytes that are not UTF-8).
class FeedUnavailable : public std::runtime_error {
 public:
  // Thrown and caught within runLoad(), where it leads to the stored copy just as a network or
  // format error does.
  FeedUnavailable() : std::runtime_error("release history feed unavailable") {}
};

const QRegularExpression &leadingTag() {
  static const QRegularExpression pattern = text::ecmaRegex(QStringLiteral("^【[^】]+】") + text::kEcmaSpace.toString() + u'*');
  return pattern;
}

const QRegularExpression &headingHashes() {
  static const QRegularExpression pattern = text::ecmaRegex(QStringLiteral("^#{1,6}") + text::kEcmaSpace.toString() + u'*');
  return pattern;
}

// A bullet needs at least one space after it, so "-5" or "**重点**" at the start of a line is left
// alone. A number needs its punctuation but no space: "2、修复" becomes "修复".
const QRegularExpression &listMarker() {
  static const QRegularExpression pattern = text::ecmaRegex(QStringLiteral("^(?:[-*•·]") + text::kEcmaSpace.toString() +
                                                            QStringLiteral("+|\\d+[.、)）]") + text::kEcmaSpace.toString() +
                                                            QStringLiteral("*)"));
  return pattern;
}

// The whole text must equal a heading. A sentence that merely starts with "修复" stays an item.
bool isKnownHeading(const QString &text) {
  static const QSet<QString> headings{
      QStringLiteral("新功能"),     QStringLiteral("新增功能"),   QStringLiteral("新增"),
      QStringLiteral("优化与修复"), QStringLiteral("优化和修复"), QStringLiteral("修复与优化"),
      QStringLiteral("优化"),       QStringLiteral("修复"),       QStringLiteral("更新内容"),
      QStringLiteral("改进")};
  return headings.contains(text);
}

bool isDate(const QString &text) {
  // \z rather than $, because $ would also match before a trailing line break.
  static const QRegularExpression pattern = text::ecmaRegex(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\z"));
  if (!pattern.match(text).hasMatch()) return false;
  // The pattern checks the shape, this the calendar: "2024-02-30" has the right shape but is no
  // valid date.
  const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
  return date.isValid() && date.toString(QStringLiteral("yyyy-MM-dd")) == text;
}

// A missing key (null pointer) and a value of another type both give nullopt, so callers need one
// test for both. An empty string still counts as a string.
std::optional<QString> stringOf(const Json *value) {
  if (!value || !value->is_string()) return std::nullopt;
  return json::qstr(value->get<std::string>());
}

}  // namespace

// Drops one leading "【…】" tag. The first trim lets the anchored pattern see a tag that follows
// spaces. Text that is nothing but a tag comes back empty, which callers have to handle.
QString ReleaseNoteGroup::cleanText(const QString &text) {
  QString cleaned = text::trimEcma(text);
  cleaned.remove(leadingTag());
  return text::trimEcma(cleaned);
}

// Folds synonyms into two common titles, so "新增" and "新增功能" both show as "新功能". Other titles are
// kept apart from their leading tag and outer spaces.
QString ReleaseNoteGroup::normalizeTitle(const QString &title) {
  if (title == QStringLiteral("新增") || title == QStringLiteral("新增功能")) return QStringLiteral("新功能");
  if (title == QStringLiteral("修复与优化") || title == QStringLiteral("优化和修复") || title == QStringLiteral("改进") ||
      title == QStringLiteral("优化") || title == QStringLiteral("修复")) {
    return QStringLiteral("优化与修复");
  }
  return cleanText(title);
}

// Reads notes line by line: a known heading starts a group, any other non-blank line is an item of
// the current group. Items before the first heading form a group with an empty title, and empty
// text gives an empty list.
QList<ReleaseNoteGroup> ReleaseNoteGroup::fromText(const QString &text) {
  QList<ReleaseNoteGroup> groups;
  QString title;
  QStringList items;
  // A heading without items leaves no group behind; the next heading simply replaces its title.
  const auto close = [&] {
    if (!items.isEmpty()) groups.append(ReleaseNoteGroup{title, items});
    items.clear();
  };
  const auto lines = QStringView(text).split(u'\n');
  for (QStringView raw : lines) {
    if (raw.endsWith(u'\r')) raw.chop(1);
    const QString line = text::trimEcma(raw);
    if (line.isEmpty()) continue;

    // This copy is stripped just for the heading test; the item below starts again from the
    // untouched line. The "**" go before the colon so that "**优化：**" ends in the colon when it is
    // chopped, leaving "优化".
    QString heading = line;
    heading.remove(headingHashes());
    heading.remove(QStringLiteral("**"));
    if (heading.endsWith(u'：') || heading.endsWith(u':')) heading.chop(1);
    heading.remove(u'【');
    heading.remove(u'】');
    heading = text::trimEcma(heading);
    if (isKnownHeading(heading)) {
      close();
      title = normalizeTitle(heading);
      continue;
    }

    QString item = line;
    item.remove(listMarker());
    item = cleanText(text::trimEcma(item));
    if (!item.isEmpty()) items.append(item);
  }
  close();
  return groups;
}

// For example "1.2.0+45", or "1.2.0" without a build number. parse() uses it as the identity of a
// release.
QString AppRelease::fullVersion() const {
  return buildNumber ? version + u'+' + QString::number(*buildNumber) : version;
}

// Throws on the first invalid field instead of skipping it, so one bad record, group or item
// rejects the whole history.
AppRelease AppRelease::fromJson(const Json &record) {
  if (!record.is_object()) throw ReleaseHistoryFormatError("Invalid release record");
  AppRelease release;
  const auto version = stringOf(json::find(record, "version"));
  const auto date = stringOf(json::find(record, "date"));
  const Json *groups = json::find(record, "groups");
  if (!version || !isUpdateVersion(*version) || !date || !isDate(*date) || !groups || !groups->is_array() ||
      groups->empty()) {
    throw ReleaseHistoryFormatError("Invalid release record");
  }
  // Null counts as absent. Otherwise the build must be an integer from 1 to the largest qint64;
  // unsigned values are compared before the cast, which could otherwise turn a huge number
  // negative.
  if (const Json *build = json::find(record, "buildNumber"); build && !build->is_null()) {
    if (!build->is_number_integer() || (!build->is_number_unsigned() && build->get<std::int64_t>() <= 0) ||
        (build->is_number_unsigned() && (build->get<std::uint64_t>() == 0 ||
                                         build->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())))) {
      throw ReleaseHistoryFormatError("Invalid release record");
    }
    release.buildNumber = build->is_number_unsigned() ? qint64(build->get<std::uint64_t>()) : build->get<std::int64_t>();
  }
  if (const Json *webOnly = json::find(record, "webOnly"); webOnly && !webOnly->is_null()) {
    if (!webOnly->is_boolean()) throw ReleaseHistoryFormatError("Invalid release record");
    release.webOnly = webOnly->get<bool>();
  }
  release.version = *version;
  release.date = *date;
  for (const Json &group : *groups) {
    const auto title = group.is_object() ? stringOf(json::find(group, "title")) : std::nullopt;
    const Json *items = group.is_object() ? json::find(group, "items") : nullptr;
    if (!title || text::isBlankEcma(*title) || !items || !items->is_array() || items->empty()) {
      throw ReleaseHistoryFormatError("Invalid release group");
    }
    ReleaseNoteGroup parsed{ReleaseNoteGroup::normalizeTitle(*title), {}};
    for (const Json &item : *items) {
      const auto text = stringOf(&item);
      // A non-string becomes empty here, so it is rejected together with blank items and items
      // that hold just a tag.
      const QString cleaned = text ? ReleaseNoteGroup::cleanText(*text) : QString();
      if (cleaned.isEmpty()) throw ReleaseHistoryFormatError("Invalid release item");
      parsed.items.append(cleaned);
    }
    release.groups.append(parsed);
  }
  return release;
}

// Negative when a belongs before b. A missing build counts as 0, so with equal versions 1.2.0+45
// comes before 1.2.0.
int AppRelease::newestFirst(const AppRelease &a, const AppRelease &b) {
  if (const int order = compareUpdateVersions(a.version, b.version); order != 0) return -order;
  const qint64 left = a.buildNumber.value_or(0);
  const qint64 right = b.buildNumber.value_or(0);
  if (left != right) return left > right ? -1 : 1;
  return 0;
}

QList<AppRelease> ReleaseHistoryService::parse(const QString &text) {
  const auto document = json::tryParse(text.toUtf8());
  if (!document || !document->is_object()) throw ReleaseHistoryFormatError("Invalid release history");
  const Json *changelog = json::find(*document, "changelog");
  if (!changelog || !changelog->is_array() || changelog->empty()) {
    throw ReleaseHistoryFormatError("Invalid release history");
  }
  QList<AppRelease> releases;
  QSet<QString> seen;
  for (const Json &record : *changelog) {
    AppRelease release = AppRelease::fromJson(record);
    const QString key = release.fullVersion();
    // The same version may appear with different builds, but not twice with the same build or
    // twice without one.
    if (seen.contains(key)) throw ReleaseHistoryFormatError("Duplicate release");
    seen.insert(key);
    releases.append(std::move(release));
  }
  // Stable, so releases that compare equal keep the order of the feed.
  std::stable_sort(releases.begin(), releases.end(),
                   [](const AppRelease &a, const AppRelease &b) { return AppRelease::newestFirst(a, b) < 0; });
  return releases;
}

ReleaseHistoryService &ReleaseHistoryService::instance() {
  // Lives until the process ends.
  static auto *service = new ReleaseHistoryService();
  return *service;
}

ReleaseHistoryService::ReleaseHistoryService(QString feedAddress, QObject *parent)
    : QObject(parent), m_feedAddress(std::move(feedAddress)), m_scope(std::make_unique<net::RequestScope>()) {}

ReleaseHistoryService::~ReleaseHistoryService() = default;

QString ReleaseHistoryService::feedAddress() const {
  if (!m_feedAddress.isEmpty()) return m_feedAddress;
  return BuildConfig::webHost() + QStringLiteral("/enterprise/assets/release-history.json");
}

bool ReleaseHistoryService::isLoading() const { return m_loading && !m_loading->isDone(); }

// A running load is joined whatever refresh says. Otherwise refresh decides whether the copy in
// memory may answer without a request.
QCoro::Task<ReleaseHistory> ReleaseHistoryService::load(bool refresh) {
  if (m_loading) {
    // A local reference keeps the task alive, since runTracked() resets m_loading before the task
    // has finished.
    const auto loading = m_loading;
    co_return co_await loading->result();
  }
  // A copy: the task's co_return moves from any non-const lvalue, which would empty the memory.
  if (!refresh && m_memory) co_return ReleaseHistory(*m_memory);
  auto loading = std::make_shared<async::SharedTask<ReleaseHistory>>(runTracked());
  // A load that ended without suspending has already reset m_loading. Storing it now would make
  // later calls join a finished task forever.
  if (!loading->isDone()) m_loading = loading;
  co_return co_await loading->result();
}

// Holds back an error until the bookkeeping is done, so m_loading is cleared and loaded() emitted
// after failures too.
QCoro::Task<ReleaseHistory> ReleaseHistoryService::runTracked() {
  const async::Guard guard(this);
  std::exception_ptr error;
  ReleaseHistory history;
  try {
    history = co_await runLoad();
  } catch (...) {
    error = std::current_exception();
  }
  if (guard) {
    // Cleared before the signal, so a slot sees isLoading() as false and may start a new load.
    // After the signal just locals are used.
    m_loading.reset();
    Q_EMIT loaded();
  }
  if (error) std::rethrow_exception(error);
  co_return history;
}

QCoro::Task<ReleaseHistory> ReleaseHistoryService::runLoad() {
  const async::Guard guard(this);
  store::Preferences &preferences = store::Preferences::instance();
  const QString key = QString::fromLatin1(kStoreKey);
  try {
    net::HttpRequest request;
    request.url = QUrl(feedAddress());
    request.timeout = kTimeout;
    request.scope = m_scope.get();
    const net::HttpResponse response = co_await net::HttpClient::shared().send(std::move(request));
    if (response.status != 200) throw FeedUnavailable();
    // Stateless makes a sequence cut off at the end of the body an error instead of input awaiting
    // more bytes. The conversion to QString runs the decoder, so hasError() has to come after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(response.body);
    if (decoder.hasError()) throw FeedUnavailable();
    ReleaseHistory history{parse(text), false};
    // Stored after parse() has accepted it, so a broken feed cannot replace the last good copy.
    // This needs no guard because the preferences do not belong to the service.
    preferences.setText(key, text);
    if (guard) m_memory = history;
    co_return history;
  } catch (const net::HttpError &error) {
    qCDebug(lcReleaseHistory).noquote() << "ReleaseHistory: download failed:" << error.typeName();
  } catch (const FeedUnavailable &) {
    qCDebug(lcReleaseHistory) << "ReleaseHistory: feed unavailable";
  } catch (const ReleaseHistoryFormatError &error) {
    qCDebug(lcReleaseHistory) << "ReleaseHistory: feed rejected:" << error.what();
  }
  // Reached when one of the three errors above was caught; other exceptions pass through. The
  // stored copy also goes into memory, so later calls without refresh get it with no new download
  // attempt.
  if (preferences.contains(key)) {
    try {
      ReleaseHistory history{parse(preferences.text(key)), true};
      if (guard) m_memory = history;
      co_return history;
    } catch (const ReleaseHistoryFormatError &) {
      // A stored copy that no longer parses is of no use.
      preferences.remove(key);
    }
  }
  throw ReleaseHistoryException();
}

}  // namespace veltro::update
