/*
 * Shows a group of questions one page at a time and collects the answers. All pages are built once
 * in the constructor; afterwards user actions change m_state, and rebuild() copies that state back
 * onto the widgets. changed() joins the two and reports the new draft to the host. Going forward
 * by button or by Enter ends in the same button clicks, and the last page leads to runSubmit(),
 * which awaits the host's callback. With no questions the card builds no widgets, so methods that
 * would touch them return early.
 */
#include "work/widgets/dialogue_question_card.h"

#include "kit/after_next_frame.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "work/widgets/history_icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace veltro::work {

namespace {

// An option row: rounded, tinted while chosen; a click anywhere on it presses its button.
class OptionFrame : public QFrame {
 public:
  using QFrame::QFrame;
  // Set by buildPage() after construction; the frame does not own it through this pointer, and
  // while it is null clicks do nothing.
  QAbstractButton *button = nullptr;
  bool chosen = false;

 protected:
  // Draws nothing unless chosen, so rebuild() has to call update() when the flag flips.
  void paintEvent(QPaintEvent *) override {
    if (!chosen) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = kit::Theme::current().colors().primaryContainer;
    tint.setAlphaF(0.35);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, tint);
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    // Releasing outside the frame cancels the click, as on a normal button. A disabled button
    // blocks the whole row.
    if (event->button() == Qt::LeftButton && button && button->isEnabled() && rect().contains(event->pos())) {
      // A click beside the box still puts the keyboard on the option, so Enter goes on from there.
      button->setFocus(Qt::MouseFocusReason);
      // click() toggles the button and emits clicked, so a press on the row takes the same path as
      // one on the button itself.
      button->click();
    }
  }
};

QLabel *makeLabel(const QString &text, kit::TextRole role, QWidget *parent, bool muted = false) {
  auto *label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Question and option texts come from the request, so they are shown literally: markup in them
  // is not interpreted as rich text.
  label->setTextFormat(Qt::PlainText);
  kit::setTextStyle(label, role);
  if (muted) kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  return label;
}

}  // namespace

// The state is restored from m_questions and the draft, so m_questions has to be declared before
// m_state: members are initialised in declaration order, not in the order written here.
DialogueQuestionCard::DialogueQuestionCard(const Json &request, const std::optional<Json> &draft, Submit submit,
                                           Reject reject, DraftChanged draftChanged, QWidget *parent)
    : QFrame(parent),
      m_id(dialogueRequestId(request)),
      m_questions(dialogueQuestions(request)),
      m_state(DialogueQuestionCardState::restore(m_questions, draft ? &*draft : nullptr)),
      m_submit(std::move(submit)),
      m_reject(std::move(reject)),
      m_draftChanged(std::move(draftChanged)) {
  setObjectName(QStringLiteral("dialogue-question-card:") + m_id);
  if (m_questions.isEmpty()) {
    // A group without questions shows nothing at all.
    hide();
    setFixedSize(0, 0);
    // Returning here leaves the layout and the buttons uncreated. Code that uses them must check
    // m_questions first.
    return;
  }
  kit::setStyleRole(this, QStringLiteral("card"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                               kit::tokens::kSpace16);
  m_layout->setSpacing(0);

  m_position = makeLabel(QString(), kit::TextRole::LabelMedium, this, true);
  m_position->setObjectName(QStringLiteral("dialogue-question-position:") + m_id);
  m_layout->addWidget(m_position);
  // A single question needs no "1 / 1", so both the label and its gap disappear.
  m_layout->addSpacing(m_questions.size() >= 2 ? 8 : 0);
  m_position->setVisible(m_questions.size() >= 2);

  // Pages are appended in question order, which lets one index address m_questions, m_pages and
  // the per-question lists in m_state.
  for (int i = 0; i < m_questions.size(); ++i) buildPage(i);

  m_layout->addSpacing(16);
  auto *row = new QHBoxLayout;
  row->setSpacing(kit::tokens::kSpace8);
  m_previous = new kit::Button(QStringLiteral("上一步"), kit::ButtonVariant::Text, this);
  m_previous->setObjectName(QStringLiteral("dialogue-question-previous:") + m_id);
  connect(m_previous, &QPushButton::clicked, this, [this] { move(m_state.currentIndex - 1); });
  row->addWidget(m_previous);
  row->addStretch(1);
  m_next = new kit::Button(QStringLiteral("下一步"), kit::ButtonVariant::Tonal, this);
  m_next->setObjectName(QStringLiteral("dialogue-question-next:") + m_id);
  connect(m_next, &QPushButton::clicked, this, [this] { move(m_state.currentIndex + 1); });
  row->addWidget(m_next);
  m_continue = new kit::Button(QStringLiteral("继续"), kit::ButtonVariant::Filled, this);
  m_continue->setObjectName(QStringLiteral("dialogue-question-submit:") + m_id);
  // The returned task is dropped on purpose of a plain click handler: a QCoro task starts at once
  // and runs on without being awaited.
  connect(m_continue, &QPushButton::clicked, this, [this] { runSubmit(); });
  row->addWidget(m_continue);
  m_layout->addLayout(row);
  m_layout->addSpacing(4);
  m_refuse = new kit::Button(QStringLiteral("不回答本组问题"), kit::ButtonVariant::Text, this);
  m_refuse->setObjectName(QStringLiteral("dialogue-question-reject:") + m_id);
  connect(m_refuse, &QPushButton::clicked, this, [this] {
    if (m_reject) m_reject();
  });
  m_layout->addWidget(m_refuse, 0, Qt::AlignLeft);
  rebuild();
}

// Creates the widgets of one question. Texts and visibility that depend on the answers are left
// empty here and filled by rebuild().
void DialogueQuestionCard::buildPage(int index) {
  const DialogueQuestion &question = m_questions[index];
  // Makes object names unique within the card: for id "a", question 1 and option 2 the button is
  // named "dialogue-question-option:a:1:2".
  const QString suffix = m_id + QLatin1Char(':') + QString::number(index);
  Page page;
  page.widget = new QWidget(this);
  auto *layout = new QVBoxLayout(page.widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(makeLabel(question.text, kit::TextRole::TitleMedium, page.widget));

  if (!question.options.isEmpty()) {
    layout->addSpacing(8);
    layout->addWidget(makeLabel(question.multiple ? QStringLiteral("可选择多项") : QStringLiteral("选择一项"),
                                kit::TextRole::LabelMedium, page.widget, true));
    layout->addSpacing(4);
    for (int o = 0; o < question.options.size(); ++o) {
      const DialogueQuestionOption &option = question.options[o];
      auto *frame = new OptionFrame(page.widget);
      auto *rowLayout = new QHBoxLayout(frame);
      rowLayout->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace6, kit::tokens::kSpace8,
                                    kit::tokens::kSpace6);
      rowLayout->setSpacing(kit::tokens::kSpace8);
      QAbstractButton *button = nullptr;
      if (question.multiple) {
        button = new kit::CheckBox(QString(), frame);
      } else {
        auto *radio = new QRadioButton(frame);
        // A chosen option can be switched off again.
        radio->setAutoExclusive(false);
        button = radio;
      }
      button->setObjectName(QStringLiteral("dialogue-question-option:") + suffix + QLatin1Char(':') +
                            QString::number(o));
      button->setAccessibleName(option.label);
      frame->button = button;
      rowLayout->addWidget(button, 0, Qt::AlignTop);
      auto *texts = new QVBoxLayout;
      texts->setSpacing(kit::tokens::kSpace2);
      texts->addWidget(makeLabel(option.label, kit::TextRole::TitleSmall, frame));
      // A description that merely repeats the label would add a useless second line.
      if (!option.description.isEmpty() && option.description != option.label)
        texts->addWidget(makeLabel(option.description, kit::TextRole::BodySmall, frame, true));
      rowLayout->addLayout(texts, 1);
      const QString label = option.label;
      // No question index is passed: only the current page is visible, so a click belongs to the
      // current question.
      connect(button, &QAbstractButton::clicked, this, [this, label](bool on) {
        if (!m_rebuilding) choose(label, on);
      });
      layout->addWidget(frame);
      // The label identifies the option in m_state, so labels within one question need to differ;
      // equal ones would be ticked together.
      page.options.append({frame, button, label});
    }
  }

  if (question.custom) {
    // The two buttons are made only beside options. A question without options has just the text
    // field.
    if (!question.options.isEmpty()) {
      layout->addSpacing(4);
      auto *buttons = new QHBoxLayout;
      buttons->setSpacing(kit::tokens::kSpace8);
      page.custom = new kit::Button(QString(), kit::ButtonVariant::Text, page.widget);
      page.custom->setObjectName(QStringLiteral("dialogue-question-custom:") + suffix);
      page.custom->setIcon(historyIcon(HistoryIcon::Edit, kit::Theme::current().colors().primary, 18));
      page.custom->setIconSize(QSize(18, 18));
      connect(page.custom, &QPushButton::clicked, this, [this] {
        m_state.pressCustom(m_questions);
        changed();
      });
      buttons->addWidget(page.custom);
      page.supplement = new kit::Button(QString(), kit::ButtonVariant::Text, page.widget);
      page.supplement->setObjectName(QStringLiteral("dialogue-question-supplement:") + suffix);
      connect(page.supplement, &QPushButton::clicked, this, [this] {
        m_state.pressSupplement();
        changed();
      });
      buttons->addWidget(page.supplement);
      buttons->addStretch(1);
      layout->addLayout(buttons);
    }
    layout->addSpacing(4);
    page.fieldLabel = makeLabel(QString(), kit::TextRole::LabelMedium, page.widget, true);
    layout->addWidget(page.fieldLabel);
    page.field = new QPlainTextEdit(page.widget);
    page.field->setObjectName(QStringLiteral("dialogue-question-text:") + suffix);
    // Filled before textChanged is connected, so restoring a draft is not reported as an edit.
    page.field->setPlainText(m_state.texts[index]);
    // Tab would otherwise insert a tab character and hold the keyboard in the field.
    page.field->setTabChangesFocus(true);
    const int line = page.field->fontMetrics().lineSpacing();
    // Room for the frame and inner margins. With a line spacing of 16 and a frame width of 1 this
    // is 14, so the field is between 46 and 78 high.
    const int frame = 2 * page.field->frameWidth() + 12;
    page.field->setMinimumHeight(2 * line + frame);
    page.field->setMaximumHeight(4 * line + frame);
    // The text edit handles Enter itself, so the card's keyPressEvent() would not see it; the
    // filter gets it first.
    page.field->installEventFilter(this);
    // Captures the index rather than the page, because page is a local that is copied into m_pages
    // below.
    connect(page.field, &QPlainTextEdit::textChanged, this, [this, index] {
      if (m_rebuilding) return;
      m_state.texts[index] = m_pages[index].field->toPlainText();
      changed();
    });
    layout->addWidget(page.field);
  }
  m_layout->addWidget(page.widget);
  m_pages.append(page);
}

void DialogueQuestionCard::choose(const QString &label, bool on) {
  m_state.choose(m_questions, label, on);
  changed();
}

// Choices, text edits and page moves end here. setCardEnabled() and runSubmit() call rebuild()
// directly, as they alter no answers and need no new draft.
void DialogueQuestionCard::changed() {
  rebuild();
  if (m_draftChanged) m_draftChanged(m_state.draft());
}

// Brings all pages in line with m_state and can be repeated at will. It does not write the text
// field's content, so typing keeps its cursor and undo history.
void DialogueQuestionCard::rebuild() {
  if (m_questions.isEmpty()) return;
  // Marks changes made by this method, so that the option and text handlers don't take them for
  // user input and call back into changed().
  m_rebuilding = true;
  const int current = m_state.currentIndex;
  m_position->setText(QStringLiteral("%1 / %2").arg(current + 1).arg(m_questions.size()));
  for (int i = 0; i < m_pages.size(); ++i) {
    Page &page = m_pages[i];
    page.widget->setVisible(i == current);
    for (OptionRow &row : page.options) {
      const bool chosen = m_state.selected[i].contains(row.label);
      row.button->setChecked(chosen);
      row.button->setEnabled(m_enabled);
      auto *frame = static_cast<OptionFrame *>(row.frame);
      // Repaints just the rows whose state flipped, since rebuild() also runs on each keystroke.
      if (frame->chosen != chosen) {
        frame->chosen = chosen;
        frame->update();
      }
    }
    // custom and supplement are created together, so this one test covers both.
    if (page.custom) {
      page.custom->setText(m_state.customButtonText(m_questions, i));
      page.custom->setEnabled(m_enabled);
      page.supplement->setVisible(m_state.offersSupplement(m_questions, i));
      page.supplement->setText(m_state.supplementButtonText(i));
      page.supplement->setEnabled(m_enabled);
    }
    if (page.field) {
      // Collapsing hides the field but leaves its text in place, so it is there again when the
      // field is reopened.
      const bool open = m_state.expanded[i];
      page.fieldLabel->setVisible(open);
      page.fieldLabel->setText(m_state.textFieldLabel(i));
      page.field->setVisible(open);
      page.field->setEnabled(m_enabled);
      page.field->setAccessibleName(m_state.textFieldLabel(i));
    }
  }
  // Next and Continue exclude each other. With three questions, indexes 0 and 1 show Next and
  // index 2 shows Continue; a single question is first and last at once and shows only Continue.
  const bool last = current == m_questions.size() - 1;
  m_previous->setVisible(current > 0);
  m_previous->setEnabled(m_enabled);
  m_next->setVisible(!last);
  m_next->setEnabled(m_enabled && m_state.canAdvance(m_questions));
  m_continue->setVisible(last);
  // m_submitting locks this button alone, so a second submission cannot start while the first is
  // awaited.
  m_continue->setEnabled(m_enabled && !m_submitting && m_state.canSubmit(m_questions));
  m_refuse->setEnabled(m_enabled);
  m_rebuilding = false;
}

// show() also goes through here, so a host that shows the card cannot bring up an empty one.
void DialogueQuestionCard::setVisible(bool visible) { QFrame::setVisible(visible && !m_questions.isEmpty()); }

void DialogueQuestionCard::setCardEnabled(bool enabled) {
  if (m_enabled == enabled) return;
  m_enabled = enabled;
  rebuild();
}

// An index out of range is ignored, so callers may pass current plus or minus one unchecked.
void DialogueQuestionCard::move(int index) {
  if (m_questions.isEmpty() || index < 0 || index >= m_questions.size()) return;
  QWidget *focused = QApplication::focusWidget();
  const bool inside = focused && isAncestorOf(focused);
  // Done before the page is hidden, because Qt hands the focus of a widget being hidden to the
  // next one in the focus chain.
  if (inside) focused->clearFocus();
  m_state.currentIndex = index;
  changed();
  // The keyboard follows to the question now shown rather than falling back to the window.
  if (inside) focusCurrent();
  QPointer<DialogueQuestionCard> self(this);
  // Waits for a frame so that the new page has been laid out before its position is read. The card
  // may be gone by then, hence the QPointer.
  kit::afterNextFrame(this, [self] {
    if (!self) return;
    for (QWidget *w = self->parentWidget(); w; w = w->parentWidget()) {
      auto *scroll = qobject_cast<QScrollArea *>(w);
      if (!scroll || !scroll->widget()) continue;
      // Puts the card's top edge at the top of the nearest enclosing scroll area: a card at y =
      // 340 in the content scrolls to 340, or to the scroll bar's maximum if that is less.
      scroll->verticalScrollBar()->setValue(self->mapTo(scroll->widget(), QPoint(0, 0)).y());
      break;
    }
  });
}

// Prefers the first enabled option, then the open text field, then the refuse button. On a
// disabled card nothing qualifies and the focus stays where it is.
void DialogueQuestionCard::focusCurrent() {
  if (m_questions.isEmpty() || m_state.currentIndex < 0 || m_state.currentIndex >= m_pages.size()) return;
  const Page &page = m_pages[m_state.currentIndex];
  QWidget *target = nullptr;
  for (const OptionRow &row : page.options) {
    if (row.button->isEnabled()) {
      target = row.button;
      break;
    }
  }
  // isHidden() looks at the field's own flag, whereas isVisible() would also be false while a
  // parent is not shown yet.
  if (!target && page.field && !page.field->isHidden() && page.field->isEnabled()) target = page.field;
  if (!target && m_refuse->isEnabled()) target = m_refuse;
  if (target) target->setFocus(Qt::OtherFocusReason);
}

// Returns whether a step was taken, so callers can let the key go on when it was not. The enabled
// state set by rebuild() serves as the check for a complete answer.
bool DialogueQuestionCard::runForward() {
  if (m_questions.isEmpty()) return false;
  if (m_state.currentIndex == m_questions.size() - 1) {
    if (!m_continue->isEnabled()) return false;
    m_continue->click();
    return true;
  }
  if (!m_next->isEnabled()) return false;
  m_next->click();
  return true;
}

// Gets Enter when the focused child has left it unhandled. If no step is possible, the key passes
// on to the parent's handling.
void DialogueQuestionCard::keyPressEvent(QKeyEvent *event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && runForward()) {
    event->accept();
    return;
  }
  QFrame::keyPressEvent(event);
}

bool DialogueQuestionCard::eventFilter(QObject *watched, QEvent *event) {
  // Enter in the answer field goes on like elsewhere in the card; Shift+Enter starts a new line.
  if (event->type() == QEvent::KeyPress && qobject_cast<QPlainTextEdit *>(watched)) {
    auto *key = static_cast<QKeyEvent *>(event);
    // When runForward() refuses, for example because the answer is incomplete, the event reaches
    // the field and Enter starts a new line there.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier) &&
        runForward())
      return true;
  }
  return QFrame::eventFilter(watched, event);
}

QCoro::Task<> DialogueQuestionCard::runSubmit() {
  // Checked again here although the button is disabled in these cases, so the method does not
  // depend on its caller.
  if (m_submitting || !m_enabled || !m_state.canSubmit(m_questions) || !m_submit) co_return;
  QPointer<DialogueQuestionCard> self(this);
  // Set before rebuild() and the await, so Continue is already locked when the host's code runs.
  m_submitting = true;
  m_continue->setBusy(true);
  rebuild();
  try {
    co_await m_submit(m_state.answers(m_questions));
  } catch (...) {
    // The host shows its own failure; the card keeps everything entered for another try.
  }
  // The host may delete the card while the submission is awaited; from here on members may be
  // touched only if it still exists.
  if (!self) co_return;
  // Reached after success and failure alike, so the card can be used again if the host keeps it.
  m_submitting = false;
  m_continue->setBusy(false);
  rebuild();
}

}  // namespace veltro::work
