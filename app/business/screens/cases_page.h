#pragma once
// The cases of the enterprise workspace as a page of its own, until the employee workbench and the
// workspace shell list them: the workbench's cases, each opened (after a fresh "case" read) as its
// case screen in the business detail surface, and "发起事项" for a new case. The list reloads when a
// case screen or the creation screen closes.
//
// Element keys: "cases-page", its state view "cases-page-state", rows "case-row-<id>", "cases-new",
// "cases-open-error".

#include "business/screens/business_entry_pages.h"
#include "business/widgets/enterprise_resource_visibility.h"

#include <QHash>

namespace veltro::business {

inline constexpr char16_t kCasesRoute[] = u"business.cases";
inline constexpr char16_t kRequestsRoute[] = u"business.requests";

class CasesPage : public BusinessWorkbenchPage {
  Q_OBJECT

 public:
  explicit CasesPage(BusinessEntryPageSetup setup, QWidget *parent = nullptr);

  // The case screen of `caseId` (read first), then the list again.
  QCoro::Task<> openCase(QString caseId);
  // The creation screen; the created case opens next.
  QCoro::Task<> createCase();

 protected:
  void show(const work::EnterpriseWorkbench &workbench) override;

 private:
  QWidget *m_list = nullptr;
  QLabel *m_error = nullptr;
  async::Generation m_pageLife;
};

// The record drafts and the resource requests of the workspace, until the employee workbench lists
// them: each draft with its visibility actions (asking to delete it), each request as its card.
// Element keys: "requests-page", draft rows "requests-draft-<id>", "requests-none". The requests are a
// ResourceRequestModel updated by rows; their cards are drawn from it.
class RequestsPage : public BusinessWorkbenchPage {
  Q_OBJECT

 public:
  explicit RequestsPage(BusinessEntryPageSetup setup, QWidget *parent = nullptr);

 protected:
  void show(const work::EnterpriseWorkbench &workbench) override;

 private:
  // The draft rows by record id, each with the record and rights it was drawn for: a load moves,
  // adds and removes rows and draws again only a row whose record changed.
  struct DraftRow {
    QWidget *row = nullptr;
    QString drawnFor;
  };
  void showDrafts(const work::EnterpriseWorkbench &workbench, bool canConfirm, const std::function<QCoro::Task<>()> &reload);
  [[nodiscard]] QWidget *draftRow(const Json &record, bool canConfirm, const std::function<QCoro::Task<>()> &reload);

  QWidget *m_drafts = nullptr;
  QLabel *m_noDrafts = nullptr;
  QHash<QString, DraftRow> m_draftRows;
  ResourceRequestModel *m_requestModel = nullptr;
  EnterpriseResourceRequestList *m_requests = nullptr;
};

}  // namespace veltro::business
