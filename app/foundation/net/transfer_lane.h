#pragma once
// Bulk sends (the chunks of resumable uploads) run on threads of their own, each with its own event
// loop and HttpClient. Sending gigabytes then neither holds up the window's thread nor squeezes
// several uploads through one core. A lane is one such thread; an upload holds one lane for its
// whole run, so that its chunks go out on that lane's kept-alive connection.

#include "foundation/net/http_client.h"

#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::net {

class TransferLane {
 public:
  // Sends the request on the lane's thread and resumes on the calling thread with the answer or the
  // failure, as HttpClient::send() would. The request's scope, on the calling thread, still cancels
  // it; a scope cancelled before the call fails it at once. The body is opened and read on the
  // lane's thread, so it must read only what it owns or what is safe to read from another thread.
  // The progress callbacks run on the calling thread, at most every 50 ms.
  QCoro::Task<HttpResponse> send(HttpRequest request);

  // The lane with the fewest holders, of at most kLanes. Lanes are made on first use and end with
  // the application; the lane is released when the last copy of the pointer goes.
  // None once the application is ending.
  static std::shared_ptr<TransferLane> acquire();
  static constexpr int kLanes = 3;
  // Set once the application is ending: work on a lane that waits for its caller stops waiting.
  static bool ending();

  class Thread;
  explicit TransferLane(Thread *thread) : m_thread(thread) {}

 private:
  Thread *m_thread;
};

}  // namespace veltro::net
