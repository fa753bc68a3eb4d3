#pragma once
// Choosing one business object out of many with similar names: a searchable dialog
// (showEnterpriseObjectPicker), the form field that shows the choice and opens it
// (EnterpriseObjectSelect), and the search button that unfolds into a search field
// (EnterpriseSearchAction). Titles, subtitles and matches come from the record model's picker
// texts, worked out once per list.

#include "foundation/json/json.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace veltro::records {
class EnterprisePickerIndex;
}
namespace veltro::kit {
class AppInlineSearch;
}

namespace veltro::business {

// One choice: the id the caller gets back and the row it stands for.
struct EnterpriseObjectOption {
  QString id;
  Json row;
};
using EnterpriseObjectOptions = QList<EnterpriseObjectOption>;

// The list of a picker: every option in the caller's order, with its title and subtitle.
class EnterpriseObjectOptionModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole, KeyRole };

  // Titles and subtitles are worked out over `rows` followed by the options' rows.
  EnterpriseObjectOptionModel(const QList<Json> &rows, EnterpriseObjectOptions options, QObject *parent = nullptr);
  ~EnterpriseObjectOptionModel() override;

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  [[nodiscard]] bool matches(int row, const QString &query) const;
  [[nodiscard]] const EnterpriseObjectOptions &options() const { return m_options; }

 private:
  EnterpriseObjectOptions m_options;
  std::unique_ptr<records::EnterprisePickerIndex> m_index;
  // Filled as rows are first shown.
  mutable QList<std::optional<QString>> m_titles;
  mutable QList<std::optional<QString>> m_subtitles;
};

// The picker dialog's contents; open it with showEnterpriseObjectPicker.
class EnterpriseObjectPickerDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 600;
  static constexpr int kEmptyHeight = 104;

  EnterpriseObjectPickerDialog(const QString &title, const QList<Json> &rows, EnterpriseObjectOptions options,
                               QWidget *parent = nullptr);

  void setQuery(const QString &query);
  // The ids listed for the current query, in order.
  [[nodiscard]] QStringList shownIds() const;
  [[nodiscard]] bool showsNoMatch() const;
  // Chooses the option `id` (closing the dialog with it).
  void choose(const QString &id);

  [[nodiscard]] kit::AppInlineSearch *searchField() const { return m_search; }
  [[nodiscard]] QListView *listView() const { return m_list; }
  void setSearchHint(const QString &hint);

  // As wide as allowed and as high as the entries need; the host caps it to the window.
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void chooseIndex(const QModelIndex &index);
  // What the entries need beyond the list's own (fixed) size hint.
  [[nodiscard]] int extraListHeight() const;

  EnterpriseObjectOptionModel *m_model = nullptr;
  QSortFilterProxyModel *m_filter = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  QListView *m_list = nullptr;
  QLabel *m_empty = nullptr;
  QStackedWidget *m_body = nullptr;
};

// Opens the picker over the window; resumes with the chosen option's id, or none when it was
// closed without a choice (close button, Escape, a click outside). Resumes from the event loop:
// the caller checks its own guard afterwards.
// `searchHint` replaces the search field's usual hint when given.
QCoro::Task<std::optional<QString>> showEnterpriseObjectPicker(QWidget *context, QList<Json> rows,
                                                               EnterpriseObjectOptions options, QString title,
                                                               QString searchHint = {});

// The form field of a business object choice. What it shows always follows the selected id the
// caller passes; a choice is reported through the change callback and kept by passing it back.
class EnterpriseObjectSelect : public QWidget {
  Q_OBJECT

 public:
  using ChangeCallback = std::function<void(const QString &id)>;
  using Validator = std::function<std::optional<QString>(const std::optional<QString> &value)>;

  // Without `onChanged` the field is disabled and never opens the picker.
  EnterpriseObjectSelect(const QString &label, std::optional<QString> selectedId, QList<Json> rows,
                         EnterpriseObjectOptions options, ChangeCallback onChanged = {}, Validator validator = {},
                         QWidget *parent = nullptr);

  // A new selected id from the caller starts the field afresh with it.
  void setSelectedId(const std::optional<QString> &selectedId);
  void setOptions(QList<Json> rows, EnterpriseObjectOptions options);
  [[nodiscard]] std::optional<QString> value() const { return m_value; }
  [[nodiscard]] QString shownTitle() const;
  [[nodiscard]] QString shownSubtitle() const;
  // Runs the validator (only when the form asks) and shows its text; true without an error.
  bool validate();
  [[nodiscard]] QString error() const;
  // The hint of the picker's search field (the picker's own when empty).
  void setSearchHint(QString hint) { m_searchHint = std::move(hint); }
  // Opens the picker as a click does (nothing without a change callback).
  QCoro::Task<> pick();

 Q_SIGNALS:
  // The field's value changed through the picker (the enclosing form listens).
  void changed(const QString &id);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void refresh();

  QString m_label;
  std::optional<QString> m_selectedId;
  std::optional<QString> m_value;
  QList<Json> m_rows;
  EnterpriseObjectOptions m_options;
  ChangeCallback m_onChanged;
  Validator m_validator;
  QString m_searchHint;
  QWidget *m_box = nullptr;
  QLabel *m_floatingLabel = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QLabel *m_error = nullptr;
  bool m_picking = false;
};

// A search button that unfolds into a search field with a close button ("收起搜索").
class EnterpriseSearchAction : public QWidget {
  Q_OBJECT

 public:
  using ChangeCallback = std::function<void(const QString &query)>;

  // Starts open when `query` is not empty.
  EnterpriseSearchAction(const QString &query, const QString &label, ChangeCallback onChanged,
                         QWidget *parent = nullptr);

  // The page's current filter text (used as the field's text when it next opens).
  void setQuery(const QString &query) { m_query = query; }
  [[nodiscard]] bool isOpen() const { return m_open; }
  void setOpen(bool open);
  [[nodiscard]] kit::AppInlineSearch *searchField() const { return m_search; }

 private:
  void rebuild();

  QString m_query;
  QString m_label;
  ChangeCallback m_onChanged;
  bool m_open = false;
  QPointer<kit::AppInlineSearch> m_search;
  QWidget *m_content = nullptr;
};

}  // namespace veltro::business
