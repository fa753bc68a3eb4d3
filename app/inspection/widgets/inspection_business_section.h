#pragma once
// The "业务资料" section of a node in the "业务与证据" mode: counts, the way to the AI review, the
// drafts line, the search over the entries (from 9 entries on), the entries shown 8 more at a
// time, each with its heading, source line and evidence references. The entries are a keyed model;
// the search text and the shown count live in the workbench state.

#include "inspection/controllers/inspection_workbench_state.h"
#include "foundation/lists/keyed_list_model.h"

#include <QFrame>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace veltro::kit {
class AppInlineSearch;
class Button;
class ModelRowView;
}

namespace veltro::inspection {

class InspectionEntryModel : public kit::KeyedListModel<Json> {
 public:
  explicit InspectionEntryModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class InspectionBusinessSection : public QFrame {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const ArchiveMaterial &)> openMaterial;
    // Opens the case, record, project, asset or entry an object link names.
    std::function<void(const Json &ref)> openReference;
    // "在日常管理中维护": opens the business page of a domain and completes when it is closed; none
    // for a domain without one (and outside the self-check page).
    std::function<QCoro::Task<>(QString domain)> maintain;
    std::function<bool(const QString &domain)> canMaintain;
  };
  InspectionBusinessSection(InspectionWorkbenchState &state, Actions actions, QWidget *parent = nullptr);
  void present(const InspectionNode &node);
  [[nodiscard]] InspectionEntryModel *entries() const { return m_model; }
  [[nodiscard]] const Actions &actions() const { return m_actions; }
  [[nodiscard]] const InspectionWorkbenchState &state() const { return m_state; }
  // The context object links look their labels up in: {"businessFacts": the matches}.
  [[nodiscard]] const Json &linkContext() const;

 private:
  InspectionWorkbenchState &m_state;
  Actions m_actions;
  QString m_key;
  InspectionEntryPage m_page;
  mutable std::optional<Json> m_linkContext;
  kit::Button *m_maintain = nullptr;
  QLabel *m_counts = nullptr;
  kit::Button *m_ai = nullptr;
  QLabel *m_scope = nullptr;
  QLabel *m_drafts = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  QLabel *m_empty = nullptr;
  InspectionEntryModel *m_model = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  kit::Button *m_more = nullptr;
};

}  // namespace veltro::inspection
