// Development service: the EIA review actions of "ai_chat_workflows.php" ("eia_bootstrap",
// "eia_projects", "eia_upload"; "eia_result_entry" is the chat workflow routes'), and the report
// page "eia_review/result_view.php", its report actions (a PDF, and a share link that asks for
// confirmation first), and the three payment endpoints. Every context starts with a completed project, a failed one
// and one whose detail is technical; an upload with credits is refused ("智审额度不足", 403), an
// upload with the review code "VELTRO-2026" creates a project that is queued, then running with
// "45.5 %", then completed about 30 s after it was sent.
// Also "external_authorizations.php" (list by status, detail with its logs at the root of the answer:
// every status, a grant past its expiry, one with categories to review, one with a broad scope) and
// "external_authorization_drafts.php" (a draft titled "暂停提交" is answered "enabled": false).

#include "dev_service.h"
#include "routes.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;

std::string str(const QString &text) { return text.toStdString(); }

// The result is the key under which projectsOf keeps a separate project list. A header that is
// blank after trimming falls back to "personal", so such requests share one list.
QString contextOf(const ServerRequest &request) {
  const QString header = QString::fromUtf8(request.header("X-VEltro-Identity-Context")).trimmed();
  return header.isEmpty() ? QStringLiteral("personal") : header;
}

// The time is written in UTC and to the second: 0 becomes "1970-01-01T00:00:00Z".
std::string stamp(qint64 msSinceEpoch) {
  return str(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODate));
}

// Returns a reference into the shared state, so what callers change stays for the next request.
// The samples are put in when the context has no array yet; an existing array, even an empty one,
// is left as it is. Don't hold the result while another context may be added: ordered_json keeps
// an object's members in a vector, and adding one can move the rest.
Json &projectsOf(DevService &service, const QString &context) {
  Json &all = service.state().document(QStringLiteral("eia_review_projects"));
  if (!all.is_object()) all = Json::object();
  Json &mine = all[str(context)];
  if (!mine.is_array()) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The times count back from the moment of seeding, so the samples look recent whenever a
    // context is first used. The first one finishes 86,400,000 − 84,000,000 = 2,400,000 ms, or 40
    // minutes, after its upload. None has "sent_ms", which reads as 0 in advance and keeps their
    // status as it is.
    mine = Json::array(
        {{{"project_id", "eia-demo-1"}, {"project_name", "城东污水处理厂扩建项目环境影响报告书"}, {"status", "completed"},
          {"status_detail", "审核完成，共发现 12 处问题"}, {"upload_timestamp", stamp(now - 86'400'000)},
          {"finish_timestamp", stamp(now - 84'000'000)}},
         {{"project_id", "eia-demo-2"}, {"project_name", "化工园区热电联产项目环评报告表"}, {"status", "failed"},
          {"status_detail", "文件无法解析，请上传清晰的 PDF"}, {"upload_timestamp", stamp(now - 7'200'000)}},
         {{"project_id", "eia-demo-3"}, {"project_name", "新材料产业园规划环评"}, {"status", "running"},
          {"status_detail", "review_engine phase=2 dry_run"}, {"upload_timestamp", stamp(now - 600'000)}}});
  }
  return mine;
}

// An uploaded project moves on with the time since it was sent.
void advance(Json &project) {
  const qint64 sent = project.value("sent_ms", qint64(0));
  if (sent == 0) return;
  // No timer runs; the status is worked out from the age at each read. A project sent at 1,000,000
  // ms is queued at 1,005,000, running at 1,010,000 and completed from 1,030,000 on, since both
  // limits belong to the later state.
  const qint64 age = QDateTime::currentMSecsSinceEpoch() - sent;
  if (age < 10'000) {
    project["status"] = "queued";
    project["status_detail"] = "排队等待审核";
  } else if (age < 30'000) {
    project["status"] = "running";
    project["status_detail"] = "已审核 45.5 %";
  } else {
    project["status"] = "completed";
    project["status_detail"] = "审核完成，共发现 8 处问题";
    // The finish time is derived from the sending time, not the clock, so a client that first
    // looks after ten minutes still sees 30 s after sending.
    if (!project.contains("finish_timestamp")) project["finish_timestamp"] = stamp(sent + 30'000);
  }
}

Json listed(Json &projects) {
  Json out = Json::array();
  for (Json &project : projects) {
    advance(project);
    // The copy is what loses "sent_ms". The stored row must keep it, or the next advance would
    // read 0 and the project would stay in its present state.
    Json shown = project;
    shown.erase("sent_ms");
    out.push_back(shown);
  }
  return out;
}

}  // namespace

std::optional<ServerReply> answerEiaReviewAction(DevService &service, const ServerRequest &request, const QString &action) {
  // This test stands before projectsOf, so a foreign action doesn't create sample projects for its
  // context.
  if (action != u"eia_projects" && action != u"eia_bootstrap") return std::nullopt;
  Json &projects = projectsOf(service, contextOf(request));
  Json data = {{"projects", listed(projects)}};
  if (action == u"eia_bootstrap") data["entitlement"] = {{"credits", 0}};
  return DevService::ok(data);
}

// The checks run from general to special: action, validation type, code. Each refusal returns
// before projectsOf is called, so a rejected upload leaves the list as it was. The result depends
// on the text fields alone; the content of the uploaded file has no influence.
std::optional<ServerReply> answerEiaReviewUpload(DevService &service, const ServerRequest &request) {
  const QHash<QString, QString> fields = DevService::readMultipart(request).fields;
  if (fields.value(QStringLiteral("action")) != u"eia_upload") return std::nullopt;
  if (fields.value(QStringLiteral("validation_type")) != u"code") {
    return DevService::error(QStringLiteral("智审额度不足，请充值或使用审核码"), 403, 403);
  }
  if (fields.value(QStringLiteral("experience_code")).trimmed() != u"VELTRO-2026") {
    return DevService::error(QStringLiteral("审核码无效或已使用"), 400, 400);
  }
  Json &projects = projectsOf(service, contextOf(request));
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const std::string id = "eia-" + std::to_string(now);
  QString name = fields.value(QStringLiteral("original_filename_utf8")).trimmed();
  if (name.isEmpty()) name = QStringLiteral("环评文件");
  // Inserted at the front, so the newest upload comes first in the list. "sent_ms" starts the
  // progress that advance computes; the status written here is what it would give for an age below
  // 10 s.
  projects.insert(projects.begin(), Json{{"project_id", id}, {"project_name", str(name)}, {"status", "queued"},
                                         {"status_detail", "排队等待审核"}, {"upload_timestamp", stamp(now)},
                                         {"sent_ms", now}});
  return DevService::ok({{"project_id", id}});
}

namespace {

// Built once, at the first call, and then shared by the list and the detail route. The const
// reference keeps handlers from changing the rows, so each request sees the same data.
const Json &externalAuthorizations() {
  static const Json items = [] {
    // Fills in what the rows have in common; extra fields such as "statusReason" are added to the
    // returned object before it is pushed. The number comes from the id: 3 gives "EA-2026-1003".
    const auto grant = [](int id, const char *title, const char *status, const char *subject, const char *type,
                          const char *expires, const char *summary) {
      return Json{{"id", id},
                  {"authorizationNo", "EA-2026-" + std::to_string(1000 + id)},
                  {"title", title},
                  {"status", status},
                  {"scopeSummary", summary},
                  {"effectiveAt", "2026-01-01T00:00:00+08:00"},
                  {"expiresAt", expires},
                  {"statusChangedAt", "2026-03-01T08:30:45+08:00"},
                  {"updatedAt", "2026-03-01T08:30:45+08:00"},
                  {"subject", {{"subjectType", type}, {"subjectName", subject}, {"contactName", "王工"},
                               {"contactPhone", "13900001111"}}},
                  {"scope", {{"resourceIds", Json::array({101, 102, 103})}, {"categoryCodes", "EIA01,MON02"},
                             {"resourceTypes", Json::array({"pdf"})}}}};
    };
    Json list = Json::array();
    list.push_back(grant(3, "华清检测环评资料查阅", "active", "华清环境检测有限公司", "enterprise", "2027-06-30",
                         "环评报告、监测报告（只读）"));
    Json review = grant(10, "园区监测数据共享", "active", "绿洲环保科技", "enterprise", "2027-12-31", "监测数据月报（只读）");
    review["scopeObservability"] = {{"manualReviewStatus", "pending_manual_review"}, {"reviewItemCount", 2},
                                    {"unmappedCategoryCodes", Json::array({"X09", "X12"})}};
    list.push_back(review);
    Json broad = grant(11, "第三方运维资料授权", "active", "恒泰运维服务中心", "agency", "2027-03-31", "运维记录及全部附件");
    broad["scopeObservability"] = {{"riskLevel", "broad"}};
    list.push_back(broad);
    // The status stays "active" although the expiry is 2025-12-31: status and date are separate
    // data here, and the service derives neither from the other. The row with id 7 carries
    // "expired" itself.
    list.push_back(grant(9, "年度审计资料授权", "active", "李会计", "person", "2025-12-31", "年度环保审计资料（只读）"));
    list.push_back(grant(4, "排污许可资料授权（待提交）", "draft", "清源咨询有限公司", "enterprise", "2027-01-31", "排污许可申请材料"));
    Json paused = grant(5, "应急预案资料授权", "paused", "安澜应急技术服务部", "agency", "2026-12-31", "应急预案及演练记录");
    paused["statusReason"] = "年度复核期间暂停使用";
    list.push_back(paused);
    list.push_back(grant(6, "旧版监测外包授权", "revoked", "远景监测站", "enterprise", "2026-06-30", "Scope: all resources"));
    list.push_back(grant(7, "2025 年度验收资料授权", "expired", "启明验收咨询", "enterprise", "2025-10-31", "验收报告（只读）"));
    list.push_back(grant(8, "培训资料授权", "cancelled", "张老师", "person", "2026-05-31", "培训课件"));
    return list;
  }();
  return items;
}

// Log ids are the authorization's id times ten plus 1 to 3, so they don't collide between
// authorizations: id 11 gives 111, 112 and 113. Apart from these ids the entries are the same for
// each authorization; the draft, id 4, gets an empty array.
Json externalAuthorizationLogs(int id) {
  if (id == 4) return Json::array();
  return Json::array({{{"id", id * 10 + 1}, {"fromStatus", "draft"}, {"toStatus", "active"}, {"reason", "管理员审核通过"},
                       {"createdAt", "2026-01-01T09:00:00+08:00"}},
                      {{"id", id * 10 + 2}, {"fromStatus", "active"}, {"toStatus", "paused"}, {"reason", "年度复核"},
                       {"createdAt", "2026-02-10T10:00:00+08:00"}},
                      {{"id", id * 10 + 3}, {"fromStatus", "paused"}, {"toStatus", "active"}, {"reason", "复核完成"},
                       {"createdAt", "2026-03-01T08:30:45+08:00"}}});
}

void registerExternalAuthorizationRoutes(DevService &service) {
  // The handlers copy this pointer, so the service must stay alive and at its address as long as
  // they can be called.
  DevService *svc = &service;
  service.on("GET", QStringLiteral("/service_app_3/api/external_authorizations.php"), [svc](const ServerRequest &request) {
    if (svc->state().phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
    const QUrlQuery query = request.queryItems();
    if (query.queryItemValue(QStringLiteral("action")) == u"detail") {
      // toInt gives 0 for missing or non-numeric text. No row has id 0, so such a request ends in
      // the 404 below.
      const int id = query.queryItemValue(QStringLiteral("id")).toInt();
      for (const Json &item : externalAuthorizations()) {
        if (item["id"].get<int>() != id) continue;
        return DevService::ok({{"authorization", item},
                               {"statusLogs", externalAuthorizationLogs(id)},
                               {"scopeSummary", item["scopeSummary"]}});
      }
      return DevService::error(QStringLiteral("授权记录不存在"), 404, 404);
    }
    // A missing status is empty and selects all rows. Otherwise the match is exact, so an unknown
    // status gives an empty list with total 0, not an error.
    const std::string status = str(query.queryItemValue(QStringLiteral("status")));
    Json items = Json::array();
    for (const Json &item : externalAuthorizations()) {
      if (status.empty() || item["status"] == status) items.push_back(item);
    }
    return DevService::ok({{"items", items}, {"total", items.size()}});
  });
  service.on("POST", QStringLiteral("/service_app_3/api/external_authorization_drafts.php"), [svc](const ServerRequest &request) {
    if (svc->state().phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
    const Json body = DevService::bodyJson(request);
    // Returning here, before the document is touched, means that a draft answered this way is not
    // stored.
    if (body.value("title", std::string()) == "暂停提交") return DevService::ok({{"enabled", false}});
    Json &drafts = svc->state().document(QStringLiteral("external_authorization_drafts"));
    if (!drafts.is_array()) drafts = Json::array();
    drafts.push_back(body);
    // The id is the array's size after the push, so the first draft gets 1 and the next 2.
    return DevService::ok({{"enabled", true}, {"draftId", drafts.size()}, {"status", "pending_review"}});
  });
}

}  // namespace

void registerEiaReviewRoutes(DevService &service) {
  DevService *svc = &service;
  registerExternalAuthorizationRoutes(service);
  service.on("POST", QStringLiteral("/service_app_3/api/eia_review/report_actions.php"), [svc](const ServerRequest &request) {
    if (svc->state().phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
    QHash<QString, QString> form;
    for (const QString &pair : QString::fromUtf8(request.body).split(u'&')) {
      const qsizetype eq = pair.indexOf(u'=');
      // "+" turns into a space before the percent decoding, so that an encoded plus survives:
      // "a%2Bb+c" becomes "a+b c". The other order would lose it. With a repeated key the last
      // value wins, as insert overwrites.
      form.insert(QUrl::fromPercentEncoding(pair.left(eq).toUtf8()),
                  QUrl::fromPercentEncoding(pair.mid(eq + 1).replace(u'+', u' ').toUtf8()));
    }
    const QString action = form.value(QStringLiteral("action"));
    // A non-empty "id" takes precedence over "ticket"; the share link is the one place below that
    // uses the value.
    const QString project = form.value(QStringLiteral("id")).isEmpty() ? form.value(QStringLiteral("ticket")) : form.value(QStringLiteral("id"));
    if (action == u"download") {
      static const QByteArray pdf = QByteArrayLiteral(
          "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
          "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 144]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
          "4 0 obj<</Length 44>>stream\nBT /F1 18 Tf 20 70 Td (EIA review report) Tj ET\nendstream endobj\n"
          "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
      return ServerReply::text(200, pdf, "application/pdf");
    }
    if (action == u"share_status") return DevService::ok({{"requires_confirmation", true}});
    // Without confirmed=1 this action falls through to the 400 at the end. An earlier share_status
    // call isn't recorded, so the order of the two calls is up to the client.
    if (action == u"share_confirm" && form.value(QStringLiteral("confirmed")) == u"1") {
      // The prefix lets QUrl read the header as an address, and host() then drops the port:
      // "localhost:8080" gives "localhost".
      const QString host = QUrl(QString::fromUtf8(request.header("host")).prepend(QStringLiteral("http://"))).host();
      return DevService::ok({{"access", "existing_public_report"},
                             {"share_url", str(QStringLiteral("https://%1/api/project/%2/result").arg(host, project))}});
    }
    return DevService::error(QStringLiteral("暂不支持该操作"), 400, 400);
  });
  // The credit packages: two this client may sell and three its filter drops (the text "true",
  // another series, another platform).
  service.on("GET", QStringLiteral("/service_app_3/api/payments/catalog.php"), [](const ServerRequest &) {
    // amount and enabled are Json so that a row can hold text or a number, and a boolean or the
    // text "true"; a typed parameter would level these differences.
    const auto product = [](const char *code, const char *name, Json amount, Json enabled, const char *series,
                            Json platforms, const char *badge) {
      return Json{{"code", code}, {"name", name}, {"amount", amount}, {"currency", "CNY"}, {"enabled", enabled},
                  {"platforms", platforms}, {"purchase_mode", "pay"}, {"series", series}, {"badge", badge},
                  {"features", Json::array({"环评报告智能审核", "额度长期有效"})}};
    };
    return DevService::ok(
        {{"products",
          Json::array({product("eia_10", "智审额度 10 次", "199.00", true, "eia_review", Json::array({"unsupported", "android"}), "推荐"),
                       product("eia_50", "智审额度 50 次", 899, true, "eia_review", Json::array({"unsupported"}), ""),
                       product("eia_text_true", "智审额度 5 次", "99.00", "true", "eia_review", Json::array({"unsupported"}), ""),
                       product("kb_10", "知识库额度", "59.00", true, "knowledge_base", Json::array({"unsupported"}), ""),
                       product("eia_android", "移动端套餐", "9.90", true, "eia_review", Json::array({"android"}), "")})}});
  });
  service.on("POST", QStringLiteral("/service_app_3/api/payments/create_order.php"), [svc](const ServerRequest &request) {
    if (svc->state().phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
    const Json body = DevService::bodyJson(request);
    Json &orders = svc->state().document(QStringLiteral("payment_orders"));
    if (!orders.is_object()) orders = Json::object();
    const std::string no = "PO" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    // "queries" starts at 0 and is what later makes the order paid. The amount and currency are
    // fixed and don't depend on the product code sent.
    orders[no] = {{"order_no", no}, {"product_code", body.value("product_code", std::string())},
                  {"platform", body.value("platform", std::string())}, {"amount", "199.00"}, {"currency", "CNY"},
                  {"local_status", "pending"}, {"grant_status", "pending"}, {"queries", 0}};
    return DevService::ok({{"platform", "alipay"}, {"launch_mode", "app"}, {"order_string", "demo"}, {"order", orders[no]}});
  });
  // An order is delivered at its second status query.
  service.on("GET", QStringLiteral("/service_app_3/api/payments/order_status.php"), [svc](const ServerRequest &request) {
    if (svc->state().phoneOf(request).isEmpty()) return DevService::error(QStringLiteral("登录状态已失效"), 401, 401);
    Json &orders = svc->state().document(QStringLiteral("payment_orders"));
    const std::string no = str(request.queryItems().queryItemValue(QStringLiteral("order_no")));
    // This test has to precede orders[no], which would create an entry for an unknown number.
    if (!orders.is_object() || !orders.contains(no)) return DevService::error(QStringLiteral("订单不存在"), 404, 404);
    Json &order = orders[no];
    // The count is stored in the order through the reference, so it carries over between requests.
    // The first query makes it 1 and the order stays pending; the second makes it 2 and the same
    // reply shows it as paid and delivered.
    order["queries"] = order.value("queries", 0) + 1;
    if (order["queries"].get<int>() >= 2) {
      order["local_status"] = "paid";
      order["grant_status"] = "delivered";
    }
    return DevService::ok({{"order", order}});
  });
  service.on("GET", QStringLiteral("/service_app_3/api/eia_review/result_view.php"), [](const ServerRequest &request) {
    const QString ticket = request.queryItems().queryItemValue(QStringLiteral("ticket")).trimmed();
    if (ticket.isEmpty()) return DevService::error(QStringLiteral("报告链接已失效"), 403, 403);
    return ServerReply::text(200, QByteArrayLiteral(
        "<!doctype html><html lang=\"zh\"><meta charset=\"utf-8\"><title>环评审核报告</title>"
        "<body style=\"font-family:sans-serif;margin:24px\"><h1>环评审核报告</h1>"
        "<p>项目：城东污水处理厂扩建项目环境影响报告书</p><h2>主要问题</h2><ol>"
        "<li>大气环境影响预测未说明气象数据来源。</li><li>地下水监测点位布设不足。</li>"
        "<li>固体废物暂存场所未明确防渗要求。</li></ol></body></html>"),
                             "text/html; charset=utf-8");
  });
}

}  // namespace veltro::dev
