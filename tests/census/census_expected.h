#pragma once
// The findings the census expects today: faults of kit and shell rules that other work is fixing.
// Each entry names the screens (a wildcard pattern over the census's screen names), the rule, an
// optional piece of the finding's text, and whose work removes it. The census passes over these and
// says which entries no longer match anything, so the list shrinks as that work lands
// (VELTRO_CENSUS_STRICT=1 makes a stale entry fail).

#include <QList>
#include <QString>

namespace veltro::census {

struct ExpectedFailure {
  const char *screen;  // wildcard pattern, e.g. "*" or "manager/tab:business"
  const char *rule;
  const char *detail;  // a piece of the finding's text; empty: any
  const char *owner;   // whose work fixes it, and why it fails today
};

inline const QList<ExpectedFailure> &expectedFailures() {
  static const QList<ExpectedFailure> list{
  };
  return list;
}

}  // namespace veltro::census
