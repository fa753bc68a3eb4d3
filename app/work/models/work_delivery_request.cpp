// Work delivery hand-off and delivery kinds.

#include "work/models/work_delivery_request.h"

namespace veltro::work {

WorkDeliveryHandoff::WorkDeliveryHandoff(QString artifactKind, const QList<qint64> &attachmentFileIds)
    : m_artifactKind(std::move(artifactKind)) {
  for (const qint64 id : attachmentFileIds) {
    // {5, 0, 5, 3} becomes {5, 3}.
    if (id > 0 && !m_attachmentFileIds.contains(id)) m_attachmentFileIds.append(id);
  }
}

std::optional<WorkDeliveryHandoff> WorkDeliveryHandoff::fromPayload(const Json &payload) {
  if (!payload.is_object()) return std::nullopt;
  const Json *request = json::find(payload, "workDeliveryRequest");
  // An explicit null counts as absent here, so the metadata is still looked at.
  if (request == nullptr || request->is_null()) {
    const Json *metadata = json::find(payload, "metadata");
    request = metadata != nullptr && metadata->is_object() ? json::find(*metadata, "workDeliveryRequest") : nullptr;
  }
  if (request == nullptr) {
    const Json *parts = json::find(payload, "parts");
    if (parts != nullptr && parts->is_array()) {
      for (const Json &part : *parts) {
        const Json *type = part.is_object() ? json::find(part, "type") : nullptr;
        if (type != nullptr && type->is_string() && type->get<std::string>() == "work_delivery_request") {
          request = json::find(part, "workDeliveryRequest");
          break;  // the first such part decides, even without a request
        }
      }
    }
  }
  if (request == nullptr || !request->is_object()) return std::nullopt;
  const Json *kindValue = json::find(*request, "artifactKind");
  const QString kind = kindValue != nullptr && !kindValue->is_null() ? json::textOf(*kindValue) : QString();
  if (kind.isEmpty()) return std::nullopt;
  QList<qint64> ids;
  if (const Json *list = json::find(*request, "attachmentFileIds"); list != nullptr && list->is_array()) {
    // An item that is no whole number becomes 0, which the constructor drops, so one bad entry
    // doesn't cost the others.
    for (const Json &item : *list) ids.append(json::parseWholeNumber(json::textOf(item)).value_or(0));
  }
  return WorkDeliveryHandoff(kind, ids);
}

Json WorkDeliveryHandoff::toJson() const {
  // Starting from an array makes an empty list come out as [] and not as null.
  Json ids = Json::array();
  for (const qint64 id : m_attachmentFileIds) ids.push_back(id);
  return Json{{"artifactKind", m_artifactKind.toStdString()}, {"attachmentFileIds", std::move(ids)}};
}

// Any value but `document` yields the presentation name, so a new kind needs its own branch here
// and in `workDeliveryKindLabel`.
QString workDeliveryKindId(WorkDeliveryKind kind) {
  return kind == WorkDeliveryKind::document ? QStringLiteral("work-document") : QStringLiteral("work-presentation");
}

QString workDeliveryKindLabel(WorkDeliveryKind kind) {
  return kind == WorkDeliveryKind::document ? QStringLiteral("文档") : QStringLiteral("演示文稿");
}

// Derives the match from `workDeliveryKindId`, so the names live in one place. The comparison is
// exact, and a kind missing from `kWorkDeliveryKinds` would not be found.
std::optional<WorkDeliveryKind> workDeliveryKindOf(const QString &skill) {
  for (const WorkDeliveryKind kind : kWorkDeliveryKinds) {
    if (workDeliveryKindId(kind) == skill) return kind;
  }
  return std::nullopt;
}

}  // namespace veltro::work
