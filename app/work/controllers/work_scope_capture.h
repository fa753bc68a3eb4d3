#pragma once
// What an asynchronous step of the work session screen captures when it starts: the service and
// the scope key it runs for. Its result is dropped unless both are still the screen's.

#include <QString>
#include <memory>

namespace veltro::work {

class WorkSessionService;

struct WorkScopeCapture {
  std::shared_ptr<WorkSessionService> service;
  QString scopeKey;
};

}  // namespace veltro::work
