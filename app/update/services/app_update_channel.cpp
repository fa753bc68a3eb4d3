#include "update/services/app_update_channel.h"

#include "channels/method_channel.h"
#include "update/services/app_update_errors.h"

#include <QDir>

namespace veltro::update {

namespace {

using platform::ChannelValue;
using platform::MethodChannel;

MethodChannel updateChannel() { return MethodChannel(QString::fromUtf16(kNativeAppUpdateChannel)); }

QString platformText(const platform::PlatformException &error) {
  if (error.message() && !error.message()->isEmpty()) return *error.message();
  return error.code();
}

}  // namespace

QCoro::Task<qint64> windowsUpdateAvailableBytes(QString folder) {
  const QString unknown = QString::fromUtf16(kSpaceUnknownText);
  ChannelValue answer;
  try {
    ChannelValue arguments;
    arguments.insert(QStringLiteral("directory"), QDir::toNativeSeparators(folder));
    answer = co_await updateChannel().invokeMethod(QStringLiteral("availableBytes"), std::move(arguments));
  } catch (const platform::PlatformException &error) {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::FileSystem, platformText(error));
  } catch (const std::exception &) {
    // Nothing answered (no host) or the answer could not be read.
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::FileSystem, unknown);
  }
  if (!answer.isInt() || answer.toInt64(-1) < 0) {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::FileSystem, unknown);
  }
  co_return answer.toInt64();
}

QCoro::Task<> startWindowsUpdateInstaller(QString installer, NativeAppUpdateArtifact artifact, QString jobFolder) {
  try {
    ChannelValue arguments;
    arguments.insert(QStringLiteral("installer"), QDir::toNativeSeparators(installer));
    arguments.insert(QStringLiteral("sha256"), artifact.sha256);
    arguments.insert(QStringLiteral("size"), artifact.size);
    arguments.insert(QStringLiteral("job"), QDir::toNativeSeparators(jobFolder));
    co_await updateChannel().invokeMethod(QStringLiteral("startInstaller"), std::move(arguments));
  } catch (const platform::PlatformException &error) {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::HandOver, platformText(error));
  } catch (const platform::MissingPluginException &) {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::HandOver, QStringLiteral("UPDATE_START_FAILED"));
  }
}

QCoro::Task<> closeWindowsAppForUpdate() {
  try {
    co_await updateChannel().invokeMethod(QStringLiteral("closeForUpdate"));
  } catch (const platform::PlatformException &error) {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::HandOver, platformText(error));
  } catch (const platform::MissingPluginException &) {
    throw NativeAppUpdateError(NativeAppUpdateError::Kind::HandOver, QStringLiteral("UPDATE_CLOSE_FAILED"));
  }
}

}  // namespace veltro::update
