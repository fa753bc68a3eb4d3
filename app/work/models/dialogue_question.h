#pragma once
// A question request of the work agent as the question card reads it, and the card's state: what
// is typed and chosen per question, the draft the host saves, and the answers sent back. UI-free so
// that the rules are tested without widgets.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace veltro::work {

struct DialogueQuestionOption {
  QString label;
  QString description;
};

struct DialogueQuestion {
  QString text;
  QList<DialogueQuestionOption> options;
  bool multiple = false;  // only for the boolean true
  bool custom = true;     // free text unless the boolean false
};

// The request's "id" as text.
[[nodiscard]] QString dialogueRequestId(const Json &request);
// The map elements of "questions", in order; anything else is skipped.
[[nodiscard]] QList<DialogueQuestion> dialogueQuestions(const Json &request);

struct DialogueQuestionCardState {
  QStringList texts;
  QList<QStringList> selected;  // per question, in choice order, without repeats
  QList<bool> expanded;
  int currentIndex = 0;

  // The state for `questions`, from a draft reported earlier (nullptr or anything malformed gives
  // the empty state).
  [[nodiscard]] static DialogueQuestionCardState restore(const QList<DialogueQuestion> &questions, const Json *draft);
  [[nodiscard]] Json draft() const;

  // Changes the chosen options of the current question.
  void choose(const QList<DialogueQuestion> &questions, const QString &label, bool on);
  // The free-text button: a chosen single option gives way to free text, else the field opens or closes.
  void pressCustom(const QList<DialogueQuestion> &questions);
  // The supplement button of a single-choice question with a chosen option: the field opens or
  // closes, the choice stays.
  void pressSupplement();

  [[nodiscard]] QStringList answer(const QList<DialogueQuestion> &questions, int index) const;
  [[nodiscard]] QList<QStringList> answers(const QList<DialogueQuestion> &questions) const;
  [[nodiscard]] bool canAdvance(const QList<DialogueQuestion> &questions) const;
  [[nodiscard]] bool canSubmit(const QList<DialogueQuestion> &questions) const;

  // Texts of the current question's controls.
  [[nodiscard]] QString customButtonText(const QList<DialogueQuestion> &questions, int index) const;
  [[nodiscard]] QString supplementButtonText(int index) const;
  [[nodiscard]] QString textFieldLabel(int index) const;
  // The supplement button is offered: single choice with a chosen option and free text allowed.
  [[nodiscard]] bool offersSupplement(const QList<DialogueQuestion> &questions, int index) const;
};

}  // namespace veltro::work
