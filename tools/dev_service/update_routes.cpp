// Development service routes: the self-update feeds of the web host ("/web" on this service).
//
// Answered: "/web/enterprise/version.txt" (the published build), "/web/enterprise/release-notes.txt",
// "/web/enterprise/assets/native-update.json" (the native update manifest with one windows / x64
// installer), "/web/enterprise/assets/release-history.json", the download page
// "/web/enterprise/download/" and the installer itself under "/web/enterprise/download/", served
// with byte ranges and in slow fragments so that progress and resumption can be watched.
//
// The published build is the client's default build (8250), so a development client is not
// interrupted by an update at every start; VELTRO_DEV_PUBLISHED_BUILD=8251 publishes a newer one
// to try the update flow.
// The installer is not a program: a few MiB of fixed bytes with the right digest and size.

#include "dev_service.h"
#include "routes.h"

#include <QCryptographicHash>
#include <chrono>

namespace veltro::dev {

namespace {

using Json = nlohmann::ordered_json;
using server::ServerReply;
using server::ServerRequest;
using namespace std::chrono_literals;

const QString kWeb = QStringLiteral("/web/enterprise/");
constexpr qint64 kInstallerSize = 6 * 1048576;
constexpr qint64 kFragmentSize = 256 * 1024;

qint64 publishedBuild() {
  bool ok = false;
  const qint64 build = qEnvironmentVariable("VELTRO_DEV_PUBLISHED_BUILD").toLongLong(&ok);
  return ok && build > 0 ? build : 8250;
}

QString publishedVersion() { return QStringLiteral("4.2.6"); }

const QByteArray &installerBytes() {
  static const QByteArray bytes = [] {
    QByteArray data(kInstallerSize, Qt::Uninitialized);
    data[0] = 'M';
    data[1] = 'Z';
    quint32 state = 8251;
    for (qint64 i = 2; i < data.size(); ++i) {
      state = state * 1103515245u + 12345u;
      data[i] = char(state >> 24);
    }
    return data;
  }();
  return bytes;
}

QString installerName() { return QStringLiteral("corvalane-setup-%1.exe").arg(publishedVersion()); }

// Splits an answer's body into timed fragments, so a download takes a few seconds.
ServerReply slowed(ServerReply reply) {
  if (reply.body.size() <= kFragmentSize) return reply;
  const QByteArray body = reply.body;
  reply.body.clear();
  for (qint64 at = 0; at < body.size(); at += kFragmentSize) reply.fragments.push_back({40ms, body.mid(at, kFragmentSize)});
  return reply;
}

Json manifest(const QString &origin) {
  const QByteArray digest = QCryptographicHash::hash(installerBytes(), QCryptographicHash::Sha256).toHex();
  return Json{{"productId", "enterprise"},
              {"schemaVersion", 1},
              {"version", publishedVersion().toStdString()},
              {"buildNumber", publishedBuild()},
              {"artifacts",
               Json::array({Json{{"platform", "windows"},
                                 {"abi", "x64"},
                                 {"sha256", digest.toStdString()},
                                 {"size", kInstallerSize},
                                 {"url", QString(origin + kWeb + QStringLiteral("download/") + installerName()).toStdString()}}})},
              {"fallbackUrl", QString(origin + kWeb + QStringLiteral("download/")).toStdString()}};
}

Json releaseHistory() {
  const auto release = [](const char *version, const char *date, qint64 build, Json groups) {
    Json record{{"version", version}, {"date", date}, {"groups", std::move(groups)}};
    if (build > 0) record["buildNumber"] = build;
    return record;
  };
  const auto group = [](const char *title, std::initializer_list<const char *> items) {
    Json list = Json::array();
    for (const char *item : items) list.push_back(item);
    return Json{{"title", title}, {"items", list}};
  };
  return Json{{"changelog",
               Json::array({release("4.2.6", "2026-12-15", publishedBuild(),
                                    Json::array({group("新增", {"【企业】排污许可证到期提醒", "文件空间支持按类别筛选"}),
                                                 group("修复", {"修复断点续传偶尔重新开始的问题"})})),
                            release("4.2.5", "2026-11-20", 8250,
                                    Json::array({group("新功能", {"应用内自动更新", "更新日志页面"}),
                                                 group("优化", {"【体验】登录页加载更快"})})),
                            release("4.2.0", "2026-10-09", 0,
                                    Json::array({group("新增功能", {"企业工作台上线"})}))})}};
}

}  // namespace

void registerUpdateRoutes(DevService &service) {
  service.on("GET", kWeb + QStringLiteral("version.txt"), [](const ServerRequest &) {
    return ServerReply::text(200, QByteArray::number(publishedBuild()) + '\n');
  });
  service.on("GET", kWeb + QStringLiteral("release-notes.txt"), [](const ServerRequest &) {
    return ServerReply::text(200, QStringLiteral("新增：\\n- 排污许可证到期提醒\\n- 文件空间支持按类别筛选\\n修复：\\n- 修复断点续传偶尔重新开始的问题")
                                      .toUtf8());
  });
  service.on("GET", kWeb + QStringLiteral("assets/native-update.json"), [&service](const ServerRequest &) {
    return DevService::json(200, manifest(service.origin()));
  });
  service.on("GET", kWeb + QStringLiteral("assets/release-history.json"), [](const ServerRequest &) {
    return DevService::json(200, releaseHistory());
  });
  service.on("GET", kWeb + QStringLiteral("download/*"), [](const ServerRequest &request) {
    if (request.path == QString(kWeb + QStringLiteral("download/") + installerName())) {
      return slowed(ServerReply::range(request, installerBytes()));
    }
    if (request.path == QString(kWeb + QStringLiteral("download/"))) {
      return ServerReply::text(200,
                               QStringLiteral("<!doctype html><meta charset=\"utf-8\"><title>下载</title>"
                                              "<p>开发服务：<a href=\"%1\">下载安装包</a></p>")
                                   .arg(installerName())
                                   .toUtf8(),
                               "text/html; charset=utf-8");
    }
    return ServerReply::text(404, "not found");
  });
}

}  // namespace veltro::dev
