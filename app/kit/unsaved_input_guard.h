#pragma once
// The unsaved-input guard of an editor that is no page of its own (an editor shown in a list's
// place, a composer, an editing dialog): while the editor says it holds unsaved input, every way out
// of the window asks about it ("修改尚未保存"), and the editor's own back and Escape ask through
// confirmLeave(). With a local copy, the input is kept in the account's local copy file while it is
// unconfirmed (shortly after each change, at once when the session ends or the editor goes),
// removed once the editor reports it confirmed or given up, and offered when the same editor of
// the same object shows again ("恢复未保存的内容").
//
//   auto *guard = new UnsavedInputGuard(this);          // child of the editor
//   guard->setLocalCopy({"linkage-rule:" + id, [this] { return input(); }, [this](const Json &c) { apply(c); }});
//   guard->setUnsaved(input() != loaded);                // whenever the input changes
//   if (co_await guard->confirmLeave()) close();         // the editor's back

#include "foundation/activity/activity_registry.h"
#include "foundation/json/json.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QPlainTextEdit;
class QTimer;

namespace veltro::store {
class UnsentInputStore;
}

namespace veltro::kit {

class Route;

enum class UnsentInputOffer { Restore, Drop, Later };
// "恢复未保存的内容" for a copy kept at `savedAt`: the dialog "unsent-input-offer" with the buttons
// "unsent-input-offer-restore" and "unsent-input-offer-discard". Dismissed, or `parent` gone: Later.
QCoro::Task<UnsentInputOffer> offerUnsentInput(QWidget *parent, QDateTime savedAt);

class UnsavedInputGuard : public QObject {
  Q_OBJECT

 public:
  struct LocalCopy {
    QString key;
    // The input as it is now (a JSON object).
    std::function<Json()> snapshot;
    // Applies a kept copy the user chose to bring back.
    std::function<void(const Json &)> restore;
  };
  static constexpr int kCopyDelayMs = 400;

  explicit UnsavedInputGuard(QWidget *editor, ActivityRegistry &registry = ActivityRegistry::instance());
  ~UnsavedInputGuard() override;

  // A composer's question field: its text not yet sent is unsaved input, kept under `copyKey`
  // (blank: not kept) and brought back into the empty field; clearing it (the question went out)
  // drops the copy.
  static UnsavedInputGuard *forQuestion(QPlainTextEdit *input, const QString &copyKey,
                                        ActivityRegistry &registry = ActivityRegistry::instance());

  // An editor shown inside a page (not a page of its own): while it holds unsaved input, the page's
  // own way back (its back control, the title bar's back, Escape passed on to it) asks
  // "修改尚未保存" first (the question `name`), and 放弃修改 goes on back.
  void holdPageWhileUnsaved(QString name = QStringLiteral("unsaved-changes"));
  // What 放弃修改 on a way out of the window does to the editor besides dropping its copy.
  void setDiscard(std::function<void()> discard) { m_discard = std::move(discard); }
  // Keeps the input under `copy.key` in the store's current scope, and offers a copy kept earlier
  // once the editor shows. A blank key keeps nothing.
  void setLocalCopy(LocalCopy copy);
  void setLocalCopy(LocalCopy copy, store::UnsentInputStore &store);
  [[nodiscard]] QString localCopyKey() const { return m_copy.key; }
  // The scope the copy is kept in: the store's when the copy was set.
  [[nodiscard]] QString localCopyScope() const { return m_scope; }
  [[nodiscard]] bool isOfferPending() const { return m_offerPending; }

  // The editor's input changed: unsaved input is kept soon; none any more (confirmed by the service,
  // sent, or back to what was loaded) drops its copy.
  void setUnsaved(bool unsaved);
  [[nodiscard]] bool isUnsaved() const { return m_unsaved && !m_givenUp; }
  // How long the input has been unsaved without a break (-1 when it is not).
  [[nodiscard]] qint64 unsavedForMs() const { return isUnsaved() ? m_unsavedSince.elapsed() : -1; }
  // The service confirmed the input (or it was sent): clean, and its copy goes.
  void confirmed() { setUnsaved(false); }
  // Writes the local copy now (nothing without unsaved input).
  void keepLocalCopy();
  // The editor's own way out: true at once without unsaved input; else asks "修改尚未保存" and
  // answers true on 放弃修改 (the copy goes), false on 继续编辑.
  QCoro::Task<bool> confirmLeave(QString name = QStringLiteral("unsaved-changes"));
  [[nodiscard]] bool isAsking() const { return m_asking; }
  [[nodiscard]] bool isOffering() const { return m_offering; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void giveUp();
  void applyPageHold();
  void releasePage();
  void takeSnapshot();
  void writeCopy(bool fresh);
  void dropCopy();
  QCoro::Task<> offerCopy();

  QPointer<QWidget> m_editor;
  bool m_holdsPage = false;
  QString m_pageQuestion;
  QPointer<Route> m_heldRoute;
  ActivityRegistry &m_registry;
  std::function<void()> m_discard;
  LocalCopy m_copy;
  store::UnsentInputStore *m_store = nullptr;
  QString m_scope;
  QTimer *m_copyTimer = nullptr;
  std::optional<Json> m_latest;
  bool m_unsaved = false;
  QElapsedTimer m_unsavedSince;
  bool m_givenUp = false;
  bool m_asking = false;
  bool m_offerPending = false;
  bool m_offering = false;
};

}  // namespace veltro::kit
