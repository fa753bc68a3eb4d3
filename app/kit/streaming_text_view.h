#pragma once
// A widget around StreamingMarkdown: streamed Markdown that grows in place. Fragments gather and are
// applied at most once per frame (FrameBatcher), at most about 2,000 new characters a frame (a long
// text shows over a few frames, its top first); a step that keeps the height repaints only the area
// that changed, one that changes it asks its layout for the new height (heightChanged). Text can be
// selected with the mouse, Ctrl+A selects all and Ctrl+C copies the shown text. A click on a link
// reports it (linkActivated); nothing is opened here.

#include "kit/streaming_markdown.h"

#include <QWidget>

namespace veltro::kit {

class FrameBatcher;

class StreamingTextView : public QWidget {
  Q_OBJECT

 public:
  explicit StreamingTextView(QWidget *parent = nullptr);
  ~StreamingTextView() override;

  // Both take effect with the next frame (a long text with the next few).
  void setText(const QString &text);
  void appendText(const QString &fragment);
  // The text with what waits for the next frame.
  [[nodiscard]] QString text() const;
  [[nodiscard]] const StreamingMarkdown &markdown() const { return m_markdown; }

  void setObjectResolver(MarkdownObjectResolver resolver) { m_markdown.setObjectResolver(std::move(resolver)); }
  // The resolver's objects changed: every block that shows one is rendered again now.
  void reloadObjects();
  // Only the blocks showing an object whose address `changed` accepts.
  void reloadObjects(const std::function<bool(const QString &address)> &changed);

  [[nodiscard]] bool hasSelection() const { return m_selectionFrom != m_selectionTo; }
  [[nodiscard]] QString selectedText() const;
  void selectAll();
  void copy() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void heightChanged(int height);
  void linkActivated(const QString &url);

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  void applyPending();
  void applyChange(StreamingMarkdown::Change change);
  [[nodiscard]] std::pair<StreamingMarkdown::Position, StreamingMarkdown::Position> orderedSelection() const;

  // heightForWidth is const for Qt but lays the blocks out for the asked width.
  mutable StreamingMarkdown m_markdown;
  FrameBatcher *m_batcher = nullptr;
  QString m_pending;
  bool m_replace = false;
  StreamingMarkdown::Position m_selectionFrom;  // the anchor
  StreamingMarkdown::Position m_selectionTo;    // where the mouse or select-all took it
  bool m_selecting = false;
  QString m_pressedLink;
};

}  // namespace veltro::kit
