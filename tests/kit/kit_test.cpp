// The UI kit: theme roles and the tonal palette, navigator and observers, awaitable dialogs and
// sheets with their keyboard contract, snack bar queue and kinds, the kit's buttons, fields, check
// box and state view, lifecycle states, breakpoints, chips, segments, view state and "after the
// next frame".
#include "test_main.h"

#include "kit/after_next_frame.h"
#include "kit/anchored_popup.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/breakpoint_watcher.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/fit_scroll_area.h"
#include "kit/focus_ring.h"
#include "kit/form_field.h"
#include "kit/glyphs.h"
#include "kit/hct.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/model_row_view.h"
#include "kit/resend_countdown.h"
#include "kit/state_view.h"
#include "kit/chip_row.h"
#include "kit/confirm_dialog.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/content_room_area.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/navigator.h"
#include "kit/route_observer.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/snack_bar_host.h"
#include "kit/theme.h"
#include "kit/tonal_palette.h"
#include "kit/view_state_store.h"
#include "kit/wrapping_label.h"

#include "foundation/async/clock.h"
#include "layout_walker.h"

#include <QFile>
#include <QRegularExpression>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringListModel>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListView>
#include <QMenu>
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

// Starts a task and keeps its result for later checks.
template <typename T>
struct Pending {
  // The result sits behind a shared pointer because start() hands out copies of Pending while the
  // coroutine is still running. Both sides hold the same slot, so a result that arrives after the
  // test has dropped its Pending still lands in live memory.
  std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
  // Done means that a value was stored, not that it is true: a confirm dialog that answered false
  // is done, and **value then reads false. The first star goes through the shared pointer, the
  // second through the optional.
  [[nodiscard]] bool done() const { return value->has_value(); }
};

// QCoro tasks run eagerly, so the code up to the first suspension has already run when this
// returns. That is why tests look at the new route or the open dialog on the very next line, while
// the result itself has to be polled for with QTRY_VERIFY(done()).
template <typename T>
Pending<T> start(QCoro::Task<T> task) {
  Pending<T> pending;
  // The lambda takes the task and the slot as parameters instead of capturing them. Parameters are
  // moved into the coroutine frame and live until it ends; captures would be read through the
  // lambda object, a temporary that is gone once this statement finishes. The outer task is
  // dropped on purpose, and the coroutine goes on by itself.
  [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> r) -> QCoro::Task<> { *r = co_await std::move(t); }(
      std::move(task), pending.value);
  return pending;
}

// Turns each history callback into one line of text, so a test can compare the whole sequence,
// order included, with a single QStringList.
struct RecordingObserver : RouteObserver {
  QStringList events;
  QList<QPointer<Route>> popups;
  // A null route reads "-" and a route without a name reads "?", so a missing neighbour can be
  // told from an unnamed one in a failing comparison.
  static QString label(Route *route) { return route ? (route->name().isEmpty() ? QStringLiteral("?") : route->name()) : QStringLiteral("-"); }
  void didPush(Route *route, Route *previous) override { events << QStringLiteral("push %1 over %2").arg(label(route), label(previous)); }
  void didPop(Route *route, Route *previous) override { events << QStringLiteral("pop %1 to %2").arg(label(route), label(previous)); }
  void didRemove(Route *route, Route *previous) override { events << QStringLiteral("remove %1 above %2").arg(label(route), label(previous)); }
  // The callback passes the new route first, but the text puts the old one first: "replace /b by
  // /c" means that /b went and /c came.
  void didReplace(Route *fresh, Route *old) override { events << QStringLiteral("replace %1 by %2").arg(label(old), label(fresh)); }
};

// Uses the text as the object name too, so tests can ask which page is on top through
// currentPage()->objectName(). The label has no parent; whoever receives it has to take it over.
QWidget *page(const QString &name) {
  auto *label = new QLabel(name);
  label->setObjectName(name);
  return label;
}

// Counts the layout requests a widget receives.
struct LayoutRequests : QObject {
  int count = 0;
  // Returning false lets the event go on to the widget, so counting does not change the layout
  // that is being watched.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::LayoutRequest) ++count;
    return false;
  }
};

// Sets the name and leaves the other settings at their defaults.
RouteSettings named(const QString &name) {
  RouteSettings settings;
  settings.name = name;
  return settings;
}

}  // namespace

// Counts the events of some types that reach the widgets it filters.
class EventCounter : public QObject {
 public:
  // The count belongs to the caller and is kept as a plain pointer, so the int must outlive the
  // filter. Declaring it before the counter in the test is enough, as locals are destroyed in
  // reverse order.
  EventCounter(QList<QEvent::Type> types, int *count) : m_types(std::move(types)), m_count(count) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (m_types.contains(event->type())) ++*m_count;
    return QObject::eventFilter(watched, event);
  }

 private:
  QList<QEvent::Type> m_types;
  int *m_count;
};

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name without the ending, which then runs once per row. init() and
// cleanup() wrap each such run, so rows share no window.
class KitTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Gives the test a fresh 900 by 700 window, not yet shown, whose navigator holds one route named
  // "/". Depth therefore starts at 1, and a test that pushes one page expects 2. Tests that need
  // focus, painting or mouse input have to show the window themselves.
  void init() {
    // Many checks below compare geometry, routes or pixels shortly after an action; an animation
    // would put half-way states between the action and the result they expect.
    setAnimationsEnabled(false);
    m_window = std::make_unique<QWidget>();
    m_window->resize(900, 700);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window owns the navigator as its child. The member is a QPointer, so it turns null by
    // itself when a test destroys the window early.
    m_navigator = new Navigator(m_window.get());
    m_navigator->setRoot(true);
    layout->addWidget(m_navigator);
    // This first route is the one that pop() refuses to remove, and the one the observer tests see
    // as "/" at the bottom of the history.
    m_navigator->push(page(QStringLiteral("home")), named(QStringLiteral("/")));
  }

  // Runs after a failed test too, so whatever a test left open goes away with its window here.
  void cleanup() {
    // Also fine when a test has already destroyed or released the window, since resetting an empty
    // unique_ptr does nothing.
    m_window.reset();
    // AppLifecycle is one object for the whole process, so a window set by one test would
    // otherwise still shape the state the next one starts from.
    AppLifecycle::instance().setMainWindow(nullptr);
    // Runs what the destruction queued now, rather than inside the next test.
    QCoreApplication::processEvents();
  }

  // ---- Theme ----

  void themeRolesComeFromTheSeed() {
    const Theme theme = Theme::application();
    QCOMPARE(theme.seed().rgba(), 0xFF0F766Eu);
    QCOMPARE(theme.pageBackground().rgba(), 0xFFF4F7F9u);
    const ColorScheme &c = theme.colors();
    // The accent keeps the seed's hue; containers are light, on-colours dark (or white on accents).
    const double seedHue = lchFromColor(theme.seed()).h;
    // A plain difference will do, as a teal hue lies far from the point where the angle wraps
    // round. A reddish seed would need the remainder used in applicationSeedsKeepHueToneAndChroma.
    // The light container gets twice the tolerance of the accent.
    QVERIFY(std::abs(lchFromColor(c.primary).h - seedHue) < 3.0);
    QVERIFY(std::abs(lchFromColor(c.primaryContainer).h - seedHue) < 6.0);
    // Lightness runs from 0 for black to 100 for white, so a container above 85 and a surface
    // above 95 are both close to white.
    QVERIFY(lchFromColor(c.primaryContainer).l > 85);
    QVERIFY(lchFromColor(c.surface).l > 95);
    // Text on its role stays readable (WCAG AA for body text).
    QVERIFY(contrastRatio(c.primary, c.onPrimary) >= 4.5);
    QVERIFY(contrastRatio(c.primaryContainer, c.onPrimaryContainer) >= 4.5);
    QVERIFY(contrastRatio(c.secondaryContainer, c.onSecondaryContainer) >= 4.5);
    QVERIFY(contrastRatio(c.tertiaryContainer, c.onTertiaryContainer) >= 4.5);
    // Main text on the plain surface is held to 7:1, the stricter AAA ratio, while the other pairs
    // need 4.5:1.
    QVERIFY(contrastRatio(c.surface, c.onSurface) >= 7.0);
    QVERIFY(contrastRatio(c.surface, c.onSurfaceVariant) >= 4.5);
    QVERIFY(contrastRatio(c.error, c.onError) >= 4.5);
    QVERIFY(contrastRatio(c.inverseSurface, c.onInverseSurface) >= 4.5);
    // Surface containers get darker step by step.
    QVERIFY(lchFromColor(c.surfaceContainerLowest).l > lchFromColor(c.surfaceContainerLow).l);
    // The comparisons are strict, so two neighbouring containers that end at the same lightness
    // fail just as two in the wrong order do.
    QVERIFY(lchFromColor(c.surfaceContainerLow).l > lchFromColor(c.surfaceContainer).l);
    QVERIFY(lchFromColor(c.surfaceContainer).l > lchFromColor(c.surfaceContainerHigh).l);
    QVERIFY(lchFromColor(c.surfaceContainerHigh).l > lchFromColor(c.surfaceContainerHighest).l);
  }

  // The colour appearance model against its published values for the primaries and white.
  void cam16OfThePrimaries_data() {
    QTest::addColumn<QRgb>("color");
    QTest::addColumn<double>("hue");
    QTest::addColumn<double>("chroma");
    QTest::addColumn<double>("j");
    QTest::newRow("red") << QRgb(0xFFFF0000) << 27.408 << 113.357 << 46.445;
    QTest::newRow("green") << QRgb(0xFF00FF00) << 142.139 << 108.410 << 79.331;
    QTest::newRow("blue") << QRgb(0xFF0000FF) << 282.788 << 87.230 << 25.465;
    // White reaches the full lightness of 100 but keeps a small chroma of 2.869: in this model a
    // neutral colour does not come out at exactly zero.
    QTest::newRow("white") << QRgb(0xFFFFFFFF) << 209.492 << 2.869 << 100.0;
  }
  void cam16OfThePrimaries() {
    QFETCH(QRgb, color);
    QFETCH(double, hue);
    QFETCH(double, chroma);
    QFETCH(double, j);
    const Cam16 cam = Cam16::fromArgb(color);
    // The tolerance is absolute, so a hue of 27.41 passes for red, whose expected value is 27.408,
    // and 27.42 fails. The value found is printed with the failure.
    QVERIFY2(std::abs(cam.hue - hue) < 0.01, qPrintable(QString::number(cam.hue)));
    QVERIFY2(std::abs(cam.chroma - chroma) < 0.01, qPrintable(QString::number(cam.chroma)));
    QVERIFY2(std::abs(cam.j - j) < 0.01, qPrintable(QString::number(cam.j)));
  }

  // The baseline scheme of the tonal algorithm (seed 0xFF6750A4). The published container values
  // were made by the earlier gamut search, which ends one 8-bit step away on some channels; the
  // current solver keeps hue and tone exactly, so a step of one is accepted there.
  void baselineSchemeOfTheTonalAlgorithm_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QRgb>("expected");
    // The difference allowed in a single 8-bit channel; 0 asks for the exact colour.
    QTest::addColumn<int>("tolerance");
    QTest::newRow("primary") << QStringLiteral("primary") << QRgb(0xFF6750A4) << 0;
    QTest::newRow("primaryContainer") << QStringLiteral("primaryContainer") << QRgb(0xFFEADDFF) << 1;
    QTest::newRow("onPrimaryContainer") << QStringLiteral("onPrimaryContainer") << QRgb(0xFF21005D) << 1;
    QTest::newRow("secondaryContainer") << QStringLiteral("secondaryContainer") << QRgb(0xFFE8DEF8) << 0;
    QTest::newRow("tertiary") << QStringLiteral("tertiary") << QRgb(0xFF7D5260) << 1;
    QTest::newRow("onPrimary") << QStringLiteral("onPrimary") << QRgb(0xFFFFFFFF) << 0;
  }
  void baselineSchemeOfTheTonalAlgorithm() {
    QFETCH(QString, role);
    QFETCH(QRgb, expected);
    QFETCH(int, tolerance);
    const ColorScheme s = ColorScheme::fromSeed(QColor::fromRgba(0xFF6750A4));
    // The rows name a role by text and this table turns the name into a colour. A role missing
    // here yields a default QColor, whose channels read 0, so a new row needs its entry in this
    // table as well.
    const QHash<QString, QColor> roles{{QStringLiteral("primary"), s.primary},
                                       {QStringLiteral("primaryContainer"), s.primaryContainer},
                                       {QStringLiteral("onPrimaryContainer"), s.onPrimaryContainer},
                                       {QStringLiteral("secondaryContainer"), s.secondaryContainer},
                                       {QStringLiteral("tertiary"), s.tertiary},
                                       {QStringLiteral("onPrimary"), s.onPrimary}};
    const QColor got = roles.value(role);
    const QColor want = QColor::fromRgba(expected);
    const QString shown = got.name() + QStringLiteral(" vs ") + want.name();
    // Each channel is judged alone. With a tolerance of 1, a container of E9DEFF would pass for
    // EADDFF although two channels differ, while E8DDFF would fail on red.
    QVERIFY2(std::abs(got.red() - want.red()) <= tolerance, qPrintable(shown));
    QVERIFY2(std::abs(got.green() - want.green()) <= tolerance, qPrintable(shown));
    QVERIFY2(std::abs(got.blue() - want.blue()) <= tolerance, qPrintable(shown));
  }

  // The application's seeds: every role keeps the seed's HCT hue and its tone, and the containers
  // stay at the scheme's chroma instead of the saturated fill CIE LCh gave.
  void applicationSeedsKeepHueToneAndChroma_data() {
    QTest::addColumn<QRgb>("seed");
    QTest::newRow("application") << QRgb(0xFF0F766E);
    QTest::newRow("welcome page") << QRgb(0xFF007C75);
  }
  void applicationSeedsKeepHueToneAndChroma() {
    QFETCH(QRgb, seed);
    const Hct source = Hct::fromArgb(seed);
    const ColorScheme s = ColorScheme::fromSeed(QColor::fromRgba(seed));
    // Checks one role by its tone, its highest chroma and, where it has enough colour, its hue.
    // The hue is compared with the seed's, so the same calls serve both seeds.
    const auto check = [&](const QColor &role, double tone, double maxChroma) {
      const Hct hct = Hct::fromArgb(role.rgb());
      QVERIFY2(std::abs(hct.tone() - tone) < 0.6, qPrintable(role.name()));
      // The chroma is bounded from above alone: a role may come out duller than asked, as a light
      // tone cannot hold much colour in sRGB. The extra 1.0 covers rounding to 8-bit channels.
      QVERIFY2(hct.chroma() <= maxChroma + 1.0, qPrintable(role.name() + QStringLiteral(" chroma ") + QString::number(hct.chroma())));
      // Near grey, one 8-bit step can swing the hue by many degrees, so the hue counts above a
      // chroma of 5 alone. The surface, allowed at most 4 + 1, is thus never judged by its hue.
      if (hct.chroma() > 5.0) {
        // The remainder brings the difference into -180 to 180, so hues on both sides of zero
        // compare as close: 359 against 1 gives 358, then -2, and an absolute difference of 2.
        const double diff = std::abs(std::remainder(hct.hue() - source.hue(), 360.0));
        QVERIFY2(diff < 2.0, qPrintable(role.name() + QStringLiteral(" hue ") + QString::number(hct.hue())));
      }
    };
    // The scheme lifts a dull seed to a chroma of at least 48 and keeps a stronger one: a seed of
    // 30 gives a limit of 48, one of 60 keeps 60.
    const double primaryChroma = std::max(48.0, source.chroma());
    check(s.primary, 40, primaryChroma);
    check(s.primaryContainer, 90, primaryChroma);
    check(s.onPrimaryContainer, 10, primaryChroma);
    check(s.secondaryContainer, 90, 16);
    check(s.surface, 98, 4);
    // Not the neon fill of the old palette (about rgb(66, 251, 238)).
    QVERIFY(s.primaryContainer.red() > 90);
  }

  void tonalPaletteKeepsToneAndHue_data() {
    QTest::addColumn<QRgb>("seed");
    QTest::newRow("teal") << QRgb(0xFF0F766E);
    QTest::newRow("business teal") << QRgb(0xFF007C75);
    QTest::newRow("red") << QRgb(0xFFB3261E);
    // A grey seed has practically no colour of its own, so this row shows that the tones hold
    // without a usable hue.
    QTest::newRow("grey") << QRgb(0xFF808080);
  }
  void tonalPaletteKeepsToneAndHue() {
    QFETCH(QRgb, seed);
    const TonalPalette palette = TonalPalette::fromColor(QColor::fromRgba(seed));
    for (int tone : {10, 40, 90, 98}) {
      // A tone is meant to be the CIE lightness itself, so tone 40 has to measure between 39 and
      // 41, whatever the seed.
      const Lch lch = lchFromColor(palette.tone(tone));
      QVERIFY2(std::abs(lch.l - tone) < 1.0, qPrintable(QStringLiteral("tone %1 -> L %2").arg(tone).arg(lch.l)));
    }
    // The two ends are exact for each seed: tone 0 is pure black and tone 100 pure white, with no
    // tint left over.
    QCOMPARE(palette.tone(0), QColor(0, 0, 0));
    QCOMPARE(palette.tone(100), QColor(255, 255, 255));
  }

  void fontFamiliesPutTheInstalledCjkFontFirst() {
    const QStringList families = Theme::application().fontFamilies();
    // The design names stay as fallbacks, in order.
    const QStringList design = applicationFontFamilies();
    QCOMPARE(design, (QStringList{QStringLiteral("NotoSansCJKSC"), QStringLiteral("Microsoft YaHei"),
                                  QStringLiteral("Microsoft YaHei UI"), QStringLiteral("SimHei"),
                                  QStringLiteral("sans-serif")}));
    // Starting at -1 lets one comparison catch two failures. indexOf() gives -1 for a missing
    // name, which is not greater than last, and a name in the wrong order gives a position below
    // the one before it.
    qsizetype last = -1;
    for (const QString &name : design) {
      const qsizetype at = families.indexOf(name);
      QVERIFY(at > last);
      last = at;
    }
    // This machine has Noto Sans CJK SC: it leads, so Chinese text is drawn with it.
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
      QCOMPARE(families.first(), QStringLiteral("Noto Sans CJK SC"));
      // QFontInfo tells which font was really matched, whereas the QFont itself would just repeat
      // the family that was asked for.
      const QFontInfo info(Theme::application().defaultFont());
      QCOMPARE(info.family(), QStringLiteral("Noto Sans CJK SC"));
    }
    // Nothing installed: the list is left as asked.
    QCOMPARE(resolveFontFamilies({QStringLiteral("No Such Font A")}).first(), QStringLiteral("No Such Font A"));
  }

  void stylesheetResolvesEveryToken() {
    const QString sheet = applicationStyleSheet(Theme::application());
    // An '@' left in the finished sheet counts as a token that found no value.
    QVERIFY(!sheet.contains(QLatin1Char('@')));
    // The page background colour must have reached the sheet, written as lower-case hex.
    QVERIFY(sheet.contains(QStringLiteral("#f4f7f9")));
    QVERIFY(sheet.contains(QStringLiteral("[textStyle=\"titleMedium\"]")));
  }

  void applyThemeInstallsPaletteFontAndCurrent() {
    const Theme theme = Theme::application();
    // This changes the palette, font and current theme of the whole process, not of this test's
    // window, so they stay in force for the tests that follow.
    applyTheme(*qApp, theme);
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFF4F7F9u);
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), theme.colors().primary);
    QCOMPARE(QApplication::font().families().first(), theme.fontFamilies().first());
    QCOMPARE(Theme::current().colors().primary, theme.colors().primary);
  }

  // Choosing the one preset again applies the same theme: no widget is restyled, as restyling a
  // full window stalls it for seconds.
  void applyingTheSameThemeAgainRestylesNothing() {
    // The first call makes sure that the theme is already in force, whichever tests ran before;
    // the second call below is the one measured.
    applyTheme(*qApp, Theme::application());
    // A local object with a parent is fine here: it is destroyed when the function ends, before
    // cleanup() deletes the window, and takes itself out of the window's children.
    QLabel label(QStringLiteral("岚汐"), m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCoreApplication::processEvents();
    int changes = 0;
    EventCounter counter({QEvent::StyleChange, QEvent::PaletteChange, QEvent::FontChange}, &changes);
    // The filter goes in after the window is exposed and its events are handled, so the style and
    // font events of the first showing are not counted.
    label.installEventFilter(&counter);
    applyTheme(*qApp, Theme::application());
    // Some change events may be posted rather than sent, so the queue is emptied before the count
    // is read.
    QCoreApplication::processEvents();
    QCOMPARE(changes, 0);
    QCOMPARE(QApplication::palette().color(QPalette::Window).rgba(), 0xFFF4F7F9u);
  }

  // The theme's fonts are sized in pixels, so a size scaled from pointSizeF() starts at -1: Qt warns
  // and keeps the old size (a title no larger than its lines). Every scaled font goes through the kit.
  void noFontIsScaledFromItsPointSize() {
    // The class [^;] also matches line breaks, so a call spread over several lines is found, yet
    // the match cannot run past the end of its statement into the next one.
    const QRegularExpression scaled(QStringLiteral(R"(setPointSizeF\([^;]*\.pointSizeF\(\))"));
    QStringList offenders;
    // Reads the source tree as text, from the directory that the build passes in as a macro, so
    // this test needs the sources on the machine where it runs.
    QDirIterator it(QStringLiteral(VELTRO_APP_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // The exception is made by the end of the path, so moving or renaming that file needs the
      // same change here.
      if (path.endsWith(QStringLiteral("/kit/scaled_font.cpp"))) continue;
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      // A file is listed once, however many matches it has. The path is cut to start at "app/":
      // "/x/app/kit/a.cpp" becomes "app/kit/a.cpp", and a path without "/app/" stays whole, as -1
      // + 1 is 0.
      if (scaled.match(QString::fromUtf8(file.readAll())).hasMatch())
        offenders << path.mid(path.indexOf(QStringLiteral("/app/")) + 1);
    }
    QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QStringLiteral(", "))));
  }

  // Under the application's stylesheet a button keeps the kit's height: a scrolled column with less
  // room than its rows want squeezes nothing below it.
  void buttonsKeepTheirHeightUnderTheStylesheet_data() {
    QTest::addColumn<int>("variant");
    // The variant travels as an int, which Qt Test can store without registering the enum, and is
    // cast back in the test.
    QTest::newRow("text") << int(ButtonVariant::Text);
    QTest::newRow("filled") << int(ButtonVariant::Filled);
    QTest::newRow("tonal") << int(ButtonVariant::Tonal);
    QTest::newRow("outlined") << int(ButtonVariant::Outlined);
  }

  void buttonsKeepTheirHeightUnderTheStylesheet() {
    QFETCH(int, variant);
    QWidget window;
    applyThemeTo(&window, Theme::application());
    // The window is 220 high for six stacked buttons, so the column is short of room and leans on
    // the buttons' minimum heights.
    window.resize(400, 220);
    auto *outer = new QVBoxLayout(&window);
    auto *scroll = new QScrollArea(&window);
    // A resizable scroll area shrinks its content down to the content's minimum size before it
    // starts to scroll. If a style sheet lowered a button's minimum height, this is where the
    // button would be squeezed.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    QList<Button *> buttons;
    for (int i = 0; i < 6; ++i) {
      auto *button = new Button(QStringLiteral("添加动作"), static_cast<ButtonVariant>(variant), content);
      column->addWidget(button);
      buttons << button;
    }
    scroll->setWidget(content);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (Button *button : buttons) {
      // The minimum height is the rule the layout obeys and the height is what came of it.
      // Checking both tells a lost minimum from a layout that ignored one.
      QVERIFY2(button->minimumHeight() >= buttonHeight(ButtonSize::Medium), qPrintable(QString::number(button->minimumHeight())));
      QVERIFY2(button->height() >= buttonHeight(ButtonSize::Medium), qPrintable(QString::number(button->height())));
    }
  }

  // A button with a menu looks like one without: no caret of the style under its text.
  // A label set to the text it shows asks for no new layout (a list sets every row's texts on a
  // refresh); a new text or line count does.
  void elidedLabelLaysOutOnlyForAChange_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    // The line limit of the second call. The label starts with 2, so the row with 1 changes the
    // limit while the text stays the same, and that alone has to ask for a layout.
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("laidOut");
    QTest::newRow("same text") << "排水泵" << "排水泵" << 2 << false;
    QTest::newRow("same empty text") << "" << "" << 2 << false;
    QTest::newRow("new text") << "排水泵" << "进水阀" << 2 << true;
    QTest::newRow("same text, one line") << "排水泵" << "排水泵" << 1 << true;
  }
  // A text's own line breaks count as lines: its height holds them, and only what is past the last
  // allowed line is cut.
  void elidedLabelKeepsItsLineBreaks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two lines") << "出水 排水泵 → 厂区\n排水泵 — 进水阀" << 8 << "出水 排水泵 → 厂区\n排水泵 — 进水阀";
    QTest::newRow("an empty line between") << "采集 10:00\n\n检修后复位" << 8 << "采集 10:00\n\n检修后复位";
    // The last allowed line takes up the rest, with the break turned into a space: three lines
    // under a limit of two become "一" and "二 三". At 400 pixels that still fits, so nothing is
    // elided.
    QTest::newRow("more lines than allowed") << "一\n二\n三" << 2 << "一\n二 三";
  }
  void elidedLabelKeepsItsLineBreaks() {
    QFETCH(QString, text);
    QFETCH(int, maxLines);
    QFETCH(QString, shown);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *label = new ElidedLabel(maxLines, &host);
    layout->addWidget(label);
    // The stretch takes the spare height of the window, so the label gets the height it asks for
    // and not whatever is left over.
    layout->addStretch(1);
    label->setFullText(text);
    host.resize(400, 300);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(label->text(), shown);
    // Counts the lines from the text shown: two breaks in a row, as in the row with an empty line,
    // make three lines, and the empty one takes its full height.
    const int lines = int(shown.count(QLatin1Char('\n'))) + 1;
    // An exact multiple of the line spacing holds because no line of these texts is wide enough to
    // wrap at 400 pixels.
    QCOMPARE(label->heightForWidth(label->width()), lines * label->fontMetrics().lineSpacing());
    QVERIFY(label->height() >= lines * label->fontMetrics().lineSpacing());
  }

  void elidedLabelLaysOutOnlyForAChange() {
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(int, lines);
    QFETCH(bool, laidOut);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *label = new ElidedLabel(2, &host);
    layout->addWidget(label);
    label->setFullText(first);
    host.resize(200, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Delivers the layout requests left over from showing the window, before the filter goes in,
    // so that they are not counted as an answer to the call under test.
    QCoreApplication::sendPostedEvents();
    LayoutRequests requests;
    // Qt posts a LayoutRequest to the widget that holds the layout, not to the label whose size
    // changed, so the host is the one to watch.
    host.installEventFilter(&requests);
    label->setMaxLinesAndText(lines, then);
    // Delivers just this kind of event to the host, at once, so the count does not depend on
    // timing or on unrelated events.
    QCoreApplication::sendPostedEvents(&host, QEvent::LayoutRequest);
    // One change may cause more than one request, so the test asks whether there was one, not how
    // many.
    QCOMPARE(requests.count > 0, laidOut);
    QCOMPARE(label->fullText(), then);
    QCOMPARE(label->text(), then);
  }

  void buttonsWithAMenuDrawNoIndicator() {
    QWidget window;
    applyThemeTo(&window, Theme::application());
    auto *column = new QVBoxLayout(&window);
    auto *plain = new QPushButton(QStringLiteral("管理"), &window);
    auto *withMenu = new QPushButton(QStringLiteral("管理"), &window);
    // setMenu() does not take ownership of the menu; giving it the button as its parent does.
    withMenu->setMenu(new QMenu(withMenu));
    for (QPushButton *button : {plain, withMenu}) {
      // The same fixed size for both keeps the two grabbed images comparable pixel by pixel. The
      // size hints are compared separately, since a fixed size would hide extra room kept for an
      // indicator.
      button->setFixedSize(120, 40);
      column->addWidget(button);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(withMenu->sizeHint(), plain->sizeHint());
    QCOMPARE(withMenu->grab().toImage(), plain->grab().toImage());
  }

  void copyWithChangesOnlyWhatIsGiven() {
    const Theme base = Theme::application();
    ThemeChanges changes;
    // Fields of ThemeChanges that are not set keep the base theme's value, so here the primary
    // colour and the fonts have to come through unchanged.
    changes.pageBackground = QColor(0xFF, 0xF3, 0xF6);
    const Theme copy = base.copyWith(changes);
    QCOMPARE(copy.pageBackground(), QColor(0xFF, 0xF3, 0xF6));
    QCOMPARE(copy.colors().primary, base.colors().primary);
    QCOMPARE(copy.fontFamilies(), base.fontFamilies());
  }

  // ---- Navigator ----

  void namedRoutesResolve_data() {
    QTest::addColumn<QString>("name");
    // An empty pattern in a row means that the name must not resolve at all.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("parameter");
    QTest::newRow("exact") << "/settings" << "/settings" << "";
    QTest::newRow("parameter") << "/file-viewer/42" << "/file-viewer/<id>" << "42";
    QTest::newRow("longer pattern wins") << "/file-viewer/shared/7" << "/file-viewer/shared/<id>" << "7";
    QTest::newRow("exact beats pattern") << "/file-viewer/latest" << "/file-viewer/latest" << "";
    // The text before the parameter matches, but a parameter needs at least one character, so this
    // name stays unknown.
    QTest::newRow("empty parameter") << "/file-viewer/" << "" << "";
    QTest::newRow("unknown") << "/nowhere" << "" << "";
  }
  void namedRoutesResolve() {
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(QString, parameter);
    // A navigator of its own, so that these four patterns are the only ones a name can match.
    Navigator navigator;
    // The general pattern is registered before the longer one and before the exact name, so taking
    // the first match would fail: "/file-viewer/latest" would come back as the pattern with <id>
    // and the parameter "latest".
    for (const QString &p : {QStringLiteral("/settings"), QStringLiteral("/file-viewer/<id>"),
                             QStringLiteral("/file-viewer/shared/<id>"), QStringLiteral("/file-viewer/latest")}) {
      navigator.registerRoute(p, [](const RouteSettings &) { return new QWidget; });
    }
    const std::optional<RouteSettings> resolved = navigator.resolve(name);
    if (pattern.isEmpty()) {
      QVERIFY(!resolved);
      return;
    }
    QVERIFY(resolved);
    QCOMPARE(resolved->name, name);
    QCOMPARE(resolved->pattern, pattern);
    // For an exact name there is no "id", and value() then gives an empty string, which equals the
    // empty parameter of those rows.
    QCOMPARE(resolved->parameters.value(QStringLiteral("id")), parameter);
  }

  void unknownNamesUseTheFallbackFactory() {
    QString seen;
    m_navigator->setUnknownRouteFactory([&seen](const RouteSettings &settings) {
      seen = settings.name;
      return page(QStringLiteral("fallback"));
    });
    // No route is registered under this name, so the push goes to the fallback factory, which
    // receives the name that was asked for and still produces a real page.
    Route *route = m_navigator->pushNamed(QStringLiteral("/unknown"));
    QVERIFY(route);
    QCOMPARE(seen, QStringLiteral("/unknown"));
    QCOMPARE(m_navigator->currentPage()->objectName(), QStringLiteral("fallback"));
    // A factory that throws pushes nothing.
    m_navigator->registerRoute(QStringLiteral("/broken"), [](const RouteSettings &) -> QWidget * {
      // The lambda returns nothing, so its result type has to be written out to fit the factory
      // type. The exception must stop inside the navigator: the push answers with null instead of
      // throwing at the caller.
      throw std::runtime_error("boom");
    });
    QVERIFY(!m_navigator->pushNamed(QStringLiteral("/broken")));
    // The home page and the fallback page: the failed push left no half-made route behind.
    QCOMPARE(m_navigator->depth(), 2);
  }

  void observersSeeEveryHistoryChange() {
    RecordingObserver observer;
    m_navigator->addObserver(&observer);
    Route *a = m_navigator->push(page(QStringLiteral("a")), named(QStringLiteral("/a")));
    m_navigator->push(page(QStringLiteral("b")), named(QStringLiteral("/b")));
    m_navigator->pushReplacement(page(QStringLiteral("c")), named(QStringLiteral("/c")));
    // Takes a route out from beneath the current one. The history goes from /, /a, /c to /, /c, so
    // the observer hears of a removal, not of a pop, and the later pop of /c leads straight to /.
    m_navigator->removeRoute(a);
    QVERIFY(m_navigator->pop());
    QVERIFY(!m_navigator->pop());  // the first route stays
    // The navigator outlives this function while the observer is a local, so it has to be taken
    // off before it goes out of scope.
    m_navigator->removeObserver(&observer);
    QCOMPARE(observer.events, (QStringList{QStringLiteral("push /a over /"), QStringLiteral("push /b over /a"),
                                           QStringLiteral("replace /b by /c"), QStringLiteral("remove /a above /"),
                                           QStringLiteral("pop /c to /")}));
    QCOMPARE(m_navigator->currentPage()->objectName(), QStringLiteral("home"));
  }

  void pushForResultResumesWithThePoppedValue() {
    // The page is pushed before the task first suspends, so it is already current on the next line
    // although nobody has answered yet.
    auto pending = start(m_navigator->pushForResult(page(QStringLiteral("picker")), named(QStringLiteral("/picker"))));
    QCOMPARE(m_navigator->currentPage()->objectName(), QStringLiteral("picker"));
    QVERIFY(!pending.done());
    QVERIFY(m_navigator->pop(QStringLiteral("picked")));
    // The waiting coroutine may be resumed through the event loop, so the result is polled for and
    // not read right after pop().
    QTRY_VERIFY(pending.done());
    QCOMPARE(pending.value->value().toString(), QStringLiteral("picked"));
  }

  void waitersResumeWhenTheNavigatorDies() {
    auto pending = start(m_navigator->pushForResult(page(QStringLiteral("x")), named(QStringLiteral("/x"))));
    // Destroys the navigator while a caller is still waiting on it. The wait has to end with an
    // invalid QVariant, as a coroutine left suspended would never run its remaining code or free
    // its frame.
    m_window.reset();
    QTRY_VERIFY(pending.done());
    QVERIFY(!pending.value->value().isValid());
  }

  void aRouteThatRefusesStaysOnMaybePop() {
    Route *route = m_navigator->push(page(QStringLiteral("form")), named(QStringLiteral("/form")));
    int refused = 0;
    route->setCanPop(false);
    route->setPopRefusedHandler([&refused] { ++refused; });
    // Unlike a plain pop, maybePop() asks the route first. The refusal runs the handler once and
    // leaves the route current.
    QVERIFY(!m_navigator->maybePop());
    QCOMPARE(refused, 1);
    QCOMPARE(m_navigator->currentRoute(), route);
    // The navigator's own block is a second condition beside the route's. The route is willing by
    // the next call, but the pop still fails until the block is lifted: both have to agree.
    m_navigator->setPopBlocked(true);
    route->setCanPop(true);
    QVERIFY(!m_navigator->maybePop());
    m_navigator->setPopBlocked(false);
    QVERIFY(m_navigator->maybePop());
  }

  void pushAndRemoveUntilKeepsWhatThePredicateAccepts() {
    m_navigator->push(page(QStringLiteral("a")), named(QStringLiteral("/a")));
    m_navigator->push(page(QStringLiteral("b")), named(QStringLiteral("/b")));
    // Routes are removed from the top until the predicate accepts one. /b and /a go, "/" is
    // accepted and stays, and /c on top of it makes a depth of 2.
    m_navigator->pushAndRemoveUntil(page(QStringLiteral("c")), named(QStringLiteral("/c")), Navigator::withName(QStringLiteral("/")));
    QCOMPARE(m_navigator->depth(), 2);
    // An empty predicate accepts no route, so the home page goes too, and /d is left as the first
    // and sole route.
    m_navigator->pushAndRemoveUntil(page(QStringLiteral("d")), named(QStringLiteral("/d")), {});
    QCOMPARE(m_navigator->depth(), 1);
    QVERIFY(m_navigator->currentRoute()->isFirst());
  }

  void aDestroyedPageLeavesTheHistory() {
    m_navigator->push(page(QStringLiteral("a")), named(QStringLiteral("/a")));
    QWidget *top = m_navigator->currentPage();
    // Deletes the page behind the navigator's back. Its route has to leave the history by itself,
    // or currentPage() would hand out a dangling pointer.
    delete top;
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_navigator->currentPage()->objectName(), QStringLiteral("home"));
  }

  void navigatorOfFindsNearestAndRoot() {
    // A navigator used as a page of another one, so that the nearest and the root navigator differ
    // for the leaf.
    auto *inner = new Navigator;
    m_navigator->push(inner, named(QStringLiteral("/inner")));
    auto *leaf = page(QStringLiteral("leaf"));
    inner->push(leaf);
    QCOMPARE(Navigator::of(leaf), inner);
    // The second argument skips the inner navigator and asks for the root one. data() turns the
    // QPointer into a raw pointer, so that both sides of the comparison have the same type.
    QCOMPARE(Navigator::of(leaf, true), m_navigator.data());
    QCOMPARE(Navigator::root(), m_navigator.data());
    QCOMPARE(Route::of(leaf)->navigator(), inner);
  }

  // ---- Dialogs ----

  void dialogsAreAwaitedAndSeenAsPopups() {
    RecordingObserver observer;
    m_navigator->addObserver(&observer);
    m_window->show();
    auto *dialog = new Dialog(m_navigator->currentPage());
    dialog->setObjectName(QStringLiteral("ask"));
    dialog->setTitle(QStringLiteral("提示"));
    // The button carries the result that the dialog ends with when it is pressed, so no handler
    // has to be connected.
    QPushButton *ok = dialog->addAction(QStringLiteral("确定"), QStringLiteral("ask-ok"), QDialog::Accepted, QStringLiteral("filled"));
    // Opening pushes a popup route and shows the dialog before the first suspension, so both can
    // be checked without waiting.
    auto pending = start(DialogHost::exec(dialog));
    QVERIFY(m_navigator->currentRoute()->isPopup());
    QCOMPARE(m_navigator->currentRoute()->name(), QStringLiteral("dialog"));
    QVERIFY(dialog->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
    QTRY_VERIFY(pending.done());
    QCOMPARE(**pending.value, int(QDialog::Accepted));
    QVERIFY(m_navigator->currentRoute()->isPage());
    m_navigator->removeObserver(&observer);
    // The observer was added after the home page was pushed, so the list holds the dialog's events
    // alone: one push and one pop, even though the dialog was closed by its button and not through
    // the navigator.
    QCOMPARE(observer.events, (QStringList{QStringLiteral("push dialog over /"), QStringLiteral("pop dialog to /")}));
  }

  void poppingTheDialogRouteRejectsIt() {
    m_window->show();
    auto *dialog = new Dialog(m_navigator->currentPage());
    auto pending = start(DialogHost::exec(dialog));
    // Going back while a dialog is on top ends the dialog, and its caller gets the same answer as
    // for a cancel.
    QVERIFY(m_navigator->maybePop());
    QTRY_VERIFY(pending.done());
    QCOMPARE(**pending.value, int(QDialog::Rejected));
  }

  void aDialogWhoseParentDiesIsDismissed() {
    m_window->show();
    auto *owner = page(QStringLiteral("owner"));
    m_navigator->push(owner, named(QStringLiteral("/owner")));
    auto pending = start(DialogHost::exec(new Dialog(owner)));
    // The dialog is a child of this page and dies with it. The caller gets kDialogDismissed rather
    // than Rejected, so it can tell that its page has gone from a user who said no.
    delete owner;
    QTRY_VERIFY(pending.done());
    QCOMPARE(**pending.value, kDialogDismissed);
    // The deleted page's route and the dialog's popup route are both gone; the home page is left.
    QCOMPARE(m_navigator->depth(), 1);
  }

  void typedDialogValueAndConfirm() {
    m_window->show();
    auto *dialog = new Dialog(m_navigator->currentPage());
    QPushButton *pick = dialog->addButton(QStringLiteral("选择"), QStringLiteral("pick"));
    // finish() closes the dialog with a value instead of a plain result code. The dialog is also
    // the context object, so the connection ends with it.
    QObject::connect(pick, &QPushButton::clicked, dialog, [dialog] { DialogHost::finish(dialog, 7); });
    // The task itself yields an optional<int>, so Pending holds an optional inside an optional.
    // done() looks at the outer one, and the inner one tells whether the dialog gave a value.
    auto typed = start(showDialog<int>(dialog));
    QTest::mouseClick(pick, Qt::LeftButton);
    QTRY_VERIFY(typed.done());
    QCOMPARE(typed.value->value(), std::optional<int>(7));

    ConfirmDialogOptions options;
    options.title = QStringLiteral("删除文件");
    options.objectName = QStringLiteral("delete-confirm");
    auto confirmed = start(showConfirmDialog(m_navigator->currentPage(), options));
    // The confirm button is named after the dialog's object name with "-confirm" added. Code and
    // tests that look it up depend on that form.
    auto *button = m_window->findChild<QPushButton *>(QStringLiteral("delete-confirm-confirm"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(confirmed.done());
    QCOMPARE(**confirmed.value, true);

    auto cancelled = start(showConfirmDialog(m_navigator->currentPage(), options));
    // Escape counts as no: the same kind of dialog answers false, as a definite value.
    QTest::keyClick(m_window->findChild<QDialog *>(QStringLiteral("delete-confirm")), Qt::Key_Escape);
    QTRY_VERIFY(cancelled.done());
    QCOMPARE(**cancelled.value, false);
  }

  void aDialogThatIsNotDismissibleIgnoresTheBarrier() {
    m_window->show();
    auto *dialog = new Dialog(m_navigator->currentPage());
    DialogOptions options;
    options.barrierDismissible = false;
    auto pending = start(DialogHost::exec(dialog, options));
    auto *overlay = m_navigator->findChild<QWidget *>(QStringLiteral("modal-overlay"));
    QVERIFY(overlay);
    // The point lies in the corner of the overlay, well away from the centred dialog, so the click
    // hits the barrier itself.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    QCoreApplication::processEvents();
    QVERIFY(!pending.done());
    // Escape still closes it: only a busy dialog refuses Escape.
    setPopupBusy(dialog, true);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!pending.done());
    // Busy is a state the caller has to clear again. The same key that was ignored a moment ago
    // now rejects the dialog.
    setPopupBusy(dialog, false);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(pending.done());
    QCOMPARE(**pending.value, int(QDialog::Rejected));
  }

  // ---- Keyboard ----

  void aDialogFocusesItsFirstInputAndEnterRunsItsMainAction() {
    m_window->show();
    auto *dialog = new Dialog(m_navigator->currentPage());
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // This button comes first in the layout and would win if the focus simply went to the first
    // control.
    auto *first = new QPushButton(QStringLiteral("说明"), content);
    first->setObjectName(QStringLiteral("first-button"));
    column->addWidget(first);
    auto *name = new QLineEdit(content);
    name->setObjectName(QStringLiteral("name"));
    column->addWidget(name);
    dialog->setContent(content);
    dialog->addAction(QStringLiteral("取消"), QStringLiteral("cancel"), QDialog::Rejected);
    dialog->addAction(QStringLiteral("保存"), QStringLiteral("save"), QDialog::Accepted, QStringLiteral("filled"));
    auto pending = start(DialogHost::exec(dialog));
    // The input wins over a button that comes before it.
    QTRY_COMPARE(QApplication::focusWidget(), name);
    // The key goes to the line edit, which leaves it to the dialog. The dialog then runs the
    // filled action, although the cancel action was added before it.
    QTest::keyClick(name, Qt::Key_Return);
    QTRY_VERIFY(pending.done());
    QCOMPARE(**pending.value, int(QDialog::Accepted));
  }

  // A question without inputs opens on its main action, so Enter does what the dialog offers; a
  // danger action is not taken by Enter: that dialog opens on its first button.
  void aQuestionOpensOnItsMainAction_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("enter");
    QTest::newRow("filled") << QStringLiteral("filled") << QStringLiteral("main") << int(QDialog::Accepted);
    QTest::newRow("danger") << QStringLiteral("danger") << QStringLiteral("cancel") << int(QDialog::Rejected);
  }

  void aQuestionOpensOnItsMainAction() {
    QFETCH(QString, variant);
    QFETCH(QString, focus);
    QFETCH(int, enter);
    m_window->show();
    // Qt reports a focus widget for the active window alone, and a test cannot count on the window
    // system to activate this one.
    QApplication::setActiveWindow(m_window.get());
    auto *dialog = new Dialog(m_navigator->currentPage());
    dialog->setTitle(QStringLiteral("保存这条回答？"));
    dialog->addAction(QStringLiteral("取消"), QStringLiteral("cancel"), QDialog::Rejected);
    dialog->addAction(QStringLiteral("保存"), QStringLiteral("main"), QDialog::Accepted, variant);
    auto pending = start(DialogHost::exec(dialog));
    // The expression is evaluated again on each try, and at first no widget may have the focus;
    // the null check covers that moment.
    QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
    // The key goes to whichever widget has the focus, so the result follows from the focus rule
    // and not from a button picked by the test.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(pending.done());
    QCOMPARE(**pending.value, enter);
  }

  // In a dialog Enter presses the focused kit button ("发送验证码"), not the main action; from a
  // focused check box or an input it runs the main action.
  void enterInADialogPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("sideAction");
    QTest::newRow("kit button") << QStringLiteral("send-code") << true;
    QTest::newRow("check box") << QStringLiteral("agree") << false;
    QTest::newRow("input") << QStringLiteral("code") << false;
  }

  void enterInADialogPressesTheFocusedButton() {
    QFETCH(QString, focus);
    QFETCH(bool, sideAction);
    FocusRing::install();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    auto *dialog = new Dialog(m_navigator->currentPage());
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *code = new QLineEdit(content);
    code->setObjectName(QStringLiteral("code"));
    auto *send = new Button(QStringLiteral("发送验证码"), ButtonVariant::Tonal, content);
    send->setObjectName(QStringLiteral("send-code"));
    int sent = 0;
    // Counts the presses of the side action. Together with the dialog's own result it tells which
    // of the two Enter chose.
    connect(send, &QPushButton::clicked, send, [&sent] { ++sent; });
    auto *agree = new CheckBox(QStringLiteral("我已阅读并同意"), content);
    agree->setObjectName(QStringLiteral("agree"));
    column->addWidget(code);
    column->addWidget(send);
    column->addWidget(agree);
    dialog->setContent(content);
    dialog->addAction(QStringLiteral("登录"), QStringLiteral("sign-in"), QDialog::Accepted, QStringLiteral("filled"));
    auto pending = start(DialogHost::exec(dialog));
    // Waits until the dialog has placed its first focus. Moving the focus earlier could be undone
    // when the dialog focuses its input.
    QTRY_COMPARE(QApplication::focusWidget(), code);
    auto *target = content->findChild<QWidget *>(focus);
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key_Return);
    if (sideAction) {
      QTRY_COMPARE(sent, 1);
      // Gives a late close the chance to happen before the test claims that the dialog is still
      // open.
      veltro::test::settle();
      QVERIFY(!pending.done());
      QVERIFY(!agree->isChecked());
      // The side action leaves the dialog open, so it is closed here to let the waiting coroutine
      // finish within the test.
      dialog->reject();
      QTRY_VERIFY(pending.done());
    } else {
      QTRY_VERIFY(pending.done());
      QCOMPARE(**pending.value, int(QDialog::Accepted));
      QCOMPARE(sent, 0);
    }
  }

  // Content that cannot be narrower than the usual dialog width (a fixed-width text) widens the
  // dialog, up to the window, instead of being cut at its edge.
  void aDialogIsAsWideAsItsContentNeeds() {
    m_window->show();
    auto *dialog = new Dialog(m_navigator->currentPage());
    auto *body = new QLabel(QStringLiteral("安装协议"));
    body->setFixedWidth(640);
    dialog->setContent(body);
    dialog->addAction(QStringLiteral("关闭"), QStringLiteral("close"), QDialog::Rejected);
    auto pending = start(DialogHost::exec(dialog));
    QTRY_VERIFY(body->isVisible());
    // The text needs 640 pixels and the dialog adds its padding on the left and on the right.
    QTRY_VERIFY(dialog->width() >= 640 + 2 * tokens::kDialogPadding);
    QVERIFY(dialog->rect().contains(body->geometry()));
    // Maps the last pixel column, width - 1, since a point at width itself already lies outside.
    // The widened dialog has to end within the 900-pixel window.
    QVERIFY(m_window->rect().contains(dialog->mapTo(m_window.get(), QPoint(dialog->width() - 1, 0))));
    dialog->reject();
    QTRY_VERIFY(pending.done());
  }

  // A panel without inputs opens on its first action, not on the close button before it; a panel
  // that offers nothing else still focuses its close button.
  void aPanelOpensOnItsFirstActionRatherThanItsCloseButton() {
    // The panel has no parent and is never shown, so the test owns it, and initialFocusTarget()
    // has to judge controls that are not on the screen yet.
    auto content = std::make_unique<QWidget>();
    auto *column = new QVBoxLayout(content.get());
    QToolButton *close = makeCloseButton(QStringLiteral("panel-close"), QStringLiteral("关闭"), content.get());
    column->addWidget(close);
    // The rows scroll; the area around them is no place for the focus.
    auto *rows = new QWidget;
    auto *rowsColumn = new QVBoxLayout(rows);
    auto *action = new QPushButton(QStringLiteral("添加账号"), rows);
    rowsColumn->addWidget(action);
    auto *scroll = new FitScrollArea(rows, content.get());
    column->addWidget(scroll);
    QCOMPARE(scroll->focusPolicy(), Qt::NoFocus);
    // The close button carries a mark that says it dismisses. The focus rule can thus pass over it
    // by its role and not by its position or its icon.
    QVERIFY(isDismissControl(close));
    QCOMPARE(close->accessibleName(), QStringLiteral("关闭"));
    QCOMPARE(initialFocusTarget(content.get()), action);
    // A disabled control cannot take the focus, so the close button, passed over a moment ago,
    // becomes the fallback.
    action->setEnabled(false);
    QCOMPARE(initialFocusTarget(content.get()), close);
  }

  // Closing a pop-up gives the focus back to the control it was opened from, also when pop-ups are
  // stacked: the page does not keep it under the scrim of the pop-up still open.
  void closingAPopupReturnsTheFocus() {
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    auto *page = m_navigator->currentPage();
    auto *opener = new QPushButton(QStringLiteral("账户"), page);
    opener->show();
    opener->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(opener->hasFocus());

    auto *panel = new QWidget;
    auto *panelColumn = new QVBoxLayout(panel);
    auto *row = new QPushButton(QStringLiteral("切换单位"), panel);
    panelColumn->addWidget(row);
    // The pop-up is opened from the focused button, which is where the focus has to return when it
    // closes.
    AnchoredPopup *popup = AnchoredPopup::open(opener, panel, AnchoredPopupOptions{});
    QTRY_VERIFY(row->hasFocus());

    auto *sheet = new QWidget;
    auto *sheetColumn = new QVBoxLayout(sheet);
    sheetColumn->addWidget(new QLineEdit(sheet));
    // The sheet is opened from a row inside the pop-up, so the two form a chain: opener, then row,
    // then the sheet's input.
    auto pending = start(BottomSheet::show(row, sheet));
    QTRY_VERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
    BottomSheet::close(sheet);
    QTRY_VERIFY(pending.done());
    // Closing the upper one goes back a single step in the chain: to the row in the pop-up that is
    // still open, and not to the page beneath it.
    QTRY_VERIFY(row->hasFocus());

    popup->dismiss();
    QTRY_VERIFY(opener->hasFocus());
  }

  void escapeClosesSheetsUnlessBusy() {
    m_window->show();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *input = new QLineEdit(content);
    column->addWidget(input);
    auto dismissed = start(BottomSheet::show(m_navigator->currentPage(), content));
    QTRY_COMPARE(QApplication::focusWidget(), input);
    // While the content is busy both ways out are shut, the Escape key and a click on the overlay.
    // The test tries the two in turn before it looks at the task.
    setPopupBusy(content, true);
    QTest::keyClick(input, Qt::Key_Escape);
    auto *overlay = m_navigator->findChild<QWidget *>(QStringLiteral("modal-overlay"));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    QVERIFY(!dismissed.done());
    setPopupBusy(content, false);
    // With the busy state cleared, the same key on the same input ends the wait.
    QTest::keyClick(input, Qt::Key_Escape);
    QTRY_VERIFY(dismissed.done());
  }

  void sheetsHaveNoDragHandleByDefault() {
    m_window->show();
    auto *content = new QLabel(QStringLiteral("内容"));
    auto pending = start(BottomSheet::show(m_navigator->currentPage(), content));
    QVERIFY(!m_navigator->findChild<QWidget *>(QStringLiteral("bottom-sheet-drag-handle")));
    // The sheet is found through its content widget, so the caller needs no handle to the sheet
    // itself.
    BottomSheet::close(content);
    QTRY_VERIFY(pending.done());
  }

  void aDialogKeepsItsPlaceWhenItGrows() {
    m_window->show();
    auto *dialog = new Dialog(m_navigator->currentPage());
    dialog->setTitle(QStringLiteral("标题"));
    auto *extra = new QLabel(QStringLiteral("出现的提示\n第二行\n第三行"));
    // Hidden before it is handed over, so the first height is measured without it and showing it
    // later makes the dialog grow.
    extra->hide();
    dialog->setContent(extra);
    dialog->addAction(QStringLiteral("确定"), QStringLiteral("ok"), QDialog::Accepted, QStringLiteral("filled"));
    auto pending = start(DialogHost::exec(dialog));
    // Lets the dialog settle in its place, so the top noted next is its resting position.
    QTest::qWait(20);
    const int top = dialog->geometry().top();
    const int height = dialog->height();
    extra->show();
    QTRY_VERIFY(dialog->height() > height);
    // The dialog grows downwards from a fixed top edge. Centring it again would move the title and
    // the controls under the user's pointer.
    QCOMPARE(dialog->geometry().top(), top);
    dialog->accept();
    QTRY_VERIFY(pending.done());
  }

  void oneFocusRingFollowsKeyboardFocus() {
    FocusRing::install();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    auto *page = m_navigator->currentPage();
    auto *a = new Button(QStringLiteral("第一"), ButtonVariant::Filled, page);
    auto *b = new Button(QStringLiteral("第二"), ButtonVariant::Outlined, page);
    a->move(10, 10);
    b->move(10, 60);
    // A child made after its parent is visible stays hidden until it is shown itself, and a hidden
    // widget cannot take the focus.
    a->show();
    b->show();
    // Focus moved without the keyboard in use (after a click) shows no ring.
    QTest::mouseClick(page, Qt::LeftButton);
    // The reason says Tab, but the last input was a mouse click. The focus reason alone does not
    // bring up the ring.
    a->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QCOMPARE(FocusRing::currentTarget(), nullptr);
    b->setFocus(Qt::MouseFocusReason);
    // A key press of any kind, even Shift, marks the keyboard as in use. It goes to a button
    // focused by the mouse, so the ring appears when the focus next moves by Tab.
    QTest::keyClick(b, Qt::Key_Shift);
    a->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(FocusRing::currentTarget(), a);
    // Focus taken by the mouse removes the ring again, although the keyboard was used just before.
    b->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(FocusRing::currentTarget(), nullptr);
    a->setFocus(Qt::BacktabFocusReason);
    QTRY_COMPARE(FocusRing::currentTarget(), a);
    QVERIFY(FocusRing::currentTarget()->isVisible());

    // Under the application's style a scroll area is no stop of Tab; its controls are.
    applyTheme(*qApp, Theme::current());
    // A local child of the page: it is destroyed at the end of this function, before the page, and
    // so is not deleted twice.
    QScrollArea area(page);
    area.show();
    QCOMPARE(area.focusPolicy(), Qt::NoFocus);
  }

  // Tab on a page whose only control already holds the focus (given back after a panel closed)
  // moves nothing, yet shows the ring there.
  void tabShowsTheRingOnTheOnlyControl() {
    FocusRing::install();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    auto *only = new Button(QStringLiteral("账户"), ButtonVariant::Text, m_navigator->currentPage());
    only->show();
    // Focus that the program gives back for another reason shows no ring, so the one seen below
    // comes from the Tab key.
    only->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(only->hasFocus());
    QCOMPARE(FocusRing::currentTarget(), nullptr);
    // Tab has nowhere else to go, so no focus event follows. The ring has to react to the key
    // press itself.
    QTest::keyClick(only, Qt::Key_Tab);
    QTRY_COMPARE(FocusRing::currentTarget(), only);
    QVERIFY(only->hasFocus());
  }

  void enterPressesTheFocusedButtonOutsideDialogs() {
    FocusRing::install();
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    auto *page = m_navigator->currentPage();
    auto *button = new Button(QStringLiteral("登录企业工作台"), ButtonVariant::Filled, page);
    button->show();
    int clicks = 0;
    connect(button, &QPushButton::clicked, button, [&clicks] { ++clicks; });
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Return);
    QTRY_COMPARE(clicks, 1);
    // The Enter key of the keypad is a key code of its own and arrives with the keypad modifier.
    // That modifier must not count as held down the way Ctrl does.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(clicks, 2);
    // A modified Enter is not a press, and a disabled button stays still.
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Return);
    // Waits for clicks that might still be queued, so the count of 2 shows that neither of the
    // last two key presses had an effect.
    veltro::test::settle();
    QCOMPARE(clicks, 2);
    // A check box is Space's: Enter leaves it as it is and goes on to what holds it.
    auto *box = new CheckBox(QStringLiteral("Word 报告"), page);
    box->show();
    box->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Return);
    veltro::test::settle();
    QVERIFY(!box->isChecked());
    QTest::keyClick(box, Qt::Key_Space);
    QTRY_VERIFY(box->isChecked());
  }

  // Escape on an ordinary page presses its back control, from an input or with no focus at all;
  // a page without one goes back to the page below; a disabled back control and a held key stay put.
  void escapeGoesBackOnPagesWithABackControl_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<bool>("hasBack");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("wentBack");
    QTest::newRow("from the input") << QStringLiteral("input") << true << true << false << true;
    QTest::newRow("from the back control") << QStringLiteral("back") << true << true << false << true;
    QTest::newRow("nothing focused") << QString() << true << true << false << true;
    QTest::newRow("back disabled") << QStringLiteral("input") << false << true << false << false;
    // A page pushed without one still steps back to the page below.
    QTest::newRow("no back control") << QStringLiteral("input") << true << false << false << true;
    QTest::newRow("held key") << QStringLiteral("input") << true << true << true << false;
  }

  void escapeGoesBackOnPagesWithABackControl() {
    QFETCH(QString, focus);
    QFETCH(bool, backEnabled);
    QFETCH(bool, hasBack);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, wentBack);
    FocusRing::install();
    auto *detail = new QWidget;
    detail->setObjectName(QStringLiteral("detail"));
    auto *column = new QVBoxLayout(detail);
    auto *back = new QPushButton(QStringLiteral("返回"), detail);
    back->setObjectName(QStringLiteral("back"));
    // Without the mark the button still works when it is clicked, but Escape does not know it as
    // the page's back control. That is what the row without a back control tests.
    if (hasBack) setBackControl(back);
    back->setEnabled(backEnabled);
    connect(back, &QPushButton::clicked, m_navigator, [this] { m_navigator->maybePop(); });
    auto *input = new QLineEdit(detail);
    input->setObjectName(QStringLiteral("input"));
    column->addWidget(back);
    column->addWidget(input);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    m_navigator->push(detail, named(QStringLiteral("/detail")));
    QTRY_VERIFY(detail->isVisible());
    // With no focus widget the key goes to the window itself, as Qt does with key presses when
    // nothing is focused.
    QWidget *target = m_window.get();
    if (!focus.isEmpty()) {
      target = detail->findChild<QWidget *>(focus);
      target->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY(target->hasFocus());
    } else if (QApplication::focusWidget()) {
      QApplication::focusWidget()->clearFocus();
    }
    // The event is built by hand because the auto-repeat flag, which marks a held key, is not
    // among the arguments of QTest::keyClick().
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), autoRepeat);
    // sendEvent() passes through the application object, so event filters installed on the
    // application see this key like a real one.
    QApplication::sendEvent(target, &press);
    veltro::test::settle();
    // The detail page sits on the home page, so a depth of 2 means that it stayed and 1 that it
    // went back exactly once.
    QCOMPARE(m_navigator->depth(), wentBack ? 1 : 2);
  }

  // Going back gives the focus to the control the page was opened from, not the first of the page.
  void goingBackReturnsTheFocusToTheOpener() {
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    // This button stands before the opener, so a page that just focuses its first control would
    // fail the test.
    auto *first = new QPushButton(QStringLiteral("外观与主题"), home);
    auto *opener = new QPushButton(QStringLiteral("更新日志"), home);
    column->addWidget(first);
    column->addWidget(opener);
    // Replaces the label from init(), which has no controls, so the page under test is the first
    // route and its opener lies on it.
    m_navigator->pushReplacement(home, named(QStringLiteral("/")));
    opener->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(opener->hasFocus());
    auto *detail = new QWidget;
    auto *detailColumn = new QVBoxLayout(detail);
    auto *input = new QLineEdit(detail);
    detailColumn->addWidget(input);
    m_navigator->push(detail, named(QStringLiteral("/detail")));
    input->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(input->hasFocus());
    QVERIFY(m_navigator->maybePop());
    QTRY_VERIFY(opener->hasFocus());
    // A page whose opener is gone keeps whatever focus it gets.
    m_navigator->push(page(QStringLiteral("/other")), named(QStringLiteral("/other")));
    // The opener dies while its page is covered. The navigator may have remembered it, and must
    // not touch a deleted widget when the page comes back.
    delete opener;
    QVERIFY(m_navigator->maybePop());
    QCoreApplication::processEvents();
    QVERIFY(home->isVisible());
  }

  // A pop-up over the page takes Escape itself; the page beneath does not go back with it. Of two
  // back controls the one nearest to the focus is pressed.
  void escapeClosesAPopupBeforeThePageGoesBack() {
    FocusRing::install();
    auto *detail = new QWidget;
    auto *column = new QVBoxLayout(detail);
    auto *pageBack = new QPushButton(QStringLiteral("返回"), detail);
    setBackControl(pageBack);
    connect(pageBack, &QPushButton::clicked, m_navigator, [this] { m_navigator->maybePop(); });
    auto *form = new QWidget(detail);
    auto *formColumn = new QVBoxLayout(form);
    auto *formBack = new QPushButton(QStringLiteral("返回单位列表"), form);
    setBackControl(formBack);
    int formBacks = 0;
    // Besides counting, the handler hides the form and with it the inner back control, so the next
    // Escape has to find the outer one.
    connect(formBack, &QPushButton::clicked, form, [&formBacks, form] {
      ++formBacks;
      form->hide();
    });
    auto *input = new QLineEdit(form);
    formColumn->addWidget(input);
    formColumn->addWidget(formBack);
    column->addWidget(pageBack);
    column->addWidget(form);
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    m_navigator->push(detail, named(QStringLiteral("/detail")));
    QTRY_VERIFY(input->isVisible());

    auto *content = new QWidget;
    auto *sheetColumn = new QVBoxLayout(content);
    auto *sheetInput = new QLineEdit(content);
    sheetColumn->addWidget(sheetInput);
    // The sheet is opened from the form's input, so a key that leaked through the sheet would
    // reach the form or the page beneath.
    auto sheet = start(BottomSheet::show(input, content));
    QTRY_COMPARE(QApplication::focusWidget(), sheetInput);
    QTest::keyClick(sheetInput, Qt::Key_Escape);
    QTRY_VERIFY(sheet.done());
    // One Escape closed the sheet alone: the detail page is still there and the form's back
    // control was not pressed.
    QCOMPARE(m_navigator->depth(), 2);
    QCOMPARE(formBacks, 0);

    input->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(input->hasFocus());
    // From this input the form's back control is nearer than the page's, so the form closes and
    // the page stays.
    QTest::keyClick(input, Qt::Key_Escape);
    QTRY_COMPARE(formBacks, 1);
    QCOMPARE(m_navigator->depth(), 2);
    // The form is hidden by now, so the page's own back control answers: the depth falls to 1 and
    // the form's counter stays at 1.
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QTRY_COMPARE(m_navigator->depth(), 1);
    QCOMPARE(formBacks, 1);
  }

  // ---- Line icons ----

  // Every line icon draws something in its own colour, within its box, and no two alike (an icon the
  // painter does not know comes out blank; one drawn off the 24-unit grid spills or is cut).
  void everyLineIconPaintsItsOwnMark() {
    const QColor ink(Qt::black);
    QList<QImage> seen;
    // The loop relies on the enum running without gaps from Building to Send. An icon added
    // outside that range is not painted here until the bounds are moved.
    for (int value = int(Icon::Building); value <= int(Icon::Send); ++value) {
      // The icon gets a 24-pixel box in the middle of 48, which leaves 12 pixels around it where
      // stray strokes show up. One grid unit is one pixel.
      QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      paintLineIcon(painter, QRectF(12, 12, 24, 24), Icon(value), ink);
      // The painter has to finish before the image is read and compared.
      painter.end();
      int inked = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          // Pixels with the faintest ink count, the soft edges of antialiasing included.
          if (qAlpha(image.pixel(x, y)) == 0) continue;
          ++inked;
          // The 1.8-unit pen may reach a unit past the grid's edge, never more.
          QVERIFY2(x >= 10 && x < 38 && y >= 10 && y < 38, qPrintable(QStringLiteral("icon %1 at %2,%3").arg(value).arg(x).arg(y)));
        }
      }
      QVERIFY2(inked > 20, qPrintable(QStringLiteral("icon %1 is blank").arg(value)));
      // Compares the new image with each one before it, pixel for pixel, so two icons that share a
      // drawing are caught wherever they stand in the enum.
      for (qsizetype other = 0; other < seen.size(); ++other) {
        QVERIFY2(seen.at(other) != image, qPrintable(QStringLiteral("icons %1 and %2 look alike").arg(other).arg(value)));
      }
      seen.append(image);
    }
    QCOMPARE(lineIcon(Icon::Send, ink, 24).pixmap(24, 24).isNull(), false);
  }

  // ---- Buttons, fields, check box, state view ----

  void buttonKeepsItsIconApartFromItsLabel() {
    Button button(QStringLiteral("登录"), ButtonVariant::Filled);
    QCOMPARE(button.property(kVariantProperty).toString(), QStringLiteral("filled"));
    const int plain = button.sizeHint().width();
    button.setIcon(glyphIcon(Glyph::Check, Qt::white, 18));
    // The icon must add its own 18 pixels and the gap to the width. With less, it would take room
    // from the label.
    QVERIFY(button.sizeHint().width() >= plain + 18 + tokens::kButtonIconGap);
    QCOMPARE(button.sizeHint().height(), tokens::kButtonMinHeight);
    button.setSize(ButtonSize::Large);
    QCOMPARE(button.sizeHint().height(), tokens::kButtonLargeHeight);
    // A busy button is disabled but keeps its label as the accessible name, so a screen reader
    // still says which button is working.
    button.setBusy(true);
    QVERIFY(!button.isEnabled());
    QCOMPARE(button.accessibleName(), QStringLiteral("登录"));
    button.setBusy(false);
    QVERIFY(button.isEnabled());
  }

  void fieldErrorsClearWhenTheInputChanges() {
    FormField field(QStringLiteral("phone"), QStringLiteral("手机号"));
    field.show();
    field.setError(QStringLiteral("请输入正确的11位手机号"));
    // isVisibleTo() asks whether the label would be visible within the field, so the answer does
    // not depend on the state of the window around it.
    QVERIFY(field.findChild<QLabel *>(QStringLiteral("phone-error"))->isVisibleTo(&field));
    // Text set by the program keeps the message; the user's edit clears it.
    field.setText(QStringLiteral("1380"));
    QCOMPARE(field.error(), QStringLiteral("请输入正确的11位手机号"));
    // A key press makes the line edit report an edit by the user, which setText() does not. That
    // difference decides whether the message is cleared.
    QTest::keyClick(field.input(), '1');
    QCOMPARE(field.error(), QString());
    QVERIFY(!field.findChild<QLabel *>(QStringLiteral("phone-error"))->isVisibleTo(&field));
  }

  void passwordEyeSitsInsideTheField() {
    PasswordField field(QStringLiteral("pw"), QStringLiteral("密码"));
    field.show();
    QToolButton *eye = field.findChild<QToolButton *>(QStringLiteral("pw-visibility"));
    QVERIFY(eye);
    // The eye is a child of the line edit itself, not a neighbour beside it, so it moves with the
    // input and lies within its frame.
    QCOMPARE(eye->parentWidget(), field.input());
    QCOMPARE(field.input()->echoMode(), QLineEdit::Password);
    eye->click();
    QVERIFY(!field.isPasswordHidden());
    QCOMPARE(field.input()->echoMode(), QLineEdit::Normal);
  }

  void codeFieldFollowsItsCountdown() {
    // With a clock that does not follow real time the countdown stands still during the checks, so
    // the text reads exactly 60 seconds. The clock is declared before the field so that it
    // outlives it.
    veltro::async::FakeClock clock;
    CodeField field(QStringLiteral("code"), QStringLiteral("验证码"), QStringLiteral("code-send"), clock);
    Button *send = field.sendButton();
    QCOMPARE(send->objectName(), QStringLiteral("code-send"));
    QCOMPARE(send->text(), QStringLiteral("发送验证码"));
    // Sending and the countdown are two separate reasons for the button to be off: the request is
    // under way, or a new one is not allowed yet.
    field.setSending(true);
    QVERIFY(!send->isEnabled());
    field.setSending(false);
    field.countdown().start();
    QCOMPARE(send->text(), QStringLiteral("60s 后重发"));
    QVERIFY(!send->isEnabled());
    field.countdown().stop();
    QVERIFY(send->isEnabled());

    // Pressed from the keyboard, the button hands the focus to the code input, not past the field.
    m_window->show();
    QApplication::setActiveWindow(m_window.get());
    // Focus needs a visible, active window, so the field moves into the page for this part.
    // Changing the parent hides a widget, hence the show() that follows.
    field.setParent(m_navigator->currentPage());
    field.show();
    send->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(send->hasFocus());
    // Sending disables the button that has the focus. Qt would pass the focus to the next widget
    // in the tab order, so the field has to direct it to its own input.
    field.setSending(true);
    QVERIFY(field.input()->hasFocus());
    field.setSending(false);
    // The field is a local object, so it is taken out of the page again and is not left for a
    // parent to delete.
    field.setParent(nullptr);
  }

  void checkBoxTogglesAndAsksForItsText() {
    CheckBox box(QStringLiteral("我已阅读并同意以下协议"));
    QVERIFY(box.sizeHint().width() > box.fontMetrics().horizontalAdvance(box.text()) + tokens::kCheckBoxSize);
    QVERIFY(box.sizeHint().height() >= tokens::kCheckBoxSize);
    box.show();
    // The click lands near the right end, over the text and far from the box, so the whole widget
    // has to work as the target.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 4, box.height() / 2));
    QVERIFY(box.isChecked());
  }

  void stateViewShowsEachState() {
    auto *content = new QLabel(QStringLiteral("列表"));
    StateView view(QStringLiteral("things"), content);
    QCOMPARE(view.state(), StateView::State::Content);
    QVERIFY(content->isVisibleTo(&view));
    view.showLoading();
    // The parts of the view are named after the prefix given to the constructor, here
    // "things-loading" and later "things-retry".
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("things-loading"))->isVisibleTo(&view));
    view.showEmpty(QStringLiteral("暂无内容"));
    QCOMPARE(view.message(), QStringLiteral("暂无内容"));
    view.showError(QStringLiteral("加载失败"));
    QCOMPARE(view.message(), QStringLiteral("加载失败"));
    QSignalSpy retry(&view, &StateView::retryRequested);
    // The view does not load anything itself; the button asks for another try through a signal,
    // once per click.
    view.findChild<QPushButton *>(QStringLiteral("things-retry"))->click();
    QCOMPARE(retry.size(), 1);
  }

  // The row view follows its model row by row: the rows that stay are the same widgets.
  void modelRowViewFollowsRows() {
    QStringListModel model(QStringList{QStringLiteral("甲"), QStringLiteral("乙")});
    // Watches the model's signals throughout the test and reports a break of the model rules as a
    // test failure. A fault in the view can then be told from one in the model.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    ModelRowView view(&model);
    int made = 0;
    // The factory makes an empty row and the updater fills it. Keeping the two apart lets a
    // changed text reuse its widget.
    view.setRowFactory([&made](const QModelIndex &, QWidget *parent) {
      ++made;
      return new QLabel(parent);
    });
    view.setRowUpdater([](QWidget *row, const QModelIndex &index) { static_cast<QLabel *>(row)->setText(index.data().toString()); });
    QCOMPARE(view.rowCount(), 2);
    // The view got its model before it had a factory or an updater. Both rows are made once, and
    // setting the updater afterwards does not make them again.
    QCOMPARE(made, 2);
    // Remembers the widget of "乙" by its address, to follow it while rows come and go above it.
    QWidget *second = view.rowWidget(1);
    // Inserts an empty row on top. The text arrives with setData() in a second step, so the view
    // has to handle the change signal and not just the insertion.
    model.insertRows(0, 1);
    model.setData(model.index(0), QStringLiteral("丙"));
    QCOMPARE(view.rowCount(), 3);
    QCOMPARE(made, 3);
    // "乙" moved from row 1 to row 2 and kept its widget, so input or focus in a row would survive
    // an insertion above it.
    QCOMPARE(view.rowWidget(2), second);
    QCOMPARE(static_cast<QLabel *>(view.rowWidget(0))->text(), QStringLiteral("丙"));
    // Removes "甲", now the middle row. "乙" moves back to row 1, still with the same widget.
    model.removeRows(1, 1);
    QCOMPARE(view.rowCount(), 2);
    QCOMPARE(view.rowWidget(1), second);
  }

  void layoutWalkerFindsClippedTextAndOverlaps() {
    QWidget page;
    page.resize(300, 200);
    auto *label = new QLabel(QStringLiteral("一段不会换行而且很长很长的说明文字"), &page);
    // The text needs far more than 40 pixels and the label does not wrap, so it is cut.
    label->setGeometry(0, 0, 40, 20);
    auto *a = new QPushButton(QStringLiteral("甲"), &page);
    auto *b = new QPushButton(QStringLiteral("乙"), &page);
    a->setGeometry(0, 100, 120, 40);
    // The first button covers x from 0 to 119 and y from 100 to 139; this one starts at 60 and
    // 110, inside that area.
    b->setGeometry(60, 110, 120, 40);
    page.show();
    const QList<veltro::test::LayoutFault> faults = veltro::test::layoutFaults(&page);
    QStringList kinds;
    for (const auto &f : faults) kinds << f.kind;
    QVERIFY(kinds.contains(QStringLiteral("clipped")));
    QVERIFY(kinds.contains(QStringLiteral("overlap")));
    label->setGeometry(0, 0, 290, 30);
    // At 130 the button starts to the right of the first one's last column, 119. With the label
    // widened as well, the same walker must find nothing wrong.
    b->move(130, 100);
    VERIFY_LAYOUT(&page);
  }

  // ---- Bottom sheets ----

  void bottomSheetsAreAwaitedAndDismissible() {
    m_window->show();
    auto *content = new QPushButton(QStringLiteral("账号 A"));
    content->setObjectName(QStringLiteral("sheet-choice"));
    // The content closes its own sheet and passes the value that the waiting caller receives.
    QObject::connect(content, &QPushButton::clicked, content, [content] { BottomSheet::close(content, QStringLiteral("a")); });
    auto chosen = start(BottomSheet::show(m_navigator->currentPage(), content));
    QVERIFY(m_navigator->currentRoute()->isPopup());
    QTest::mouseClick(content, Qt::LeftButton);
    QTRY_VERIFY(chosen.done());
    QCOMPARE(chosen.value->value().toString(), QStringLiteral("a"));
    QVERIFY(m_navigator->currentRoute()->isPage());

    auto dismissed = start(BottomSheet::show(m_navigator->currentPage(), new QLabel(QStringLiteral("x"))));
    auto *overlay = m_navigator->findChild<QWidget *>(QStringLiteral("modal-overlay"));
    QVERIFY(overlay);
    // A sheet lies at the bottom, so a point near the top left corner hits the overlay.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(dismissed.done());
    // A dismissed sheet gives an invalid QVariant, which a caller can tell from each value that a
    // choice would pass.
    QVERIFY(!dismissed.value->value().isValid());
  }

  // ---- Snack bars ----

  void snackBarsQueueInOrder() {
    m_window->show();
    QWidget *anchor = m_navigator->currentPage();
    SnackBarOptions quick;
    // Short enough for three messages to run through in a moment; the default is checked
    // separately on the next line.
    quick.duration = std::chrono::milliseconds(60);
    QCOMPARE(snackBarDuration(SnackBarOptions()), std::chrono::milliseconds(4000));
    SnackBarHost *host = SnackBarHost::of(anchor);
    QSignalSpy shown(host, &SnackBarHost::shown);
    showSnackBar(anchor, QStringLiteral("第一条"), quick);
    showSnackBar(anchor, QStringLiteral("第二条"), quick);
    showSnackBar(anchor, QStringLiteral("第三条"), quick);
    QCOMPARE(currentSnackBarText(anchor), QStringLiteral("第一条"));
    // The first message goes on screen at once and does not count as queued, so two of the three
    // are waiting.
    QCOMPARE(host->queuedCount(), 2);
    QTRY_COMPARE(currentSnackBarText(anchor), QStringLiteral("第二条"));
    QTRY_COMPARE(currentSnackBarText(anchor), QStringLiteral("第三条"));
    QTRY_COMPARE(currentSnackBarText(anchor), QString());
    QCOMPARE(shown.count(), 3);
    // The bar sits at the bottom centre of the window.
  }

  void snackBarActionRunsAfterClosing() {
    m_window->show();
    QWidget *anchor = m_navigator->currentPage();
    int ran = 0;
    SnackBarOptions options;
    options.actionLabel = QStringLiteral("查看");
    options.onAction = [&ran, anchor] {
      // This check runs at the moment of the action: its own bar must be closed by then and the
      // next message not shown yet, so an action may itself show a snack bar.
      QCOMPARE(currentSnackBarText(anchor), QString());
      ++ran;
    };
    showSnackBar(anchor, QStringLiteral("已保存"), options);
    showSnackBar(anchor, QStringLiteral("下一条"));
    auto *bar = m_window->findChild<SnackBar *>(QStringLiteral("snack-bar"));
    QVERIFY(bar);
    const QRect geometry = bar->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a window 700
    // high with a margin of 16 it has to be 683.
    QCOMPARE(geometry.bottom(), m_window->height() - 16 - 1);
    // Halving odd widths in whole pixels can move the centre by one.
    QVERIFY(std::abs(geometry.center().x() - m_window->width() / 2) <= 1);
    QTest::mouseClick(bar->actionButton(), Qt::LeftButton);
    // The action runs within the click itself, so no waiting is needed here; the next message may
    // take a moment and is polled for.
    QCOMPARE(ran, 1);
    QTRY_COMPARE(currentSnackBarText(anchor), QStringLiteral("下一条"));
    clearSnackBars(anchor);
    QCOMPARE(currentSnackBarText(anchor), QString());
  }

  void snackBarsOfADialogWindowGoToItsParentWindow() {
    m_window->show();
    QDialog dialog(m_window.get());
    dialog.show();
    // A bar inside the dialog would vanish when the dialog closes, so the message has to turn up
    // in the window that owns it.
    showSnackBar(&dialog, QStringLiteral("来自对话框"));
    QCOMPARE(currentSnackBarText(m_navigator), QStringLiteral("来自对话框"));
    clearSnackBars(m_navigator);
  }

  void snackBarDurations_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("given");  // -1: none
    QTest::addColumn<int>("expected");  // 0: until used or closed
    QTest::newRow("a message") << QString() << -1 << 4000;
    QTest::newRow("a message with an action") << QStringLiteral("撤销") << -1 << 0;
    QTest::newRow("an action for a given time") << QStringLiteral("撤销") << 2000 << 2000;
    QTest::newRow("a message for a given time") << QString() << 1200 << 1200;
  }
  void snackBarDurations() {
    QFETCH(QString, action);
    QFETCH(int, given);
    QFETCH(int, expected);
    SnackBarOptions options;
    options.actionLabel = action;
    // A value of -1 leaves the duration unset, so the default for the kind of message applies:
    // 4000 for plain text, and 0, meaning no time limit, once there is an action.
    if (given >= 0) options.duration = std::chrono::milliseconds(given);
    QCOMPARE(snackBarDuration(options).count(), expected);
  }

  void aSnackBarWithAnActionWaitsForTheUser() {
    m_window->show();
    QWidget *anchor = m_navigator->currentPage();
    SnackBarOptions options;
    options.actionLabel = QStringLiteral("使用审核码");
    options.onAction = [] {};
    QElapsedTimer shownFor;
    // Started before the bar is shown, so the time measured can never be shorter than the time the
    // bar was really up.
    shownFor.start();
    showSnackBar(anchor, QStringLiteral("额度不足"), options);
    auto *bar = m_window->findChild<SnackBar *>(QStringLiteral("snack-bar"));
    QVERIFY(bar);
    // It can be closed without being used.
    QVERIFY(bar->findChild<QToolButton *>(QStringLiteral("snack-bar-close")));
    // Waits half a second longer than a plain message stays, so a bar that followed the usual
    // limit would be gone.
    QTest::qWait(int(tokens::kSnackBarDuration.count()) + 500);
    QCOMPARE(currentSnackBarText(anchor), QStringLiteral("额度不足"));
    // A later message waits for it, but not for ever.
    showSnackBar(anchor, QStringLiteral("下一条"));
    QTest::qWait(1000);
    QCOMPARE(currentSnackBarText(anchor), QStringLiteral("额度不足"));
    // The waiting message may push the bar away once the minimum time of a bar with an action has
    // passed. The check after this one makes sure that it did not go sooner.
    QTRY_COMPARE_WITH_TIMEOUT(currentSnackBarText(anchor), QStringLiteral("下一条"), 8000);
    QVERIFY2(shownFor.elapsed() >= tokens::kSnackBarActionMinimum.count(), qPrintable(QString::number(shownFor.elapsed())));
    clearSnackBars(anchor);
  }

  void aSnackBarKeepsClearOfTheControlsBelowIt() {
    QWidget window;
    window.resize(800, 600);
    auto *add = new QPushButton(QStringLiteral("+"), &window);
    add->setObjectName(QStringLiteral("composer-add"));
    add->setGeometry(380, 540, 40, 40);  // where a centred bar would sit
    auto *far = new QPushButton(QStringLiteral("发送"), &window);
    // This one is off to the right and halfway up, so it must not push the bar upwards.
    far->setGeometry(740, 300, 40, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    showSnackBar(&window, QStringLiteral("此设备不支持语音"));
    auto *bar = window.findChild<SnackBar *>(QStringLiteral("snack-bar"));
    QVERIFY(bar);
    veltro::test::settle();
    QVERIFY2(!bar->geometry().intersects(add->geometry()),
             qPrintable(QStringLiteral("bar %1,%2 %3x%4").arg(bar->x()).arg(bar->y()).arg(bar->width()).arg(bar->height())));
    // Clear of the button means above it. The next check keeps the bar from jumping to the top
    // half just to find free room.
    QVERIFY(bar->geometry().bottom() < add->y());
    QVERIFY(bar->geometry().bottom() > window.height() / 2);  // still at the bottom of the page
    // Without a control there the bar goes back to the bottom.
    add->hide();
    // The one-pixel change sends the window a resize, and with it a reason to place the bar again;
    // the expected position is computed from the new height.
    window.resize(800, 601);
    QTRY_COMPARE(bar->geometry().bottom(), window.height() - tokens::kSnackBarMargin - 1);
    clearSnackBars(&window);
  }

  // ---- Wrapping text ----

  void aWrappingLabelShowsAllOfItsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::newRow("a question") << QStringLiteral("COD 排放限值是多少？") << 120;
    QTest::newRow("a path") << QStringLiteral("/srv/archive/2026/环评/报告/第三章/附件/监测数据汇总表_最终版_v12.xlsx") << 200;
    // A run without spaces offers no place to break between words, so the label has to break
    // inside it.
    QTest::newRow("a run of 3000 characters") << QString(3000, QLatin1Char('x')) << 300;
    QTest::newRow("lines") << QStringLiteral("第一行\n第二行") << 400;
  }
  void aWrappingLabelShowsAllOfItsText() {
    QFETCH(QString, text);
    QFETCH(int, width);
    // A bubble aligned right in a column of a fixed width, as the chats lay out a question.
    QWidget row;
    row.setFixedWidth(width);
    auto *column = new QVBoxLayout(&row);
    column->setContentsMargins(0, 0, 0, 0);
    auto *label = new WrappingLabel(&row);
    label->setContentsMargins(14, 10, 14, 10);
    label->setText(text);
    column->addWidget(label, 0, Qt::AlignRight);
    // Gives the row exactly the height the layout asks for at this width, so a label that reports
    // too little gets too little and is caught below.
    row.resize(width, column->totalHeightForWidth(width));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QVERIFY(label->width() <= width);
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 high, needs %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    // As many lines as the text needs across the room it has, at least.
    const QFontMetrics metrics(label->font());
    // The room for the text is the label without its margins of 14 on each side: at most 92 of the
    // 120 pixels in the first row.
    const int room = label->contentsRect().width();
    int needed = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
      // A lower bound: text 250 wide in a room of 92 needs at least ceil(2.7), so 3 lines, and
      // breaking at words can only add to that. An empty line still counts as one.
      needed += std::max(1, int(std::ceil(double(metrics.horizontalAdvance(line)) / room)));
    }
    QVERIFY2(label->contentsRect().height() >= needed * metrics.lineSpacing() - 2,
             qPrintable(QStringLiteral("%1 px for %2 lines").arg(label->contentsRect().height()).arg(needed)));
    VERIFY_LAYOUT(&row);
    // A short text keeps to one line and is no wider than itself.
    label->setText(QStringLiteral("好"));
    // Lays the row out again right away instead of waiting for the posted layout request.
    column->activate();
    QVERIFY(label->sizeHint().width() < width);
    // The 20 stands for the margins above and below, 10 each. What is left is less than two lines,
    // so the text takes one.
    QVERIFY(label->heightForWidth(width) < 2 * metrics.height() + 20);
  }

  void aWrappingLabelCopiesWhatIsSelected() {
    WrappingLabel label;
    label.setText(QStringLiteral("路径 /a/b/c.txt"));
    label.resize(label.sizeHint());
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));
    // A double click takes the whole text, spaces included, and not just the word under the
    // pointer.
    QTest::mouseDClick(&label, Qt::LeftButton);
    QCOMPARE(label.selectedText(), QStringLiteral("路径 /a/b/c.txt"));
    label.setFocus();
    QTest::keyClick(&label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("路径 /a/b/c.txt"));
    // A drag from the start selects the first characters.
    QTest::mousePress(&label, Qt::LeftButton, {}, label.contentsRect().topLeft() + QPoint(0, 4));
    // The drag ends where the first two characters end, measured with the label's own font, so
    // exactly these two are selected. The 4 pixels down keep the pointer inside the first line.
    QTest::mouseMove(&label, label.contentsRect().topLeft() + QPoint(label.fontMetrics().horizontalAdvance(QStringLiteral("路径")), 4));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, label.contentsRect().topLeft() + QPoint(label.fontMetrics().horizontalAdvance(QStringLiteral("路径")), 4));
    QCOMPARE(label.selectedText(), QStringLiteral("路径"));
  }

  // ---- Content keeps its room ----

  void aLowWindowScrollsTheHeaderAwayRatherThanTheContent_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("scrolls");
    // At 600 the bar leaves 536 and the five headers take 280, so at most 256 are left for a list
    // that needs 300: the page has to scroll. At 1000 the same sum leaves 656 before spacing and
    // margins, enough for 500.
    QTest::newRow("800x600") << 600 << true;
    QTest::newRow("1280x1000") << 1000 << false;
  }
  void aLowWindowScrollsTheHeaderAwayRatherThanTheContent() {
    QFETCH(int, height);
    QFETCH(bool, scrolls);
    QWidget window;
    auto *root = new QVBoxLayout(&window);
    root->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QLabel(QStringLiteral("文件"));
    bar->setFixedHeight(64);
    root->addWidget(bar);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    for (int i = 0; i < 5; ++i) {
      auto *header = new QLabel(QStringLiteral("筛选 %1").arg(i));
      header->setFixedHeight(56);
      column->addWidget(header);
    }
    auto *list = new QListView;
    list->setObjectName(QStringLiteral("content"));
    // The stretch gives the list whatever the headers leave over, so without a minimum it would be
    // the part that shrinks.
    column->addWidget(list, 1);
    auto *area = new ContentRoomArea(page, list, &window);
    root->addWidget(area, 1);
    window.resize(800, height);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    veltro::test::settle();
    QVERIFY2(list->height() >= height / 2, qPrintable(QString::number(list->height())));
    // A maximum above 0 means there is something to scroll to. In the high window the area must
    // behave like a plain page.
    QCOMPARE(area->verticalScrollBar()->maximum() > 0, scrolls);
  }

  // A list as high as its rows in a page that scrolls: the current row is brought into the page's
  // view, going down and back up.
  void aCurrentRowStaysInThePageView() {
    QScrollArea area;
    area.setWidgetResizable(true);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *header = new QLabel(QStringLiteral("排口与设备"));
    // Higher than the 300-pixel area, so the list starts wholly out of view.
    header->setFixedHeight(400);
    column->addWidget(header);
    auto *list = new QListView;
    QStringList names;
    for (int i = 0; i < 30; ++i) names << QStringLiteral("设备 %1").arg(i);
    // A view does not own its model, so the list is passed to it as the parent.
    list->setModel(new QStringListModel(names, list));
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As high as all 30 rows and the frame together, so the list never scrolls by itself. Its own
    // scrolling to the current row has no effect, and the page has to move.
    list->setFixedHeight(30 * list->sizeHintForRow(0) + 2 * list->frameWidth());
    column->addWidget(list);
    area.setWidget(page);
    // Connected after setModel(), since setting a model gives the view a new selection model and
    // would leave an earlier connection on the old one.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, list,
            [list](const QModelIndex &current) { keepRowInPageView(list, current); });
    area.resize(400, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    veltro::test::settle();
    const auto inView = [&](int row) {
      const QRect rect = list->visualRect(list->model()->index(row, 0));
      // Carries the row's rectangle from the list's viewport over to the page's. contains() then
      // asks for the whole row, so one that is half visible does not pass.
      const QRect mapped(list->viewport()->mapTo(area.viewport(), rect.topLeft()), rect.size());
      return area.viewport()->rect().contains(mapped);
    };
    QVERIFY(!inView(29));
    list->setCurrentIndex(list->model()->index(29, 0));
    QVERIFY(inView(29));
    list->setCurrentIndex(list->model()->index(0, 0));
    QVERIFY(inView(0));
    // Row 0 starts below the 400-pixel header, so showing it does not need the top of the page;
    // jumping there would give 0.
    QVERIFY(area.verticalScrollBar()->value() > 0);
  }

  // ---- Lifecycle ----

  void lifecycleFollowsTheWindow() {
    AppLifecycle &lifecycle = AppLifecycle::instance();
    // Sets a known starting point, since the object is shared by the whole process.
    lifecycle.setMainWindow(nullptr);
    QCOMPARE(lifecycle.state(), AppLifecycle::State::Detached);
    QSignalSpy changes(&lifecycle, &AppLifecycle::stateChanged);
    lifecycle.setMainWindow(m_window.get());
    QCOMPARE(lifecycle.state(), AppLifecycle::State::Hidden);  // not shown yet
    m_window->show();
    // A window can be visible without being active, and Resumed is expected of the active one, so
    // the test asks for activation as well.
    m_window->activateWindow();
    QTRY_COMPARE(lifecycle.state(), AppLifecycle::State::Resumed);
    QVERIFY(lifecycle.isForeground());
    m_window->showMinimized();
    QTRY_COMPARE(lifecycle.state(), AppLifecycle::State::Hidden);
    QVERIFY(!lifecycle.isForeground());
    m_window->showNormal();
    m_window->activateWindow();
    QTRY_COMPARE(lifecycle.state(), AppLifecycle::State::Resumed);
    m_window->hide();
    QTRY_COMPARE(lifecycle.state(), AppLifecycle::State::Hidden);
    // The window is taken out of the unique_ptr and deleted by hand, so cleanup() finds nothing
    // left to free. The lifecycle is not told and has to notice the destruction itself.
    QWidget *window = m_window.release();
    delete window;
    QTRY_COMPARE(lifecycle.state(), AppLifecycle::State::Detached);
    // The states checked above make six changes: Hidden, Resumed, Hidden, Resumed, Hidden and
    // Detached. The bound is lower and open upwards, as a window system may add or merge steps.
    QVERIFY(changes.count() >= 5);
  }

  void lifecycleOverrideEmitsLikeARealChange() {
    AppLifecycle &lifecycle = AppLifecycle::instance();
    QSignalSpy changes(&lifecycle, &AppLifecycle::stateChanged);
    lifecycle.setStateOverride(AppLifecycle::State::Inactive);
    QCOMPARE(lifecycle.state(), AppLifecycle::State::Inactive);
    // Inactive still counts as being in the foreground, unlike Hidden: the window is there but
    // another one has the input.
    QVERIFY(lifecycle.isForeground());
    // Setting the same state again is no change and sends no signal, so the count stays at 1.
    lifecycle.setStateOverride(AppLifecycle::State::Inactive);
    QCOMPARE(changes.count(), 1);
    // Removing the override brings back the real state, which differs from Inactive here and so
    // sends the second signal. It also keeps the forced state from reaching later tests.
    lifecycle.setStateOverride(std::nullopt);
    QCOMPARE(changes.count(), 2);
  }

  // ---- Breakpoints ----

  void widthClasses_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");
    // The rows take the last width of one class and the first of the next: 599 is still Compact
    // and 600 already Medium, so a lower bound belongs to its class.
    QTest::newRow("0") << 0 << int(WidthClass::Compact);
    QTest::newRow("599") << 599 << int(WidthClass::Compact);
    QTest::newRow("600") << 600 << int(WidthClass::Medium);
    QTest::newRow("839") << 839 << int(WidthClass::Medium);
    QTest::newRow("840") << 840 << int(WidthClass::Expanded);
    QTest::newRow("1199") << 1199 << int(WidthClass::Expanded);
    QTest::newRow("1200") << 1200 << int(WidthClass::Large);
  }
  void widthClasses() {
    QFETCH(int, width);
    QFETCH(int, expected);
    QCOMPARE(int(widthClassFor(width)), expected);
  }

  void breakpointWatcherEmitsOnlyOnCrossing() {
    QWidget widget;
    widget.resize(500, 100);
    // A visible widget gets its resize events at once, whereas a hidden one would get them when it
    // is shown, too late for the checks here.
    widget.show();
    BreakpointWatcher watcher(&widget);
    QSignalSpy spy(&watcher, &BreakpointWatcher::widthClassChanged);
    widget.resize(590, 100);
    widget.resize(600, 100);
    widget.resize(700, 100);
    widget.resize(1300, 100);
    // Of the four resizes two cross into another class: 590 to 600 gives Medium, and 700 to 1300
    // gives Large. The second passes over Expanded without a signal of its own.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).value<WidthClass>(), WidthClass::Medium);
    QCOMPARE(watcher.widthClass(), WidthClass::Large);
  }

  // ---- Chips, segments, flow ----

  void singleChoiceChipRowKeepsOneSelected() {
    ChipRow row;
    row.setSelectionMode(ChipRow::SelectionMode::Single);
    Chip *a = row.addChip(Chip::Kind::Choice, QStringLiteral("全部"), 1, QStringLiteral("chip-all"));
    Chip *b = row.addChip(Chip::Kind::Choice, QStringLiteral("待办"), 2, QStringLiteral("chip-todo"));
    row.show();
    QSignalSpy changed(&row, &ChipRow::selectionChanged);
    QTest::mouseClick(a, Qt::LeftButton);
    QCOMPARE(row.selectedValues(), QVariantList{1});
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(row.selectedValues(), QVariantList{2});
    QVERIFY(!a->isSelected());
    {
      // The style sheet's chosen look follows the choice (the chips are polished again).
      applyThemeTo(&row, Theme::current());
      // Reads one pixel 6 in from the left at half height, where the chip shows its background and
      // not its text.
      const auto fill = [](Chip *chip) { return chip->grab().toImage().pixelColor(6, chip->height() / 2); };
      const QColor chosen = fill(b);
      QVERIFY(fill(a) != chosen);
      QTest::mouseClick(a, Qt::LeftButton);
      QCOMPARE(fill(a), chosen);
      QVERIFY(fill(b) != chosen);
      QTest::mouseClick(b, Qt::LeftButton);
      // The look is checked after the choice moved to the other chip and back, so a chip polished
      // only when it is first shown would fail.
      QCOMPARE(fill(b), chosen);
    }
    QTest::mouseClick(b, Qt::LeftButton);  // a chosen chip stays chosen
    QCOMPARE(row.selectedValues(), QVariantList{2});
    row.setEmptySelectionAllowed(true);
    // The click that had no effect a moment ago now clears the choice, as the row may be empty.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(row.selectedValues(), QVariantList{});
    QVERIFY(changed.count() >= 3);
    // Two values given to a row with single choice: the first one is kept.
    row.setSelectedValues({1, 2});
    QCOMPARE(row.selectedValues(), QVariantList{1});
  }

  void filterChipsToggleAndShowACheck() {
    Chip chip(Chip::Kind::Filter, QStringLiteral("仅看我的"));
    chip.show();
    const int plain = chip.sizeHint().width();
    QTest::mouseClick(&chip, Qt::LeftButton);
    QVERIFY(chip.isSelected());
    // The state is also kept as a dynamic property, which is what a style sheet selector can
    // match.
    QCOMPARE(chip.property("selected").toBool(), true);
    // The check mark gets room of its own, so the chip grows instead of covering its label.
    QVERIFY(chip.sizeHint().width() > plain);
    QTest::mouseClick(&chip, Qt::LeftButton);
    QVERIFY(!chip.isSelected());
    Chip input(Chip::Kind::Input, QStringLiteral("标签"));
    QSignalSpy deleted(&input, &Chip::deleteRequested);
    input.show();
    QTest::mouseClick(input.deleteButton(), Qt::LeftButton);
    QCOMPARE(deleted.count(), 1);
  }

  void segmentedButtonSelection_data() {
    QTest::addColumn<bool>("multi");
    QTest::addColumn<bool>("allowEmpty");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("single switches") << false << false << QStringList{"a", "b"} << QStringList{"b"};
    QTest::newRow("single keeps one") << false << false << QStringList{"a", "a"} << QStringList{"a"};
    QTest::newRow("single may clear") << false << true << QStringList{"a", "a"} << QStringList{};
    // Clicked as c, then a, but reported as a, c: the selection follows the order of the segments
    // and not that of the clicks.
    QTest::newRow("multi in segment order") << true << false << QStringList{"c", "a"} << QStringList{"a", "c"};
    // The second click would empty the selection, which is not allowed here, so the last chosen
    // segment stays on even with multiple choice.
    QTest::newRow("multi keeps last") << true << false << QStringList{"a", "a"} << QStringList{"a"};
    QTest::newRow("multi may clear") << true << true << QStringList{"a", "a"} << QStringList{};
  }
  void segmentedButtonSelection() {
    QFETCH(bool, multi);
    QFETCH(bool, allowEmpty);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, expected);
    SegmentedButton segments({{QStringLiteral("a"), QStringLiteral("甲"), {}, {}, true},
                              {QStringLiteral("b"), QStringLiteral("乙"), {}, {}, true},
                              {QStringLiteral("c"), QStringLiteral("丙"), {}, {}, true}},
                             multi);
    segments.setObjectName(QStringLiteral("range"));
    segments.setEmptySelectionAllowed(allowEmpty);
    segments.show();
    QVERIFY(segments.button(QStringLiteral("a")));
    // The button names are built from the control's object name and the value. The name is set
    // after construction, so the control has to pass a later name on to its buttons.
    QCOMPARE(segments.button(QStringLiteral("a"))->objectName(), QStringLiteral("range-a"));
    for (const QString &value : clicks) QTest::mouseClick(segments.button(value), Qt::LeftButton);
    QCOMPARE(segments.selected(), expected);
    for (const QString &value : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
      // The style property of each segment must agree with the selection, for the segments that
      // are off as well.
      QCOMPARE(segments.button(value)->property("selected").toBool(), expected.contains(value));
    }
  }

  void flowLayoutWrapsRuns() {
    QWidget host;
    auto *flow = new FlowLayout(&host, 8, 6);
    for (int i = 0; i < 5; ++i) {
      auto *box = new QWidget;
      box->setFixedSize(100, 30);
      flow->addWidget(box);
    }
    QVERIFY(flow->hasHeightForWidth());
    QCOMPARE(flow->heightForWidth(600), 30);           // 5*100 + 4*8 = 532 fits
    // Three boxes need 3*100 + 2*8 = 316 and fit in 330, a fourth would need 424. Five boxes thus
    // make two runs: 30 + 6 + 30 = 66.
    QCOMPARE(flow->heightForWidth(330), 30 + 6 + 30);  // three per run
    // One box per run: five heights and four gaps, 150 + 24 = 174.
    QCOMPARE(flow->heightForWidth(100), 5 * 30 + 4 * 6);
    host.resize(330, 100);
    host.show();
    // The fourth box opens the second run, so it starts at the left edge, below the first height
    // and the gap: 30 + 6 = 36.
    QCOMPARE(flow->itemAt(3)->geometry().topLeft(), QPoint(0, 36));
  }

  // ---- View state ----

  void viewStateRestoresScrollWhenContentArrives() {
    ViewStateStore store;
    store.setScrollOffset(QStringLiteral("list"), QPoint(0, 400));
    QScrollArea area;
    area.resize(200, 200);
    auto *content = new QWidget;
    // At 100 high the content is smaller than the area, so there is nothing to scroll yet and the
    // saved offset cannot be applied.
    content->setFixedSize(180, 100);
    area.setWidget(content);
    area.show();
    store.bindScrollPosition(&area, QStringLiteral("list"));
    // Binding must keep the saved 400 for later. If the bar's present value of 0 were stored at
    // this point, the position would be lost before the content arrives.
    QCOMPARE(area.verticalScrollBar()->value(), 0);
    content->setFixedSize(180, 2000);  // the content loads later
    QTRY_COMPARE(area.verticalScrollBar()->value(), 400);
    // After the restore the binding works the other way: scrolling writes the new position to the
    // store.
    area.verticalScrollBar()->setValue(250);
    QCOMPARE(store.scrollOffset(QStringLiteral("list")), QPoint(0, 250));
    store.setExpanded(QStringLiteral("tree/1"), true);
    // Drops a whole group of keys by its common start, here the saved state of a tree.
    store.removeWithPrefix(QStringLiteral("tree/"));
    QVERIFY(!store.isExpanded(QStringLiteral("tree/1")));
  }

  // ---- After the next frame ----

  void afterNextFrameRunsAfterPaint() {
    QWidget widget;
    QStringList order;
    afterNextFrame(&widget, [&order] { order << QStringLiteral("first"); });
    // Two callbacks for the same frame, to show that they run in the order in which they were
    // added.
    afterNextFrame(&widget, [&order] { order << QStringLiteral("second"); });
    QCoreApplication::processEvents();
    QVERIFY(order.isEmpty());  // not shown: no frame yet
    widget.show();
    QTRY_COMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // A frameless list paints only in its viewport: that is its frame.
    QListView list;
    list.setFrameShape(QFrame::NoFrame);
    bool listed = false;
    list.show();
    // The list has painted by now and has no reason to paint again, so the callback can run only
    // if a new frame is asked for.
    QTest::qWait(50);
    afterNextFrame(&list, [&listed] { listed = true; });
    QTRY_VERIFY(listed);

    auto *doomed = new QWidget;
    bool ran = false;
    afterNextFrame(doomed, [&ran] { ran = true; });
    auto frame = start(nextFrame(doomed));
    // The widget goes before it ever had a frame. The plain callback is dropped, as it might use
    // the widget, but the awaited nextFrame() still has to resume and tells its caller by false
    // that no frame came.
    delete doomed;
    QTRY_VERIFY(frame.done());
    QCOMPARE(**frame.value, false);
    QVERIFY(!ran);
  }

 private:
  // Owns the window and through it the navigator, the pages and the pop-ups that a test opens
  // there.
  std::unique_ptr<QWidget> m_window;
  // Watches the navigator without owning it, and reads null once the window is gone.
  QPointer<Navigator> m_navigator;
};

// Provides the program's entry point for this class. The generated .moc is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
VELTRO_TEST_MAIN(KitTest)
#include "kit_test.moc"
