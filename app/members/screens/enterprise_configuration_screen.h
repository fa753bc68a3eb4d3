#pragma once
// The enterprise settings page: people and responsibilities, workflow templates, form templates,
// record rules, public templates and the audit trail of one enterprise. It holds the configuration
// through its write cycle (EnterpriseConfigurationEditor) and hands the section views the document
// with callbacks through which every change is written. A failed or conflicting change stays
// pending with a banner offering retry (or a reload after a conflict) and discard; while a change is
// pending or being written the page is busy and leaving it asks first.

#include "foundation/json/json.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace veltro::kit {
class AppDropdownButtonFormField;
class RetryRow;
}  // namespace veltro::kit

namespace veltro::members {

class ConfigurationSectionPanel;
class EnterpriseConfigurationEditor;
class EnterprisePeoplePanel;

struct EnterpriseConfigurationInputs {
  QString enterpriseId;
  QString token;
  QString enterpriseName;
  std::optional<QString> contextId;
  std::optional<Json> focus;
  QList<Json> extraObjects;
  int initialSection = 0;
  bool embedded = false;
};

class EnterpriseConfigurationScreen : public QWidget {
  Q_OBJECT

 public:
  enum Section { People = 0, WorkflowTemplates, FormTemplates, RecordRules, PublicTemplates, Audit, SectionCount };

  static constexpr char kPendingSuffix[] = "。本次修改保留，可重试保存。";

  explicit EnterpriseConfigurationScreen(EnterpriseConfigurationInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseConfigurationScreen() override;

  // Another enterprise, token or context starts afresh; other changes only rebuild.
  void setInputs(EnterpriseConfigurationInputs inputs);

  // The section a configuration gap names: "responsibilities" 0, "workflowTemplates" 1,
  // "formTemplates" 2, "recordRules" 3; others 0.
  [[nodiscard]] static int sectionOfWord(const QString &word);
  // Whether a user's configuration scopes cover every object of a template (managers always may).
  [[nodiscard]] static bool canConfigureTemplate(bool isManager, const QList<Json> &scopes, const Json &templateRow);
  // The objects a user who is not a manager may configure.
  [[nodiscard]] static QList<Json> configurationScopes(const Json &actor, const std::optional<QList<Json>> &scopes,
                                                       const Json &config);

  void selectSection(int section);
  [[nodiscard]] int selectedSection() const { return m_section; }
  [[nodiscard]] EnterpriseConfigurationEditor &editor() const { return *m_editor; }
  [[nodiscard]] EnterprisePeoplePanel *peoplePanel() const { return m_people; }
  [[nodiscard]] bool isManager() const;
  [[nodiscard]] bool isBusy() const;
  // Asks before leaving while a change is pending; answers true when the page may go.
  QCoro::Task<bool> confirmLeave();

 protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Lays the saved notice over the top of the scrolled page.
  void placeNotice();
  void refresh();
  void rebuildContent();
  void rebuildSelector();
  void refreshSections();
  void applyGuard();
  QWidget *makeSection(int section);
  void loadSectionList(int section);
  QCoro::Task<> readSectionList(int section, quint64 generation);
  void showListFailure(const QString &text);
  void rebuildListSection(int section);
  [[nodiscard]] QList<Json> panelObjects() const;
  [[nodiscard]] Json configDocument() const;

  QCoro::Task<> manageAccount(std::optional<Json> member);
  QCoro::Task<> handover(Json member, bool delegate);
  QCoro::Task<> automaticRules(std::optional<Json> recordRule);

  EnterpriseConfigurationInputs m_inputs;
  EnterpriseConfigurationEditor *m_editor = nullptr;
  int m_section = 0;
  std::optional<QList<Json>> m_publicTemplates;
  std::optional<QList<Json>> m_audit;
  bool m_listLoading[SectionCount] = {};
  std::array<int, SectionCount> m_scroll{};
  quint64 m_listGeneration = 0;

  QLabel *m_title = nullptr;
  QPushButton *m_refresh = nullptr;
  QProgressBar *m_progress = nullptr;
  kit::RetryRow *m_banner = nullptr;
  QPushButton *m_bannerAction = nullptr;
  QPushButton *m_bannerDiscard = nullptr;
  QLabel *m_notice = nullptr;
  QWidget *m_empty = nullptr;
  QScrollArea *m_scrollArea = nullptr;
  QWidget *m_content = nullptr;
  QLabel *m_heading = nullptr;
  QLabel *m_subheading = nullptr;
  QLabel *m_badge = nullptr;
  QWidget *m_selectorHost = nullptr;
  QWidget *m_tabs = nullptr;  // a scrollable row of checkable section buttons
  kit::AppDropdownButtonFormField *m_dropdown = nullptr;
  QStackedWidget *m_sections = nullptr;
  EnterprisePeoplePanel *m_people = nullptr;
  std::array<QPointer<QWidget>, SectionCount> m_sectionViews{};
  bool m_selectorWide = false;
  bool m_selectorManager = false;
  bool m_asking = false;
};

}  // namespace veltro::members
