#pragma once
// Raising a new case in the business detail surface (EnterpriseCaseCreateState): domain, business
// object, name, situation and requirements, the workflow that handles it, cited materials, captures
// and a due time; "提交上报" or "保存草稿" closes the page with the created case (its JSON text as the
// page's result). Leaving while dirty or saving goes through the business draft guard.
//
// Element keys: "enterprise-case-create-screen", "case-create-suggested", "case-create-device",
// "case-create-domain", "case-create-object", "case-create-title", "case-create-requirements",
// "case-create-workflow" (dropdown) or "case-create-workflow-line", "case-create-configure",
// "case-create-capture", "case-create-cite", "case-create-due", cited rows "case-create-cited-<id>"
// with "case-create-uncite-<id>", "case-create-error", "case-create-submit", "case-create-draft",
// "case-create-not-current".

#include "business/controllers/enterprise_case_create_state.h"
#include "foundation/async/guard.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace veltro::kit {
class AppDropdownButtonFormField;
class Button;
}
namespace veltro::shell {
class VeltroAppBar;
}

namespace veltro::business {

class BusinessDraftGuard;

class EnterpriseCaseCreateScreen : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseCaseCreateScreen(EnterpriseCaseCreateInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseCaseCreateScreen() override;

  [[nodiscard]] EnterpriseCaseCreateState &state() const { return *m_state; }
  [[nodiscard]] BusinessDraftGuard *guard() const { return m_guard; }
  QCoro::Task<> save(bool draft);
  QCoro::Task<> pickDue();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void render();
  void rebuildObject();
  void rebuildWorkflow();
  void rebuildCited();

  EnterpriseCaseCreateState *m_state = nullptr;
  BusinessDraftGuard *m_guard = nullptr;
  shell::VeltroAppBar *m_bar = nullptr;
  QLabel *m_notCurrent = nullptr;
  QScrollArea *m_scroll = nullptr;
  QVBoxLayout *m_list = nullptr;
  kit::AppDropdownButtonFormField *m_domainField = nullptr;
  QWidget *m_objectBox = nullptr;
  QLineEdit *m_title = nullptr;
  QPlainTextEdit *m_requirements = nullptr;
  QWidget *m_workflowBox = nullptr;
  kit::Button *m_capture = nullptr;
  kit::Button *m_due = nullptr;
  QWidget *m_citedBox = nullptr;
  QLabel *m_error = nullptr;
  kit::Button *m_submit = nullptr;
  kit::Button *m_draft = nullptr;
  QPointer<QWidget> m_objectSelect;
  QString m_shownDomain;
  QString m_shownObject;
  QString m_shownWorkflow;
  int m_shownCited = -1;
  bool m_built = false;
  async::Generation m_life;
};

}  // namespace veltro::business
