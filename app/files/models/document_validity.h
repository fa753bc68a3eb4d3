#pragma once
// The validity record of a stored document, as the server sends it inside file rows, upload history
// rows and citation items: when it takes effect, expires or was repealed, who said so, and how AI
// retrieval must rank it. Read-only values; every derived property is computed on each call, so the
// ones that look at the expiry follow the clock (pass `now` to pin it, an invalid time means now).

#include "foundation/json/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::files {

struct DocumentValidityEvidence {
  QString field;
  QString value;
  QString text;

  [[nodiscard]] bool hasDisplayData() const { return !field.isEmpty() || !value.isEmpty() || !text.isEmpty(); }
  [[nodiscard]] static DocumentValidityEvidence fromJson(const Json &json);
  friend bool operator==(const DocumentValidityEvidence &, const DocumentValidityEvidence &) = default;
};

struct DocumentValidityRecognition {
  QString schemaVersion;
  QString documentType;
  bool defaultLongTerm = false;
  bool longTermDetected = false;
  std::optional<double> confidence;
  QList<DocumentValidityEvidence> evidence;

  [[nodiscard]] bool hasDisplayData() const;
  // An object, or a text holding a JSON object; anything else gives the empty recognition.
  [[nodiscard]] static DocumentValidityRecognition fromJson(const Json &json);
  friend bool operator==(const DocumentValidityRecognition &, const DocumentValidityRecognition &) = default;
};

struct DocumentValidity {
  std::optional<QString> effectiveAt;
  std::optional<QString> expiresAt;
  std::optional<QString> repealedAt;
  QString validityStatus = QStringLiteral("long_term");
  QString source = QStringLiteral("none");
  QString note;
  std::optional<bool> isCurrentlyEffective;
  std::optional<QString> updatedAt;
  std::optional<QString> serverStatusLabel;
  std::optional<qint64> serverRetrievalPriority;
  std::optional<QString> serverRetrievalPriorityLabel;
  std::optional<QString> serverRetrievalPriorityReason;
  std::optional<QString> sortTimestamp;
  QString citationWarning;
  DocumentValidityRecognition recognition;

  // Status "long_term", source "none", everything else empty or absent.
  [[nodiscard]] static DocumentValidity longTermDefault() { return {}; }
  // Never fails: anything but an object gives longTermDefault().
  [[nodiscard]] static DocumentValidity fromJson(const Json &json);

  // ---- Predicates ----
  [[nodiscard]] bool isRepealed() const;
  [[nodiscard]] bool isExpired(const QDateTime &now = {}) const;
  [[nodiscard]] bool isLongTermEffective() const;
  [[nodiscard]] bool defaultedToLongTerm() const { return isLongTermEffective(); }
  [[nodiscard]] bool shouldAvoidCitation(const QDateTime &now = {}) const { return isExpired(now) || isRepealed(); }
  [[nodiscard]] bool isManual() const;
  [[nodiscard]] bool isAiRecognized() const;

  // ---- Retrieval ladder (a server value wins, per property) ----
  [[nodiscard]] qint64 retrievalPriority(const QDateTime &now = {}) const;
  [[nodiscard]] QString retrievalPriorityLabel(const QDateTime &now = {}) const;
  [[nodiscard]] QString retrievalPriorityReason(const QDateTime &now = {}) const;

  // ---- Labels and lines ----
  [[nodiscard]] QString statusLabel(const QDateTime &now = {}) const;
  [[nodiscard]] QString userFacingReason(const QDateTime &now = {}) const;
  [[nodiscard]] QString sourceLabel() const;
  [[nodiscard]] QString validityBasisLabel() const;
  [[nodiscard]] std::optional<QString> formattedEffectiveAt() const;
  [[nodiscard]] std::optional<QString> formattedExpiresAt() const;
  [[nodiscard]] std::optional<QString> formattedRepealedAt() const;
  [[nodiscard]] QString timelineText() const;
  [[nodiscard]] QString compactText(const QDateTime &now = {}) const;
  [[nodiscard]] QString retrievalCompactText(const QDateTime &now = {}) const;
  [[nodiscard]] QString userFacingBasisText() const;
  [[nodiscard]] QString retrievalTimeBasisText() const;
  [[nodiscard]] QStringList userFacingPreviewLines(const QDateTime &now = {}) const;

  // ---- Readers of the record's values, also used on their own ----
  [[nodiscard]] static std::optional<QString> _nullableString(const Json *value);
  [[nodiscard]] static std::optional<bool> _nullableBool(const Json *value);
  [[nodiscard]] static std::optional<qint64> _nullableInt(const Json *value);
  [[nodiscard]] static std::optional<double> _nullableDouble(const Json *value);
  [[nodiscard]] static std::optional<Json> _decodeJsonObject(const Json *value);
  // The moment a date text stands for: with a zone an exact instant, without one local time; a date
  // without a time is local midnight at the start of that day.
  [[nodiscard]] static std::optional<QDateTime> _parseDate(const std::optional<QString> &text);
  // year-MM-dd of a parseable text; an unparseable one unchanged, cut to 10 characters.
  [[nodiscard]] static std::optional<QString> _formatDate(const std::optional<QString> &text);
  // The moment from which an expiry text counts as passed; a date alone lasts to the end of its day.
  [[nodiscard]] static std::optional<QDateTime> _expiryMoment(const std::optional<QString> &text);

  friend bool operator==(const DocumentValidity &, const DocumentValidity &) = default;
};

}  // namespace veltro::files
