#pragma once
// "照片与语音补充": the capture page of one business draft. Photos, recordings and other files are
// kept in the field media store at once, the note in the preference store; "使用这些补充" uploads
// every item into the enterprise archive and hands an EnterpriseCaptureResult back to the form,
// whose confirmSaved (after its own save) marks the items saved and removes the note.
//
// Element keys: "enterprise-capture-screen", "field-capture-loading", "field-capture-note-field",
// item blocks "field-capture-item-<id>" with "field-capture-item-status-<id>",
// "field-capture-upload-<id>", "field-capture-transcribe-<id>", "field-capture-progress-<id>",
// "field-capture-transcript-toggle-<id>", "field-capture-transcript-<id>"; "field-capture-skipped",
// "field-capture-screen-error", "field-capture-use", "field-capture-not-current".

#include "records/controllers/enterprise_record_screen_state.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "projects/models/field_media_list_model.h"
#include "projects/services/field_capture_service.h"
#include "projects/widgets/field_capture_controls.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QVBoxLayout;

namespace veltro::account {
class AuthProvider;
}
namespace veltro::kit {
class Button;
}

namespace veltro::projects {

// Where the note draft lives; the preference store by default. `write` answers whether it was kept.
struct FieldCaptureNoteStore {
  std::function<std::optional<QString>(const QString &key)> read;
  std::function<bool(const QString &key, const QString &value)> write;
  std::function<bool(const QString &key)> remove;

  [[nodiscard]] static FieldCaptureNoteStore preferences();
};

struct EnterpriseCaptureInputs {
  QString scope;     // "<user id>:<identity context id>:<workspace id>"
  QString draftKey;  // the calling form's
  std::optional<QString> initialText;
  std::function<bool()> isCurrent;
  account::AuthProvider *auth = nullptr;
  // Uploads an item's file; answers {"fileId", "name"}.
  std::function<QCoro::Task<Json>(FieldCapturedMedia item)> upload;
  // The transcription state record ({"state", "text", ...}) of an uploaded recording.
  std::function<QCoro::Task<Json>(qint64 fileId, bool refresh, bool retry)> transcribe;
  // Store, recorder, chooser and clock of the capture service; the system's when not given.
  FieldCaptureOptions capture;
  FieldAudioPlayerFactory player;
  FieldCaptureNoteStore notes = FieldCaptureNoteStore::preferences();
  ActivityRegistry *registry = nullptr;  // the application's when none
};

// "enterprise-capture:<scope>:<draft key>": the capture service's scope key.
[[nodiscard]] QString enterpriseCaptureStorageKey(const QString &scope, const QString &draftKey);
// The preference key of the note: server ids never go into it as they are.
[[nodiscard]] QString enterpriseCaptureNoteKey(const QString &storageKey);

class EnterpriseCaptureScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr char kBusyReason[] = "enterpriseCapture.pending";

  explicit EnterpriseCaptureScreen(EnterpriseCaptureInputs inputs, QWidget *parent = nullptr);
  ~EnterpriseCaptureScreen() override;

  [[nodiscard]] const QString &storageKey() const { return m_key; }
  [[nodiscard]] FieldCaptureService *capture() const { return m_capture; }
  [[nodiscard]] FieldMediaListModel *model() const { return m_model; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] bool hasPendingWork() const;
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] QString noteText() const;

  QCoro::Task<> use();
  QCoro::Task<> upload(QString id);
  QCoro::Task<> transcribe(QString id);
  // A back request that leaving does not allow yet.
  void requestLeave();
  QCoro::Task<bool> prepareForClose();
  // The account state changed: a workspace that is no longer current pauses the recording.
  void identityChanged();

 Q_SIGNALS:
  // The page ended with a result (none: left without one).
  void finished(std::shared_ptr<records::EnterpriseCaptureResult> result);

 protected:
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  QCoro::Task<> load();
  QCoro::Task<> received(FieldCapturedMedia item);
  void noteChanged();
  QCoro::Task<> persistNote();
  QCoro::Task<> run(std::function<QCoro::Task<>()> action);
  QCoro::Task<FieldCapturedMedia> uploadItem(FieldCapturedMedia item);
  QCoro::Task<FieldCapturedMedia> saveKeys(FieldCapturedMedia item, Json keys);
  QCoro::Task<> leave();
  QCoro::Task<> end(std::shared_ptr<records::EnterpriseCaptureResult> result);
  void applyRoute();
  void render();
  void rebuildItems();
  [[nodiscard]] bool current() const;
  [[nodiscard]] std::optional<FieldCapturedMedia> item(const QString &id) const;

  EnterpriseCaptureInputs m_inputs;
  QString m_key;
  QString m_noteKey;
  ActivityRegistry &m_registry;
  FieldCaptureService *m_capture = nullptr;
  FieldMediaListModel *m_model = nullptr;

  bool m_loading = true;
  bool m_busy = false;
  bool m_leavingAllowed = false;
  bool m_preparing = false;
  bool m_noteLoaded = false;
  bool m_listening = false;
  bool m_ended = false;
  int m_skipped = 0;
  std::optional<QString> m_error;
  qint64 m_editRevision = 0;
  qint64 m_savedRevision = 0;
  QSet<QString> m_openTranscripts;

  QLabel *m_notCurrent = nullptr;
  QWidget *m_body = nullptr;
  QProgressBar *m_progress = nullptr;
  FieldCaptureControls *m_controls = nullptr;
  QPlainTextEdit *m_note = nullptr;
  QWidget *m_itemsBox = nullptr;
  QVBoxLayout *m_itemsLayout = nullptr;
  QLabel *m_skippedLabel = nullptr;
  QLabel *m_errorLabel = nullptr;
  kit::Button *m_use = nullptr;
  QMetaObject::Connection m_authConnection;

  async::Generation m_noteTimer;
  async::Generation m_life;
};

// Opens the capture page over the navigator of `opener` and resumes with its result, or none when
// the user left without one. The result's confirmSaved shows its failure on `opener`.
[[nodiscard]] QCoro::Task<std::optional<records::EnterpriseCaptureResult>> captureEvidence(QWidget *opener,
                                                                                           EnterpriseCaptureInputs inputs);

}  // namespace veltro::projects

Q_DECLARE_METATYPE(std::shared_ptr<veltro::records::EnterpriseCaptureResult>)
