// The office viewer's bridge calls from its page (widgets/files/veltro_office_view.h). The first
// byte gives the object name's length, the name and the payload follow. An accepted call is one
// object of the viewer's channel under the name "VeltroOfficeEvent"; handing it to the commands
// (nothing waiting) completes nothing and never throws.

#include "fuzz_support.h"
#include "widgets/files/veltro_office_view.h"

#include <QCoreApplication>
#include <algorithm>

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static auto *app = [] {
    static int argc = 1;
    static char name[] = "fuzz_office_event";
    static char *argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);  // kept: destroying it at exit is not what is tested
  }();
  Q_UNUSED(app);
  static async::FakeClock clock;
  if (size < 1) return 0;
  const std::size_t nameLength = std::min<std::size_t>(data[0] % 32, size - 1);
  const QString name = QString::fromUtf8(fuzz::bytes(data + 1, nameLength));
  const QString payload = QString::fromUtf8(fuzz::bytes(data + 1 + nameLength, size - 1 - nameLength));
  const QString channel = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

  const std::optional<Json> event = files::VeltroOfficePlatformView::acceptedEvent(name, payload, channel);
  if (!event) return 0;
  FUZZ_CHECK(name == u"VeltroOfficeEvent");
  FUZZ_CHECK(event->is_object());
  FUZZ_CHECK(json::stringOr(event->value("channel", Json())) == channel);

  int sent = 0;
  files::VeltroOfficeCommands commands([&sent](const Json &) { ++sent; }, clock);
  commands.markReady();
  commands.receive(*event);
  FUZZ_CHECK(commands.pendingCount() == 0 && sent == 0);
  commands.dispose();
  commands.receive(*event);
  return 0;
}
