// The painter of formula display lists (what the KaTeX page sends back for a formula, made from TeX
// that a reply carries): the input's bytes are the list's JSON. Invariants: nothing crashes; a
// picture that is ready has its size within the limits and the asked pixel ratio.

#include "fuzz_support.h"
#include "chat/widgets/ai_chat_formula_renderer.h"

#include <QGuiApplication>

using namespace veltro::chat;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept to the end: destroying it at exit crashes in the library's thread storage.
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const AiChatFormulaPicture picture = AiChatFormulaRenderer::paint(veltro::fuzz::bytes(data, size), 1.5);
  if (picture.state == AiChatFormulaPicture::State::Ready) {
    FUZZ_CHECK(!picture.image.isNull());
    FUZZ_CHECK(qint64(picture.image.width()) * picture.image.height() <= 16LL * 1024 * 1024);
    FUZZ_CHECK(picture.image.devicePixelRatio() == 1.5);
  } else {
    FUZZ_CHECK(picture.image.isNull());
  }
  return 0;
}
