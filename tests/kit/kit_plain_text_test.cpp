// Outside text stays text in the kit: every text widget shows a name that looks like markup (a
// picture read from the disk, bold text) with its angle brackets, and so does every tooltip, whether
// a widget's own, a list model's or an elided label's.
#include "test_main.h"

#include "kit/action_row.h"
#include "kit/app_dropdown.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/dialog.h"
#include "kit/elided_label.h"
#include "kit/form_field.h"
#include "kit/message_band.h"
#include "kit/snack_bar.h"
#include "kit/state_view.h"
#include "kit/status_banner.h"
#include "kit/theme.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QStandardItemModel>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace veltro;
using namespace veltro::kit;

// Builds a kit widget showing `text` where outside text goes, inside `host`.
using Maker = std::function<QWidget *(QWidget *host, const QString &text)>;
// Lets a Maker travel in a QVariant, which is how addColumn and QFETCH carry table values. The
// macro specializes a Qt template, so it has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Maker)

namespace {

// Tags that Qt's automatic format detection takes for rich text, so a label left at its default
// format would render them. The name inside the bold tag is what the tests search for.
const QString kMarkup = QStringLiteral("<img src=\"file:///etc/hostname\"><b>青禾</b>");

// The labels that show `text`, and whether each shows it as plain text.
QList<QLabel *> labelsShowing(QWidget *root, const QString &text) {
  QList<QLabel *> found;
  QList<QLabel *> labels = root->findChildren<QLabel *>();
  // findChildren() leaves out the root itself, which matters when the widget under test is a label
  // on its own.
  if (auto *self = qobject_cast<QLabel *>(root)) labels.prepend(self);
  for (QLabel *label : labels) {
    // A part of the text is enough, because a widget may shorten the text or add to it.
    if (label->text().contains(text)) found << label;
  }
  return found;
}

// Qt offers no access to the label behind QToolTip, so it is picked out of all widgets as a label
// of window type ToolTip. A hidden one may linger from an earlier tooltip, hence the visibility
// test. The result is null until a tooltip is up, so callers have to wait for it.
QLabel *toolTipLabel() {
  for (QWidget *widget : QApplication::allWidgets()) {
    auto *label = qobject_cast<QLabel *>(widget);
    if (label && label->windowType() == Qt::ToolTip && label->isVisible()) return label;
  }
  return nullptr;
}

// Sends the event that resting the mouse would cause, without the hover delay. sendEvent()
// delivers before it returns, so the event can live on the stack.
void askForToolTip(QWidget *widget, QPoint at) {
  QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
}

}  // namespace

// The tests are table driven: one puts the markup into each kit widget, the other brings up a
// tooltip in each possible way. Every row builds its own host on the stack, which deletes the
// widgets parented to it, so the theme applied at the start is the setup they share.
class KitPlainTextTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { applyTheme(*qApp, Theme::application()); }

  // Tooltips belong to the application and not to a row's host, so one is asked to close here;
  // otherwise toolTipLabel() could find it in the next row.
  void cleanup() {
    QToolTip::hideText();
    QTest::qWait(0);
  }

  void textWidgetsShowMarkupAsText_data() {
    // Each row holds a function that builds its widget under the host and returns it. A widget
    // with several places for outside text gets a row for each, so a failure names the place.
    QTest::addColumn<Maker>("make");
    QTest::newRow("dialog title") << Maker([](QWidget *host, const QString &text) {
      auto *dialog = new Dialog(host);
      dialog->setTitle(text);
      return dialog;
    });
    QTest::newRow("dialog message") << Maker([](QWidget *host, const QString &text) {
      auto *dialog = new Dialog(host);
      dialog->setMessage(text);
      return dialog;
    });
    QTest::newRow("snack bar") << Maker([](QWidget *host, const QString &text) {
      return new SnackBar(text, SnackBarOptions{}, host);
    });
    QTest::newRow("message band") << Maker([](QWidget *host, const QString &text) {
      return new MessageBand(Icon::Info, text, true, host);
    });
    QTest::newRow("status banner error") << Maker([](QWidget *host, const QString &text) {
      auto *banner = new StatusBanner(host);
      banner->showError(text);
      return banner;
    });
    QTest::newRow("status banner heading") << Maker([](QWidget *host, const QString &text) {
      auto *banner = new StatusBanner(host);
      banner->showInfo(text, QStringLiteral("说明"));
      return banner;
    });
    QTest::newRow("state view empty") << Maker([](QWidget *host, const QString &text) {
      auto *view = new StateView(QStringLiteral("plain"), new QWidget, host);
      view->showEmpty(text);
      return view;
    });
    QTest::newRow("state view error") << Maker([](QWidget *host, const QString &text) {
      auto *view = new StateView(QStringLiteral("plain"), new QWidget, host);
      view->showError(text);
      return view;
    });
    // Content is shown first and the error added to it, which is a different path from showError()
    // in the row above.
    QTest::newRow("state view band") << Maker([](QWidget *host, const QString &text) {
      auto *view = new StateView(QStringLiteral("plain"), new QWidget, host);
      view->showContent();
      view->showContentError(text);
      return view;
    });
    QTest::newRow("action row title") << Maker([](QWidget *host, const QString &text) {
      return new ActionRow(Icon::Info, text, QString(), true, host);
    });
    QTest::newRow("action row subtitle") << Maker([](QWidget *host, const QString &text) {
      return new ActionRow(Icon::Info, QStringLiteral("单位"), text, true, host);
    });
    // The line limit is changed after the title is set, so the title must still be plain text once
    // the row has been switched to two lines.
    QTest::newRow("action row of two lines") << Maker([](QWidget *host, const QString &text) {
      auto *row = new ActionRow(Icon::Info, text, QString(), true, host);
      row->setTitleMaxLines(2);
      return row;
    });
    QTest::newRow("form field label") << Maker([](QWidget *host, const QString &text) {
      return new FormField(QStringLiteral("plain"), text, QString(), host);
    });
    QTest::newRow("form field error") << Maker([](QWidget *host, const QString &text) {
      auto *field = new FormField(QStringLiteral("plain"), QStringLiteral("名称"), QString(), host);
      field->setError(text);
      return field;
    });
    // The item is selected, so its label appears on the closed button. The menu stays closed here;
    // its entries are covered by the "menu entry" row.
    QTest::newRow("dropdown entry") << Maker([](QWidget *host, const QString &text) {
      auto *dropdown = new AppDropdownButton(host);
      dropdown->setItems({AppDropdownItem{1, text}});
      dropdown->setValue(1);
      return dropdown;
    });
    // All three decoration texts hold the markup at once, and the test checks each label that
    // shows it.
    QTest::newRow("dropdown field decoration") << Maker([](QWidget *host, const QString &text) {
      auto *field = new AppDropdownButtonFormField({AppDropdownItem{1, QStringLiteral("一")}}, {}, 1, host);
      field->setDecoration({text, text, text});
      return field;
    });
    QTest::newRow("menu entry") << Maker([](QWidget *host, const QString &text) {
      return new AppMenuLabel(Icon::Info, text, host);
    });
    QTest::newRow("elided label") << Maker([](QWidget *host, const QString &text) {
      auto *label = new ElidedLabel(2, host);
      label->setFullText(text);
      return label;
    });
  }

  void textWidgetsShowMarkupAsText() {
    QFETCH(Maker, make);
    QWidget host;
    host.resize(640, 480);
    auto *layout = new QVBoxLayout(&host);
    QWidget *widget = make(&host, kMarkup);
    // Some makers may return a window of their own. Adding that to the layout would turn it into a
    // child of the host, so it is just shown.
    if (!widget->isWindow()) layout->addWidget(widget);
    host.show();
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QList<QLabel *> labels = labelsShowing(widget, QStringLiteral("青禾"));
    // Without this check a widget that drops the text altogether would pass, since the loop below
    // would have nothing to look at.
    QVERIFY2(!labels.isEmpty(), "no label shows the text");
    for (QLabel *label : labels) {
      // The format is the real proof: text() returns the source string even when a label renders
      // it as rich text. The next check catches the opposite mistake, where tags were stripped or
      // escaped before reaching the label.
      QCOMPARE(label->textFormat(), Qt::PlainText);
      QVERIFY(label->text().contains(QStringLiteral("<b>")));
    }
  }

  // The one tooltip label is plain, for every way a tooltip is shown.
  void toolTipsShowMarkupAsText_data() {
    // The number picks the branch in the test that prepares the target and the way its tooltip is
    // raised.
    QTest::addColumn<int>("kind");
    QTest::newRow("a widget's tooltip") << 0;
    QTest::newRow("an elided label's full text") << 1;
    QTest::newRow("a list model's tooltip") << 2;
    QTest::newRow("shown directly") << 3;
  }

  void toolTipsShowMarkupAsText() {
    QFETCH(int, kind);
    QWidget host;
    host.resize(400, 300);
    auto *layout = new QVBoxLayout(&host);
    QWidget *target = nullptr;
    QStandardItemModel model;
    QString expected = kMarkup;
    if (kind == 0) {
      auto *button = new QWidget(&host);
      button->setMinimumSize(100, 40);
      button->setToolTip(kMarkup);
      target = button;
    } else if (kind == 1) {
      auto *label = new ElidedLabel(1, &host);
      // Sixty more characters cannot fit on one line of 120 px, so the label has to elide and
      // offer its full text as tooltip. That longer string is then the expected one.
      expected = kMarkup + QString(60, u'长');
      label->setFullText(expected);
      label->setFixedWidth(120);
      target = label;
    } else if (kind == 2) {
      auto *item = new QStandardItem(QStringLiteral("一行"));
      item->setToolTip(kMarkup);
      // The model takes ownership of the item, while the view does not take over the model, which
      // stays on this function's stack.
      model.appendRow(item);
      auto *list = new QListView(&host);
      list->setModel(&model);
      // An item view answers tooltip events that reach its viewport, looking up the row under the
      // point. The point (8, 8) used below therefore has to lie on the first row.
      target = list->viewport();
      layout->addWidget(list);
    } else {
      target = new QWidget(&host);
      target->setMinimumSize(100, 40);
    }
    if (kind != 2) layout->addWidget(target);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // The label sets its tooltip once it knows that the text is cut, which may come after the
    // layout, so asking earlier could find none.
    if (kind == 1) QTRY_COMPARE(target->toolTip(), expected);
    // This target has no tooltip of its own; the text goes straight to QToolTip, as code calling
    // it directly would do.
    if (kind == 3) {
      QToolTip::showText(target->mapToGlobal(QPoint(5, 5)), kMarkup, target);
    } else {
      askForToolTip(target, QPoint(8, 8));
    }
    QTRY_VERIFY(toolTipLabel());
    QLabel *tip = toolTipLabel();
    QCOMPARE(tip->textFormat(), Qt::PlainText);
    QCOMPARE(tip->text(), expected);
    // Rendered as rich text the tag would take up no room as characters. A tip at least as wide as
    // the tag's beginning shows that its size was computed for the literal text too.
    QVERIFY(tip->width() >= tip->fontMetrics().horizontalAdvance(QStringLiteral("<img src=")));
  }
};

VELTRO_TEST_MAIN(KitPlainTextTest)
#include "kit_plain_text_test.moc"
