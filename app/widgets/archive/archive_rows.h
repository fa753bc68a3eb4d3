#pragma once
// The rows of the archive workspace: directories, materials, processing tasks, issues and
// conclusions, held by one keyed list model so that a reload changes only the rows that changed,
// and the row widgets a ModelRowView makes for them. Rows report the user's choice as an action
// name with their key; the page decides what it does.

#include "models/archive/archive_overview.h"
#include "models/archive/environmental_archive_models.h"
#include "widgets/kit/keyed_list_model.h"

#include <QFrame>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QCheckBox;
class QProgressBar;
class QToolButton;

namespace veltro::kit {
class Button;
class ElidedLabel;
}
namespace veltro::files {
class FileTypeIcon;
}

namespace veltro::archive {

// A byte count as rows show it: "" below 1 byte, then B, KB, MB, GB with one decimal.
[[nodiscard]] QString archiveSizeText(qint64 bytes);

// A button at the end of a row: the action it reports, its label and whether it can be pressed.
struct ArchiveRowButton {
  QString action;
  QString label;
  bool enabled = true;
  friend bool operator==(const ArchiveRowButton &, const ArchiveRowButton &) = default;
};

struct ArchiveRowEntry {
  enum class Kind { directory, material, task, issue, conclusion };
  QString key;
  Kind kind = Kind::material;
  QString title;
  QString subtitle;  // directories: count; tasks: status; issues and conclusions: detail
  QString detail;    // tasks: recovery detail
  QString note;  // issues: impact or review state, suggestion and evidence excerpts
  QList<ArchiveRowButton> buttons;
  bool busy = false;  // a task at work: a thin progress bar
  bool tickable = false;
  bool ticked = false;
  bool checkable = false;
  ArchiveMaterial material;
  ArchiveLogicalView view;
  QString id;  // task id, issue id or conclusion index

  friend bool operator==(const ArchiveRowEntry &, const ArchiveRowEntry &) = default;
};

class ArchiveRowModel : public kit::KeyedListModel<ArchiveRowEntry> {
 public:
  explicit ArchiveRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// What a row asks for: "open", "download", "ask", "check", "tick", or the action of one of its buttons.
using ArchiveRowHandler = std::function<void(const QString &key, const QString &action)>;

// One widget per row kind; present() brings it to an entry of its kind.
class ArchiveRowWidget : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 680;
  ArchiveRowWidget(ArchiveRowEntry::Kind kind, ArchiveRowHandler handler, QWidget *parent = nullptr);
  void present(const ArchiveRowEntry &entry);

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void relayout();
  void fillMenu();
  static void setLine(QLabel *label, kit::ElidedLabel *line, const QString &text);
  void emitAction(const QString &action) const;

  ArchiveRowEntry::Kind m_kind;
  ArchiveRowHandler m_handler;
  ArchiveRowEntry m_entry;
  files::FileTypeIcon *m_icon = nullptr;
  QCheckBox *m_tick = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  kit::ElidedLabel *m_titleLine = nullptr;     // files and directories: one line each
  kit::ElidedLabel *m_subtitleLine = nullptr;
  QString m_menuShape;
  std::optional<bool> m_wideShown;
  QLabel *m_detail = nullptr;
  QLabel *m_size = nullptr;
  QLabel *m_time = nullptr;
  QProgressBar *m_progress = nullptr;
  QLabel *m_note = nullptr;
  QWidget *m_buttonRow = nullptr;
  QList<ArchiveRowButton> m_shownButtons;
  QToolButton *m_download = nullptr;
  QToolButton *m_menu = nullptr;
};

// A rounded card with a title, a message and one action: the page's error and waiting states.
class ArchiveMessageCard : public QFrame {
  Q_OBJECT

 public:
  ArchiveMessageCard(const QString &key, QWidget *parent = nullptr);
  void present(const QString &title, const QString &message, const QString &actionLabel);
  [[nodiscard]] QString message() const;

 Q_SIGNALS:
  void actionTriggered();

 private:
  QLabel *m_title = nullptr;
  QLabel *m_message = nullptr;
  kit::Button *m_action = nullptr;
};

}  // namespace veltro::archive
