// AI result archive and secondary knowledge-base submissions, with the cleaning of every text and
// map they send.

#include "chat/services/chat_api.h"

#include "foundation/crypto/crypto.h"
#include "foundation/text/date_time.h"
#include "foundation/text/text_patterns.h"
#include "api/api_endpoint_support.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

using api::ApiException;
using api::ApiService;
using api::QueryParameters;
namespace fileapi = api::fileapi;

using namespace std::chrono_literals;

namespace {

using fileapi::utf8;

QString mark() {
  return QString::fromUtf16(ChatApi::kRedactionMark);
}

QString space() {
  return text::kEcmaSpace.toString();
}

// Unlike space(), which stands alone and takes a quantifier, this text is always placed between
// square brackets with other characters, so the two must not be swapped.
QString spaceClass() {
  return text::kEcmaSpaceClass.toString();
}

// There is no leading word boundary here, so in "xBearer abc" the match starts at the B.
// _sanitizeSensitiveText runs this after redactCredentials, whose own bearer pattern does ask for
// a boundary, and so catches what that pass leaves.
const QRegularExpression &bearerTokenPattern() {
  static const QRegularExpression pattern =
      text::ecmaRegex(QStringLiteral("Bearer") + space() + QStringLiteral("+[A-Za-z0-9._~+/=-]+"), true);
  return pattern;
}

// A link ends at whitespace, at a closing bracket or at full-width punctuation, so the rest of a
// Chinese sentence that follows a link without a space is not taken into it.
const QRegularExpression &urlPattern() {
  static const QRegularExpression pattern =
      text::ecmaRegex(QStringLiteral("https?://[^") + spaceClass() + QStringLiteral("，。；、)）\\]】>]+"), true);
  return pattern;
}

// Eleven digits, the first 1 and the second 3 to 9. The word boundaries keep longer numbers out:
// 13800000000 matches, the twelve digits 138000000001 do not.
const QRegularExpression &phonePattern() {
  static const QRegularExpression pattern = text::ecmaRegex(QStringLiteral("\\b1[3-9]\\d{9}\\b"));
  return pattern;
}

// Shared by the assignment and the bare-value pattern. Cookie, password and token are added only
// to the assignment pattern, which needs a colon or an equals sign, so prose such as "password
// requirements" passes unchanged.
const QString kCredentialKeys =
    QStringLiteral("authorization|api[_-]?key|apikey|secret|access[_-]?key|refresh[_-]?token|session|set-cookie");

// The Bearer alternative must come first. With the plain one in front, "authorization: Bearer abc"
// would match only up to the word Bearer, and the token after it would stay in the text. The value
// ends at whitespace or at a comma or semicolon, ASCII or full-width.
QString credentialValue() {
  return QStringLiteral("(Bearer") + space() + QStringLiteral("+[^") + spaceClass() + QStringLiteral(",，;；]+|[^") +
         spaceClass() + QStringLiteral(",，;；]+)");
}

const QRegularExpression &credentialAssignmentPattern() {
  static const QRegularExpression pattern = text::ecmaRegex(
      QStringLiteral("\\b(") + kCredentialKeys + QStringLiteral("|cookie|password|token)\\b") + space() +
          QStringLiteral("*[:=]") + space() + QStringLiteral("*") + credentialValue(),
      true);
  return pattern;
}

// Matches a key followed by its value with only whitespace between them. As no separator marks the
// value, it must have at least eight characters from the token alphabet: "secret abcdefgh"
// matches, "secret abc" does not.
const QRegularExpression &credentialBareValuePattern() {
  static const QRegularExpression pattern = text::ecmaRegex(
      QStringLiteral("\\b(") + kCredentialKeys + QStringLiteral(")\\b") + space() + QStringLiteral("+(Bearer") +
          space() + QStringLiteral("+[^") + spaceClass() + QStringLiteral(",，;；]+|[A-Za-z0-9._~+/=-]{8,})"),
      true);
  return pattern;
}

const QRegularExpression &secondaryKbBearerTokenPattern() {
  static const QRegularExpression pattern =
      text::ecmaRegex(QStringLiteral("\\bBearer") + space() + QStringLiteral("+[A-Za-z0-9._~+/=-]+"), true);
  return pattern;
}

// Replaces every match with what `replacement` makes of it.
template <typename Replacement>
QString replaceEach(const QString &input, const QRegularExpression &pattern, Replacement replacement) {
  QString output;
  // End of the last match in the input. Offsets refer to the input, which is never changed, so a
  // replacement of another length cannot shift them. For "a token=x b" the match covers 2 to 9: "a
  // " is copied, the replacement is added, and " b" follows after the loop. Without a match the
  // whole input is copied.
  qsizetype last = 0;
  auto it = pattern.globalMatch(input);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    output += QStringView(input).mid(last, match.capturedStart() - last);
    output += replacement(match);
    last = match.capturedEnd();
  }
  output += QStringView(input).mid(last);
  return output;
}

// Three passes, each on the result of the one before. The key name is kept so that the reader sees
// what was removed: "token=abc;next" becomes "token: ", the mark, then ";next". The separator is
// always rewritten as a colon and a space. The last pass takes bearer tokens that no key precedes.
QString redactCredentials(const QString &line) {
  QString result = replaceEach(line, credentialAssignmentPattern(), [](const QRegularExpressionMatch &m) -> QString {
    return m.captured(1) + QStringLiteral(": ") + mark();
  });
  result = replaceEach(result, credentialBareValuePattern(), [](const QRegularExpressionMatch &m) -> QString {
    return m.captured(1) + u' ' + mark();
  });
  return replaceEach(result, secondaryKbBearerTokenPattern(), [](const QRegularExpressionMatch &) -> QString { return mark(); });
}

// Links keep only their address: every query and fragment goes, whether or not there is a query.
QString stripLinkQueries(const QString &text) {
  return replaceEach(text, urlPattern(), [](const QRegularExpressionMatch &m) -> QString {
    const QString link = m.captured(0);
    const qsizetype cut = link.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    // The cut falls at whichever of "?" and "#" comes first, and the sign itself goes too. A link
    // with neither gives -1 and is returned whole.
    return cut >= 0 ? link.left(cut) : link;
  });
}

QString redactPhones(const QString &text) {
  return replaceEach(text, phonePattern(), [](const QRegularExpressionMatch &) -> QString { return mark(); });
}

// Evidence maps keep their shape and types; only keys that name credentials are dropped and texts
// are cleaned.
Json sanitizeEvidenceValue(const Json &value) {
  if (value.is_string()) return utf8(ChatApi::_sanitizeSensitiveText(json::qstr(value.get<std::string>())));
  if (value.is_array()) {
    Json list = Json::array();
    for (const Json &item : value) list.push_back(sanitizeEvidenceValue(item));
    return list;
  }
  if (value.is_object()) {
    Json map = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // The key is trimmed for the test only; a kept entry goes in under its key as it came.
      // Dropping a key drops everything below it, as the recursion is never entered.
      if (ChatApi::_isSensitiveSecondaryKbSourceRefKey(json::qstr(it.key()).trimmed())) continue;
      map[it.key()] = sanitizeEvidenceValue(it.value());
    }
    return map;
  }
  // Numbers, booleans and null come through unchanged, whereas _sanitizeSecondaryKbSourceRef turns
  // scalars into text.
  return value;
}

// A UTC time is written as UTC. A time with any other spec is first converted to local time, which
// keeps the moment and changes only how it is expressed.
QString isoText(const QDateTime &value) {
  if (value.timeSpec() == Qt::UTC) return time::toIsoUtc(value);
  return time::toIsoLocal(value.toLocalTime());
}

double clampedNumber(double value, double high) {
  // NaN has to be caught before the clamp: all comparisons with it are false, so std::clamp would
  // hand it back. Infinity needs no case of its own, as it clamps to the upper bound. The bound
  // must not be below zero.
  if (std::isnan(value)) return 0.0;
  return std::clamp(value, 0.0, high);
}

// All parameters are taken by value because the callers are plain functions that return this task
// at once; references to their locals would dangle when the coroutine resumes after the request.
// The label is used only in the log line of _handleSecondaryKbResponse.
QCoro::Task<Json> submitCandidate(ApiService api, QString fileName, std::optional<QString> contextId, Json body,
                                  QString label) {
  const net::HttpResponse response =
      co_await api._send("POST", ApiService::endpointUrl(fileName), api._headersWithOptionalIdentityContext(contextId),
                         ApiService::jsonBody(body), fileapi::limit(12s), fileapi::kNetworkFailure);
  co_return ChatApi::_handleSecondaryKbResponse(response, label);
}

}  // namespace

QString ChatApi::_sanitizeSensitiveText(const QString &text) {
  // Link queries go first and whole: a credential inside one must not leave half a link behind.
  const QString withoutCredentials = replaceEach(redactCredentials(stripLinkQueries(text)), bearerTokenPattern(),
                                                [](const QRegularExpressionMatch &) -> QString { return mark(); });
  // Phones are searched in what is left of a link as well, so a number in the path of a link is
  // replaced even though the link itself stays.
  return redactPhones(withoutCredentials);
}

QString ChatApi::_sanitizeAiResultArchiveText(const QString &text) {
  const QString trimmedText = text.trimmed();
  if (trimmedText.isEmpty()) return {};
  return _sanitizeSensitiveText(trimmedText);
}

// The key is lower-cased and stripped of whitespace, underscores and hyphens, so "User_ID",
// "user-id" and "userId" all compare as "userid". The two endings are tested at the tail only,
// while the listed words match anywhere: "previewUrl" is refused because it contains "preview".
bool ChatApi::_isForbiddenAiResultArchiveClientKey(const QString &key) {
  QString compact = key.toLower();
  compact.remove(QRegularExpression(QStringLiteral("[") + spaceClass() + QStringLiteral("_-]")));
  if (compact.endsWith(u"userid") || compact.endsWith(u"actions")) return true;
  static const QStringList kForbidden{QStringLiteral("role"),          QStringLiteral("owner"),
                                      QStringLiteral("permission"),    QStringLiteral("token"),
                                      QStringLiteral("password"),      QStringLiteral("secret"),
                                      QStringLiteral("authorization"), QStringLiteral("bearer"),
                                      QStringLiteral("cookie"),        QStringLiteral("phone"),
                                      QStringLiteral("mobile"),        QStringLiteral("preview"),
                                      QStringLiteral("download")};
  return std::any_of(kForbidden.begin(), kForbidden.end(), [&](const QString &word) { return compact.contains(word); });
}

// Rebuilds the map with trimmed keys and with text in place of every scalar. Entries with nothing
// left are omitted, from the inside out: in {"a": {"token": "x"}} the inner map becomes empty, so
// "a" goes as well. Anything but an object gives an empty object. If two keys are equal after
// trimming, the one visited later wins.
Json ChatApi::_sanitizeAiResultArchiveMap(const Json &map) {
  Json result = Json::object();
  if (!map.is_object()) return result;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QString key = json::qstr(it.key()).trimmed();
    if (key.isEmpty() || _isForbiddenAiResultArchiveClientKey(key)) continue;
    const Json &value = it.value();
    if (value.is_object()) {
      Json cleaned = _sanitizeAiResultArchiveMap(value);
      if (!cleaned.empty()) result[utf8(key)] = std::move(cleaned);
    } else if (value.is_array()) {
      Json items = Json::array();
      for (const Json &item : value) {
        // Objects inside arrays are dropped whole, not cleaned, so structured data has to sit
        // under a key to be kept.
        if (item.is_null() || item.is_object()) continue;
        const QString cleaned = _sanitizeAiResultArchiveText(json::textOf(item));
        if (!cleaned.isEmpty()) items.push_back(utf8(cleaned));
      }
      if (!items.empty()) result[utf8(key)] = std::move(items);
    } else if (!value.is_null()) {
      const QString cleaned = _sanitizeAiResultArchiveText(json::textOf(value));
      if (!cleaned.isEmpty()) result[utf8(key)] = utf8(cleaned);
    }
  }
  return result;
}

// Used for both evidence and source references. It is narrower than the archive test: "phone" or
// "owner" pass here, as do "conversation_id" and the other keys that
// buildSecondaryKbFeedbackSourceRef writes.
bool ChatApi::_isSensitiveSecondaryKbSourceRefKey(const QString &key) {
  const QString lower = key.toLower();
  static const QStringList kWords{QStringLiteral("token"),         QStringLiteral("password"),
                                  QStringLiteral("secret"),        QStringLiteral("authorization"),
                                  QStringLiteral("bearer"),        QStringLiteral("cookie")};
  if (std::any_of(kWords.begin(), kWords.end(), [&](const QString &word) { return lower.contains(word); })) return true;
  QString underscored = lower;
  // Whitespace and hyphens become underscores so that one spelling covers the variants: "API-Key"
  // and "api key" both read "api_key".
  underscored.replace(QRegularExpression(QStringLiteral("[") + spaceClass() + QStringLiteral("-]")), QStringLiteral("_"));
  if (underscored.contains(u"api_key") || underscored.contains(u"apikey") || underscored.contains(u"access_key")) {
    return true;
  }
  // "session" is not matched anywhere in the key, only as the whole key or in these endings.
  // "chat_session_id" is sensitive, "session_count" is not.
  return lower == u"session" || lower.endsWith(u"_session") || lower.endsWith(u"session_id");
}

Json ChatApi::_sanitizeSecondaryKbSourceRef(const Json &map) {
  Json result = Json::object();
  if (!map.is_object()) return result;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QString key = json::qstr(it.key()).trimmed();
    if (key.isEmpty() || _isSensitiveSecondaryKbSourceRefKey(key)) continue;
    const Json &value = it.value();
    if (value.is_object()) {
      Json cleaned = _sanitizeSecondaryKbSourceRef(value);
      if (!cleaned.empty()) result[utf8(key)] = std::move(cleaned);
    } else if (value.is_array()) {
      // Kept even when nothing is left in it.
      Json items = Json::array();
      for (const Json &item : value) {
        if (item.is_object()) continue;
        // A null item becomes an empty text and is dropped below. The trim there is only a test,
        // so a kept item retains its outer spaces, unlike scalars, which are trimmed before
        // cleaning.
        const QString cleaned = _sanitizeSensitiveText(item.is_null() ? QString() : json::textOf(item));
        if (!cleaned.trimmed().isEmpty()) items.push_back(utf8(cleaned));
      }
      // For {"tags": [null, " "]} the result is {"tags": []}. A map that holds such an array is
      // therefore not empty, and its parent keeps it.
      result[utf8(key)] = std::move(items);
    } else if (!value.is_null()) {
      const QString cleaned = _sanitizeSensitiveText(json::textOf(value).trimmed());
      if (!cleaned.isEmpty()) result[utf8(key)] = utf8(cleaned);
    }
  }
  return result;
}

// Each line is cleaned by itself, so a match cannot run over a line break, and lines that end up
// blank disappear. Only the credential passes run here; links and phones are handled when
// buildSecondaryKbCandidateSubmitPayload cleans the evidence map.
QString ChatApi::sanitizeSecondaryKbEvidenceText(const QString &text) {
  const QString trimmedText = text.trimmed();
  if (trimmedText.isEmpty()) return {};
  QStringList kept;
  for (const QString &line : trimmedText.split(QRegularExpression(QStringLiteral("\\r?\\n")))) {
    const QString cleaned = redactCredentials(line).trimmed();
    if (!cleaned.isEmpty()) kept.append(cleaned);
  }
  return kept.join(u'\n').trimmed();
}

// Trimmed before hashing, so "a" and " a\n" get the same hash. An empty text is hashed too and
// never gives an empty result.
QString ChatApi::buildSecondaryKbTextHash(const QString &text) {
  return QStringLiteral("sha256:") + crypto::sha256Hex(text.trimmed().toUtf8());
}

// The question and the answer enter the reference only as hashes. Both hashes are always present,
// while the other fields are left out when blank.
Json ChatApi::buildSecondaryKbFeedbackSourceRef(const QString &answer, const Json &context,
                                                const QString &messageId, const QString &question,
                                                const QString &screen, const std::optional<QString> &conversationId,
                                                const std::optional<QString> &clientTurnId,
                                                const QString &feedbackType) {
  Json ref = Json::object();
  const auto put = [&ref](const char *key, const QString &value) {
    if (!value.isEmpty()) ref[key] = utf8(value);
  };
  put("feedback_type", feedbackType.trimmed());
  put("screen", screen.trimmed());
  put("conversation_id", fileapi::trimmed(conversationId));
  // messageId stands in only when no clientTurnId was given at all. One that is given but blank
  // leaves the key out.
  put("client_turn_id", clientTurnId ? clientTurnId->trimmed() : messageId);
  put("question_hash", buildSecondaryKbTextHash(question));
  put("answer_hash", buildSecondaryKbTextHash(answer));
  Json cleanedContext = _sanitizeSecondaryKbSourceRef(context);
  if (!cleanedContext.empty()) ref["context"] = std::move(cleanedContext);
  return ref;
}

// Several neighbouring parameters share a type, with payload, scope and sourceRef in a row and
// summary before title, so a swapped argument compiles without complaint. The three texts are
// always sent, even when empty; contextId is sent only when it is not blank.
Json ChatApi::buildAiResultArchiveCandidateSubmitPayload(const QString &content,
                                                         const std::optional<QString> &contextId,
                                                         const Json &payload, const Json &scope,
                                                         const Json &sourceRef, const QString &summary,
                                                         const QString &title) {
  Json body = Json::object();
  body["action"] = "submit";
  body["title"] = utf8(_sanitizeAiResultArchiveText(title));
  body["summary"] = utf8(_sanitizeAiResultArchiveText(summary));
  body["content"] = utf8(_sanitizeAiResultArchiveText(content));
  body["payload"] = _sanitizeAiResultArchiveMap(payload);
  body["sourceRef"] = _sanitizeAiResultArchiveMap(sourceRef);
  body["scope"] = _sanitizeAiResultArchiveMap(scope);
  body["sourceModule"] = "expert_chat";
  const QString context = fileapi::trimmed(contextId);
  if (!context.isEmpty()) body["contextId"] = utf8(context);
  return body;
}

Json ChatApi::buildSecondaryKbCandidateSubmitPayload(const QString &answer, const Json &evidence,
                                                     const QDateTime &observedAt, const QDateTime &producedAt,
                                                     double confidence, double priorityScore,
                                                     const QString &question, const Json &sourceRef) {
  Json body = Json::object();
  body["source_type"] = "app_ai_answer_feedback";
  // Whatever the caller built, nothing leaves the client uncleaned.
  body["source_ref_json"] = _sanitizeSecondaryKbSourceRef(sourceRef);
  body["question"] = utf8(_sanitizeSensitiveText(question.trimmed()));
  body["answer"] = utf8(_sanitizeSensitiveText(answer.trimmed()));
  // The receiver always gets an object: evidence of any other type, an array included, is replaced
  // by an empty one.
  body["evidence_json"] = evidence.is_object() ? sanitizeEvidenceValue(evidence) : Json::object();
  body["status"] = "pending";
  body["authority_level"] = "user_observed";
  // Out-of-range scores are pulled in, not refused: a confidence of 1.7 is sent as 1.0 and a
  // priority of 140 as 100.0.
  body["confidence"] = clampedNumber(confidence, 1.0);
  body["priority_score"] = clampedNumber(priorityScore, 100.0);
  body["observed_at"] = utf8(isoText(observedAt));
  body["produced_at"] = utf8(isoText(producedAt));
  return body;
}

QCoro::Task<Json> ChatApi::submitAiResultArchiveCandidate(QString content, std::optional<QString> contextId,
                                                          Json payload, Json scope, Json sourceRef, QString summary,
                                                          QString title) const {
  // The co_return that is never reached makes this lambda a coroutine. The exception is therefore
  // stored in the returned task and appears when the caller awaits it, just as a failed request
  // would, and not at the call itself.
  const auto fail = [](const QString &message) -> QCoro::Task<Json> {
    throw ApiException(message, 0);
    co_return Json();
  };
  if (title.trimmed().isEmpty()) return fail(QStringLiteral("缺少归档候选标题"));
  // A title is always required. Of the rest one is enough: a summary, a content or an object
  // payload with at least one entry.
  const bool payloadEmpty = !payload.is_object() || payload.empty();
  if (summary.trimmed().isEmpty() && content.trimmed().isEmpty() && payloadEmpty) {
    return fail(QStringLiteral("缺少归档候选内容"));
  }
  // The body must be built before the return below, which moves contextId away.
  Json body = buildAiResultArchiveCandidateSubmitPayload(content, contextId, payload, scope, sourceRef, summary, title);
  return submitCandidate(m_core, QStringLiteral("ai_result_archive_candidates.php"), std::move(contextId),
                         std::move(body), QStringLiteral("SubmitAiResultArchiveCandidate"));
}

QCoro::Task<Json> ChatApi::submitSecondaryKbCandidate(QString answer, std::optional<QString> contextId,
                                                      Json evidence, QDateTime observedAt, QDateTime producedAt,
                                                      double confidence, double priorityScore, QString question,
                                                      Json sourceRef) const {
  const auto fail = [](const QString &message) -> QCoro::Task<Json> {
    throw ApiException(message, 0);
    co_return Json();
  };
  if (question.trimmed().isEmpty()) return fail(QStringLiteral("缺少候选问题"));
  if (answer.trimmed().isEmpty()) return fail(QStringLiteral("缺少候选答案"));
  Json body = buildSecondaryKbCandidateSubmitPayload(answer, evidence, observedAt, producedAt, confidence,
                                                     priorityScore, question, sourceRef);
  return submitCandidate(m_core, QStringLiteral("secondary_kb_candidate_submit.php"), std::move(contextId),
                         std::move(body), QStringLiteral("SubmitSecondaryKbCandidate"));
}

Json ChatApi::_handleSecondaryKbResponse(const net::HttpResponse &response, const QString &label) {
  std::optional<Json> decoded;
  if (const std::optional<QString> text = response.decodedText()) decoded = json::tryParse(text->toUtf8());
  if (!decoded) {
    // A 404 whose body is not JSON is reported as the feature not being open yet. A 404 that
    // carries a JSON object takes the ordinary error path at the end.
    if (response.status == 404) throw ApiException(QStringLiteral("AI 经验确认暂未开放"), 404);
    throw ApiException(QStringLiteral("服务器返回内容解析失败"), 0);
  }
  if (!decoded->is_object()) throw ApiException(kit::texts::unreadableReply(), 0);
  const Json &reply = *decoded;
  // A successful status alone is not enough; the body must say what happened.
  // {"status":"ok","data":{"id":7}} gives {"id":7}, and a missing or non-object data gives an
  // empty object.
  if (response.status >= 200 && response.status <= 299) {
    const Json *status = json::find(reply, "status");
    if (status != nullptr && status->is_string() && *status == "error") {
      ApiService::buildApiExceptionFromPayload(reply, response.status)->raise();
    }
    if (status != nullptr && status->is_string() && *status == "ok") {
      const Json *data = json::find(reply, "data");
      return (data != nullptr && data->is_object()) ? *data : Json::object();
    }
    // Replies without a deciding status are accepted if ok is the boolean true or enabled is the
    // boolean false, and are returned whole. A switched-off feature is thus a normal result that
    // the caller has to look for. The text "true" does not count and ends in the exception below.
    const Json *ok = json::find(reply, "ok");
    const Json *enabled = json::find(reply, "enabled");
    if ((ok != nullptr && ok->is_boolean() && ok->get<bool>()) ||
        (enabled != nullptr && enabled->is_boolean() && !enabled->get<bool>())) {
      return reply;
    }
    throw ApiException(kit::texts::unreadableReply(), 0);
  }
  if (response.status == 401) throw api::AuthException(QStringLiteral("登录状态已失效 (401)"));
  // Only the kind of failure is written: the reply may repeat what the user submitted.
  const Json *code = json::firstNonNull(reply, {"code", "error_code", "errorCode"});
  QString codeText = code != nullptr && (code->is_number_integer() || code->is_string()) ? json::toText(code) : QString();
  static const QRegularExpression kCodeShape(QStringLiteral("^[A-Za-z0-9_.-]{1,40}$"));
  // A code is logged only if it is 1 to 40 letters, digits, underscores, dots or hyphens. A
  // sentence with spaces, or no code at all, is logged as "-".
  if (!kCodeShape.match(codeText).hasMatch()) codeText = QStringLiteral("-");
  qCDebug(lcFileApi).noquote() << label << "failed with status" << response.status << "code" << codeText;
  ApiService::buildApiExceptionFromPayload(reply, response.status)->raise();
  throw ApiException(kit::texts::requestFailed(), response.status);  // not reached: raise() throws
}

}  // namespace veltro::chat
