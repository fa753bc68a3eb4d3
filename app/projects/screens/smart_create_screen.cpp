/*
 * Draws the smart creation page from SmartCreateState and passes the user's clicks back to it. The
 * constructor builds the fixed frame once (app bar, identity notice, scroll area, bottom bar),
 * while `render` rebuilds the body each time the state reports a change. Clicks mostly start
 * detached coroutines on the state, whose `changed` signal leads back to `render`. Because a
 * rebuild destroys the focused control, `render` also carries the keyboard focus over to the new
 * controls. A watcher on the navigator tells the state when the page is on top again.
 */
#include "projects/screens/smart_create_screen.h"

#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/focus_ring.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/route_observer.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "projects/widgets/project_widgets.h"
#include "projects/widgets/smart_create_review.h"
#include "shell/widgets/veltro_app_bar.h"
#include "shell/widgets/work_business_theme.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcSmartScreen, "veltro.projects.smartScreen")

namespace veltro::projects {

namespace {

// Judged by the lightness of the surface colour: below 0.5 is dark. An invalid colour counts as
// light, so the page then still gets the business theme.
bool isDarkTheme() {
  const QColor surface = kit::Theme::current().colors().surface;
  return surface.isValid() && surface.lightnessF() < 0.5;
}

QProgressBar *progressLine(const QString &key) {
  auto *bar = new QProgressBar;
  bar->setObjectName(key);
  // An empty range makes Qt draw a moving busy bar instead of a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  return bar;
}

QLabel *headingLabel(const QString &text, const QString &key) {
  auto *label = new QLabel(text);
  label->setObjectName(key);
  label->setWordWrap(true);
  QFont font = kit::Theme::current().font(kit::TextRole::TitleMedium);
  font.setWeight(QFont::Bold);
  label->setFont(font);
  return label;
}

}  // namespace

// Tells the state when the page's route is on top again (a page above it was popped or removed).
// It lives as a child of the navigator it watches (which forgets its observers before its children
// go), so the page never has to reach a navigator that is being destroyed.
class EnterpriseSmartCreateScreen::TopWatcher : public QObject, public kit::RouteObserver {
 public:
  TopWatcher(EnterpriseSmartCreateScreen *screen, kit::Navigator *navigator) : QObject(navigator), m_screen(screen) {
    navigator->addObserver(this);
  }
  // Called when the page goes away or changes navigator. The watcher itself stays with its
  // navigator and ignores further route changes.
  void detach() { m_screen = nullptr; }
  void didPop(kit::Route *, kit::Route *) override { check(); }
  void didRemove(kit::Route *, kit::Route *) override { check(); }
  void didReplace(kit::Route *, kit::Route *) override { check(); }

 private:
  // The report is queued, so the state does not act from inside the navigator's notification.
  // Being on top is tested twice because another page may have been opened before the queued call
  // runs. The call is dropped if the page is destroyed first.
  void check() {
    if (!m_screen || !m_screen->onTop()) return;
    QMetaObject::invokeMethod(m_screen, [screen = m_screen] {
      if (screen && screen->onTop()) screen->m_state->pageOnTop();
    }, Qt::QueuedConnection);
  }
  QPointer<EnterpriseSmartCreateScreen> m_screen;
};

EnterpriseSmartCreateScreen::EnterpriseSmartCreateScreen(SmartCreateInputs inputs, async::Clock *clock, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("smart-create"));
  if (!isDarkTheme()) kit::applyThemeTo(this, shell::workBusinessTheme(kit::Theme::current()));
  // Copied before `inputs` is moved into the state.
  const QString title = inputs.title;
  m_state = new SmartCreateState(std::move(inputs), clock ? clock : &async::Clock::system(), this);
  // Both hooks are set before the first `load`, so the state has them from its first request on.
  m_state->setOnTop([this] { return onTop(); });
  m_state->setReview([this](Json proposal) -> QCoro::Task<std::optional<Json>> {
    return reviewSmartProposal(this, std::move(proposal), m_state->inputs().choices, m_state->inputs().openMaterial);
  });

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(title);
  layout->addWidget(bar);
  m_notCurrent = new QLabel(QStringLiteral("身份已切换，请返回"), this);
  m_notCurrent->setObjectName(QStringLiteral("smart-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  // The notice and the scroll area have the same stretch, and `render` shows exactly one of them,
  // so the visible one fills the space between the bars.
  layout->addWidget(m_notCurrent, 1);
  m_scroll = new QScrollArea(this);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *frame = new QWidget;
  auto *frameRow = new QHBoxLayout(frame);
  frameRow->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                               kit::tokens::kSpace24);
  m_body = new QWidget(frame);
  m_body->setObjectName(QStringLiteral("smart-create-body"));
  // Keeps lines readable in wide windows: in a row 1200 pixels wide the column stays at 920.
  m_body->setMaximumWidth(kMaxBodyWidth);
  frameRow->addWidget(m_body, 1);
  m_column = new QVBoxLayout(m_body);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(kit::tokens::kSpace10);
  m_scroll->setWidget(frame);
  layout->addWidget(m_scroll, 1);
  m_bottom = new QWidget(this);
  auto *bottomLayout = new QVBoxLayout(m_bottom);
  bottomLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace8, kit::tokens::kSpace24,
                                   kit::tokens::kSpace12);
  m_confirm = new kit::Button(QString(), kit::ButtonVariant::Filled, m_bottom);
  m_confirm->setObjectName(QStringLiteral("smart-confirm"));
  m_confirm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(m_confirm, &QPushButton::clicked, this, [this] { async::runDetached(lcSmartScreen, m_state->confirm()); });
  bottomLayout->addWidget(m_confirm);
  layout->addWidget(m_bottom);

  connect(m_state, &SmartCreateState::changed, this, &EnterpriseSmartCreateScreen::render);
  if (m_state->inputs().identityNotifier) {
    // Only a change of the current test redraws: the account state also changes for other reasons.
    connect(m_state->inputs().identityNotifier, &account::AuthProvider::changed, this, [this] {
      // The notice is hidden exactly while the identity is current, so a difference means that the
      // page is out of date. For example, hidden (true) against not current (false) redraws, while
      // true against true does nothing. `isHidden` reads the widget's own flag and so also works
      // before the page is shown, when `isVisible` would be false either way.
      if (m_notCurrent->isHidden() != m_state->current()) render();
    });
  }
  // Drawn once before loading, so the page has its content and visibility set even before the
  // state reports its first change.
  render();
  async::runDetached(lcSmartScreen, m_state->load());
}

EnterpriseSmartCreateScreen::~EnterpriseSmartCreateScreen() {
  // The watcher is a child of the navigator and can outlive the page, so it is told to let go.
  if (m_watcher) static_cast<TopWatcher *>(m_watcher.data())->detach();
}

bool EnterpriseSmartCreateScreen::onTop() const {
  kit::Route *route = kit::Route::of(this);
  return route == nullptr || route->isCurrent();
}

void EnterpriseSmartCreateScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Done on show rather than in the constructor: the opener creates the page without a parent, so
  // it is not inside a route yet at that point.
  watchNavigator();
}

void EnterpriseSmartCreateScreen::watchNavigator() {
  kit::Route *route = kit::Route::of(this);
  kit::Navigator *navigator = route ? route->navigator() : nullptr;
  // The page may be shown many times. The same navigator is watched only once, and a different one
  // replaces the old watcher.
  if (navigator == nullptr || navigator == m_watched) return;
  if (m_watcher) static_cast<TopWatcher *>(m_watcher.data())->detach();
  m_watched = navigator;
  m_watcher = new TopWatcher(this, navigator);
}

// Rebuilds the body in a fixed order: note where the focus is, empty the column, fill it with
// either the job list or one job, then queue the focus handover. The focus must be read before the
// teardown, since hiding a focused widget makes Qt move the focus.
void EnterpriseSmartCreateScreen::render() {
  const bool current = m_state->current();
  m_notCurrent->setVisible(!current);
  m_scroll->setVisible(current);
  // A rebuild replaces every control, and a running job rebuilds the page every few seconds: the
  // control that had the focus hands it to its successor of the same name, and a page that held
  // it, or left it nowhere, while its controls were disabled (the first load) gives it to its
  // first control.
  QWidget *focus = QApplication::focusWidget();
  QString focusedName;
  const bool focusInBody = focus && m_body->isAncestorOf(focus);
  // Climbs to the nearest named ancestor, because the focus may sit on an unnamed inner widget.
  // The names are the stable link between an old control and its replacement, such as
  // "smart-check-2" before and after.
  for (QWidget *w = focusInBody ? focus : nullptr; w && w != m_body; w = w->parentWidget()) {
    if (!w->objectName().isEmpty()) {
      focusedName = w->objectName();
      break;
    }
  }
  // The page opens while its first load disables its controls, so the surface could not give it
  // the focus: it takes it once, when it can.
  const bool firstFocus = !m_focusPlaced && isVisible() && onTop();
  // (A hidden control hands the focus to what holds the page: the page, its scroll area, the surface.)
  const auto holdsPage = [this](const QWidget *w) { return w == this || w == m_scroll || w == m_scroll->viewport() || w->isAncestorOf(this); };
  // The page may place the focus when it was in the body, when it sits on something that holds the
  // page, when nothing has it while the page is on top, or on the first showing. Focus held
  // elsewhere, such as in another window, is left alone.
  const bool focusOnPage = focusInBody || (focus && holdsPage(focus)) || (!focus && isVisible() && onTop()) || firstFocus;
  while (QLayoutItem *item = m_column->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);  // out of the page at once: lookups by name see only live rows
      // Deleted later rather than at once, because this can run from the click of the very button
      // being removed, as with "smart-back".
      widget->deleteLater();
    }
    // `takeAt` hands over the layout item, which is not freed along with its widget. The stretch
    // at the end has an item but no widget.
    delete item;
  }
  // Where the teardown moved the focus (the next control in the chain, often the bottom bar's).
  const QPointer<QWidget> movedTo = focusOnPage ? QApplication::focusWidget() : nullptr;
  const bool busy = m_state->busy();
  const QColor ink = palette().color(QPalette::WindowText);
  if (busy) m_column->addWidget(progressLine(QStringLiteral("smart-busy")));
  if (m_state->error()) {
    QLabel *error = projectErrorLine(QStringLiteral("smart-error"));
    error->setText(*m_state->error());
    error->show();
    m_column->addWidget(error);
  }
  // Shown while the state still holds a request id. It calls `create` again without asking for the
  // files a second time.
  if (m_state->requestId()) {
    auto *retry = new kit::Button(QStringLiteral("重试创建任务"), kit::ButtonVariant::Outlined);
    retry->setObjectName(QStringLiteral("smart-retry-create"));
    retry->setEnabled(!busy);
    connect(retry, &QPushButton::clicked, this, [this] { async::runDetached(lcSmartScreen, m_state->create()); });
    m_column->addWidget(retry, 0, Qt::AlignLeft);
  }
  const std::optional<Json> &job = m_state->job();
  bool ready = false;
  if (!job) {
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    auto *choose = new kit::Button(QStringLiteral("选择档案"), kit::ButtonVariant::Tonal);
    choose->setObjectName(QStringLiteral("smart-choose"));
    choose->setIcon(kit::lineIcon(kit::Icon::FolderShared, ink, 18));
    choose->setEnabled(!busy);
    connect(choose, &QPushButton::clicked, this, [this] { async::runDetached(lcSmartScreen, m_state->choose(false)); });
    row->addWidget(choose);
    // Uploading is optional: without an upload callback the button is left out, and only existing
    // archive files can be chosen.
    if (m_state->inputs().upload) {
      auto *upload = new kit::Button(QStringLiteral("上传资料"), kit::ButtonVariant::Outlined);
      upload->setObjectName(QStringLiteral("smart-upload"));
      upload->setIcon(kit::lineIcon(kit::Icon::Upload, ink, 18));
      upload->setEnabled(!busy);
      connect(upload, &QPushButton::clicked, this, [this] { async::runDetached(lcSmartScreen, m_state->choose(true)); });
      row->addWidget(upload);
    }
    row->addStretch(1);
    auto *refresh = new QToolButton;
    refresh->setObjectName(QStringLiteral("smart-refresh"));
    refresh->setToolTip(QStringLiteral("刷新任务"));
    refresh->setAccessibleName(QStringLiteral("刷新任务"));
    refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, ink, 20));
    refresh->setAutoRaise(true);
    refresh->setEnabled(!busy);
    connect(refresh, &QToolButton::clicked, this, [this] { async::runDetached(lcSmartScreen, m_state->load()); });
    row->addWidget(refresh);
    m_column->addWidget(buttons);
    m_column->addWidget(headingLabel(QStringLiteral("处理任务"), QStringLiteral("smart-jobs-heading")));
    // Not shown while busy, since an empty list may then only mean that the jobs have not arrived
    // yet.
    if (m_state->jobs().isEmpty() && !busy) m_column->addWidget(projectNote(QStringLiteral("暂无处理任务"), QStringLiteral("smart-jobs-empty")));
    for (int i = 0; i < m_state->jobs().size(); ++i) {
      const Json &entry = m_state->jobs().at(i);
      auto *rowButton = new ProjectDateRow(smartJobTitle(entry), smartJobStatusLabel(smartJobStatus(entry)), QStringLiteral("smart-job-%1").arg(i),
                                           kit::lineIcon(kit::Icon::ChevronRight, ink, 20));
      rowButton->setEnabled(!busy);
      // The click handler keeps a copy of the id, because `entry` refers into the state's list,
      // which may have been replaced by the time of the click.
      const QString id = smartJobId(entry);
      connect(rowButton, &QPushButton::clicked, this, [this, id] { async::runDetached(lcSmartScreen, m_state->load(id)); });
      m_column->addWidget(rowButton);
    }
  } else {
    const SmartJobStatus status = smartJobStatus(*job);
    // Only a ready job gets check boxes, the edit wording and the confirm bar. In other states its
    // proposals are still listed, but with a button labelled for viewing.
    ready = status == SmartJobStatus::Ready;
    auto *back = new kit::Button(QStringLiteral("所有任务"), kit::ButtonVariant::Text);
    back->setObjectName(QStringLiteral("smart-back"));
    back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, ink, 18));
    back->setEnabled(!busy);
    connect(back, &QPushButton::clicked, this, [this] { m_state->backToList(); });
    m_column->addWidget(back, 0, Qt::AlignLeft);
    m_column->addWidget(headingLabel(smartJobTitle(*job), QStringLiteral("smart-job-title")));
    m_column->addWidget(projectNote(smartJobStatusLabel(status), QStringLiteral("smart-job-status")));
    if (smartJobRunning(*job)) {
      m_column->addWidget(progressLine(QStringLiteral("smart-job-progress")));
      m_column->addWidget(projectNote(QStringLiteral("可离开此页，稍后在处理任务中继续查看。"), QStringLiteral("smart-job-running")));
    }
    const QString message = textAt(*job, "message");
    if (!message.isEmpty()) m_column->addWidget(projectNote(message, QStringLiteral("smart-job-message")));
    // A running job shows progress instead of this button. Once it no longer runs, refreshing is
    // up to the user.
    if (!smartJobRunning(*job)) {
      auto *refresh = new kit::Button(QStringLiteral("刷新处理状态"), kit::ButtonVariant::Outlined);
      refresh->setObjectName(QStringLiteral("smart-job-refresh"));
      refresh->setEnabled(!busy);
      const QString id = smartJobId(*job);
      connect(refresh, &QPushButton::clicked, this, [this, id] { async::runDetached(lcSmartScreen, m_state->load(id)); });
      m_column->addWidget(refresh, 0, Qt::AlignLeft);
    }
    if (ready) m_column->addWidget(projectNote(QStringLiteral("核对项目与来源后批量确认。确认后进入现有项目档案。"), QStringLiteral("smart-ready-note")));
    const QList<Json> proposals = m_state->proposals();
    for (int i = 0; i < proposals.size(); ++i) {
      const Json &proposal = proposals.at(i);
      const QString id = textAt(proposal, "id");
      auto *row = new QWidget;
      row->setObjectName(QStringLiteral("smart-proposal-%1").arg(i));
      auto *rowLayout = new QHBoxLayout(row);
      rowLayout->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
      if (ready) {
        auto *check = new kit::CheckBox(QString(), row);
        check->setObjectName(QStringLiteral("smart-check-%1").arg(i));
        // Set before `toggled` is connected, so drawing the stored selection is not reported back
        // as a click.
        check->setChecked(m_state->selected().contains(id));
        check->setEnabled(m_state->canCheck(proposal));
        check->setAccessibleName(QStringLiteral("选择此项目"));
        connect(check, &QCheckBox::toggled, this, [this, id](bool on) {
          // Queued because the change of selection can rebuild the page, which would take this
          // check box down while it is still emitting `toggled`.
          QMetaObject::invokeMethod(this, [this, id, on] { m_state->setChecked(id, on); }, Qt::QueuedConnection);
        });
        rowLayout->addWidget(check, 0, Qt::AlignVCenter);
      }
      auto *texts = new QVBoxLayout;
      texts->setSpacing(kit::tokens::kSpace2);
      // A draft, where there is one, supplies the displayed name, so the list shows the user's
      // edits before they are confirmed.
      const std::optional<Json> draft = m_state->draftOf(proposal);
      auto *name = new QLabel(smartProposalName(draft ? *draft : proposal), row);
      name->setObjectName(QStringLiteral("smart-proposal-title-%1").arg(i));
      name->setWordWrap(true);
      texts->addWidget(name);
      const QString subtitle = m_state->proposalSubtitle(proposal);
      if (!subtitle.isEmpty()) texts->addWidget(projectNote(subtitle, QStringLiteral("smart-proposal-subtitle-%1").arg(i)));
      rowLayout->addLayout(texts, 1);
      auto *edit =
          new kit::Button(ready ? QStringLiteral("核对编辑") : kit::texts::view(), kit::ButtonVariant::Text, row);
      edit->setObjectName(QStringLiteral("smart-edit-%1").arg(i));
      edit->setEnabled(!busy);
      // Captures the whole proposal by value, so the button opens what this row was drawn from
      // even if the state's list changes.
      connect(edit, &QPushButton::clicked, this, [this, proposal] { async::runDetached(lcSmartScreen, m_state->edit(proposal)); });
      rowLayout->addWidget(edit, 0, Qt::AlignVCenter);
      m_column->addWidget(row);
      auto *divider = new QFrame;
      divider->setFrameShape(QFrame::HLine);
      divider->setFrameShadow(QFrame::Plain);
      m_column->addWidget(divider);
    }
  }
  m_column->addStretch(1);
  // An earlier name is kept when this rebuild found no named control in focus, because its
  // successor may still be disabled and waiting for a later rebuild.
  if (!focusedName.isEmpty()) m_focusName = focusedName;
  if (focusOnPage && current) {
    // Once the new controls are shown (the layout shows them from the event loop).
    QMetaObject::invokeMethod(this, [this, busy, firstFocus, holdsPage, movedTo] {
      // Read again, as the focus may have moved between the rebuild and this queued call.
      QWidget *focus = QApplication::focusWidget();
      // Placed already (by the user, or by the page's own caller), or taken elsewhere meanwhile.
      if (focus && m_body->isAncestorOf(focus)) return;
      // Leaves the focus where it is if it went somewhere outside the page. `movedTo` is the
      // exception: Qt chose that control during the teardown, not the user, so the focus may be
      // taken back from it.
      if (!firstFocus && focus && focus != movedTo && !holdsPage(focus) && !isAncestorOf(focus)) return;
      QWidget *next = m_focusName.isEmpty() ? nullptr : m_body->findChild<QWidget *>(m_focusName);
      // While the keyboard is in use the ring follows, as it would have on the replaced control.
      const Qt::FocusReason reason = kit::FocusRing::keyboardInUse() ? Qt::TabFocusReason : Qt::OtherFocusReason;
      // While a request runs the successor is disabled and neither branch applies, so the name
      // stays remembered. Take "smart-job-refresh": its click makes the page busy, the first
      // rebuild finds the new button disabled, and the rebuild after the load finds it enabled and
      // can focus it.
      if (next && next->isEnabled() && next->isVisible() && next->focusPolicy() != Qt::NoFocus) {
        next->setFocus(reason);
        m_focusName.clear();
        m_focusPlaced = true;
      } else if (!busy) {
        // The control is gone for good (another view of the page): its first control.
        m_focusName.clear();
        if (QWidget *first = kit::initialFocusTarget(m_body)) {
          first->setFocus(reason);
          m_focusPlaced = true;
        }
      }
    }, Qt::QueuedConnection);
  }
  // The bar sits outside the rebuilt column, so it is updated in place. It needs both a current
  // identity and a ready job.
  m_bottom->setVisible(current && ready);
  // The count is the size of the selection: three chosen projects give "（3）". At zero the button
  // stays visible but disabled.
  m_confirm->setText(QStringLiteral("确认所选项目（%1）").arg(m_state->selected().size()));
  m_confirm->setEnabled(!busy && !m_state->selected().isEmpty());
}

}  // namespace veltro::projects
