// The work agent's question card: steps, single and multiple choice, free answers, draft restore
// and the answers or refusal handed to the host; keyboard use and the layout check.

#include "layout_walker.h"
#include "test_main.h"
#include "work/widgets/dialogue_question_card.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace veltro;
using namespace veltro::work;
using namespace veltro::test;

namespace {

Json request(const char *text) { return json::parse(text); }

// One question of each kind: single choice, multiple choice and options-free. Widget names are
// built from the request id, the question index and the option index, so
// "dialogue-question-option:q1:1:2" is label C of the second question.
const char *kThree = R"({"id":"q1","questions":[
  {"question":"本次检查的排放口是哪一个？","options":[{"label":"DA001","description":"一号废气排放口"},{"label":"DA002","description":"DA002"}]},
  {"question":"需要核对哪些台账？","multiple":true,"options":[{"label":"A"},{"label":"B"},{"label":"C"}]},
  {"question":"还有什么需要说明？"}]})";

// Stands in for the owner of the card. The callbacks made in makeCard hold it by reference, so a
// test must declare it before the card and let it die after.
struct Host {
  QList<QList<QStringList>> submitted;
  int rejected = 0;
  QList<Json> drafts;
};

// Without a draft the card starts from its own defaults; a draft is the JSON form of the state the
// card reports through its draft callback.
std::unique_ptr<DialogueQuestionCard> makeCard(Host &host, const Json &req, std::optional<Json> draft = std::nullopt) {
  return std::make_unique<DialogueQuestionCard>(
      req, draft,
      [&host](QList<QStringList> answers) -> QCoro::Task<> {
        // Nothing is awaited here, so the answers are recorded during the call itself. That lets
        // the tests read submitted directly after a click or key press.
        host.submitted.append(answers);
        co_return;
      },
      [&host] { ++host.rejected; }, [&host](const Json &d) { host.drafts.append(d); });
}

// Searches the whole tree below root and returns null if no widget has both this name and this
// type. Tests use the null to tell a control that was not built from one that is merely hidden.
template <typename T>
T *find(QWidget *root, const QString &name) {
  return root->findChild<T *>(name);
}

}  // namespace

// Each test builds a card against a Host, drives it through its named buttons and fields as a user
// would, then reads the outcome from state(), from the widgets and from what the Host recorded.
class DialogueQuestionCardTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Four requests that hold no usable question: the key is absent, the list is empty, its entries
  // are not maps, or a map stands where the list belongs.
  void noQuestionsShowsNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("missing") << R"({"id":"x"})";
    QTest::newRow("empty") << R"({"id":"x","questions":[]})";
    QTest::newRow("no maps") << R"({"id":"x","questions":[1,"a",null]})";
    QTest::newRow("not a list") << R"({"id":"x","questions":{"question":"a"}})";
  }
  void noQuestionsShowsNothing() {
    QFETCH(QString, text);
    Host host;
    auto card = makeCard(host, json::parse(text));
    card->show();
    // show() was called just before, so the card has to keep itself hidden; an owner may show it
    // without looking at the request first.
    QVERIFY(!card->isVisible());
    QVERIFY(card->findChildren<QAbstractButton *>().isEmpty());
  }

  // One walk through all three questions. Every block builds on the state left by the one before
  // it, so moving or removing a step changes what the later checks see.
  void steps() {
    Host host;
    auto card = makeCard(host, request(kThree));
    card->show();
    auto *position = find<QLabel>(card.get(), "dialogue-question-position:q1");
    QCOMPARE(position->text(), QStringLiteral("1 / 3"));
    auto *next = find<QPushButton>(card.get(), "dialogue-question-next:q1");
    auto *submit = find<QPushButton>(card.get(), "dialogue-question-submit:q1");
    auto *previous = find<QPushButton>(card.get(), "dialogue-question-previous:q1");
    // Next stays in view but disabled until the question has an answer. isVisible() also depends
    // on the parents, so these checks need the show() above.
    QVERIFY(next->isVisible() && !next->isEnabled());
    QVERIFY(!submit->isVisible());
    QVERIFY(!previous->isVisible());
    // Single choice: B after A leaves B; B again leaves nothing.
    auto *a = find<QAbstractButton>(card.get(), "dialogue-question-option:q1:0:0");
    auto *b = find<QAbstractButton>(card.get(), "dialogue-question-option:q1:0:1");
    a->click();
    b->click();
    QCOMPARE(card->state().selected[0], QStringList({"DA002"}));
    QVERIFY(!a->isChecked() && b->isChecked());
    // Unlike a usual radio button, the chosen option can be clicked again to take the choice back,
    // and Next is then disabled again.
    b->click();
    QVERIFY(card->state().selected[0].isEmpty());
    QVERIFY(!next->isEnabled());
    a->click();
    QVERIFY(next->isEnabled());
    // "改为自己填写" empties the choice and opens the field.
    auto *custom = find<QPushButton>(card.get(), "dialogue-question-custom:q1:0");
    // Two ways to the same text field: the supplement button opens it and keeps the choice (DA001
    // below), while the custom button replaces the choice with free text.
    auto *supplement = find<QPushButton>(card.get(), "dialogue-question-supplement:q1:0");
    QCOMPARE(custom->text(), QStringLiteral("改为自己填写"));
    QVERIFY(supplement->isVisible());
    QCOMPARE(supplement->text(), QStringLiteral("补充说明"));
    supplement->click();
    QCOMPARE(supplement->text(), QStringLiteral("收起补充说明"));
    QCOMPARE(card->state().selected[0], QStringList({"DA001"}));
    custom->click();
    QVERIFY(card->state().selected[0].isEmpty());
    QVERIFY(card->state().expanded[0]);
    auto *field = find<QPlainTextEdit>(card.get(), "dialogue-question-text:q1:0");
    QVERIFY(field->isVisible());
    // Three spaces count as no answer: the choice was emptied above, so Next has nothing to go on.
    QTest::keyClicks(field, "   ");
    QVERIFY(!next->isEnabled());
    // Picking an option answers the question again. The spaces typed before do not turn up in the
    // submitted answer, which is just DA001.
    a->click();
    next->click();
    QCOMPARE(position->text(), QStringLiteral("2 / 3"));
    QVERIFY(previous->isVisible());
    // Multiple choice: A, C, then free text, in that order.
    find<QAbstractButton>(card.get(), "dialogue-question-option:q1:1:0")->click();
    find<QAbstractButton>(card.get(), "dialogue-question-option:q1:1:2")->click();
    // With multiple choice the text adds to the ticked options rather than replacing them, hence
    // the other caption and A and C surviving the click.
    auto *custom1 = find<QPushButton>(card.get(), "dialogue-question-custom:q1:1");
    QCOMPARE(custom1->text(), QStringLiteral("补充说明"));
    custom1->click();
    QCOMPARE(custom1->text(), QStringLiteral("收起回答"));
    find<QPlainTextEdit>(card.get(), "dialogue-question-text:q1:1")->insertPlainText(QStringLiteral(" 备注 "));
    next->click();
    // A question without options opens its field at once, with no toggle.
    QVERIFY(!find<QPushButton>(card.get(), "dialogue-question-custom:q1:2"));
    auto *field2 = find<QPlainTextEdit>(card.get(), "dialogue-question-text:q1:2");
    QVERIFY(field2->isVisible());
    QCOMPARE(field2->accessibleName(), QStringLiteral("你的回答"));
    // On the last question Submit takes the place of Next, and it obeys the same rule: disabled
    // until there is an answer.
    QVERIFY(submit->isVisible() && !submit->isEnabled());
    QVERIFY(!next->isVisible());
    field2->insertPlainText(QStringLiteral("无"));
    QVERIFY(submit->isEnabled());
    submit->click();
    QCOMPARE(host.submitted.size(), 1);
    // Outer order is question order; inside a question the labels come first and the text last. "
    // 备注 " was typed with spaces around it and arrives trimmed, giving A, C, 备注.
    const QList<QStringList> expected{{"DA001"}, {"A", "C", "备注"}, {"无"}};
    QCOMPARE(host.submitted[0], expected);
    // Every report has one entry per question.
    QVERIFY(!host.drafts.isEmpty());
    // This holds for the earliest drafts too, when questions 1 and 2 had not been reached, so an
    // index into the lists is valid for each question.
    for (const Json &draft : host.drafts) {
      QCOMPARE(draft["texts"].size(), 3u);
      QCOMPARE(draft["selected"].size(), 3u);
      QCOMPARE(draft["expanded"].size(), 3u);
    }
    // Submitting does not lock the card by itself: going back still works and moves the reported
    // index from 2 to 1.
    previous->click();
    QCOMPARE(host.drafts.last()["currentIndex"].get<int>(), 1);
    find<QPushButton>(card.get(), "dialogue-question-reject:q1")->click();
    QCOMPARE(host.rejected, 1);
  }

  // Choices are kept by label, not by position. Two options labelled 甲 are therefore ticked and
  // cleared together, and the answer holds 甲 once.
  void oneQuestionAndSameLabels() {
    Host host;
    auto card = makeCard(host, request(R"({"id":"s","questions":[{"question":"选","multiple":true,
      "options":[{"label":"甲"},{"label":"甲"},{"label":"乙"}]}]})"));
    card->show();
    // With a single question the "1 / 1" position would say nothing; the label exists but stays
    // hidden, and Submit is there from the start.
    QVERIFY(!find<QLabel>(card.get(), "dialogue-question-position:s")->isVisible());
    QVERIFY(find<QPushButton>(card.get(), "dialogue-question-submit:s")->isVisible());
    auto *first = find<QAbstractButton>(card.get(), "dialogue-question-option:s:0:0");
    auto *second = find<QAbstractButton>(card.get(), "dialogue-question-option:s:0:1");
    first->click();
    QVERIFY(second->isChecked());
    QCOMPARE(card->state().answers(card->questions()), QList<QStringList>({{"甲"}}));
    second->click();
    QVERIFY(!first->isChecked());
  }

  void noCustom() {
    Host host;
    // The draft holds text and an open field for a question that allows no free answer, and one
    // entry per list where the request has two questions.
    const Json draft = json::parse(R"({"texts":["留下的字"],"selected":[[]],"expanded":[true]})");
    auto card = makeCard(host, request(R"({"id":"n","questions":[{"question":"是否","custom":false,
      "options":[{"label":"是"}]},{"question":"无法回答","custom":false}]})"), draft);
    card->show();
    QVERIFY(!find<QPushButton>(card.get(), "dialogue-question-custom:n:0"));
    QVERIFY(!find<QPlainTextEdit>(card.get(), "dialogue-question-text:n:0"));
    // The saved text must not slip into the answer, since the user would have no field in which to
    // see or remove it.
    QVERIFY(card->state().answer(card->questions(), 0).isEmpty());
    find<QAbstractButton>(card.get(), "dialogue-question-option:n:0:0")->click();
    find<QPushButton>(card.get(), "dialogue-question-next:n")->click();
    // Neither options nor free text: only the refusal leads on.
    QVERIFY(!find<QPushButton>(card.get(), "dialogue-question-submit:n")->isEnabled());
    QVERIFY(find<QPushButton>(card.get(), "dialogue-question-reject:n")->isEnabled());
  }

  void draftRestore_data() {
    QTest::addColumn<QString>("draft");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("open0");
    // Three questions give the indexes 0 to 2, so 7 becomes 2 and, in the next row, -3 becomes 0.
    QTest::newRow("clamped") << R"({"currentIndex":7})" << 2 << false;
    QTest::newRow("negative") << R"({"currentIndex":-3})" << 0 << false;
    // Only an integer is taken as an index: the string "2" and the fraction 1.5 both fall back to
    // 0 and are neither converted nor rounded.
    QTest::newRow("not an integer") << R"({"currentIndex":"2"})" << 0 << false;
    QTest::newRow("fraction") << R"({"currentIndex":1.5})" << 0 << false;
    // No expanded flag is given here, so the saved text decides and opens the field. In the next
    // row an explicit false overrules the same text.
    QTest::newRow("text opens") << R"({"texts":["x"],"currentIndex":1})" << 1 << true;
    QTest::newRow("flag wins") << R"({"texts":["x"],"expanded":[false]})" << 0 << false;
    QTest::newRow("not a map") << R"([1,2])" << 0 << false;
    // Each value has the wrong type for its key. The card then uses its defaults instead of
    // failing.
    QTest::newRow("wrong kinds") << R"({"texts":{"a":1},"selected":"DA001","expanded":1})" << 0 << false;
  }
  void draftRestore() {
    QFETCH(QString, draft);
    QFETCH(int, index);
    QFETCH(bool, open0);
    Host host;
    auto card = makeCard(host, request(kThree), json::parse(draft));
    QCOMPARE(card->state().currentIndex, index);
    QCOMPARE(card->state().expanded[0], open0);
    // Question 2 has no options and no toggle, so its field is open whatever the draft says;
    // otherwise the user could not reach it.
    QVERIFY(card->state().expanded[2]);
  }

  void restoredChoiceAndFilledLabel() {
    Host host;
    const Json draft = json::parse(R"({"texts":["","","  "],"selected":[["DA002"],["B","A"],[]],
      "expanded":[false,false,false],"currentIndex":1})");
    auto card = makeCard(host, request(kThree), draft);
    card->show();
    QVERIFY(find<QAbstractButton>(card.get(), "dialogue-question-option:q1:1:1")->isChecked());
    // The saved order B, A is kept rather than sorted back into option order. The third text is
    // two spaces and gives an empty answer, even though its field is open.
    QCOMPARE(card->state().answers(card->questions()), QList<QStringList>({{"DA002"}, {"B", "A"}, {}}));
    // Spaces are no answer, yet the closed field still reads as filled.
    Host other;
    auto spaces = makeCard(other, request(R"({"id":"t","questions":[{"question":"q","options":[{"label":"a"}]}]})"),
                           json::parse(R"({"texts":["  "],"expanded":[false]})"));
    spaces->show();
    // The caption looks at the raw text and the answer at the trimmed one, so two spaces read as
    // filled while Submit stays disabled.
    QCOMPARE(find<QPushButton>(spaces.get(), "dialogue-question-custom:t:0")->text(), QStringLiteral("自己填写 · 已填写"));
    QVERIFY(!find<QPushButton>(spaces.get(), "dialogue-question-submit:t")->isEnabled());
  }

  void disabledCard() {
    Host host;
    auto card = makeCard(host, request(kThree));
    card->show();
    card->setCardEnabled(false);
    // Covers hidden buttons as well; the object name in the message tells which one failed.
    for (auto *button : card->findChildren<QAbstractButton *>()) QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    // A disabled parent would disable this label too, so the card must switch its controls off one
    // by one rather than itself as a whole.
    QVERIFY(find<QLabel>(card.get(), "dialogue-question-position:q1")->isEnabled());
    card->setCardEnabled(true);
    QVERIFY(find<QAbstractButton>(card.get(), "dialogue-question-option:q1:0:0")->isEnabled());
  }

  void keyboard() {
    Host host;
    auto card = makeCard(host, request(R"({"id":"k","questions":[{"question":"一","options":[{"label":"a"},{"label":"b"}]},
      {"question":"二"}]})"));
    card->show();
    // Key presses and focus need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    auto *a = find<QAbstractButton>(card.get(), "dialogue-question-option:k:0:0");
    a->setFocus();
    // Enter does nothing while "下一步" is disabled.
    QTest::keyClick(a, Qt::Key_Return);
    QCOMPARE(card->state().currentIndex, 0);
    // Space ticks the option, Enter goes to the next step. The two keys must stay apart, or
    // choosing would also leave the question.
    QTest::keyClick(a, Qt::Key_Space);
    QCOMPARE(card->state().selected[0], QStringList({"a"}));
    // Tab leaves the option for the next control, never a hidden one.
    QTest::keyClick(a, Qt::Key_Tab);
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && focused != a && focused->isVisible());
    // Now that "a" is chosen, Enter on whichever control Tab reached moves on to question 1.
    QTest::keyClick(focused, Qt::Key_Return);
    QCOMPARE(card->state().currentIndex, 1);
    // The keyboard moved on with the question: the answer field of a question without options.
    auto *field = find<QPlainTextEdit>(card.get(), "dialogue-question-text:k:1");
    QCOMPARE(QApplication::focusWidget(), field);
    field->insertPlainText(QStringLiteral("第一行"));
    // Shift+Enter breaks the line inside the answer; plain Enter, two lines below, submits. The
    // submitted text holds both lines joined by one line break.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    field->insertPlainText(QStringLiteral("第二行"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(host.submitted.size(), 1);
    QCOMPARE(host.submitted[0][1], QStringList({"第一行\n第二行"}));
  }

  // A click on an option's row beside its box puts the keyboard there: Enter then goes on, and
  // lands on the next question's first option.
  void aClickOnTheRowTakesTheKeyboard() {
    Host host;
    auto card = makeCard(host, request(kThree));
    card->show();
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    // QApplication::focusWidget() reports a widget only in the active window.
    card->activateWindow();
    auto *a = find<QAbstractButton>(card.get(), "dialogue-question-option:q1:0:0");
    QWidget *row = a->parentWidget();
    // 20 pixels from the right edge at half height hits the row itself and not the box, so the row
    // has to pass the click on.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
    QCOMPARE(card->state().selected[0], QStringList({"DA001"}));
    // Polls, because focus may arrive only after the window has been activated.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(a));
    QTest::keyClick(a, Qt::Key_Return);
    QCOMPARE(card->state().currentIndex, 1);
    QCOMPARE(QApplication::focusWidget(),
             static_cast<QWidget *>(find<QAbstractButton>(card.get(), "dialogue-question-option:q1:1:0")));
  }

  void layout_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280x720") << QSize(1280, 720);
    QTest::newRow("800x600") << QSize(800, 600);
  }
  void layout() {
    QFETCH(QSize, size);
    Host host;
    QWidget window;
    auto *outer = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // The layout's parent widget takes ownership, so the smart pointer has to let go or the card
    // would be deleted twice. The draft gives a tall first question, with a choice made and the
    // field open, and the choice enables the Next button clicked below.
    auto *card = makeCard(host, request(kThree), json::parse(R"({"selected":[["DA001"]],"expanded":[true]})")).release();
    card->setParent(content);
    column->addWidget(card);
    // Takes up the spare height, so the card is not stretched to fill the window.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    VERIFY_LAYOUT(&window);
    grabPicture(&window, QStringLiteral("dialogue-question-card-%1x%2.png").arg(size.width()).arg(size.height()));
    // The second pass checks the multiple choice question, after a short wait for pending layout
    // events.
    find<QPushButton>(card, "dialogue-question-next:q1")->click();
    QTest::qWait(20);
    VERIFY_LAYOUT(&window);
  }
};

VELTRO_TEST_MAIN(DialogueQuestionCardTest)
#include "dialogue_question_card_test.moc"
