/*
 * Builds a bar whose look is derived in one place, refresh(), from the selection object, the
 * archived flag and the title. Button clicks don't touch the widgets: they call the selection or
 * one of the host's callbacks, and the selection's changed signal then leads back to refresh().
 * The host feeds in the visible ids, the archived flag and an optional leading widget, and each of
 * those setters refreshes too. Three of the buttons belong to selection mode and three to normal
 * mode.
 */
#include "work/widgets/compact_history_toolbar.h"

#include "work/controllers/history_archive_selection.h"
#include "kit/app_style.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "work/widgets/history_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::work {

CompactHistoryToolbar::CompactHistoryToolbar(HistoryArchiveSelection *selection, const QString &keyPrefix,
                                             const QString &title, Actions actions, QWidget *parent)
    : QWidget(parent), m_selection(selection), m_prefix(keyPrefix), m_title(title), m_actions(std::move(actions)) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_row = new QWidget(this);
  m_row->setObjectName(m_prefix + QStringLiteral("-toolbar"));
  m_rowLayout = new QHBoxLayout(m_row);
  m_rowLayout->setContentsMargins(kit::tokens::kSpace8, 0, 0, 0);
  m_rowLayout->setSpacing(0);
  m_label = new kit::ElidedLabel(1, m_row);
  kit::setTextStyle(m_label, kit::TextRole::TitleSmall);
  m_rowLayout->addWidget(m_label, 1);

  // makeAction() appends to the row, so the order of creation here is the order from left to
  // right. The buttons of both modes live side by side, and refresh() hides the set that does not
  // apply.
  m_selectAll = makeAction(QStringLiteral("select-all"));
  m_selectAll->setToolTip(QStringLiteral("当前列表全选"));
  connect(m_selectAll, &QToolButton::clicked, this, [this] {
    // Reads m_ids at click time, so it covers the list last given to setIds() rather than the one
    // known at construction.
    if (m_selection) m_selection->selectAll(m_ids);
  });
  m_batch = makeAction(QStringLiteral("batch-archive"));
  connect(m_batch, &QToolButton::clicked, this, [this] {
    if (m_actions.onApply) m_actions.onApply();
  });
  m_cancel = makeAction(QStringLiteral("cancel-selection"));
  m_cancel->setToolTip(QStringLiteral("取消选择"));
  connect(m_cancel, &QToolButton::clicked, this, [this] {
    if (m_selection) m_selection->reset();
  });
  m_filter = makeAction(QStringLiteral("archive-filter"));
  connect(m_filter, &QToolButton::clicked, this, [this] {
    if (m_actions.onToggleArchived) m_actions.onToggleArchived();
  });
  m_select = makeAction(QStringLiteral("select"));
  m_select->setToolTip(kit::texts::choose());
  connect(m_select, &QToolButton::clicked, this, [this] {
    if (m_selection) m_selection->begin();
  });
  m_refresh = makeAction(QStringLiteral("refresh"));
  m_refresh->setToolTip(QStringLiteral("刷新历史"));
  connect(m_refresh, &QToolButton::clicked, this, [this] {
    if (m_actions.onRefresh) m_actions.onRefresh();
  });
  column->addWidget(m_row);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(m_prefix + QStringLiteral("-progress"));
  // An empty range (0 to 0) makes QProgressBar show an endless busy animation instead of a
  // percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressSlimHeight);
  column->addWidget(m_progress);
  m_failures = new QLabel(this);
  m_failures->setObjectName(m_prefix + QStringLiteral("-failures"));
  m_failures->setWordWrap(true);
  kit::setTextStyle(m_failures, kit::TextRole::BodySmall);
  kit::setTextColor(m_failures, QStringLiteral("error"));
  column->addWidget(m_failures);

  // A null selection is accepted: the bar then stays in normal mode with a count of zero. The
  // first refresh() is needed either way, because label text, icons and visibility are set nowhere
  // else.
  if (m_selection) connect(m_selection, &HistoryArchiveSelection::changed, this, &CompactHistoryToolbar::refresh);
  refresh();
}

QToolButton *CompactHistoryToolbar::makeAction(const QString &name) {
  auto *button = new QToolButton(m_row);
  button->setObjectName(m_prefix + QLatin1Char('-') + name);
  button->setAutoRaise(true);
  button->setIconSize(QSize(20, 20));
  button->setMinimumSize(kit::tokens::kIconButtonSize, kit::tokens::kIconButtonSize);
  m_rowLayout->addWidget(button);
  return button;
}

void CompactHistoryToolbar::setIds(const QStringList &ids) {
  m_ids = ids;
  refresh();
}

void CompactHistoryToolbar::setArchived(bool archived) {
  m_archived = archived;
  refresh();
}

// The previous widget is deleted through the event loop, so it can be replaced even from its own
// click handler. Null just removes it.
void CompactHistoryToolbar::setLeading(QWidget *leading) {
  if (m_leading) m_leading->deleteLater();
  m_leading = leading;
  if (leading) {
    leading->setParent(m_row);
    // Index 0 is the label, so index 1 puts the widget ahead of the action buttons.
    m_rowLayout->insertWidget(1, leading);
  }
  refresh();
}

// Safe to repeat, as it sets each property from current state. m_selection is a QPointer, so a
// destroyed selection reads as inactive, idle and empty.
void CompactHistoryToolbar::refresh() {
  const bool selecting = m_selection && m_selection->active();
  const bool busy = m_selection && m_selection->busy();
  const int count = m_selection ? int(m_selection->selected().size()) : 0;
  const QColor color = kit::Theme::current().colors().onSurfaceVariant;
  if (selecting) {
    m_label->setMaxLinesAndText(2, QStringLiteral("已选 %1 项").arg(count));
  } else {
    m_label->setMaxLinesAndText(1, m_archived ? QStringLiteral("已归档") : m_title);
  }
  m_selectAll->setVisible(selecting);
  m_selectAll->setEnabled(!busy);
  m_selectAll->setIcon(historyIcon(HistoryIcon::SelectAll, color));
  m_batch->setVisible(selecting);
  // Needs at least one ticked entry: with a count of 0 the button is visible but disabled, with 1
  // it can be pressed unless a run is busy.
  m_batch->setEnabled(!busy && count > 0);
  m_batch->setToolTip(m_archived ? kit::texts::restore() : QStringLiteral("归档"));
  m_batch->setIcon(historyIcon(m_archived ? HistoryIcon::Unarchive : HistoryIcon::Archive, color));
  m_cancel->setVisible(selecting);
  m_cancel->setEnabled(!busy);
  m_cancel->setIcon(kit::lineIcon(kit::Icon::Close, color, 20));
  if (m_leading) m_leading->setVisible(!selecting && !m_archived);
  m_filter->setVisible(!selecting);
  m_filter->setToolTip(m_archived ? QStringLiteral("返回历史") : QStringLiteral("已归档"));
  m_filter->setIcon(historyIcon(m_archived ? HistoryIcon::History : HistoryIcon::Archive, color));
  m_select->setVisible(!selecting);
  m_select->setIcon(historyIcon(HistoryIcon::Checklist, color));
  m_refresh->setVisible(!selecting && static_cast<bool>(m_actions.onRefresh));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, color, 20));
  // Runs after the tooltips above are set, since those of m_batch and m_filter change with the
  // archived flag and the accessible names must match them.
  for (QToolButton *button : {m_selectAll, m_batch, m_cancel, m_filter, m_select, m_refresh})
    button->setAccessibleName(button->toolTip());
  m_progress->setVisible(busy);
  const int failures = m_selection ? int(m_selection->failures().size()) : 0;
  m_failures->setVisible(failures > 0);
  m_failures->setText(QStringLiteral("%1 项未完成，保留选择，可重试").arg(failures));
}

}  // namespace veltro::work
