// The 3D page's bridge calls and the layout whitelist (devices/widgets/scene3d_view.h,
// devices/models/scene3d_messages.h). The input is a bridge payload as the page would post it; an
// accepted call is a map of the view's channel. The same bytes read as a layout must come out of the
// whitelist with only plain values under known keys, unchanged by a second pass, and a selection the
// page names is valid only for an object of that kind in the layout.

#include "fuzz_support.h"
#include "devices/widgets/scene3d_view.h"

#include <QCoreApplication>

using namespace veltro;
using namespace veltro::devices;

namespace {

bool plain(const Json &value) { return value.is_string() || value.is_number() || value.is_boolean(); }

void checkRows(const Json &rows, bool visual) {
  FUZZ_CHECK(rows.is_array());
  for (const Json &row : rows) {
    FUZZ_CHECK(row.is_object());
    for (auto it = row.begin(); it != row.end(); ++it) {
      if (visual && it.key() == "visual3d") {
        FUZZ_CHECK(it.value().is_object());
        for (const Json &hint : it.value()) FUZZ_CHECK(plain(hint));
      } else {
        FUZZ_CHECK(plain(it.value()));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static auto *app = [] {
    static int argc = 1;
    static char name[] = "fuzz_scene3d_message";
    static char *argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
  }();
  Q_UNUSED(app);
  const QByteArray bytes = fuzz::bytes(data, size);
  const QString channel = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

  const std::optional<Json> message =
      Scene3dPlatformView::acceptedMessage(QStringLiteral("Scene3dEvent"), QString::fromUtf8(bytes), channel);
  if (message) {
    FUZZ_CHECK(message->is_object());
    FUZZ_CHECK(json::stringOr(message->value("channel", Json())) == channel);
  }
  FUZZ_CHECK(!Scene3dPlatformView::acceptedMessage(QStringLiteral("veltroBridge"), QString::fromUtf8(bytes), channel));

  const std::optional<Json> layout = json::tryParse(bytes);
  if (!layout) return 0;
  const Json out = scene3dLayout(*layout);
  FUZZ_CHECK(out.is_object());
  checkRows(out.at("areas"), true);
  checkRows(out.at("points"), true);
  checkRows(out.at("connections"), false);
  if (out.contains("linkage")) {
    checkRows(out.at("linkage").at("points"), false);
    checkRows(out.at("linkage").at("connections"), false);
  }
  FUZZ_CHECK(scene3dLayout(out) == out);
  // The state text written straight from the layout is the copy's text, character for character.
  Scene3dStateInput input;
  input.layout = *layout;
  input.selectedId = QStringLiteral("p1");
  FUZZ_CHECK(scene3dStateScript(channel, input) == scene3dScript(scene3dState(channel, input)));
  // The renderer gets the same selection from the copy as from the whole layout.
  const Json *selection = message ? json::find(*message, "selection") : nullptr;
  if (selection) FUZZ_CHECK(validScene3dSelection(*layout, *selection) == validScene3dSelection(out, *selection));
  return 0;
}
