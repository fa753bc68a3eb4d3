/*
 * Builds a panel of capture buttons and turns clicks into asynchronous calls on the capture
 * service or the audio player. Apart from the note button, which calls its callback directly,
 * clicks go through run(), which admits one action at a time, turns exceptions into an error text
 * and redraws before and after. The service's changed signal also leads to render(), which works
 * out visibility, enabled state and texts afresh from the service and from m_busy, m_playing and
 * m_error. Coroutines may outlive the widget, so run() and play() take a guard from m_life and
 * test it after a wait before touching members.
 */
#include "projects/widgets/field_capture_controls.h"

#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "files/utils/government_import.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/tokens.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

VELTRO_DECLARE_LOG_AREA(lcFieldControls)
VELTRO_LOG_AREA(lcFieldControls, "FieldCaptureControls")

namespace veltro::projects {

namespace {

// Shown by run() for any exception that is not a FieldCaptureException and so brings no message
// meant for the user.
const QString kFallback = QStringLiteral("采集未完成，请检查权限、设备或存储空间；可继续手写或导入材料");
const QColor kErrorColor(kit::tokens::kErrorInk);

enum class Glyph { Microphone, Pause, Stop, Play, Save, Photo };

// The kit has no media glyphs; these are drawn in its line style.
QIcon glyph(Glyph kind, const QColor &color) {
  return kit::paintedIcon(
      [kind](QPainter &p, const QRectF &r, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        // The pen scales with the icon: a rect 18 wide gets a line of 1.5.
        QPen pen(c, r.width() / 12.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // Positions and sizes below are fractions of the width alone and the height is never read,
        // so the shapes assume a square rect.
        const double w = r.width();
        const QPointF o = r.topLeft();
        switch (kind) {
          case Glyph::Microphone:
            p.drawRoundedRect(QRectF(o.x() + w * 0.38, o.y() + w * 0.12, w * 0.24, w * 0.46), w * 0.12, w * 0.12);
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. Starting at 180 and spanning 180 draws the lower half of the ellipse, whose
            // bottom at 0.3 + 0.4 = 0.7 is where the stem below begins.
            p.drawArc(QRectF(o.x() + w * 0.26, o.y() + w * 0.3, w * 0.48, w * 0.4), 180 * 16, 180 * 16);
            p.drawLine(QPointF(o.x() + w * 0.5, o.y() + w * 0.7), QPointF(o.x() + w * 0.5, o.y() + w * 0.86));
            break;
          case Glyph::Pause:
            p.drawLine(QPointF(o.x() + w * 0.38, o.y() + w * 0.25), QPointF(o.x() + w * 0.38, o.y() + w * 0.75));
            p.drawLine(QPointF(o.x() + w * 0.62, o.y() + w * 0.25), QPointF(o.x() + w * 0.62, o.y() + w * 0.75));
            break;
          case Glyph::Stop:
            p.drawRect(QRectF(o.x() + w * 0.28, o.y() + w * 0.28, w * 0.44, w * 0.44));
            break;
          case Glyph::Play: {
            QPainterPath path;
            path.moveTo(o.x() + w * 0.34, o.y() + w * 0.24);
            path.lineTo(o.x() + w * 0.76, o.y() + w * 0.5);
            path.lineTo(o.x() + w * 0.34, o.y() + w * 0.76);
            // Closing the path draws the left edge, which the two lineTo calls leave open.
            path.closeSubpath();
            p.drawPath(path);
            break;
          }
          case Glyph::Photo: {
            p.drawRoundedRect(QRectF(o.x() + w * 0.14, o.y() + w * 0.22, w * 0.72, w * 0.56), w * 0.08, w * 0.08);
            QPainterPath hill;
            hill.moveTo(o.x() + w * 0.2, o.y() + w * 0.72);
            hill.lineTo(o.x() + w * 0.42, o.y() + w * 0.46);
            hill.lineTo(o.x() + w * 0.58, o.y() + w * 0.62);
            hill.lineTo(o.x() + w * 0.68, o.y() + w * 0.54);
            hill.lineTo(o.x() + w * 0.8, o.y() + w * 0.72);
            p.drawPath(hill);
            p.drawEllipse(QPointF(o.x() + w * 0.66, o.y() + w * 0.36), w * 0.05, w * 0.05);
            break;
          }
          case Glyph::Save:
            p.drawRect(QRectF(o.x() + w * 0.2, o.y() + w * 0.2, w * 0.6, w * 0.6));
            p.drawLine(QPointF(o.x() + w * 0.34, o.y() + w * 0.2), QPointF(o.x() + w * 0.34, o.y() + w * 0.4));
            p.drawLine(QPointF(o.x() + w * 0.34, o.y() + w * 0.4), QPointF(o.x() + w * 0.62, o.y() + w * 0.4));
            break;
        }
      },
      color, 18);
}

// The key becomes the object name, so changing one breaks whatever looks the widget up by it.
kit::Button *button(const QString &key, const QString &text, QWidget *parent) {
  auto *b = new kit::Button(text, kit::ButtonVariant::Tonal, parent);
  b->setObjectName(key);
  return b;
}

// Tells assistive technology that the label's accessible name has changed, so call it after
// setAccessibleName. A label hidden by itself or through a parent sends nothing.
void announce(QLabel *label) {
  if (!label->isVisible()) return;
  QAccessibleEvent event(label, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

QIcon fieldMediaIcon(bool audio, const QColor &color) { return glyph(audio ? Glyph::Microphone : Glyph::Photo, color); }

// Whole seconds are cut, not rounded, and a negative time counts as zero. 3,725,999 ms gives 3725
// s: 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "01:02:05". The width of 2 is a
// minimum, so 100 hours reads "100:00:00".
QString FieldCaptureControls::durationText(std::chrono::milliseconds elapsed) {
  const qint64 total = std::max<qint64>(0, elapsed.count() / 1000);
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(total / 3600) + u':' + two(total / 60 % 60) + u':' + two(total % 60);
}

FieldCaptureControls::FieldCaptureControls(FieldCaptureService *service, std::function<void()> noteAction,
                                           FieldAudioPlayerFactory playerFactory, std::optional<QString> memoId,
                                           QWidget *parent)
    : QWidget(parent),
      m_noteAction(std::move(noteAction)),
      m_playerFactory(std::move(playerFactory)),
      m_memoId(std::move(memoId)) {
  setObjectName(QStringLiteral("field-capture-controls"));
  const QColor ink = palette().color(QPalette::WindowText);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace8);

  auto *actions = new QWidget(this);
  auto *flow = new kit::FlowLayout(actions, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  m_camera = button(QStringLiteral("field-capture-camera"), QStringLiteral("拍照"), actions);
  connect(m_camera, &QPushButton::clicked, this, [this] {
    async::runDetached(lcFieldControls, run([this] { return photo(true); }));
  });
  flow->addWidget(m_camera);
  m_note = button(QStringLiteral("field-capture-note"), QStringLiteral("记一笔"), actions);
  m_note->setIcon(kit::lineIcon(kit::Icon::Edit, ink, 18));
  // Does not pass through run(), so a note can be started while another action is busy; an empty
  // callback is ignored.
  connect(m_note, &QPushButton::clicked, this, [this] {
    if (m_noteAction) m_noteAction();
  });
  flow->addWidget(m_note);
  m_record = button(QStringLiteral("field-capture-record"), QStringLiteral("录音"), actions);
  m_record->setIcon(glyph(Glyph::Microphone, ink));
  connect(m_record, &QPushButton::clicked, this, [this] {
    async::runDetached(lcFieldControls, run([this] { return start(FieldRecordingPurpose::Meeting); }));
  });
  flow->addWidget(m_record);
  m_add = new kit::AppPopupMenuButton(actions);
  m_add->setObjectName(QStringLiteral("field-capture-add"));
  m_add->setIcon(kit::Icon::Add);
  m_add->setTooltip(QStringLiteral("添加材料"));
  m_add->setAccessibleName(QStringLiteral("添加材料"));
  auto *addChild = new QWidget;
  auto *addRow = new QHBoxLayout(addChild);
  addRow->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, 0);
  addRow->setSpacing(kit::tokens::kSpace6);
  auto *addIcon = new QLabel(addChild);
  addIcon->setPixmap(kit::lineIcon(kit::Icon::Add, ink, 18).pixmap(18, 18));
  addRow->addWidget(addIcon);
  addRow->addWidget(new QLabel(QStringLiteral("添加材料"), addChild));
  m_add->setChild(addChild);
  // Reads the service at the moment it is called, so the entries match the capabilities and
  // recording state of that time. The plain values given here are what choose() compares against;
  // a new entry needs a branch there too.
  m_add->setItemBuilder([this] {
    const auto entry = [](const char *value, const QString &text) {
      return kit::AppPopupMenuEntry::item(QString::fromLatin1(value), text, std::nullopt,
                                          QStringLiteral("field-capture-add-") + QString::fromLatin1(value));
    };
    QList<kit::AppPopupMenuEntry> entries{entry("photo", QStringLiteral("导入照片")), entry("audio", QStringLiteral("导入音频")),
                                          entry("video", QStringLiteral("导入视频"))};
    const bool camera = m_service && m_service->capabilities().camera;
    if (camera) entries << entry("film", QStringLiteral("拍摄视频"));
    entries << entry("document", kit::texts::addFile());
    // The same condition under which render() shows the record button: both begin a recording, so
    // neither is offered while one runs or waits to be saved.
    if (m_service && m_service->capabilities().microphone && m_service->recordingState() == FieldRecordingState::Idle &&
        !m_service->hasUnsavedRecording())
      entries << entry("voice", QStringLiteral("语音记一笔"));
    return entries;
  });
  connect(m_add, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    async::runDetached(lcFieldControls, choose(value.toString()));
  });
  flow->addWidget(m_add);
  layout->addWidget(actions);

  m_recordingRow = new QWidget(this);
  auto *recording = new kit::FlowLayout(m_recordingRow, 8, 8);
  recording->setContentsMargins(0, 0, 0, 0);
  m_recordingText = new QLabel(m_recordingRow);
  m_recordingText->setObjectName(QStringLiteral("field-capture-recording"));
  m_recordingText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Gives the text the height of a medium button, so that it lines up with the buttons beside it
  // in the row.
  m_recordingText->setMinimumHeight(kit::buttonHeight(kit::ButtonSize::Medium));
  recording->addWidget(m_recordingText);
  m_pause = button(QStringLiteral("field-capture-pause"), QStringLiteral("暂停"), m_recordingRow);
  m_pause->setIcon(glyph(Glyph::Pause, ink));
  connect(m_pause, &QPushButton::clicked, this, [this] {
    async::runDetached(lcFieldControls, run([this]() -> QCoro::Task<> {
      if (m_service) co_await m_service->pauseRecording();
    }));
  });
  recording->addWidget(m_pause);
  m_resume = button(QStringLiteral("field-capture-resume"), QStringLiteral("继续录音"), m_recordingRow);
  m_resume->setIcon(glyph(Glyph::Microphone, ink));
  connect(m_resume, &QPushButton::clicked, this, [this] {
    async::runDetached(lcFieldControls, run([this]() -> QCoro::Task<> {
      if (m_service) co_await m_service->resumeRecording();
    }));
  });
  recording->addWidget(m_resume);
  m_stop = button(QStringLiteral("field-capture-stop"), QStringLiteral("停止并保存"), m_recordingRow);
  m_stop->setIcon(glyph(Glyph::Stop, ink));
  connect(m_stop, &QPushButton::clicked, this, [this] {
    async::runDetached(lcFieldControls, run([this]() -> QCoro::Task<> {
      if (m_service) (void)co_await m_service->stopRecording();
    }));
  });
  recording->addWidget(m_stop);
  layout->addWidget(m_recordingRow);

  auto *more = new QWidget(this);
  auto *moreFlow = new kit::FlowLayout(more, 8, 8);
  moreFlow->setContentsMargins(0, 0, 0, 0);
  m_retry = button(QStringLiteral("field-capture-retry-save"), QStringLiteral("重试保存录音"), more);
  m_retry->setIcon(glyph(Glyph::Save, ink));
  // Saving again takes the same service call as the stop button; render() shows this button as
  // long as the service reports an unsaved recording.
  connect(m_retry, &QPushButton::clicked, this, [this] {
    async::runDetached(lcFieldControls, run([this]() -> QCoro::Task<> {
      if (m_service) (void)co_await m_service->stopRecording();
    }));
  });
  moreFlow->addWidget(m_retry);
  m_playButton = button(QStringLiteral("field-capture-play"), QStringLiteral("播放录音原件"), more);
  connect(m_playButton, &QPushButton::clicked, this, [this] {
    if (!m_service || !m_service->lastSaved()) return;
    // Copied before the action starts, so a later save cannot change which item is played.
    const FieldCapturedMedia item = *m_service->lastSaved();
    async::runDetached(lcFieldControls, run([this, item] { return play(item); }));
  });
  moreFlow->addWidget(m_playButton);
  layout->addWidget(more);

  m_errorLabel = new QLabel(this);
  m_errorLabel->setObjectName(QStringLiteral("field-capture-error"));
  m_errorLabel->setWordWrap(true);
  QPalette red = m_errorLabel->palette();
  red.setColor(QPalette::WindowText, kErrorColor);
  m_errorLabel->setPalette(red);
  layout->addWidget(m_errorLabel);

  // Must stay last: it calls render(), which uses every widget created above. As m_service is
  // still null here, this does not count as a replacement and initialising waits for the first
  // show.
  setService(service);
}

FieldCaptureControls::~FieldCaptureControls() {
  // Ends the validity of guards taken earlier, so a run() or play() that resumes after this
  // returns without touching the destroyed widget.
  m_life.next();
  // Cut before the player goes, so that a completion signal sent during its teardown cannot reach
  // render().
  if (m_completion) disconnect(m_completion);
  m_player.reset();
}

void FieldCaptureControls::setService(FieldCaptureService *service) {
  // Dropping the old connection first keeps a former service from redrawing the panel, and keeps a
  // repeated call with the same service from connecting twice.
  if (m_serviceConnection) disconnect(m_serviceConnection);
  // Has to be worked out before m_service is overwritten. The same service again, or none before,
  // is not a replacement.
  const bool replacing = m_service && m_service != service;
  m_service = service;
  if (m_service) m_serviceConnection = connect(m_service, &FieldCaptureService::changed, this, &FieldCaptureControls::render);
  if (replacing) {
    stopPlayback();
    async::runDetached(lcFieldControls, run([this]() -> QCoro::Task<> {
      if (m_service) co_await m_service->initialize();
    }));
  }
  render();
}

void FieldCaptureControls::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Show events come again after each hide; the flag keeps initialising to the first one.
  if (m_started) return;
  m_started = true;
  // Busy until the capabilities are known.
  async::runDetached(lcFieldControls, run([this]() -> QCoro::Task<> {
    if (m_service) co_await m_service->initialize();
  }));
}

// The gate for the panel's actions. A call made while another runs is dropped, not queued, so an
// action must not call run() itself: the inner call would return at once with nothing done. The
// action is taken by value because a coroutine lambda reads its captures from the closure object,
// which has to live in this frame until the wait ends.
QCoro::Task<> FieldCaptureControls::run(std::function<QCoro::Task<>()> action) {
  if (m_busy) co_return;
  const auto life = m_life.guard();
  m_busy = true;
  // Each admitted action starts with a clean error line; render() then falls back to the service's
  // own error text, if it has one.
  m_error.reset();
  render();
  try {
    co_await action();
  } catch (const files::FieldCaptureException &e) {
    // The wait may have ended after the widget was destroyed, so even the error is stored only
    // while the guard holds.
    if (life) m_error = e.message();
  } catch (...) {
    if (life) m_error = kFallback;
  }
  if (!life) co_return;
  m_busy = false;
  render();
}

// Maps a menu value to one action under run(); an unknown value does nothing. The reference is
// read only before the first wait, as the string behind it may be gone afterwards.
QCoro::Task<> FieldCaptureControls::choose(const QString &value) {
  if (value == u"photo") co_await run([this] { return photo(false); });
  else if (value == u"audio")
    co_await run([this]() -> QCoro::Task<> {
      if (m_service) (void)co_await m_service->importAudio(std::nullopt, m_memoId);
    });
  else if (value == u"video" || value == u"film")
    co_await run([this, camera = value == u"film"]() -> QCoro::Task<> {
      if (m_service) (void)co_await m_service->pickVideo(camera, m_memoId);
    });
  else if (value == u"document")
    co_await run([this]() -> QCoro::Task<> {
      if (m_service) (void)co_await m_service->importDocuments(m_memoId);
    });
  else if (value == u"voice")
    co_await run([this] { return start(FieldRecordingPurpose::Note); });
}

QCoro::Task<> FieldCaptureControls::start(FieldRecordingPurpose purpose) {
  // Playback ends first, so the panel never plays an old recording while it starts a new one.
  stopPlayback();
  if (m_service) co_await m_service->startRecording(m_memoId, purpose);
}

QCoro::Task<> FieldCaptureControls::photo(bool camera) {
  if (!m_service) co_return;
  // Only an import for a known memo takes the pickPhotos path, which is why m_memoId can be
  // dereferenced there. photo(true) always uses pickPhoto, with or without a memo, and so does
  // photo(false) without one.
  if (camera || !m_memoId) (void)co_await m_service->pickPhoto(camera, m_memoId);
  else (void)co_await m_service->pickPhotos(*m_memoId);
}

// Works as a toggle: a call while m_playing is set only stops. Otherwise the item is held by value
// in the coroutine frame, so it stays valid across the wait.
QCoro::Task<> FieldCaptureControls::play(FieldCapturedMedia item) {
  if (m_playing) {
    stopPlayback();
    co_return;
  }
  const auto life = m_life.guard();
  // The player is created on the first playback and kept for later ones. With no factory, or one
  // that returns null, the exception below reaches run(), which shows its message.
  if (!m_player && m_playerFactory) m_player = m_playerFactory();
  if (!m_player) throw files::FieldCaptureException(QStringLiteral("此设备暂不能播放录音"));
  // Connected once per player; a connection on every playback would run the handler several times
  // for one completion.
  if (!m_completion) {
    m_completion = connect(m_player.get(), &FieldAudioPlayer::completed, this, [this] {
      m_playing = false;
      render();
    });
  }
  const Json *mime = json::find(item.metadata, "mime_type");
  // Stays empty when the metadata has no "mime_type" or holds something other than a string; the
  // player is then called without a type.
  std::optional<QString> mimeType;
  if (mime && mime->is_string()) mimeType = json::qstr(mime->get<std::string>());
  co_await m_player->play(item.file, mimeType);
  // Tested before m_playing is set, since the widget may have gone during the wait. If play()
  // throws, this point is not reached and m_playing stays false.
  if (!life) co_return;
  m_playing = true;
  render();
}

// Clears the flag itself instead of waiting for the completed signal. It may be called before any
// player exists.
void FieldCaptureControls::stopPlayback() {
  if (m_player) m_player->stop();
  m_playing = false;
  render();
}

// Can be called at any time once the widgets exist, as it derives everything from current state.
// Without a service the state counts as idle with no capabilities, so the camera, record, retry
// and play buttons and the recording row are hidden.
void FieldCaptureControls::render() {
  FieldCaptureService *s = m_service;
  const FieldRecordingState state = s ? s->recordingState() : FieldRecordingState::Idle;
  const bool unsaved = s && s->hasUnsavedRecording();
  const bool microphone = s && s->capabilities().microphone;
  m_camera->setVisible(s && s->capabilities().camera);
  m_camera->setEnabled(!m_busy);
  // Hidden while a recording is unsaved, so that it has to be dealt with through the retry button
  // before a new one starts.
  m_record->setVisible(microphone && state == FieldRecordingState::Idle && !unsaved);
  m_record->setEnabled(!m_busy);
  m_add->setMenuEnabled(!m_busy);
  const bool running = state != FieldRecordingState::Idle;
  m_recordingRow->setVisible(running);
  if (running) {
    const QString text = (state == FieldRecordingState::Recording ? QStringLiteral("正在录音") : QStringLiteral("录音已暂停")) +
                         u' ' + durationText(s->elapsed());
    // Redraws can come more often than the text changes: 59,400 ms and 59,900 ms both read
    // "00:00:59". Comparing first keeps a screen reader from being told the same time twice.
    if (m_recordingText->text() != text) {
      m_recordingText->setText(text);
      m_recordingText->setAccessibleName(text);
      announce(m_recordingText);
    }
  }
  m_pause->setVisible(state == FieldRecordingState::Recording);
  m_resume->setVisible(state == FieldRecordingState::Paused);
  m_pause->setEnabled(!m_busy);
  m_resume->setEnabled(!m_busy);
  m_stop->setEnabled(!m_busy);
  m_retry->setVisible(unsaved);
  m_retry->setEnabled(!m_busy);
  // Only an audio item can be played here; after a photo or document is saved last, the button
  // disappears. A missing "kind" reads as null instead of failing.
  const bool lastAudio = s && s->lastSaved() && json::stringOr(s->lastSaved()->metadata.value("kind", Json())) == u"audio";
  m_playButton->setVisible(lastAudio && !running);
  m_playButton->setEnabled(!m_busy);
  // One button starts and stops, so its text and icon follow m_playing, as play() does.
  m_playButton->setText(m_playing ? QStringLiteral("停止播放") : QStringLiteral("播放录音原件"));
  m_playButton->setIcon(glyph(m_playing ? Glyph::Stop : Glyph::Play, palette().color(QPalette::WindowText)));
  // The panel's own error from the last action takes precedence over the one the service reports.
  const std::optional<QString> error = m_error ? m_error : (s ? s->errorText() : std::nullopt);
  // Shown before the text is announced, because announce() ignores a hidden label.
  m_errorLabel->setVisible(error.has_value());
  if (error && m_errorLabel->text() != *error) {
    m_errorLabel->setText(*error);
    m_errorLabel->setAccessibleName(*error);
    announce(m_errorLabel);
  }
}

}  // namespace veltro::projects
