/*
 * Asks the user about knowledge-base answers in two coroutine dialogs and hands the choice back as
 * a plain value: a bool, or an optional answer with its note. Both build their content from the
 * same small helpers, await kit::DialogHost and translate its result. The install function wraps
 * them in callbacks for the actions object, which then needs no widget of its own to ask. A parent
 * that is already gone gives the same result as a refusal: false or nullopt.
 */
#include "chat/screens/ai_chat_secondary_kb_dialogs.h"

#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/keyboard.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

QLabel *caption(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().primary);
  label->setPalette(palette);
  return label;
}

// Only the label gets the converted text; the caller's string stays as it is.
QLabel *preview(const QString &text, const QString &name, QWidget *parent) {
  auto *label = new QLabel(_secondaryKbPreviewTextValue(text), parent);
  label->setObjectName(name);
  // The default format guesses, so an answer containing tags such as <b> would be rendered as
  // markup instead of shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QPlainTextEdit *field(const QString &name, const QString &label, const QString &hint, int minLines, int maxLines,
                      QWidget *parent) {
  auto *edit = new QPlainTextEdit(parent);
  edit->setObjectName(name);
  // The visible caption is a separate label with no buddy link, so the input carries its own name
  // for screen readers.
  edit->setAccessibleName(label);
  edit->setPlaceholderText(hint);
  // Otherwise Tab would type a tab character and keyboard users could not leave the input.
  edit->setTabChangesFocus(true);
  // Heights follow the font: with 20 pixel lines, 4 to 8 lines give 80 to 160 pixels plus the
  // frame padding. Longer text scrolls inside the input.
  const int line = edit->fontMetrics().lineSpacing();
  edit->setMinimumHeight(line * minLines + kit::tokens::kTextEditFramePadding);
  edit->setMaximumHeight(line * maxLines + kit::tokens::kTextEditFramePadding);
  return edit;
}

}  // namespace

// The strings are taken by value because a coroutine outlives the call expression; a reference
// could dangle after the first suspension.
QCoro::Task<bool> _confirmSecondaryKbCandidateSubmit(QWidget *parent, QString answer, QString question) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("ai_chat_kb_confirm_dialog"));
  dialog->setTitle(QStringLiteral("保存这条回答？"));
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  column->addWidget(new QLabel(QStringLiteral("保存后等待确认。"), content));
  column->addWidget(caption(QStringLiteral("问题"), content));
  column->addWidget(preview(question, QStringLiteral("ai_chat_kb_confirm_question"), content));
  column->addWidget(caption(QStringLiteral("回答"), content));
  column->addWidget(preview(answer, QStringLiteral("ai_chat_kb_confirm_answer"), content));
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("ai_chat_kb_confirm_cancel"), QDialog::Rejected);
  QPushButton *save = dialog->addAction(kit::texts::save(), QStringLiteral("ai_chat_kb_confirm_save"),
                                        QDialog::Accepted, QStringLiteral("filled"));
  // Enter presses the focused button: the focus starts on the one that looks like the default, so
  // Enter saves as the dialog promises (Tab reaches "取消").
  kit::setInitialFocus(dialog, save);
  // Nothing touches the dialog after this await, only its code is read, and every code but
  // Accepted counts as no.
  const int code = co_await kit::DialogHost::exec(dialog);
  co_return code == QDialog::Accepted;
}

QCoro::Task<std::optional<SecondaryKbCorrectionInput>> _showSecondaryKbCorrectionDialog(
    QWidget *parent, QString originalAnswer, QString question, std::optional<SecondaryKbCorrectionInput> draft) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("ai_chat_kb_correction_dialog"));
  dialog->setTitle(QStringLiteral("更正回答"));
  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The content takes the viewport's width, so long questions and answers wrap; with the
  // horizontal bar off they could not be reached otherwise.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  column->addWidget(new QLabel(QStringLiteral("提交后等待确认。"), content));
  column->addWidget(caption(QStringLiteral("问题"), content));
  column->addWidget(preview(question, QStringLiteral("ai_chat_kb_correction_question"), content));
  column->addWidget(caption(QStringLiteral("原回答"), content));
  column->addWidget(preview(originalAnswer, QStringLiteral("ai_chat_kb_correction_original"), content));
  column->addWidget(new QLabel(QStringLiteral("更正答案"), content));
  QPlainTextEdit *answer = field(QStringLiteral("ai_chat_kb_correction_answer"), QStringLiteral("更正答案"),
                                 QStringLiteral("输入你认为更准确的答案"), 4, 8, content);
  // A draft wins over the original even when its answer is empty, in which case the submit button
  // starts disabled. The draft is restored untrimmed.
  answer->setPlainText(draft ? draft->answer : originalAnswer.trimmed());
  answer->moveCursor(QTextCursor::End);
  column->addWidget(answer);
  column->addWidget(new QLabel(QStringLiteral("备注（可选）"), content));
  QPlainTextEdit *note = field(QStringLiteral("ai_chat_kb_correction_note"), QStringLiteral("备注（可选）"),
                               QStringLiteral("补充原因或依据"), 1, 3, content);
  if (draft) note->setPlainText(draft->note);
  column->addWidget(note);
  scroll->setWidget(content);
  // Measured after all rows are in. With a cap of 400, say, a 250 pixel content asks for 250,
  // while a 900 pixel one asks for 400 and can scroll.
  scroll->setMinimumHeight(
      std::min(kit::tokens::kAiChatSecondaryKbDialogsScrollMinHeightCap, content->sizeHint().height()));
  dialog->setContent(scroll);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("ai_chat_kb_correction_cancel"), QDialog::Rejected);
  // Added without a result code, unlike the cancel action: the click handler below closes the
  // dialog with a value.
  QPushButton *submit = dialog->addButton(QStringLiteral("提交"), QStringLiteral("ai_chat_kb_correction_submit"),
                                          QStringLiteral("filled"));
  // Text of spaces or line breaks only counts as empty.
  const auto follow = [submit, answer] { submit->setEnabled(!answer->toPlainText().trimmed().isEmpty()); };
  // The text was filled in before the signal is connected, so the first state has to be set by
  // hand.
  follow();
  QObject::connect(answer, &QPlainTextEdit::textChanged, submit, follow);
  QObject::connect(submit, &QPushButton::clicked, dialog, [dialog, answer, note] {
    const QString text = answer->toPlainText().trimmed();
    if (text.isEmpty()) return;
    // The order is a contract with the unpacking below: answer first, note second. The note may be
    // empty, the answer may not.
    kit::DialogHost::finish(dialog, QStringList{text, note->toPlainText().trimmed()});
  });
  answer->setFocus();
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  const QStringList parts = value.toStringList();
  // An invalid value means no submission. The size is checked before at(0) and at(1), which must
  // not be called out of range.
  if (!value.isValid() || parts.size() != 2 || parts.at(0).trimmed().isEmpty()) co_return std::nullopt;
  co_return SecondaryKbCorrectionInput{parts.at(0), parts.at(1)};
}

void installAiChatSecondaryKbDialogs(AiChatSecondaryKbActions &actions, QWidget *parent) {
  // The callbacks can outlive the widget, so they hold a guarded pointer and test it on each call,
  // not at installation.
  const QPointer<QWidget> host(parent);
  AiChatSecondaryKbActions::Dialogs dialogs;
  dialogs.confirmCandidate = [host](QString answer, QString question) -> QCoro::Task<bool> {
    // The outer lambda is not a coroutine; it only returns a task, so its capture is not read
    // after a suspension. The inner lambda is one, but captures nothing, so its temporary closure
    // may die before the task ends.
    if (!host) return []() -> QCoro::Task<bool> { co_return false; }();
    return _confirmSecondaryKbCandidateSubmit(host, std::move(answer), std::move(question));
  };
  dialogs.correct = [host](QString original, QString question, std::optional<SecondaryKbCorrectionInput> draft)
      -> QCoro::Task<std::optional<SecondaryKbCorrectionInput>> {
    if (!host) return []() -> QCoro::Task<std::optional<SecondaryKbCorrectionInput>> { co_return std::nullopt; }();
    return _showSecondaryKbCorrectionDialog(host, std::move(original), std::move(question), std::move(draft));
  };
  actions.setDialogs(std::move(dialogs));
}

}  // namespace veltro::chat
