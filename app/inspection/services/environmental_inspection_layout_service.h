#pragma once
// The client of the site plan endpoint ("environmental_inspection_layout.php"): lists the site plans
// of an identity context page by page, reads a plan's background image, starts an AI recognition of
// an archived drawing, asks for its state and saves an edited plan. No cache and no state between
// calls; several calls may be outstanding at once. Nothing is retried here.
//
// Failures: 401 is api::AuthException "登录已失效，请重新登录"; an unreadable reply is
// api::ApiException "区域图返回内容无法读取" with the HTTP status as code; a refusal carries the
// server's message (or "区域图操作未完成，请重试"), the status and the server's "errorKey"; a
// background not delivered is "区域图底图暂时无法读取". Time-outs, transport errors and reading errors
// of the models reach the caller unchanged.

#include "foundation/json/json.h"
#include "inspection/inspection_layout.h"

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::net {
class RequestScope;
}

namespace veltro::inspection {

class EnvironmentalInspectionLayoutService {
 public:
  static constexpr char kEndpoint[] = "/environmental_inspection_layout.php";
  static constexpr char16_t kUnreadableText[] = u"区域图返回内容无法读取";
  static constexpr char16_t kRefusedText[] = u"区域图操作未完成，请重试";
  static constexpr char16_t kBackgroundText[] = u"区域图底图暂时无法读取";
  static constexpr char16_t kExpiredText[] = u"登录已失效，请重新登录";

  // `apiBase` is the service API base (without the script's name).
  EnvironmentalInspectionLayoutService(QString apiBase, QString token);
  ~EnvironmentalInspectionLayoutService();
  EnvironmentalInspectionLayoutService(const EnvironmentalInspectionLayoutService &) = delete;
  EnvironmentalInspectionLayoutService &operator=(const EnvironmentalInspectionLayoutService &) = delete;

  // 30 s for every action and 210 s for "recognize" unless set (tests shorten them).
  void setTimeLimits(std::chrono::milliseconds usual, std::chrono::milliseconds recognition);

  [[nodiscard]] QCoro::Task<InspectionLayoutPage> list(std::optional<qint64> beforeTaskId, QString contextId);
  [[nodiscard]] QCoro::Task<InspectionLayoutStatus> status(QString contextId, QString requestId);
  [[nodiscard]] QCoro::Task<QByteArray> background(QString contextId, QString sceneId);
  // `requestId` is made by the caller before the call, so that `status` can ask for it if the reply
  // never arrives. `page` counts from 1.
  [[nodiscard]] QCoro::Task<InspectionLayoutStatus> recognize(QString contextId, qint64 fileId, QString name, int page,
                                                              QString requestId);
  // Names the revision the edit started from; a plan changed meanwhile is refused with code 409.
  [[nodiscard]] QCoro::Task<InspectionLayoutDocument> save(QString contextId, QList<Json> labels, Json layout,
                                                           QString name, qint64 revision, QString sceneId);
  // Ends every outstanding call; later calls fail at once.
  void dispose();

  // The result object of one JSON reply, or the failure it stands for (visible for tests and fuzzing).
  [[nodiscard]] static Json readReply(int status, const QByteArray &body);

 private:
  [[nodiscard]] QCoro::Task<Json> request(QString action, QString contextId, QUrlQuery extra, std::optional<Json> body);

  QString m_endpoint;
  QString m_token;
  std::unique_ptr<net::RequestScope> m_scope;
  std::chrono::milliseconds m_usualLimit{std::chrono::seconds(30)};
  std::chrono::milliseconds m_recognitionLimit{std::chrono::seconds(210)};
};

}  // namespace veltro::inspection
