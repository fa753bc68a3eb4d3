/*
 * Shows the release history as expandable cards and marks the installed version. The first show
 * starts load(), which asks the service and passes a result to showHistory(); that turns it into
 * model entries, and the row view makes and refreshes cards through buildCard() and updateCard().
 * Whether a card is open is kept in m_expanded under the card's key, so it survives reloads, and
 * is copied into the model entries for display. Retry runs the same load(), and only one load runs
 * at a time.
 */
#include "update/screens/release_history_screen.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "update/screens/release_list_model.h"
#include "update/screens/release_notes_view.h"
#include "update/screens/update_icons.h"
#include "kit/app_style.h"
#include "kit/keyboard.h"
#include "kit/model_row_view.h"
#include "kit/state_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::update {

namespace {

constexpr int kMaxContentWidth = 800;

QString cachedNotice() { return QStringLiteral("暂时无法获取最新日志，正在显示已缓存内容"); }

// Centres `content` and keeps it at most `maxWidth` wide.
QWidget *centred(QWidget *content, int maxWidth, QWidget *parent) {
  // The stretches are 1, 100 and 1: below the cap the content gets about 100 of 102 parts of the
  // width. Once it reaches the cap, the rest goes to the two sides equally; with 1000 available
  // and a cap of 800, about 100 is left on each side.
  auto *holder = new QWidget(parent);
  auto *row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  content->setMaximumWidth(maxWidth);
  row->addWidget(content, 100);
  row->addStretch(1);
  return holder;
}

// Serves as the key in m_expanded. isExpanded() and buildCard() put the same prefix together
// themselves, so a change here has to be made there too.
QString cardKey(const AppRelease &release) { return QStringLiteral("release-") + release.fullVersion(); }

}  // namespace

ReleaseHistoryScreen::ReleaseHistoryScreen(QString version, QString buildNumber, QWidget *parent,
                                           ReleaseHistoryService *service)
    : QWidget(parent),
      m_version(std::move(version)),
      m_buildNumber(std::move(buildNumber)),
      m_service(service ? service : &ReleaseHistoryService::instance()) {
  setObjectName(QStringLiteral("release-history-screen"));
  kit::setStyleRole(this, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("release-history-app-bar"));
  bar->setTitle(QStringLiteral("更新日志"));
  layout->addWidget(bar);

  // The list.
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("release-history-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *scrolled = new QWidget(scroll);
  kit::setStyleRole(scrolled, QStringLiteral("page"));
  scrolled->setAttribute(Qt::WA_StyledBackground);
  auto *outer = new QVBoxLayout(scrolled);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace24);
  m_listHolder = new QWidget(scrolled);
  m_list = new QVBoxLayout(m_listHolder);
  m_list->setContentsMargins(0, 0, 0, 0);
  m_list->setSpacing(kit::tokens::kSpace12);
  {
    auto *current = new QLabel(QStringLiteral("当前版本 ") + m_version + u'+' + m_buildNumber, m_listHolder);
    current->setObjectName(QStringLiteral("release-history-current-version"));
    current->setProperty(kit::kTextColorProperty, QStringLiteral("onSurfaceVariant"));
    m_list->addWidget(current);

    m_releases = new ReleaseListModel(this);
    m_cards = new kit::ModelRowView(m_releases, m_listHolder);
    m_cards->setObjectName(QStringLiteral("release-history-cards"));
    m_cards->setSpacing(kit::tokens::kSpace12);
    // The factory makes a card's fixed parts; the updater sets what can differ between two loads.
    m_cards->setRowFactory([this](const QModelIndex &index, QWidget *parent) { return buildCard(index, parent); });
    m_cards->setRowUpdater([](QWidget *card, const QModelIndex &index) { updateCard(card, index); });
    m_list->addWidget(m_cards);
  }
  outer->addWidget(centred(m_listHolder, kMaxContentWidth, scrolled));
  outer->addStretch(1);
  scroll->setWidget(scrolled);

  // First load: loading, then the list or "更新日志加载失败"; once the list is there a reload keeps
  // it, with the small ring above it and the stored copy's notice as its band.
  m_state = new kit::StateView(QStringLiteral("release-history"), scroll, this);
  m_state->setBandMaximumWidth(kMaxContentWidth);
  connect(m_state, &kit::StateView::retryRequested, this, [this] { async::runDetached(load()); });
  layout->addWidget(m_state, 1);
  // Nothing is requested yet; the loading view stands until the first show starts the load.
  m_state->showLoading();
}

bool ReleaseHistoryScreen::isInstalledRelease(const AppRelease &release, const QString &version,
                                              const QString &buildNumber) {
  // The version must match exactly, and web-only records never count as installed.
  if (release.webOnly || release.version != version) return false;
  // A release without a build number matches any build. With build "37" installed, a release of
  // the same version numbered 37 or unnumbered matches, and one numbered 38 does not.
  return !release.buildNumber || QString::number(*release.buildNumber) == buildNumber;
}

bool ReleaseHistoryScreen::isExpanded(const QString &fullVersion) const {
  // A version that has not been listed yet counts as closed.
  return m_expanded.value(QStringLiteral("release-") + fullVersion, false);
}

void ReleaseHistoryScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Later shows keep the list as it is; after the first one, only a retry loads again.
  if (m_started) return;
  m_started = true;
  async::runDetached(load());
}

QCoro::Task<> ReleaseHistoryScreen::load() {
  // A retry during a running load is dropped, so two results cannot overwrite each other.
  if (m_loadingNow) co_return;
  // Notes whether the screen still exists, for the check after the await.
  const async::Guard guard(this);
  QPointer<ReleaseHistoryService> service = m_service;
  if (!service) co_return;
  // Set only after the early returns above; set sooner, a missing service would leave it true and
  // block each later load.
  m_loadingNow = true;
  // Rows on screen stay while the reload runs.
  const bool hadRows = m_releases->rowCount() > 0;
  if (hadRows) {
    m_state->setRefreshing(true);
  } else {
    m_state->showLoading();
  }
  std::optional<ReleaseHistory> history;
  try {
    history = co_await service->load(true);
  } catch (...) {
    // A failed load ends as an empty history, and the branches below choose how to show it.
    history.reset();
  }
  // The screen can be destroyed while the service works. From here on members are used, so this
  // test has to come before the first of them, the loading flag included.
  if (!guard) co_return;
  m_loadingNow = false;
  m_state->setRefreshing(false);
  if (history) {
    showHistory(*history);
  } else if (hadRows) {
    // The rows shown are now the latest copy there is.
    m_state->showContentError(cachedNotice());
  } else {
    m_state->showError(QStringLiteral("更新日志加载失败"));
  }
}

void ReleaseHistoryScreen::showHistory(const ReleaseHistory &history) {
  // Cached content is a success with a notice; a fresh result removes a notice left by an earlier
  // load.
  if (history.fromCache) {
    m_state->showContentError(cachedNotice());
  } else {
    m_state->clearContentError();
  }
  QList<ReleaseEntry> entries;
  for (int i = 0; i < history.releases.size(); ++i) {
    const AppRelease &release = history.releases.at(i);
    // The newest card starts expanded; every card keeps its state while the page lives.
    if (!m_expanded.contains(cardKey(release))) m_expanded.insert(cardKey(release), i == 0);
    entries.append(ReleaseEntry{release, isInstalledRelease(release, m_version, m_buildNumber),
                                m_expanded.value(cardKey(release))});
  }
  // The model is filled before showContent(), so the list is not revealed with the old rows.
  m_releases->setEntries(entries);
  // The band's "重试" above the cards comes first, as it reads.
  kit::setReadingTabOrder(m_state);
  m_state->showContent();
}

// Makes the parts that stay with a card and names each one with the key plus a suffix.
// updateCard() finds subtitle, header, notes and chevron by these names, so a suffix must be
// changed in both methods. Subtitle text, notes and open state are left blank here for
// updateCard() to fill.
QWidget *ReleaseHistoryScreen::buildCard(const QModelIndex &index, QWidget *parent) {
  const QString key = QStringLiteral("release-") + index.data().toString();
  const auto &colors = kit::Theme::current().colors();
  auto *card = new QFrame(parent);
  card->setObjectName(key);
  kit::setStyleRole(card, QStringLiteral("card"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace6);

  auto *header = new QToolButton(card);
  header->setObjectName(key + QStringLiteral("-header"));
  // The button has no text of its own, as its labels are separate widgets laid out on it; the
  // version is therefore given as its accessible name.
  header->setAccessibleName(index.data().toString());
  header->setCheckable(true);
  header->setToolButtonStyle(Qt::ToolButtonIconOnly);
  header->setAutoRaise(true);
  kit::setStyleRole(header, QStringLiteral("disclosure"));
  header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  header->setMinimumHeight(kit::tokens::kReleaseHistoryHeaderMinHeight);
  auto *headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
  auto *titles = new QVBoxLayout();
  titles->setSpacing(kit::tokens::kSpace2);
  auto *titleRow = new QHBoxLayout();
  titleRow->setSpacing(kit::tokens::kSpace8);
  auto *title = new QLabel(index.data().toString(), header);
  title->setObjectName(key + QStringLiteral("-title"));
  QFont titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  titleRow->addWidget(title);
  // The key holds the version and build number, so a card is the installed one for its life.
  if (index.data(ReleaseListModel::InstalledRole).toBool()) {
    auto *badge = new QLabel(QStringLiteral("当前版本"), header);
    badge->setObjectName(QStringLiteral("release-current-badge"));
    badge->setProperty(kit::kTextColorProperty, QStringLiteral("primary"));
    kit::setTextStyle(badge, kit::TextRole::LabelSmall);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleRow->addWidget(badge);
  }
  titleRow->addStretch(1);
  titles->addLayout(titleRow);
  auto *subtitle = new QLabel(header);
  subtitle->setObjectName(key + QStringLiteral("-subtitle"));
  subtitle->setProperty(kit::kTextColorProperty, QStringLiteral("onSurfaceVariant"));
  kit::setTextStyle(subtitle, kit::TextRole::BodySmall);
  titles->addWidget(subtitle);
  headerRow->addLayout(titles, 1);
  auto *chevron = new update_ui::UpdateIconView(update_ui::UpdateIcon::ChevronRight, colors.onSurfaceVariant, QColor(),
                                                24, 20, header);
  chevron->setObjectName(key + QStringLiteral("-chevron"));
  headerRow->addWidget(chevron);
  for (QWidget *child : {static_cast<QWidget *>(title), static_cast<QWidget *>(subtitle)}) {
    // Clicks on the title and subtitle pass through to the header button, so they toggle the card
    // as well.
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  column->addWidget(header);

  auto *notes = new ReleaseNotesContent({}, card);
  notes->setObjectName(key + QStringLiteral("-notes"));
  column->addWidget(notes);

  // The card's key stays with its row, so the row is found again by it.
  const QString fullVersion = index.data().toString();
  // The row is looked up at the moment of the click, since a reload can move it; an index captured
  // here would go stale. The map is written as well as the model because the next showHistory()
  // builds its entries from the map.
  connect(header, &QToolButton::toggled, this, [this, fullVersion](bool checked) {
    m_expanded.insert(QStringLiteral("release-") + fullVersion, checked);
    m_releases->setExpanded(m_releases->rowOf(fullVersion), checked);
  });
  return card;
}

void ReleaseHistoryScreen::updateCard(QWidget *card, const QModelIndex &index) {
  // The object name given by buildCard() is the key, so the parts can be found without asking the
  // model.
  const QString key = card->objectName();
  // The cast relies on the row view being set directly on a ReleaseListModel; a proxy model in
  // between would make it invalid.
  const ReleaseEntry &entry = static_cast<const ReleaseListModel *>(index.model())->entry(index.row());
  // A web-only record of the same version is not the installed one.
  if (auto *badge = card->findChild<QLabel *>(QStringLiteral("release-current-badge"))) badge->setVisible(entry.installed);
  card->findChild<QLabel *>(key + QStringLiteral("-subtitle"))->setText(index.data(ReleaseListModel::SubtitleRole).toString());
  auto *notes = card->findChild<ReleaseNotesContent *>(key + QStringLiteral("-notes"));
  // Notes are set again only when they differ, which spares an unchanged card the work when just
  // its open state changes.
  if (notes->groups() != entry.release.groups) notes->setGroups(entry.release.groups);
  auto *header = card->findChild<QToolButton *>(key + QStringLiteral("-header"));
  {
    // setChecked() would emit toggled, and the handler from buildCard() would write the state back
    // to the model in the middle of this update.
    const QSignalBlocker quiet(header);
    header->setChecked(entry.expanded);
  }
  notes->setVisible(entry.expanded);
  // The chevron points right while closed and down while open.
  card->findChild<update_ui::UpdateIconView *>(key + QStringLiteral("-chevron"))->setRotation(entry.expanded ? 90 : 0);
}

}  // namespace veltro::update
