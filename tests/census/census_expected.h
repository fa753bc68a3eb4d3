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
      // A page pushed without a back control (the file viewer link's page) ignores Escape: helper
      // "desktop", rule 2.
      {"*/route:/file-viewer/*", "escape-level", "does not step back", "desktop: Escape steps back one level (rule 2)"},
      // The account panel's action rows (kit ActionRow) keep their hover look while focused after a
      // click; the anchored panel lets Tab out to the page below, where Escape no longer closes it:
      // helper "desktop", rule 3.
      {"*/screen:account/panel", "ring-after-click", "draws a focus mark after a click", "desktop: no mark after a click (rule 3)"},
      {"*/screen:account/panel", "tab-order", "leaves", "desktop: a pop-up keeps the focus inside (rule 3)"},
      {"*/screen:account/panel", "escape-level", "does not step back", "desktop: a pop-up keeps the focus inside (rule 3)"},
      // Not another helper's yet (reported to the lead): Tab in the AI chat page circles inside the
      // history pane and never reaches the conversation.
      {"*/screen:/ai_chat", "tab-order", "", "unowned: the chat page's Tab chain (reported)"},
  };
  return list;
}

}  // namespace veltro::census
