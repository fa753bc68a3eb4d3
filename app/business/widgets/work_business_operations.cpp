/*
 * Builds the panel's widgets once and afterwards only fills, shows or hides them from
 * FacilityOperationsState. User actions go to the state (a query, a selected facility, a reload).
 * Its changed signal comes back to render, which refreshes the header, notices and cards and then
 * calls renderDetail for the selected facility. Section and application lifecycle signals feed the
 * same state, and render builds nothing while the state is not visible. Callbacks into the
 * workspace pass through guarded, which drops them once the token or context has changed.
 */
#include "business/widgets/work_business_operations.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "business/widgets/facility_card.h"
#include "business/widgets/facility_detail.h"
#include "kit/app_inline_search.h"
#include "kit/app_lifecycle.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/list_view.h"
#include "kit/section_lifecycle.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// Serves both the first reading in the constructor and the later stateChanged signals, so both
// follow one rule.
bool lifecycleResumed(kit::AppLifecycle::State state) {
  // Detached: the application has not reported a state yet.
  return state == kit::AppLifecycle::State::Resumed || state == kit::AppLifecycle::State::Detached;
}

// Only these four inputs can change during the state's life. The clock and the fetch are handed
// over once, in the constructor.
FacilityOperationsState::Inputs stateInputs(const WorkBusinessOperationsInput &input) {
  return {input.token, input.contextId, input.isCurrent, input.account};
}

}  // namespace

// The whole widget tree is made here, including the parts that start without content. Later code
// relies on every pointer except m_body being set.
WorkBusinessOperations::WorkBusinessOperations(WorkBusinessOperationsInput input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("work-business-operations"));
  async::Clock &clock = m_input.clock ? *m_input.clock : async::Clock::system();
  // Parented to the panel, so Qt deletes the state together with the other children.
  m_state = new FacilityOperationsState(stateInputs(m_input), clock, m_input.fetch, this);
  const kit::Theme &theme = kit::Theme::current();
  const kit::ColorScheme &c = theme.colors();

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_content = new QWidget(this);
  outer->addWidget(m_content);
  auto *contentLayout = new QVBoxLayout(m_content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(kit::tokens::kSpace8);
  // The list part (header to the cards) and the detail part, laid out by the caller's arrange.
  auto *listPart = new QWidget(m_content);
  listPart->setObjectName(QStringLiteral("operations-list-part"));
  auto *layout = new QVBoxLayout(listPart);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace8);

  auto *header = new QWidget(listPart);
  auto *flow = new kit::FlowLayout(header, 8, 4);
  auto *titleBox = new QWidget(header);
  auto *titleRow = new QHBoxLayout(titleBox);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(kit::tokens::kSpace6);
  auto *icon = new QLabel(titleBox);
  icon->setPixmap(kit::lineIcon(kit::Icon::Settings, c.primary, 20).pixmap(20, 20));
  titleRow->addWidget(icon);
  m_title = new QLabel(titleBox);
  m_title->setObjectName(QStringLiteral("operations-title"));
  m_title->setFont(theme.font(kit::TextRole::TitleMedium));
  titleRow->addWidget(m_title);
  flow->addWidget(titleBox);
  auto *actions = new QWidget(header);
  auto *actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(kit::tokens::kSpace4);
  m_deviceList = new kit::Button(QStringLiteral("设备列表"), kit::ButtonVariant::Text, actions);
  m_deviceList->setObjectName(QStringLiteral("operations-device-list"));
  m_deviceList->setIcon(kit::lineIcon(kit::Icon::Description, c.primary, 18));
  // The guard is made and run within the same click, so token and context always match here; the
  // test that counts is isCurrent.
  connect(m_deviceList, &QAbstractButton::clicked, this, [this] {
    guarded([this] {
      if (m_input.openDevices) m_input.openDevices();
    })();
  });
  actionRow->addWidget(m_deviceList);
  m_refresh = new kit::Button(QString(), kit::ButtonVariant::Icon, actions);
  m_refresh->setObjectName(QStringLiteral("operations-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, c.onSurfaceVariant, 20));
  m_refresh->setToolTip(QStringLiteral("刷新设施评分"));
  m_refresh->setAccessibleName(QStringLiteral("刷新设施评分"));
  // Reloads with the current selection. The task runs detached because a click handler cannot wait
  // for it; render disables the button while the state is loading.
  connect(m_refresh, &QAbstractButton::clicked, this,
          [this] { async::runDetached(m_state->load(m_state->selected())); });
  actionRow->addWidget(m_refresh);
  flow->addWidget(actions);
  layout->addWidget(header);
  auto *divider = new QFrame(m_content);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(c.outlineVariant.name()));
  layout->addWidget(divider);

  m_progress = new QProgressBar(m_content);
  m_progress->setObjectName(QStringLiteral("operations-progress"));
  // A range of 0 to 0 makes Qt draw a busy indicator instead of a percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  layout->addWidget(m_progress);
  m_message = new QLabel(m_content);
  m_message->setObjectName(QStringLiteral("operations-message"));
  // Keeps message text with markup characters literal; a QLabel would otherwise detect and render
  // rich text.
  m_message->setTextFormat(Qt::PlainText);
  m_message->setWordWrap(true);
  m_message->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name()));
  layout->addWidget(m_message);

  m_empty = new QFrame(m_content);
  m_empty->setObjectName(QStringLiteral("operations-empty"));
  // The id selector keeps the border on this frame. A bare rule would also apply to the labels
  // inside it.
  m_empty->setStyleSheet(QStringLiteral("#operations-empty { border: 1px solid %1; border-radius: 8px; }")
                             .arg(c.outlineVariant.name()));
  auto *emptyRow = new QHBoxLayout(m_empty);
  emptyRow->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12,
                               kit::tokens::kSpace10);
  auto *info = new QLabel(m_empty);
  info->setPixmap(kit::lineIcon(kit::Icon::Info, c.onSurfaceVariant, 18).pixmap(18, 18));
  emptyRow->addWidget(info, 0, Qt::AlignTop);
  auto *emptyText = new QLabel(QStringLiteral("暂无设施评分，可在设备列表查看运行参数。"), m_empty);
  emptyText->setWordWrap(true);
  emptyRow->addWidget(emptyText, 1);
  layout->addWidget(m_empty);

  m_search = new kit::AppInlineSearch(QStringLiteral("查找设施"), [this](const QString &text) { m_state->setQuery(text); },
                                      m_content);
  m_search->setObjectName(QStringLiteral("operations-search"));
  layout->addWidget(m_search);

  m_cards = new FacilityCardModel(this);
  m_list = new kit::ListView(m_content);
  m_list->setObjectName(QStringLiteral("operations-facility-list"));
  m_list->setAccessibleName(QStringLiteral("设施"));
  // A view does not take ownership of its delegate, hence the list as parent.
  m_list->setItemDelegate(new FacilityCardDelegate(m_list));
  m_list->setModel(m_cards);
  m_list->setFrameShape(QFrame::NoFrame);
  kit::ViewStateStore::shared().bindScrollPosition(m_list, QStringLiteral("operations-facility-list"));
  // The click only changes the selection in the state; the highlighted card and the detail follow
  // from the next render.
  connect(m_list, &kit::ListView::rowActivated, this, [this](const QString &key) { m_state->select(key); });
  layout->addWidget(m_list);
  m_notFound = new QLabel(QStringLiteral("未找到设施"), m_content);
  m_notFound->setObjectName(QStringLiteral("operations-not-found"));
  m_notFound->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name()));
  layout->addWidget(m_notFound);

  m_detailHost = new QWidget(m_content);
  m_detailHost->setObjectName(QStringLiteral("operations-detail"));
  m_detailLayout = new QVBoxLayout(m_detailHost);
  m_detailLayout->setContentsMargins(0, 0, 0, 0);
  // The callback gets both finished parts and returns the widget that holds them. On null the
  // parts are stacked here, with a trailing stretch that keeps them at the top.
  if (QWidget *arranged = m_input.arrange ? m_input.arrange(listPart, m_detailHost) : nullptr) {
    contentLayout->addWidget(arranged, 1);
  } else {
    contentLayout->addWidget(listPart);
    contentLayout->addWidget(m_detailHost);
    contentLayout->addStretch(1);
  }

  // The constructor does not call render itself, so this connection must exist before the initial
  // setResumed and setVisible calls below, or a change they raise would be missed.
  connect(m_state, &FacilityOperationsState::changed, this, &WorkBusinessOperations::render);
  auto *lifecycle = kit::SectionLifecycle::attach(this);
  connect(lifecycle, &kit::SectionLifecycle::activeChanged, m_state, &FacilityOperationsState::setVisible);
  // With the state as context object, Qt drops this connection when the state is deleted, so the
  // application-wide sender cannot call into a dead state.
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, m_state,
          [state = m_state](kit::AppLifecycle::State now) { state->setResumed(lifecycleResumed(now)); });
  // The signals report only later changes, so the present values are pushed once by hand.
  m_state->setResumed(lifecycleResumed(kit::AppLifecycle::instance().state()));
  m_state->setVisible(lifecycle->isActive());
}

// The state and the widgets are Qt children, deleted by the base class after this body has run and
// the members of this class are gone. A render in that phase would read destroyed members.
WorkBusinessOperations::~WorkBusinessOperations() {
  // The state's last changes (its end, the hides of the teardown) must not reach a half-destroyed view.
  m_tearingDown = true;
  disconnect(m_state, nullptr, this, nullptr);
}

// Clock, fetch and arrange are read only in the constructor; new values for them here do not alter
// the running panel.
void WorkBusinessOperations::setInput(WorkBusinessOperationsInput input) {
  // Compared before the move below overwrites the old count.
  const bool assetsChanged = input.assetCount != m_input.assetCount;
  // Stored before the state is told, so that a render triggered by setInputs already reads the new
  // input.
  m_input = std::move(input);
  m_state->setInputs(stateInputs(m_input));
  // The asset count is not among the state's inputs, so the state cannot announce its change, yet
  // the title and the empty notice depend on it.
  if (assetsChanged) render();
}

// Binds an action to the token and context of the moment the wrapper is made. Called later, the
// wrapper does nothing if the panel is gone, if either value differs, or if isCurrent says no. A
// missing isCurrent counts as current.
std::function<void()> WorkBusinessOperations::guarded(std::function<void()> action) const {
  const QPointer<const WorkBusinessOperations> self(this);
  return [self, token = m_input.token, context = m_input.contextId, action = std::move(action)] {
    if (!self || self->m_input.token != token || self->m_input.contextId != context) return;
    if (self->m_input.isCurrent && !self->m_input.isCurrent()) return;
    action();
  };
}

void WorkBusinessOperations::render() {
  // Hidden (a hide is being handled, the window is closing, the tab is away): build nothing now,
  // and show what was asked meanwhile once shown again (the state turns visible then).
  if (m_tearingDown || !m_state->visible()) {
    m_stale = true;
    return;
  }
  m_stale = false;
  ++m_renders;
  const FacilityOperationsState &s = *m_state;
  const bool current = !m_input.isCurrent || m_input.isCurrent();
  // A workspace that is no longer current hides everything, and its cards and detail are dropped
  // as well, so nothing of it is left to reappear.
  m_content->setVisible(current);
  if (!current) {
    m_cards->setEntries({});
    renderDetail();
    return;
  }
  // The count is tested for presence, not for its value: a loaded count of 0 also gives the first
  // title.
  m_title->setText(m_input.assetCount ? QStringLiteral("自动采集与评分") : QStringLiteral("设备运维"));
  m_refresh->setEnabled(!s.loading() && s.current());
  // Shown only for a load without a dashboard; a reload leaves the existing cards in view without
  // the bar.
  m_progress->setVisible(s.loading() && !s.dashboard());
  m_message->setVisible(s.message().has_value());
  m_message->setText(s.message().value_or(QString()));
  m_empty->setVisible(s.dashboard() && s.dashboard()->facilities.isEmpty() && !m_input.assetCount);
  // Six facilities show no search field, seven do. A query in force keeps the field visible even
  // with fewer, so that it can still be cleared.
  const bool searchable = (s.dashboard() && s.dashboard()->facilities.size() > 6) || !s.query().isEmpty();
  m_search->setVisible(searchable);
  // Written only on a difference, which leaves the field untouched while the user types and both
  // texts already agree.
  if (m_search->text() != s.query()) m_search->setText(s.query());

  const QDateTime now = s.now();
  const QList<const monitoring::AiFacilitySummary *> shown = s.visibleFacilities();
  QList<FacilityCardEntry> entries;
  entries.reserve(shown.size());
  for (const monitoring::AiFacilitySummary *summary : shown) {
    const auto verified = s.verifiedScores().constFind(summary->facilityPublicId);
    FacilityCardEntry entry;
    entry.id = summary->facilityPublicId;
    entry.selected = s.selected() == summary->facilityPublicId;
    // A facility without an entry in verifiedScores gets nullopt, which keeps "not verified" apart
    // from any real score.
    entry.values = facilityCardValues(*summary, s.message().has_value(),
                                      verified == s.verifiedScores().cend()
                                          ? std::nullopt
                                          : std::optional<FacilityVerifiedScore>(*verified),
                                      now);
    entries.append(std::move(entry));
  }
  m_cards->setEntries(entries);
  m_list->setVisible(!entries.isEmpty());
  if (!entries.isEmpty()) {
    // From four cards on, the list has a fixed height and scrolls. Below that it is exactly as
    // tall as its rows: three rows of 70 with no frame give 210, and the scroll bar is switched
    // off.
    if (entries.size() >= 4) {
      m_list->setFixedHeight(kListHeight);
      m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
      int height = 2 * m_list->frameWidth();
      // Row heights come from the model, so the entries must be set before this point.
      for (int row = 0; row < entries.size(); ++row) height += m_list->sizeHintForRow(row);
      m_list->setFixedHeight(height);
      m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
  }
  // Needs a query: an empty list without one is not a failed search.
  m_notFound->setVisible(entries.isEmpty() && !s.query().isEmpty());
  renderDetail();
}

// The selected facility is looked up among the visible ones only, so a query that filters out its
// card also removes its detail.
void WorkBusinessOperations::renderDetail() {
  const FacilityOperationsState &s = *m_state;
  const monitoring::AiFacilitySummary *summary = nullptr;
  const bool current = !m_input.isCurrent || m_input.isCurrent();
  if (current && s.selected()) {
    for (const monitoring::AiFacilitySummary *shown : s.visibleFacilities()) {
      if (shown->facilityPublicId == *s.selected()) summary = shown;
    }
  }
  if (!summary) {
    if (m_body) {
      m_body->hide();
      // deleteLater keeps the old body alive until control is back in the event loop, so a handler
      // still running inside it can finish.
      m_body->deleteLater();
      m_body = nullptr;
    }
    m_bodyKey.clear();
    m_detailHost->setVisible(false);
    return;
  }
  const QString id = summary->facilityPublicId;
  const auto detail = s.details().constFind(id);
  const bool hasDetail = detail != s.details().cend();
  // A refresh of a facility whose detail is already held does not count as loading, so the held
  // detail stays in use.
  const bool loading = s.loading() && !hasDetail;
  const bool live = s.live(id);
  // Epoch 3, context c1 and facility f9 give "operations-method/3/c1/f9". The two texts go into
  // one arg call, so a percent sign in the context cannot be taken for a placeholder of the id.
  const QString viewKey = QStringLiteral("operations-method/%1/%2/%3").arg(s.storageEpoch()).arg(m_input.contextId, id);
  const QString key = QStringLiteral("%1|%2|%3|%4|%5").arg(viewKey).arg(s.revision()).arg(loading).arg(live).arg(
      s.message().value_or(QString()));
  m_detailHost->setVisible(true);
  // An unchanged key keeps the existing body and whatever the user has done in it. The current
  // time is not part of the key, so time passing alone does not rebuild the body.
  if (m_body && key == m_bodyKey) return;
  FacilityBody::Input input;
  input.summary = *summary;
  if (hasDetail) input.detail = *detail;
  input.viewStateKey = viewKey;
  input.loading = loading;
  input.live = live;
  input.now = s.now();
  if (m_input.manualRecord) {
    // This guard is made at render time but runs at a later click, so a token or context change in
    // between disables it. The id is copied because the summary pointer is only used during this
    // call, and manualRecord is tested again because setInput may have replaced it.
    input.manualRecord = guarded([this, id] {
      if (m_input.manualRecord) m_input.manualRecord(id);
    });
  }
  auto *body = new FacilityBody(std::move(input), m_detailHost);
  if (m_body) {
    m_detailLayout->replaceWidget(m_body, body);
    m_body->hide();
    m_body->deleteLater();
  } else {
    m_detailLayout->addWidget(body);
  }
  m_body = body;
  // Stored together with the body, so that the key always describes the view on screen.
  m_bodyKey = key;
}

}  // namespace veltro::business
