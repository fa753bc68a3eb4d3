#pragma once
// The update job: the request file "request.bin" that the host writes into the job folder, and the
// names of the status files of the folder. Plain C++, shared by the host and the update helper.
//
// request.bin, version 1 (docs/update_request.md), integers little-endian:
//   magic "VLTUPREQ" (8) | version u16 = 1 | reserved u16 = 0 | host process id u64 |
//   installer size u64 | installer SHA-256 (32) | installer path: length u32 + UTF-8 |
//   program path: length u32 + UTF-8 | SHA-256 of every byte before it (32)
// Nothing may follow. The reader rejects any deviation.

#include "host/system_services.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltro::update {

inline constexpr std::string_view kRequestFileName = "request.bin";
inline constexpr std::string_view kReadyFileName = "ready";
inline constexpr std::string_view kFailureFileName = "failure";
inline constexpr std::string_view kExitCodeFileName = "helper-exit-code";
inline constexpr std::string_view kCancelFileName = "cancel";
inline constexpr std::string_view kJobFolderPrefix = "windows-install-";

inline constexpr std::string_view kRequestMagic = "VLTUPREQ";
inline constexpr std::uint16_t kRequestVersion = 1;
inline constexpr std::size_t kMaxPathBytes = 4096;
// Far above any installer; a larger size is a corrupt request.
inline constexpr std::uint64_t kMaxInstallerSize = std::uint64_t(8) << 30;
inline constexpr std::size_t kMaxRequestBytes = 8 + 2 + 2 + 8 + 8 + 32 + 4 + kMaxPathBytes + 4 + kMaxPathBytes + 32;

struct UpdateRequest {
  // The host that waits to be closed; the helper installs only once it has ended.
  std::int64_t hostProcessId = 0;
  std::uint64_t installerSize = 0;
  platform::host::Sha256Digest installerSha256{};
  // Absolute UTF-8 paths: the installer beside the job folder, and the program to start again.
  std::string installerPath;
  std::string programPath;

  friend bool operator==(const UpdateRequest &, const UpdateRequest &) = default;
};

// Why a request is refused (by the writer and by the reader).
enum class RequestProblem {
  None,
  TooShort,
  TooLong,
  BadMagic,
  BadVersion,
  BadReserved,
  BadProcessId,
  BadSize,
  BadPath,
  BadChecksum,
  TrailingBytes,
};

[[nodiscard]] std::string_view requestProblemName(RequestProblem problem);

// The fields of a request that the format accepts: process id > 0, size 1..kMaxInstallerSize, paths of
// 1..kMaxPathBytes bytes of valid UTF-8 without control characters, absolute and without "." or ".."
// parts.
[[nodiscard]] RequestProblem checkRequestFields(const UpdateRequest &request);
[[nodiscard]] bool isAcceptablePath(std::string_view utf8);

// Encodes a request; an empty result when its fields are not acceptable.
[[nodiscard]] std::vector<std::uint8_t> encodeUpdateRequest(const UpdateRequest &request);
// Decodes strictly.
[[nodiscard]] std::optional<UpdateRequest> decodeUpdateRequest(std::span<const std::uint8_t> bytes,
                                                               RequestProblem *problem = nullptr);

}  // namespace veltro::update
