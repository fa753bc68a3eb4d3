#pragma once
// The painted row of the file lists (my files, the cloud drive, the cloud file picker, the transfer
// center): a leading file-type badge, folder or directory glyph, a title and a subtitle on one line
// each, and at the end a check box, a chevron, a short badge text or a progress bar. The models
// answer the roles below; no widget per row, so lists of thousands of rows scroll and update by row.

#include "kit/row_delegate.h"

namespace veltro::files {

namespace file_rows {
enum Role : int {
  SubtitleRole = Qt::UserRole + 0x4C00,  // QString
  LeadingRole,                           // Leading
  IconNameRole,                          // QString: the name the badge is chosen by
  TrailingRole,                          // Trailing
  CheckedRole,                           // bool
  ProgressRole,                          // double 0..1; below 0: indeterminate
  BadgeRole,                             // QString at the end of the row
  EmphasisRole,                          // int: 0 normal, 1 error colour for the subtitle, 2 dimmed title
  ColumnsRole,                           // QStringList {size, time}: the wide rows' two columns
};
enum class Leading : int { fileBadge, folder, directory, none };
enum class Trailing : int { none, chevron, check, progress, badge };
}  // namespace file_rows

class FileRowDelegate : public kit::RowDelegate {
  Q_OBJECT

 public:
  explicit FileRowDelegate(QObject *parent = nullptr);

  // Checked state, progress and badge text repaint; only the texts change the size.
  [[nodiscard]] QList<int> measuredRoles() const override;

  // Room kept free at the end of every row (for a button the page lays over the current row).
  void setTrailingReserve(int width) { m_reserve = width; }

  // Where the check box of a row sits, for hit tests (relative to the row's rectangle).
  [[nodiscard]] static QRect checkRect(const QRect &row);

  // The size column (100 wide, right-aligned), a gap of 20 and the time column (140 wide) at the
  // end of a row before the reserve; a header over the list lines its labels up with these.
  static constexpr int kSizeColumn = 100;
  static constexpr int kTimeColumn = 140;
  static constexpr int kColumnGap = 20;
  [[nodiscard]] QRect sizeColumn(const QRect &row) const;
  [[nodiscard]] QRect timeColumn(const QRect &row) const;

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override;
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override;

 private:
  int m_reserve = 0;
};

}  // namespace veltro::files
