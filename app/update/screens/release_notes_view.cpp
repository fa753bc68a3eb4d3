/*
 * Shows release notes as groups of labels, first from the plain text handed in and then, once the
 * widget is shown, from the release history. AppReleaseNotes fills its ReleaseNotesContent in the
 * constructor, so there is something to read before the history arrives; load() replaces those
 * groups only when findRelease() finds the version. ReleaseNotesBox puts that block in a scroll
 * area and paints the rounded surface behind it.
 */
#include "update/screens/release_notes_view.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::update {

ReleaseNotesContent::ReleaseNotesContent(QList<ReleaseNoteGroup> groups, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("release-notes-content"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(kit::tokens::kSpace6);
  setGroups(std::move(groups));
}

void ReleaseNotesContent::setGroups(QList<ReleaseNoteGroup> groups) {
  m_groups = std::move(groups);
  // takeAt() hands over the layout item but not its widget, which is still a child of this one, so
  // both need deleting. Spacings and the final stretch have no widget.
  while (QLayoutItem *item = m_layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (int g = 0; g < m_groups.size(); ++g) {
    const ReleaseNoteGroup &group = m_groups.at(g);
    if (!group.title.isEmpty()) {
      auto *title = new QLabel(group.title, this);
      title->setObjectName(QStringLiteral("release-notes-group-title"));
      title->setProperty(kit::kTextColorProperty, QStringLiteral("primary"));
      kit::setTextStyle(title, kit::TextRole::TitleSmall);
      QFont font = title->font();
      font.setBold(true);
      title->setFont(font);
      // Extra room above a titled group, on top of the layout spacing; the first one starts flush
      // with the top.
      if (g > 0) m_layout->addSpacing(6);
      m_layout->addWidget(title);
    }
    for (const QString &text : group.items) {
      auto *row = new QLabel(QStringLiteral("•  ") + text, this);
      row->setObjectName(QStringLiteral("release-notes-item"));
      row->setWordWrap(true);
      // Otherwise QLabel guesses the format, and a note containing markup would be rendered
      // instead of shown as written.
      row->setTextFormat(Qt::PlainText);
      row->setTextInteractionFlags(Qt::TextSelectableByMouse);
      kit::setTextStyle(row, kit::TextRole::BodyMedium);
      m_layout->addWidget(row);
    }
  }
  // Height beyond the notes (a taller box) stays under them, not between the lines.
  m_layout->addStretch(1);
}

AppReleaseNotes::AppReleaseNotes(QString version, QString notes, QWidget *parent, ReleaseHistoryService *service)
    : QWidget(parent),
      m_version(std::move(version)),
      m_service(service ? service : &ReleaseHistoryService::instance()) {
  setObjectName(QStringLiteral("app-release-notes"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_content = new ReleaseNotesContent(ReleaseNoteGroup::fromText(notes), this);
  layout->addWidget(m_content);
}

const QList<ReleaseNoteGroup> &AppReleaseNotes::groups() const { return m_content->groups(); }

const AppRelease *AppReleaseNotes::findRelease(const QList<AppRelease> &releases, const QString &version) {
  QString wanted = version.trimmed();
  // "v4.2.6+8251" becomes version "4.2.6" and build "8251". Without a plus sign the build part
  // stays unset, and the first release in the list with that version matches.
  if (wanted.startsWith(u'v')) wanted.remove(0, 1);
  const qsizetype plus = wanted.indexOf(u'+');
  const QString versionPart = plus < 0 ? wanted : wanted.left(plus);
  const std::optional<QString> buildPart = plus < 0 ? std::nullopt : std::optional<QString>(wanted.mid(plus + 1));
  for (const AppRelease &release : releases) {
    if (release.webOnly || release.version != versionPart) continue;
    // When a build is asked for, a release without a build number does not match.
    if (buildPart && (!release.buildNumber || QString::number(*release.buildNumber) != *buildPart)) continue;
    // Points into the caller's list, so it is valid only while that list lives unchanged.
    return &release;
  }
  return nullptr;
}

void AppReleaseNotes::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // A widget can be shown many times; the history is requested on the first show only.
  if (m_started) return;
  m_started = true;
  async::runDetached(load());
}

QCoro::Task<> AppReleaseNotes::load() {
  // The guard and the local service pointer belong to the coroutine, so they can still be checked
  // when the widget is destroyed during the wait.
  const async::Guard guard(this);
  QPointer<ReleaseHistoryService> service = m_service;
  if (!service) co_return;
  ReleaseHistory history;
  try {
    history = co_await service->load();
  } catch (...) {
    co_return;  // the notes block never shows an error: the text's groups stay
  }
  if (!guard) co_return;
  if (const AppRelease *release = findRelease(history.releases, m_version)) {
    m_fromHistory = true;
    m_content->setGroups(release->groups);
  }
}

ReleaseNotesBox::ReleaseNotesBox(QString version, QString notes, QWidget *parent, ReleaseHistoryService *service)
    : QFrame(parent) {
  setObjectName(QStringLiteral("app-update-notes"));
  setFrameShape(QFrame::NoFrame);
  auto *layout = new QVBoxLayout(this);
  const int padding = kit::tokens::kSpace12;
  layout->setContentsMargins(padding, padding, padding, padding);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("app-update-notes-scroll"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent because setWidget() below takes ownership.
  m_notes = new AppReleaseNotes(std::move(version), std::move(notes), nullptr, service);
  m_scroll->setWidget(m_notes);
  // The box paints the surface; the area and the notes are see-through on it.
  m_scroll->viewport()->setAutoFillBackground(false);
  // setWidget() switches the background fill on, so this has to follow it.
  m_notes->setAutoFillBackground(false);
  layout->addWidget(m_scroll);
}

void ReleaseNotesBox::paintEvent(QPaintEvent *) {
  const kit::Theme &theme = kit::Theme::current();
  const qreal radius = theme.components().inputRadius;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.colors().surfaceContainerLowest);
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

}  // namespace veltro::update
