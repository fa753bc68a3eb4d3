// A stand-in for corvalane. Without arguments (a restart) it records "restarted" beside itself.
// With "hold <file>" it holds the running mutex until <file> exists (at most 60 s).
#include "host/system_services.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
namespace ph = veltro::platform::host;

int wmain(int argc, wchar_t **argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"hold") {
    ph::NamedMutex::Outcome outcome;
    ph::NamedMutex running = ph::NamedMutex::create(ph::kRunningMutex, outcome);
    if (outcome != ph::NamedMutex::Outcome::Created) return 2;
    const fs::path release(argv[2]);
    for (int i = 0; i < 1200 && !fs::exists(release); ++i) Sleep(50);
    return 0;
  }
  const auto self = ph::currentExecutablePath();
  if (!self) return 1;
  std::ofstream out(self->parent_path() / L"restarted", std::ios::binary | std::ios::app);
  out << (argc - 1) << '\n';
  return 0;
}
