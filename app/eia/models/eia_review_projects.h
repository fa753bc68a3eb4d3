#pragma once
// The review page's rules that need no screen: the error text rule shared with the result page, the
// project rows read from the service, their status labels, progress and texts, and the gate that
// keeps one project load at a time.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::api {
class ApiException;
}

namespace veltro::eia {

// A server's own message when it is a plain answer meant for the user (a 4xx other than 408, no
// diagnostic id, no technical words), the closed business window's text, else `fallback`.
[[nodiscard]] QString eiaReviewApiErrorMessage(const api::ApiException &error, const QString &fallback);

// "排队中", "进行中", "已完成", "失败", "待启动", or a Chinese label the server sent.
[[nodiscard]] QString eiaReviewStatusLabel(const QString &raw);
// The detail shown under a project: the server's detail when it is a short plain Chinese text.
[[nodiscard]] QString eiaReviewProgressText(const QString &detail, const QString &label);
// "yyyy-MM-dd HH:mm" of a time text (zoned times in UTC+8, zone-free ones as written), "未知" for
// an empty text, any other text unchanged.
[[nodiscard]] QString formatEiaReviewTime(const QString &text);

struct EiaReviewProject {
  QString id;
  QString projectName;
  QString statusLabel;
  QString statusDetail;
  QString uploadTimestamp;
  QString finishTimestamp;

  [[nodiscard]] static EiaReviewProject fromJson(const Json &map);

  [[nodiscard]] bool isActive() const;
  [[nodiscard]] bool isCompleted() const { return statusLabel == u"已完成"; }
  [[nodiscard]] bool isFailed() const { return statusLabel == u"失败"; }
  // 0..1.
  [[nodiscard]] double progress() const;
  [[nodiscard]] QString progressText() const { return eiaReviewProgressText(statusDetail, statusLabel); }

  friend bool operator==(const EiaReviewProject &, const EiaReviewProject &) = default;
};

// The objects of the answer's "projects" list, in server order; other items are skipped.
[[nodiscard]] QList<EiaReviewProject> readEiaReviewProjects(const Json &answer);

// One project load at a time; a binding change drops the running one.
class EiaReviewRequestGate {
 public:
  // The new generation, or none while a load runs.
  [[nodiscard]] std::optional<qint64> begin();
  void finish(qint64 generation);
  void invalidate();

  [[nodiscard]] bool isActive() const { return m_active; }
  [[nodiscard]] qint64 generation() const { return m_generation; }

 private:
  qint64 m_generation = 0;
  bool m_active = false;
};

}  // namespace veltro::eia
