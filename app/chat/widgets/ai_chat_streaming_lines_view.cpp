/*
 * Plays a streaming reply line by line: aiChatStreamingCommittedText picks the text that may show,
 * and setMessage splits it into lines and compares them with those already held. Appended lines
 * wait in m_pending, from which a one-shot coroutine timer moves one at a time to m_shown; any
 * other change replaces the shown lines at once. showLines then renders m_shown afresh and starts
 * the height animation, which reaches the parent layout through heightForWidth. The number of
 * waiting lines is also kept in a static table by message id, so hasPlaybackFor can answer without
 * a pointer to the widget.
 */
#include "chat/widgets/ai_chat_streaming_lines_view.h"

#include "foundation/async/guarded.h"
#include "foundation/text/text_patterns.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "chat/widgets/chat_widgets_log.h"

#include <QEasingCurve>
#include <QResizeEvent>
#include <QVariantAnimation>

namespace veltro::chat {

using namespace std::chrono_literals;

namespace {

QString rightTrimmed(const QString &text) {
  qsizetype end = text.size();
  while (end > 0 && text::isTrimSpace(text.at(end - 1).unicode())) --end;
  return text.left(end);
}

}  // namespace

// The cut is made after sanitising, so it follows the line breaks of the sanitised text. If that
// is "a\nb\nc", a live reply gives "a\nb" and a finished one gives all three lines; a live text
// without a break gives nothing. Only the end is trimmed, so leading indentation stays.
QString aiChatStreamingCommittedText(bool live, const QString &text) {
  const QString sanitized = _sanitizeMarkdownForRender(text, true);
  if (!live) return rightTrimmed(sanitized);
  const qsizetype lastBreak = sanitized.lastIndexOf(u'\n');
  if (lastBreak < 0) return {};
  return rightTrimmed(sanitized.left(lastBreak + 1));
}

QHash<QString, int> &AiChatStreamingLinesView::pendingCountByMessage() {
  static QHash<QString, int> counts;
  return counts;
}

bool AiChatStreamingLinesView::hasPlaybackFor(const QString &messageId) {
  return pendingCountByMessage().value(messageId, 0) > 0;
}

AiChatStreamingLinesView::AiChatStreamingLinesView(QString messageId, async::Clock &clock, QWidget *parent)
    : QWidget(parent), m_messageId(std::move(messageId)), m_clock(&clock) {
  setObjectName(QStringLiteral("stream_lines_") + m_messageId);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // No layout: the view keeps its full height at the top left and this widget clips it while growing.
  m_view = new AiChatMarkdownView(this);
  connect(m_view, &AiChatMarkdownView::linkActivated, this, &AiChatStreamingLinesView::linkActivated);
  connect(m_view, &AiChatMarkdownView::heightChanged, this, [this] {
    placeView();
    updateGeometry();
  });
  m_grow = new QVariantAnimation(this);
  m_grow->setStartValue(0.0);
  m_grow->setEndValue(1.0);
  m_grow->setDuration(240);
  m_grow->setEasingCurve(QEasingCurve::OutCubic);
  // The animated value is not passed on: each tick makes the parent layout ask heightForWidth
  // again, which reads the progress itself.
  connect(m_grow, &QVariantAnimation::valueChanged, this, [this] { updateGeometry(); });
  pendingCountByMessage().insert(m_messageId, pendingCountByMessage().value(m_messageId, 0));
  m_view->hide();
}

// A sleeping sleepThenStep holds its own reference to this flag, so it can still read false after
// the members are gone.
AiChatStreamingLinesView::~AiChatStreamingLinesView() {
  *m_alive = false;
  pendingCountByMessage().remove(m_messageId);
}

void AiChatStreamingLinesView::setMessage(const QString &messageId, const QString &committedText) {
  if (messageId != m_messageId) {
    pendingCountByMessage().remove(m_messageId);
    m_messageId = messageId;
    setObjectName(QStringLiteral("stream_lines_") + m_messageId);
    if (!pendingCountByMessage().contains(m_messageId)) pendingCountByMessage().insert(m_messageId, 0);
    m_shown.clear();
    m_pending.clear();
    m_committedText.clear();
    cancelTimer();
    showLines();
  }
  // With nothing shown or waiting the text is consumed even when it equals the stored one;
  // _consumeCommittedText returns early if there is no difference.
  if (committedText != m_committedText || (m_shown.isEmpty() && m_pending.isEmpty())) {
    m_committedText = committedText;
    _consumeCommittedText(committedText);
  }
}

void AiChatStreamingLinesView::setPending(int count) { pendingCountByMessage().insert(m_messageId, count); }

// Empty text must become an empty list, since split would return one empty line. With "a" shown
// and "b" waiting, the text "a\nb\nc" starts with both and only adds "c" to the queue.
void AiChatStreamingLinesView::_consumeCommittedText(const QString &text) {
  const QStringList lines = text.isEmpty() ? QStringList() : text.split(u'\n');
  const QStringList current = m_shown + m_pending;
  if (lines == current) return;
  if (current.size() < lines.size() && lines.mid(0, current.size()) == current) {
    m_pending << lines.mid(current.size());
    setPending(int(m_pending.size()));
    _ensureTimer();
    return;
  }
  // Shrunk or changed inside: the new text shows at once.
  m_shown = lines;
  m_pending.clear();
  setPending(0);
  cancelTimer();
  ++m_generation;
  showLines();
}

void AiChatStreamingLinesView::_ensureTimer() { _scheduleNextStep(true); }

void AiChatStreamingLinesView::_scheduleNextStep(bool immediate) {
  // At most one timer runs. Lines that arrive during a sleep join the queue and leave the current
  // delay as it is.
  if (!*m_alive || m_timerSet) return;
  if (m_pending.isEmpty()) {
    setPending(0);
    return;
  }
  // Three lines committed together appear at about 0, 40 and 210 ms.
  const std::chrono::milliseconds delay = immediate ? 0ms : (m_pending.size() == 1 ? 170ms : 40ms);
  m_timerSet = true;
  async::runDetached(lcChatWidgets, sleepThenStep(delay, ++m_timerGeneration));
}

QCoro::Task<> AiChatStreamingLinesView::sleepThenStep(std::chrono::milliseconds delay, quint64 timer) {
  // Copied before the wait, because afterwards no member may be read until this flag has been
  // tested.
  const std::shared_ptr<bool> alive = m_alive;
  co_await m_clock->sleep(delay);
  // May resume after the view is gone or its timer was cancelled.
  if (!*alive || timer != m_timerGeneration || !m_timerSet) co_return;
  _runStep();
}

// The sleep itself is not interrupted; the new generation makes it return without a step when it
// wakes.
void AiChatStreamingLinesView::cancelTimer() {
  m_timerSet = false;
  ++m_timerGeneration;
}

void AiChatStreamingLinesView::_runStep() {
  m_timerSet = false;
  if (!*m_alive) return;
  if (m_pending.isEmpty()) {
    setPending(0);
    return;
  }
  m_shown << m_pending.takeFirst();
  // The count is updated before stepped() is emitted, so a slot that asks hasPlaybackFor gets the
  // state after this step.
  setPending(int(m_pending.size()));
  ++m_generation;
  showLines();
  Q_EMIT stepped();
  _scheduleNextStep();
}

void AiChatStreamingLinesView::showLines() {
  if (m_shown.isEmpty()) {
    m_view->setPrepass({});
    m_view->hide();
    updateGeometry();
    return;
  }
  // The growth starts from what shows now, also when a step comes before the last one ended.
  m_growFrom = m_view->isVisible() ? heightForWidth(width()) : 0;
  m_view->setPrepass(aiChatMarkdownPrepass(m_shown.join(u'\n')));
  m_view->show();
  placeView();
  // start() does nothing on a running animation, so it is stopped first to begin again from 0.
  m_grow->stop();
  m_grow->start();
  updateGeometry();
}

bool AiChatStreamingLinesView::isGrowing() const { return m_grow->state() == QAbstractAnimation::Running; }

int AiChatStreamingLinesView::heightForWidth(int width) const {
  if (m_shown.isEmpty()) return 0;
  const int full = m_view->heightForWidth(width);
  // Growing from 40 to 100 pixels, a progress of 0.5 gives 70.
  if (!isGrowing() || full <= m_growFrom) return full;
  const qreal progress = m_grow->currentValue().toReal();
  return m_growFrom + qRound((full - m_growFrom) * progress);
}

QSize AiChatStreamingLinesView::sizeHint() const {
  const int w = width() > 0 ? width() : m_view->sizeHint().width();
  return {w, heightForWidth(w)};
}

void AiChatStreamingLinesView::placeView() {
  if (width() <= 0) return;
  m_view->setGeometry(0, 0, width(), std::max(m_view->heightForWidth(width()), 0));
}

bool AiChatStreamingLinesView::event(QEvent *event) {
  // The view is in no layout: a change of its size hint (a card's text wrapping, a picture) comes here.
  if (event->type() == QEvent::LayoutRequest) {
    placeView();
    updateGeometry();
  }
  return QWidget::event(event);
}

void AiChatStreamingLinesView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeView();
}

}  // namespace veltro::chat
