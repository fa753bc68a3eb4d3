#pragma once
// The one-line bar above a history list: its title or the selection count, and the selection
// actions (select all, archive or restore the ticked entries, cancel), or else the switch between
// current and archived entries, "select" and "refresh". It holds no state: it follows the list's
// HistoryArchiveSelection.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QToolButton;
class QHBoxLayout;

namespace veltro::kit {
class ElidedLabel;
}

namespace veltro::work {

class HistoryArchiveSelection;

class CompactHistoryToolbar : public QWidget {
  Q_OBJECT
 public:
  struct Actions {
    std::function<void()> onApply;
    std::function<void()> onToggleArchived;
    std::function<void()> onRefresh;  // optional: no refresh button without it
  };

  CompactHistoryToolbar(HistoryArchiveSelection *selection, const QString &keyPrefix, const QString &title,
                        Actions actions, QWidget *parent = nullptr);

  // The ids the list shows now, in list order.
  void setIds(const QStringList &ids);
  void setArchived(bool archived);
  // An extra button placed first outside the archived view (the toolbar takes it over).
  void setLeading(QWidget *leading);

 private:
  QToolButton *makeAction(const QString &name);
  void refresh();

  QPointer<HistoryArchiveSelection> m_selection;
  QString m_prefix;
  QString m_title;
  Actions m_actions;
  QStringList m_ids;
  bool m_archived = false;

  QWidget *m_row = nullptr;
  QHBoxLayout *m_rowLayout = nullptr;
  kit::ElidedLabel *m_label = nullptr;
  QPointer<QWidget> m_leading;
  QToolButton *m_selectAll = nullptr;
  QToolButton *m_batch = nullptr;
  QToolButton *m_cancel = nullptr;
  QToolButton *m_filter = nullptr;
  QToolButton *m_select = nullptr;
  QToolButton *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_failures = nullptr;
};

}  // namespace veltro::work
