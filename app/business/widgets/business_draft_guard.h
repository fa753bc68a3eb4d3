#pragma once
// Keeps an enterprise form page from being left while it holds unsaved changes, is saving, or
// wants to check first, and tells the activity registry the form is busy meanwhile (so an update
// or an account switch waits). A refused back request asks "修改尚未保存".
//
//   auto *guard = new BusinessDraftGuard(this);      // child of the page
//   guard->setDirty(true);                            // whenever the form changes
//   guard->setSaveDraft([this]() -> QCoro::Task<> { co_await saveDraft(); });

#include "foundation/activity/activity_registry.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

namespace veltro::business {

class BusinessDraftGuard : public QObject {
  Q_OBJECT

 public:
  static constexpr char kDraftReason[] = "enterpriseForm.draft";
  static constexpr char kSavingReason[] = "enterpriseForm.saving";

  using SaveDraft = std::function<QCoro::Task<>()>;
  // Answers true when leaving may go on.
  using BeforeLeave = std::function<QCoro::Task<bool>()>;

  explicit BusinessDraftGuard(QWidget *page, ActivityRegistry &registry = ActivityRegistry::instance());
  ~BusinessDraftGuard() override;

  void setDirty(bool dirty);
  void setSaving(bool saving);
  void setSaveDraft(SaveDraft saveDraft);
  void setBeforeLeave(BeforeLeave beforeLeave);
  [[nodiscard]] bool isDirty() const { return m_dirty; }
  [[nodiscard]] bool isSaving() const { return m_saving; }

  // The page may be popped by a back request without asking.
  [[nodiscard]] bool canPopFreely() const;
  [[nodiscard]] bool isConfirming() const { return m_confirming; }
  [[nodiscard]] bool isBusy() const;
  [[nodiscard]] QStringList busyReasons() const;

  // A refused back request: runs the leave flow unless one runs already or a save is under way.
  void requestLeave();

  // The guard of `page`, or null.
  [[nodiscard]] static BusinessDraftGuard *of(const QWidget *page);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  enum class Choice { None, Discard, Save };

  void apply();
  QCoro::Task<> confirm();
  QCoro::Task<Choice> ask();

  QPointer<QWidget> m_page;
  ActivityRegistry &m_registry;
  bool m_dirty = false;
  bool m_saving = false;
  SaveDraft m_saveDraft;
  BeforeLeave m_beforeLeave;
  bool m_confirming = false;
};

}  // namespace veltro::business
