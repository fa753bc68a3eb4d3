/*
 * Answers the window questions of the code under test from a plain state struct. The test and the
 * fake share that struct through a shared pointer, so the test can change the window's apparent
 * condition while the code under test owns the fake, and can still read the state after the fake
 * is destroyed. Affinity changes and flushes are written back into the struct, which is how a test
 * sees what was asked of the window.
 */
#pragma once
// Window services whose answers a test sets: a system that can exclude windows from capture.

#include "host/window_services.h"

#include <cerrno>
#include <memory>

namespace veltro::test {

// The defaults describe a window that answers each question favourably and refuses nothing, so a
// test sets only the condition it is about.
struct FakeWindowState {
  bool minimized = false;
  bool foreground = true;
  bool topLevel = true;
  bool exclusionAvailable = true;
  bool composition = true;
  bool refuseExclusion = false;  // setting the exclusion from capture fails
  bool refuseRestore = false;    // setting anything but the exclusion fails
  quint32 affinity = platform::host::kAffinityNone;
  int flushes = 0;
};

class FakeWindowServices : public platform::host::WindowServices {
 public:
  explicit FakeWindowServices(std::shared_ptr<FakeWindowState> state) : m_state(std::move(state)) {}
  bool isMinimized() const override { return m_state->minimized; }
  bool isForeground() const override { return m_state->foreground; }
  bool isTopLevel() const override { return m_state->topLevel; }
  bool captureExclusionAvailable() const override { return m_state->exclusionAvailable; }
  bool compositionEnabled() const override { return m_state->composition; }
  std::optional<quint32> displayAffinity(int *error) const override {
    if (error) *error = 0;
    return m_state->affinity;
  }
  // A refusal leaves the stored affinity as it was and reports EACCES. The two flags are
  // independent: with refuseExclusion alone, going back to kAffinityNone still works.
  bool setDisplayAffinity(quint32 affinity, int *error) override {
    const bool exclusion = affinity == platform::host::kAffinityExcludeFromCapture;
    if ((exclusion && m_state->refuseExclusion) || (!exclusion && m_state->refuseRestore)) {
      if (error) *error = EACCES;
      return false;
    }
    m_state->affinity = affinity;
    return true;
  }
  void flushCompositor() override { ++m_state->flushes; }

 private:
  std::shared_ptr<FakeWindowState> m_state;
};

}  // namespace veltro::test
