/*
 * Collects the material of one visit: microphone recordings and imported photos, videos, audio and
 * documents. FieldDeviceAudioRecorder turns the platform recorder's callbacks into a start that
 * can be awaited, and FieldCaptureService runs the states Idle, Recording and Paused on top of it.
 * The public recording calls go through `m_audio`, and the `do...` methods behind them call one
 * another directly. Recordings and imports alike end in `save`, which stores the item and then
 * passes it to the receiver. `close` or `dispose` ends the service and first tries to store a
 * recording that is still running or unsaved.
 */
#include "projects/services/field_capture_service.h"

#include "foundation/async/guarded.h"
#include "foundation/async/worker.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "foundation/text/date_time.h"
#include "files/utils/government_import.h"
#include "projects/field_photo_metadata.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <coroutine>
#include <stdexcept>

VELTRO_DECLARE_LOG_AREA(lcFieldCapture)
VELTRO_LOG_AREA(lcFieldCapture, "FieldCapture")

namespace veltro::projects {

using files::FieldCaptureException;

namespace {

const QString kEnded = QStringLiteral("检查采集已结束");
const QString kGoBack = QStringLiteral("请返回检查页面后继续采集");
const QString kNoMicrophone = QStringLiteral("此设备暂不支持录音，可手写或导入音频");
const QString kSaveFirst = QStringLiteral("请先保存当前录音");
const QString kNoPermission = QStringLiteral("未获麦克风权限，可继续手写或导入材料");
const QString kNotStarted = QStringLiteral("麦克风未开始录音，请检查设备权限或占用状态");
const QString kStartTimedOut = QStringLiteral("录音设备启动超时，请检查设备后重试");
const QString kNoFile = QStringLiteral("录音未返回原件，请检查设备");
const QString kPauseFailed = QStringLiteral("采集暂停失败，请检查录音原件");
const QString kDisposeFailed = QStringLiteral("录音尚未保存，请重新打开检查记录恢复原件");

const QStringList kPhotoExtensions{"jpg", "jpeg", "png", "webp", "bmp", "heic", "heif"};
const QStringList kVideoExtensions{"mp4", "mov", "webm", "m4v", "avi", "mkv"};
// "webm" is in both the video and the audio list: the kind that is stored follows from the method
// that opened the chooser, not from the extension.
const QStringList kAudioExtensions{"m4a", "mp3", "wav", "ogg", "webm", "aac", "flac"};

// The platform's "it records" (or its error), awaited once; resumes its waiter from the event loop.
struct StartSignal {
  bool done = false;
  std::optional<QString> error;
  std::coroutine_handle<> waiter;

  // The first outcome wins and later ones are ignored. If the platform reports recording and the
  // time-out fires afterwards, the start still counts as successful.
  void finish(std::optional<QString> failure) {
    if (done) return;
    done = true;
    error = std::move(failure);
    // The handle is taken out before it is used, so the waiter can be resumed only once. It is
    // empty if the outcome arrived before anyone waited.
    if (auto handle = std::exchange(waiter, {})) {
      // Resuming right here would run the rest of `start` inside the recorder's callback, where it
      // clears that callback and may destroy the recorder.
      QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
  }
};

struct StartAwaiter {
  std::shared_ptr<StartSignal> signal;
  // Does not suspend when the outcome is already known; `finish` found no waiter then and would
  // never resume one.
  bool await_ready() const noexcept { return signal->done; }
  void await_suspend(std::coroutine_handle<> handle) { signal->waiter = handle; }
  void await_resume() const noexcept {}
};

}  // namespace

FieldPlatformRecorder::~FieldPlatformRecorder() = default;

QString fieldRecordingPurposeName(FieldRecordingPurpose purpose) {
  return purpose == FieldRecordingPurpose::Note ? QStringLiteral("note") : QStringLiteral("meeting");
}

// ---- FieldDeviceAudioRecorder ----

FieldDeviceAudioRecorder::FieldDeviceAudioRecorder(FieldRecorderPlatform platform, async::Clock &clock)
    : m_platform(std::move(platform)), m_clock(clock) {}

FieldDeviceAudioRecorder::~FieldDeviceAudioRecorder() { dispose(); }

// The two missing callbacks are read differently: without an AAC test recording counts as
// unavailable, while without an input test a microphone is assumed to be present.
QCoro::Task<bool> FieldDeviceAudioRecorder::available() {
  co_return m_platform.aacAvailable && m_platform.aacAvailable() && hasInput();
}

bool FieldDeviceAudioRecorder::hasInput() const { return !m_platform.inputPresent || m_platform.inputPresent(); }

QCoro::Task<bool> FieldDeviceAudioRecorder::requestPermission() {
  // Qt 6.4 has no microphone permission query: the desktop answers granted.
  co_return !m_platform.permission || m_platform.permission();
}

QCoro::Task<> FieldDeviceAudioRecorder::start(QString path) {
  // The input may have gone since the capabilities were read (a headset unplugged).
  if (!hasInput()) throw FieldCaptureException(kNoMicrophone);
  if (!m_platform.create) throw FieldCaptureException(kNotStarted);
  // The platform recorder is created on the first start and reused after that, until a failed
  // start or `dispose` drops it.
  if (!m_recorder) m_recorder = m_platform.create();
  if (!m_recorder) throw FieldCaptureException(kNotStarted);
  const auto guard = m_life.guard();
  auto signal = std::make_shared<StartSignal>();
  FieldPlatformRecorder *recorder = m_recorder.get();
  // The callbacks are set before the recorder starts, so an answer given during the call to
  // `start` is not lost. They share ownership of the signal, which stays valid however late they
  // run.
  recorder->onState = [signal](FieldPlatformRecorderState state) {
    if (state == FieldPlatformRecorderState::Recording) signal->finish(std::nullopt);
  };
  recorder->onError = [signal](const QString &) { signal->finish(kNotStarted); };
  // The time-out fails the signal unless the platform answered first.
  async::runDetached([](async::Clock &clock, std::weak_ptr<StartSignal> weak) -> QCoro::Task<> {
    co_await clock.sleep(kStartTimeout);
    // The timer holds the signal only weakly, so it does not keep it alive and does nothing once
    // the start is over and the signal is gone.
    if (auto s = weak.lock()) s->finish(kStartTimedOut);
  }(m_clock, signal));
  std::exception_ptr failure;
  try {
    recorder->start(path, FieldAudioSettings{});
    // Covers a recorder that is already running when `start` returns, whether or not it reported
    // the state.
    if (recorder->isRecording()) signal->finish(std::nullopt);
    co_await StartAwaiter{signal};
    if (signal->error) throw FieldCaptureException(*signal->error);
  } catch (...) {
    // Kept instead of thrown on, so that the callbacks are cleared on success and failure alike.
    failure = std::current_exception();
  }
  // Tested before any member is touched: the recorder was disposed during the wait, so `recorder`
  // may dangle and its callbacks must not be reached any more.
  if (!guard) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (m_recorder.get() == recorder) {
    recorder->onState = {};
    recorder->onError = {};
  }
  if (failure) {
    // The next start makes a new platform recorder.
    if (m_recorder.get() == recorder) m_recorder.reset();
    std::rethrow_exception(failure);
  }
}

QCoro::Task<> FieldDeviceAudioRecorder::pause() {
  if (!m_recorder) throw FieldCaptureException(kPauseFailed);
  m_recorder->pause();
  co_return;
}

QCoro::Task<> FieldDeviceAudioRecorder::resume() {
  if (!m_recorder) throw FieldCaptureException(kNotStarted);
  m_recorder->resume();
  co_return;
}

// Without a platform recorder there is no file, and the service reports that as a recording that
// returned no original.
QCoro::Task<std::optional<QString>> FieldDeviceAudioRecorder::stop() {
  if (!m_recorder) co_return std::nullopt;
  co_return co_await m_recorder->stop();
}

void FieldDeviceAudioRecorder::dispose() {
  // Invalidates the guard of a `start` that is still waiting before its platform recorder is
  // destroyed.
  m_life.next();
  m_recorder.reset();
}

// ---- FieldCaptureService ----

FieldCaptureService::FieldCaptureService(FieldMediaReceiver receiver, QString scopeKey, QString visitId,
                                         FieldCaptureOptions options, QObject *parent)
    : QObject(parent),
      m_receiver(std::move(receiver)),
      m_scopeKey(std::move(scopeKey)),
      m_visitId(std::move(visitId)),
      m_store(options.store ? std::move(options.store) : createFieldMediaStore()),
      m_chooser(std::move(options.chooser)),
      m_clock(options.clock ? *options.clock : async::Clock::system()) {
  // Both values are required, since the scope selects where media is stored and the visit id goes
  // into the metadata of each item. Blanks alone are rejected too.
  if (m_scopeKey.trimmed().isEmpty() || m_visitId.trimmed().isEmpty())
    throw std::invalid_argument("scopeKey 和 visitId 不得为空");
  m_recorder = std::make_unique<FieldDeviceAudioRecorder>(std::move(options.recorder), m_clock);
  m_visible = options.resumed.value_or(true);
}

FieldCaptureService::~FieldCaptureService() {
  // The ticker loop holds a plain pointer to the service. Ending its guard here makes it leave at
  // its next wake-up without using that pointer.
  m_ticker.next();
}

void FieldCaptureService::notify() {
  if (m_closed || m_disposed) return;
  Q_EMIT changed();
}

QString FieldCaptureService::now() const {
  // The clock gives milliseconds, and the literal zeros pad them to six decimals: 5 seconds and
  // 678 milliseconds end in "05.678000Z".
  return m_clock.nowUtc().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000Z"));
}

// The precondition of a capture: the service is not closing, its page is in front and the
// application is visible. It throws instead of returning a flag, and callers repeat it after a
// wait, because any of these can change meanwhile.
void FieldCaptureService::active() const {
  if (m_closing || m_closed) throw FieldCaptureException(kEnded);
  if (!m_foreground || !m_visible) throw FieldCaptureException(kGoBack);
}

QCoro::Task<> FieldCaptureService::initialize() {
  // The detection runs once, and later or simultaneous callers await the same task.
  if (!m_initialized) m_initialized.emplace(runInitialize());
  co_await m_initialized->result();
}

QCoro::Task<> FieldCaptureService::runInitialize() {
  const auto guard = m_life.guard();
  m_capabilities = {};
  const bool microphone = co_await m_recorder->available();
  if (!guard || m_closing) co_return;
  m_capabilities = {false, microphone};
  notify();
}

QCoro::Task<FieldMediaListing> FieldCaptureService::savedMedia() {
  co_return co_await m_store->list(m_scopeKey);
}

QCoro::Task<> FieldCaptureService::startRecording(std::optional<QString> memoId, FieldRecordingPurpose purpose) {
  // The call may have to wait inside `m_audio`, so the work holds a pointer that turns null if the
  // service is destroyed first.
  QPointer<FieldCaptureService> self(this);
  co_await m_audio.run([self, memoId, purpose]() -> QCoro::Task<> {
    if (!self) throw FieldCaptureException(kEnded);
    co_await self->doStart(memoId, purpose);
  });
}

QCoro::Task<> FieldCaptureService::doStart(std::optional<QString> memoId, FieldRecordingPurpose purpose) {
  const auto guard = m_life.guard();
  active();
  co_await initialize();
  if (!guard) throw FieldCaptureException(kEnded);
  active();
  if (!m_capabilities.microphone) throw FieldCaptureException(kNoMicrophone);
  // A recording whose save failed leaves the state Idle but keeps its path. It has to be stored by
  // another stop before a new one may begin.
  if (m_state != FieldRecordingState::Idle || m_unsavedPath) throw FieldCaptureException(kSaveFirst);
  const bool granted = co_await m_recorder->requestPermission();
  if (!guard) throw FieldCaptureException(kEnded);
  if (!granted) throw FieldCaptureException(kNoPermission);
  active();
  const QString id = uuid::uuidV4();
  // The worker gets copies of the store, the scope and the id, so it does not touch the service
  // from another thread.
  const QString path = co_await async::onWorkerThread(
      [store = m_store, scope = m_scopeKey, id] { return store->recordingPath(scope, id, QStringLiteral("m4a")); });
  if (!guard) throw FieldCaptureException(kEnded);
  active();
  try {
    co_await m_recorder->start(path);
  } catch (...) {
    // Nothing records there: no half-written file is left behind.
    QFile::remove(path);
    throw;
  }
  if (!guard) {
    QFile::remove(path);
    throw FieldCaptureException(kEnded);
  }
  // The recording's id and metadata are set only after the recorder has started, so a failed start
  // leaves the service in Idle with nothing to undo.
  m_recordingId = id;
  Json metadata = Json::object();
  metadata["kind"] = "audio";
  metadata["visit_id"] = json::str(m_visitId);
  metadata["source"] = "capture";
  if (memoId) metadata["memo_id"] = json::str(*memoId);
  metadata["capture_method"] = "microphone";
  metadata["purpose"] = json::str(fieldRecordingPurposeName(purpose));
  metadata["captured_at"] = json::str(now());
  metadata["mime_type"] = "audio/mp4";
  metadata["extension"] = "m4a";
  metadata["transcript_status"] = "pending";
  m_recordingMetadata = std::move(metadata);
  m_recordedMs = 0;
  m_runningSince = m_clock.monotonicMs();
  m_state = FieldRecordingState::Recording;
  // The page may have been hidden or closed while the device was starting. The recording is then
  // paused at once instead of being thrown away. `doPause` is called directly because this already
  // runs inside `m_audio`.
  if (!m_foreground || !m_visible || m_closing) co_await doPause();
  if (!guard) co_return;
  startTicker();
  notify();
}

// Emits `changed` once a second so that a display of `elapsed` moves on. Pausing does not end the
// loop; a stop or a close does.
void FieldCaptureService::startTicker() {
  const auto ticking = m_ticker.guard();
  async::runDetached([](FieldCaptureService *self, async::Guard ticking, async::Clock &clock) -> QCoro::Task<> {
    for (;;) {
      co_await clock.sleep(std::chrono::seconds(1));
      if (!ticking) co_return;
      self->notify();
    }
  }(this, m_ticker.guard(), m_clock));
}

void FieldCaptureService::stopStopwatch() {
  // Adds the running stretch to the total. Recording 5000 ms, pausing, then recording 2000 ms more
  // gives 7000, and the pause is not counted. A second call adds nothing, because the start mark
  // is cleared.
  if (m_runningSince) m_recordedMs += m_clock.monotonicMs() - *m_runningSince;
  m_runningSince.reset();
}

std::chrono::milliseconds FieldCaptureService::elapsed() const {
  qint64 ms = m_recordedMs;
  if (m_runningSince) ms += m_clock.monotonicMs() - *m_runningSince;
  return std::chrono::milliseconds(ms);
}

QCoro::Task<> FieldCaptureService::pauseRecording() {
  QPointer<FieldCaptureService> self(this);
  co_await m_audio.run([self]() -> QCoro::Task<> {
    if (self) co_await self->doPause();
  });
}

QCoro::Task<> FieldCaptureService::doPause() {
  // Nothing to do when idle or already paused, so it can be called whenever the page is hidden.
  if (m_state != FieldRecordingState::Recording) co_return;
  const auto guard = m_life.guard();
  // The exception is carried out of the handler because C++ does not allow `co_await` inside a
  // catch block, and the fallback below has to await the stop.
  std::exception_ptr failure;
  try {
    co_await m_recorder->pause();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    // A recording that cannot pause is kept rather than left running unseen.
    co_await doStop();
    // The caller still learns that the pause failed although the recording was stored. If the stop
    // fails as well, its exception is the one that arrives.
    std::rethrow_exception(failure);
  }
  stopStopwatch();
  m_state = FieldRecordingState::Paused;
  notify();
}

QCoro::Task<> FieldCaptureService::resumeRecording() {
  QPointer<FieldCaptureService> self(this);
  co_await m_audio.run([self]() -> QCoro::Task<> {
    if (!self) throw FieldCaptureException(kEnded);
    co_await self->doResume();
  });
}

QCoro::Task<> FieldCaptureService::doResume() {
  // Checked before the state, so resuming from a hidden page throws even when nothing is paused.
  active();
  if (m_state != FieldRecordingState::Paused) co_return;
  const auto guard = m_life.guard();
  co_await m_recorder->resume();
  if (!guard) co_return;
  // Starts a new stretch. The time recorded before the pause is already in `m_recordedMs`.
  m_runningSince = m_clock.monotonicMs();
  m_state = FieldRecordingState::Recording;
  if (!m_foreground || !m_visible || m_closing) co_await doPause();
  if (!guard) co_return;
  notify();
}

QCoro::Task<std::optional<FieldCapturedMedia>> FieldCaptureService::stopRecording() {
  QPointer<FieldCaptureService> self(this);
  co_return co_await m_audio.run([self]() -> QCoro::Task<std::optional<FieldCapturedMedia>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->doStop();
  });
}

// Works in two steps so that a failed save can be repeated. The first ends the recording and notes
// its path; the second builds the item and stores it. After a failure the state is Idle with the
// path and the item still set, so the next call skips the first step and saves the same item under
// the same id. With nothing recorded or pending it returns none.
QCoro::Task<std::optional<FieldCapturedMedia>> FieldCaptureService::doStop() {
  const auto guard = m_life.guard();
  if (m_state != FieldRecordingState::Idle) {
    // If this throws, nothing has changed yet: the state is not Idle and the stop can be tried
    // again.
    const std::optional<QString> path = co_await m_recorder->stop();
    if (!guard) co_return std::nullopt;
    stopStopwatch();
    m_ticker.next();
    m_state = FieldRecordingState::Idle;
    m_recordingMetadata["ended_at"] = json::str(now());
    // Read after `stopStopwatch`, so the last running stretch is included.
    m_recordingMetadata["duration_ms"] = m_recordedMs;
    m_unsavedPath = path;
    notify();
    if (!path) {
      // There is nothing to save again here, and with the path empty a new recording may start.
      m_recordingId.reset();
      throw FieldCaptureException(kNoFile);
    }
  }
  if (!m_unsavedPath) co_return std::nullopt;
  if (!m_unsavedItem) {
    FieldCapturedMedia item;
    item.id = m_recordingId.value_or(uuid::uuidV4());
    const QString extension = json::stringOr(m_recordingMetadata.value("extension", Json()), QStringLiteral("m4a"));
    // The file is named after the item: id "ab" with extension "m4a" gives "ab.m4a".
    item.file = FieldNativeMediaStore::recordedFile(*m_unsavedPath, item.id + u'.' + extension);
    item.metadata = m_recordingMetadata;
    m_unsavedItem = std::move(item);
  }
  const FieldCapturedMedia saved = co_await save(*m_unsavedItem);
  if (!guard) co_return saved;
  // Cleared only after `save` has returned, since these fields are what a repeated attempt works
  // from.
  m_recordingId.reset();
  m_recordingMetadata = Json::object();
  m_unsavedPath.reset();
  m_unsavedItem.reset();
  notify();
  co_return saved;
}

QCoro::Task<FieldCapturedMedia> FieldCaptureService::save(FieldCapturedMedia item) {
  const auto guard = m_life.guard();
  // The store outlives a service that is disposed meanwhile; its receiver still gets the item.
  const std::shared_ptr<FieldNativeMediaStore> store = m_store;
  const FieldMediaReceiver receiver = m_receiver;
  FieldCapturedMedia saved = co_await store->save(m_scopeKey, std::move(item));
  if (guard) {
    m_lastSaved = saved;
    notify();
  }
  // The receiver runs after the store has the item. If it throws, the caller sees a failure
  // although the item is stored, and for a recording `doStop` then keeps it as unsaved.
  if (receiver) co_await receiver(saved);
  co_return saved;
}

QCoro::Task<QList<files::PickedFile>> FieldCaptureService::choose(bool multiple, QStringList extensions) {
  // No chooser looks the same to the callers as a cancelled one: an empty list, and nothing is
  // saved.
  if (!m_chooser) co_return {};
  co_return co_await m_chooser(multiple, std::move(extensions));
}

QCoro::Task<Json> FieldCaptureService::photoMetadata(files::PickedFile file) {
  // Bytes already in memory are used directly. Otherwise the file is read on a worker thread, and
  // a file that cannot be opened or read throws, so that photo is not imported.
  if (file.bytes) co_return readFieldPhotoMetadata(file.bytes->left(kFieldPhotoMetadataReadLimit));
  const QString path = file.path.value_or(QString());
  co_return co_await async::onWorkerThread([path] {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("open " + path.toStdString());
    // The tags sit near the start; a huge file is not read whole for them.
    const QByteArray head = in.read(kFieldPhotoMetadataReadLimit);
    if (in.error() != QFileDevice::NoError) throw std::runtime_error("read " + path.toStdString());
    return readFieldPhotoMetadata(head);
  });
}

Json FieldCaptureService::importMetadata(const QString &kind, const std::optional<QString> &memoId) const {
  Json metadata = Json::object();
  if (memoId) metadata["memo_id"] = json::str(*memoId);
  metadata["kind"] = json::str(kind);
  metadata["visit_id"] = json::str(m_visitId);
  metadata["source"] = "import";
  metadata["imported_at"] = json::str(now());
  return metadata;
}

QCoro::Task<std::optional<FieldCapturedMedia>> FieldCaptureService::pickPhoto(bool camera, std::optional<QString> memoId) {
  active();
  if (camera) throw FieldCaptureException(QStringLiteral("此平台请导入已有照片"));
  const auto guard = m_life.guard();
  const QList<files::PickedFile> picked = co_await choose(false, kPhotoExtensions);
  if (picked.isEmpty()) co_return std::nullopt;
  if (!guard) throw FieldCaptureException(kEnded);
  const Json photo = co_await photoMetadata(picked.first());
  if (!guard) throw FieldCaptureException(kEnded);
  Json metadata = Json::object();
  if (memoId) metadata["memo_id"] = json::str(*memoId);
  // The photo's own tags are copied first and the fixed fields written after them, so a tag named
  // "kind" or "source" cannot replace the service's value.
  for (auto it = photo.begin(); it != photo.end(); ++it) metadata[it.key()] = it.value();
  metadata["kind"] = "photo";
  metadata["visit_id"] = json::str(m_visitId);
  metadata["source"] = "import";
  // The key is written even without a tag: its value is then null, not the time of import.
  metadata["captured_at"] = photo.value("captured_at", Json());
  metadata["location"] = photo.value("location", Json());
  metadata["imported_at"] = json::str(now());
  co_return co_await save({uuid::uuidV4(), picked.first(), std::move(metadata)});
}

QCoro::Task<QList<FieldCapturedMedia>> FieldCaptureService::pickPhotos(QString memoId) {
  active();
  const auto guard = m_life.guard();
  const QList<files::PickedFile> picked = co_await choose(true, kPhotoExtensions);
  QList<FieldCapturedMedia> saved;
  QString groupId;
  for (const files::PickedFile &file : picked) {
    if (!guard) throw FieldCaptureException(kEnded);
    const QString id = uuid::uuidV4();
    // The first photo's id serves as the group id of the whole selection. Photos with ids a, b and
    // c all get group a, and a single photo forms a group of one.
    if (groupId.isEmpty()) groupId = id;
    const Json photo = co_await photoMetadata(file);
    if (!guard) throw FieldCaptureException(kEnded);
    Json metadata = Json::object();
    metadata["memo_id"] = json::str(memoId);
    for (auto it = photo.begin(); it != photo.end(); ++it) metadata[it.key()] = it.value();
    metadata["kind"] = "photo";
    metadata["visit_id"] = json::str(m_visitId);
    metadata["source"] = "import";
    metadata["captured_at"] = photo.value("captured_at", Json());
    metadata["location"] = photo.value("location", Json());
    metadata["imported_at"] = json::str(now());
    metadata["photo_group_id"] = json::str(groupId);
    // Each photo is stored before the next is read, so a failure on the third leaves the first two
    // saved, though the caller gets the exception instead of the list.
    saved << co_await save({id, file, std::move(metadata)});
  }
  co_return saved;
}

QCoro::Task<std::optional<FieldCapturedMedia>> FieldCaptureService::pickVideo(bool camera, std::optional<QString> memoId) {
  active();
  if (camera) throw FieldCaptureException(QStringLiteral("此平台请导入已有视频"));
  const auto guard = m_life.guard();
  const QList<files::PickedFile> picked = co_await choose(false, kVideoExtensions);
  if (picked.isEmpty()) co_return std::nullopt;
  if (!guard) throw FieldCaptureException(kEnded);
  co_return co_await save({uuid::uuidV4(), picked.first(), importMetadata(QStringLiteral("video"), memoId)});
}

QCoro::Task<std::optional<FieldCapturedMedia>> FieldCaptureService::importAudio(std::optional<QString> captionTargetId,
                                                                              std::optional<QString> memoId) {
  active();
  const auto guard = m_life.guard();
  const QList<files::PickedFile> picked = co_await choose(false, kAudioExtensions);
  if (picked.isEmpty()) co_return std::nullopt;
  if (!guard) throw FieldCaptureException(kEnded);
  Json metadata = Json::object();
  if (memoId) metadata["memo_id"] = json::str(*memoId);
  if (captionTargetId) metadata["caption_target_id"] = json::str(*captionTargetId);
  metadata["kind"] = "audio";
  metadata["visit_id"] = json::str(m_visitId);
  metadata["source"] = "import";
  metadata["imported_at"] = json::str(now());
  // Written as explicit nulls: an imported sound file is not searched for its time or place of
  // recording.
  metadata["captured_at"] = nullptr;
  metadata["location"] = nullptr;
  metadata["transcript_status"] = "pending";
  co_return co_await save({uuid::uuidV4(), picked.first(), std::move(metadata)});
}

QCoro::Task<QList<FieldCapturedMedia>> FieldCaptureService::importDocuments(std::optional<QString> memoId) {
  active();
  const auto guard = m_life.guard();
  // An empty extension list sets no restriction of its own, unlike the photo, video and audio
  // pickers.
  const QList<files::PickedFile> picked = co_await choose(true, {});
  QList<FieldCapturedMedia> saved;
  for (const files::PickedFile &file : picked) {
    if (!guard) throw FieldCaptureException(kEnded);
    Json metadata = importMetadata(QStringLiteral("document"), memoId);
    metadata["import_mode"] = "once";
    saved << co_await save({uuid::uuidV4(), file, std::move(metadata)});
  }
  co_return saved;
}

QCoro::Task<> FieldCaptureService::pauseWhenHidden() {
  // Only hiding has an effect. When the page returns, a paused recording stays paused until
  // `resumeRecording` is called.
  if (m_foreground && m_visible) co_return;
  co_await pauseRecording();
  notify();
}

QCoro::Task<> FieldCaptureService::setForeground(bool foreground) {
  m_foreground = foreground;
  co_await pauseWhenHidden();
}

void FieldCaptureService::setLifecycleResumed(bool resumed) {
  // Ignored once closing has begun, because the close stops the recording itself.
  if (!m_observing) return;
  m_visible = resumed;
  QPointer<FieldCaptureService> self(this);
  // Nobody awaits this call, so a failure goes into `m_error` and is announced through `changed`.
  // `setForeground` instead lets its caller see the exception.
  async::runDetached(pauseWhenHidden(), [self](std::exception_ptr) {
    if (!self) return;
    self->m_error = kPauseFailed;
    self->notify();
  });
}

QCoro::Task<> FieldCaptureService::close() {
  // All callers share one run, so closing twice does not stop or dispose twice.
  if (!m_closedTask) m_closedTask.emplace(runClose());
  co_await m_closedTask->result();
}

QCoro::Task<> FieldCaptureService::runClose() {
  // Set first, so that `active` refuses new captures while the last recording is being stored.
  // `m_closed` follows only at the end, because `notify` is silent from then on.
  m_closing = true;
  m_observing = false;
  std::exception_ptr failure;
  try {
    (void)co_await stopRecording();
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached whether or not the stop succeeded, so the ticker ends and the device is released
  // before the failure is passed on.
  m_ticker.next();
  m_recorder->dispose();
  m_closed = true;
  if (failure) std::rethrow_exception(failure);
}

void FieldCaptureService::dispose() {
  if (m_disposed) return;
  // Silences `notify` straight away, although the closing below may take longer.
  m_disposed = true;
  // Lives on until a running or unsaved recording is in the store, then deletes itself.
  async::runDetached([](QPointer<FieldCaptureService> self) -> QCoro::Task<> {
    try {
      co_await self->close();
    } catch (...) {
      qCWarning(lcFieldCapture) << "recording not saved at dispose";
      if (self) self->m_error = kDisposeFailed;
    }
    if (self) self->deleteLater();
  }(QPointer<FieldCaptureService>(this)));
}

}  // namespace veltro::projects
