#pragma once
// The record's revisions, owned by the record state: starting a revision of a submitted record,
// reviewing a pending one, and the read receipt of an unread record.

#include "foundation/json/json.h"
#include "work/models/request_id_keeper.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::records {

class EnterpriseRecordScreenState;

class EnterpriseRecordRevisions {
 public:
  static constexpr char16_t kReviewUnconfirmedText[] = u"修订处理结果尚未确认，请刷新记录核对。";
  // A decision refused with 409: the record is read again and one of these says what changed.
  static constexpr char16_t kRevisionSettledText[] = u"这份修订已由他人处理，已显示记录的最新版本。";
  static constexpr char16_t kRevisionReplacedText[] =
      u"记录已有新的修订申请，已显示最新内容，请核对后再处理。处理意见已保留。";
  static constexpr char16_t kRecordReloadedText[] = u"记录已更新，已显示最新版本，请核对后再处理。处理意见已保留。";

  explicit EnterpriseRecordRevisions(EnterpriseRecordScreenState &state) : m_state(state) {}
  EnterpriseRecordRevisions(const EnterpriseRecordRevisions &) = delete;
  EnterpriseRecordRevisions &operator=(const EnterpriseRecordRevisions &) = delete;

  [[nodiscard]] bool isRevising() const { return m_revising; }
  [[nodiscard]] bool canReviseRecord() const;
  // Starts a revision of the current record (nothing when it may not be revised or one waits).
  void beginRevision();
  [[nodiscard]] std::optional<Json> pendingRevision() const;
  [[nodiscard]] bool canReviewRevision() const;
  // The fields of the revision form: only the editable ones (without their default kinds) when the
  // record names them.
  [[nodiscard]] Json revisionFields() const;
  [[nodiscard]] const QString &revisionReason() const { return m_revisionReason; }
  void setRevisionReason(const QString &text);
  [[nodiscard]] const std::optional<QString> &revisionRequestId() const { return m_revisionRequestId; }
  // "approve" or "reject" with the trimmed basis; the record is read again afterwards.
  QCoro::Task<> reviewRevision(QString decision, QString basis);
  [[nodiscard]] const work::RequestIdKeeper &reviewRequest() const { return m_reviewRequest; }
  QCoro::Task<> markRead();

 private:
  friend class EnterpriseRecordScreenState;
  friend class EnterpriseRecordDrafts;

  QCoro::Task<> reloadAfterReviewConflict();

  EnterpriseRecordScreenState &m_state;
  bool m_revising = false;
  std::optional<QString> m_revisionRequestId;
  QString m_revisionReason;
  work::RequestIdKeeper m_reviewRequest;
};

}  // namespace veltro::records
