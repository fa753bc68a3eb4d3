#pragma once
// The work agent's question group, one question at a time: options (one or several), free text or
// both, a draft of everything entered for the host to keep, and the answers or the refusal handed
// to the host, which sends them. The card makes no calls itself.

#include "work/models/dialogue_question.h"

#include <QFrame>
#include <QList>
#include <QPointer>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QAbstractButton;
class QVBoxLayout;

namespace veltro::kit {
class Button;
}

namespace veltro::work {

class DialogueQuestionCard : public QFrame {
  Q_OBJECT
 public:
  using Submit = std::function<QCoro::Task<>(QList<QStringList> answers)>;
  using Reject = std::function<void()>;
  using DraftChanged = std::function<void(const Json &draft)>;

  DialogueQuestionCard(const Json &request, const std::optional<Json> &draft, Submit submit, Reject reject,
                       DraftChanged draftChanged, QWidget *parent = nullptr);

  // When false every option, button and the text field are disabled; the texts stay.
  void setCardEnabled(bool enabled);
  [[nodiscard]] bool cardEnabled() const { return m_enabled; }

  [[nodiscard]] const DialogueQuestionCardState &state() const { return m_state; }
  [[nodiscard]] const QList<DialogueQuestion> &questions() const { return m_questions; }
  [[nodiscard]] bool isSubmitting() const { return m_submitting; }

  // A card without questions stays hidden whatever its host asks.
  void setVisible(bool visible) override;

  // Shows another question.
  void move(int index);
  // Puts the keyboard on the question shown: its first option, else its answer field, else
  // "不回答本组问题".
  void focusCurrent();

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct OptionRow {
    QFrame *frame = nullptr;
    QAbstractButton *button = nullptr;
    QString label;
  };
  struct Page {
    QWidget *widget = nullptr;
    QList<OptionRow> options;
    kit::Button *custom = nullptr;
    kit::Button *supplement = nullptr;
    QLabel *fieldLabel = nullptr;
    QPlainTextEdit *field = nullptr;
  };

  void buildPage(int index);
  void choose(const QString &label, bool on);
  void rebuild();
  void changed();
  // Runs "下一步" or "继续" when it is enabled; answers whether it did.
  bool runForward();
  QCoro::Task<> runSubmit();

  QString m_id;
  QList<DialogueQuestion> m_questions;
  DialogueQuestionCardState m_state;
  Submit m_submit;
  Reject m_reject;
  DraftChanged m_draftChanged;
  bool m_enabled = true;
  bool m_submitting = false;
  bool m_rebuilding = false;

  QVBoxLayout *m_layout = nullptr;
  QLabel *m_position = nullptr;
  QList<Page> m_pages;
  kit::Button *m_previous = nullptr;
  kit::Button *m_next = nullptr;
  kit::Button *m_continue = nullptr;
  kit::Button *m_refuse = nullptr;
};

}  // namespace veltro::work
