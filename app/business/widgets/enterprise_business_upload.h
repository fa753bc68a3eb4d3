#pragma once
// The drop zone and upload button of a business domain page: picked or dropped files go into the
// upload queue as environmental archive documents tagged with the domain and their relative path.
// Only the tile that is current (shown, its page on top, same identity, allowed to upload) queues
// anything; the queue does the upload itself.
//
// Element keys: the tile "business-upload-<domain>", its prompt "business-upload-prompt", the note
// "business-upload-note".

#include "foundation/async/guard.h"
#include "files/models/upload_models.h"
#include "files/providers/enterprise_import_drop.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QLabel;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::files {
class UploadProvider;
}

namespace veltro::business {

inline constexpr char kBusinessUploadReadFailed[] = "文件读取失败，请重新选择";

// The tile's rules without a view: what is current, what a batch queues and the note it leaves.
class BusinessUploadState : public QObject {
  Q_OBJECT

 public:
  using Shown = std::function<bool()>;
  using Pick = std::function<QCoro::Task<QList<files::GovernmentImportFile>>()>;

  BusinessUploadState(QString contextId, QString domain, account::AuthProvider *auth, files::UploadProvider *uploads,
                      QObject *parent = nullptr);
  ~BusinessUploadState() override;

  // Whether the tile is mounted, its page on top and it lies in the shown part of the window.
  void setShown(Shown shown) { m_shown = std::move(shown); }

  [[nodiscard]] bool current() const;
  [[nodiscard]] const std::optional<QString> &note() const { return m_note; }
  [[nodiscard]] bool bound() const { return m_bound; }
  [[nodiscard]] bool dropHeld() const { return static_cast<bool>(m_release); }
  // The metadata every file of this tile carries.
  [[nodiscard]] files::UploadFieldMap fieldsFor(const files::GovernmentImportFile &file) const;

  // A pick through `pick` (the file dialog); its files are queued when the tile is current after it.
  QCoro::Task<> pick(Pick pick);
  // One batch from a pick or a drop.
  void queue(const files::EnterpriseImportBatch &batch);
  // Asks for the drop binding once; released with the state (also when granted after that).
  void bindDrop();

 Q_SIGNALS:
  void changed();

 private:
  void setNote(std::optional<QString> note);

  QString m_contextId;
  QString m_domain;
  QPointer<account::AuthProvider> m_auth;
  QPointer<files::UploadProvider> m_uploads;
  Shown m_shown;
  std::optional<QString> m_note;
  bool m_bound = false;
  files::ImportDropUnbind m_release;
  async::Generation m_life;
};

class EnterpriseBusinessUpload : public QFrame {
  Q_OBJECT

 public:
  // `label` is the domain's display name ("业务" for a domain without one).
  EnterpriseBusinessUpload(QString contextId, QString domain, QString label, account::AuthProvider *auth,
                           files::UploadProvider *uploads, QWidget *parent = nullptr);

  [[nodiscard]] BusinessUploadState &state() const { return *m_state; }
  // The page on top of its navigator (or of the detail surface it is in), no modal dialog above
  // it, and the tile in the shown part of the window.
  [[nodiscard]] bool shownOnTop() const;
  void startPick();

 protected:
  void showEvent(QShowEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void render();

  BusinessUploadState *m_state = nullptr;
  QLabel *m_prompt = nullptr;
  QLabel *m_note = nullptr;
};

}  // namespace veltro::business
