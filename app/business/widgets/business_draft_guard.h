#pragma once
// Keeps an enterprise form page from being left while it holds unsaved changes, is saving, or
// wants to check first, and tells the activity registry the form is busy meanwhile (so an update
// or an account switch waits). A refused back request asks "修改尚未保存"; so does every way out of
// the window, as the guard registers the input as unsaved with the registry.
//
// With a local copy, the input is kept in the account's local copy file while it is unconfirmed
// (written shortly after each change, at once when the session ends or the page goes while
// dirty), removed once the page reports it clean, and offered when the same editor of the same
// object opens again ("恢复未保存的内容").
//
//   auto *guard = new BusinessDraftGuard(this);      // child of the page
//   guard->setDirty(true);                            // whenever the form changes
//   guard->setSaveDraft([this]() -> QCoro::Task<> { co_await saveDraft(); });
//   guard->setLocalCopy({"record:" + objectId, [this] { return input(); }, [this](const Json &c) { apply(c); }});

#include "foundation/activity/activity_registry.h"
#include "foundation/json/json.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QTimer;

namespace veltro::store {
class UnsentInputStore;
}

namespace veltro::business {

class BusinessDraftGuard : public QObject {
  Q_OBJECT

 public:
  static constexpr char kDraftReason[] = "enterpriseForm.draft";
  static constexpr char kSavingReason[] = "enterpriseForm.saving";

  using SaveDraft = std::function<QCoro::Task<>()>;
  // Answers true when leaving may go on.
  using BeforeLeave = std::function<QCoro::Task<bool>()>;

  // How the page's input is kept locally. `snapshot` answers the input as it is now (a JSON
  // object); `restore` applies a kept copy the user chose to bring back.
  struct LocalCopy {
    QString key;
    std::function<Json()> snapshot;
    std::function<void(const Json &)> restore;
    // Whether the page still works for its account and identity; one that is not reads as clean,
    // which confirms nothing, so its copy stays.
    std::function<bool()> isCurrent = {};
  };
  static constexpr int kCopyDelayMs = 400;

  explicit BusinessDraftGuard(QWidget *page, ActivityRegistry &registry = ActivityRegistry::instance());
  ~BusinessDraftGuard() override;

  void setDirty(bool dirty);
  void setSaving(bool saving);
  void setSaveDraft(SaveDraft saveDraft);
  void setBeforeLeave(BeforeLeave beforeLeave);
  // Keeps the input locally under `copy.key` in the store's current scope and offers a copy kept
  // earlier once the page shows. A key of another object starts over.
  void setLocalCopy(LocalCopy copy);
  void setLocalCopy(LocalCopy copy, store::UnsentInputStore &store);
  [[nodiscard]] QString localCopyKey() const { return m_copy.key; }
  // Writes the local copy now (nothing without unsaved input).
  void keepLocalCopy();
  // The input is confirmed or given up: its local copy goes.
  void dropLocalCopy();
  [[nodiscard]] bool isDirty() const { return m_dirty; }
  // How long the input has been unsaved without a break (-1 when it is not).
  [[nodiscard]] qint64 dirtyForMs() const { return m_dirty ? m_dirtySince.elapsed() : -1; }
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
  void apply();
  QCoro::Task<> confirm();
  QCoro::Task<bool> saveForLeave();
  void scheduleCopy();
  void takeSnapshot();
  [[nodiscard]] bool pageCurrent() const;
  // `fresh`: asks the page for its input now; else writes what was taken at the last change.
  void writeCopy(bool fresh);
  QCoro::Task<> offerCopy();

  QPointer<QWidget> m_page;
  ActivityRegistry &m_registry;
  bool m_dirty = false;
  QElapsedTimer m_dirtySince;
  bool m_saving = false;
  SaveDraft m_saveDraft;
  BeforeLeave m_beforeLeave;
  bool m_confirming = false;
  LocalCopy m_copy;
  store::UnsentInputStore *m_store = nullptr;
  QString m_scope;
  QTimer *m_copyTimer = nullptr;
  bool m_copyWritten = false;
  std::optional<Json> m_latest;
  bool m_offerPending = false;
  bool m_offering = false;
  // The user gave this input up: nothing more is kept of it.
  bool m_givenUp = false;
};

}  // namespace veltro::business
