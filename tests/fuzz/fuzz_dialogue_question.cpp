// The work agent's question requests and the card's saved drafts: any document reads without a
// throw, the state has one entry per question with the index in range, a draft restores to the
// same state, and choosing, toggling and answering keep those rules.

#include "fuzz_support.h"
#include "work/models/dialogue_question.h"

using namespace veltro;
using namespace veltro::work;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(input));
  if (!parsed) return 0;
  // The document serves as the request and, through its "draft" key, as the saved draft.
  const QList<DialogueQuestion> questions = dialogueQuestions(*parsed);
  (void)dialogueRequestId(*parsed);
  const Json *draft = json::find(*parsed, "draft");
  DialogueQuestionCardState state = DialogueQuestionCardState::restore(questions, draft);
  const auto count = questions.size();
  FUZZ_CHECK(state.texts.size() == count && state.selected.size() == count && state.expanded.size() == count);
  FUZZ_CHECK(count == 0 || (state.currentIndex >= 0 && state.currentIndex < count));
  const Json saved = state.draft();
  const DialogueQuestionCardState again = DialogueQuestionCardState::restore(questions, &saved);
  FUZZ_CHECK(again.texts == state.texts && again.selected == state.selected && again.expanded == state.expanded);
  FUZZ_CHECK(again.currentIndex == state.currentIndex);
  if (count == 0) return 0;
  const DialogueQuestion &current = questions.at(state.currentIndex);
  for (const DialogueQuestionOption &option : current.options) state.choose(questions, option.label, true);
  if (!current.multiple) FUZZ_CHECK(state.selected.at(state.currentIndex).size() <= 1);
  state.pressCustom(questions);
  state.pressSupplement();
  const QList<QStringList> answers = state.answers(questions);
  FUZZ_CHECK(answers.size() == count);
  FUZZ_CHECK(state.canSubmit(questions) == std::all_of(answers.begin(), answers.end(), [](const QStringList &a) { return !a.isEmpty(); }));
  for (int i = 0; i < count; ++i) {
    (void)state.customButtonText(questions, i);
    (void)state.textFieldLabel(i);
  }
  return 0;
}
