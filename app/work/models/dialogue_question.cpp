/*
 * Reads a question request into a list of questions and keeps the user's progress on them. The
 * lists texts, selected and expanded run parallel to that list: restore() appends one entry to
 * each per question, and the other methods index them by question position, so callers must keep
 * passing the questions that restore() was given. draft() writes the keys that restore() reads.
 * answer() is the one place where chosen labels and typed text are merged, and answers(),
 * canAdvance() and canSubmit() all rest on it.
 */
#include "work/models/dialogue_question.h"

#include <algorithm>

namespace veltro::work {

QString dialogueRequestId(const Json &request) { return json::toText(json::find(request, "id")); }

QList<DialogueQuestion> dialogueQuestions(const Json &request) {
  QList<DialogueQuestion> result;
  const Json *questions = json::find(request, "questions");
  if (!questions || !questions->is_array()) return result;
  for (const Json &item : *questions) {
    if (!item.is_object()) continue;
    DialogueQuestion question;
    question.text = json::toText(json::find(item, "question"));
    if (const Json *options = json::find(item, "options"); options && options->is_array()) {
      for (const Json &option : *options) {
        if (!option.is_object()) continue;
        question.options.append({json::toText(json::find(option, "label")),
                                 json::toText(json::find(option, "description"))});
      }
    }
    const Json *multiple = json::find(item, "multiple");
    // The type check comes first because get<bool>() throws on another type. The number 1 or the
    // text "true" leaves the question single choice.
    question.multiple = multiple && multiple->is_boolean() && multiple->get<bool>();
    const Json *custom = json::find(item, "custom");
    // The default is the reverse of multiple: a missing key, null or 0 keeps free text on.
    question.custom = !(custom && custom->is_boolean() && !custom->get<bool>());
    result.append(question);
  }
  return result;
}

namespace {

// Finds one question's element in a draft array, or nullptr when the draft, the key or the element
// is missing, so a draft shorter than the question list falls back question by question. The index
// must not be negative, and the pointer lives only as long as the draft.
const Json *entry(const Json *draft, std::string_view key, int index) {
  const Json *list = draft ? json::find(*draft, key) : nullptr;
  if (!list || !list->is_array() || index >= static_cast<int>(list->size())) return nullptr;
  return &(*list)[static_cast<size_t>(index)];
}

}  // namespace

DialogueQuestionCardState DialogueQuestionCardState::restore(const QList<DialogueQuestion> &questions,
                                                             const Json *draft) {
  if (draft && !draft->is_object()) draft = nullptr;
  DialogueQuestionCardState state;
  for (int i = 0; i < questions.size(); ++i) {
    const Json *text = entry(draft, "texts", i);
    state.texts.append(text && text->is_string() ? json::qstr(text->get<std::string>()) : QString());
    QStringList chosen;
    if (const Json *labels = entry(draft, "selected", i); labels && labels->is_array()) {
      for (const Json &label : *labels) {
        if (label.is_null() || label.is_structured()) continue;
        const QString value = json::toText(&label);
        // The first of equal labels stays, so A, B, A restores as A, B.
        if (!chosen.contains(value)) chosen.append(value);
      }
    }
    state.selected.append(chosen);
    bool open = false;
    // Without options the text field is the only way to answer, so it opens whatever the draft
    // says.
    if (questions[i].options.isEmpty()) {
      open = true;
    } else if (const Json *flag = entry(draft, "expanded", i)) {
      // A stored flag wins over typed text, and one that is not a boolean counts as closed.
      open = flag->is_boolean() && flag->get<bool>();
    } else {
      open = !state.texts[i].isEmpty();
    }
    state.expanded.append(open);
  }
  if (!questions.isEmpty() && draft) {
    const Json *index = json::find(*draft, "currentIndex");
    if (index && index->is_number_integer()) {
      const qint64 value = index->get<qint64>();
      // Clamped before narrowing, so 5000000000 becomes the last index and not a wrapped int. With
      // 3 questions, -5 gives 0 and 9 gives 2. The check for an empty list above is needed because
      // clamp requires the upper bound not to be below the lower one.
      state.currentIndex = static_cast<int>(std::clamp<qint64>(value, 0, questions.size() - 1));
    }
  }
  return state;
}

Json DialogueQuestionCardState::draft() const {
  // The trailing underscores keep the locals from hiding the members they are filled from.
  Json texts_ = Json::array();
  for (const QString &text : texts) texts_.push_back(json::str(text));
  Json selected_ = Json::array();
  for (const QStringList &labels : selected) {
    Json list = Json::array();
    for (const QString &label : labels) list.push_back(json::str(label));
    selected_.push_back(list);
  }
  Json expanded_ = Json::array();
  for (bool open : expanded) expanded_.push_back(open);
  Json result = Json::object();
  result["texts"] = texts_;
  result["selected"] = selected_;
  result["expanded"] = expanded_;
  result["currentIndex"] = currentIndex;
  return result;
}

// In single choice the new label replaces the old one, and switching off clears the selection
// whatever the label. Typed text and the open flag stay as they are.
void DialogueQuestionCardState::choose(const QList<DialogueQuestion> &questions, const QString &label, bool on) {
  // This also covers an empty question list, where currentIndex is 0 but no entry exists.
  if (currentIndex < 0 || currentIndex >= questions.size()) return;
  QStringList &chosen = selected[currentIndex];
  if (!questions[currentIndex].multiple) {
    chosen.clear();
    if (on) chosen.append(label);
    return;
  }
  if (on) {
    if (!chosen.contains(label)) chosen.append(label);
  } else {
    chosen.removeAll(label);
  }
}

void DialogueQuestionCardState::pressCustom(const QList<DialogueQuestion> &questions) {
  if (currentIndex < 0 || currentIndex >= questions.size()) return;
  // The field is set open here, not toggled: pressSupplement() may have opened it already, and a
  // toggle would then close it.
  if (!questions[currentIndex].multiple && !selected[currentIndex].isEmpty()) {
    selected[currentIndex].clear();
    expanded[currentIndex] = true;
    return;
  }
  expanded[currentIndex] = !expanded[currentIndex];
}

void DialogueQuestionCardState::pressSupplement() {
  if (currentIndex < 0 || currentIndex >= expanded.size()) return;
  expanded[currentIndex] = !expanded[currentIndex];
}

// Labels come first in choice order, then the trimmed text: A chosen and " x " typed gives A, x.
// The open flag is not consulted, so text in a closed field still counts.
QStringList DialogueQuestionCardState::answer(const QList<DialogueQuestion> &questions, int index) const {
  if (index < 0 || index >= questions.size()) return {};
  QStringList result = selected[index];
  const QString text = texts[index].trimmed();
  if (questions[index].custom && !text.isEmpty()) result.append(text);
  return result;
}

QList<QStringList> DialogueQuestionCardState::answers(const QList<DialogueQuestion> &questions) const {
  QList<QStringList> result;
  for (int i = 0; i < questions.size(); ++i) result.append(answer(questions, i));
  return result;
}

bool DialogueQuestionCardState::canAdvance(const QList<DialogueQuestion> &questions) const {
  return !answer(questions, currentIndex).isEmpty();
}

bool DialogueQuestionCardState::canSubmit(const QList<DialogueQuestion> &questions) const {
  // Without this check the loop below would find nothing unanswered and return true.
  if (questions.isEmpty()) return false;
  for (int i = 0; i < questions.size(); ++i)
    if (answer(questions, i).isEmpty()) return false;
  return true;
}

// A chosen single option leads to the last text even while the field is open, because
// pressCustom() will then drop that choice. In the other cases an open field outranks typed text,
// and typed text outranks chosen options. The index must lie within the lists.
QString DialogueQuestionCardState::customButtonText(const QList<DialogueQuestion> &questions, int index) const {
  const bool multiple = questions[index].multiple;
  const bool nothingChosen = selected[index].isEmpty();
  if (multiple || nothingChosen) {
    if (expanded[index]) return QStringLiteral("收起回答");
    if (!texts[index].isEmpty()) return QStringLiteral("自己填写 · 已填写");
    if (multiple && !nothingChosen) return QStringLiteral("补充说明");
    return QStringLiteral("自己填写");
  }
  return QStringLiteral("改为自己填写");
}

QString DialogueQuestionCardState::supplementButtonText(int index) const {
  return expanded[index] ? QStringLiteral("收起补充说明") : QStringLiteral("补充说明");
}

QString DialogueQuestionCardState::textFieldLabel(int index) const {
  return selected[index].isEmpty() ? QStringLiteral("你的回答") : QStringLiteral("补充说明");
}

// Multiple choice needs no such button, since pressCustom() leaves its choices alone. A question
// without options has nothing to supplement.
bool DialogueQuestionCardState::offersSupplement(const QList<DialogueQuestion> &questions, int index) const {
  const DialogueQuestion &question = questions[index];
  return question.custom && !question.options.isEmpty() && !question.multiple && !selected[index].isEmpty();
}

}  // namespace veltro::work
