// The soak walk: the whole program in this process against the development service (a program of
// its own), used for a given time by a robot that acts as a user does, while the service fails on
// purpose. It picks a reachable screen (the census's list), clicks what the page shows, types into
// its fields (bad values too), presses Enter, Escape and Tab, turns the wheel, opens rows, and now
// and then signs in as the other demo account; meanwhile it sets the service's faults (delays,
// dropped and half-sent answers, 401/403/409/500, error envelopes, malformed JSON, an ended session,
// a restart) and takes the credential store away. It finds: a crash or sanitizer report, Qt's warnings
// (deleted objects, failed connections, layouts), an event loop that stalls over 250 ms, a spinner
// still turning 60 s after the service answers again, an error left on a page that 重试 reloaded
// while the service answered, typed input of a guarded editor without its local copy, a video call
// that on a machine without a camera says nothing, and memory that grows by more than a tenth
// between the 10th and the 60th minute. It also drags (lists, canvases, splitters). Every finding
// names the seed and the last 50 actions; the choices are the same for a seed.
//
//   VELTRO_SOAK_SECONDS  how long (default 180)
//   VELTRO_SOAK_SEED     the seed (default 80; "random" draws one and prints it)
//   VELTRO_SOAK_STALL_MS the longest pause of the event loop that is no finding (default 250; in the
//                        sanitizer build 3000, the pauses over 250 ms shown as notes)
//   VELTRO_SOAK_COUNT_S  how often to print the RSS, the heap in use and the live widgets by class
//                        (default every 600 s), to see what a growing RSS holds
//   VELTRO_SOAK_LEAK_KB  leaks this many KB a second on purpose, and checks the memory in a run
//                        shorter than an hour too: the check must meet a real leak (soak_leak)
#include "test_main.h"

#include "census_rules.h"
#include "program/app_program.h"

#include "account/models/agreement_consent_payload.h"
#include "account/providers/auth_provider.h"
#include "app_context.h"
#include "app_entry.h"
#include "business/widgets/business_draft_guard.h"
#include "await_task.h"
#include "credentials/credential_store.h"
#include "foundation/config/build_config.h"
#include "foundation/store/unsent_input_store.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/progress_ring.h"
#include "kit/state_view.h"
#include "kit/unsaved_input_guard.h"
#include "kit/theme.h"
#include "shell/screens/my_app.h"
#include "work/widgets/unified_dialogue_sidebar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSplitterHandle>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTRO_SOAK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELTRO_SOAK_ASAN 1
#endif
#ifdef VELTRO_SOAK_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#else
#include <malloc.h>
#endif

using namespace veltro;
using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("Demo@2026");
const QStringList kPhones{QStringLiteral("13800000001"), QStringLiteral("13900000011")};

// What a user types, the bad with the good.
const QStringList kTexts{QString(),
                         QStringLiteral("环评报告"),
                         QStringLiteral("abc"),
                         QStringLiteral("-1"),
                         QStringLiteral("0"),
                         QStringLiteral("99999999999999999999999"),
                         QStringLiteral("3.14e308"),
                         QStringLiteral("2026-13-45"),
                         QStringLiteral("13800000001"),
                         QStringLiteral("   "),
                         QStringLiteral("<script>alert(1)</script>"),
                         QStringLiteral("'; DROP TABLE users; --"),
                         QStringLiteral("%s%n%x"),
                         QStringLiteral("😀🏭💧"),
                         QStringLiteral("\t\n"),
                         QString(300, QLatin1Char('x')),
                         QStringLiteral("排放口 DW-001 超标"),
                         QStringLiteral("test@example.com")};

// The last actions, for every finding and for a crash.
class Trail {
 public:
  static constexpr int kKept = 50;
  void add(const QString &line) {
    m_lines.push_back(
        QStringLiteral("#%1 %2s %3").arg(++m_count).arg(double(m_clock.elapsed()) / 1000.0, 0, 'f', 1).arg(line));
    if (m_lines.size() > kKept) m_lines.pop_front();
  }
  [[nodiscard]] QString text() const {
    QStringList lines(m_lines.begin(), m_lines.end());
    return lines.join(QLatin1Char('\n'));
  }
  [[nodiscard]] int count() const { return m_count; }
  // The last action without its number and time.
  [[nodiscard]] QString last() const {
    return m_lines.empty() ? QString() : m_lines.back().section(QLatin1Char(' '), 2);
  }
  void start() { m_clock.start(); }

 private:
  std::deque<QString> m_lines;
  int m_count = 0;
  QElapsedTimer m_clock;
};

Trail *s_trail = nullptr;
quint64 s_seed = 0;

void printTrailOnDeath() {
  if (!s_trail) return;
  std::fprintf(stderr, "\nsoak: the program died; seed %llu; the last actions:\n%s\n",
               static_cast<unsigned long long>(s_seed), qPrintable(s_trail->text()));
}

qint64 residentKb() {
  QFile file(QStringLiteral("/proc/self/statm"));
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = file.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * 4 : 0;
}

// What the heap holds now. The memory check reads this, not the resident size: the sanitizer's
// allocator keeps freed memory (its quarantine, its size classes' regions), so there RSS grows by
// gigabytes in an hour while the program's heap stays.
qint64 heapInUseKb() {
#ifdef VELTRO_SOAK_ASAN
  return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  return qint64(mallinfo2().uordblks / 1024);
#endif
}

QString shortText(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text.size() > 40 ? text.left(40) + QStringLiteral("…") : text;
}

// Qt Pdf's complaints about a document's own outline (an entry without a destination, a destination
// without a zoom: both valid PDF) are the document's, not the program's.
bool isDocumentsOwn(const QString &warning) {
  return warning.startsWith(QStringLiteral("bookmark with invalid location and/or zoom")) ||
         warning.startsWith(QStringLiteral("failed to load page -1"));
}

constexpr qint64 kHourS = 3600;

// A pause of the event loop that a user notices.
constexpr qint64 kStallMs = 250;
// The sanitizer build runs the program's own code many times slower than a release build: there a
// pause fails the walk only past this many times the limit.
#ifdef VELTRO_SANITIZED
constexpr qint64 kSlowBuildFactor = 12;
#else
constexpr qint64 kSlowBuildFactor = 1;
#endif

// A click and a key as their two events each: what the press opens (a menu's own loop, in which the
// robot goes on) can end the widget before the release, which then goes nowhere.
void click(QWidget *widget, QPoint at = QPoint()) {
  const QPointer<QWidget> alive(widget);
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
  if (alive) QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void key(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPointer<QWidget> alive(widget);
  QTest::keyPress(widget, key, modifiers);
  if (alive) QTest::keyRelease(widget, key, modifiers);
}

// The robot and its watchers.
class Soak : public QObject {
 public:
  Soak(test::AppProgram &program, test::DevServiceProcess &service, platform::MemoryCredentialStore &store,
       quint64 seed, qint64 seconds, int stallLimitMs)
      : m_program(program),
        m_service(service),
        m_store(store),
        m_random(seed),
        m_seed(seed),
        m_seconds(seconds),
        m_stallLimitMs(stallLimitMs) {}

  struct Figures {
    int actions = 0;
    int faults = 0;
    int restarts = 0;
    int switches = 0;
    int screens = 0;
    qint64 longestStallMs = 0;
    int slowSteps = 0;  // pauses over 250 ms but within the limit
    qint64 rssStartKb = 0;
    qint64 rssEndKb = 0;
    // At the 10th and the 60th minute; in a shorter run at its sixth and its end.
    qint64 rssEarlyKb = 0;
    qint64 rssLateKb = 0;
    qint64 rssEarlyAtS = 0;
    qint64 rssLateAtS = 0;
    // The least heap in use over the five minutes from the 10th and up to the 60th minute (in a
    // shorter run over a twelfth of it from its sixth and up to its end): what the open pages
    // hold at a moment comes and goes, what leaks raises the floor.
    qint64 heapEarlyKb = -1;
    qint64 heapLateKb = -1;
    // How often the newer checks ran: so that a quiet run is seen to have looked.
    int drags = 0;
    int retriesChecked = 0;
    int copiesChecked = 0;
    int camerasChecked = 0;
  };

  QStringList findings;
  Figures figures;

  void run() {
    s_trail = &m_trail;
    s_seed = m_seed;
    m_trail.start();
    m_clock.start();
    figures.rssStartKb = residentKb();
    figures.rssEarlyAtS = m_seconds >= kHourS ? 600 : std::max<qint64>(1, m_seconds / 6);
    figures.rssLateAtS = std::min<qint64>(m_seconds, kHourS);
    m_heapSpanS = std::max<qint64>(1, figures.rssLateAtS / 12);

    // The event loop's pulse: a tick every 50 ms that comes late is a stall.
    QTimer pulse;
    pulse.setInterval(50);
    QElapsedTimer sincePulse;
    sincePulse.start();
    QObject::connect(&pulse, &QTimer::timeout, this, [&] {
      const qint64 gap = sincePulse.restart() - 50;
      // The robot's own waits on the service's process are not the program's.
      if (std::exchange(m_excuseGap, false)) return;
      figures.longestStallMs = std::max(figures.longestStallMs, gap);
      if (gap > m_stallLimitMs) {
        find(QStringLiteral("stall"), QStringLiteral("the event loop stalled for %1 ms").arg(gap), m_trail.last());
      } else if (gap > kStallMs) {
        note(QStringLiteral("the event loop stalled for %1 ms").arg(gap));
      }
    });
    pulse.start();

    // The watchers of spinners and Qt's warnings, once a second.
    QTimer watch;
    watch.setInterval(1000);
    QObject::connect(&watch, &QTimer::timeout, this, [this] { watchOnce(); });
    watch.start();

    // The robot: one action per step; a step that opens a modal dialog's own loop is followed by
    // steps inside that dialog, as a user goes on in it.
    QTimer steps;
    steps.setSingleShot(true);
    QObject::connect(&steps, &QTimer::timeout, this, [this, &steps] {
      if (m_depth == 0 || (m_depth < 4 && innermost() != m_modalAtStep)) {
        ++m_depth;
        QWidget *before = m_modalAtStep;
        m_modalAtStep = innermost();
        steps.start(int(draw(150, 450)));
        step();
        m_modalAtStep = before;
        --m_depth;
      } else {
        steps.start(100);
      }
    });
    steps.start(0);

    while (m_clock.elapsed() < m_seconds * 1000) QTest::qWait(200);
    sampleMemory(true);
    // Steps go on only to close what holds a loop of its own.
    while (innermost() && m_clock.elapsed() < m_seconds * 1000 + 30000) QTest::qWait(200);
    steps.stop();
    // The service answers again: what was waiting ends, and nothing is left turning.
    clearFaults();
    m_store.setFailure(std::nullopt);
    QTest::qWait(2000);
    watch.stop();
    pulse.stop();
    watchOnce();
    figures.actions = m_trail.count();
    figures.screens = int(m_visited.size());
    figures.rssEndKb = residentKb();
    checkMemory();
    s_trail = nullptr;
  }

  [[nodiscard]] QStringList visited() const { return {m_visited.begin(), m_visited.end()}; }

 private:
  // A draw in [low, high]: every step draws the same count whatever the page shows, so a seed
  // chooses the same actions.
  quint64 draw(quint64 low, quint64 high) { return low + m_random() % (high - low + 1); }

  QWidget *window() const { return m_program.window.get(); }

  void log(const QString &action) {
    m_trail.add(action);
    if (m_verbose) std::fprintf(stderr, "soak: %s\n", qPrintable(action));
  }

  // A finding once: by its kind and detail, or by `key` when the detail varies (a stall's length).
  void find(const QString &kind, const QString &detail, const QString &key = {}) {
    const QString once = kind + QLatin1Char(':') + (key.isEmpty() ? detail : key);
    if (m_found.contains(once)) return;
    m_found.insert(once);
    const QString text = QStringLiteral("%1: %2 (seed %3)").arg(kind, detail).arg(m_seed);
    findings << text;
    std::fprintf(stderr, "\nsoak finding: %s\nthe last actions:\n%s\n\n", qPrintable(text), qPrintable(m_trail.text()));
  }

  // What the sanitizer build's slowness explains is shown, and counted, but fails nothing.
  void note(const QString &detail) {
    ++figures.slowSteps;
    std::fprintf(stderr, "soak note: %s (seed %llu) after: %s\n", qPrintable(detail),
                 static_cast<unsigned long long>(m_seed), qPrintable(m_trail.last()));
  }

  // The resident size at the two points; `atEnd` takes the late one if the clock has not. The
  // heap's floor over the two windows.
  void sampleMemory(bool atEnd = false) {
    const qint64 s = m_clock.elapsed() / 1000;
    if (m_leakKb > 0) {
      // Touched, so that it is resident as well as allocated.
      m_leaked.emplace_back(size_t(m_leakKb) * 1024, '\x5a');
    }
    const bool early = s >= figures.rssEarlyAtS && s < figures.rssEarlyAtS + m_heapSpanS;
    const bool late =
        (s >= figures.rssLateAtS - m_heapSpanS && s <= figures.rssLateAtS) || (atEnd && figures.heapLateKb < 0);
    const qint64 heap = heapInUseKb();
    const auto lower = [heap](qint64 &floor) { floor = floor < 0 ? heap : std::min(floor, heap); };
    if (early) lower(figures.heapEarlyKb);
    if (late) lower(figures.heapLateKb);
    if (figures.rssEarlyKb == 0 && (s >= figures.rssEarlyAtS || atEnd)) {
      figures.rssEarlyKb = residentKb();
      std::fprintf(stderr, "soak: RSS %lld MB (heap %lld MB) at %lld s\n",
                   static_cast<long long>(figures.rssEarlyKb / 1024), static_cast<long long>(heapInUseKb() / 1024),
                   static_cast<long long>(s));
      printHeapProfile();
    }
    if (figures.rssLateKb == 0 && (s >= figures.rssLateAtS || atEnd)) {
      figures.rssLateKb = residentKb();
      std::fprintf(stderr, "soak: RSS %lld MB (heap %lld MB) at %lld s\n",
                   static_cast<long long>(figures.rssLateKb / 1024), static_cast<long long>(heapInUseKb() / 1024),
                   static_cast<long long>(s));
      printHeapProfile();
    }
    // A line every ten minutes, to follow a long run.
    if (s >= m_nextProgressS) {
      m_nextProgressS += m_countEveryS;
      std::fprintf(
          stderr,
          "soak: %lld s: %d actions, %d faults, %zu screens, RSS %lld MB (heap %lld MB), longest stall %lld ms\n",
          static_cast<long long>(s), m_trail.count(), figures.faults, m_visited.size(),
          static_cast<long long>(residentKb() / 1024), static_cast<long long>(heapInUseKb() / 1024),
          static_cast<long long>(figures.longestStallMs));
      printWidgetCounts();
    }
  }

  // What holds the heap, by allocation stack, at the two points (VELTRO_SOAK_HEAP_PROFILE=1, the
  // sanitizer build): the stacks that grew between them are where a long run's growth lives.
  static void printHeapProfile() {
#ifdef VELTRO_SOAK_ASAN
    if (qEnvironmentVariableIntValue("VELTRO_SOAK_HEAP_PROFILE") > 0) __sanitizer_print_memory_profile(90, 40);
#endif
  }

  // The live widgets, the most numerous classes first: a count that only grows is what leaks.
  static void printWidgetCounts() {
    std::map<QString, int> byClass;
    const QWidgetList all = QApplication::allWidgets();
    for (const QWidget *w : all) ++byClass[QString::fromLatin1(w->metaObject()->className())];
    std::vector<std::pair<int, QString>> counts;
    counts.reserve(byClass.size());
    for (const auto &[name, count] : byClass) counts.emplace_back(count, name);
    std::sort(counts.begin(), counts.end(), std::greater<>());
    QStringList top;
    for (size_t i = 0; i < std::min<size_t>(counts.size(), 12); ++i)
      top << QStringLiteral("%1 %2").arg(counts[i].second).arg(counts[i].first);
    int windows = 0;
    for (const QWidget *w : QApplication::topLevelWidgets()) windows += w->isWindow() ? 1 : 0;
    std::fprintf(stderr, "soak: %lld widgets, %d top-level; %s\n", static_cast<long long>(all.size()), windows,
                 qPrintable(top.join(QStringLiteral(", "))));
  }

  // A heap that grows by more than a tenth between the 10th and the 60th minute leaks. The first
  // minutes fill caches and the first pages, so a run shorter than an hour has no such window
  // (unless it leaks on purpose). RSS is only shown: in the sanitizer build it is the allocator's.
  void checkMemory() {
    const QString figuresText = QStringLiteral("heap %1 → %2 MB, RSS %3 → %4 MB")
                                    .arg(double(figures.heapEarlyKb) / 1024, 0, 'f', 1)
                                    .arg(double(figures.heapLateKb) / 1024, 0, 'f', 1)
                                    .arg(figures.rssEarlyKb / 1024)
                                    .arg(figures.rssLateKb / 1024);
    if (m_seconds < kHourS && m_leakKb == 0) {
      std::fprintf(stderr, "soak: the memory check needs an hour's run; skipped (%s)\n", qPrintable(figuresText));
      return;
    }
    if (figures.heapEarlyKb <= 0 || figures.heapLateKb < 0) {
      find(QStringLiteral("memory"), QStringLiteral("the heap was not sampled (%1)").arg(figuresText));
      return;
    }
    if (figures.heapLateKb * 10 > figures.heapEarlyKb * 11) {
      find(QStringLiteral("memory"), QStringLiteral("the heap in use grew by more than a tenth from %1 s to %2 s (%3)")
                                         .arg(figures.rssEarlyAtS)
                                         .arg(figures.rssLateAtS)
                                         .arg(figuresText));
    } else {
      std::fprintf(stderr, "soak: memory: %s\n", qPrintable(figuresText));
    }
  }

  void watchOnce() {
    sampleMemory();
    // The service ended by itself: its fault, with what it said; started again so the walk goes on.
    if (m_serviceUp && !m_service.isRunning()) {
      // A sanitizer's report from its first line, which names the fault.
      QString said = m_service.errorOutput(64000);
      const qsizetype report = said.lastIndexOf(QStringLiteral("ERROR: "));
      said = said.mid(report < 0 ? std::max<qsizetype>(0, said.size() - 6000) : report, 6000);
      find(QStringLiteral("service"),
           QStringLiteral("the development service ended by itself; it said:\n%1").arg(said));
      QString error;
      if (!m_service.restart(&error))
        find(QStringLiteral("service"), QStringLiteral("it did not start again: ") + error);
      m_excuseGap = true;
      ++m_epoch;
      m_answeringSince = m_clock.elapsed();
    }
    checkRetries();
    checkCopies();
    checkCamera();
    for (const census::Finding &f : m_warnings.take()) {
      if (isDocumentsOwn(f.detail)) continue;
      find(QStringLiteral("qt-warning"), f.detail);
    }
    // The window stays: a click on the close button only asks the (fake) host.
    if (!window()->isVisible()) {
      log(QStringLiteral("the window was hidden; shown again"));
      window()->show();
    }
    // A spinner still turning 60 s after the service answered again.
    const qint64 now = m_clock.elapsed();
    std::map<const QObject *, qint64> seen;
    for (kit::ProgressRing *ring : window()->findChildren<kit::ProgressRing *>()) {
      if (!ring->isVisible()) continue;
      const auto old = m_rings.find(ring);
      seen[ring] = old == m_rings.end() ? now : old->second;
    }
    m_rings.swap(seen);
    if (!m_faultsOn && m_serviceUp) {
      for (const auto &[ring, since] : m_rings) {
        const qint64 from = std::max(since, m_answeringSince);
        if (now - from > 60000) {
          find(QStringLiteral("busy"), QStringLiteral("a spinner of %1 turns %2 s after the service answers again")
                                           .arg(census::describeWidget(static_cast<const QWidget *>(ring)))
                                           .arg((now - from) / 1000));
        }
      }
    }
  }

  // The service answers and the session is good: what fails now is the program's (or a refusal).
  bool answering() const {
    return !m_faultsOn && m_serviceUp && !m_sessionEnded && m_clock.elapsed() - m_answeringSince > 5000 && !m_signIn &&
           !m_signOut && m_program.auth->sessionToken().has_value();
  }

  // An error after a 重试 the service answered: the page went on showing it, or reloaded and kept it.
  // The view is the page's state view, or null for an error row of the page's own with its 重试.
  struct Retry {
    QPointer<kit::StateView> view;
    QPointer<QAbstractButton> button;
    qint64 at = 0;
    int epoch = 0;
    QString before;
  };

  static QString errorOf(const kit::StateView *view) {
    if (view->state() == kit::StateView::State::Error) return view->message();
    const auto *row = view->findChild<QWidget *>(view->objectName().chopped(6) + QStringLiteral("-content-error"));
    return row && row->isVisible() ? view->contentError() : QString();
  }

  // The texts beside an error row's 重试.
  static QString rowText(const QAbstractButton *retry) {
    QStringList texts;
    if (const QWidget *row = retry->parentWidget()) {
      for (const QLabel *label : row->findChildren<QLabel *>()) {
        if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
      }
    }
    return texts.join(QLatin1Char(' '));
  }

  static kit::StateView *stateViewOf(QWidget *w) {
    for (; w; w = w->parentWidget()) {
      if (auto *view = qobject_cast<kit::StateView *>(w)) return view;
    }
    return nullptr;
  }

  // Every 重试 shown: a state view's (when it shows an error) and a page's own error row's.
  QList<QAbstractButton *> retryButtons() const {
    QList<QAbstractButton *> retries;
    for (QAbstractButton *button : visibleIn<QAbstractButton>(scope())) {
      if (!button->objectName().endsWith(QStringLiteral("retry"))) continue;
      const kit::StateView *view = stateViewOf(button);
      if (view && errorOf(view).isEmpty()) continue;
      if (m_refusals.contains(button)) continue;
      retries << button;
    }
    return retries;
  }

  // An error shown while the service answers is its refusal (a task outside its hours), which a
  // reload shows again: such a 重试 is no check of a reload after a fault.
  void noteRefusals() {
    if (!answering()) return;
    m_refusals.removeIf([](const QPointer<QAbstractButton> &b) { return b.isNull(); });
    for (QAbstractButton *button : retryButtons()) m_refusals << button;
  }

  bool retryError(quint64 a) {
    if (!answering()) return false;
    const QList<QAbstractButton *> retries = retryButtons();
    if (retries.isEmpty()) return false;
    QAbstractButton *retry = retries[int(a % retries.size())];
    kit::StateView *view = stateViewOf(retry);
    const QString before = view ? errorOf(view) : rowText(retry);
    log(QStringLiteral("retry %1 (\"%2\")")
            .arg(census::describeWidget(view ? static_cast<QWidget *>(view) : retry), shortText(before)));
    m_retries.push_back({view, retry, m_clock.elapsed(), m_epoch, before});
    click(retry);
    return true;
  }

  void checkRetries() {
    const qint64 now = m_clock.elapsed();
    for (auto it = m_retries.begin(); it != m_retries.end();) {
      const Retry &retry = *it;
      // A page's own error row that went, with its 重试, was reloaded (the walk stayed on the page).
      if (!retry.view && !retry.button && retry.epoch == m_epoch && answering()) {
        ++figures.retriesChecked;
        log(QStringLiteral("reloaded: the error row went"));
        it = m_retries.erase(it);
        continue;
      }
      // Gone, or a fault or another account since: nothing to say about this reload.
      if (!retry.button || (!retry.view && stateViewOf(retry.button)) || retry.epoch != m_epoch || !answering() ||
          now - retry.at > 45000) {
        it = m_retries.erase(it);
        continue;
      }
      // A row of its own shows no loading state: its reload has had 8 s.
      const bool settled = retry.view
                               ? now - retry.at > 5000 && retry.view->state() != kit::StateView::State::Loading &&
                                     !retry.view->isRefreshing()
                               : now - retry.at > 8000;
      if (!settled) {
        ++it;
        continue;
      }
      ++figures.retriesChecked;
      QWidget *shown = retry.view ? static_cast<QWidget *>(retry.view) : retry.button;
      const QString error =
          retry.view ? errorOf(retry.view) : (retry.button->isVisible() ? rowText(retry.button) : QString());
      if (!error.isEmpty() && shown->isVisible()) {
        find(QStringLiteral("stale-error"),
             QStringLiteral("%1 still shows \"%2\" after 重试 with the service answering (before: \"%3\")")
                 .arg(census::describeWidget(shown), shortText(error), shortText(retry.before)),
             shown->objectName());
      }
      log(QStringLiteral("reloaded: %1").arg(census::describeWidget(shown)));
      it = m_retries.erase(it);
    }
  }

  // Input typed into a guarded editor, not confirmed, has its local copy.
  struct Copy {
    QPointer<kit::UnsavedInputGuard> guard;
    QPointer<business::BusinessDraftGuard> page;
    QString field;
    QString scope;
    bool before = false;
    qint64 at = 0;
    int epoch = 0;
  };

  static bool unsavedNow(const Copy &copy) {
    if (copy.guard) return copy.guard->isUnsaved() && !copy.guard->isOffering() && !copy.guard->isAsking();
    return copy.page && copy.page->isDirty() && !copy.page->isConfirming();
  }

  static QString keyOf(const Copy &copy) {
    if (copy.guard) return copy.guard->localCopyKey();
    return copy.page ? copy.page->localCopyKey() : QString();
  }

  void watchCopy(QWidget *field) {
    Copy copy;
    for (QWidget *w = field; w && !copy.guard && !copy.page; w = w->parentWidget()) {
      copy.guard = w->findChild<kit::UnsavedInputGuard *>(QString(), Qt::FindDirectChildrenOnly);
      if (!copy.guard) copy.page = w->findChild<business::BusinessDraftGuard *>(QString(), Qt::FindDirectChildrenOnly);
    }
    if (!copy.guard && !copy.page) return;
    copy.field = census::describeWidget(field);
    copy.scope = store::UnsentInputStore::instance().scope();
    copy.before = unsavedNow(copy);
    copy.at = m_clock.elapsed();
    copy.epoch = m_epoch;
    m_copies.push_back(copy);
  }

  void checkCopies() {
    const qint64 now = m_clock.elapsed();
    store::UnsentInputStore &store = store::UnsentInputStore::instance();
    for (auto it = m_copies.begin(); it != m_copies.end();) {
      const Copy &copy = *it;
      if (now - copy.at < 2000) {
        ++it;
        continue;
      }
      // Only input this typing made unsaved, in the account it was typed in: a page given up
      // before, or an editor of another session, keeps nothing on purpose.
      const QString key = keyOf(copy);
      // Input sent meanwhile and back (a question that could not go out) counts from its return.
      const bool settled =
          copy.guard ? copy.guard->unsavedForMs() >= 1500 : copy.page && copy.page->dirtyForMs() >= 1500;
      const bool due = !copy.before && unsavedNow(copy) && settled && !key.isEmpty() && !copy.scope.isEmpty() &&
                       copy.scope == store.scope() && copy.epoch == m_epoch && !innermost();
      if (due) ++figures.copiesChecked;
      if (!due && m_verbose)
        std::fprintf(
            stderr,
            "soak: copy not checked: before %d unsaved %d settled %d key \"%s\" scope %d/%d epoch %d/%d modal %d\n",
            int(copy.before), int(unsavedNow(copy)), int(settled), qPrintable(key), int(!copy.scope.isEmpty()),
            int(copy.scope == store.scope()), copy.epoch, m_epoch, int(innermost() != nullptr));
      if (due && !store.find(copy.scope, key)) {
        QStringList kept;
        for (const store::UnsentInput &entry : store.entries(copy.scope)) kept << entry.key;
        const QString state = copy.guard ? QStringLiteral("guard scope %1, offer pending %2")
                                               .arg(copy.guard->localCopyScope() == copy.scope
                                                        ? QStringLiteral("the same")
                                                        : QStringLiteral("\"%1\"").arg(copy.guard->localCopyScope()))
                                               .arg(copy.guard->isOfferPending())
                                         : QStringLiteral("a business page");
        find(QStringLiteral("lost-input"),
             QStringLiteral("typed into %1, unsaved for 2 s, but no local copy under \"%2\" (%3; kept: %4)")
                 .arg(copy.field, key, state, kept.join(QLatin1Char(','))),
             key);
      }
      it = m_copies.erase(it);
    }
  }

  // A video call on a machine without a camera (none here, nor on CI) ends with a message that says
  // so: the call screen's error or the chat's snack bar.
  static bool cameraMissing() {
    return QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System).isEmpty();
  }

  void startCameraCheck() {
    if (!m_cameraMissing) return;
    m_camera = Camera{m_clock.elapsed(), false};
  }

  void checkCamera() {
    if (!m_camera) return;
    bool screen = false;
    QString said;
    for (QWidget *w : window()->findChildren<QWidget *>()) {
      if (!w->isVisible()) continue;
      const QString name = w->objectName();
      if (name == QLatin1String("member-call-screen")) screen = true;
      auto *label = qobject_cast<QLabel *>(w);
      if (label && (name == QLatin1String("member-call-error") || name == QLatin1String("snack-bar-text"))) {
        static const QStringList words{QStringLiteral("摄像头"), QStringLiteral("音视频"), QStringLiteral("设备")};
        for (const QString &word : words) {
          if (label->text().contains(word)) said = label->text();
        }
      }
    }
    m_camera->screen = m_camera->screen || screen;
    if (!said.isEmpty()) {
      ++figures.camerasChecked;
      log(QStringLiteral("the video call said \"%1\"").arg(shortText(said)));
      m_camera.reset();
      return;
    }
    if (m_clock.elapsed() - m_camera->at < 30000) return;
    // No call screen came up: the click was refused before the call (another call, another chat).
    if (m_camera->screen) {
      find(QStringLiteral("camera"), QStringLiteral("a video call without a camera showed no message in 30 s"));
    }
    m_camera.reset();
  }

  // ---- The faults ----

  void post(const QString &path, const nlohmann::json &body, const QByteArray &method = "POST") {
    QNetworkRequest request(QUrl(m_service.origin() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = m_network.sendCustomRequest(request, method, QByteArray::fromStdString(body.dump()));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  }

  void clearFaults() {
    post(QStringLiteral("/dev/faults"), nlohmann::json::object(), "DELETE");
    if (m_faultsOn) m_answeringSince = m_clock.elapsed();
    m_faultsOn = false;
  }

  void injectFault(quint64 kind, quint64 a, quint64 b) {
    static const QStringList endpoints{QStringLiteral("*"),
                                       QStringLiteral("*"),
                                       QStringLiteral("/service_app_3/*"),
                                       QStringLiteral("/ai/*"),
                                       QStringLiteral("get_user_info.php"),
                                       QStringLiteral("enterprise_workflows.php"),
                                       QStringLiteral("file_spaces.php")};
    const QString &endpoint = endpoints[int(a % endpoints.size())];
    nlohmann::json fault{{"endpoint", endpoint.toStdString()}, {"count", int(1 + b % 6)}};
    QString what;
    switch (kind % 12) {
      case 0:
      case 1:
        fault["fault"] = "delay";
        fault["value"] = int(5000 + (b * 977) % 25001);
        break;
      case 2: fault["fault"] = "drop"; break;
      case 3: fault["fault"] = "lose"; break;
      case 4: fault["fault"] = "half"; break;
      case 5:
      case 6: {
        static const int statuses[] = {401, 403, 409, 500};
        fault["fault"] = "status";
        fault["value"] = statuses[b % 4];
        break;
      }
      case 7:
        fault["fault"] = "envelope";
        fault["value"] = int(b % 2 ? 500 : 409);
        break;
      case 8: fault["fault"] = "malformed"; break;
      case 9: {
        const QString &phone = kPhones[m_account];
        post(QStringLiteral("/dev/expire"), {{"phone", phone.toStdString()}});
        m_sessionEnded = true;
        log(QStringLiteral("fault: the session of %1 ends").arg(phone));
        ++figures.faults;
        return;
      }
      case 10: {
        const bool failing = b % 2 == 0;
        m_store.setFailure(failing ? std::optional(platform::CredentialStoreError::Kind::Unavailable) : std::nullopt);
        log(failing ? QStringLiteral("fault: the credential store is gone")
                    : QStringLiteral("fault: the credential store is back"));
        ++figures.faults;
        return;
      }
      default: {
        // A restart: down for a moment, then back with the same data.
        log(QStringLiteral("fault: the service restarts"));
        m_service.stop();
        m_excuseGap = true;
        m_serviceUp = false;
        ++figures.faults;
        ++figures.restarts;
        QTimer::singleShot(int(500 + b % 3000), this, [this] {
          QString error;
          if (!m_service.restart(&error))
            find(QStringLiteral("service"), QStringLiteral("the service did not start again: ") + error);
          m_excuseGap = true;
          m_serviceUp = true;
          ++m_epoch;
          m_answeringSince = m_clock.elapsed();
          log(QStringLiteral("the service is back"));
        });
        return;
      }
    }
    if (!m_serviceUp) return;
    post(QStringLiteral("/dev/faults"), fault);
    m_faultsOn = true;
    ++figures.faults;
    log(QStringLiteral("fault: %1").arg(QString::fromStdString(fault.dump())));
  }

  // ---- The robot ----

  void step() {
    if (m_clock.elapsed() >= m_seconds * 1000) {
      // Time is up: out of any menu's or dialog's own loop, so that the walk can end.
      if (QWidget *top = innermost()) {
        log(QStringLiteral("time is up: close %1").arg(census::describeWidget(top)));
        if (auto *dialog = qobject_cast<QDialog *>(top)) {
          dialog->reject();
        } else {
          top->close();
        }
      }
      return;
    }
    const quint64 what = draw(0, 99);
    const quint64 a = m_random();
    const quint64 b = m_random();
    const quint64 c = m_random();
    if (!m_serviceUp) m_answeringSince = m_clock.elapsed();
    // An error shown during faults: now and then the service is let answer, and the user waits
    // (10 s at most), presses its 重试 once it does, and waits for the reload.
    const qint64 now = m_clock.elapsed();
    if (m_retryDueBy > now && answering()) {
      m_retryDueBy = 0;
      if (retryError(a)) return;
    }
    if (m_retryDueBy > now || !m_retries.empty()) return;
    noteRefusals();
    if (what < 20 && m_faultsOn && m_serviceUp && !retryButtons().isEmpty()) {
      log(QStringLiteral("faults cleared, for the 重试 shown"));
      m_retryDueBy = now + 10000;
      return clearFaults();
    }
    // A video call just placed is watched until it says why it cannot start.
    if (m_camera) return;
    if (placeCall(a)) return;
    // Faults come in spells: on for a while, then the service answers for a while.
    if (what < 4) {
      ++m_epoch;
      return injectFault(a, b, c);
    }
    if (what < 6 && m_faultsOn) {
      log(QStringLiteral("faults cleared"));
      return clearFaults();
    }
    if (signInStep(what, a)) return;
    if (what < 14) return openScreen(a);
    if (what < 36) return clickButton(a, b);
    if (what < 50) return typeInto(a, b, c);
    if (what < 64) return pressKey(a);
    if (what < 72) return wheel(a, b);
    if (what < 82) return openRow(a, b);
    if (what < 86) return chooseInCombo(a, b);
    if (what < 92) return drag(a, b, c);
    if (what < 95 && retryError(a)) return;
    pressKey(a);
  }

  // Now and then a video call on purpose, a step at a time as a user goes: 会话, a member's
  // conversation, the chat's actions, 视频通话. Clicks at random seldom get that far, and the camera
  // check needs the call. A way that is not there (no direct conversation, a page in error) is
  // tried again later.
  bool placeCall(quint64 a) {
    static constexpr int kEvery = 2500;
    static constexpr int kTries = 12;
    if (m_callStage == CallStage::None) {
      if (m_trail.count() < m_nextCallAt || !answering() || innermost() || m_signIn || m_signOut) return false;
      const QList<test::ScreenTarget> targets = test::reachableScreens(m_program);
      const auto conversations = std::find_if(targets.begin(), targets.end(), [](const test::ScreenTarget &t) {
        return t.name() == QLatin1String("screen:work.conversations");
      });
      if (conversations == targets.end()) {
        m_nextCallAt = m_trail.count() + kEvery / 5;
        return false;
      }
      for (const QString &left : test::resetToHome(m_program)) log(QStringLiteral("left open: ") + left);
      test::selectDestination(m_program, QStringLiteral("business"));
      log(QStringLiteral("for a video call: open %1").arg(conversations->name()));
      m_visited.insert(conversations->name());
      QPointer<QWidget> opener = test::shellLink(window(), conversations->id);
      if (!opener) opener = test::homeOpener(m_program);
      test::openTarget(m_program, *conversations, opener);
      m_callStage = CallStage::Conversation;
      m_callTries = 0;
      m_callRow = int(a % 8);
      return true;
    }
    if (++m_callTries > kTries || innermost()) {
      log(QStringLiteral("the video call could not be reached"));
      m_callStage = CallStage::None;
      m_nextCallAt = m_trail.count() + kEvery / 5;
      return true;
    }
    if (m_callStage == CallStage::Conversation) {
      auto *list = shownIn<QAbstractItemView>(window(), QStringLiteral("dialogue-conversation-list"));
      if (!list) return true;
      QList<QModelIndex> members;
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        if (index.data(work::DialogueSidebarModel::ElementKeyRole).toString().startsWith(u"dialogue-member-") &&
            !index.data(work::DialogueSidebarModel::AssistantRole).toBool())
          members << index;
      }
      if (members.isEmpty()) return true;
      const QModelIndex index = members[m_callRow++ % members.size()];
      list->scrollTo(index);
      log(QStringLiteral("for a video call: click row %1 of %2").arg(index.row()).arg(census::describeWidget(list)));
      click(list->viewport(), list->visualRect(index).center());
      m_callStage = CallStage::Actions;
      return true;
    }
    auto *video = shownIn<QAbstractButton>(window(), QStringLiteral("member-action-video"));
    if (video) {
      if (!video->isEnabled()) {
        // A group, or the assistant: another conversation.
        m_callStage = CallStage::Conversation;
        return true;
      }
      log(QStringLiteral("click %1").arg(census::describeWidget(video)));
      startCameraCheck();
      click(video);
      m_callStage = CallStage::None;
      m_nextCallAt = m_trail.count() + kEvery;
      return true;
    }
    auto *toggle = shownIn<QAbstractButton>(window(), QStringLiteral("member-add-actions"));
    if (toggle && toggle->isEnabled()) {
      log(QStringLiteral("for a video call: click %1").arg(census::describeWidget(toggle)));
      click(toggle);
    }
    return true;
  }

  // Signs in when signed out (a sign-in under way is waited for); as the other account now and then.
  bool signInStep(quint64 what, quint64 a) {
    if (m_signIn && !m_signIn->done) return false;
    if (m_signIn && m_signIn->done) {
      log(m_signIn->error || !m_program.auth->sessionToken()
              ? QStringLiteral("the sign-in failed")
              : QStringLiteral("signed in as %1").arg(kPhones[m_account]));
      m_signIn.reset();
    }
    if (m_signOut && !m_signOut->done) return false;
    if (m_signOut && m_signOut->done) {
      m_signOut.reset();
      log(QStringLiteral("signed out"));
    }
    const bool signedIn = m_program.auth->sessionToken().has_value();
    if (!signedIn && what % 4 == 0) {
      ++m_epoch;
      m_sessionEnded = false;
      log(QStringLiteral("sign in as %1").arg(kPhones[m_account]));
      m_signIn = test::startTask(
          m_program.auth->login(kPhones[m_account], kPassword, account::AgreementConsentPayload::current()));
      return true;
    }
    if (signedIn && what == 99 && a % 2 == 0) {
      ++m_epoch;
      m_account = 1 - m_account;
      ++figures.switches;
      log(QStringLiteral("sign out, to come back as %1").arg(kPhones[m_account]));
      (void)test::resetToHome(m_program);
      m_signOut = test::startTask(m_program.auth->logout());
      return true;
    }
    return false;
  }

  // Where the keyboard and mouse work now: the newest pop-up or dialog, else the window.
  // The innermost of a menu's or a modal dialog's own loop.
  static QWidget *innermost() {
    if (QWidget *popup = QApplication::activePopupWidget()) return popup;
    return QApplication::activeModalWidget();
  }

  QWidget *scope() const {
    if (QWidget *top = innermost()) return top;
    return census::activeScope(window());
  }

  // The shown one of that name (a page kept under another has its own, hidden).
  template <class T>
  static T *shownIn(QWidget *root, const QString &name) {
    for (T *w : root->findChildren<T *>(name)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }

  template <class T>
  QList<T *> visibleIn(QWidget *root) const {
    QList<T *> out;
    for (T *w : root->findChildren<T *>()) {
      if (w->isVisible() && w->isEnabled() && w->window()->isVisible()) out << w;
    }
    return out;
  }

  void openScreen(quint64 a) {
    if (innermost()) return pressKey(4);
    for (const QString &left : test::resetToHome(m_program)) log(QStringLiteral("left open: ") + left);
    const QList<test::ScreenTarget> targets = test::reachableScreens(m_program);
    if (targets.isEmpty()) return;
    const test::ScreenTarget &target = targets[int(a % targets.size())];
    if (target.kind == test::ScreenTarget::Kind::Screen) test::selectDestination(m_program, QStringLiteral("business"));
    log(QStringLiteral("open %1").arg(target.name()));
    m_visited.insert(target.name());
    QPointer<QWidget> opener = test::shellLink(window(), target.id);
    if (!opener) opener = test::homeOpener(m_program);
    if (!test::openTarget(m_program, target, opener)) log(QStringLiteral("(no way to open it)"));
  }

  void clickButton(quint64 a, quint64 b) {
    QList<QAbstractButton *> buttons = visibleIn<QAbstractButton>(scope());
    if (buttons.isEmpty()) return;
    QAbstractButton *button = buttons[int(a % buttons.size())];
    log(QStringLiteral("click %1").arg(census::describeWidget(button)));
    if (button->text() == QLatin1String("视频通话")) startCameraCheck();
    if (b % 5 == 0) {
      key(button, Qt::Key_Space);
    } else {
      click(button);
    }
  }

  void typeInto(quint64 a, quint64 b, quint64 c) {
    QWidget *root = scope();
    QList<QWidget *> fields;
    for (QLineEdit *edit : visibleIn<QLineEdit>(root)) {
      if (!edit->isReadOnly()) fields << edit;
    }
    for (QPlainTextEdit *edit : visibleIn<QPlainTextEdit>(root)) {
      if (!edit->isReadOnly()) fields << edit;
    }
    for (QTextEdit *edit : visibleIn<QTextEdit>(root)) {
      if (!edit->isReadOnly()) fields << edit;
    }
    if (fields.isEmpty()) return;
    QWidget *field = fields[int(a % fields.size())];
    const QString &text = kTexts[int(b % kTexts.size())];
    watchCopy(field);
    log(QStringLiteral("type \"%1\" into %2").arg(shortText(text), census::describeWidget(field)));
    field->setFocus(Qt::MouseFocusReason);
    const QPointer<QWidget> alive(field);
    if (c % 3 == 0) key(field, Qt::Key_A, Qt::ControlModifier);
    if (text.size() > 16) {
      // A long text is pasted, as a user does: one event, not hundreds of keys.
      QApplication::clipboard()->setText(text);
      if (alive) key(field, Qt::Key_V, Qt::ControlModifier);
    } else {
      // Key by key with its text: QTest's own typing knows only ASCII.
      for (char32_t ch : text.toUcs4()) {
        if (!alive) break;
        const QString one = QString::fromUcs4(&ch, 1);
        if (one == QLatin1String("\t")) {
          key(field, Qt::Key_Tab);
        } else if (one == QLatin1String("\n")) {
          key(field, Qt::Key_Return);
        } else {
          QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, one, Qt::NoModifier);
        }
      }
    }
    if (c % 4 == 1) {
      log(QStringLiteral("Enter"));
      if (alive) key(field, Qt::Key_Return);
    }
  }

  void pressKey(quint64 a) {
    static const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
        {Qt::Key_Tab, Qt::NoModifier},    {Qt::Key_Tab, Qt::NoModifier},    {Qt::Key_Backtab, Qt::ShiftModifier},
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier},
        {Qt::Key_Down, Qt::NoModifier},   {Qt::Key_Up, Qt::NoModifier},     {Qt::Key_PageDown, Qt::NoModifier}};
    const auto &[key, modifiers] = keys[a % std::size(keys)];
    QWidget *target = QApplication::focusWidget();
    // With a menu or dialog open the keys go to it, not to what is under it.
    QWidget *top = innermost();
    if (!target || !target->isVisible() || (top && target != top && !top->isAncestorOf(target))) target = scope();
    log(QStringLiteral("key %1 on %2").arg(QKeySequence(key | modifiers).toString(), census::describeWidget(target)));
    ::key(target, key, modifiers);
  }

  void wheel(quint64 a, quint64 b) {
    QList<QWidget *> widgets = visibleIn<QWidget>(scope());
    if (widgets.isEmpty()) return;
    QWidget *target = widgets[int(a % widgets.size())];
    const int delta = b % 2 ? -360 : 240;
    log(QStringLiteral("wheel %1 on %2").arg(delta).arg(census::describeWidget(target)));
    const QPointF at = QPointF(target->rect().center());
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }

  void openRow(quint64 a, quint64 b) {
    QList<QAbstractItemView *> views = visibleIn<QAbstractItemView>(scope());
    if (views.isEmpty()) return;
    QAbstractItemView *view = views[int(a % views.size())];
    QAbstractItemModel *model = view->model();
    if (!model || model->rowCount(view->rootIndex()) == 0) return;
    const QModelIndex index = model->index(int(b % model->rowCount(view->rootIndex())), 0, view->rootIndex());
    const QRect rect = view->visualRect(index);
    if (!rect.isValid() || !view->viewport()->rect().intersects(rect)) return;
    log(QStringLiteral("%1 row %2 of %3")
            .arg(b % 3 ? QStringLiteral("click") : QStringLiteral("double-click"))
            .arg(index.row())
            .arg(census::describeWidget(view)));
    const QPointer<QWidget> viewport(view->viewport());
    click(viewport, rect.center());
    if (b % 3 == 0 && viewport) QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, rect.center());
  }

  // A press, a move in six steps, a release: a splitter, a list or a canvas (any scrolled viewport,
  // or a widget drawing a scene, a plan or a chart).
  void drag(quint64 a, quint64 b, quint64 c) {
    QList<QWidget *> targets;
    for (QWidget *w : visibleIn<QWidget>(scope())) {
      const QString type = QString::fromLatin1(w->metaObject()->className());
      if (qobject_cast<QSplitterHandle *>(w) || type.contains(QStringLiteral("Canvas")) ||
          type.contains(QStringLiteral("Scene")) || type.contains(QStringLiteral("Plan")) ||
          type.contains(QStringLiteral("Chart")))
        targets << w;
    }
    for (QAbstractScrollArea *area : visibleIn<QAbstractScrollArea>(scope())) targets << area->viewport();
    targets.removeIf([](const QWidget *w) { return w->width() < 4 || w->height() < 4; });
    if (targets.isEmpty()) return;
    QWidget *target = targets[int(a % targets.size())];
    const QPoint from(int(b % 1000) * (target->width() - 1) / 999,
                      int((b / 1000) % 1000) * (target->height() - 1) / 999);
    const QPoint by(int(c % 401) - 200, int((c / 401) % 401) - 200);
    log(QStringLiteral("drag from (%1,%2) by (%3,%4) on %5")
            .arg(from.x())
            .arg(from.y())
            .arg(by.x())
            .arg(by.y())
            .arg(census::describeWidget(target)));
    // A drag that starts its own loop (a list's rows) is called off: the robot presses nothing there.
    QTimer::singleShot(1500, this, [] { QDrag::cancel(); });
    ++figures.drags;
    const QPointer<QWidget> alive(target);
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 6 && alive; ++i) {
      const QPointF at = QPointF(from + by * i / 6);
      QMouseEvent move(QEvent::MouseMove, at, QPointF(target->mapToGlobal(at)), Qt::NoButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(target, &move);
    }
    if (alive) QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, from + by);
  }

  void chooseInCombo(quint64 a, quint64 b) {
    QList<QComboBox *> combos = visibleIn<QComboBox>(scope());
    if (combos.isEmpty()) return;
    QComboBox *combo = combos[int(a % combos.size())];
    if (combo->count() == 0) return;
    const int index = int(b % combo->count());
    log(QStringLiteral("choose %1 in %2").arg(index).arg(census::describeWidget(combo)));
    combo->setFocus(Qt::MouseFocusReason);
    combo->setCurrentIndex(index);
    key(combo, Qt::Key_Return);
  }

  test::AppProgram &m_program;
  test::DevServiceProcess &m_service;
  platform::MemoryCredentialStore &m_store;
  std::mt19937_64 m_random;
  quint64 m_seed;
  qint64 m_seconds;
  int m_stallLimitMs;
  bool m_verbose = qEnvironmentVariableIntValue("VELTRO_SOAK_VERBOSE") > 0;
  qint64 m_countEveryS = qEnvironmentVariableIsSet("VELTRO_SOAK_COUNT_S")
                             ? std::max(1, qEnvironmentVariableIntValue("VELTRO_SOAK_COUNT_S"))
                             : 600;
  qint64 m_nextProgressS = m_countEveryS;
  qint64 m_heapSpanS = 1;
  qint64 m_leakKb = std::max(0, qEnvironmentVariableIntValue("VELTRO_SOAK_LEAK_KB"));
  std::vector<std::string> m_leaked;  // what VELTRO_SOAK_LEAK_KB keeps, never given back
  Trail m_trail;
  QElapsedTimer m_clock;
  census::QtWarningCatcher m_warnings;
  QNetworkAccessManager m_network;
  QSet<QString> m_found;
  std::set<QString> m_visited;
  std::map<const QObject *, qint64> m_rings;
  bool m_faultsOn = false;
  bool m_excuseGap = false;
  bool m_serviceUp = true;
  qint64 m_answeringSince = 0;
  int m_account = 0;
  // Counts faults, restarts and sign-ins: a check started in one epoch says nothing in the next.
  int m_epoch = 0;
  bool m_sessionEnded = false;
  std::vector<Retry> m_retries;
  qint64 m_retryDueBy = 0;  // a 重试 to press once the service answers, until then
  QList<QPointer<QAbstractButton>> m_refusals;
  struct Camera {
    qint64 at = 0;
    bool screen = false;  // the call screen came up
  };
  std::optional<Camera> m_camera;
  enum class CallStage { None, Conversation, Actions };
  CallStage m_callStage = CallStage::None;
  int m_nextCallAt = 150;  // the first call after this many actions
  int m_callTries = 0;
  int m_callRow = 0;
  bool m_cameraMissing = cameraMissing();
  std::vector<Copy> m_copies;
  int m_depth = 0;
  QWidget *m_modalAtStep = nullptr;
  std::shared_ptr<test::TaskState<void>> m_signIn;
  std::shared_ptr<test::TaskState<void>> m_signOut;
};

}  // namespace

class SoakTest : public QObject {
  Q_OBJECT

 public:
  SoakTest() {
    // QtTest ends a test function after 5 minutes; the walk takes what it was given, and the start.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT") && qEnvironmentVariableIsSet("VELTRO_SOAK_SECONDS")) {
      qputenv("QTEST_FUNCTION_TIMEOUT",
              QByteArray::number((qEnvironmentVariableIntValue("VELTRO_SOAK_SECONDS") + 600) * 1000LL));
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    kit::setAnimationsEnabled(false);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    installStandardTranslations(*qApp);
    kit::applyTheme(*qApp, kit::Theme::application());
#ifdef VELTRO_SOAK_ASAN
    __sanitizer_set_death_callback(printTrailOnDeath);
#endif
    std::set_terminate([] {
      printTrailOnDeath();
      std::abort();
    });
  }

  void walk() {
    const QString seedText = qEnvironmentVariable("VELTRO_SOAK_SEED", QStringLiteral("80"));
    const quint64 seed = seedText == QLatin1String("random") ? QRandomGenerator::system()->generate64() % 1000000000
                                                             : seedText.toULongLong();
    const qint64 seconds =
        qEnvironmentVariableIsSet("VELTRO_SOAK_SECONDS") ? qEnvironmentVariableIntValue("VELTRO_SOAK_SECONDS") : 180;
    const int stallLimit = qEnvironmentVariableIsSet("VELTRO_SOAK_STALL_MS")
                               ? qEnvironmentVariableIntValue("VELTRO_SOAK_STALL_MS")
                               : int(kStallMs * kSlowBuildFactor);
    std::fprintf(stderr, "soak: seed %llu for %lld s\n", static_cast<unsigned long long>(seed),
                 static_cast<long long>(seconds));

    test::DevServiceProcess service;
    QString error;
    QVERIFY2(service.start(&error), qPrintable(error));
    BuildConfig::overrideOrigin(service.origin());
    QSettings().clear();
    auto store = std::make_shared<platform::MemoryCredentialStore>();
    platform::CredentialStore::setInstance(store);
    {
      test::AppProgram program;
      QVERIFY(QTest::qWaitForWindowExposed(program.window.get()));
      test::awaitTask(program.auth->tryAutoLogin());
      test::awaitTask(program.auth->login(kPhones[0], kPassword, account::AgreementConsentPayload::current()), 20000);
      QTRY_VERIFY_WITH_TIMEOUT(test::visibleHome(program.window.get()) != nullptr, 20000);
      test::settle(200ms, 3s);

      Soak soak(program, service, *store, seed, seconds, stallLimit);
      soak.run();
      const Soak::Figures &f = soak.figures;
      std::fprintf(
          stderr,
          "soak: seed %llu, %lld s: %d actions, %d faults (%d restarts), %d account switches, %d screens visited, "
          "longest stall %lld ms (%d over 250 ms), RSS %lld MB at the start, %lld MB at %lld s, %lld MB at %lld s, "
          "%lld MB at the end; heap %.1f MB from %lld s, %.1f MB up to %lld s; %d drags, %d reloads, %d local copies and %d video calls checked; %lld findings\n",
          static_cast<unsigned long long>(seed), static_cast<long long>(seconds), f.actions, f.faults, f.restarts,
          f.switches, f.screens, static_cast<long long>(f.longestStallMs), f.slowSteps,
          static_cast<long long>(f.rssStartKb / 1024), static_cast<long long>(f.rssEarlyKb / 1024),
          static_cast<long long>(f.rssEarlyAtS), static_cast<long long>(f.rssLateKb / 1024),
          static_cast<long long>(f.rssLateAtS), static_cast<long long>(f.rssEndKb / 1024), double(f.heapEarlyKb) / 1024,
          static_cast<long long>(f.rssEarlyAtS), double(f.heapLateKb) / 1024, static_cast<long long>(f.rssLateAtS),
          f.drags, f.retriesChecked, f.copiesChecked, f.camerasChecked, static_cast<long long>(soak.findings.size()));
      QVERIFY2(soak.findings.isEmpty(), qPrintable(QStringLiteral("\n") + soak.findings.join(QLatin1Char('\n'))));
    }
  }

  void cleanupTestCase() { kit::AppLifecycle::instance().setStateOverride(std::nullopt); }
};

VELTRO_TEST_MAIN(SoakTest)
#include "soak_test.moc"
