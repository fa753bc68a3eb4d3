#pragma once
// Stands in for the web engine in the whole test program while it lives: every web view made
// meanwhile gets a FakeWebSurface (fake_web_surface.h), and the previous factory returns after.

#include "fake_web_surface.h"

#include <QList>
#include <QPointer>

#include <memory>

namespace veltro::test {

class FakeWebRuntime {
 public:
  FakeWebRuntime();
  ~FakeWebRuntime();
  FakeWebRuntime(const FakeWebRuntime &) = delete;
  FakeWebRuntime &operator=(const FakeWebRuntime &) = delete;

  // As if the engine were missing, or could not make a view.
  void setAvailable(bool available);
  void setRefuseCreation(bool refuse);

  // The surfaces made so far (null once deleted), and the newest.
  [[nodiscard]] QList<QPointer<FakeWebSurface>> surfaces() const;
  [[nodiscard]] FakeWebSurface *last() const;

 private:
  class Factory;
  std::shared_ptr<Factory> m_factory;
};

}  // namespace veltro::test
