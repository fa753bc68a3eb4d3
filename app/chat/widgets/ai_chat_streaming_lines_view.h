#pragma once
// A reply that is still streaming, revealed a committed line at a time: only the text up to the last
// line break shows while the stream is live, and newly committed lines appear one per step, the first
// at once, then every 40 ms while two or more wait and 170 ms before the last. objectName
// "stream_lines_<message id>". One step timer per view, on the injected clock.
//
// Each step hands the shown lines to an AiChatMarkdownView, whose text segments keep the blocks they
// finished: a step lays out the open block only. The view's height grows to the new lines' height in
// 240 ms (ease-out cubic), its content anchored at the top left and clipped meanwhile; a shrinking
// text takes its height at once.

#include "foundation/async/clock.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QVariantAnimation;

namespace veltro::chat {

class AiChatMarkdownView;

// The committed text of a reply: sanitised (partial) and, while live, cut after its last line break.
[[nodiscard]] QString aiChatStreamingCommittedText(bool live, const QString &text);

class AiChatStreamingLinesView : public QWidget {
  Q_OBJECT

 public:
  AiChatStreamingLinesView(QString messageId, async::Clock &clock, QWidget *parent = nullptr);
  ~AiChatStreamingLinesView() override;

  // A new configuration: another message resets the view; a changed committed text is consumed.
  void setMessage(const QString &messageId, const QString &committedText);

  // True while the view showing that message has lines to play.
  [[nodiscard]] static bool hasPlaybackFor(const QString &messageId);

  [[nodiscard]] const QString &messageId() const { return m_messageId; }
  [[nodiscard]] const QStringList &shownLines() const { return m_shown; }
  [[nodiscard]] const QStringList &pendingLines() const { return m_pending; }
  [[nodiscard]] int generation() const { return m_generation; }
  [[nodiscard]] AiChatMarkdownView *markdownView() const { return m_view; }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  // Whether the height is still growing toward the shown lines' height.
  [[nodiscard]] bool isGrowing() const;

 Q_SIGNALS:
  void linkActivated(const QString &url);
  void stepped();

 private:
  void _consumeCommittedText(const QString &text);
  void _ensureTimer();
  void _scheduleNextStep(bool immediate = false);
  QCoro::Task<> sleepThenStep(std::chrono::milliseconds delay, quint64 timer);
  void _runStep();
  void cancelTimer();
  void setPending(int count);
  void showLines();
  void placeView();
 protected:
  bool event(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:

  static QHash<QString, int> &pendingCountByMessage();

  QString m_messageId;
  QString m_committedText;
  async::Clock *m_clock;
  AiChatMarkdownView *m_view = nullptr;
  QVariantAnimation *m_grow = nullptr;
  int m_growFrom = 0;  // the height shown when the growth began
  QStringList m_shown;
  QStringList m_pending;
  bool m_timerSet = false;
  quint64 m_timerGeneration = 0;
  int m_generation = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::chat
