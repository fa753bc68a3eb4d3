#pragma once
// The painted file list of the file pages (the file library and the cloud drive): the list in a
// kit::StateView (loading, empty, error with "重试", a failed refresh as a band above the rows), the
// buttons that stand over the end of the current row, and the footer that reads further pages.
//
// Widgets are named after `key`: "<key>-state" (the view), "<key>-list", "<key>-row-menu",
// "<key>-load-more", and the pages' own names of the states: "<key>-state-text" for the shown empty
// or error text, "<key>-inline-error" with "<key>-inline-error-text" and "<key>-inline-retry" for the
// band above the rows. A right click or the Menu key opens the current row's menu.

#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QVBoxLayout;

namespace veltro::kit {
class AppPopupMenuButton;
class Button;
class ListView;
class StateView;
}  // namespace veltro::kit

namespace veltro::files {

class FileRowDelegate;

class FileListPanel : public QWidget {
  Q_OBJECT

 public:
  // From this viewport width on, rows show size and date in columns.
  static constexpr int kWideRow = 680;

  FileListPanel(const QString &key, QAbstractItemModel *model, QWidget *parent = nullptr);

  [[nodiscard]] kit::StateView *states() const { return m_states; }
  [[nodiscard]] kit::ListView *list() const { return m_list; }
  [[nodiscard]] FileRowDelegate *delegate() const { return m_delegate; }
  [[nodiscard]] kit::AppPopupMenuButton *rowMenu() const { return m_rowMenu; }
  [[nodiscard]] kit::Button *loadMore() const { return m_loadMore; }
  [[nodiscard]] bool wide() const { return m_wide; }

  // Above the rows, shown with them (the column header).
  void setHeader(QWidget *header);
  // Another button over the current row (the trash's "恢复"), parented to the list's viewport.
  void addRowButton(QWidget *button);
  // Answers which of the row buttons the current row shows, or none; asked on every move.
  void setRowButtonChooser(std::function<QWidget *()> choose) { m_chooseRowButton = std::move(choose); }
  void placeRowButtons();
  // The footer: shown with `shown`; its text says a further page is loading, failed, or `idleText`.
  void showLoadMore(bool shown, bool enabled, bool loading, bool failed, const QString &idleText);

 Q_SIGNALS:
  // The rows went from narrow to wide or back: they are to be made again.
  void wideChanged();
  void viewportResized();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void openRowMenu();

  kit::StateView *m_states = nullptr;
  QVBoxLayout *m_content = nullptr;
  kit::ListView *m_list = nullptr;
  FileRowDelegate *m_delegate = nullptr;
  kit::AppPopupMenuButton *m_rowMenu = nullptr;
  QList<QWidget *> m_rowButtons;
  std::function<QWidget *()> m_chooseRowButton;
  kit::Button *m_loadMore = nullptr;
  bool m_wide = true;
};

}  // namespace veltro::files
