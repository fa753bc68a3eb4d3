// The kit's rules for forms and the keyboard focus: the one ring follows each control's outline and
// stays inside the surface that holds it, no control paints a focus mark of its own, a message
// points the user at the control it is about, the first refused field of a form is pointed at and a
// refused decision says so beside its button, a new code request drops the code field's stale
// message, a form gives back the room of a message that went away, and the focus goes back to the
// control that opened a section of a page, or to a new page's first control when it was lost; a
// clicked row shows no focus mark, Escape steps back one level at a time and the focus returns to
// the opener, and an anchored panel keeps Tab inside it.
#include "test_main.h"

#include "foundation/async/clock.h"
#include "await_task.h"
#include "layout_walker.h"
#include "kit/action_row.h"
#include "kit/anchored_popup.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/chip.h"
#include "kit/clear_layout.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/fit_scroll_area.h"
#include "kit/focus_ring.h"
#include "kit/form_errors.h"
#include "kit/form_field.h"
#include "kit/keyboard.h"
#include "kit/link_button.h"
#include "kit/navigator.h"
#include "kit/segmented_button.h"
#include "kit/status_banner.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <memory>
#include <optional>

using namespace veltro::kit;

namespace {

// How round a corner of the ring is: the radius of the arc there, 0 for a square corner. Found by
// walking in from the corner of the bounds along the diagonal until the point lies on the path's
// inside: that happens at about 0.29 of the radius.
qreal cornerRadius(const QPainterPath &path, Qt::Corner corner) {
  const QRectF b = path.boundingRect();
  const qreal sx = (corner == Qt::TopLeftCorner || corner == Qt::BottomLeftCorner) ? 1 : -1;
  const qreal sy = (corner == Qt::TopLeftCorner || corner == Qt::TopRightCorner) ? 1 : -1;
  const QPointF origin(sx > 0 ? b.left() : b.right(), sy > 0 ? b.top() : b.bottom());
  qreal outside = 0;
  for (qreal step = 0.25; step < std::min(b.width(), b.height()) / 2; step += 0.25) {
    if (path.contains(origin + QPointF(sx * step, sy * step))) break;
    outside = step;
  }
  return outside / (1 - 1 / std::sqrt(2.0));
}

QRectF inWindow(const QWidget *widget) {
  return QRectF(QPointF(widget->mapTo(widget->window(), QPoint(0, 0))), QSizeF(widget->size()));
}


}  // namespace

class KitFormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QWidget> m_window;

  // Focus given as Tab gives it, after a key press, so the ring shows.
  static QWidget *filler(QWidget *parent) {
    auto *label = new QLabel(QStringLiteral("说明"), parent);
    label->setMinimumHeight(200);
    return label;
  }

  static void focusByKeyboard(QWidget *control) {
    QTest::keyClick(control->window(), Qt::Key_Shift);
    control->setFocus(Qt::TabFocusReason);
  }

 private Q_SLOTS:
  void initTestCase() {
    applyTheme(*qApp, Theme::current());
    setAnimationsEnabled(false);
  }

  void init() {
    m_window = std::make_unique<QWidget>();
    m_window->setObjectName(QStringLiteral("window"));
    m_window->resize(640, 420);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
  }

  void cleanup() {
    m_window.reset();
    QCoreApplication::processEvents();
  }

  // ---- The ring ----

  // The ring runs a gap outside each control's own outline: round at a segment row's outer ends
  // and square where two segments meet, around a check box's box (not its whole row), around a
  // link's text inside the link (so it never runs into the word beside it), and with a button's
  // corners.
  void ringFollowsTheOutline_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qreal>("startRadius");  // top-left
    QTest::addColumn<qreal>("endRadius");    // top-right
    QTest::addColumn<bool>("insideControl");
    const qreal grow = 2 + tokens::kFocusRingWidth / 2.0;
    QTest::newRow("first segment") << "segment-first" << tokens::kRadiusSegment + grow << 0.0 << false;
    QTest::newRow("last segment") << "segment-last" << 0.0 << tokens::kRadiusSegment + grow << false;
    QTest::newRow("check box") << "check-box" << 3 + grow << 3 + grow << true;
    QTest::newRow("link") << "link" << 4 + grow << 4 + grow << true;
    QTest::newRow("filled button") << "button" << Theme::current().components().filledRadius + grow
                                   << Theme::current().components().filledRadius + grow << false;
  }

  void ringFollowsTheOutline() {
    QFETCH(QString, kind);
    QFETCH(qreal, startRadius);
    QFETCH(qreal, endRadius);
    QFETCH(bool, insideControl);
    FocusRing::install();
    auto *row = new QWidget(m_window.get());
    row->setGeometry(40, 40, 520, 80);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QWidget *control = nullptr;
    QLabel *neighbour = nullptr;
    if (kind.startsWith(u"segment")) {
      auto *segments = new SegmentedButton(row);
      segments->setObjectName(QStringLiteral("mode"));
      segments->setSegments({{QStringLiteral("password"), QStringLiteral("密码登录"), {}, {}, true},
                             {QStringLiteral("code"), QStringLiteral("验证码登录"), {}, {}, true}});
      layout->addWidget(segments, 1);
      control = segments->button(kind == u"segment-first" ? QStringLiteral("password") : QStringLiteral("code"));
    } else if (kind == u"check-box") {
      control = new CheckBox(QStringLiteral("我已阅读并同意以下协议"), row);
      layout->addWidget(control);
      layout->addStretch(1);
    } else if (kind == u"link") {
      control = new LinkButton(QStringLiteral("隐私协议"), row);
      layout->addWidget(control);
      neighbour = new QLabel(QStringLiteral("与"), row);
      layout->addWidget(neighbour);
      layout->addStretch(1);
    } else {
      control = new Button(QStringLiteral("登录"), ButtonVariant::Filled, row);
      layout->addWidget(control);
      layout->addStretch(1);
    }
    row->show();
    focusByKeyboard(control);
    QTRY_COMPARE(FocusRing::currentTarget(), control);
    const QPainterPath path = FocusRing::currentPath();
    QVERIFY(!path.isEmpty());
    QVERIFY2(qAbs(cornerRadius(path, Qt::TopLeftCorner) - startRadius) <= 2,
             qPrintable(QString::number(cornerRadius(path, Qt::TopLeftCorner))));
    QVERIFY2(qAbs(cornerRadius(path, Qt::TopRightCorner) - endRadius) <= 2,
             qPrintable(QString::number(cornerRadius(path, Qt::TopRightCorner))));
    // The ring surrounds the control's outline.
    const RingOutline outline = FocusRing::outlineOf(control);
    const QRectF around = outline.rect.translated(inWindow(control).topLeft());
    QVERIFY(path.boundingRect().contains(around));
    const qreal half = tokens::kFocusRingWidth / 2.0;
    const QRectF stroke = path.boundingRect().adjusted(-half, -half, half, half);
    if (insideControl) QVERIFY(inWindow(control).adjusted(-0.5, -0.5, 0.5, 0.5).contains(stroke));
    if (neighbour) QVERIFY(!stroke.intersects(inWindow(neighbour)));
    if (kind == u"check-box") QVERIFY(stroke.width() < control->width() / 2);
  }

  // A control the kit rings draws no focus mark of its own beside the ring: a second ring at once.
  void aRingedControlDrawsNoMarkOfItsOwn_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("filter chip") << int(Chip::Kind::Filter);
    QTest::newRow("choice chip") << int(Chip::Kind::Choice);
    QTest::newRow("input chip") << int(Chip::Kind::Input);
  }
  void aRingedControlDrawsNoMarkOfItsOwn() {
    QFETCH(int, kind);
    FocusRing::install();
    auto *chip = new Chip(Chip::Kind(kind), QStringLiteral("岚枢PRO"), m_window.get());
    chip->move(40, 40);
    chip->show();
    QTest::qWait(20);
    const QImage plain = chip->grab().toImage();
    focusByKeyboard(chip);
    QTRY_COMPARE(FocusRing::currentTarget(), chip);
    QVERIFY(FocusRing::keyboardInUse());
    QCOMPARE(chip->grab().toImage(), plain);
  }

  // Where a control sits at the edge of what holds it, the ring keeps a few pixels inside that edge
  // instead of touching it or running past it: the window's edge, and a scrolled view's edge where
  // it hides content. Where the content only begins flush with the view, the ring keeps its shape
  // and runs into the padding around the view.
  void ringKeepsInsideTheSurface_data() {
    QTest::addColumn<QString>("place");
    QTest::newRow("window edge") << "window";
    QTest::newRow("scrolled away") << "scrolled";
    QTest::newRow("flush with a scrolled view") << "flush";
  }

  void ringKeepsInsideTheSurface() {
    QFETCH(QString, place);
    FocusRing::install();
    QWidget *holder = m_window.get();
    QScrollArea *area = nullptr;
    if (place != u"window") {
      auto *content = new QWidget;
      content->setMinimumSize(300, 600);
      area = new QScrollArea(m_window.get());
      area->setFrameShape(QFrame::NoFrame);
      area->setGeometry(100, 100, 320, 200);
      area->setWidget(content);
      area->show();
      holder = content;
    }
    auto *button = new Button(QStringLiteral("切换单位"), ButtonVariant::Text, holder);
    button->adjustSize();
    button->move(place == u"window" ? holder->width() - button->width() : 0, place == u"scrolled" ? 30 : 0);
    button->show();
    if (area && place == u"scrolled") area->verticalScrollBar()->setValue(40);
    focusByKeyboard(button);
    QTRY_COMPARE(FocusRing::currentTarget(), button);
    const qreal half = tokens::kFocusRingWidth / 2.0;
    const QRectF stroke = FocusRing::currentPath().boundingRect().adjusted(-half, -half, half, half);
    const QString shown = QStringLiteral("%1,%2 %3x%4").arg(stroke.x()).arg(stroke.y()).arg(stroke.width()).arg(stroke.height());
    if (place == u"window") {
      QVERIFY2(inWindow(m_window.get()).adjusted(2, 2, -2, -2).contains(stroke), qPrintable(shown));
    } else if (place == u"scrolled") {
      QVERIFY2(stroke.top() >= inWindow(area->viewport()).top() + 2, qPrintable(shown));
    } else {
      // The same gap all round: nothing cut where the view hides nothing.
      const QRectF control = inWindow(button);
      QVERIFY2(qAbs((control.left() - stroke.left()) - (stroke.right() - control.right())) < 0.5, qPrintable(shown));
      QVERIFY2(qAbs((control.top() - stroke.top()) - (stroke.bottom() - control.bottom())) < 0.5, qPrintable(shown));
    }
  }

  // A window of its own that takes the focus itself (a full-screen chart dialog over the page) is
  // ringed inside it; nothing outside that window is measured.
  void aWindowThatTakesTheFocusItselfIsRingedInside() {
    FocusRing::install();
    auto *dialog = new QDialog(m_window.get());
    dialog->setFocusPolicy(Qt::StrongFocus);
    auto *inside = new QPushButton(QStringLiteral("关闭"), dialog);
    dialog->resize(300, 200);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QApplication::setActiveWindow(dialog);
    inside->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(inside->hasFocus());
    focusByKeyboard(dialog);
    QTRY_COMPARE(FocusRing::currentTarget(), dialog);
    QVERIFY(QRectF(dialog->rect()).contains(FocusRing::currentPath().boundingRect()));
    delete dialog;
    QCOMPARE(FocusRing::currentTarget(), nullptr);
  }

  // The ring is the one focus mark: a control that has the focus from a click looks exactly as it
  // did without it, and a click shows no ring even right after keyboard use.
  void aControlPaintsNoFocusMarkOfItsOwn_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("check box") << "check-box";
    QTest::newRow("link") << "link";
  }

  void aControlPaintsNoFocusMarkOfItsOwn() {
    QFETCH(QString, kind);
    FocusRing::install();
    QWidget *control = kind == u"check-box" ? static_cast<QWidget *>(new CheckBox(QStringLiteral("我已阅读"), m_window.get()))
                                             : new LinkButton(QStringLiteral("数据协议"), m_window.get());
    control->move(60, 60);
    control->adjustSize();
    control->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QImage before = control->grab().toImage();
    control->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(control->hasFocus());
    QCOMPARE(control->grab().toImage(), before);

    QTest::keyClick(m_window.get(), Qt::Key_Shift);
    m_window->setFocus(Qt::OtherFocusReason);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(4, control->height() / 2));
    QTRY_VERIFY(control->hasFocus());
    veltro::test::settle();
    QCOMPARE(FocusRing::currentTarget(), nullptr);
  }

  // ---- Messages ----

  // A message about a control (the agreement a banner asks for) scrolls it into view and gives it
  // the focus, though the banner that appeared with it pushed it further down; the ring shows only
  // when the keyboard was in use.
  void aMessagePointsAtItsControl_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("mouse") << false;
    QTest::newRow("keyboard") << true;
  }

  void aMessagePointsAtItsControl() {
    QFETCH(bool, byKeyboard);
    FocusRing::install();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *filler = new QLabel(QStringLiteral("说明"));
    filler->setMinimumHeight(260);
    column->addWidget(filler);
    auto *banner = new StatusBanner(content);
    column->addWidget(banner);
    auto *agreement = new CheckBox(QStringLiteral("我已阅读并同意以下协议"), content);
    agreement->setObjectName(QStringLiteral("agreement"));
    column->addWidget(agreement);
    auto *area = new FitScrollArea(content, m_window.get());
    area->setGeometry(20, 20, 400, 240);
    area->show();
    auto *submit = new Button(QStringLiteral("登录"), ButtonVariant::Filled, m_window.get());
    submit->move(20, 300);
    submit->show();
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    area->verticalScrollBar()->setValue(0);
    if (byKeyboard) {
      focusByKeyboard(submit);
    } else {
      QTest::mouseClick(submit, Qt::LeftButton);
    }
    banner->showError(QStringLiteral("请先阅读并同意隐私协议和数据协议"));
    revealAndFocus(agreement);
    QTRY_VERIFY(agreement->hasFocus());
    QTRY_VERIFY(area->viewport()->rect().contains(QRect(agreement->mapTo(area->viewport(), QPoint(0, 0)), agreement->size())));
    QTRY_COMPARE(FocusRing::currentTarget(), byKeyboard ? static_cast<QWidget *>(agreement) : nullptr);
  }

  // A form's refusals: the first refused field in reading order (not the order the fields were made
  // in) is scrolled into view and takes the focus, whatever kind of field it is; a line marked on its
  // own is shown without taking the focus; with nothing refused nothing moves.
  void theFirstRefusedFieldIsPointedAt_data() {
    QTest::addColumn<QString>("refused");  // the fields given a message, in the order they get it
    QTest::addColumn<QString>("focused");  // the control that takes the focus; empty: none
    QTest::addColumn<QString>("shown");    // the widget brought into view
    QTest::newRow("text fields") << "last,middle" << "middle" << "middle-container";
    QTest::newRow("a row button") << "row" << "row" << "row";
    QTest::newRow("a block of controls") << "block,last" << "block-choice" << "block";
    QTest::newRow("a line alone") << "line" << "" << "line";
    QTest::newRow("none") << "" << "first" << "first-container";
  }

  void theFirstRefusedFieldIsPointedAt() {
    QFETCH(QString, refused);
    QFETCH(QString, focused);
    QFETCH(QString, shown);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // Made last, laid out between the others.
    auto *last = new FormField(QStringLiteral("last"), QStringLiteral("末项"), QString(), content);
    auto *first = new FormField(QStringLiteral("first"), QStringLiteral("首项"), QString(), content);
    auto *middle = new FormField(QStringLiteral("middle"), QStringLiteral("中项"), QString(), content);
    auto *row = new QPushButton(QStringLiteral("请选择日期"), content);
    row->setObjectName(QStringLiteral("row"));
    auto *rowLine = makeErrorLine(QStringLiteral("row-error"), content);
    auto *block = new QWidget(content);
    block->setObjectName(QStringLiteral("block"));
    auto *blockRow = new QHBoxLayout(block);
    auto *caption = new QLabel(QStringLiteral("类型"), block);
    auto *choice = new QPushButton(QStringLiteral("请选择"), block);
    choice->setObjectName(QStringLiteral("block-choice"));
    blockRow->addWidget(caption);
    blockRow->addWidget(choice);
    auto *line = makeErrorLine(QStringLiteral("line"), content);
    for (QWidget *widget : std::initializer_list<QWidget *>{first, filler(content), middle, filler(content), row, rowLine,
                                                            filler(content), block, filler(content), line, last}) {
      column->addWidget(widget);
    }
    auto *area = new FitScrollArea(content, m_window.get());
    area->setGeometry(20, 20, 400, 240);
    area->show();
    first->input()->setFocus();
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    for (const QString &key : refused.split(u',', Qt::SkipEmptyParts)) {
      if (key == u"last") last->setError(QStringLiteral("请填写末项"));
      if (key == u"middle") middle->setError(QStringLiteral("请填写中项"));
      if (key == u"row") setFieldError(row, rowLine, QStringLiteral("请选择实际发生日期"));
      if (key == u"block") markFieldError(block, true);
      if (key == u"line") setFieldError(line, line, QStringLiteral("至少关联一处治理设施"));
    }
    QWidget *pointed = revealFirstFieldError(content);
    QCOMPARE(pointed ? pointed->objectName() : QStringLiteral("first-container"), shown);
    QWidget *target = content->findChild<QWidget *>(shown);
    QTRY_VERIFY(area->viewport()->rect().contains(QRect(target->mapTo(area->viewport(), QPoint(0, 0)), target->size())));
    if (!focused.isEmpty()) QTRY_COMPARE(QApplication::focusWidget()->objectName(), focused);
    if (focused.isEmpty()) QCOMPARE(QApplication::focusWidget(), first->input());
    // A message that goes gives its room back: the line hides.
    setFieldError(row, rowLine, QString());
    QVERIFY(rowLine->isHidden());
    QVERIFY(!hasFieldError(row));
  }

  // The refused answer of a decision shows right under its button, in view, the button focused.
  void aRefusedDecisionSaysSoBesideItsButton() {
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addWidget(filler(content));
    column->addWidget(filler(content));
    auto *approve = new Button(QStringLiteral("通过修订"), ButtonVariant::Filled, content);
    approve->setObjectName(QStringLiteral("approve"));
    column->addWidget(approve);
    auto *line = makeErrorLine(QStringLiteral("approve-error"), content);
    column->addWidget(line);
    column->addWidget(filler(content));
    auto *area = new FitScrollArea(content, m_window.get());
    area->setGeometry(20, 20, 400, 240);
    area->show();
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    showDecisionError(approve, line, QStringLiteral("记录已更新，已显示最新版本，请核对后再处理。处理意见已保留。"));
    QTRY_VERIFY(approve->hasFocus());
    for (QWidget *widget : {static_cast<QWidget *>(approve), static_cast<QWidget *>(line)}) {
      QTRY_VERIFY(area->viewport()->rect().contains(QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size())));
    }
    showDecisionError(approve, line, QString());
    QVERIFY(line->isHidden());
  }

  // A new code request makes "验证码不能为空" out of date: the field drops it as the request starts.
  void aCodeRequestDropsTheStaleMessage() {
    veltro::async::FakeClock clock;
    CodeField field(QStringLiteral("code"), QStringLiteral("验证码"), QStringLiteral("code-send"), clock);
    field.setError(QStringLiteral("验证码不能为空"));
    QVERIFY(!field.findChild<QLabel *>(QStringLiteral("code-error"))->isHidden());
    field.setSending(true);
    QCOMPARE(field.error(), QString());
    QVERIFY(field.findChild<QLabel *>(QStringLiteral("code-error"))->isHidden());
    QCOMPARE(field.input()->property(kErrorProperty).toBool(), false);
  }

  // A message under a field or in a banner takes room while it shows and gives it back when it
  // goes: the dialog returns to its height and the label stays right above its input.
  void aFormGivesBackTheRoomOfAMessage_data() {
    QTest::addColumn<bool>("banner");
    QTest::newRow("field message") << false;
    QTest::newRow("banner") << true;
  }

  void aFormGivesBackTheRoomOfAMessage() {
    QFETCH(bool, banner);
    auto *dialog = new Dialog(m_window.get());
    dialog->setTitle(QStringLiteral("新建单位"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto *statusBanner = new StatusBanner(content);
    column->addWidget(statusBanner);
    auto *field = new FormField(QStringLiteral("name"), QStringLiteral("单位名称"), QString(), content);
    column->addWidget(field);
    dialog->setContent(new FitScrollArea(content));
    dialog->addAction(QStringLiteral("创建"), QStringLiteral("create"), QDialog::Accepted, QStringLiteral("filled"));
    auto pending = veltro::test::startTask(DialogHost::exec(dialog));
    QTRY_VERIFY(field->isVisible());
    veltro::test::settle();
    auto *label = field->findChild<QLabel *>(QStringLiteral("name-label"));
    const auto gap = [&] { return field->input()->mapTo(field, QPoint(0, 0)).y() - label->geometry().bottom(); };
    const int height = dialog->height();
    const int labelGap = gap();
    if (banner) {
      statusBanner->showError(QStringLiteral("请输入单位名称"));
    } else {
      field->setError(QStringLiteral("请输入单位名称"));
    }
    QTRY_VERIFY(dialog->height() > height);
    if (banner) {
      statusBanner->clear();
    } else {
      QTest::keyClick(field->input(), Qt::Key_A);
      QCOMPARE(field->error(), QString());
    }
    QTRY_COMPARE(dialog->height(), height);
    QCOMPARE(gap(), labelGap);
    dialog->reject();
    QTRY_VERIFY(pending->done);
  }

  // Tab inside a dialog goes round its controls: past the last one to the first control (a mode
  // switch above the first input too), Shift+Tab past the first one to the last, never into the
  // page under the scrim.
  void tabGoesRoundADialog() {
    auto *under = new QPushButton(QStringLiteral("页面按钮"), m_window.get());
    under->setObjectName(QStringLiteral("under"));
    under->show();
    auto *dialog = new Dialog(m_window.get());
    dialog->setTitle(QStringLiteral("登录"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *mode = new QPushButton(QStringLiteral("验证码登录"), content);
    mode->setObjectName(QStringLiteral("mode"));
    column->addWidget(mode);
    auto *field = new FormField(QStringLiteral("phone"), QStringLiteral("手机号"), QString(), content);
    column->addWidget(field);
    dialog->setContent(new FitScrollArea(content));
    dialog->addAction(QStringLiteral("登录"), QStringLiteral("submit"), QDialog::Accepted, QStringLiteral("filled"));
    auto pending = veltro::test::startTask(DialogHost::exec(dialog));
    QTRY_COMPARE(QApplication::focusWidget(), field->input());
    QStringList forward;
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      forward << QApplication::focusWidget()->objectName();
    }
    QVERIFY2(!forward.contains(QStringLiteral("under")), qPrintable(forward.join(u' ')));
    // After the last control (the dialog's action) comes the mode switch, above the first input.
    const qsizetype wrapped = forward.indexOf(QStringLiteral("mode"));
    QVERIFY2(wrapped > 0, qPrintable(forward.join(u' ')));
    // Shift+Tab from the first control comes round to the last one.
    mode->setFocus(Qt::TabFocusReason);
    QTest::keyClick(mode, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget()->objectName(), forward.at(wrapped - 1));
    dialog->reject();
    QTRY_VERIFY(pending->done);
  }

  // ---- Where the focus goes ----

  // A section of a page that closes in place gives the focus to the control that opened it, also when
  // the list made that control anew meanwhile; without it, to the section's first control.
  void closingAPartReturnsTheFocusToItsOpener() {
    auto *list = new QWidget(m_window.get());
    auto *column = new QVBoxLayout(list);
    auto *first = new Button(QStringLiteral("新建单位"), ButtonVariant::Filled, list);
    first->setObjectName(QStringLiteral("create-action"));
    column->addWidget(first);
    auto *opener = new Button(QStringLiteral("邀请码加入"), ButtonVariant::Outlined, list);
    opener->setObjectName(QStringLiteral("join-action"));
    column->addWidget(opener);
    list->setGeometry(10, 10, 300, 200);
    list->show();
    // The list rebuilt its actions while the form was open.
    opener->hide();
    opener->deleteLater();
    auto *again = new Button(QStringLiteral("邀请码加入"), ButtonVariant::Outlined, list);
    again->setObjectName(QStringLiteral("join-action"));
    column->addWidget(again);
    again->show();
    returnFocusToOpener(list, QStringLiteral("join-action"));
    QTRY_VERIFY(again->hasFocus());
    returnFocusToOpener(list, QStringLiteral("gone-action"));
    QTRY_VERIFY(first->hasFocus());
  }

  // A list made anew twice in a row (the cached rows, then the fresh ones) gives the focus back to
  // the row it was on, not to the control where it fell when the first rebuild took the old rows.
  void twoRebuildsInARowKeepTheFocusOnItsRow() {
    auto *list = new QWidget(m_window.get());
    auto *column = new QVBoxLayout(list);
    auto *first = new Button(QStringLiteral("新建事项"), ButtonVariant::Filled, list);
    first->setObjectName(QStringLiteral("cases-new"));
    column->addWidget(first);
    auto *rows = new QWidget(list);
    auto *rowColumn = new QVBoxLayout(rows);
    column->addWidget(rows);
    const auto makeRows = [&] {
      clearLayout(rowColumn);
      for (const char *key : {"case-row-c1", "case-row-c2"}) {
        auto *row = new Button(QString::fromLatin1(key), ButtonVariant::Text, rows);
        row->setObjectName(QString::fromLatin1(key));
        rowColumn->addWidget(row);
      }
    };
    makeRows();
    list->setGeometry(10, 10, 300, 200);
    list->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto *opener = list->findChild<QWidget *>(QStringLiteral("case-row-c2"));
    opener->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(opener->hasFocus());
    rebuildKeepingFocus(list, makeRows);
    // The focus fell elsewhere in the list before the first rebuild gave it back.
    first->setFocus(Qt::OtherFocusReason);
    rebuildKeepingFocus(list, makeRows);
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                 QStringLiteral("case-row-c2"));
  }

  // A page that took the place of another focuses its first control when the focus went away with
  // the old one, and leaves the focus alone while it is somewhere visible.
  void aNewPageFocusesItsFirstControlWhenTheFocusWasLost() {
    auto *old = new Button(QStringLiteral("切换账号"), ButtonVariant::Text, m_window.get());
    old->show();
    old->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(old->hasFocus());
    auto *page = new QWidget(m_window.get());
    auto *column = new QVBoxLayout(page);
    auto *firstControl = new Button(QStringLiteral("新建单位"), ButtonVariant::Filled, page);
    column->addWidget(firstControl);
    column->addWidget(new Button(QStringLiteral("邀请码加入"), ButtonVariant::Outlined, page));
    page->setGeometry(0, 100, 300, 200);
    page->show();
    focusPageIfFocusLost(page);
    QVERIFY(old->hasFocus());
    delete old;
    QVERIFY(!QApplication::focusWidget());
    focusPageIfFocusLost(page);
    QVERIFY(firstControl->hasFocus());
  }

  // A dialog opened from a page knows that page while it is open, though the host moved it into
  // its layer; a dialog opened over it can send what comes next there.
  void aDialogKnowsWhereItWasOpenedFrom() {
    auto *page = new QWidget(m_window.get());
    page->setGeometry(m_window->rect());
    page->show();
    auto *dialog = new Dialog(page);
    dialog->setTitle(QStringLiteral("登录"));
    dialog->addAction(QStringLiteral("关闭"), QStringLiteral("close"), QDialog::Rejected);
    auto pending = veltro::test::startTask(DialogHost::exec(dialog));
    QTRY_VERIFY(dialog->isVisible());
    QVERIFY(dialog->parentWidget() != page);
    QCOMPARE(DialogHost::openerOf(dialog), page);
    dialog->reject();
    QTRY_VERIFY(pending->done);
  }

  // A row clicked with the mouse keeps the focus but shows no mark of it (no hover look, no ring);
  // after keyboard input the same focus shows.
  void aClickedRowShowsNoFocusMark() {
    FocusRing::install();
    auto *row = new ActionRow(std::nullopt, QStringLiteral("账号与安全"), QString(), true, m_window.get());
    row->setGeometry(20, 20, 300, 56);
    auto *other = new QPushButton(QStringLiteral("其他"), m_window.get());
    other->move(20, 120);
    row->show();
    other->show();
    other->setFocus(Qt::MouseFocusReason);
    veltro::test::settle();
    const QImage plain = row->grab().toImage();
    QTest::keyClick(m_window.get(), Qt::Key_Shift);
    // Pressed, and released beside it: only the focus moved.
    QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(-30, -30));
    QTRY_VERIFY(row->hasFocus());
    veltro::test::settle();
    QCOMPARE(FocusRing::currentTarget(), nullptr);
    QCOMPARE(row->grab().toImage(), plain);

    other->setFocus(Qt::MouseFocusReason);
    focusByKeyboard(row);
    QTRY_COMPARE(FocusRing::currentTarget(), row);
    QVERIFY(row->grab().toImage() != plain);
  }

  // Escape steps back one level: from a nested page of a surface to the page below it (pressing its
  // back control, or popping a page that has none), then out of the surface; each time the focus
  // goes back to what opened the page that closed. On the first page it does nothing.
  void escapeStepsBackOneLevel_data() {
    QTest::addColumn<bool>("detailHasBack");
    QTest::addColumn<bool>("detailBusy");
    QTest::newRow("nested page with a back control") << true << false;
    QTest::newRow("nested page pushed without one") << false << false;
    QTest::newRow("nested page busy: nothing further out goes") << true << true;
  }

  void escapeStepsBackOneLevel() {
    QFETCH(bool, detailHasBack);
    QFETCH(bool, detailBusy);
    FocusRing::install();
    auto *outer = new Navigator(m_window.get());
    outer->setGeometry(m_window->rect());
    outer->show();
    auto *home = new QWidget;
    auto *homeColumn = new QVBoxLayout(home);
    auto *opener = new QPushButton(QStringLiteral("设备运行"));
    homeColumn->addWidget(opener);
    outer->push(home);
    veltro::test::settle();
    opener->setFocus(Qt::TabFocusReason);

    // The surface: its own back control in its header, and its pages in a navigator of their own.
    auto *surface = new QWidget;
    auto *surfaceColumn = new QVBoxLayout(surface);
    auto *surfaceBack = new QPushButton(QStringLiteral("返回"));
    setBackControl(surfaceBack);
    connect(surfaceBack, &QPushButton::clicked, outer, [outer] { outer->maybePop(); });
    surfaceColumn->addWidget(surfaceBack);
    auto *inner = new Navigator;
    surfaceColumn->addWidget(inner, 1);
    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    auto *row = new QPushButton(QStringLiteral("1号设备"));
    listColumn->addWidget(row);
    inner->push(list);
    outer->push(surface);
    veltro::test::settle();
    row->setFocus(Qt::TabFocusReason);

    auto *detail = new QWidget;
    auto *detailColumn = new QVBoxLayout(detail);
    if (detailHasBack) {
      auto *detailBack = new QPushButton(QStringLiteral("返回设备列表"));
      setBackControl(detailBack);
      connect(detailBack, &QPushButton::clicked, inner, [inner] { inner->maybePop(); });
      detailBack->setEnabled(!detailBusy);
      detailColumn->addWidget(detailBack);
    }
    auto *edit = new QPushButton(QStringLiteral("修改"));
    detailColumn->addWidget(edit);
    inner->push(detail);
    veltro::test::settle();
    edit->setFocus(Qt::TabFocusReason);

    QTest::keyClick(edit, Qt::Key_Escape);
    if (detailBusy) {
      QCOMPARE(inner->depth(), 2);
      QCOMPARE(outer->depth(), 2);
      return;
    }
    QCOMPARE(inner->depth(), 1);
    QCOMPARE(outer->depth(), 2);
    QTRY_VERIFY(row->hasFocus());

    QTest::keyClick(row, Qt::Key_Escape);
    QCOMPARE(outer->depth(), 1);
    QTRY_VERIFY(opener->hasFocus());

    QTest::keyClick(opener, Qt::Key_Escape);
    QCOMPARE(outer->depth(), 1);
  }

  // An anchored panel (the account panel) keeps Tab inside it both ways, Escape closes it, and the
  // focus goes back to the control that opened it.
  void anAnchoredPanelKeepsTheKeysInside() {
    FocusRing::install();
    auto *navigator = new Navigator(m_window.get());
    navigator->setGeometry(m_window->rect());
    navigator->show();
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    auto *opener = new QPushButton(QStringLiteral("账号"));
    pageColumn->addWidget(opener);
    pageColumn->addWidget(new QPushButton(QStringLiteral("页面按钮")));
    navigator->push(page);
    veltro::test::settle();
    opener->setFocus(Qt::TabFocusReason);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addWidget(new ActionRow(std::nullopt, QStringLiteral("账号与安全")));
    column->addWidget(new ActionRow(std::nullopt, QStringLiteral("退出登录")));
    const QPointer<AnchoredPopup> popup = AnchoredPopup::open(opener, content);
    QTRY_VERIFY(content->isAncestorOf(QApplication::focusWidget()));
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        QVERIFY2(content->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QStringLiteral("%1 after %2 Tab(s), shift %3")
                                .arg(QApplication::focusWidget()->objectName())
                                .arg(i + 1)
                                .arg(int(modifiers))));
      }
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!popup || !popup->isVisible());
    QTRY_VERIFY(opener->hasFocus());
    QCOMPARE(navigator->depth(), 1);
  }
};

VELTRO_TEST_MAIN(KitFormTest)
#include "kit_form_test.moc"
