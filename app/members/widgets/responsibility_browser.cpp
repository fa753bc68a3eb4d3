/*
 * Groups responsibility rows by the object they concern and shows the groups as searchable, paged
 * cards that open to list their rows. The constructor builds the groups once through
 * responsibilityGroups; after that, refresh rebuilds only the cards and the pager, from the query,
 * page and open set held in the state object. The search, pager and toggle handlers change that
 * state first and then call onChanged, and toggleGroup redraws directly only when no onChanged is
 * set. The state is used through a plain pointer, so it must not be null and must stay alive while
 * the browser uses it.
 */
#include "members/widgets/responsibility_browser.h"

#include "members/utils/configuration_readers.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/widgets/configuration_section_makers.h"
#include "members/widgets/management_views.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::members {

namespace {

// Joins type and id, as in "store:7". Rows without an objectId fall under "enterprise", so all
// such rows of one type share a group.
QString groupKeyOf(const Json &row) {
  QString id = configText(row, "objectId");
  if (id.isEmpty()) id = QStringLiteral("enterprise");
  return configText(row, "objectType") + QLatin1Char(':') + id;
}

QString objectKeyOf(const Json &object) {
  const auto &makers = configurationSectionMakers();
  // An installed objectKey maker takes precedence. Its keys have to match those of groupKeyOf, or
  // an object's record is not joined with its group and its fields never reach the group's title.
  if (makers.objectKey) return makers.objectKey(object);
  QString type = configText(object, "objectType");
  if (type.isEmpty()) type = configText(object, "type");
  QString id = configText(object, "objectId");
  if (id.isEmpty()) id = configText(object, "id");
  return type + QLatin1Char(':') + id;
}

// Overlays the keys of `over` on `base`.
Json overlaid(Json base, const Json &over) {
  // A base that is not an object is replaced by an empty one, and an over that is not an object
  // adds nothing.
  if (!base.is_object()) base = Json::object();
  if (over.is_object()) {
    for (auto it = over.begin(); it != over.end(); ++it) base[it.key()] = it.value();
  }
  return base;
}

// The label starts without a parent; the layout it is added to gives it one.
QLabel *wrappedText(const QString &text, const QString &name) {
  auto *label = new QLabel(text);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

}  // namespace

QString responsibilityPermissionLabel(const QString &permission) {
  for (const auto &[key, label] : responsibilityPermissionOptions()) {
    if (key == permission) return label;
  }
  // An unknown permission is shown as its raw key, so it does not vanish from the card.
  return permission;
}

// A responsibility is filled only if its primary member is in members and memberCanReceive accepts
// that member. A primary who is missing from the list therefore counts as vacant, just like one
// who cannot receive.
bool responsibilityVacant(const Json &row, const QList<Json> &members) {
  const QString primary = configText(row, "primaryMemberId");
  for (const Json &member : members) {
    if (configText(member, "id") == primary && memberCanReceive(member)) return false;
  }
  return true;
}

QList<ResponsibilityGroup> responsibilityGroups(const QList<Json> &rows, const Json &config, const QList<Json> &objects) {
  QList<ResponsibilityGroup> groups;
  // Maps a key to a position rather than a pointer, since appending to groups can move its
  // elements. The groups themselves keep the order in which their objects first occur in rows.
  QHash<QString, qsizetype> groupAt;
  for (const Json &row : rows) {
    const QString key = groupKeyOf(row);
    auto found = groupAt.constFind(key);
    if (found == groupAt.constEnd()) {
      groupAt.insert(key, groups.size());
      groups.append(ResponsibilityGroup{key, {row}, {}, {}, {}, {}});
    } else {
      groups[*found].rows.append(row);
    }
  }
  // The object records, in three layers; a later layer overrides the fields of an earlier one.
  QStringList order;
  QHash<QString, Json> records;
  const auto put = [&](const QString &key, const Json &over) {
    // A QHash has no order of its own, so order records when each key was first seen; the labels
    // are later matched by that position.
    if (!records.contains(key)) order.append(key);
    Json record = overlaid(records.value(key, Json::object()), over);
    // A record describes the object, while business belongs to a row. Each group's first row is
    // laid in below, and without this its business would pass for the object's.
    record.erase("business");
    records.insert(key, std::move(record));
  };
  const Json *assets = config.is_object() ? json::find(config, "assets") : nullptr;
  for (const Json &asset : configRows(assets ? *assets : Json())) put(objectKeyOf(asset), asset);
  // Only the first row of a group feeds its record. If an asset names the object A, this row B and
  // objects C, the record ends with C; a field missing from the later layers keeps its earlier
  // value.
  for (const ResponsibilityGroup &group : groups) put(group.key, group.rows.first());
  for (const Json &object : objects) {
    if (object.is_object()) put(objectKeyOf(object), object);
  }
  QList<Json> list;
  list.reserve(order.size());
  for (const QString &key : order) list.append(records.value(key));
  QList<std::pair<QString, QString>> labels;
  const auto &makers = configurationSectionMakers();
  if (makers.objectLabels) labels = makers.objectLabels(list);
  const QList<Json> members = configRows(config.is_object() ? config.value("members", Json()) : Json());
  for (ResponsibilityGroup &group : groups) {
    const qsizetype at = order.indexOf(group.key);
    // The labels answer list by position. Without a maker, or with too short an answer, the title
    // stays empty and the fallback below fills it.
    if (at >= 0 && at < labels.size()) {
      group.title = labels[at].first;
      group.subtitle = labels[at].second;
    }
    // Falls back to objectName, then objectId, then a text for the whole enterprise. The title has
    // to be settled before the next loop, which puts it into the search texts.
    if (group.title.isEmpty()) {
      const Json &first = group.rows.first();
      group.title = configText(first, "objectName");
      if (group.title.isEmpty()) group.title = configText(first, "objectId", QStringLiteral("企业整体"));
    }
    for (const Json &row : group.rows) {
      const QString business = businessLabel(row.value("business", Json()));
      if (!group.tags.contains(business)) group.tags.append(business);
      // One text is kept per row, so a query has to match within a single responsibility: a
      // business from one row and a primary member from another do not match together. The parts
      // are joined in a fixed order and the query is looked up as one piece.
      group.searchTexts.append(QStringList{group.title, group.subtitle, configText(row, "objectId"), business,
                                           memberLabel(members, row.value("primaryMemberId", Json()))}
                                   .join(QLatin1Char(' '))
                                   .toLower());
    }
  }
  return groups;
}

// Returns ascending positions in groups, valid only for the list passed in. The query is
// lowercased like the search texts, and a blank one matches every group.
QList<int> matchingResponsibilityGroups(const QList<ResponsibilityGroup> &groups, const QString &query) {
  const QString q = query.trimmed().toLower();
  QList<int> matching;
  for (int i = 0; i < groups.size(); ++i) {
    const bool match = q.isEmpty() || std::any_of(groups[i].searchTexts.cbegin(), groups[i].searchTexts.cend(),
                                                   [&q](const QString &text) { return text.contains(q); });
    if (match) matching.append(i);
  }
  return matching;
}

ResponsibilityBrowser::ResponsibilityBrowser(const QList<Json> &rows, Context context, ResponsibilityBrowserState *state,
                                             const QString &name, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_state(state) {
  // The name is set first, because refresh derives the names of the cards and the pager from it.
  setObjectName(name);
  m_groups = responsibilityGroups(rows, m_context.config, m_context.objects);
  m_rowCount = rows.size();
  m_members = configRows(m_context.config.is_object() ? m_context.config.value("members", Json()) : Json());
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace10);
  // The search field sits outside m_body, so a refresh does not destroy it while the user types.
  m_search = new kit::AppInlineSearch(
      QStringLiteral("查找对象、业务或负责人"),
      [this](const QString &text) {
        m_state->query = text;
        // The old page number counted through another set of matches, so a new query starts on the
        // first page.
        m_state->page = 0;
        if (m_context.onChanged) m_context.onChanged();
      },
      this, m_state->query);
  m_search->setObjectName(name + QStringLiteral("-search"));
  column->addWidget(m_search);
  QLabel *counts = wrappedText(QString::number(m_groups.size()) + QStringLiteral(" 个对象 · ") + QString::number(m_rowCount) +
                                   QStringLiteral(" 项责任"),
                               name + QStringLiteral("-counts"));
  kit::setTextStyle(counts, kit::TextRole::BodySmall);
  kit::setTextColor(counts, QStringLiteral("onSurfaceVariant"));
  column->addWidget(counts);
  m_body = new QWidget(this);
  m_body->setObjectName(name + QStringLiteral("-body"));
  auto *body = new QVBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(kit::tokens::kSpace10);
  column->addWidget(m_body);
  refresh();
}

void ResponsibilityBrowser::toggleGroup(const QString &groupKey) {
  // The selection is part of the key, so opening an object under one selection does not open it
  // under another.
  const QString key = m_context.selectionKey + QLatin1Char('|') + groupKey;
  if (m_state->open.contains(key)) {
    m_state->open.remove(key);
  } else {
    m_state->open.insert(key);
  }
  // Another browser on screen may show the same object for the same selection.
  if (m_context.onChanged) {
    m_context.onChanged();
  } else {
    refresh();
  }
}

void ResponsibilityBrowser::refresh() {
  auto *body = static_cast<QVBoxLayout *>(m_body->layout());
  while (QLayoutItem *item = body->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      // The click that led here may come from a button inside one of these widgets, so deletion
      // waits for the event loop. Hiding keeps the old cards off the screen until then.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const QList<int> matching = matchingResponsibilityGroups(m_groups, m_state->query);
  // Rounds up: with a page size of 10, 21 matches give (21 + 9) / 10 = 3 pages. No match still
  // counts as one page, which keeps the upper bound of the page clamp below at 0.
  m_pageCount = std::clamp(static_cast<int>((matching.size() + kPageSize - 1) / kPageSize), 1, 99999);
  // The stored page is not corrected: another browser with more objects may show it.
  m_shownPage = std::clamp(m_state->page, 0, m_pageCount - 1);
  if (matching.isEmpty()) body->addWidget(wrappedText(QStringLiteral("没有匹配的业务责任"), objectName() + QStringLiteral("-none")));
  // Walks positions in matching, which in turn index m_groups. With a page size of 10 and 21
  // matches, page 2 runs from 20 to the smaller of 21 and 30, so it holds one card.
  for (int i = m_shownPage * kPageSize; i < std::min<int>(matching.size(), (m_shownPage + 1) * kPageSize); ++i) {
    body->addWidget(groupCard(m_groups[matching[i]]));
  }
  if (m_pageCount > 1) {
    auto *pager = new QWidget;
    pager->setObjectName(objectName() + QStringLiteral("-pager"));
    auto *row = new QHBoxLayout(pager);
    row->setContentsMargins(0, 0, 0, 0);
    auto *previous = new QPushButton(kit::texts::previousPage(), pager);
    previous->setObjectName(objectName() + QStringLiteral("-previous"));
    previous->setEnabled(m_shownPage > 0);
    connect(previous, &QPushButton::clicked, this, [this] {
      // Steps from the page on screen, not the stored one. With 9 stored and 3 pages, page 2 is
      // shown and this stores 1; going from 9 to 8 would leave the view where it is.
      m_state->page = m_shownPage - 1;
      if (m_context.onChanged) m_context.onChanged();
    });
    auto *next = new QPushButton(kit::texts::nextPage(), pager);
    next->setObjectName(objectName() + QStringLiteral("-next"));
    next->setEnabled(m_shownPage + 1 < m_pageCount);
    connect(next, &QPushButton::clicked, this, [this] {
      m_state->page = m_shownPage + 1;
      if (m_context.onChanged) m_context.onChanged();
    });
    row->addWidget(previous);
    row->addWidget(wrappedText(QStringLiteral("%1 / %2").arg(m_shownPage + 1).arg(m_pageCount), objectName() + QStringLiteral("-page")));
    row->addWidget(next);
    row->addStretch(1);
    body->addWidget(pager);
  }
}

QWidget *ResponsibilityBrowser::groupCard(const ResponsibilityGroup &group) {
  const QString name = objectName() + QStringLiteral("-group:") + group.key;
  const bool open = m_state->open.contains(m_context.selectionKey + QLatin1Char('|') + group.key);
  auto *card = new QFrame;
  card->setObjectName(name);
  card->setProperty("expanded", open);
  // Keys hold ":", which an id selector cannot name: the rule matches this plain frame itself.
  card->setStyleSheet(QStringLiteral(".QFrame{background:%1;border-radius:14px;}")
                          .arg(kit::Theme::current().colors().surfaceContainerLow.name()));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12,
                             kit::tokens::kSpace10);
  column->setSpacing(kit::tokens::kSpace6);
  auto *header = new QHBoxLayout;
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  auto *title = new kit::ElidedLabel(2);
  title->setObjectName(name + QStringLiteral("-title"));
  title->setFullText(group.title);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  texts->addWidget(title);
  if (!group.subtitle.isEmpty()) {
    auto *subtitle = new kit::ElidedLabel(2);
    subtitle->setObjectName(name + QStringLiteral("-subtitle"));
    subtitle->setFullText(group.subtitle);
    kit::setTextStyle(subtitle, kit::TextRole::BodySmall);
    kit::setTextColor(subtitle, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(subtitle);
  }
  auto *tags = new QWidget;
  auto *tagFlow = new kit::FlowLayout(tags, 6, 4);
  int index = 0;
  for (const QString &tag : group.tags) tagFlow->addWidget(managementBadge(tag, false, name + QStringLiteral("-tag:") + QString::number(index++)));
  texts->addWidget(tags);
  header->addLayout(texts, 1);
  auto *toggle = new QToolButton(card);
  toggle->setObjectName(name + QStringLiteral("-toggle"));
  toggle->setAutoRaise(true);
  toggle->setIcon(kit::lineIcon(open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                kit::Theme::current().colors().onSurfaceVariant, 20));
  toggle->setToolTip(open ? kit::texts::collapse() : kit::texts::expand());
  toggle->setAccessibleName(group.title);
  // The handler runs long after this call has returned, so it keeps its own copy of the key.
  connect(toggle, &QToolButton::clicked, this, [this, key = group.key] { toggleGroup(key); });
  header->addWidget(toggle, 0, Qt::AlignTop);
  column->addLayout(header);
  if (open) {
    // Row cards are built only for an open group and are named by their position in it.
    int row = 0;
    for (const Json &responsibility : group.rows) {
      column->addWidget(responsibilityCard(responsibility, name + QStringLiteral("-row:") + QString::number(row++)));
    }
  }
  return card;
}

QWidget *ResponsibilityBrowser::responsibilityCard(const Json &row, const QString &name) {
  auto *card = new QFrame;
  card->setObjectName(name);
  // The leading dot matches QFrame itself and not subclasses such as QLabel, so the texts inside
  // get no background of their own. This card is also a plain QFrame inside the group card, and
  // its own sheet wins over the rule it would inherit from there.
  card->setStyleSheet(QStringLiteral(".QFrame{background:%1;border-radius:12px;}").arg(kit::Theme::current().colors().surface.name()));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace4);
  auto *head = new QHBoxLayout;
  QLabel *business = wrappedText(businessLabel(row.value("business", Json())), name + QStringLiteral("-business"));
  QFont bold = business->font();
  bold.setBold(true);
  business->setFont(bold);
  head->addWidget(business, 1);
  if (m_context.canManage) {
    auto *edit = new QToolButton(card);
    edit->setObjectName(name + QStringLiteral("-edit"));
    edit->setAutoRaise(true);
    edit->setIcon(kit::lineIcon(kit::Icon::Edit, kit::Theme::current().colors().primary, 18));
    edit->setToolTip(QStringLiteral("维护责任"));
    edit->setAccessibleName(QStringLiteral("维护责任"));
    // The row is copied into the handler, so onEdit receives the complete row this card was drawn
    // from.
    connect(edit, &QToolButton::clicked, this, [this, row] {
      if (m_context.onEdit) m_context.onEdit(row);
    });
    head->addWidget(edit);
  }
  column->addLayout(head);
  const bool vacant = responsibilityVacant(row, m_members);
  column->addWidget(managementBadge(vacant ? QStringLiteral("主要承接者待分配")
                                           : QStringLiteral("主要承接者 · ") + memberLabel(m_members, row.value("primaryMemberId", Json())),
                                    vacant, name + QStringLiteral("-primary")),
                    0, Qt::AlignLeft);
  QStringList roles;
  // An unset coordinator or reviewer is simply left out, unlike a missing primary member, which
  // the badge above spells out.
  if (!configText(row, "coordinatorMemberId").isEmpty()) {
    roles << QStringLiteral("统筹 · ") + memberLabel(m_members, row.value("coordinatorMemberId", Json()));
  }
  if (!configText(row, "reviewerMemberId").isEmpty()) {
    roles << QStringLiteral("审核 · ") + memberLabel(m_members, row.value("reviewerMemberId", Json()));
  }
  if (!roles.isEmpty()) column->addWidget(wrappedText(roles.join(QStringLiteral("　")), name + QStringLiteral("-roles")));
  const QStringList collaborators = configStrings(row.value("collaboratorMemberIds", Json()));
  if (!collaborators.isEmpty()) {
    QStringList labels;
    // memberLabel takes a Json value, so each plain id is wrapped before the lookup.
    for (const QString &id : collaborators) labels << memberLabel(m_members, json::str(id));
    column->addWidget(wrappedText(QStringLiteral("协作：") + labels.join(QStringLiteral("、")), name + QStringLiteral("-collaborators")));
  }
  QStringList permissions;
  for (const QString &permission : configStrings(row.value("permissions", Json()))) {
    permissions << responsibilityPermissionLabel(permission);
  }
  QLabel *allowed = wrappedText(QStringLiteral("可执行：") + permissions.join(QStringLiteral("、")), name + QStringLiteral("-permissions"));
  kit::setTextStyle(allowed, kit::TextRole::BodySmall);
  column->addWidget(allowed);
  return card;
}

}  // namespace veltro::members
