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
      // Qt's own texts (a field's context menu, the file dialog, the message box's buttons) are English
      // on a machine without Qt's zh_CN translations: helper "desktop", rule 7 (its set-up installs them).
      {"*", "qt-english", "context menu", "desktop: Qt's zh_CN translations (rule 7)"},
      {"*/dialog:qt-file", "qt-english", "", "desktop: Qt's zh_CN translations (rule 7)"},
      // At 800x600 the header and search of my files leave the list 181 of 600 px: helper "desktop", rule 5.
      {"*/screen:files.my-files", "content-height", "800x600", "desktop: content keeps its room (rule 5)"},
      // The chat's pending actions sit in a box lower than their buttons: helper "desktop", rule 5.
      {"*/screen:/ai_chat", "cut-button", "", "desktop: buttons never cut by a scroll box (rule 5)"},
      // At 800x600 the chat's conversation keeps less room than its pending actions: helper "desktop", rule 5.
      {"*/screen:/ai_chat", "content-height", "800x600", "desktop: content keeps its room (rule 5)"},
      // Not another helper's yet (reported to the lead): Tab in the AI chat page circles inside the
      // history pane and never reaches the conversation; the presentation card's page count is laid
      // past the end of its row.
      {"*/screen:/ai_chat", "tab-order", "", "unowned: the chat page's Tab chain (reported)"},
      {"*/screen:/ai_chat", "outside-parent", "presentation_outline_count", "unowned: the workflow card's outline row (reported)"},
  };
  return list;
}

}  // namespace veltro::census
