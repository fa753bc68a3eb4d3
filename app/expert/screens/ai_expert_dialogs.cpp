/*
 * Builds two modal dialogs as coroutines: one asks whether an answer should be saved, the other
 * lets the user correct it and add a note. Both show the question and the answer as shortened
 * previews, then suspend until the dialog host reports how the dialog ended. The confirmation is
 * read from a result code, while the correction travels as a two-part string list that the submit
 * handler hands to the host. After the wait neither coroutine touches its widgets again, just the
 * returned value.
 */
#include "expert/screens/ai_expert_dialogs.h"

#include "foundation/text/text_patterns.h"
#include "expert/models/ai_expert_text.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/keyboard.h"
#include "kit/tokens.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::expert {

namespace {

void addPreview(QVBoxLayout *column, const QString &label, const QString &text, const QString &key, QWidget *parent) {
  auto *caption = new QLabel(label, parent);
  caption->setObjectName(key + QStringLiteral("_label"));
  kit::setTextStyle(caption, kit::TextRole::LabelLarge);
  kit::setTextColor(caption, QStringLiteral("onSurfaceVariant"));
  column->addWidget(caption);
  auto *value = new QLabel(_secondaryKbPreviewText(text), parent);
  value->setObjectName(key);
  value->setWordWrap(true);
  // A QLabel guesses the format by default and would render an answer that looks like HTML as rich
  // text; plain text shows it as written.
  value->setTextFormat(Qt::PlainText);
  kit::setTextStyle(value, kit::TextRole::BodyMedium);
  column->addWidget(value);
}

// A multi-line field of `min` to `max` lines: it grows with its text, then scrolls.
QPlainTextEdit *textArea(const QString &key, const QString &label, const QString &hint, int minLines, int maxLines,
                         QVBoxLayout *column, QWidget *parent) {
  auto *caption = new QLabel(label, parent);
  caption->setObjectName(key + QStringLiteral("_label"));
  kit::setTextStyle(caption, kit::TextRole::LabelLarge);
  column->addWidget(caption);
  auto *edit = new QPlainTextEdit(parent);
  edit->setObjectName(key);
  edit->setAccessibleName(label);
  edit->setPlaceholderText(hint);
  // Tab leaves the field instead of inserting a tab character, so the buttons can be reached from
  // the keyboard.
  edit->setTabChangesFocus(true);
  const int line = QFontMetrics(edit->font()).lineSpacing();
  // What the field needs besides its lines: frame and document margin on both sides. With a frame
  // of 1 and a margin of 4 this is 2 * (1 + 4) + 4 = 14.
  const int frame = 2 * (edit->frameWidth() + int(edit->document()->documentMargin())) + 4;
  const auto fit = [edit, line, frame, minLines, maxLines] {
    // The document of a QPlainTextEdit reports its height in lines, not pixels. With limits 4 and
    // 8, two lines give a height of 4, six give 6 and twelve give 8 with scrolling.
    const int lines = std::clamp(int(edit->document()->size().height()), minLines, maxLines);
    edit->setFixedHeight(lines * line + frame);
  };
  // The lambda outlives this function, so it captures by value; with `edit` as context the
  // connection ends with the field.
  QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, fit);
  edit->setFixedHeight(minLines * line + frame);
  column->addWidget(edit);
  return edit;
}

}  // namespace

QCoro::Task<bool> _confirmSecondaryKbCandidateSubmit(QPointer<QWidget> parent, QString answer, QString question) {
  // The parent may have been destroyed before the dialog is asked for; that counts as a refusal.
  if (!parent) co_return false;
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("ai_expert_save_dialog"));
  dialog->setTitle(QStringLiteral("保存回答"));
  auto *content = new QWidget(dialog);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  addPreview(column, QStringLiteral("问题"), question, QStringLiteral("ai_expert_save_question"), content);
  addPreview(column, QStringLiteral("回答"), answer, QStringLiteral("ai_expert_save_answer"), content);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("ai_expert_save_dialog-cancel"), QDialog::Rejected);
  dialog->addAction(kit::texts::save(), QStringLiteral("ai_expert_save_dialog-confirm"), QDialog::Accepted,
                    QStringLiteral("filled"));
  const int code = co_await kit::DialogHost::exec(dialog);
  co_return code == QDialog::Accepted;
}

QCoro::Task<std::optional<AiExpertCorrectionInput>> _showSecondaryKbCorrectionDialog(QPointer<QWidget> parent, QString answer,
                                                                                     QString question) {
  if (!parent) co_return std::nullopt;
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("ai_expert_correction_dialog"));
  dialog->setTitle(QStringLiteral("更正回答"));
  auto *content = new QWidget(dialog);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  addPreview(column, QStringLiteral("问题"), question, QStringLiteral("ai_expert_correction_question"), content);
  addPreview(column, QStringLiteral("原回答"), answer, QStringLiteral("ai_expert_correction_original"), content);
  QPlainTextEdit *corrected = textArea(QStringLiteral("ai_expert_correction_answer"), QStringLiteral("更正答案"),
                                       QStringLiteral("输入你认为更准确的答案"), 4, 8, column, content);
  // textArea() has already connected the height rule, so filling in the answer also grows the
  // field.
  corrected->setPlainText(text::trimEcma(answer));
  corrected->moveCursor(QTextCursor::End);
  QPlainTextEdit *note = textArea(QStringLiteral("ai_expert_correction_note"), QStringLiteral("备注（可选）"),
                                  QStringLiteral("补充原因或依据"), 1, 3, column, content);
  dialog->setContent(content);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("ai_expert_correction_dialog-cancel"), QDialog::Rejected);
  QPushButton *submit =
      dialog->addButton(QStringLiteral("提交"), QStringLiteral("ai_expert_correction_dialog-submit"), QStringLiteral("filled"));
  // Submitting is possible while the corrected answer holds more than blanks; the note has no such
  // condition.
  const auto refresh = [submit, corrected] { submit->setEnabled(!text::isBlankEcma(corrected->toPlainText())); };
  QObject::connect(corrected, &QPlainTextEdit::textChanged, submit, refresh);
  // The prefilled text was set before the connection above, so the button's first state has to be
  // worked out by hand.
  refresh();
  QObject::connect(submit, &QPushButton::clicked, dialog, [dialog, corrected, note] {
    const QString value = text::trimEcma(corrected->toPlainText());
    // Checked again on the trimmed value, so an empty correction cannot leave the dialog whatever
    // the button's state.
    if (value.isEmpty()) return;
    kit::DialogHost::finish(dialog, QStringList{value, text::trimEcma(note->toPlainText())});
  });
  kit::setInitialFocus(content, corrected);
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  const QStringList parts = value.toStringList();
  // A dialog closed without submitting brings no such list. The size is tested before first(),
  // which must not be called on an empty list.
  if (!value.isValid() || parts.size() != 2 || parts.first().isEmpty()) co_return std::nullopt;
  co_return AiExpertCorrectionInput{parts.at(0), parts.at(1)};
}

}  // namespace veltro::expert
