// The office viewer's bridge calls from its page (files/widgets/veltro_office_view.h). The first
// byte gives the object name's length, the name and the payload follow. An accepted call is one
// object of the viewer's channel under the name "VeltroOfficeEvent". Handed to the commands while
// command 1 waits, it ends that command exactly when it is a "result" with the integer id 1, and
// the answer is yes exactly when its "value" is the boolean true; anything else leaves the command
// waiting until the end answers no.

#include "fuzz_support.h"
#include "files/widgets/veltro_office_view.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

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

  const Json *type = json::find(*event, "type");
  const Json *id = json::find(*event, "id");
  const Json *value = json::find(*event, "value");
  const bool answersFirst = type && *type == "result" && id && id->is_number_integer() &&
                            (id->is_number_unsigned() ? id->get<std::uint64_t>() == 1 : id->get<std::int64_t>() == 1);
  const bool yes = answersFirst && value && value->is_boolean() && value->get<bool>();

  int sent = 0;
  std::optional<bool> answer;
  {
    files::VeltroOfficeCommands commands([&sent](const Json &) { ++sent; }, clock);
    commands.markReady();
    // Named, so that its captures outlive the suspended coroutine.
    const auto wait = [&]() -> QCoro::Task<> {
      answer = co_await commands.request(QStringLiteral("go-to"), Json{{"index", 0}});
    };
    QCoro::Task<> waiting = wait();
    FUZZ_CHECK(sent == 1 && commands.pendingCount() == 1);
    commands.receive(*event);
    FUZZ_CHECK(commands.pendingCount() == (answersFirst ? 0 : 1));
    commands.receive(*event);  // the same answer again changes nothing
    commands.dispose();
    FUZZ_CHECK(commands.pendingCount() == 0);
    // The command's own time limit runs out too (a no-op by now), so nothing is left sleeping.
    clock.advance(files::VeltroOfficeCommands::kAnswerLimit);
    QCoreApplication::processEvents();
    FUZZ_CHECK(answer.has_value() && *answer == yes);
  }
  FUZZ_CHECK(clock.sleeperCount() == 0);
  return 0;
}
