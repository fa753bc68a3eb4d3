/*
 * Turns an update request into one flat byte sequence and back, with a SHA-256 over everything
 * before it as the last 32 bytes. Both directions run the same field check: the encoder before it
 * writes anything, the decoder after the checksum has matched. The decoder walks the input once
 * through a bounds-checked cursor and stops at the first problem, so the order of its checks
 * decides which problem is reported. Writer and reader list the fields separately, so a change to
 * the layout must be made in both.
 */
#include "update_request.h"

#include <cstring>
#include <filesystem>

namespace veltro::update {

namespace host = platform::host;

namespace {

// Shifting out the lowest byte first makes the result independent of the machine's byte order:
// 0x0102 is written as 02 01.
void putU16(std::vector<std::uint8_t> &out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU32(std::vector<std::uint8_t> &out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putU64(std::vector<std::uint8_t> &out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A forward-only cursor over bytes it doesn't own. The spans it hands out point into the caller's
// buffer, and a failed read leaves the position unchanged.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  [[nodiscard]] std::size_t position() const { return m_pos; }
  [[nodiscard]] std::size_t left() const { return m_bytes.size() - m_pos; }
  bool take(std::size_t n, std::span<const std::uint8_t> &out) {
    // Comparing with what is left, rather than adding n to the position, can't overflow for a huge
    // n.
    if (left() < n) return false;
    out = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return true;
  }
  bool u16(std::uint16_t &v) { return integer(2, v); }
  bool u32(std::uint32_t &v) { return integer(4, v); }
  bool u64(std::uint64_t &v) { return integer(8, v); }

 private:
  template <typename T>
  bool integer(std::size_t n, T &v) {
    std::span<const std::uint8_t> raw;
    if (!take(n, raw)) return false;
    v = 0;
    // The cast to T must come before the shift: a byte promoted only to int couldn't be shifted by
    // up to 56 bits for a u64.
    for (std::size_t i = 0; i < n; ++i) v |= static_cast<T>(raw[i]) << (8 * i);
    return true;
  }
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
};

}  // namespace

std::string_view requestProblemName(RequestProblem problem) {
  switch (problem) {
    case RequestProblem::None: return "none";
    case RequestProblem::TooShort: return "too_short";
    case RequestProblem::TooLong: return "too_long";
    case RequestProblem::BadMagic: return "bad_magic";
    case RequestProblem::BadVersion: return "bad_version";
    case RequestProblem::BadReserved: return "bad_reserved";
    case RequestProblem::BadProcessId: return "bad_process_id";
    case RequestProblem::BadSize: return "bad_size";
    case RequestProblem::BadPath: return "bad_path";
    case RequestProblem::BadChecksum: return "bad_checksum";
    case RequestProblem::TrailingBytes: return "trailing_bytes";
  }
  return "unknown";
}

bool isAcceptablePath(std::string_view utf8) {
  if (utf8.empty() || utf8.size() > kMaxPathBytes || !host::isValidUtf8(utf8)) return false;
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
  // non-ASCII paths would be refused as control characters.
  for (char c : utf8)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  const std::filesystem::path path = host::pathFromUtf8(utf8);
  if (!path.is_absolute()) return false;
  // Whole path parts are compared, so "/a/../b" is refused while "/a/b..c" passes.
  for (const auto &part : path)
    if (part == "." || part == "..") return false;
  return true;
}

RequestProblem checkRequestFields(const UpdateRequest &request) {
  // Process ids of both systems fit in 31 bits.
  if (request.hostProcessId <= 0 || request.hostProcessId > 0x7FFFFFFF) return RequestProblem::BadProcessId;
  if (request.installerSize == 0 || request.installerSize > kMaxInstallerSize) return RequestProblem::BadSize;
  if (!isAcceptablePath(request.installerPath) || !isAcceptablePath(request.programPath)) return RequestProblem::BadPath;
  return RequestProblem::None;
}

std::vector<std::uint8_t> encodeUpdateRequest(const UpdateRequest &request) {
  if (checkRequestFields(request) != RequestProblem::None) return {};
  std::vector<std::uint8_t> out;
  out.insert(out.end(), kRequestMagic.begin(), kRequestMagic.end());
  putU16(out, kRequestVersion);
  putU16(out, 0);
  putU64(out, static_cast<std::uint64_t>(request.hostProcessId));
  putU64(out, request.installerSize);
  out.insert(out.end(), request.installerSha256.begin(), request.installerSha256.end());
  for (const std::string *text : {&request.installerPath, &request.programPath}) {
    putU32(out, static_cast<std::uint32_t>(text->size()));
    out.insert(out.end(), text->begin(), text->end());
  }
  // Must be computed before the digest is appended, since it covers all of `out` so far, magic
  // included. A failed hash gives the same empty result as bad fields.
  const auto checksum = host::sha256(out);
  if (!checksum) return {};
  out.insert(out.end(), checksum->begin(), checksum->end());
  return out;
}

std::optional<UpdateRequest> decodeUpdateRequest(std::span<const std::uint8_t> bytes, RequestProblem *problem) {
  auto fail = [problem](RequestProblem p) -> std::optional<UpdateRequest> {
    if (problem) *problem = p;
    return std::nullopt;
  };
  if (bytes.size() > kMaxRequestBytes) return fail(RequestProblem::TooLong);
  Reader reader(bytes);
  std::span<const std::uint8_t> magic;
  if (!reader.take(kRequestMagic.size(), magic)) return fail(RequestProblem::TooShort);
  if (std::memcmp(magic.data(), kRequestMagic.data(), kRequestMagic.size()) != 0) return fail(RequestProblem::BadMagic);
  std::uint16_t version = 0;
  std::uint16_t reserved = 0;
  if (!reader.u16(version) || !reader.u16(reserved)) return fail(RequestProblem::TooShort);
  // Checked before any later field is read, so a different layout is reported as a version problem
  // and not misread.
  if (version != kRequestVersion) return fail(RequestProblem::BadVersion);
  if (reserved != 0) return fail(RequestProblem::BadReserved);

  UpdateRequest request;
  std::uint64_t pid = 0;
  std::span<const std::uint8_t> digest;
  if (!reader.u64(pid) || !reader.u64(request.installerSize) || !reader.take(32, digest))
    return fail(RequestProblem::TooShort);
  // Tested while still unsigned; after conversion to a signed type, a value with the top bit set
  // would turn negative.
  if (pid == 0 || pid > 0x7FFFFFFF) return fail(RequestProblem::BadProcessId);
  request.hostProcessId = static_cast<std::int64_t>(pid);
  std::memcpy(request.installerSha256.data(), digest.data(), 32);
  for (std::string *text : {&request.installerPath, &request.programPath}) {
    std::uint32_t length = 0;
    if (!reader.u32(length)) return fail(RequestProblem::TooShort);
    if (length == 0 || length > kMaxPathBytes) return fail(RequestProblem::BadPath);
    std::span<const std::uint8_t> raw;
    if (!reader.take(length, raw)) return fail(RequestProblem::TooShort);
    text->assign(reinterpret_cast<const char *>(raw.data()), raw.size());
  }
  // Marks where the checksum starts: with paths of 10 and 20 bytes, 60 + 4 + 10 + 4 + 20 = 98
  // bytes are covered and the whole request is 130.
  const std::size_t covered = reader.position();
  std::span<const std::uint8_t> checksum;
  if (!reader.take(32, checksum)) return fail(RequestProblem::TooShort);
  if (reader.left() != 0) return fail(RequestProblem::TrailingBytes);
  const auto expected = host::sha256(bytes.first(covered));
  if (!expected || std::memcmp(expected->data(), checksum.data(), 32) != 0) return fail(RequestProblem::BadChecksum);
  // Applies the size limits and path rules that the parsing above leaves open. A path damaged
  // after encoding therefore normally shows up as BadChecksum, not BadPath.
  if (const RequestProblem p = checkRequestFields(request); p != RequestProblem::None) return fail(p);
  if (problem) *problem = RequestProblem::None;
  return request;
}

}  // namespace veltro::update
