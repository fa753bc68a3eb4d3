// The report result of a document or presentation work session.

#include "work/models/work_report_result.h"

#include "work/models/work_business_messages.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <functional>

namespace veltro::work {

namespace {

const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }
// A missing key and a stored null both come back as JSON null, so comparisons built on this treat
// them as equal.
Json valueOf(const Json &object, const char *key) {
  const Json *value = field(object, key);
  return value != nullptr ? *value : Json();
}
bool isText(const Json *value) { return value != nullptr && value->is_string(); }
QString textOf(const Json *value) { return isText(value) ? json::qstr(value->get<std::string>()) : QString(); }
bool isTrue(const Json *value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

QString pathOf(const Json &entry) { return textOf(field(entry, "path")); }
QString lastSegment(const QString &text) { return text.section(u'/', -1); }
// Up to the last ".", the whole text without one.
QString stemOf(const QString &path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  return dot < 0 ? path : path.left(dot);
}
// Without a "." the whole path comes back in lower case.
QString extensionOf(const QString &path) { return path.section(u'.', -1).toLower(); }

// The file name the answer may name: the last segment of "name", else of "path".
QString fileNameOf(const Json &entry) {
  const Json *name = field(entry, "name");
  return lastSegment(isText(name) ? textOf(name) : pathOf(entry));
}

bool occursIn(const QString &text, const Json &entry) {
  const QString path = pathOf(entry);
  const QString name = fileNameOf(entry);
  // An empty name would occur in every text.
  return (!path.isEmpty() && text.contains(path)) || (!name.isEmpty() && text.contains(name));
}

QString visibleText(const Json &message) {
  QStringList texts;
  if (const Json *parts = field(message, "parts"); parts != nullptr && parts->is_array()) {
    for (const Json &part : *parts) {
      if (!part.is_object() || !isText(field(part, "type")) || textOf(field(part, "type")) != u"text") continue;
      if (isTrue(field(part, "synthetic"))) continue;
      texts.append(textOf(field(part, "text")));
    }
  }
  return texts.join(u'\n');
}

// Appends the reference strings of a value, descending only through arrays and the listed
// container keys. The newline after each entry keeps the end of one reference and the start of the
// next from forming a false match.
void collectReferences(const Json &value, QString &out) {
  if (value.is_array()) {
    for (const Json &element : value) collectReferences(element, out);
    return;
  }
  if (!value.is_object()) return;
  for (const char *key : {"path", "url", "filename", "fileName"}) {
    if (const Json *text = field(value, key); isText(text)) {
      out += WorkReportResult::normalized(textOf(text));
      out += u'\n';
    }
  }
  for (const char *key : {"file", "files", "artifact", "artifacts", "attachments"}) {
    if (const Json *nested = field(value, key)) collectReferences(*nested, out);
  }
}

QString roleOf(const Json &message) {
  const Json *info = field(message, "info");
  return info != nullptr ? textOf(field(*info, "role")) : QString();
}

Json completedOf(const Json &message) {
  const Json *info = field(message, "info");
  const Json *time = info != nullptr ? field(*info, "time") : nullptr;
  return time != nullptr && time->is_object() ? valueOf(*time, "completed") : Json();
}

// An empty name would be found at the end of any text, so it is reported as not found.
qsizetype lastOccurrence(const QString &text, const QString &name) {
  return name.isEmpty() ? -1 : text.lastIndexOf(name);
}

// Insertion sort: the rules form no strict weak order in every case, which std::sort would need.
void orderBy(QList<qsizetype> &items, const std::function<int(qsizetype, qsizetype)> &compare) {
  // An item moves forward only when it compares strictly before its neighbour, so undecided pairs
  // keep their order in `files`.
  for (qsizetype i = 1; i < items.size(); ++i) {
    for (qsizetype j = i; j > 0 && compare(items.at(j), items.at(j - 1)) < 0; --j) items.swapItemsAt(j, j - 1);
  }
}

// One side should be a candidate: candidates have a text path and digest, so two absent values
// can't match each other.
bool samePathAndDigest(const Json &a, const Json &b) {
  return valueOf(a, "path") == valueOf(b, "path") && valueOf(a, "sha256") == valueOf(b, "sha256");
}

}  // namespace

// The steps run in order: HTML ampersand, backslash escapes, percent runs. "plan\_v2.docx" becomes
// "plan_v2.docx".
QString WorkReportResult::normalized(const QString &text) {
  static const QRegularExpression escaped(QStringLiteral(R"(\\([\[\]() _]))"));
  // Takes neighbouring escapes as one run, because one character may span several bytes:
  // "%E6%96%87" is three bytes but the single character "文".
  static const QRegularExpression percentRun(QStringLiteral("(?:%[0-9a-fA-F]{2})+"));
  QString result = text;
  result.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  result.replace(escaped, QStringLiteral("\\1"));
  QString decoded;
  qsizetype from = 0;
  for (auto it = percentRun.globalMatch(result); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    decoded += QStringView(result).sliced(from, match.capturedStart() - from);
    const QByteArray bytes = QByteArray::fromPercentEncoding(match.captured().toLatin1());
    // Stateless makes a sequence cut off at the end of the run an error instead of being held back
    // for more input. A run with an error, such as "%FF", is put back as written.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    decoded += utf8.hasError() ? match.captured() : text;
    from = match.capturedEnd();
  }
  decoded += QStringView(result).sliced(from);
  return decoded;
}

int WorkReportResult::compareVersions(const QString &a, const QString &b) {
  static const QRegularExpression pattern(QStringLiteral(R"(\A(.*?)[-_ ]v([0-9]+)\.(docx|pptx|pdf)\z)"),
                                          QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch left = pattern.match(a);
  const QRegularExpressionMatch right = pattern.match(b);
  // The text before the version mark must match exactly, case and folder included, while the
  // extension isn't compared. Names that differ there, or have no mark, are left to the next rule.
  if (!left.hasMatch() || !right.hasMatch() || left.captured(1) != right.captured(1)) return 0;
  // Digit runs compared by value without overflow: drop leading zeros, then longer is larger.
  auto value = [](QString digits) {
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    return digits;
  };
  const QString x = value(left.captured(2));
  const QString y = value(right.captured(2));
  if (x == y) return 0;
  // "10" against "9" is decided by length, so v10 comes before v9; a plain string comparison would
  // reverse them. Strings of equal length compare digit by digit.
  const bool xHigher = x.size() != y.size() ? x.size() > y.size() : x > y;
  return xHigher ? -1 : 1;
}

// Works on the path of the current or retained report: "outputs/plan_v3.docx" gives 3. There is no
// revision without a report, without a mark, or when the number doesn't fit in 64 bits.
std::optional<qint64> WorkReportResult::fileRevision() const {
  static const QRegularExpression pattern(QStringLiteral(R"([-_ ]v([0-9]+)\.[^.]+\z)"),
                                          QRegularExpression::CaseInsensitiveOption);
  if (!report()) return std::nullopt;
  const QRegularExpressionMatch match = pattern.match(pathOf(*report()));
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 number = match.captured(1).toLongLong(&ok);
  return ok ? std::optional<qint64>(number) : std::nullopt;
}

// The steps pass positions in `files` along and copy entries into the members only near the end,
// so membership tests compare indices and not JSON. Later steps depend on earlier ones: the
// candidates limit every choice of report, and the retained report is looked for only when there
// is no current one.
WorkReportResult::WorkReportResult(const QList<Json> &files, const QList<Json> &messages,
                                   const std::optional<Json> &baseline, bool presentation) {
  const QString preferred = presentation ? QStringLiteral("pptx") : QStringLiteral("docx");
  const QList<Json> business = workBusinessMessages(messages);
  const std::optional<Json> finalMessage = workFinalMessage(messages);

  // 2. The answer.
  if (finalMessage) m_answer = visibleText(*finalMessage);

  // 3. The reference text: the answer and the files the latest turn produced.
  QString references = normalized(m_answer);
  // Stops at the newest user message, so files produced in earlier turns aren't taken as
  // references of this answer.
  for (qsizetype i = business.size() - 1; i >= 0 && roleOf(business.at(i)) != u"user"; --i) {
    const Json *parts = field(business.at(i), "parts");
    if (parts == nullptr || !parts->is_array()) continue;
    for (const Json &part : *parts) {
      if (!part.is_object()) continue;
      const QString type = textOf(field(part, "type"));
      if (type == u"file" || type == u"artifact") {
        collectReferences(part, references);
      } else if (type == u"tool") {
        const Json *state = field(part, "state");
        // Output of a tool that failed or is still running doesn't count as a reference.
        if (state != nullptr && state->is_object() && textOf(field(*state, "status")) == u"completed") {
          if (const Json *metadata = field(*state, "metadata")) collectReferences(*metadata, references);
        }
      }
    }
  }

  // 4. Baseline files, only for the prompt they were saved with.
  const Json *baselineFiles = nullptr;
  if (baseline && baseline->is_object()) {
    Json lastUserId;
    for (qsizetype i = business.size() - 1; i >= 0; --i) {
      if (roleOf(business.at(i)) == u"user") {
        lastUserId = valueOf(valueOf(business.at(i), "info"), "id");
        break;
      }
    }
    const Json *stored = field(*baseline, "files");
    // Digests saved for another prompt would show files changed in other turns as changed now, so
    // they are ignored. The baseline's "lastReport" is still used in step 10, whatever its message
    // id.
    if (valueOf(*baseline, "messageId") == lastUserId && stored != nullptr && stored->is_object()) baselineFiles = stored;
  }
  // True for a file that is new since the baseline or has another digest. Without a usable
  // baseline it is false for every file, which means unknown, not unchanged.
  const auto changed = [&](qsizetype index) {
    if (baselineFiles == nullptr) return false;
    const Json *before = json::find(*baselineFiles, pathOf(files.at(index)).toStdString());
    return before == nullptr || *before != valueOf(files.at(index), "sha256");
  };

  // 5. Candidates.
  QList<qsizetype> candidates;
  for (qsizetype i = 0; i < files.size(); ++i) {
    const Json &entry = files.at(i);
    const QString path = pathOf(entry);
    const QString extension = extensionOf(path);
    const Json *bytes = field(entry, "bytes");
    // An empty file is no report, and the digest is required because change detection and the
    // match with an earlier report rest on it. ".." rules a path out wherever it stands, even
    // inside a file name.
    if (path.startsWith(u"outputs/") && !path.contains(u"..") &&
        (extension == u"docx" || extension == u"pptx" || extension == u"pdf") && bytes != nullptr &&
        bytes->is_number() && bytes->get<double>() > 0 && isText(field(entry, "sha256"))) {
      candidates.append(i);
    }
  }

  // 6 and 7. Mentioned candidates.
  QList<qsizetype> mentioned;
  // Without a final answer nothing is mentioned, so there is no current report while a turn is
  // unfinished.
  if (finalMessage) {
    for (const qsizetype i : candidates) {
      if (occursIn(references, files.at(i))) mentioned.append(i);
    }
    // When the references name no candidate, a file changed since the prompt can stand in, but
    // only if the choice is clear: one changed file of the preferred type, else one changed file
    // in all. With a.docx and a.pdf changed in a document session, a.docx is taken; with two
    // changed .docx files nothing is.
    if (mentioned.isEmpty() && baselineFiles != nullptr) {
      QList<qsizetype> changedOnes;
      for (const qsizetype i : candidates) {
        if (changed(i)) changedOnes.append(i);
      }
      QList<qsizetype> preferredOnes;
      for (const qsizetype i : changedOnes) {
        if (pathOf(files.at(i)).endsWith(u'.' + preferred)) preferredOnes.append(i);
      }
      if (preferredOnes.size() == 1) {
        mentioned = preferredOnes;
      } else if (changedOnes.size() == 1) {
        mentioned = changedOnes;
      }
    }
  }

  // 8. Order, the first deciding rule winning.
  const auto byPreferred = [&](const QString &a, const QString &b) {
    const bool x = a.endsWith(u'.' + preferred);
    const bool y = b.endsWith(u'.' + preferred);
    return x == y ? 0 : (x ? -1 : 1);
  };
  const auto byMention = [&](const QString &text, qsizetype a, qsizetype b) {
    const qsizetype x = lastOccurrence(text, lastSegment(pathOf(files.at(a))));
    const qsizetype y = lastOccurrence(text, lastSegment(pathOf(files.at(b))));
    // The file named later in the text comes first. One that isn't named gets -1 and goes behind
    // those that are.
    return x == y ? 0 : (x > y ? -1 : 1);
  };
  // Changed files come first, then the preferred type, the higher version and the later mention.
  // In a document session without a baseline, a_v2.docx, a_v3.docx and a_v3.pdf are ordered
  // a_v3.docx, a_v2.docx, a_v3.pdf, because type is decided before version.
  orderBy(mentioned, [&](qsizetype a, qsizetype b) {
    if (baselineFiles != nullptr && changed(a) != changed(b)) return changed(a) ? -1 : 1;
    const QString pa = pathOf(files.at(a));
    const QString pb = pathOf(files.at(b));
    if (const int rule = byPreferred(pa.toLower(), pb.toLower())) return rule;
    if (const int rule = compareVersions(pa, pb)) return rule;
    return byMention(m_answer, a, b);
  });

  // 9. The current report.
  const std::optional<qsizetype> current = mentioned.isEmpty() ? std::nullopt : std::optional(mentioned.first());

  // 10. The earlier report.
  std::optional<Json> earlier;
  if (baseline && baseline->is_object()) {
    if (const Json *last = field(*baseline, "lastReport"); last != nullptr && !last->is_null()) earlier = *last;
  }
  // Only with neither a current nor a saved report are older answers searched, newest first. The
  // first completed one that names a candidate wins.
  if (!current && !earlier) {
    for (qsizetype i = business.size() - 1; i >= 0; --i) {
      const Json &message = business.at(i);
      if (finalMessage && i == business.size() - 1) continue;  // the final message is the last one
      if (!_workCompletedMessage(&message) || _workTurnHasPendingTools({message})) continue;
      const QString text = normalized(visibleText(message));
      QList<qsizetype> hits;
      for (const qsizetype c : candidates) {
        if (occursIn(text, files.at(c))) hits.append(c);
      }
      if (hits.isEmpty()) continue;
      orderBy(hits, [&](qsizetype a, qsizetype b) {
        const QString pa = pathOf(files.at(a));
        const QString pb = pathOf(files.at(b));
        if (const int rule = byPreferred(pa, pb)) return rule;
        if (const int rule = compareVersions(pa, pb)) return rule;
        return byMention(text, a, b);
      });
      // Builds the fields that steps 11 to 16 read from a saved "lastReport": path, digest,
      // "formats" and "completedAt". Both sources can then be handled alike.
      Json report = files.at(hits.first());
      Json formats = Json::array();
      for (qsizetype h = 1; h < hits.size(); ++h) formats.push_back(files.at(hits.at(h)));
      report["formats"] = std::move(formats);
      report["completedAt"] = completedOf(message);
      earlier = std::move(report);
      break;
    }
  }

  // 11. The retained report.
  std::optional<qsizetype> retained;
  if (!current && earlier && earlier->is_object()) {
    for (const qsizetype c : candidates) {
      // Path and digest must both match, so an earlier report that was since overwritten or
      // removed isn't retained.
      if (samePathAndDigest(files.at(c), *earlier)) {
        retained = c;
        break;
      }
    }
  }

  // 12 to 15. Formats, previous files and other work files.
  const std::optional<qsizetype> report = current ? current : retained;
  const QString stem = report ? stemOf(pathOf(files.at(*report))) : QString();
  QList<qsizetype> formats;
  if (report) {
    for (const qsizetype c : candidates) {
      // Another format shares the full path up to the extension: "outputs/a_v3.pdf" goes with
      // "outputs/a_v3.docx", but "outputs/a_v2.pdf" doesn't.
      if (c == *report || stemOf(pathOf(files.at(c))) != stem) continue;
      bool belongs = false;
      // Beside a current report, a file of the same stem must be mentioned or changed, so a stale
      // PDF of the same name isn't offered as its format. Beside a retained one, the formats
      // recorded with it decide, again by path and digest. `earlier` is sure to be set there,
      // because `retained` comes from it.
      if (current) {
        belongs = mentioned.contains(c) || (baselineFiles != nullptr && changed(c));
      } else if (const Json *listed = field(*earlier, "formats"); listed != nullptr && listed->is_array()) {
        belongs = std::any_of(listed->begin(), listed->end(), [&](const Json &item) {
          return item.is_object() && samePathAndDigest(item, files.at(c));
        });
      }
      if (belongs) formats.append(c);
    }
  }
  // Each candidate but the report lands in exactly one of the two lists. Without a report
  // `formats` is empty, so they all count as previous files.
  for (const qsizetype c : candidates) {
    if (report && c == *report) continue;
    if (formats.contains(c)) m_formats.append(files.at(c));
    else m_previous.append(files.at(c));
  }
  for (qsizetype i = 0; i < files.size(); ++i) {
    // Takes what step 5 turned away under "outputs/", such as other file types and empty files.
    // Files outside that folder appear in no list.
    if (pathOf(files.at(i)).startsWith(u"outputs/") && !candidates.contains(i)) m_other.append(files.at(i));
  }
  if (current) m_current = files.at(*current);
  if (retained) m_retained = files.at(*retained);

  // 16. When the report was completed.
  if (retained && earlier && earlier->is_object()) {
    m_completedAt = valueOf(*earlier, "completedAt");
  } else if (finalMessage) {
    const Json *info = field(*finalMessage, "info");
    const Json *time = info != nullptr ? field(*info, "time") : nullptr;
    if (time != nullptr && time->is_object()) m_completedAt = valueOf(*time, "completed");
  }
}

}  // namespace veltro::work
