#include "projects/screens/field_media_audio.h"

#include "foundation/modules/program_module.h"

#include <QDir>
#include <QLibraryInfo>

namespace veltro::projects {

// The recorder and the player live in veltro_field_audio (Qt Multimedia), loaded when the capture
// first asks for them: a start loads no multimedia library. Built without it: no AAC encoder (so
// "录音" is not offered) and no player.

namespace {

constexpr char kModule[] = "veltro_field_audio";

}  // namespace

void prepareSystemMediaBackend() {
#ifdef Q_OS_LINUX
  // Qt's default backend here (GStreamer) records AAC only with plugins that distributions ship
  // apart, and Debian's Qt lists no AAC encoder even with them; its FFmpeg backend carries its own.
  if (!qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) return;
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia"));
  if (!plugins.entryList({QStringLiteral("libffmpegmediaplugin*")}, QDir::Files).isEmpty()) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
#endif
}

FieldRecorderPlatform systemFieldRecorderPlatform() {
  using Fill = void (*)(FieldRecorderPlatform *);
  if (const auto fill = reinterpret_cast<Fill>(
          modules::programModuleFunction(QString::fromLatin1(kModule), "veltro_field_recorder_platform"))) {
    FieldRecorderPlatform platform;
    fill(&platform);
    return platform;
  }
  return {[] { return false; }, [] { return true; }, [] { return std::unique_ptr<FieldPlatformRecorder>(); }};
}

std::unique_ptr<FieldAudioPlayer> makeSystemFieldAudioPlayer() {
  using Make = FieldAudioPlayer *(*)();
  const auto make =
      reinterpret_cast<Make>(modules::programModuleFunction(QString::fromLatin1(kModule), "veltro_field_audio_player"));
  return make ? std::unique_ptr<FieldAudioPlayer>(make()) : nullptr;
}

}  // namespace veltro::projects
