// The field media store's sidecar reader: any bytes give a record or none, and a record only ever
// names its own media file (its id and an allowed extension, no folder in it).

#include "fuzz_support.h"
#include "projects/services/field_media_store.h"

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const std::optional<projects::FieldSidecar> sidecar = projects::parseFieldSidecar(input, QStringLiteral("item-1"));
  if (!sidecar) return 0;
  FUZZ_CHECK(sidecar->id == u"item-1");
  FUZZ_CHECK(sidecar->metadata.is_object());
  FUZZ_CHECK(!sidecar->localName.contains(u'/') && !sidecar->localName.contains(u'\\'));
  FUZZ_CHECK(sidecar->localName.startsWith(sidecar->id + u'.'));
  return 0;
}
