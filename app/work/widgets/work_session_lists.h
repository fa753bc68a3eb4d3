#pragma once
// The painted lists of the work session screen: the conversation's message cards, the session's
// files (outputs, the file panel, report files, deliverables) and the session history. Each is a
// keyed model changed row by row and a kit::ListView painted by a delegate, so only the rows in
// view are painted and a changed row is measured alone. The lists sit inside the screen's scrolling
// columns: they grow to the height of their rows and leave the scrolling to the column.
//
// Message cards: speaker and time, the Markdown body (md4c, raw HTML as text, images never
// loaded), and the sections "查看原始回复", "处理思路" and "处理详情 · N项" that open in place. The open
// state is kept in the view-state store under "<session>:body|reasoning|tools:<display id>".
// Ctrl+C (or the context menu) copies the current card's body.

#include "foundation/json/json.h"
#include "work/models/work_session_display.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"
#include "kit/row_delegate.h"

#include <QHash>
#include <QPointer>

#include <memory>

class QLabel;
class QTextDocument;
class QToolButton;
class QVBoxLayout;

namespace veltro::kit {
class AppPopupMenuButton;
}

namespace veltro::work {

// A kit::ListView as tall as its rows, without scroll bars of its own.
class WorkGrowingList : public kit::ListView {
  Q_OBJECT
 public:
  explicit WorkGrowingList(QWidget *parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void updateGeometries() override;
  void wheelEvent(QWheelEvent *event) override;

 private:
  int m_height = 0;
};

// ---- Messages.

enum class WorkMessageSection { raw, reasoning, tools };

class WorkMessageListModel : public kit::KeyedListModel<WorkMessageView> {
 public:
  enum Role : int { ExpansionRole = Qt::UserRole + 1 };
  explicit WorkMessageListModel(QObject *parent = nullptr);

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  // Editable only so that a card's body can be opened for selecting its text; nothing is written.
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
  // The session the cards' open states belong to.
  void setStateKey(const QString &key);
  [[nodiscard]] const QString &stateKey() const { return m_stateKey; }
  [[nodiscard]] static QString viewKey(const QString &stateKey, WorkMessageSection section, const QString &displayId);
  [[nodiscard]] bool expanded(const QString &displayId, WorkMessageSection section) const;
  void toggle(const QString &displayId, WorkMessageSection section);
  // How far the reasoning of a card is scrolled inside its section (kept under
  // "<state key>:reasoning-scroll:<display id>").
  [[nodiscard]] int reasoningScroll(const QString &displayId) const;
  void setReasoningScroll(const QString &displayId, int offset);
  // When set, reasoning sections are left out (the process record of the archive details).
  void setShowReasoning(bool show) { m_showReasoning = show; }
  [[nodiscard]] bool showReasoning() const { return m_showReasoning; }

 private:
  QString m_stateKey;
  bool m_showReasoning = true;
};

// The shown entries of a message list: the display messages as cards, empty ones left out.
[[nodiscard]] QList<WorkMessageView> workMessageViews(const QList<Json> &displayMessages, const QList<Json> &files,
                                                      bool dialogueMode);

// The cards of a session's messages as the last refresh left them, so that a refresh builds again
// only the cards whose messages changed (a whole message list arrives with every refresh): the
// business messages are grouped into cards as workDisplayMessages does, and a card whose messages
// equal the ones it was built from is kept.
class WorkMessageViewCache {
 public:
  [[nodiscard]] QList<WorkMessageView> views(const QList<Json> &messages, const QList<Json> &files, bool dialogueMode);

 private:
  struct Item {
    QList<Json> sources;
    WorkMessageView view;
  };
  QHash<QString, Item> m_items;
  QList<Json> m_files;
  bool m_dialogueMode = false;
};

class WorkMessageDelegate : public kit::RowDelegate {
  Q_OBJECT
 public:
  explicit WorkMessageDelegate(QObject *parent = nullptr);

  bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
  // The body opened for selecting (double click or F2): a read-only text view over the card's body.
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void setEditorData(QWidget *, const QModelIndex &) const override {}
  void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Forgets the rendered documents of a card that left the list.
  void dropDocuments(const QString &displayId) { m_docs.remove(displayId); }
  // Scrolls the open reasoning section under `point` (row coordinates of `rowRect`) by `delta`
  // pixels within its content; false when the point is not over one or it cannot move that way.
  bool scrollReasoning(WorkMessageListModel &model, const QModelIndex &index, const QRect &rowRect, QPoint point,
                       int delta);
  // The greatest scroll of a card's reasoning at this row width (0 when it fits in 300 px).
  [[nodiscard]] int reasoningScrollRange(const WorkMessageView &view, int rowWidth) const;
  static constexpr int kReasoningMaxHeight = 300;

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override;
  [[nodiscard]] int heightForWidth(const QModelIndex &index, QSize natural, int width) const override;
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override;

 private:
  struct Docs {
    QString body;
    QString raw;
    QString reasoning;
    int width = -1;
    std::shared_ptr<QTextDocument> bodyDoc;
    std::shared_ptr<QTextDocument> rawDoc;
    std::shared_ptr<QTextDocument> reasoningDoc;
  };
  struct Block {
    enum Kind { header, body, toggle, raw, reasoning, tool, error } kind;
    QRect rect;
    WorkMessageSection section = WorkMessageSection::raw;
    int toolIndex = -1;
  };
  [[nodiscard]] Docs &docsFor(const WorkMessageView &view, int width) const;
  [[nodiscard]] QList<Block> layout(const WorkMessageListModel &model, const WorkMessageView &view, int width) const;

  mutable QHash<QString, Docs> m_docs;
};

class WorkMessageList : public WorkGrowingList {
  Q_OBJECT
 public:
  explicit WorkMessageList(QWidget *parent = nullptr);
  [[nodiscard]] WorkMessageListModel *messages() const { return m_model; }
  // The body of the current card as plain text.
  [[nodiscard]] QString currentBody() const;

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  // Over an open reasoning section taller than its 300 px the wheel scrolls the section; at its
  // ends, and everywhere else, the column around the list scrolls.
  void wheelEvent(QWheelEvent *event) override;

 private:
  WorkMessageListModel *m_model = nullptr;
  WorkMessageDelegate *m_delegate = nullptr;
};

// ---- Files.

struct WorkFileEntry {
  QString key;
  Json file;
  QString title;
  QString toolTip;
  bool canPreview = false;   // a tap previews
  bool previewButton = false;  // a "预览" text button
  bool download = true;
  QString retainLabel;       // a "加入来源业务" action under the title when not empty
  bool enabled = true;       // the actions can be pressed
  bool retainEnabled = true;
  bool operator==(const WorkFileEntry &) const = default;
};

class WorkFileListModel : public kit::KeyedListModel<WorkFileEntry> {
 public:
  explicit WorkFileListModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class WorkFileDelegate : public kit::RowDelegate {
  Q_OBJECT
 public:
  explicit WorkFileDelegate(QObject *parent = nullptr);
  bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
  // Where the parts of a row lie (content coordinates of the row at `content`).
  [[nodiscard]] QRect downloadRect(const QRect &content) const;
  [[nodiscard]] QRect previewRect(const QRect &content, const WorkFileEntry &entry) const;
  [[nodiscard]] QRect retainRect(const QRect &content, const WorkFileEntry &entry) const;

 Q_SIGNALS:
  void action(const QString &key, const QString &what);

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override;
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override;
};

// Rows of files; action(key, "preview" | "download" | "retain") reports a press.
class WorkFileList : public WorkGrowingList {
  Q_OBJECT
 public:
  explicit WorkFileList(QWidget *parent = nullptr);
  [[nodiscard]] WorkFileListModel *files() const { return m_model; }
  // Presses an action of a row as the pointer would (keyboard: Enter previews, else downloads).
  void trigger(const QString &key, const QString &what);

 Q_SIGNALS:
  void action(const QString &key, const QString &what);

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  WorkFileListModel *m_model = nullptr;
  bool m_buttonPressed = false;
};

// ---- History.

struct WorkHistoryEntry {
  QString key;  // archive key
  QString id;
  QString title;
  QString status;
  bool selected = false;      // the open session
  bool selecting = false;     // selection mode
  bool ticked = false;
  bool menuEnabled = true;
  bool enabled = true;
  bool archivedRow = false;   // the menu offers "恢复"
  bool operator==(const WorkHistoryEntry &) const = default;
};

class WorkHistoryListModel : public kit::KeyedListModel<WorkHistoryEntry> {
 public:
  explicit WorkHistoryListModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class WorkHistoryDelegate : public kit::RowDelegate {
  Q_OBJECT
 public:
  explicit WorkHistoryDelegate(QObject *parent = nullptr);
  bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
  [[nodiscard]] static QRect menuRect(const QRect &content);

 Q_SIGNALS:
  // "open", "toggle" or "menu" (with the menu face's rectangle in the viewport).
  void action(const QString &key, const QString &what, const QRect &where);

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override;
  [[nodiscard]] int heightForWidth(const QModelIndex &index, QSize natural, int width) const override;
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override;
};

class WorkHistoryList : public kit::ListView {
  Q_OBJECT
 public:
  explicit WorkHistoryList(QWidget *parent = nullptr);
  [[nodiscard]] WorkHistoryListModel *rows() const { return m_model; }

 Q_SIGNALS:
  void action(const QString &key, const QString &what, const QRect &where);

 private:
  WorkHistoryListModel *m_model = nullptr;
  bool m_buttonPressed = false;
};

// A section that opens in place under its header; its open state is kept in the view-state store
// under the key it is given (none: not kept).
class WorkExpander : public QWidget {
  Q_OBJECT
 public:
  WorkExpander(const QString &title, const QString &stateKey, QWidget *parent = nullptr);
  void setTitle(const QString &title);
  void setSubtitle(const QString &subtitle);
  void setStateKey(const QString &key);
  [[nodiscard]] QVBoxLayout *body() const { return m_bodyLayout; }
  [[nodiscard]] QWidget *bodyWidget() const { return m_body; }
  [[nodiscard]] bool isOpen() const { return m_open; }
  void setOpen(bool open);
  [[nodiscard]] QToolButton *header() const { return m_header; }

 Q_SIGNALS:
  void toggled(bool open);

 private:
  void refresh();
  QToolButton *m_header = nullptr;
  QLabel *m_headerText = nullptr;
  QLabel *m_subtitle = nullptr;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_bodyLayout = nullptr;
  QString m_title;
  QString m_stateKey;
  bool m_open = false;
};

// Two lines of `text` at `width`, the second elided.
[[nodiscard]] QStringList workTwoLines(const QFontMetrics &metrics, const QString &text, int width);

}  // namespace veltro::work
