#include "census_rules.h"

#include "layout_walker.h"
#include "test_main.h"

#include "kit/anchored_popup.h"
#include "kit/app_style.h"
#include "kit/focus_ring.h"
#include "kit/modal_overlay.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QErrorMessage>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QRadioButton>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

namespace veltro::census {

namespace {

constexpr int kMostPerRule = 8;  // details beyond these are counted, not listed

bool isQtInternal(const QWidget *w) { return w->objectName().startsWith(QLatin1String("qt_")); }

bool isLayer(const QWidget *w) {
  return qobject_cast<const kit::ModalOverlay *>(w) || qobject_cast<const kit::AnchoredPopup *>(w) ||
         qobject_cast<const kit::FocusRing *>(w) || qobject_cast<const kit::SnackBar *>(w) ||
         w->testAttribute(Qt::WA_TransparentForMouseEvents) || w->isWindow() ||
         w->property(kit::kRoleProperty).toString() == QLatin1String("layer");
}

bool isViewport(const QWidget *w) {
  const auto *area = w->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(w->parentWidget()) : nullptr;
  return area && area->viewport() == w;
}

// The parts Qt builds inside its composite controls (a spin box's line edit, a tab bar's scroll
// arrows, a line edit's clear button) are the control's, not controls of the page.
bool insideQtComposite(const QWidget *w) {
  for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) || qobject_cast<const QTabBar *>(p) ||
        qobject_cast<const QLineEdit *>(p) || qobject_cast<const QScrollBar *>(p)) {
      return true;
    }
  }
  return false;
}

bool isWebContent(const QWidget *w) {
  for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget()) {
    const QByteArray name = p->metaObject()->className();
    if (name.contains("WebEngine") || name.contains("RenderWidgetHostView") || name.contains("QQuickWidget")) return true;
  }
  return false;
}

bool isTextInput(const QWidget *w) {
  if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)) return true;
  if (const auto *edit = qobject_cast<const QTextEdit *>(w)) return !edit->isReadOnly();
  if (const auto *edit = qobject_cast<const QPlainTextEdit *>(w)) return !edit->isReadOnly();
  if (const auto *combo = qobject_cast<const QComboBox *>(w)) return combo->isEditable();
  return false;
}

// What a user operates: buttons, inputs, lists, sliders, tab bars, and anything else that takes
// the focus from Tab.
bool isControl(const QWidget *w) {
  if (qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
      qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
      qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QTabBar *>(w)) {
    return true;
  }
  if (qobject_cast<const QAbstractItemView *>(w)) return !qobject_cast<const QHeaderView *>(w);
  if (qobject_cast<const QAbstractSlider *>(w)) return !qobject_cast<const QScrollBar *>(w);
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

bool isInside(const QWidget *w, const QWidget *scope) { return w && (w == scope || scope->isAncestorOf(w)); }

bool isTabStop(const QWidget *w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// QObject::isSignalConnected is protected; reached through a member pointer of QObject itself.
struct SignalAccess : QObject {
  using QObject::isSignalConnected;
};

// A button that something listens to; one nobody listens to only shows a text (a chip of facts).
bool isWired(const QAbstractButton *button) {
  const auto connected = &SignalAccess::isSignalConnected;
  return (button->*connected)(QMetaMethod::fromSignal(&QAbstractButton::clicked)) ||
         (button->*connected)(QMetaMethod::fromSignal(&QAbstractButton::pressed)) ||
         (button->*connected)(QMetaMethod::fromSignal(&QAbstractButton::released)) ||
         (button->*connected)(QMetaMethod::fromSignal(&QAbstractButton::toggled));
}

// The caption buttons of the window's title bar stand for the window system's, which Tab never
// reaches either: Escape and Alt+F4 are their keys.
bool isWindowCaption(const QWidget *w) {
  for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
    if (p->objectName() == QLatin1String("window-title-bar")) return true;
  }
  return false;
}

// A control without a Tab stop of its own that the keyboard still reaches: one of a group whose
// current member is the stop (a rail, a tab row: arrows move within it), or a part of a control that
// takes the keys for it (a row that holds its buttons).
bool reachedThroughItsGroup(const QWidget *w) {
  const QWidget *parent = w->parentWidget();
  if (!parent) return false;
  if (isTabStop(parent) || (parent->parentWidget() && isTabStop(parent->parentWidget()))) return true;
  // A group: every control beside it is of its kind, and one of them is the stop.
  bool stop = false;
  for (const QObject *sibling : parent->children()) {
    const auto *other = qobject_cast<const QWidget *>(sibling);
    if (!other || other == w || !other->isVisible() || !isControl(other)) continue;
    if (other->metaObject() != w->metaObject()) return false;
    stop = stop || isTabStop(other);
  }
  return stop;
}

// A button whose only text is drawn by labels inside it (a row, a card) is not an icon button.
bool hasOwnLabel(const QWidget *button) {
  for (const QLabel *label : button->findChildren<QLabel *>()) {
    if (label->isVisible() && !label->text().trimmed().isEmpty()) return true;
  }
  return false;
}

// The enabled controls of `scope` a user sees, each once (a control that hands its focus to
// another counts as that one).
QList<QWidget *> controlsOf(QWidget *scope) {
  QList<QWidget *> controls;
  for (QWidget *w : scope->findChildren<QWidget *>()) {
    if (!w->isVisible() || !w->isEnabled() || w->isWindow() || w->size().isEmpty()) continue;
    if (isQtInternal(w) || insideQtComposite(w) || w->focusProxy() || !isControl(w) || isWindowCaption(w)) continue;
    // What lets the pointer through only shows something.
    if (w->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
    if (isWebContent(w) && !(w->focusPolicy() & Qt::TabFocus)) continue;
    // Hidden under a layer of its own scope (a pop-up inside it) it is not the scope's now.
    bool underLayer = false;
    for (const QWidget *p = w->parentWidget(); p && p != scope; p = p->parentWidget()) {
      if (qobject_cast<const kit::ModalOverlay *>(p) || qobject_cast<const kit::AnchoredPopup *>(p)) underLayer = true;
    }
    if (underLayer) continue;
    controls << w;
  }
  return controls;
}

QString textOf(const QWidget *w) {
  QString text;
  if (const auto *label = qobject_cast<const QLabel *>(w)) text = label->text();
  if (const auto *button = qobject_cast<const QAbstractButton *>(w)) text = button->text();
  if (text.isEmpty()) text = w->accessibleName();
  if (text.isEmpty()) text = w->toolTip();
  text = text.simplified();
  if (text.size() > 24) text = text.left(23) + QChar(0x2026);
  return text;
}

void add(QList<Finding> &findings, const QString &rule, const QString &detail) {
  int same = 0;
  for (const Finding &f : findings) {
    if (f.rule == rule) ++same;
  }
  if (same < kMostPerRule) {
    findings.append({rule, detail});
  } else if (same == kMostPerRule) {
    findings.append({rule, QStringLiteral("(more of the same left out)")});
  }
}

void walkOutside(QWidget *parent, QList<Finding> &findings) {
  const bool viewport = isViewport(parent);
  const QRect room = parent->rect().adjusted(-1, -1, 1, 1);
  for (QObject *child : parent->children()) {
    auto *w = qobject_cast<QWidget *>(child);
    if (!w || !w->isVisible() || w->isWindow() || w->size().isEmpty()) continue;
    // Content inside a scroll box's viewport moves by design; layers stand over everything.
    if (!viewport && !isLayer(w) && !isQtInternal(w) && !room.contains(w->geometry())) {
      add(findings, rule::outside,
          QStringLiteral("%1 at %2,%3 %4x%5 reaches past its parent %6x%7")
              .arg(describeWidget(w))
              .arg(w->x())
              .arg(w->y())
              .arg(w->width())
              .arg(w->height())
              .arg(parent->width())
              .arg(parent->height()));
    }
    walkOutside(w, findings);
  }
}

QAbstractScrollArea *scrollAreaOf(const QWidget *w) {
  for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
    if (isViewport(p)) return qobject_cast<QAbstractScrollArea *>(p->parentWidget());
    if (p->isWindow()) return nullptr;
  }
  return nullptr;
}

void checkCutButtons(QWidget *window, QList<Finding> &findings) {
  for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>()) {
    if (!area->isVisible() || qobject_cast<QAbstractItemView *>(area)) continue;
    QWidget *viewport = area->viewport();
    const QRect view = viewport->rect();
    const QScrollBar *vbar = area->verticalScrollBar();
    const QScrollBar *hbar = area->horizontalScrollBar();
    const int down = vbar->maximum() - vbar->value(), up = vbar->value() - vbar->minimum();
    // Without a sideways bar nothing but the keyboard can scroll sideways.
    const bool sideways = area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const int right = sideways ? hbar->maximum() - hbar->value() : 0, left = sideways ? hbar->value() - hbar->minimum() : 0;
    for (QAbstractButton *button : viewport->findChildren<QAbstractButton *>()) {
      if (!button->isVisible() || button->size().isEmpty() || scrollAreaOf(button) != area || insideQtComposite(button)) continue;
      const QRect r(button->mapTo(viewport, QPoint(0, 0)), button->size());
      const bool unreachable = r.bottom() - view.bottom() > down + 1 || view.top() - r.top() > up + 1 ||
                               r.right() - view.right() > right + 1 || view.left() - r.left() > left + 1;
      // A box lower than three of its buttons that shows one only in part is too small for its
      // actions, though it scrolls (a long list cut at its edge is not).
      const bool partly = r.intersects(view) && !view.contains(r);
      const bool cut = unreachable || (partly && view.height() < 3 * r.height());
      if (cut) {
        add(findings, rule::cutButton,
            QStringLiteral("%1 lies at %2,%3 %4x%5 of a %6x%7 view that scrolls no further")
                .arg(describeWidget(button))
                .arg(r.x())
                .arg(r.y())
                .arg(r.width())
                .arg(r.height())
                .arg(view.width())
                .arg(view.height()));
      }
    }
  }
}

void checkContentHeight(QWidget *window, QList<Finding> &findings) {
  const QAbstractScrollArea *tallest = nullptr;
  for (const QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>()) {
    if (!area->isVisible() || area->size().isEmpty() || isTextInput(area)) continue;
    // Only what the page itself shows: not inside a dialog, sheet or panel over it.
    bool inLayer = false;
    for (const QWidget *p = area->parentWidget(); p && p != window; p = p->parentWidget()) {
      if (qobject_cast<const kit::ModalOverlay *>(p) || qobject_cast<const kit::AnchoredPopup *>(p)) inLayer = true;
    }
    if (inLayer) continue;
    if (!tallest || area->height() > tallest->height()) tallest = area;
  }
  if (tallest && tallest->height() * 3 < window->height()) {
    add(findings, rule::contentHeight,
        QStringLiteral("the tallest content %1 keeps %2 of %3 px").arg(describeWidget(tallest)).arg(tallest->height()).arg(window->height()));
  }
}

bool looksEnglish(QString text) {
  text = text.section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')).trimmed();
  if (text.isEmpty()) return false;
  static const QRegularExpression han(QStringLiteral("\\p{Han}"));
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  // Folders and file names are the user's, not Qt's.
  if (text.startsWith(QLatin1Char('/')) || text.contains(QStringLiteral(":/")) || text.contains(QLatin1Char('\\'))) return false;
  return !han.match(text).hasMatch() && word.match(text).hasMatch();
}

bool isQtStandardDialog(const QWidget *w) {
  return qobject_cast<const QFileDialog *>(w) || qobject_cast<const QMessageBox *>(w) ||
         qobject_cast<const QInputDialog *>(w) || qobject_cast<const QProgressDialog *>(w) ||
         qobject_cast<const QColorDialog *>(w) || qobject_cast<const QFontDialog *>(w) || qobject_cast<const QErrorMessage *>(w);
}

void englishOfDialog(QWidget *dialog, QList<Finding> &findings) {
  const QString where = QString::fromLatin1(dialog->metaObject()->className());
  QStringList english;
  const auto note = [&english](const QString &text) {
    if (looksEnglish(text) && !english.contains(text)) english << text.section(QLatin1Char('\t'), 0, 0);
  };
  note(dialog->windowTitle());
  for (QWidget *w : dialog->findChildren<QWidget *>()) {
    if (!w->isVisible()) continue;
    if (auto *label = qobject_cast<QLabel *>(w)) note(label->text());
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
      note(button->text());
      note(button->toolTip());
    }
    if (auto *header = qobject_cast<QHeaderView *>(w); header && header->model()) {
      for (int i = 0; i < header->count(); ++i) note(header->model()->headerData(i, header->orientation()).toString());
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
      for (int i = 0; i < combo->count(); ++i) note(combo->itemText(i));
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) note(edit->placeholderText());
  }
  if (!english.isEmpty()) {
    add(findings, rule::qtEnglish, QStringLiteral("%1 shows \"%2\"").arg(where, english.join(QStringLiteral("\", \""))));
  }
}

void englishOfMenu(QWidget *editor, QList<Finding> &findings) {
  std::unique_ptr<QMenu> menu;
  if (auto *line = qobject_cast<QLineEdit *>(editor)) menu.reset(line->createStandardContextMenu());
  if (auto *text = qobject_cast<QTextEdit *>(editor)) menu.reset(text->createStandardContextMenu());
  if (auto *plain = qobject_cast<QPlainTextEdit *>(editor)) menu.reset(plain->createStandardContextMenu());
  if (!menu) return;
  QStringList english;
  for (const QAction *action : menu->actions()) {
    if (looksEnglish(action->text())) english << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
  }
  if (!english.isEmpty()) {
    add(findings, rule::qtEnglish,
        QStringLiteral("the context menu of %1 reads \"%2\"").arg(describeWidget(editor), english.join(QStringLiteral("\", \""))));
  }
}

// The next control Tab would reach after `from`, for a control that keeps Tab for itself.
QWidget *nextStop(QWidget *from) {
  for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
    if (w->window() != from->window() || !w->isVisible() || !w->isEnabled()) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy()) continue;
    return w;
  }
  return nullptr;
}

// A control that takes Tab as input or moves through its own items with it.
bool keepsTab(const QWidget *w) {
  if (const auto *edit = qobject_cast<const QTextEdit *>(w)) return !edit->isReadOnly() && !edit->tabChangesFocus();
  if (const auto *edit = qobject_cast<const QPlainTextEdit *>(w)) return !edit->isReadOnly() && !edit->tabChangesFocus();
  return false;
}

bool walksItems(const QWidget *w) {
  const auto *view = qobject_cast<const QAbstractItemView *>(w);
  return view && view->tabKeyNavigation();
}

QImage pictureOf(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

QMutex &catcherMutex() {
  static QMutex mutex;
  return mutex;
}
QtMessageHandler s_previous = nullptr;
QList<Finding> *s_caught = nullptr;

// Qt's own warnings: its categories ("qt.*"), and the uncategorised lines its classes print
// ("QObject::connect: ...", "QLayout: ...", "QPainter::begin: ...").
bool isQtWarning(const QMessageLogContext &context, const QString &message) {
  const QString category = context.category ? QString::fromLatin1(context.category) : QStringLiteral("default");
  // The offscreen platform cannot do what a desktop does with windows; that is the test's, not the program's.
  if (message.contains(QStringLiteral("This plugin does not support"))) return false;
  if (category.startsWith(QStringLiteral("qt."))) return true;
  if (category != QStringLiteral("default")) return false;
  static const QRegularExpression qtClass(QStringLiteral("^Q[A-Z][A-Za-z0-9]*(::[A-Za-z0-9_~]+)*\\s*[:(]"));
  static const QStringList phrases{QStringLiteral("Cannot queue arguments"), QStringLiteral("Attempting to add QLayout"),
                                   QStringLiteral("Unknown property"), QStringLiteral("Could not parse"),
                                   QStringLiteral("Cannot create children"), QStringLiteral("Timers cannot"),
                                   QStringLiteral("No such signal"), QStringLiteral("No such slot")};
  if (qtClass.match(message).hasMatch()) return true;
  return std::any_of(phrases.begin(), phrases.end(), [&message](const QString &p) { return message.contains(p); });
}

void catchMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if ((type == QtWarningMsg || type == QtCriticalMsg) && isQtWarning(context, message)) {
    const QMutexLocker lock(&catcherMutex());
    if (s_caught) add(*s_caught, rule::qtWarning, message.left(300));
  }
  if (s_previous) s_previous(type, context, message);
}

}  // namespace

QString describeWidget(const QWidget *widget) {
  if (!widget) return QStringLiteral("(nothing)");
  QStringList parts;
  for (const QWidget *w = widget; w && parts.size() < 4; w = w->isWindow() ? nullptr : w->parentWidget()) {
    parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
  }
  const QString text = textOf(widget);
  return text.isEmpty() ? parts.join(QLatin1Char('/')) : QStringLiteral("%1 \"%2\"").arg(parts.join(QLatin1Char('/')), text);
}

QWidget *activeScope(QWidget *window) {
  if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window && modal->isVisible()) return modal;
  QWidget *newest = nullptr;
  for (QWidget *w : window->findChildren<QWidget *>()) {
    if (!w->isVisible()) continue;
    if (qobject_cast<kit::ModalOverlay *>(w) || qobject_cast<kit::AnchoredPopup *>(w)) newest = w;
  }
  return newest ? newest : window;
}

int openLevels(QWidget *window) {
  int levels = 0;
  for (kit::Navigator *navigator : window->findChildren<kit::Navigator *>()) {
    if (!navigator->isVisible()) continue;
    const bool nested = navigator->parentWidget() && kit::Navigator::of(navigator->parentWidget()) != nullptr;
    levels += nested ? std::max(0, navigator->depth() - 1) : navigator->depth();
  }
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (top == window || !top->isVisible()) continue;
    const Qt::WindowType type = top->windowType();
    if (type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop) continue;
    ++levels;
  }
  return levels;
}

QList<Finding> layoutFindings(QWidget *window) {
  QList<Finding> findings;
  for (const test::LayoutFault &fault : test::layoutFaults(window)) {
    // The end of the path names the widget well enough.
    const QString where = fault.widget.section(QLatin1Char('/'), -4);
    add(findings, rule::layout, QStringLiteral("%1: %2: %3").arg(fault.kind, where, fault.detail));
  }
  walkOutside(window, findings);
  checkCutButtons(window, findings);
  checkContentHeight(window, findings);
  return findings;
}

QList<Finding> iconButtonFindings(QWidget *root) {
  QList<Finding> findings;
  for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
    if (!button->isVisible() || button->size().isEmpty() || !button->text().trimmed().isEmpty()) continue;
    // A check box or radio button of a row is named by the row's label beside it.
    if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) continue;
    if (isQtInternal(button) || insideQtComposite(button) || hasOwnLabel(button)) continue;
    QString name;
    if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button)) {
      name = accessible->text(QAccessible::Name).trimmed();
    }
    QStringList missing;
    if (button->toolTip().trimmed().isEmpty()) missing << QStringLiteral("tooltip");
    if (name.isEmpty()) missing << QStringLiteral("accessible name");
    if (!missing.isEmpty()) {
      add(findings, rule::iconButton, QStringLiteral("%1 has no %2").arg(describeWidget(button), missing.join(QStringLiteral(" and "))));
    }
  }
  return findings;
}

QList<Finding> qtEnglishFindings(QWidget *window) {
  QList<Finding> findings;
  QList<QWidget *> roots{window};
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (top != window && top->isVisible() && !roots.contains(top)) roots << top;
  }
  QSet<QWidget *> dialogs;
  QSet<QDialogButtonBox *> boxes;
  for (QWidget *root : roots) {
    if (isQtStandardDialog(root)) dialogs.insert(root);
    for (QDialog *dialog : root->findChildren<QDialog *>()) {
      if (dialog->isVisible() && isQtStandardDialog(dialog)) dialogs.insert(dialog);
    }
    for (QDialogButtonBox *box : root->findChildren<QDialogButtonBox *>()) {
      if (box->isVisible()) boxes.insert(box);
    }
  }
  for (QWidget *dialog : std::as_const(dialogs)) englishOfDialog(dialog, findings);
  for (QDialogButtonBox *box : std::as_const(boxes)) {
    // Those of Qt's dialogs are part of what those dialogs show.
    const bool inDialog = std::any_of(dialogs.begin(), dialogs.end(), [box](QWidget *d) { return d->isAncestorOf(box); });
    if (inDialog) continue;
    for (QAbstractButton *button : box->buttons()) {
      if (looksEnglish(button->text())) {
        add(findings, rule::qtEnglish, QStringLiteral("the button box of %1 reads \"%2\"").arg(describeWidget(box), button->text()));
      }
    }
  }
  for (QWidget *w : activeScope(window)->findChildren<QWidget *>()) {
    if (w->isVisible() && (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w)) &&
        !insideQtComposite(w) && !isQtInternal(w)) {
      englishOfMenu(w, findings);
      break;
    }
  }
  return findings;
}

QList<Finding> tabFindings(QWidget *window) {
  QList<Finding> findings;
  QWidget *scope = activeScope(window);
  const QList<QWidget *> controls = controlsOf(scope);
  if (controls.isEmpty()) return findings;
  int stops = 0;
  for (QWidget *control : controls) {
    if (control->focusPolicy() & Qt::TabFocus) {
      ++stops;
      continue;
    }
    const auto *button = qobject_cast<const QAbstractButton *>(control);
    if ((button && !isWired(button)) || reachedThroughItsGroup(control)) continue;
    add(findings, rule::tab, QStringLiteral("%1 takes no keyboard focus").arg(describeWidget(control)));
  }
  if (stops == 0) return findings;
  QSet<QWidget *> reached;
  QWidget *first = nullptr;
  bool wrapped = false;
  bool stopped = false;  // a finding below says why the walk ended
  int repeats = 0;
  const int presses = std::min(600, int(controls.size()) * 2 + 16);
  for (int i = 0; i < presses; ++i) {
    QWidget *from = QApplication::focusWidget();
    if (from && !isInside(from, scope)) from = nullptr;
    QWidget *now = nullptr;
    if (from && keepsTab(from)) {
      // Tab would type into it: a trap, noted, then stepped over as Qt's chain would.
      add(findings, rule::tab, QStringLiteral("Tab types into %1 instead of moving on").arg(describeWidget(from)));
      if (QWidget *next = nextStop(from)) next->setFocus(Qt::TabFocusReason);
      now = QApplication::focusWidget();
    } else if (from && walksItems(from)) {
      // A table's Tab walks its cells; the chain goes on after it.
      if (QWidget *next = nextStop(from)) next->setFocus(Qt::TabFocusReason);
      now = QApplication::focusWidget();
    } else {
      QTest::keyClick(from ? from : scope, Qt::Key_Tab);
      now = QApplication::focusWidget();
    }
    if (!now) {
      add(findings, rule::tab, QStringLiteral("Tab after %1 leaves the focus nowhere").arg(describeWidget(from)));
      stopped = true;
      break;
    }
    if (!isInside(now, scope)) {
      add(findings, rule::tab, QStringLiteral("Tab after %1 leaves %2 for %3").arg(describeWidget(from), describeWidget(scope), describeWidget(now)));
      stopped = true;
      break;
    }
    if (now == from) {
      // The only control of a scope keeps the focus; a web page moves through its own elements.
      if (stops == 1 && isTabStop(now)) {
        wrapped = true;
        reached << now;
        break;
      }
      if (isWebContent(now) && ++repeats < 40) continue;
      add(findings, rule::tab, QStringLiteral("Tab stays on %1").arg(describeWidget(now)));
      stopped = true;
      break;
    }
    repeats = 0;
    if (!first) {
      first = now;
    } else if (now == first) {
      wrapped = true;
      break;
    }
    reached << now;
  }
  if (!wrapped && !stopped) {
    add(findings, rule::tab, QStringLiteral("Tab from %1 does not come back to it").arg(describeWidget(first)));
  }
  QStringList missed;
  for (QWidget *control : controls) {
    if (!(control->focusPolicy() & Qt::TabFocus) || reached.contains(control)) continue;
    // A control that took the focus for one of its parts (a web view's page) counts as reached.
    const bool partReached = std::any_of(reached.begin(), reached.end(), [control](QWidget *w) { return control->isAncestorOf(w); });
    if (!partReached) missed << describeWidget(control);
  }
  if (wrapped && !missed.isEmpty()) {
    add(findings, rule::tab,
        QStringLiteral("Tab never reaches %1 control(s): %2").arg(missed.size()).arg(missed.mid(0, 4).join(QStringLiteral("; "))));
  }
  return findings;
}

QList<Finding> ringFindings(QWidget *window, int limit) {
  QList<Finding> findings;
  QWidget *scope = activeScope(window);
  const QPointer<QWidget> focusBefore = QApplication::focusWidget();
  QSet<QWidget *> topsBefore;
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (top->isVisible()) topsBefore.insert(top);
  }
  // Held weakly from the start: a press may delete the controls after it (a page rebuilt).
  QList<QPointer<QWidget>> controls;
  for (QWidget *control : controlsOf(scope)) controls << control;
  int pressed = 0;
  for (const QPointer<QWidget> &control : std::as_const(controls)) {
    if (pressed >= limit) break;
    if (!control || !control->isVisible() || !control->isEnabled() || isTextInput(control) || isWebContent(control)) continue;
    // A press that opens something or changes the page is left out: only the mark of the focus is looked at.
    if (qobject_cast<QComboBox *>(control.data()) || qobject_cast<QTabBar *>(control.data()) ||
        qobject_cast<QAbstractItemView *>(control.data()) || qobject_cast<QAbstractSlider *>(control.data())) {
      continue;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(control.data()); button && button->isCheckable()) continue;
    if (auto *tool = qobject_cast<QToolButton *>(control.data()); tool && tool->menu()) continue;
    if (auto *push = qobject_cast<QPushButton *>(control.data()); push && push->menu()) continue;
    // Only what lies in the window's view can be pressed.
    const QRect shown = control->visibleRegion().boundingRect();
    if (shown.width() < 4 || shown.height() < 4) continue;
    ++pressed;
    // A press that opens a menu or a dialog of its own would hold the walk in its loop.
    QTimer::singleShot(400, qApp, [] {
      while (QWidget *popup = QApplication::activePopupWidget()) popup->close();
    });
    QTest::mousePress(control, Qt::LeftButton, {}, shown.center());
    // Released away from it: nothing is clicked, only the focus moved.
    if (control) QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(-30, -30));
    test::settle(std::chrono::milliseconds(20), std::chrono::milliseconds(300));
    // What a press opened by itself (a menu) is closed again: only the focus mark is looked at here.
    for (QWidget *top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && !topsBefore.contains(top) && top->windowType() != Qt::ToolTip) top->close();
    }
    if (!control) continue;
    if (QWidget *target = kit::FocusRing::currentTarget()) {
      add(findings, rule::ring, QStringLiteral("the focus ring shows on %1 after a click").arg(describeWidget(target)));
      continue;
    }
    if (!control->hasFocus()) continue;
    const QImage focused = pictureOf(control);
    control->clearFocus();
    const QImage unfocused = pictureOf(control);
    if (focused != unfocused) add(findings, rule::ring, QStringLiteral("%1 draws a focus mark after a click").arg(describeWidget(control)));
  }
  // The focus back where it was, as if the presses had not been.
  if (focusBefore && focusBefore->isVisible()) focusBefore->setFocus(Qt::OtherFocusReason);
  return findings;
}

QList<Finding> restingFocusFindings(QWidget *window) {
  QList<Finding> findings;
  // A press on the window itself, under no control: the user took the mouse, nothing is clicked.
  const QPointF nowhere(-10, -10);
  QMouseEvent press(QEvent::MouseButtonPress, nowhere, window->mapToGlobal(nowhere), Qt::LeftButton, Qt::LeftButton,
                    {});
  QApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, nowhere, window->mapToGlobal(nowhere), Qt::LeftButton, Qt::NoButton,
                      {});
  QApplication::sendEvent(window, &release);
  test::settle(std::chrono::milliseconds(20), std::chrono::milliseconds(300));
  if (QWidget *target = kit::FocusRing::currentTarget()) {
    add(findings, rule::ring,
        QStringLiteral("the focus ring shows on %1 without keyboard input").arg(describeWidget(target)));
    return findings;
  }
  const QPointer<QWidget> focus = QApplication::focusWidget();
  if (!focus || focus->window() != window || !focus->isVisible() || isTextInput(focus) || isWebContent(focus))
    return findings;
  const QImage focused = pictureOf(focus);
  focus->clearFocus();
  const QImage unfocused = pictureOf(focus);
  if (focus) focus->setFocus(Qt::OtherFocusReason);
  if (focused != unfocused)
    add(findings, rule::ring,
        QStringLiteral("%1 draws a focus mark without keyboard input").arg(describeWidget(focus)));
  return findings;
}

QList<Finding> escapeFindings(QWidget *window, int baseLevels, const QPointer<QWidget> &opener) {
  QList<Finding> findings;
  const QString openerName = opener ? describeWidget(opener) : QString();
  for (int press = 0; press < 8 && openLevels(window) > baseLevels; ++press) {
    const int before = openLevels(window);
    QWidget *target = QApplication::focusWidget();
    if (!target || !target->isVisible()) target = QApplication::activeModalWidget();
    if (!target) target = QApplication::activeWindow() ? QApplication::activeWindow() : window;
    const QString from = describeWidget(target);
    QTest::keyClick(target, Qt::Key_Escape);
    test::settle(std::chrono::milliseconds(40), std::chrono::milliseconds(1500));
    const int after = openLevels(window);
    if (after == before) {
      add(findings, rule::escape, QStringLiteral("Escape on %1 does not step back (%2 levels open)").arg(from).arg(before - baseLevels));
      return findings;
    }
    if (after < before - 1) add(findings, rule::escape, QStringLiteral("Escape on %1 closed %2 levels at once").arg(from).arg(before - after));
  }
  if (openLevels(window) > baseLevels) return findings;
  QWidget *focus = QApplication::focusWidget();
  const bool onOpener = opener && focus && (focus == opener || opener->isAncestorOf(focus) || opener->focusProxy() == focus);
  // An opener made anew while its screen was open (a list read again) is found by its name.
  const bool onSameNamed = !opener && focus && !openerName.isEmpty() && describeWidget(focus) == openerName;
  if (!onOpener && !onSameNamed) {
    add(findings, rule::focusReturn,
        QStringLiteral("the focus is on %1, not on the opener %2").arg(describeWidget(focus), openerName.isEmpty() ? QStringLiteral("(none)") : openerName));
  }
  return findings;
}

QtWarningCatcher::QtWarningCatcher() {
  const QMutexLocker lock(&catcherMutex());
  s_caught = new QList<Finding>;
  s_previous = qInstallMessageHandler(catchMessage);
}

QtWarningCatcher::~QtWarningCatcher() {
  qInstallMessageHandler(s_previous);
  const QMutexLocker lock(&catcherMutex());
  delete s_caught;
  s_caught = nullptr;
  s_previous = nullptr;
}

QList<Finding> QtWarningCatcher::take() {
  const QMutexLocker lock(&catcherMutex());
  QList<Finding> caught = *s_caught;
  s_caught->clear();
  return caught;
}

}  // namespace veltro::census
