/*
 * Turns the knowledge-base metadata of an answer into typed items and into the texts and button
 * descriptions shown with it. SecondaryKbAdoptedExperienceMetadata::fromJson is the entry point:
 * it reads the rows through the two item readers, filters, deduplicates and sorts them, and sums
 * up the warnings. The item methods then derive labels from the stored fields without changing
 * them. The message actions are built separately, from state flags alone.
 */
#pragma once
// The secondary knowledge base as an answer carries it: the experience items the answer used, the
// documents it cites, and the answer's save and correction actions.

#include "foundation/json/json.h"
#include "files/models/document_validity.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace veltro::chat {

struct AnswerCitationBasisItem {
  // Values below 1 mean no file.
  qint64 fileId = 0;
  QString sourceType;
  QString sourceName;
  QString basis;
  QString citationWarning;
  QString documentNumber;
  QString version;
  QString issuer;
  QString sourceOrigin;
  // Times stay as the text the service sent, so unreadable ones can still be shown.
  QString publishedAt;
  QString effectiveAt;
  QString citationLocator;
  QString url;
  // Ascending order: the lowest number comes first.
  int priority = 0;
  files::DocumentValidity validity;
  Json raw = Json::object();

  [[nodiscard]] QString displayName() const;
  [[nodiscard]] QString traceabilityText() const;
  [[nodiscard]] bool hasWarning() const;
  [[nodiscard]] QString displayWarning() const;
  [[nodiscard]] QString userFacingWarning() const;
  // The key under which an item counts once.
  [[nodiscard]] QString identityKey() const;
  [[nodiscard]] static AnswerCitationBasisItem fromJson(const Json &row);
};

struct SecondaryKbActiveItem {
  QString id;
  QString sourceType;
  Json sourceRef = Json::object();
  QString question;
  QString answer;
  QString answerSummary;
  QString evidence;
  QString status;
  QString authorityLevel;
  // Descending order, unlike the priority of a citation.
  double priorityScore = 0;
  QString observedAt;
  QString effectiveAt;
  QString producedAt;
  QString approvedAt;
  QString updatedAt;
  QString createdAt;
  bool isFormal = true;
  Json raw = Json::object();

  [[nodiscard]] QString businessSourceDisplayLabel() const;
  [[nodiscard]] QString authorityLabel() const;
  // `now` decides whether the effective time lies in the future.
  [[nodiscard]] QString effectiveStateLabel(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
  [[nodiscard]] QString displayAnswerSummary() const;
  [[nodiscard]] QString updatedTimeLabel() const;
  [[nodiscard]] static SecondaryKbActiveItem fromJson(const Json &row);
};

struct SecondaryKbAdoptedExperienceMetadata {
  QList<SecondaryKbActiveItem> activeItems;
  QList<AnswerCitationBasisItem> citationBasisItems;
  QString priorityRule;
  // True if the service declared warnings or any cited item has one.
  bool hasWarnings = false;
  // The whole metadata object as received; it stays empty when the input is no object.
  Json normalized = Json::object();

  [[nodiscard]] static SecondaryKbAdoptedExperienceMetadata fromJson(const Json &map);
};

enum class AiSecondaryKbActionKind { saveCandidate, submitCorrection };

struct AiMessageActionSpec {
  AiSecondaryKbActionKind kind;
  QString icon;  // "bookmark_added", "hourglass", "bookmark_add", "task_alt", "edit_note"
  QString label;
  QString accessibilityLabel;
  bool enabled = false;
  bool operator==(const AiMessageActionSpec &) const = default;
};

// The result is empty when neither action is to be shown, whatever the other flags say.
[[nodiscard]] QList<AiMessageActionSpec> buildSecondaryKbMessageActionSpecs(bool candidateSaved, bool candidateSaving,
                                                                           bool correctionSubmitted,
                                                                           bool correctionSubmitting, bool showCandidate,
                                                                           bool showCorrection, bool writeRestricted);

}  // namespace veltro::chat
