// The census of screens: the whole program as the entry point builds it, against the development
// service (started as a program), signed in as the demo manager and the demo worker. It opens every
// destination of the enterprise home, every route of the route table and every screen the
// composition root registers (the lists come from the shell, the route table and the context), at
// 1280x720 and 800x600, and checks the desktop rules on each (census_rules.h). Screenshots of every
// screen go to $VELTRO_CENSUS_SCREENS (default: census-screens in the build folder) with a report
// beside them. Faults that other work is fixing are listed in census_expected.h.
// The fixture screens first show that each rule catches the fault it is about.
#include "test_main.h"

#include "await_task.h"
#include "census_expected.h"
#include "census_rules.h"
#include "program/app_program.h"

#include "account/models/agreement_consent_payload.h"
#include "account/providers/auth_provider.h"
#include "app_composition.h"
#include "app_context.h"
#include "app_entry.h"
#include "channels/method_channel.h"
#include "credentials/credential_store.h"
#include "files/providers/upload_provider.h"
#include "files/services/download_transfer_service.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/config/build_config.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/file_dialogs.h"
#include "kit/focus_ring.h"
#include "kit/navigator.h"
#include "kit/theme.h"
#include "members/services/enterprise_workspace_setup_client.h"
#include "members/services/member_presence_service.h"
#include "shell/screens/app_routes.h"
#include "shell/screens/enterprise_welcome_screen.h"
#include "shell/screens/my_app.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "update/services/app_update_status.h"
#include "members/screens/member_messages_root.h"
#include "work/screens/enterprise_conversations_screen.h"
#include "work/widgets/unified_dialogue_sidebar.h"
#include "workspace/screens/enterprise_home_screen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace veltro;
using namespace veltro::census;
using namespace std::chrono_literals;

namespace {

const QSize kWide(1280, 720);
const QSize kNarrow(800, 600);

QString screenshotFolder() {
  const QString folder = qEnvironmentVariable("VELTRO_CENSUS_SCREENS");
  return folder.isEmpty() ? QStringLiteral(VELTRO_CENSUS_DEFAULT_DIR) : folder;
}

QString slug(QString name) {
  name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9\\p{Han}]+")), QStringLiteral("_"));
  return name.remove(QRegularExpression(QStringLiteral("^_+|_+$"))).left(60);
}

bool hasRule(const QList<Finding> &findings, const QString &rule) {
  return std::any_of(findings.begin(), findings.end(), [&rule](const Finding &f) { return f.rule == rule; });
}

QString describe(const QList<Finding> &findings) {
  QStringList lines;
  for (const Finding &f : findings) lines << f.rule + QStringLiteral(": ") + f.detail;
  return lines.join(QLatin1Char('\n'));
}

// Every finding of all checks on the window as it is now (the keyboard checks move the focus).
QList<Finding> allFindings(QWidget *window) {
  QList<Finding> findings = layoutFindings(window);
  findings += iconButtonFindings(window);
  findings += qtEnglishFindings(window);
  findings += ringFindings(window, 8);
  findings += tabFindings(window);
  return findings;
}

// The window of one fixture screen, shown.
std::unique_ptr<QWidget> fixtureWindow(QSize size = kNarrow) {
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QStringLiteral("fixture"));
  window->resize(size);
  return window;
}

void showFixture(QWidget *window) {
  window->show();
  window->activateWindow();
  if (!QTest::qWaitForWindowExposed(window)) qWarning("fixture window not exposed");
  test::settle();
}

// A button that draws its own focus frame whenever it has the focus, a click's too.
class MarkingButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent *event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::blue, 2));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
};

// A page whose Escape leaves two levels at once.
class GreedyEscapePage : public QWidget {
 public:
  explicit GreedyEscapePage(kit::Navigator *navigator) : m_navigator(navigator) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    m_navigator->pop();
    m_navigator->pop();
  }

 private:
  kit::Navigator *m_navigator;
};

using Program = test::AppProgram;

struct Record {
  QString screen;  // "<account>/<kind>:<name>"
  QString rule;
  QString detail;
  const ExpectedFailure *expected = nullptr;
};

// One walk of the program for one account.
class Census {
 public:
  Census(Program &program, QString account) : m_program(program), m_account(std::move(account)) {}

  QList<Record> records;
  QStringList notes;

  [[nodiscard]] QWidget *window() const { return m_program.window.get(); }

  [[nodiscard]] workspace::EnterpriseHomeScreen *home() const { return test::visibleHome(window()); }

  // The welcome page and the sign-in dialog its button opens, before signing in.
  void visitWelcome() {
    shell::EnterpriseWelcomeScreen *welcome = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((welcome = visibleChild<shell::EnterpriseWelcomeScreen>()) && welcome->loginButton() &&
                                 welcome->loginButton()->isEnabled(),
                             15000);
    test::settle(100ms, 2s);
    const QString name = QStringLiteral("page:welcome");
    begin(name);
    inspect(name, true);
    end(name);
    QPushButton *login = welcome->loginButton();
    openAndClose(QStringLiteral("dialog:sign-in"), login, [login] { QTest::keyClick(login, Qt::Key_Space); });
  }

  // Every destination of the home, chosen by its rail button with the mouse.
  void visitDestinations() {
    workspace::EnterpriseHomeScreen *home = this->home();
    QVERIFY(home);
    for (const test::ScreenTarget &target : test::reachableScreens(m_program)) {
      if (target.kind != test::ScreenTarget::Kind::Destination) continue;
      const QString &id = target.id;
      const QString name = target.name();
      const int index = home->tabs().indexOf(id);
      resize(kWide);
      begin(name);
      if (!test::openTarget(m_program, target, nullptr)) {
        add(name, rule::opens, QStringLiteral("no rail button for the destination ") + id);
        end(name);
        continue;
      }
      if (QWidget *target = kit::FocusRing::currentTarget()) {
        add(name, rule::ring, QStringLiteral("the focus ring shows on %1 after a click on the rail").arg(describeWidget(target)));
      }
      settleScreen();
      if (home->index() != index) add(name, rule::opens, QStringLiteral("the rail did not open the destination"));
      inspect(name, true);
      end(name);
    }
    resize(kWide);
    select(QStringLiteral("business"));
  }

  // The 对话 tab with each kind of dialogue open (an AI question-and-answer session, an AI work
  // dialogue, a member chat), beside the list at 1280x720 and alone in the narrow layout at 800x600:
  // there the tab's bars, the pane's top row and the composer share the window with the
  // conversation, whose messages keep at least half of it.
  void visitConversations() {
    resetToHome();
    if (!test::selectDestination(m_program, QStringLiteral("conversations")) &&
        !visibleChild<work::EnterpriseConversations>()) {
      notes << QStringLiteral("tab:conversations: not shown");
      return;
    }
    settleScreen();
    work::EnterpriseConversations *conversations = visibleChild<work::EnterpriseConversations>();
    QVERIFY(conversations);
    work::UnifiedDialogueSidebar *sidebar = conversations->sidebar();
    const auto firstRow = [sidebar](const QString &prefix, const QString &unlike) {
      const QAbstractItemModel *model = sidebar->model();
      for (int row = 0; row < model->rowCount(); ++row) {
        QString key = model->index(row, 0).data(work::DialogueSidebarModel::ElementKeyRole).toString();
        if (key.startsWith(prefix) && (unlike.isEmpty() || !key.startsWith(unlike))) return key;
      }
      return QString();
    };
    const QString work = QStringLiteral("dialogue-qa-work:");
    const QList<std::pair<QString, QString>> kinds{{QStringLiteral("ai"), QStringLiteral("dialogue-qa-")},
                                                   {QStringLiteral("work"), work},
                                                   {QStringLiteral("member"), QStringLiteral("dialogue-member-")}};
    for (const QSize size : {kWide, kNarrow}) {
      resize(size);
      const QString label = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
      for (const auto &[kind, prefix] : kinds) {
        const QString name = QStringLiteral("tab:conversations/") + kind;
        begin(name);
        QString key;
        QElapsedTimer waited;
        waited.start();
        while ((key = firstRow(prefix, kind == u"ai" ? work : QString())).isEmpty() && waited.elapsed() < 8000)
          test::settle(50ms, 300ms);
        if (key.isEmpty()) {
          notes << name + QStringLiteral(": no such row in the list");
          end(name);
          continue;
        }
        sidebar->activateElement(key);
        settleScreen();
        test::settle(300ms, 3s);
        QWidget *pane = conversations->pane() ? static_cast<QWidget *>(conversations->pane()) : conversations;
        if ((!conversations->wide() && !conversations->chatVisible()) || !pane->isVisible()) {
          add(name, rule::opens, QStringLiteral("%1: %2 did not open the working pane").arg(label, key));
          end(name);
          continue;
        }
        // The conversation is the tallest scrolled view of the pane.
        const QAbstractScrollArea *messages = nullptr;
        for (const QAbstractScrollArea *area : pane->findChildren<QAbstractScrollArea *>()) {
          if (!area->isVisible() || qobject_cast<const QPlainTextEdit *>(area) || qobject_cast<const QTextEdit *>(area))
            continue;
          if (!messages || area->height() > messages->height()) messages = area;
        }
        if (!messages) {
          add(name, rule::contentHeight, QStringLiteral("%1: %2 shows no conversation").arg(label, key));
        } else if (messages->height() * 2 < window()->height()) {
          add(name, rule::contentHeight,
              QStringLiteral("%1: the conversation %2 keeps %3 of %4 px, under half")
                  .arg(label, describeWidget(messages))
                  .arg(messages->height())
                  .arg(window()->height()));
        }
        for (const Finding &f : steadyLayoutFindings()) add(name, f.rule, label + QStringLiteral(": ") + f.detail);
        shoot(name, window(), label);
        end(name);
        if (!conversations->wide()) conversations->showList();
        settleScreen();
      }
    }
    resize(kWide);
    resetToHome();
  }

  // Every route of the route table but the home's, pushed on the root navigator.
  void visitRoutes() {
    for (const test::ScreenTarget &target : test::reachableScreens(m_program)) {
      if (target.kind != test::ScreenTarget::Kind::Route) continue;
      QPointer<QWidget> opener = homeOpener();
      openAndClose(target.name(), opener, [this, target, opener] { test::openTarget(m_program, target, opener); });
    }
  }

  // Every screen the composition root registers: through the control of the shell that opens it
  // when there is one, else by its name from the home.
  void visitScreens() {
    for (const test::ScreenTarget &target : test::reachableScreens(m_program)) {
      if (target.kind != test::ScreenTarget::Kind::Screen) continue;
      resetToHome();
      select(QStringLiteral("business"));
      // From the shell's own control when there is one, else by name from the home.
      QPointer<QWidget> opener = test::shellLink(window(), target.id);
      if (!opener) opener = homeOpener();
      openAndClose(target.name(), opener, [this, target, opener] { test::openTarget(m_program, target, opener); });
    }
    // Every control of the shell that names a screen names a registered one.
    select(QStringLiteral("business"));
    for (QAbstractButton *button : window()->findChildren<QAbstractButton *>()) {
      const QString named = button->property(kOpensScreenProperty).toString();
      if (!named.isEmpty() && !m_program.context->hasScreen(named)) {
        add(QStringLiteral("tab:business"), rule::opens, QStringLiteral("%1 names no registered screen %2").arg(describeWidget(button), named));
      }
    }
  }

  // Qt's own dialogs as the screens open them (a file dialog over the window, a message box), in
  // the program's translations.
  void visitQtDialogs() {
    resetToHome();
    const QString name = QStringLiteral("dialog:qt-file");
    begin(name);
    QFileDialog *files = kit::makeFileDialog(window(), {.title = QStringLiteral("选择文件"), .mode = QFileDialog::ExistingFiles});
    files->open();
    test::settle(50ms, 1s);
    for (const Finding &f : qtEnglishFindings(window())) add(name, f.rule, f.detail);
    shoot(name, files, QStringLiteral("qt-file"));
    files->reject();
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定要继续吗？"),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    test::settle(50ms, 1s);
    for (const Finding &f : qtEnglishFindings(window())) add(name, f.rule, f.detail);
    shoot(name, box, QStringLiteral("qt-message"));
    box->reject();
    end(name);
    resetToHome();
  }

  void resetToHome() {
    for (const QString &top : test::resetToHome(m_program)) notes << QStringLiteral("left open after a screen: ") + top;
    resize(kWide);
    window()->activateWindow();
  }

 private:
  template <class T>
  T *visibleChild() const {
    for (T *child : window()->findChildren<T *>()) {
      if (child->isVisible()) return child;
    }
    return nullptr;
  }

  void select(const QString &id) {
    if (test::selectDestination(m_program, id)) settleScreen();
  }

  // What opens a screen that no control of the shell names: the current destination's button,
  // focused from the keyboard as a user who tabbed there.
  QPointer<QWidget> homeOpener() {
    resetToHome();
    return test::homeOpener(m_program);
  }

  void resize(QSize size) {
    if (window()->size() == size) return;
    window()->resize(size);
    // Layouts that wait a frame after a resize settle first.
    test::settle(100ms, 1500ms);
  }

  // Loaded: nothing has happened for a while, or long enough has passed (a spinner never rests).
  static void settleScreen() { test::settle(150ms, 2500ms); }

  void begin(const QString &name) {
    std::fprintf(stderr, "census: %s/%s\n", qPrintable(m_account), qPrintable(name));
    (void)m_warnings.take();
    m_timer.start();
  }

  void end(const QString &name) {
    for (const Finding &f : m_warnings.take()) add(name, f.rule, f.detail);
    notes << QStringLiteral("%1 %2 ms").arg(name).arg(m_timer.elapsed());
  }

  void add(const QString &name, const QString &rule, const QString &detail) {
    records.append({m_account + QLatin1Char('/') + name, rule, detail});
  }

  void shoot(const QString &name, QWidget *what, const QString &suffix) {
    const QString file = QStringLiteral("%1/%2-%3-%4.png")
                             .arg(screenshotFolder(), m_account)
                             .arg(++m_shots, 3, 10, QLatin1Char('0'))
                             .arg(slug(name) + QLatin1Char('-') + suffix);
    if (!what->grab().save(file)) notes << QStringLiteral("could not write ") + file;
  }

  // A page still laying out what just arrived is no fault: only what stays after a moment counts.
  QList<Finding> steadyLayoutFindings() {
    const QList<Finding> first = layoutFindings(window());
    if (first.isEmpty()) return first;
    test::settle(250ms, 2500ms);
    QList<Finding> steady;
    for (const Finding &f : layoutFindings(window())) {
      const bool seen = std::any_of(first.begin(), first.end(), [&f](const Finding &g) { return g.rule == f.rule && g.detail == f.detail; });
      if (seen) steady << f;
    }
    return steady;
  }

  // The checks of one screen at both sizes; with `keys`, also Tab and the mouse's focus.
  void inspect(const QString &name, bool keys) {
    for (const QSize size : {kWide, kNarrow}) {
      resize(size);
      const QString label = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
      // The pictures show the screen as a mouse user sees it, not the ring of the census's own Tab walk.
      for (const Finding &f : restingFocusFindings(window()))
        add(name, f.rule, label + QStringLiteral(": ") + f.detail);
      for (const Finding &f : steadyLayoutFindings()) add(name, f.rule, label + QStringLiteral(": ") + f.detail);
      if (size == kWide) {
        for (const Finding &f : iconButtonFindings(window())) add(name, f.rule, f.detail);
        for (const Finding &f : qtEnglishFindings(window())) add(name, f.rule, f.detail);
      }
      shoot(name, window(), label);
      for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window() && top->isVisible() && top->windowType() != Qt::ToolTip) shoot(name, top, label + QStringLiteral("-dialog"));
      }
      if (!keys) continue;
      if (size == kWide) {
        const int levels = openLevels(window());
        for (const Finding &f : ringFindings(window(), 6)) add(name, f.rule, f.detail);
        if (openLevels(window()) != levels) notes << name + QStringLiteral(": a press opened or closed something");
      }
      for (const Finding &f : tabFindings(window())) add(name, f.rule, label + QStringLiteral(": ") + f.detail);
    }
    resize(kWide);
  }

  // Opens a screen from `opener`, checks it, and steps back with Escape.
  void openAndClose(const QString &name, QPointer<QWidget> opener, const std::function<void()> &open) {
    resize(kWide);
    begin(name);
    const int base = openLevels(window());
    if (opener) opener->setFocus(Qt::TabFocusReason);
    open();
    QElapsedTimer waited;
    waited.start();
    while (openLevels(window()) == base && waited.elapsed() < 6000) test::settle(20ms, 200ms);
    if (openLevels(window()) == base) {
      // Nothing opened: what the screen said instead is in the picture.
      notes << name + QStringLiteral(": opened nothing from the home without arguments");
      shoot(name, window(), QStringLiteral("nothing"));
      end(name);
      resetToHome();
      return;
    }
    settleScreen();
    inspect(name, true);
    for (const Finding &f : escapeFindings(window(), base, opener)) add(name, f.rule, f.detail);
    end(name);
    resetToHome();
  }

  Program &m_program;
  QString m_account;
  QtWarningCatcher m_warnings;
  QElapsedTimer m_timer;
  int m_shots = 0;
};

const ExpectedFailure *expectedFor(const Record &record) {
  for (const ExpectedFailure &e : expectedFailures()) {
    if (record.rule != QLatin1String(e.rule)) continue;
    const QRegularExpression screens(QRegularExpression::wildcardToRegularExpression(QString::fromUtf8(e.screen)));
    if (!screens.match(record.screen).hasMatch()) continue;
    if (*e.detail && !record.detail.contains(QString::fromUtf8(e.detail))) continue;
    return &e;
  }
  return nullptr;
}

}  // namespace

class CensusTest : public QObject {
  Q_OBJECT

 private:
  test::DevServiceProcess m_service;
  QString m_origin;
  QList<Record> m_all;

 private Q_SLOTS:
  void initTestCase() {
    kit::setAnimationsEnabled(false);
    kit::AppLifecycle::instance().setStateOverride(kit::AppLifecycle::State::Resumed);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Without Qt's catalogues every Qt dialog would be English: that is a fault of the machine's set-up,
    // reported here rather than as a finding on every screen.
    QVERIFY2(installStandardTranslations(*qApp), "Qt's zh_CN translations are missing (scripts/setup.sh installs them)");
    kit::applyTheme(*qApp, kit::Theme::application());
    QVERIFY(QDir().mkpath(screenshotFolder()));
    for (const QString &old : QDir(screenshotFolder()).entryList({QStringLiteral("*.png")})) QFile::remove(QDir(screenshotFolder()).filePath(old));
  }

  void cleanupTestCase() {
    m_service.stop();
    kit::AppLifecycle::instance().setStateOverride(std::nullopt);
  }

  // ---- The census itself: each rule finds its fault on a fixture, and a sound screen passes ----

  void aSoundScreenPasses() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    column->addWidget(new QLabel(QStringLiteral("名称")));
    column->addWidget(new QLineEdit);
    auto *icon = new QToolButton;
    icon->setIcon(window->style()->standardIcon(QStyle::SP_DialogCloseButton));
    icon->setToolTip(QStringLiteral("关闭"));
    icon->setAccessibleName(QStringLiteral("关闭"));
    column->addWidget(icon);
    column->addWidget(new QPushButton(QStringLiteral("保存")));
    auto *scroll = new QScrollArea;
    scroll->setWidget(new QLabel(QStringLiteral("内容")));
    column->addWidget(scroll, 1);
    showFixture(window.get());
    QtWarningCatcher warnings;
    QList<Finding> findings = allFindings(window.get());
    findings += warnings.take();
    QVERIFY2(findings.isEmpty(), qPrintable(describe(findings)));
  }

  void aClippedLabelFails() {
    auto window = fixtureWindow();
    auto *label = new QLabel(QStringLiteral("这是一段放不下的很长很长的说明文字"), window.get());
    label->setGeometry(10, 10, 60, 24);
    showFixture(window.get());
    const QList<Finding> findings = layoutFindings(window.get());
    QVERIFY2(hasRule(findings, rule::layout), qPrintable(describe(findings)));
  }

  void aControlOutsideItsParentFails() {
    auto window = fixtureWindow();
    auto *box = new QWidget(window.get());
    box->setGeometry(0, 0, 300, 100);
    (new QPushButton(QStringLiteral("保存"), box))->setGeometry(250, 10, 100, 30);
    showFixture(window.get());
    const QList<Finding> findings = layoutFindings(window.get());
    QVERIFY2(hasRule(findings, rule::outside), qPrintable(describe(findings)));
  }

  void aButtonCutByAScrollBoxFails() {
    auto window = fixtureWindow();
    auto *scroll = new QScrollArea(window.get());
    scroll->setGeometry(0, 0, 300, 120);
    auto *content = new QWidget;
    content->setFixedSize(280, 100);
    (new QPushButton(QStringLiteral("确认"), content))->setGeometry(10, 90, 100, 30);
    scroll->setWidget(content);
    // A box that scrolls, but is too low to show its buttons whole.
    auto *small = new QScrollArea(window.get());
    small->setGeometry(320, 0, 300, 60);
    auto *actions = new QWidget;
    actions->setFixedSize(280, 120);
    (new QPushButton(QStringLiteral("确认"), actions))->setGeometry(10, 30, 100, 40);
    small->setWidget(actions);
    showFixture(window.get());
    const QList<Finding> findings = layoutFindings(window.get());
    const auto cuts = std::count_if(findings.begin(), findings.end(), [](const Finding &f) { return f.rule == rule::cutButton; });
    QVERIFY2(cuts == 2, qPrintable(describe(findings)));
  }

  void aTallHeaderFails() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QWidget;
    header->setFixedHeight(480);
    column->addWidget(header);
    column->addWidget(new QScrollArea, 1);
    showFixture(window.get());
    const QList<Finding> findings = layoutFindings(window.get());
    QVERIFY2(hasRule(findings, rule::contentHeight), qPrintable(describe(findings)));
  }

  void anIconButtonWithoutTooltipFails() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    auto *icon = new QToolButton;
    icon->setIcon(window->style()->standardIcon(QStyle::SP_TrashIcon));
    column->addWidget(icon);
    showFixture(window.get());
    const QList<Finding> findings = iconButtonFindings(window.get());
    QVERIFY2(hasRule(findings, rule::iconButton), qPrintable(describe(findings)));
  }

  void anEnglishDialogFails() {
    auto window = fixtureWindow();
    showFixture(window.get());
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("确定删除吗？"),
                                QMessageBox::Ok | QMessageBox::Cancel, window.get());
    box->button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QMessageBox::Cancel)->setText(QStringLiteral("Cancel"));
    box->show();
    test::settle();
    const QList<Finding> findings = qtEnglishFindings(window.get());
    delete box;
    QVERIFY2(hasRule(findings, rule::qtEnglish), qPrintable(describe(findings)));
  }

  // Qt's file dialog as it reads without Qt's catalogues.
  void anEnglishFileDialogFails() {
    auto window = fixtureWindow();
    showFixture(window.get());
    QFileDialog *files = kit::makeFileDialog(window.get(), {.title = QStringLiteral("选择文件")});
    files->setLabelText(QFileDialog::LookIn, QStringLiteral("Look in:"));
    files->setLabelText(QFileDialog::Reject, QStringLiteral("Cancel"));
    files->show();
    test::settle();
    const QList<Finding> findings = qtEnglishFindings(window.get());
    delete files;
    QVERIFY2(hasRule(findings, rule::qtEnglish), qPrintable(describe(findings)));
    QVERIFY2(findings.first().detail.contains(QStringLiteral("Look in")), qPrintable(describe(findings)));
  }

  // With the catalogues the program loads, the same dialog and a field's context menu are Chinese.
  void aTranslatedFileDialogPasses() {
    auto window = fixtureWindow();
    (new QVBoxLayout(window.get()))->addWidget(new QLineEdit);
    showFixture(window.get());
    QFileDialog *files = kit::makeFileDialog(window.get(), {.title = QStringLiteral("选择文件")});
    files->show();
    test::settle();
    const QList<Finding> findings = qtEnglishFindings(window.get());
    const QStringList labels{files->labelText(QFileDialog::LookIn), files->labelText(QFileDialog::FileName),
                             files->labelText(QFileDialog::Accept), files->labelText(QFileDialog::Reject)};
    delete files;
    QVERIFY2(findings.isEmpty(), qPrintable(describe(findings)));
    QCOMPARE(labels, (QStringList{QStringLiteral("位置"), QStringLiteral("文件名"), QStringLiteral("打开"), QStringLiteral("取消")}));
  }

  void aRingAfterAClickFails() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    column->addWidget(new MarkingButton(QStringLiteral("保存")));
    column->addWidget(new QPushButton(QStringLiteral("取消")));
    showFixture(window.get());
    const QList<Finding> findings = ringFindings(window.get(), 4);
    QVERIFY2(hasRule(findings, rule::ring), qPrintable(describe(findings)));
  }

  // A screen that focuses a control by itself: no mark on it unless the keyboard was used; the ring
  // of an earlier Tab goes once the mouse is taken.
  void aMarkWithoutKeysFails() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    auto *marking = new MarkingButton(QStringLiteral("保存"));
    auto *plain = new QPushButton(QStringLiteral("取消"));
    column->addWidget(marking);
    column->addWidget(plain);
    showFixture(window.get());
    QTest::keyClick(plain, Qt::Key_Tab);
    plain->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(kit::FocusRing::currentTarget(), plain);
    QList<Finding> findings = restingFocusFindings(window.get());
    QVERIFY2(findings.isEmpty(), qPrintable(describe(findings)));
    QVERIFY(!kit::FocusRing::currentTarget());
    marking->setFocus(Qt::OtherFocusReason);
    findings = restingFocusFindings(window.get());
    QVERIFY2(hasRule(findings, rule::ring), qPrintable(describe(findings)));
    QVERIFY2(describe(findings).contains(QStringLiteral("without keyboard input")), qPrintable(describe(findings)));
  }

  void tabThatMissesOrTrapsFails() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    auto *unreachable = new QPushButton(QStringLiteral("删除"));
    unreachable->setFocusPolicy(Qt::NoFocus);
    QObject::connect(unreachable, &QPushButton::clicked, unreachable, &QWidget::hide);
    column->addWidget(new QPushButton(QStringLiteral("保存")));
    column->addWidget(unreachable);
    column->addWidget(new QPlainTextEdit);
    showFixture(window.get());
    const QList<Finding> findings = tabFindings(window.get());
    QVERIFY2(findings.size() >= 2 && hasRule(findings, rule::tab), qPrintable(describe(findings)));
    QVERIFY2(describe(findings).contains(QStringLiteral("takes no keyboard focus")), qPrintable(describe(findings)));
    QVERIFY2(describe(findings).contains(QStringLiteral("Tab types into")), qPrintable(describe(findings)));
  }

  void anEscapeThatClosesTwoLevelsFails() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    auto *navigator = new kit::Navigator;
    column->addWidget(navigator);
    auto *home = new QWidget;
    auto *opener = new QPushButton(QStringLiteral("打开"), home);
    navigator->push(home);
    showFixture(window.get());
    opener->setFocus(Qt::TabFocusReason);
    const int base = openLevels(window.get());
    navigator->push(new QWidget);
    auto *greedy = new GreedyEscapePage(navigator);
    navigator->push(greedy);
    test::settle();
    greedy->setFocus(Qt::TabFocusReason);
    QCOMPARE(openLevels(window.get()), base + 2);
    const QList<Finding> findings = escapeFindings(window.get(), base, opener);
    QVERIFY2(hasRule(findings, rule::escape), qPrintable(describe(findings)));
    QVERIFY2(describe(findings).contains(QStringLiteral("closed 2 levels")), qPrintable(describe(findings)));
  }

  void focusThatDoesNotComeBackFails() {
    auto window = fixtureWindow();
    auto *column = new QVBoxLayout(window.get());
    auto *opener = new QPushButton(QStringLiteral("打开"));
    auto *other = new QPushButton(QStringLiteral("其他"));
    column->addWidget(opener);
    column->addWidget(other);
    showFixture(window.get());
    opener->setFocus(Qt::TabFocusReason);
    const int base = openLevels(window.get());
    // A dialog that hands the focus to another control as it closes.
    auto *dialog = new QDialog(window.get());
    QObject::connect(dialog, &QDialog::finished, other, [other] { QTimer::singleShot(0, other, [other] { other->setFocus(); }); });
    dialog->open();
    test::settle();
    QCOMPARE(openLevels(window.get()), base + 1);
    const QList<Finding> findings = escapeFindings(window.get(), base, opener);
    QVERIFY2(hasRule(findings, rule::focusReturn), qPrintable(describe(findings)));
    QVERIFY2(!hasRule(findings, rule::escape), qPrintable(describe(findings)));
  }

  void aQtWarningFails() {
    QtWarningCatcher warnings;
    QObject source;
    QObject::connect(&source, SIGNAL(noSuchSignal()), &source, SLOT(deleteLater()));
    const QList<Finding> findings = warnings.take();
    QVERIFY2(hasRule(findings, rule::qtWarning), qPrintable(describe(findings)));
  }

  // The route table names a page of each kind it opens.
  void theRouteTableNamesEveryPage() {
    QSet<int> pages;
    for (const QString &route : shell::appRouteNames()) pages.insert(int(shell::decideAppRoute(route).page));
    QCOMPARE(pages.size(), 5);
  }

  // ---- The census of the program ----

  void screens_data() {
    QTest::addColumn<QString>("phone");
    QTest::newRow("manager") << QStringLiteral("13800000001");
    QTest::newRow("worker") << QStringLiteral("13900000011");
  }

  void screens() {
    QFETCH(QString, phone);
    const QString account = QString::fromLatin1(QTest::currentDataTag());
    startService();
    BuildConfig::overrideOrigin(m_origin);
    QSettings().clear();
    platform::CredentialStore::setInstance(std::make_shared<platform::MemoryCredentialStore>());

    QElapsedTimer timer;
    timer.start();
    Program program;
    QVERIFY(QTest::qWaitForWindowExposed(program.window.get()));
    // As the program starts: no saved session, so the welcome page.
    test::awaitTask(program.auth->tryAutoLogin());
    QVERIFY(program.context->screenNames().size() >= 20);
    Census census(program, account);
    if (account == QLatin1String("manager")) {
      census.visitWelcome();
      if (QTest::currentTestFailed()) return;
    }
    census.resetToHome();
    test::awaitTask(program.auth->login(phone, QStringLiteral("Demo@2026"), account::AgreementConsentPayload::current()));
    QTRY_VERIFY_WITH_TIMEOUT(census.home() != nullptr, 20000);
    test::settle(200ms, 3s);
    census.visitDestinations();
    if (QTest::currentTestFailed()) return;
    census.visitRoutes();
    census.visitScreens();
    census.visitQtDialogs();

    QStringList unexpected;
    for (Record &record : census.records) {
      record.expected = expectedFor(record);
      if (!record.expected) unexpected << QStringLiteral("%1: %2: %3").arg(record.screen, record.rule, record.detail);
    }
    m_all += census.records;
    writeReport(account, census, timer.elapsed());
    QVERIFY2(unexpected.isEmpty(), qPrintable(QStringLiteral("\n") + unexpected.join(QLatin1Char('\n'))));
  }

  // The 对话 tab with a conversation of each kind open at 800x600, for both accounts (the walk of
  // every screen sees the tab at its list only).
  void conversations_data() { screens_data(); }
  void conversations() {
    QFETCH(QString, phone);
    const QString account = QString::fromLatin1(QTest::currentDataTag());
    startService();
    BuildConfig::overrideOrigin(m_origin);
    QSettings().clear();
    platform::CredentialStore::setInstance(std::make_shared<platform::MemoryCredentialStore>());
    Program program;
    QVERIFY(QTest::qWaitForWindowExposed(program.window.get()));
    test::awaitTask(program.auth->tryAutoLogin());
    Census census(program, account);
    census.resetToHome();
    test::awaitTask(
        program.auth->login(phone, QStringLiteral("Demo@2026"), account::AgreementConsentPayload::current()));
    QTRY_VERIFY_WITH_TIMEOUT(census.home() != nullptr, 20000);
    test::settle(200ms, 3s);
    census.visitConversations();
    if (QTest::currentTestFailed()) return;
    QStringList unexpected;
    for (Record &record : census.records) {
      record.expected = expectedFor(record);
      if (!record.expected) unexpected << QStringLiteral("%1: %2: %3").arg(record.screen, record.rule, record.detail);
    }
    m_all += census.records;
    for (const QString &note : census.notes) std::fprintf(stderr, "census: %s\n", qPrintable(note));
    QVERIFY2(unexpected.isEmpty(), qPrintable(QStringLiteral("\n") + unexpected.join(QLatin1Char('\n'))));
  }

  // Entries of the expected list that matched nothing in either walk are stale: the fault is gone.
  void theExpectedListIsCurrent() {
    if (m_all.isEmpty()) QSKIP("the census did not run");
    QStringList stale;
    for (const ExpectedFailure &e : expectedFailures()) {
      const bool used = std::any_of(m_all.begin(), m_all.end(), [&e](const Record &r) { return r.expected == &e; });
      if (!used) stale << QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(e.screen), QString::fromUtf8(e.rule), QString::fromUtf8(e.detail));
    }
    if (stale.isEmpty()) return;
    const QString text = QStringLiteral("expected failures that no longer occur (remove them):\n") + stale.join(QLatin1Char('\n'));
    if (qEnvironmentVariable("VELTRO_CENSUS_STRICT") == QLatin1String("1")) QFAIL(qPrintable(text));
    std::fprintf(stderr, "census: %s\n", qPrintable(text));
  }

 private:
  void startService() {
    if (m_service.isRunning()) return;
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    m_origin = m_service.origin();
  }

  static void writeReport(const QString &account, const Census &census, qint64 elapsed) {
    QFile file(QDir(screenshotFolder()).filePath(QStringLiteral("census-%1.txt").arg(account)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QTextStream out(&file);
    out << "census of " << account << " in " << elapsed << " ms\n\n";
    for (const Record &r : census.records) {
      out << (r.expected ? "expected  " : "FAULT     ") << r.screen << ": " << r.rule << ": " << r.detail;
      if (r.expected) out << "  [" << r.expected->owner << "]";
      out << "\n";
    }
    out << "\n";
    for (const QString &note : census.notes) out << note << "\n";
  }
};

VELTRO_TEST_MAIN(CensusTest)
#include "census_test.moc"
