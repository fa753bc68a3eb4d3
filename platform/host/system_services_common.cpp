// The parts of the system services that are the same on every system.
#include "system_services.h"

namespace veltro::platform::host {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";

// Gives -1 for anything else, upper-case digits included; isLowerHex() relies on that.
int lowerHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string lockFileName(std::string_view mutexName) {
  for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
    if (mutexName.starts_with(prefix)) {
      mutexName.remove_prefix(prefix.size());
      // One prefix at most is dropped: "Global\Local\x" leaves "Local\x", which becomes
      // "Local_x.lock".
      break;
    }
  }
  // The cap leaves room for the endings within the usual 255-byte limit of a file name.
  if (mutexName.empty() || mutexName.size() > 200) return {};
  std::string name;
  name.reserve(mutexName.size() + 5);
  for (char c : mutexName) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    name.push_back(plain ? c : '_');
  }
  // "." and ".." would name folders.
  if (name.find_first_not_of('.') == std::string::npos) return {};
  name += ".lock";
  return name;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // The high half comes first: 0x3F gives "3f".
    text.push_back(kHexDigits[b >> 4]);
    text.push_back(kHexDigits[b & 0x0F]);
  }
  return text;
}

bool isLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (lowerHexValue(c) < 0) return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> fromLowerHex(std::string_view text) {
  // Empty text passes and gives an empty vector, not nullopt.
  if (text.size() % 2 != 0 || !isLowerHex(text, text.size())) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  // The check above leaves only values 0 to 15: "a7" gives 10 * 16 + 7 = 167.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(lowerHexValue(text[2 * i]) * 16 + lowerHexValue(text[2 * i + 1]));
  return bytes;
}

// Takes one sequence at a time: the lead byte fixes how many bytes follow and gives the top bits,
// and each following byte adds six. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // C0 and C1 are not accepted as lead bytes, since they could only begin overlong forms of
      // ASCII.
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // n - i counts the lead byte too, so a sequence cut off at the end fails here before text[i +
    // k] would read past it.
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// char8_t marks the bytes as UTF-8; plain char would be read in the native narrow encoding, on
// Windows a code page.
std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t *>(utf8.data()), utf8.size()));
}

std::string pathToUtf8(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

}  // namespace veltro::platform::host
