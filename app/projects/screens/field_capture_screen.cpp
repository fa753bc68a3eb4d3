/*
 * Shows a page where a user adds photos, recordings, files and a note to a draft, uploads the
 * originals and hands a result back to the caller. captureEvidence pushes the page and awaits its
 * result; the capture service delivers media through received into a list model, whose signals
 * rebuild the item rows, while render brings the remaining widgets in line with the state. User
 * operations go through run, which lets one at a time proceed and turns exceptions into the error
 * label. Work that suspends holds a guard of m_life and tests it before touching the page again,
 * and current() decides whether the work identity still matches. Note edits are counted by
 * revision and saved after a pause, and both use and leave save the note before end closes the
 * route.
 */
#include "projects/screens/field_capture_screen.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/crypto.h"
#include "foundation/log/logging.h"
#include "foundation/store/preferences.h"
#include "account/providers/auth_provider.h"
#include "projects/screens/field_media_audio.h"
#include "api/api_exception.h"
#include "files/utils/government_import.h"
#include "files/widgets/government_import_picker.h"
#include "kit/after_next_frame.h"
#include "kit/app_lifecycle.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcFieldCaptureScreen)
VELTRO_LOG_AREA(lcFieldCaptureScreen, "FieldCaptureScreen")

namespace veltro::projects {

namespace {

const QString kNoteFailed = QStringLiteral("补充文字未能保存，请暂勿关闭页面");
const QString kLoadFailed = QStringLiteral("本机补充资料未能读取，请重试");
const QString kOperationFailed = QStringLiteral("操作未完成，原件和补充文字仍保留，请重试");
const QColor kErrorColor(kit::tokens::kErrorInk);

// These two groups steer both the button text in rebuildItems and the refresh and retry flags in
// transcribe. A state in neither group, such as "completed" or empty, gets the plain transcription
// button.
bool isTranscribing(const QString &state) { return state == u"pending" || state == u"running"; }
bool transcriptionFailed(const QString &state) { return state == u"failed" || state == u"interrupted"; }

// A missing or null key gives an empty text, and a value that is not a string is turned into text.
// So a fileId sent as 12 or as "12" reads the same to the caller.
QString answerText(const Json &answer, const char *key) {
  const Json *value = json::find(answer, key);
  if (!value || value->is_null()) return {};
  return value->is_string() ? json::qstr(value->get<std::string>()) : json::textOf(*value);
}

QLabel *label(const QString &key, const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  if (!key.isEmpty()) l->setObjectName(key);
  l->setWordWrap(true);
  return l;
}

// Chooses with the system's file dialogs (or the chooser the tests set): paths, names and sizes.
FieldFileChooser dialogChooser(QPointer<QWidget> parent) {
  return [parent](bool multiple, QStringList extensions) -> QCoro::Task<QList<files::PickedFile>> {
    QStringList paths = files::chooseImportPaths(parent, false, extensions);
    // A single choice keeps the first path even if the dialog returned several.
    if (!multiple && paths.size() > 1) paths = paths.mid(0, 1);
    QList<files::PickedFile> picked;
    for (const QString &path : paths) {
      const QFileInfo info(path);
      picked << files::PickedFile::fromPath(info.absoluteFilePath(), info.fileName());
    }
    co_return picked;
  };
}

}  // namespace

// Reading tests contains first, so a note saved as empty text stays distinct from no note at all.
// Writing and removing look at the store again afterwards and report success only when the change
// is visible there, which lets callers treat false as a failed save.
FieldCaptureNoteStore FieldCaptureNoteStore::preferences() {
  return {[](const QString &key) -> std::optional<QString> {
            if (!store::Preferences::instance().contains(key)) return std::nullopt;
            return store::Preferences::instance().text(key);
          },
          [](const QString &key, const QString &value) {
            store::Preferences::instance().setText(key, value);
            return store::Preferences::instance().text(key) == value;
          },
          [](const QString &key) {
            store::Preferences::instance().remove(key);
            return !store::Preferences::instance().contains(key);
          }};
}

// Scope and draft key together separate the drafts: scope "a" with draft "b" gives
// "enterprise-capture:a:b". The media are stored under this key and it becomes the id of the
// result, so changing its form would leave existing drafts unfound.
QString enterpriseCaptureStorageKey(const QString &scope, const QString &draftKey) {
  return QStringLiteral("enterprise-capture:") + scope + u':' + draftKey;
}

// The whole storage key is hashed, its prefix included, so the preference key has a fixed length
// and does not show the scope or draft key in plain text.
QString enterpriseCaptureNoteKey(const QString &storageKey) {
  return QStringLiteral("enterprise-capture:") + crypto::sha256Hex(storageKey.toUtf8());
}

// The initialisers of m_key and m_noteKey read m_inputs and m_key in turn. Members are initialised
// in the order of their declaration, so the header has to declare them in this same order.
EnterpriseCaptureScreen::EnterpriseCaptureScreen(EnterpriseCaptureInputs inputs, QWidget *parent)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_key(enterpriseCaptureStorageKey(m_inputs.scope, m_inputs.draftKey)),
      m_noteKey(enterpriseCaptureNoteKey(m_key)),
      m_registry(m_inputs.registry ? *m_inputs.registry : ActivityRegistry::instance()) {
  setObjectName(QStringLiteral("enterprise-capture-screen"));
  FieldCaptureOptions options = m_inputs.capture;
  // The system recorder is filled in only when neither function was given. A recorder with just
  // one of them set is used as it stands.
  if (!options.recorder.create && !options.recorder.aacAvailable) options.recorder = systemFieldRecorderPlatform();
  if (!options.chooser) options.chooser = dialogChooser(this);
  // In the Detached state the option stays unset rather than being reported as false, so the
  // service is not told of a pause that the application never announced.
  if (!options.resumed && kit::AppLifecycle::instance().state() != kit::AppLifecycle::State::Detached)
    options.resumed = kit::AppLifecycle::instance().state() == kit::AppLifecycle::State::Resumed;
  // The service can finish a save after the page is gone. The life guard then drops the delivery
  // instead of calling received on a destroyed page.
  m_capture = new FieldCaptureService(
      [this, life = m_life.guard()](FieldCapturedMedia item) -> QCoro::Task<> {
        if (life) co_await received(std::move(item));
      },
      m_key, m_inputs.draftKey, std::move(options));
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, m_capture,
          [service = m_capture](kit::AppLifecycle::State state) {
            service->setLifecycleResumed(state == kit::AppLifecycle::State::Resumed);
          });
  m_model = new FieldMediaListModel(this);
  // A reset, an insertion and a change in the model each rebuild the whole list, so no code here
  // updates a single row in place.
  connect(m_model, &QAbstractItemModel::modelReset, this, &EnterpriseCaptureScreen::rebuildItems);
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &EnterpriseCaptureScreen::rebuildItems);
  connect(m_model, &QAbstractItemModel::dataChanged, this, &EnterpriseCaptureScreen::rebuildItems);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("照片与语音补充"));
  layout->addWidget(bar);
  m_notCurrent = label(QStringLiteral("field-capture-not-current"), QStringLiteral("工作身份已切换，请返回"), this);
  m_notCurrent->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_notCurrent, 1);

  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_body = new QWidget(scroll);
  auto *body = new QVBoxLayout(m_body);
  body->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace16, kit::tokens::kSpace20, kit::tokens::kSpace20);
  body->setSpacing(kit::tokens::kSpace12);
  m_progress = new QProgressBar(m_body);
  m_progress->setObjectName(QStringLiteral("field-capture-loading"));
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  body->addWidget(m_progress);
  // m_note is created a few lines further down. The lambda reads the member only when it is
  // called, so this order works as long as the controls do not call it while being built.
  m_controls = new FieldCaptureControls(
      m_capture, [this] { m_note->setFocus(Qt::OtherFocusReason); },
      m_inputs.player ? m_inputs.player : FieldAudioPlayerFactory(makeSystemFieldAudioPlayer), std::nullopt, m_body);
  body->addWidget(m_controls);
  body->addWidget(label({}, QStringLiteral("补充说明／识别文本（可修改）"), m_body));
  m_note = new QPlainTextEdit(m_body);
  m_note->setObjectName(QStringLiteral("field-capture-note-field"));
  m_note->setAccessibleName(QStringLiteral("补充说明／识别文本（可修改）"));
  m_note->setTabChangesFocus(true);
  // The field grows between three and twelve text lines: with a line spacing of 20 that is 60 to
  // 240 pixels, plus the frame padding.
  const int line = m_note->fontMetrics().lineSpacing();
  m_note->setMinimumHeight(line * 3 + kit::tokens::kTextEditFramePadding);
  m_note->setMaximumHeight(line * 12 + kit::tokens::kTextEditFramePadding);
  body->addWidget(m_note);
  connect(m_note, &QPlainTextEdit::textChanged, this, &EnterpriseCaptureScreen::noteChanged);
  // Moving the cursor counts as an edit too: it raises the revision and starts the save pause
  // again even when the text is unchanged.
  connect(m_note, &QPlainTextEdit::cursorPositionChanged, this, &EnterpriseCaptureScreen::noteChanged);
  m_skippedLabel = label(QStringLiteral("field-capture-skipped"), {}, m_body);
  body->addWidget(m_skippedLabel);
  m_itemsBox = new QWidget(m_body);
  m_itemsLayout = new QVBoxLayout(m_itemsBox);
  m_itemsLayout->setContentsMargins(0, 0, 0, 0);
  m_itemsLayout->setSpacing(kit::tokens::kSpace8);
  body->addWidget(m_itemsBox);
  m_errorLabel = label(QStringLiteral("field-capture-screen-error"), {}, m_body);
  QPalette red = m_errorLabel->palette();
  red.setColor(QPalette::WindowText, kErrorColor);
  m_errorLabel->setPalette(red);
  body->addWidget(m_errorLabel);
  m_use = new kit::Button(QStringLiteral("使用这些补充"), kit::ButtonVariant::Filled, m_body);
  m_use->setObjectName(QStringLiteral("field-capture-use"));
  connect(m_use, &QPushButton::clicked, this, [this] { async::runDetached(lcFieldCaptureScreen, use()); });
  body->addWidget(m_use, 0, Qt::AlignLeft);
  body->addStretch(1);
  scroll->setWidget(m_body);
  layout->addWidget(scroll, 1);

  connect(m_capture, &FieldCaptureService::changed, this, &EnterpriseCaptureScreen::render);
  if (m_inputs.auth) m_authConnection = connect(m_inputs.auth, &account::AuthProvider::changed, this, &EnterpriseCaptureScreen::identityChanged);

  ActivityRegistry::Callbacks callbacks;
  // m_preparing is tested here and not in hasPendingWork, because prepareForClose calls that
  // function while its own flag is set and would otherwise refuse itself.
  callbacks.busy = [this] { return m_preparing || hasPendingWork(); };
  callbacks.reasons = [] { return QStringList{QString::fromLatin1(kBusyReason)}; };
  // A page whose life has ended has nothing left to prepare, so it answers true and does not hold
  // up the close.
  callbacks.prepare = [this, life = m_life.guard()]() -> QCoro::Task<bool> {
    if (!life) co_return true;
    co_return co_await prepareForClose();
  };
  m_registry.registerOwner(this, std::move(callbacks));

  render();
  // Loading starts last because it uses the service, the model and the note field, which must
  // exist by then.
  async::runDetached(lcFieldCaptureScreen, load());
}

// The order matters. The registry lets go first, so its callbacks cannot reach a page being torn
// down. The note is then written while its field still exists, since child widgets are deleted
// only after this body. Ending m_life before dispose keeps a recording saved there from being
// delivered to this page.
EnterpriseCaptureScreen::~EnterpriseCaptureScreen() {
  m_registry.unregisterOwner(this);
  // The preference store is synchronous: the last edit is written now instead of being lost.
  // (No current test here: the opener's state may be going away too; the key is this draft's own.)
  if (m_noteLoaded && m_editRevision != m_savedRevision && m_inputs.notes.write)
    m_inputs.notes.write(m_noteKey, m_note->toPlainText());
  m_noteTimer.next();
  m_life.next();
  if (m_authConnection) disconnect(m_authConnection);
  // A running or unsaved recording is still saved to the store.
  m_capture->dispose();
}

// Without a test from the opener the page counts as current for its whole life.
bool EnterpriseCaptureScreen::current() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }

QString EnterpriseCaptureScreen::noteText() const { return m_note->toPlainText(); }

// The note is pending while its two revisions differ: after edits 1 to 5 with 4 saved, 5 != 4
// keeps this true until persistNote catches up.
bool EnterpriseCaptureScreen::hasPendingWork() const {
  const bool recording = m_capture->recordingState() != FieldRecordingState::Idle || m_capture->hasUnsavedRecording();
  return m_loading || m_busy || m_editRevision != m_savedRevision || recording;
}

std::optional<FieldCapturedMedia> EnterpriseCaptureScreen::item(const QString &id) const {
  const int row = m_model->rowOf(id);
  if (row < 0) return std::nullopt;
  return m_model->items().at(row);
}

// Reads the media first and the note second, checking the life guard after each await. If the
// identity no longer matches, or reading fails before the note is shown, m_noteLoaded and
// m_listening are not set here, so the field stays read-only and no stored note is overwritten.
// Loading still ends, so the page can show the error.
QCoro::Task<> EnterpriseCaptureScreen::load() {
  const auto life = m_life.guard();
  try {
    co_await m_capture->initialize();
    if (!life) co_return;
    const FieldMediaListing listing = co_await m_capture->savedMedia();
    if (!life) co_return;
    if (current()) {
      QList<FieldCapturedMedia> shown;
      for (const FieldCapturedMedia &stored : listing.items) {
        // Only a boolean true hides an item. The mark is set by confirmSaved after the business
        // object was saved, so items already used do not come back when the draft is opened again.
        const Json *saved = json::find(stored.metadata, "business_saved");
        if (!(saved && saved->is_boolean() && saved->get<bool>())) shown << stored;
      }
      // Items the service saved while the listing ran are kept behind the stored ones.
      for (const FieldCapturedMedia &fresh : m_model->items())
        if (std::none_of(shown.cbegin(), shown.cend(), [&](const FieldCapturedMedia &s) { return s.id == fresh.id; })) shown << fresh;
      m_model->setItems(shown);
      m_skipped = listing.skipped;
      std::optional<QString> stored = m_inputs.notes.read ? m_inputs.notes.read(m_noteKey) : std::nullopt;
      // Signals are blocked so that filling the field does not count as an edit and start the save
      // timer.
      const QSignalBlocker block(m_note);
      // The opener's text goes before the stored note, and the stored note before an empty field.
      // With initial text "A" and stored "B" the field shows "A", and "B" stays in the store until
      // the next save of the note.
      m_note->setPlainText(m_inputs.initialText.value_or(stored.value_or(QString())));
      m_noteLoaded = true;
      m_listening = true;
    }
  } catch (const files::FieldCaptureException &e) {
    if (life) m_error = e.message();
  } catch (...) {
    if (life) m_error = kLoadFailed;
  }
  if (!life) co_return;
  m_loading = false;
  render();
}

// Replacing is tried before appending, so an item that is delivered again updates its row instead
// of appearing twice. After a switch of identity the item is not put on the page.
QCoro::Task<> EnterpriseCaptureScreen::received(FieldCapturedMedia stored) {
  if (!current()) co_return;
  if (!m_model->replace(stored)) m_model->append(std::move(stored));
}

// Each edit ends the earlier timer guard, so only the last wait leads to a save. Edits at 0, 100
// and 300 ms give one write at about 700 ms, 400 ms after the last edit.
void EnterpriseCaptureScreen::noteChanged() {
  if (!m_listening) return;
  ++m_editRevision;
  m_noteTimer.next();
  async::Clock &clock = m_inputs.capture.clock ? *m_inputs.capture.clock : async::Clock::system();
  // The page, guard and clock are passed as parameters, not captured. The coroutine frame keeps
  // its parameters across the sleep, while the captures of this temporary lambda would be gone by
  // then.
  async::runDetached([](EnterpriseCaptureScreen *self, async::Guard timer, async::Clock &clock) -> QCoro::Task<> {
    co_await clock.sleep(std::chrono::milliseconds(400));
    if (!timer) co_return;
    try {
      co_await self->persistNote();
    } catch (...) {
      if (timer) {
        self->m_error = kNoteFailed;
        self->render();
      }
    }
  }(this, m_noteTimer.guard() & m_life.guard(), clock));
}

// Ending the timer first makes a direct call replace a waiting save, so use, leave and transcribe
// do not leave a second write behind.
QCoro::Task<> EnterpriseCaptureScreen::persistNote() {
  m_noteTimer.next();
  // A note that was never shown is never written over.
  if (!m_noteLoaded || !m_inputs.notes.write) co_return;
  const QString text = m_note->toPlainText();
  // The revision belongs to the text just read. When the write fails, the exception leaves
  // m_savedRevision behind, so hasPendingWork goes on reporting the note as unsaved.
  const qint64 revision = m_editRevision;
  if (!m_inputs.notes.write(m_noteKey, text)) throw files::FieldCaptureException(kNoteFailed);
  m_savedRevision = std::max(m_savedRevision, revision);
  render();
  co_return;
}

// A call made while another runs is dropped, not queued. For that reason an action must call
// uploadItem or persistNote directly and never upload or transcribe, whose nested run would do
// nothing. The action is taken by value so that its captures live in this frame until it ends.
QCoro::Task<> EnterpriseCaptureScreen::run(std::function<QCoro::Task<>()> action) {
  if (m_busy || !current()) co_return;
  const auto life = m_life.guard();
  m_busy = true;
  m_error.reset();
  render();
  try {
    co_await action();
  } catch (const files::FieldCaptureException &e) {
    // After a switch of identity the failure is not shown, as it belongs to work the present user
    // did not start.
    if (life && current()) m_error = e.message();
  } catch (const api::ApiException &e) {  // the work service's failures too
    if (life && current()) m_error = e.message();
  } catch (...) {
    if (life && current()) m_error = kOperationFailed;
  }
  if (!life) co_return;
  m_busy = false;
  render();
}

// Merges the keys into the item's metadata: {"a":1,"b":2} with {"b":3} is saved as {"a":1,"b":3}.
// The store is written even if the page has closed or the identity has changed meanwhile; only the
// update of the model depends on them.
QCoro::Task<FieldCapturedMedia> EnterpriseCaptureScreen::saveKeys(FieldCapturedMedia stored, Json keys) {
  const auto life = m_life.guard();
  Json metadata = stored.metadata;
  for (auto it = keys.begin(); it != keys.end(); ++it) metadata[it.key()] = it.value();
  FieldCapturedMedia saved = co_await m_capture->store()->save(m_key, {stored.id, stored.file, std::move(metadata)});
  if (life && current()) m_model->replace(saved);
  co_return saved;
}

QCoro::Task<FieldCapturedMedia> EnterpriseCaptureScreen::uploadItem(FieldCapturedMedia stored) {
  if (!current()) throw files::FieldCaptureException(QStringLiteral("工作身份已切换，请返回原身份继续"));
  const qint64 former = fieldMediaFileId(stored);
  // An item with a file id that already lies in the archive is returned unchanged. This makes a
  // repeated use or transcribe cheap: after a failure on the third item, the next attempt does not
  // send the first two again.
  if (former > 0 && fieldMediaPlace(stored) == FieldMediaPlace::Archive) co_return stored;
  if (!m_inputs.upload) throw files::FieldCaptureException(QStringLiteral("上传没有返回有效原件，请重试"));
  const auto life = m_life.guard();
  const Json answer = co_await m_inputs.upload(stored);
  // The identity is tested again after the upload and before the keys are saved, so an answer that
  // arrives after a switch is not recorded on the item.
  if (!life || !current()) throw files::FieldCaptureException(QStringLiteral("工作身份已切换，原件仍保留在原身份"));
  bool ok = false;
  const qint64 fileId = answerText(answer, "fileId").toLongLong(&ok);
  // Text that is empty, not a number, zero or negative is refused here, before anything is written
  // to the item.
  if (!ok || fileId < 1) throw files::FieldCaptureException(QStringLiteral("上传没有返回有效原件，请重试"));
  const QString name = answerText(answer, "name");
  Json keys = Json::object();
  keys["business_file_id"] = fileId;
  keys["business_file_name"] = json::str(name.isEmpty() ? stored.file.name : name);
  keys["business_storage_space"] = "environmental_archive";
  // When an item with file id 7 from another place is uploaded and gets 12, the record holds 12 as
  // the current id and 7 as the previous one.
  if (former > 0) keys["previous_business_file_id"] = former;
  co_return co_await saveKeys(std::move(stored), std::move(keys));
}

QCoro::Task<> EnterpriseCaptureScreen::upload(QString id) {
  co_await run([this, id]() -> QCoro::Task<> {
    if (const std::optional<FieldCapturedMedia> found = item(id)) (void)co_await uploadItem(*found);
  });
}

// Uploads the audio if needed, asks for the transcript and stores the answer with the item. The
// state and the former transcript are read before the upload, so they describe what the user saw
// when pressing the button.
QCoro::Task<> EnterpriseCaptureScreen::transcribe(QString id) {
  co_await run([this, id]() -> QCoro::Task<> {
    const std::optional<FieldCapturedMedia> found = item(id);
    if (!found) co_return;
    const auto life = m_life.guard();
    const QString state = fieldMediaText(*found, "business_transcription_state");
    // "pending", "running" and "completed" ask for a refresh, "failed" and "interrupted" for a
    // retry. With no state yet both flags are false, which is a first request.
    const bool refresh = isTranscribing(state) || state == u"completed";
    const bool retry = transcriptionFailed(state);
    const QString before = fieldMediaText(*found, "business_original_transcript");
    const FieldCapturedMedia uploaded = co_await uploadItem(*found);
    if (!life) co_return;
    const Json answer = co_await m_inputs.transcribe(fieldMediaFileId(uploaded), refresh, retry);
    if (!life || !current()) co_return;
    const QString newState = answerText(answer, "state");
    const QString text = answerText(answer, "text");
    Json keys = Json::object();
    keys["business_transcription_state"] = json::str(newState);
    // An answer without text, as while the work is still running, leaves the earlier transcript in
    // place.
    if (!text.isEmpty()) keys["business_original_transcript"] = json::str(text);
    const QString previous = fieldMediaText(uploaded, "business_original_transcript");
    (void)co_await saveKeys(uploaded, std::move(keys));
    if (!life) co_return;
    // Text joins the note only when it differs from the transcript known before. With note "A" and
    // old transcript "x", the answer "x" changes nothing and "y" gives "A" and "y" on two lines.
    // Repeated refreshes therefore do not add the same text again, even if the user has since
    // edited it in the note.
    if (!text.isEmpty() && text != previous && text != before) {
      QStringList parts;
      const QString note = m_note->toPlainText().trimmed();
      if (!note.isEmpty()) parts << note;
      parts << text;
      // Setting the text counts as an edit and starts the timer; persistNote then saves at once
      // and ends that timer.
      m_note->setPlainText(parts.join(u'\n'));
      co_await persistNote();
    }
  });
}

// The recording is stopped first so that its item can reach the model before the list is copied.
// An exception in any step ends the action before the result is built, so the page stays open with
// the error and can be used again.
QCoro::Task<> EnterpriseCaptureScreen::use() {
  co_await run([this]() -> QCoro::Task<> {
    const auto life = m_life.guard();
    (void)co_await m_capture->stopRecording();
    if (!life) co_return;
    co_await persistNote();
    // Works on a copy, because uploadItem replaces rows of the model during the loop.
    const QList<FieldCapturedMedia> items = m_model->items();
    QList<FieldCapturedMedia> uploaded;
    for (const FieldCapturedMedia &each : items) {
      uploaded << co_await uploadItem(each);
      if (!life) co_return;
    }
    if (!current()) co_return;
    auto result = std::make_shared<records::EnterpriseCaptureResult>();
    result->id = m_key;
    result->text = m_note->toPlainText().trimmed();
    for (const FieldCapturedMedia &each : uploaded) {
      const QString name = fieldMediaText(each, "business_file_name");
      result->files << Json{{"fileId", fieldMediaFileId(each)}, {"name", json::str(name.isEmpty() ? each.file.name : name)}};
    }
    // Captures copies and not the page, since the caller runs it after its own save, when the page
    // has closed. Items are marked before the note is removed, so a failed mark leaves the note in
    // place.
    result->confirmSaved = [store = m_capture->store(), key = m_key, noteKey = m_noteKey, notes = m_inputs.notes,
                            uploaded]() -> QCoro::Task<> {
      for (const FieldCapturedMedia &each : uploaded) {
        Json metadata = each.metadata;
        metadata["business_saved"] = true;
        (void)co_await store->save(key, {each.id, each.file, std::move(metadata)});
      }
      if (notes.remove && !notes.remove(noteKey)) throw std::runtime_error("note draft not removed");
    };
    // Leaving has to be allowed before end runs, as the route otherwise refuses to pop and sends
    // the request back to requestLeave.
    m_leavingAllowed = true;
    applyRoute();
    co_await end(result);
  });
}

// Follows use without the uploads and ends with an empty result. If stopping or saving the note
// throws, the page does not close.
QCoro::Task<> EnterpriseCaptureScreen::leave() {
  co_await run([this]() -> QCoro::Task<> {
    const auto life = m_life.guard();
    (void)co_await m_capture->stopRecording();
    if (!life) co_return;
    co_await persistNote();
    m_leavingAllowed = true;
    applyRoute();
    co_await end(nullptr);
  });
}

// Waits one frame, then closes at most once, with m_ended shared by the other ways out. The signal
// goes out before the route is removed.
QCoro::Task<> EnterpriseCaptureScreen::end(std::shared_ptr<records::EnterpriseCaptureResult> result) {
  const auto life = m_life.guard();
  co_await kit::nextFrame(this);
  if (!life || m_ended) co_return;
  // A result is withheld if the identity changed during that frame, while an empty result may
  // still close the page.
  if (result && !current()) co_return;
  m_ended = true;
  Q_EMIT finished(result);
  if (kit::Route *route = kit::Route::of(this)) {
    kit::Navigator *navigator = route->navigator();
    const QVariant value = result ? QVariant::fromValue(result) : QVariant();
    // pop would take the topmost route, so a page that lies under another one removes its own
    // route instead.
    if (navigator && route->isCurrent()) navigator->pop(value);
    else if (navigator) navigator->removeRoute(route, value);
  }
}

// With leaving allowed or the identity switched, the page closes at once and saves nothing here.
// Otherwise it goes through leave, and a request during a running operation is ignored.
void EnterpriseCaptureScreen::requestLeave() {
  if (m_leavingAllowed || !current()) {
    if (m_ended) return;
    m_ended = true;
    Q_EMIT finished(nullptr);
    if (kit::Route *route = kit::Route::of(this); route && route->navigator()) route->navigator()->removeRoute(route);
    return;
  }
  if (m_busy) return;
  async::runDetached(lcFieldCaptureScreen, leave());
}

// Answers true only when nothing is pending before, between and after its steps. Sending the
// service to the background can itself produce work, and the user can type during the await, so an
// earlier check does not settle a later one.
QCoro::Task<bool> EnterpriseCaptureScreen::prepareForClose() {
  if (hasPendingWork() || m_preparing) co_return false;
  const auto life = m_life.guard();
  m_preparing = true;
  bool ready = false;
  try {
    co_await m_capture->setForeground(false);
    if (life && !hasPendingWork()) {
      co_await persistNote();
      ready = life && !hasPendingWork();
    }
  } catch (...) {
    if (life) {
      m_error = QStringLiteral("补充资料未能保存，请暂勿关闭页面");
      render();
    }
    ready = false;
  }
  if (!life) co_return ready;
  // The service goes back to the foreground only for the current identity; after a switch
  // identityChanged has put it in the background and it stays there.
  if (current()) co_await m_capture->setForeground(true);
  if (!life) co_return ready;
  m_preparing = false;
  co_return ready;
}

void EnterpriseCaptureScreen::identityChanged() {
  if (!current()) async::runDetached(lcFieldCaptureScreen, m_capture->setForeground(false));
  applyRoute();
  render();
}

// Called on showing, on a change of parent, on a switch of identity and before ending, because the
// page may have no route yet at first and the right to pop changes later. A refused pop leads to
// requestLeave, so the note is saved on the way out.
void EnterpriseCaptureScreen::applyRoute() {
  kit::Route *route = kit::Route::of(this);
  if (!route || !route->isPage()) return;
  route->setCanPop(m_leavingAllowed || !current());
  route->setPopRefusedHandler([self = QPointer<EnterpriseCaptureScreen>(this)] {
    if (self) self->requestLeave();
  });
}

void EnterpriseCaptureScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  applyRoute();
}

bool EnterpriseCaptureScreen::event(QEvent *event) {
  if (event->type() == QEvent::ParentChange) applyRoute();
  return QWidget::event(event);
}

// Escape follows the same rule as the route: if it may pop, the page closes directly with an empty
// result, otherwise requestLeave decides. m_ended keeps finished from being sent twice.
void EnterpriseCaptureScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    kit::Route *route = kit::Route::of(this);
    if (route && route->canPop() && route->navigator()) {
      if (!m_ended) {
        m_ended = true;
        Q_EMIT finished(nullptr);
      }
      route->navigator()->removeRoute(route);
    } else {
      requestLeave();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

void EnterpriseCaptureScreen::render() {
  const bool isCurrent = current();
  m_notCurrent->setVisible(!isCurrent);
  // The parent of m_body is the scroll area's viewport, so the scroll area itself is two levels
  // up.
  if (QWidget *scroll = m_body->parentWidget() ? m_body->parentWidget()->parentWidget() : nullptr) scroll->setVisible(isCurrent);
  m_progress->setVisible(m_loading);
  m_controls->setVisible(!m_loading);
  m_controls->setEnabled(!m_busy);
  // The field stays read-only until load has shown the note, so nobody types into a field whose
  // text would not be saved.
  m_note->setReadOnly(!m_listening);
  m_skippedLabel->setVisible(m_skipped > 0);
  if (m_skipped > 0) m_skippedLabel->setText(QStringLiteral("有 %1 项本机补充无法读取，已略过").arg(m_skipped));
  m_errorLabel->setVisible(m_error.has_value());
  if (m_error) m_errorLabel->setText(*m_error);
  m_use->setText(m_busy ? kit::texts::saving() : QStringLiteral("使用这些补充"));
  // On the filled button's own colour, as every filled button draws its icon.
  m_use->setIcon(m_busy ? QIcon() : kit::lineIcon(kit::Icon::Check, kit::Theme::current().colors().onPrimary, 18));
  m_use->setEnabled(!m_busy && !m_loading);
  // Item buttons are made anew by rebuildItems, which therefore calls render at its end to give
  // them the present busy state.
  for (kit::Button *b : m_itemsBox->findChildren<kit::Button *>()) b->setEnabled(!m_busy);
}

// Throws away the rows and builds them again from the model. What has to survive is kept outside
// them: the focus by object name, which contains the item id, and the opened transcripts in
// m_openTranscripts.
void EnterpriseCaptureScreen::rebuildItems() {
  const bool hadFocus = m_itemsBox->isAncestorOf(QApplication::focusWidget());
  QString focusedKey = hadFocus ? QApplication::focusWidget()->objectName() : QString();
  // takeAt hands the layout item over to the caller, so it is deleted here separately from its
  // widget.
  while (QLayoutItem *child = m_itemsLayout->takeAt(0)) {
    if (QWidget *w = child->widget()) {
      // Out of the page at once (a button of it may be on the stack), deleted later.
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete child;
  }
  const QColor ink = palette().color(QPalette::WindowText);
  for (const FieldCapturedMedia &each : m_model->items()) {
    auto *block = new QFrame(m_itemsBox);
    block->setObjectName(QStringLiteral("field-capture-item-") + each.id);
    block->setFrameShape(QFrame::StyledPanel);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12,
                               kit::tokens::kSpace10);
    column->setSpacing(kit::tokens::kSpace6);
    const bool audio = fieldMediaText(each, "kind") == u"audio";
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(block);
    icon->setPixmap(fieldMediaIcon(audio, ink).pixmap(20, 20));
    icon->setAccessibleName(audio ? QStringLiteral("音频") : QStringLiteral("照片或文件"));
    head->addWidget(icon);
    auto *name = label({}, each.file.name, block);
    head->addWidget(name, 1);
    column->addLayout(head);
    const FieldMediaPlace place = fieldMediaPlace(each);
    column->addWidget(label(QStringLiteral("field-capture-item-status-") + each.id, fieldMediaPlaceText(place), block));
    auto *buttons = new QHBoxLayout;
    if (place != FieldMediaPlace::Archive) {
      auto *up = new kit::Button(QStringLiteral("上传原件"), kit::ButtonVariant::Text, block);
      up->setObjectName(QStringLiteral("field-capture-upload-") + each.id);
      // The id is captured instead of the item, so the click looks up the row as it is then and
      // does nothing if it is gone.
      connect(up, &QPushButton::clicked, this, [this, id = each.id] { async::runDetached(lcFieldCaptureScreen, upload(id)); });
      buttons->addWidget(up);
    }
    const QString state = fieldMediaText(each, "business_transcription_state");
    if (audio && m_inputs.transcribe) {
      const QString text = isTranscribing(state) ? QStringLiteral("刷新转写进度")
                           : transcriptionFailed(state) ? QStringLiteral("重试转写")
                                                        : QStringLiteral("转写语音");
      auto *tr = new kit::Button(text, kit::ButtonVariant::Text, block);
      tr->setObjectName(QStringLiteral("field-capture-transcribe-") + each.id);
      connect(tr, &QPushButton::clicked, this, [this, id = each.id] { async::runDetached(lcFieldCaptureScreen, transcribe(id)); });
      buttons->addWidget(tr);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    if (audio && (isTranscribing(state) || transcriptionFailed(state))) {
      column->addWidget(label(QStringLiteral("field-capture-progress-") + each.id,
                              isTranscribing(state) ? QStringLiteral("正在转写，原音频已保留。")
                                                    : QStringLiteral("转写未完成，可重试；原音频和补充文字仍保留。"),
                              block));
    }
    const QString transcript = fieldMediaText(each, "business_original_transcript");
    if (!transcript.isEmpty()) {
      auto *toggle = new QToolButton(block);
      toggle->setObjectName(QStringLiteral("field-capture-transcript-toggle-") + each.id);
      toggle->setText(QStringLiteral("原始识别文本"));
      toggle->setCheckable(true);
      toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      // A transcript the user opened stays open when any change to the list rebuilds its row.
      const bool open = m_openTranscripts.contains(each.id);
      toggle->setChecked(open);
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
      auto *text = label(QStringLiteral("field-capture-transcript-") + each.id, transcript, block);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      text->setVisible(open);
      connect(toggle, &QToolButton::toggled, this, [this, id = each.id, text, toggle](bool on) {
        if (on) m_openTranscripts.insert(id);
        else m_openTranscripts.remove(id);
        text->setVisible(on);
        toggle->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
      });
      column->addWidget(toggle, 0, Qt::AlignLeft);
      column->addWidget(text);
    }
    m_itemsLayout->addWidget(block);
    block->show();  // at once, not on the layout's queued show
  }
  render();
  // Focus returns only if a widget of the same name exists again. An upload button, for instance,
  // is gone once its item is in the archive.
  if (!focusedKey.isEmpty())
    if (auto *again = m_itemsBox->findChild<QWidget *>(focusedKey)) again->setFocus(Qt::OtherFocusReason);
}

// Pushes the page on the opener's navigator, or the root one, and waits for it to close. No
// navigator, or leaving without a result, gives nullopt.
QCoro::Task<std::optional<records::EnterpriseCaptureResult>> captureEvidence(QWidget *opener, EnterpriseCaptureInputs inputs) {
  kit::Navigator *navigator = kit::Navigator::of(opener);
  if (!navigator) navigator = kit::Navigator::root();
  if (!navigator) co_return std::nullopt;
  // The opener may be destroyed before confirmSaved runs, so it is held weakly and tested before a
  // message is shown on it.
  QPointer<QWidget> view(opener);
  auto *page = new EnterpriseCaptureScreen(std::move(inputs));
  const QVariant value = co_await navigator->pushForResult(page);
  // A route closed without a value gives an invalid QVariant, which converts to a null pointer and
  // is handled like a cancelled page.
  const auto result = value.value<std::shared_ptr<records::EnterpriseCaptureResult>>();
  if (!result) co_return std::nullopt;
  records::EnterpriseCaptureResult out = *result;
  // The form calls this after its own save; a failure is told on the form, never passed on.
  out.confirmSaved = [confirm = result->confirmSaved, view]() -> QCoro::Task<> {
    try {
      if (confirm) co_await confirm();
    } catch (...) {
      qCWarning(lcFieldCaptureScreen) << "capture draft not confirmed";
      if (view && view->isVisible())
        kit::showSnackBar(view, QStringLiteral("业务已保存，本机补充草稿未能清理；原件仍保留。"), {.duration = std::chrono::seconds(4)});
    }
  };
  co_return out;
}

}  // namespace veltro::projects
