#pragma once
// The window's way out (its close, a session end, an update) with unsaved input in an editor: the
// question comes once, and 继续编辑 keeps the window.
//
//   QVERIFY(test::leavingAsksOnceAndStays(activity));

#include "await_task.h"
#include "foundation/activity/activity_registry.h"

#include <QtTest/QtTest>
#include <qcoro/qcorotask.h>

namespace veltro::test {

// True when something is unsaved, leaving asked exactly once, and 继续编辑 refused the way out.
inline bool leavingAsksOnceAndStays(ActivityRegistry &activity = ActivityRegistry::instance()) {
  if (!activity.hasUnsavedInput()) {
    qWarning("leavingAsksOnceAndStays: nothing is unsaved");
    return false;
  }
  int asked = 0;
  activity.setUnsavedQuestion([&asked](bool) -> QCoro::Task<ActivityRegistry::UnsavedChoice> {
    ++asked;
    co_return ActivityRegistry::UnsavedChoice::KeepEditing;
  });
  const bool left = awaitTask(activity.confirmLeavingUnsaved());
  activity.setUnsavedQuestion({});
  if (left || asked != 1) qWarning("leavingAsksOnceAndStays: left %d, asked %d times", int(left), asked);
  return !left && asked == 1;
}

}  // namespace veltro::test
