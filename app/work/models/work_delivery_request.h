#pragma once
// A work delivery request carried by a chat turn (the kind of artifact to deliver and the cloud
// files to work from), and the work agent's two delivery skills.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::work {

class WorkDeliveryHandoff {
 public:
  // Keeps the ids above 0, each once, in the order of first appearance.
  WorkDeliveryHandoff(QString artifactKind, const QList<qint64> &attachmentFileIds);

  // The request of a turn payload: its own "workDeliveryRequest", else its metadata's, else that of
  // its first "work_delivery_request" part. None without a kind.
  [[nodiscard]] static std::optional<WorkDeliveryHandoff> fromPayload(const Json &payload);

  [[nodiscard]] const QString &artifactKind() const { return m_artifactKind; }
  [[nodiscard]] const QList<qint64> &attachmentFileIds() const { return m_attachmentFileIds; }
  // {"artifactKind", "attachmentFileIds"}
  [[nodiscard]] Json toJson() const;

  bool operator==(const WorkDeliveryHandoff &) const = default;

 private:
  QString m_artifactKind;
  QList<qint64> m_attachmentFileIds;
};

enum class WorkDeliveryKind { document, presentation };

inline constexpr WorkDeliveryKind kWorkDeliveryKinds[] = {WorkDeliveryKind::document, WorkDeliveryKind::presentation};

// The skill name: "work-document", "work-presentation".
[[nodiscard]] QString workDeliveryKindId(WorkDeliveryKind kind);
[[nodiscard]] QString workDeliveryKindLabel(WorkDeliveryKind kind);
// The kind whose skill name this is.
[[nodiscard]] std::optional<WorkDeliveryKind> workDeliveryKindOf(const QString &skill);

}  // namespace veltro::work
