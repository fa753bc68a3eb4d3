#pragma once
// The queue of files handed to the work agent, one dense row per file with its upload state, and
// the picking step that reads chosen files or a folder into memory within the import limits. The
// host (the work session composer) owns the inputs, uploads them and sets them again on change.

#include "work/models/dialogue_input.h"
#include "foundation/lists/keyed_list_model.h"

#include <QScrollArea>

#include <functional>
#include <qcoro/qcorotask.h>

namespace veltro::kit {
class ModelRowView;
}

namespace veltro::work {

class DialogueInputQueueModel : public kit::KeyedListModel<DialogueInput> {
 public:
  enum Role : int { StateRole = Qt::UserRole + 1, StatusRole, CanRetryRole, CanRemoveRole };
  explicit DialogueInputQueueModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

class DialogueInputQueue : public QScrollArea {
  Q_OBJECT
 public:
  explicit DialogueInputQueue(QWidget *parent = nullptr);

  // The queue in order; rows that stay keep their widgets.
  void setInputs(const QList<DialogueInput> &inputs);
  // When false the row buttons are shown but cannot be pressed.
  void setQueueEnabled(bool enabled);
  [[nodiscard]] bool queueEnabled() const { return m_enabled; }
  // Grows with its rows up to this height, then scrolls.
  void setMaxHeight(int height);
  [[nodiscard]] DialogueInputQueueModel *model() const { return m_model; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void removeRequested(const QString &key);
  // Uploads again every input that has no path yet.
  void retryRequested();

 private:
  void updateRow(QWidget *row, const QModelIndex &index);

  DialogueInputQueueModel *m_model = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  bool m_enabled = true;
  int m_maxHeight = 240;
};

// Chooses what to pick: the paths of several files, or one folder (an empty list when cancelled).
using DialogueInputChooser = std::function<QCoro::Task<QStringList>(bool folder)>;
// The platform dialogs: a file picker for several files of any type, or a folder picker.
[[nodiscard]] DialogueInputChooser platformDialogueInputChooser(QWidget *parent);

// Picks files (or, with `folder`, every file below one folder) and reads them. A folder read that
// fails or goes beyond the import limits throws FieldCaptureException with the message to show.
[[nodiscard]] QCoro::Task<QList<GovernmentImportFile>> pickDialogueInputs(bool folder, DialogueInputChooser chooser);

}  // namespace veltro::work
