#include "native_app_update_host.h"

#include "host/system_services.h"
#include "host_log.h"
#include "update_request.h"

#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

namespace veltro::host {

namespace fs = std::filesystem;
namespace ph = platform::host;
using platform::ChannelValue;
using platform::MethodCall;
using platform::MethodResult;

namespace {

// Leaves the reply a moment to reach the application before the window goes.
constexpr int kCloseDelayMs = 50;

MethodResult startFailed(std::string_view code, int number) {
  return MethodResult::error(QStringLiteral("UPDATE_START_FAILED"),
                             QString::fromUtf8(code) + u':' + QString::number(number));
}

}  // namespace

NativeAppUpdateHost::NativeAppUpdateHost(QWidget *window, std::shared_ptr<platform::BinaryMessenger> messenger,
                                         NativeAppUpdateSettings settings)
    : QObject(window),
      m_window(window),
      m_channel(kChannel.toString(), std::move(messenger)),
      m_settings(std::move(settings)) {
  m_channel.setMethodCallHandler([this](MethodCall call) { return handle(call); });
}

NativeAppUpdateHost::~NativeAppUpdateHost() { m_channel.setMethodCallHandler(nullptr); }

MethodResult NativeAppUpdateHost::handle(const MethodCall &call) {
  if (call.method == u"availableBytes") return availableBytes(call.arguments);
  if (call.method == u"startInstaller") return startInstaller(call.arguments);
  if (call.method == u"closeForUpdate") return closeForUpdate();
  return MethodResult::notImplemented();
}

MethodResult NativeAppUpdateHost::availableBytes(const ChannelValue &arguments) const {
  const ChannelValue directory = arguments.value(u"directory");
  // The codec has already refused text that is not UTF-8; a NUL cannot be part of a path.
  if (!directory.isString() || directory.toString().contains(QChar(0)))
    return MethodResult::error(QStringLiteral("UPDATE_INVALID_DIRECTORY"), QStringLiteral("更新目录无效"));
  int error = 0;
  const auto bytes = ph::availableBytes(ph::pathFromUtf8(directory.toString().toStdString()), &error);
  if (!bytes) {
    qCWarning(lcHost) << "free space unknown, error" << error;
    return MethodResult::error(QStringLiteral("UPDATE_SPACE_FAILED"), QStringLiteral("无法确认可用磁盘空间"));
  }
  const auto answer = static_cast<qint64>(std::min<std::uint64_t>(*bytes, std::numeric_limits<qint64>::max()));
  return MethodResult::success(ChannelValue(answer));
}

MethodResult NativeAppUpdateHost::startInstaller(const ChannelValue &arguments) const {
  const ChannelValue installerValue = arguments.value(u"installer");
  const ChannelValue shaValue = arguments.value(u"sha256");
  const ChannelValue sizeValue = arguments.value(u"size");
  const ChannelValue jobValue = arguments.value(u"job");
  if (!arguments.isMap() || !installerValue.isString() || !shaValue.isString() || !sizeValue.isInt() ||
      !jobValue.isString())
    return startFailed("invalid_request", 0);

  const std::string installerText = installerValue.toString().toStdString();
  const std::string jobText = jobValue.toString().toStdString();
  const std::string shaText = shaValue.toString().toStdString();
  const qint64 size = sizeValue.toInt64();
  if (!update::isAcceptablePath(installerText) || !update::isAcceptablePath(jobText) || !ph::isLowerHex(shaText, 64) ||
      size <= 0 || static_cast<std::uint64_t>(size) > update::kMaxInstallerSize)
    return startFailed("invalid_request", 0);

  // The installer: a plain file of the announced size.
  const fs::path installer = ph::pathFromUtf8(installerText);
  std::error_code ec;
  const fs::file_status installerStatus = fs::symlink_status(installer, ec);
  if (ec || !fs::is_regular_file(installerStatus))
    return startFailed("installer_invalid", ec ? ec.value() : EINVAL);
  const auto installerSize = fs::file_size(installer, ec);
  if (ec) return startFailed("installer_invalid", ec.value());
  if (installerSize != static_cast<std::uintmax_t>(size)) return startFailed("installer_size_mismatch", 0);

  // The job folder: an empty folder of ours, beside the installer.
  const fs::path job = ph::pathFromUtf8(jobText);
  const std::string jobName = ph::pathToUtf8(job.filename());
  if (!jobName.starts_with(update::kJobFolderPrefix) || jobName.size() == update::kJobFolderPrefix.size())
    return startFailed("job_invalid", 0);
  const fs::file_status jobStatus = fs::symlink_status(job, ec);
  if (ec || !fs::is_directory(jobStatus)) return startFailed("job_invalid", ec ? ec.value() : ENOTDIR);
  if (!fs::equivalent(job.parent_path(), installer.parent_path(), ec) || ec)
    return startFailed("job_invalid", ec ? ec.value() : 0);
  if (!fs::is_empty(job, ec) || ec) return startFailed("job_not_empty", ec ? ec.value() : 0);

  update::UpdateRequest request;
  request.hostProcessId = m_settings.hostProcessId;
  request.installerSize = static_cast<std::uint64_t>(size);
  const auto digest = ph::fromLowerHex(shaText);
  std::copy(digest->begin(), digest->end(), request.installerSha256.begin());
  request.installerPath = installerText;
  request.programPath = m_settings.hostProgram.toStdString();
  const std::vector<std::uint8_t> bytes = update::encodeUpdateRequest(request);
  if (bytes.empty()) return startFailed("invalid_request", 0);

  const fs::path requestFile = job / update::kRequestFileName;
  int error = 0;
  if (!ph::writeFileAtomically(requestFile, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                               false, &error))
    return startFailed("request_write_failed", error);

  const fs::path helper = ph::pathFromUtf8(m_settings.helperProgram.toStdString());
  if (!fs::is_regular_file(helper, ec)) return startFailed("helper_missing", ec ? ec.value() : ENOENT);
  const auto pid = ph::startDetachedProcess(helper, {ph::pathToUtf8(requestFile)}, job, &error);
  if (!pid) return startFailed("helper_start_failed", error);
  qCInfo(lcHost) << "update helper started, process" << *pid;
  return MethodResult::success();
}

MethodResult NativeAppUpdateHost::closeForUpdate() {
  if (!m_window) return MethodResult::error(QStringLiteral("UPDATE_CLOSE_FAILED"), QStringLiteral("无法正常关闭窗口"));
  QPointer<QWidget> window = m_window;
  QTimer::singleShot(kCloseDelayMs, window, [window] {
    if (window) window->close();
  });
  return MethodResult::success();
}

}  // namespace veltro::host
