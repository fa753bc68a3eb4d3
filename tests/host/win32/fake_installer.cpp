// A stand-in for the installer: records its arguments (UTF-8, one a line) in "installer-args" beside
// itself and ends with the code found in "installer-exit-code" there (0 without it).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

int wmain(int argc, wchar_t **argv) {
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  const fs::path folder = fs::path(std::wstring(self, n)).parent_path();
  {
    std::ofstream out(folder / L"installer-args", std::ios::binary | std::ios::trunc);
    for (int i = 1; i < argc; ++i) {
      const std::u8string text = fs::path(argv[i]).u8string();
      out.write(reinterpret_cast<const char *>(text.data()), static_cast<std::streamsize>(text.size()));
      out.put('\n');
    }
  }
  int code = 0;
  std::ifstream in(folder / L"installer-exit-code");
  if (in) in >> code;
  return code;
}
