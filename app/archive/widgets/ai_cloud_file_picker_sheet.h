#pragma once
// The cloud file picker: a bottom sheet, 86 % of the window high, through which a page chooses
// files that already lie in the user's cloud drive or environmental archive. It lists one space at
// a time (cloud folders, or the archive's recent files and directories), searches 420 ms after the
// last keystroke, pages by 50, and ticks files up to the caller's maximum; "添加" answers the
// ticked files in ticking order. It uploads and changes nothing.
//
//   archive::AiCloudFilePickerOptions options;
//   options.identityContextId = contextId;
//   options.allowedExtensions = archive::AiCloudFilePickerOptions::chatExtensions();
//   options.maximumCount = 10 - attachments.size();
//   options.heldIds = heldIds;
//   const auto picked = co_await archive::AiCloudFilePickerSheet::pick(this, context, options);
//   if (!self || !picked) co_return;           // closed or dismissed
//   for (const files::FileSpaceAttachmentSelection &file : *picked) ...
//
// The list is a keyed model of views, folders and files painted by FileRowDelegate; Enter or a
// click opens a view or folder and ticks or unticks a file, Alt+Left goes back one folder or view,
// F5 reloads, Escape closes.

#include "archive/controllers/ai_cloud_file_picker_state.h"
#include "files/models/file_space_models.h"
#include "foundation/lists/keyed_list_model.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QAbstractItemModel;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class AppInlineSearch;
class Button;
class Chip;
class StateView;
class ListView;
class ProgressRing;
}  // namespace veltro::kit

namespace veltro::archive {

// One row of the picker's list.
struct AiCloudFilePickerRow {
  enum class Kind { view, folder, file };
  QString key;  // "ai-archive-view-<id>", "ai-cloud-folder-<id>", "ai-cloud-file-<id>"
  Kind kind = Kind::file;
  QString title;
  QString subtitle;
  bool checked = false;
  bool enabled = true;
  qint64 id = 0;
  friend bool operator==(const AiCloudFilePickerRow &, const AiCloudFilePickerRow &) = default;
};

class AiCloudFilePickerRowModel : public kit::KeyedListModel<AiCloudFilePickerRow> {
 public:
  explicit AiCloudFilePickerRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;

 protected:
  [[nodiscard]] QList<int> rolesChanged(const AiCloudFilePickerRow &before, const AiCloudFilePickerRow &after) const override;
};

// The leading glyph of a file row by its extension: image, table, slides, document or file.
[[nodiscard]] QString _pickerFileIcon(const QString &extension);

class AiCloudFilePickerSheet : public QWidget {
  Q_OBJECT

 public:
  AiCloudFilePickerSheet(AppContext &context, AiCloudFilePickerOptions options, QWidget *parent = nullptr);
  ~AiCloudFilePickerSheet() override;

  // Shows the sheet over `anchor`'s page; the ticked files when "添加" was pressed, nothing when the
  // sheet was closed or dismissed (or the anchor went away). Resumes possibly after the caller is
  // gone: check the caller's guard first.
  static QCoro::Task<std::optional<QList<files::FileSpaceAttachmentSelection>>> pick(
      QWidget *anchor, AppContext &context, AiCloudFilePickerOptions options);

  [[nodiscard]] AiCloudFilePickerState &state() const { return *m_state; }
  [[nodiscard]] AiCloudFilePickerRowModel *rowModel() const { return m_rows; }
  [[nodiscard]] kit::ListView *listView() const { return m_list; }
  // As tall as the sheet lets it be (86 % of the window): a large hint, and no height-for-width, so
  // the sheet's layout takes the hint.
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return false; }

 Q_SIGNALS:
  // "添加" was pressed with these files.
  void added(const QList<files::FileSpaceAttachmentSelection> &selections);

 protected:
  void keyPressEvent(QKeyEvent *event) override;


 private:
  void render();
  void activate(const QString &key);
  void _buildBody();
  void _buildLoadMoreButton();
  [[nodiscard]] QList<AiCloudFilePickerRow> rows() const;

  AiCloudFilePickerState *m_state = nullptr;
  AiCloudFilePickerRowModel *m_rows = nullptr;
  kit::Chip *m_cloudChip = nullptr;
  kit::Chip *m_archiveChip = nullptr;
  QWidget *m_modeRow = nullptr;
  kit::Chip *m_recentChip = nullptr;
  kit::Chip *m_viewsChip = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  kit::Button *m_viewBack = nullptr;
  kit::Button *m_folderBack = nullptr;
  kit::StateView *m_body = nullptr;
  kit::ListView *m_list = nullptr;
  QLabel *m_examined = nullptr;
  kit::Button *m_loadMore = nullptr;
  QLabel *m_count = nullptr;
  kit::Button *m_add = nullptr;
};

}  // namespace veltro::archive
