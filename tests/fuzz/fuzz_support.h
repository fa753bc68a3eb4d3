#pragma once
// Shared fragments of the fuzz targets: an invariant check that stops the run with a message (libFuzzer
// then keeps the input), and the input as bytes.

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "invariant failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

namespace veltro::fuzz {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size) {
  return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

}  // namespace veltro::fuzz
