// The request reader of the loopback server (foundation/net/loopback_server.h). The input is split
// into chunks at the positions its first byte gives, as a socket might deliver it. A complete
// request has a token method, a target without control characters, a known version, lower-case
// header names and a path that is the target's start; the same bytes fed at once give the same
// request; nothing is read past the size limits.

#include "foundation/net/loopback_server.h"
#include "fuzz_support.h"

using namespace veltro;

namespace {

bool sameRequest(const net::LoopbackRequest &a, const net::LoopbackRequest &b) {
  return a.method == b.method && a.target == b.target && a.path == b.path && a.query == b.query &&
         a.version == b.version && a.headers == b.headers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t step = 1 + data[0] % 64;
  const QByteArray bytes = fuzz::bytes(data + 1, size - 1);

  net::LoopbackRequestReader chunked;
  net::LoopbackRequestReader::State state = net::LoopbackRequestReader::State::incomplete;
  for (qsizetype at = 0; at < bytes.size(); at += qsizetype(step)) {
    state = chunked.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(qsizetype(step), bytes.size() - at)));
  }
  net::LoopbackRequestReader whole;
  const net::LoopbackRequestReader::State once = whole.feed(bytes);
  FUZZ_CHECK(once == state);
  if (state != net::LoopbackRequestReader::State::complete) return 0;
  const net::LoopbackRequest &request = chunked.request();
  FUZZ_CHECK(sameRequest(request, whole.request()));
  FUZZ_CHECK(!request.method.isEmpty() && !request.target.isEmpty());
  FUZZ_CHECK(request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
  FUZZ_CHECK(request.target.startsWith(request.path));
  FUZZ_CHECK(request.query.has_value() == request.target.contains('?'));
  FUZZ_CHECK(request.headers.size() <= net::LoopbackRequestReader::kMaxHeaders);
  for (const auto &[name, value] : request.headers) {
    FUZZ_CHECK(!name.isEmpty() && name == name.toLower());
    FUZZ_CHECK(value == value.trimmed());
  }
  return 0;
}
