/*
 * Installs a factory that makes fake surfaces and remembers them, so a test can reach a view
 * created deep inside the code it runs. The constructor registers it and the destructor resets the
 * factory to null.
 */
#include "fake_web_runtime.h"

namespace veltro::test {

class FakeWebRuntime::Factory final : public platform::WebSurfaceFactory {
 public:
  [[nodiscard]] bool runtimeAvailable() const override { return available; }

  platform::WebSurface *create(const platform::WebSurfaceSettings &settings, QWidget *parent) override {
    // Only the refuse flag is checked here; availability is reported separately by
    // runtimeAvailable().
    if (refuse) return nullptr;
    auto *surface = new FakeWebSurface(settings, parent);
    made.append(surface);
    return surface;
  }

  bool available = true;
  bool refuse = false;
  QList<QPointer<FakeWebSurface>> made;
};

FakeWebRuntime::FakeWebRuntime() : m_factory(std::make_shared<Factory>()) { platform::setWebSurfaceFactory(m_factory); }

FakeWebRuntime::~FakeWebRuntime() { platform::setWebSurfaceFactory(nullptr); }

void FakeWebRuntime::setAvailable(bool available) { m_factory->available = available; }

void FakeWebRuntime::setRefuseCreation(bool refuse) { m_factory->refuse = refuse; }

QList<QPointer<FakeWebSurface>> FakeWebRuntime::surfaces() const { return m_factory->made; }

// Null also when the newest surface was deleted; it doesn't fall back to an older one.
FakeWebSurface *FakeWebRuntime::last() const { return m_factory->made.isEmpty() ? nullptr : m_factory->made.last().data(); }

}  // namespace veltro::test
