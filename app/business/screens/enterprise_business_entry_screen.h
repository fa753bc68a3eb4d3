#pragma once
// The business entry editor page: one entry of one domain, new or revised, in the business detail
// surface. It renders its state object (EnterpriseBusinessEntryState) and reports the user's edits
// back; it closes itself with the saved entry. The input widgets stay across redraws (kept by their
// field key), so focus, cursor and typed text survive a change elsewhere on the page; the rest of
// the body is laid out anew after a change of values or structure.
//
// Keyboard: Tab follows the form; Space toggles a chip; Enter on a date's calendar button opens the
// calendar; Escape leaves through the draft guard ("修改尚未保存" while dirty, refused while
// saving); Ctrl+S presses the save button.
//
// Element keys: "business-entry-page", "business-entry-body", "business-entry-save",
// "business-entry-error", "business-entry-not-current", "business-entry-format" (with
// "business-entry-back"); inputs by their field key ("title", "reportNumber", ...), dates
// "entry-date-<key>", choices "entry-choice-<key>", file sections "entry-files-<group|main>" with
// "entry-files-pick-<group|main>" and lines "entry-file-<group|main>-<id>", "entry-file-retry-<id>",
// "entry-file-remove-<id>"; the owner "entry-owner"; monitoring chips "entry-target-<id>";
// storage chips "storage-suggestion-<n>"; legacy lines "entry-legacy-<id>". The maintenance form:
// "maintenance-object-<type>:<id>" (the picker), "maintenance-date", "maintenance-today",
// "maintenance-template", "maintenance-action-<action>", "maintenance-more-actions", "content",
// "maintenance-result-<value>", "maintenance-attachments", "consumables", "nextDueAt",
// "maintenanceBasis".

#include "business/controllers/enterprise_business_entry_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace veltro::kit {
class Button;
}

namespace veltro::business {

class BusinessDraftGuard;

class EnterpriseBusinessEntryScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaintenanceMaxWidth = 880;
  static constexpr int kMaintenanceSplitWidth = 560;

  // Connects `notify` to every change of the account state (the page's `auth`).
  using IdentityListener = std::function<void(QObject *receiver, std::function<void()> notify)>;

  EnterpriseBusinessEntryScreen(EnterpriseBusinessEntryParameters parameters, IdentityListener identity = {},
                                QWidget *parent = nullptr);
  ~EnterpriseBusinessEntryScreen() override;

  // None when the entry could not be opened ("业务对象格式不正确").
  [[nodiscard]] EnterpriseBusinessEntryState *state() const { return m_state.get(); }
  [[nodiscard]] kit::Button *saveButton() const { return m_save; }
  [[nodiscard]] BusinessDraftGuard *guard() const { return m_guard; }
  // Lays the body out now (it is otherwise laid out after the event that changed it).
  void rebuildNow();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  void refreshChrome();
  void buildBody(QVBoxLayout *layout);
  void buildMaintenance(QVBoxLayout *layout);
  QWidget *fieldWidget(const EntryField &field);
  QWidget *textInput(const QString &key, const QString &label, bool number);
  QWidget *multilineInput(const QString &key, const QString &label, int minLines, int maxLines, const QString &hint = {});
  QWidget *dateInput(const QString &key, const QString &label, bool clearable);
  QWidget *choiceInput(const QString &key, const QString &label, const QList<std::pair<QString, QString>> &options,
                       const std::optional<QString> &selected, std::function<void(const QString &)> onChosen);
  QWidget *filesSection(const QString &title, const QString &group);
  QWidget *legacyLine(const EntryLegacyLine &line);
  QWidget *ownerField();
  QWidget *targetsSection();
  QWidget *requirementsBlock();
  void onSaved(const Json &entry);
  [[nodiscard]] bool wide() const;

  std::unique_ptr<EnterpriseBusinessEntryState> m_state;
  BusinessDraftGuard *m_guard = nullptr;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_bodyLayout = nullptr;
  QWidget *m_bottomBar = nullptr;
  QLabel *m_error = nullptr;
  kit::Button *m_save = nullptr;
  QHash<QString, QPointer<QWidget>> m_inputs;
  QPointer<QWidget> m_requirements;
  QWidget *m_requirementLegacy = nullptr;
  bool m_rebuildPending = false;
  QString m_focusAfterRebuild;
  bool m_wideLayout = true;
  bool m_attachmentsOpen = false;
  bool m_closed = false;
};

}  // namespace veltro::business
