#pragma once
// The first section of the configuration page: the departments and members as a searchable tree,
// the vacancy view, and the details of the selection, or with nothing selected the responsibilities
// of the enterprise. Managers add and edit rows here; every edit goes through an editor dialog and
// back to the page's save with its reason. The panel never removes a row. Its state (selection,
// open departments, search) survives the page's reloads and saves.

#include "foundation/json/json.h"
#include "members/utils/people_tree.h"
#include "kit/icons.h"
#include "members/widgets/responsibility_browser.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;

namespace veltro::kit {
class AppInlineSearch;
class Chip;
}  // namespace veltro::kit

namespace veltro::members {

// The tree's entries as rows; a rebuild changes only the rows that differ.
class PeopleTreeModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { KindRole = Qt::UserRole + 1, IdRole, DepthRole, IndentRole, SubtitleRole, ExpandedRole };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  void setEntries(std::vector<PeopleTreeEntry> entries);
  [[nodiscard]] const std::vector<PeopleTreeEntry> &entries() const { return m_entries; }
  [[nodiscard]] int rowOf(const QString &id, PeopleTreeEntry::Kind kind) const;

 private:
  std::vector<PeopleTreeEntry> m_entries;
};

struct EnterprisePeoplePanelInputs {
  Json config = Json::object();
  QList<Json> objects;
  bool canManage = false;
  QList<Json> handoverTasks;
  bool handoverTasksAvailable = false;
  std::optional<QString> focusMemberId;
  QList<Json> vacancies;
  QStringList missingBusinesses;
};

struct EnterprisePeoplePanelCallbacks {
  std::function<QCoro::Task<>(Json config, QString reason)> onSave;
  // Empty when no handover dialog is registered: the buttons are left out.
  std::function<QCoro::Task<>(Json member, bool delegate)> onHandover;
  std::function<QCoro::Task<>(std::optional<Json> member)> onManageAccount;
};

class EnterprisePeoplePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWideWidth = 820;

  EnterprisePeoplePanel(EnterprisePeoplePanelInputs inputs, EnterprisePeoplePanelCallbacks callbacks,
                        QWidget *parent = nullptr);

  // A new snapshot: the state stays; departments new to it start collapsed.
  void setInputs(EnterprisePeoplePanelInputs inputs);

  void select(const QString &id, bool isMember);
  void toggleDepartment(const QString &id);
  void setSearch(const QString &text);
  void setVacanciesOnly(bool on);
  void showOverview();

  QCoro::Task<> editDepartment(std::optional<Json> department = std::nullopt);
  QCoro::Task<> editMember(std::optional<Json> member = std::nullopt);
  QCoro::Task<> editResponsibility(std::optional<Json> responsibility = std::nullopt);
  QCoro::Task<> saveRow(QString key, Json row, QString reason);

  [[nodiscard]] PeopleTreeModel *treeModel() const { return m_model; }
  [[nodiscard]] QListView *treeView() const { return m_tree; }
  [[nodiscard]] const std::optional<QString> &selectedId() const { return m_selectedId; }
  [[nodiscard]] bool selectedIsMember() const { return m_selectedIsMember; }
  [[nodiscard]] bool isWide() const { return m_wide; }
  [[nodiscard]] bool showsDetails() const { return m_showDetails; }
  [[nodiscard]] const QSet<QString> &expanded() const { return m_expanded; }
  [[nodiscard]] int responsibilityPage() const { return m_browserState.page; }
  [[nodiscard]] const QString &responsibilityQuery() const { return m_browserState.query; }
  void setResponsibilityQuery(const QString &query);
  void setResponsibilityPage(int page);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void rebuild();
  void rebuildTree();
  void rebuildDetails();
  void rebuildVacancies();
  void placeForWidth();
  // A browser sharing the panel's query, page and open cards; every browser on screen follows a change.
  ResponsibilityBrowser *responsibilityBrowser(const QList<Json> &rows, const QString &name);
  void refreshBrowsers();
  // The divider, the heading "业务责任" and the browser over the rows (or the line for none).
  void addResponsibilities(QVBoxLayout *column, const QList<Json> &held);
  // The member's open tasks, delegations and handover events.
  void addHandovers(QVBoxLayout *column, const QString &id);
  [[nodiscard]] QList<Json> rows(std::string_view key) const;
  [[nodiscard]] std::optional<Json> rowById(std::string_view key, const QString &id) const;
  QPushButton *iconButton(kit::Icon icon, const QString &tooltip, const QString &name, std::function<void()> onClick);

  EnterprisePeoplePanelInputs m_inputs;
  EnterprisePeoplePanelCallbacks m_callbacks;
  PeopleTreeIndex m_index;  // follows the inputs; a keystroke only searches it
  QString m_search;
  QSet<QString> m_expanded;
  std::optional<QString> m_selectedId;
  bool m_selectedIsMember = false;
  bool m_vacanciesOnly = false;
  bool m_showDetails = false;
  bool m_wide = true;
  ResponsibilityBrowserState m_browserState;
  QList<QPointer<ResponsibilityBrowser>> m_browsers;

  QWidget *m_treeArea = nullptr;
  QWidget *m_treeCard = nullptr;
  kit::AppInlineSearch *m_searchField = nullptr;
  kit::Chip *m_vacancyChip = nullptr;
  QPushButton *m_add = nullptr;
  PeopleTreeModel *m_model = nullptr;
  QListView *m_tree = nullptr;
  QLabel *m_treeEmpty = nullptr;
  QWidget *m_vacancyView = nullptr;
  QWidget *m_detailsHost = nullptr;
  QWidget *m_details = nullptr;
  QPushButton *m_back = nullptr;
  QPushButton *m_overview = nullptr;
};

}  // namespace veltro::members
