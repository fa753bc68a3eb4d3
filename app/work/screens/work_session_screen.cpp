// The work session screen.

#include "work/screens/work_session_screen.h"

#include "app_context.h"
#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "work/models/work_report_result.h"
#include "account/providers/auth_provider.h"
#include "files/screens/files_routes.h"
#include "files/services/download_transfer_service.h"
#include "work/services/work_log.h"
#include "work/services/work_session_service.h"
#include "archive/widgets/ai_cloud_file_picker_sheet.h"
#include "kit/app_dropdown.h"
#include "kit/app_lifecycle.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/confirm_dialog.h"
#include "kit/dialog.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/one_shot.h"
#include "kit/snack_bar.h"
#include "kit/streaming_text_view.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "kit/unsaved_input_guard.h"
#include "work/widgets/compact_history_toolbar.h"
#include "work/widgets/dialogue_input_queue.h"
#include "work/widgets/dialogue_question_card.h"
#include "work/widgets/work_output_preview.h"
#include "work/widgets/work_session_lists.h"
#include "work/widgets/work_workflow_panel.h"
#include "kit/file_dialogs.h"

#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::work {

namespace {

// The object check comes before the lookup, so callers can probe a value of any JSON kind. A
// missing key and a parent that is no object both give null. The kind of what is found is not
// checked here, which is why callers go on to test is_array() or is_object().
const Json *field(const Json &object, const char *key) { return object.is_object() ? json::find(object, key) : nullptr; }

// The cloud file picker for work materials: the eight material extensions, at most 20 new files,
// the materials already picked shown as held.
QCoro::Task<std::optional<QList<files::FileSpaceAttachmentSelection>>> pickWorkCloudMaterials(QPointer<QWidget> anchor,
                                                                                             AppContext *context,
                                                                                             QList<qint64> held) {
  // The anchor is a weak pointer because this task can start after its widget has gone. The sheet
  // needs a living widget to open over, so a dead anchor ends in nullopt before any option is
  // read.
  if (!anchor) co_return std::nullopt;
  archive::AiCloudFilePickerOptions options;
  // An absent identity context and one made only of blanks both reach the picker as an empty id,
  // so the picker meets one form of "no context" and not two.
  options.identityContextId = context->auth().currentIdentityContextId().value_or(QString()).trimmed();
  // The list turns into a set here, so an id held twice counts once.
  options.heldIds = QSet<qint64>(held.begin(), held.end());
  options.allowedExtensions = archive::AiCloudFilePickerOptions::workSessionExtensions();
  options.maximumCount = 20;
  options.initialSource = archive::AiCloudFilePickerInitialSource::cloud;
  co_return co_await archive::AiCloudFilePickerSheet::pick(anchor, *context, std::move(options));
}

// The tooltip doubles as the accessible name because the face often carries a shortened word: the
// button reading "刷新" is announced as "刷新会话". The parent owns the button, so callers keep plain
// pointers to it.
QToolButton *toolButton(const QString &text, const QString &tooltip, const QString &name, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setMinimumSize(kit::tokens::kIconButtonSmallSize, kit::tokens::kIconButtonSmallSize);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

// The tooltip repeats the caption, so the two can't drift apart. Signals are left to the caller,
// which connects the button right after making it.
kit::Button *actionButton(const QString &text, kit::ButtonVariant variant, const QString &name, QWidget *parent) {
  auto *button = new kit::Button(text, variant, parent);
  button->setObjectName(name);
  button->setToolTip(text);
  return button;
}

QLabel *wrapped(const QString &text, QWidget *parent, const QString &name = {}) {
  auto *label = new QLabel(text, parent);
  label->setWordWrap(true);
  // Labels without a role of their own keep Qt's unset object name, so a lookup by name can't land
  // on them by accident.
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// A thin line that runs while the session works.
QProgressBar *busyLine(QWidget *parent) {
  auto *bar = new QProgressBar(parent);
  // A range of zero to zero puts a QProgressBar into its busy state, where it moves without a
  // value. No progress figure is ever set on it; the render passes only show or hide the bar.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(kit::tokens::kWorkSessionBarHeight);
  return bar;
}

// The notice with its "继续", in both the full and the compact layout.
QWidget *noticeRow(int margin, QWidget *parent, QLabel *&text, kit::Button *&resume) {
  // The label and the button come back through the reference parameters, since each layout keeps
  // them in members of its own. The row starts with an empty text and an unconnected button: the
  // builder connects the button, and the render pass fills the text and decides what is visible.
  auto *row = new QWidget(parent);
  row->setObjectName(QStringLiteral("work-notice"));
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(margin, 0, margin, 0);
  text = wrapped(QString(), row, QStringLiteral("work-notice-text"));
  layout->addWidget(text, 1);
  resume = new kit::Button(QStringLiteral("继续"), kit::ButtonVariant::Text, row);
  resume->setObjectName(QStringLiteral("work-continue"));
  layout->addWidget(resume);
  return row;
}

QScrollArea *scrollColumn(const QString &name, QVBoxLayout *&column, QWidget *parent) {
  auto *scroll = new QScrollArea(parent);
  scroll->setObjectName(name);
  // The host widget follows the viewport's width, so wrapped labels break at the visible edge.
  // With the horizontal bar off there would be no other way to reach text that ran past it.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *host = new QWidget(scroll);
  column = new QVBoxLayout(host);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace12);
  // The layout has to be on the host before this call; Qt does not show a scroll area's widget
  // whose layout is added later. The host also becomes parentWidget() of the returned column,
  // which renderPermissions uses as the parent for new cards.
  scroll->setWidget(host);
  return scroll;
}

// The composer's text field: Enter sends (Shift+Enter breaks the line), the field grows with its
// lines up to a limit and then scrolls. Plain text only, in a rich-text edit because the plain one
// lays every line out at the font's own spacing and the composer's lines are 1.45 apart.
class ComposerEdit : public QTextEdit {
 public:
  static constexpr int kLineHeightPercent = 145;

  ComposerEdit(QWidget *parent, std::function<void()> send) : QTextEdit(parent), m_send(std::move(send)) {
    setAcceptRichText(false);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // This signal also comes for format changes, so spaceLines() sets it off again while it works.
    // The nested call returns at once through m_spacing. The spacing goes first because fit()
    // measures lines that should already have their final height.
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
      spaceLines();
      fit();
    });
    spaceLines();
    fit();
  }
  void setMaxLines(int lines) {
    // The render pass calls this every time, so an unchanged limit must cost nothing.
    if (m_maxLines == lines) return;
    m_maxLines = lines;
    fit();
  }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    // Return and the keypad's Enter are separate keys and both send. Shift is the one modifier
    // that stops it, so Ctrl+Enter sends too. The early return keeps the base class from adding a
    // line break to the text that has just been handed over.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & Qt::ShiftModifier)) {
      if (m_send) m_send();
      event->accept();
      return;
    }
    // A line break is a new paragraph, so that the text reads back with "\n" as typed.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
      textCursor().insertBlock();
      event->accept();
      return;
    }
    QTextEdit::keyPressEvent(event);
  }
  void resizeEvent(QResizeEvent *event) override {
    // A new width changes where lines wrap and so how many there are. The base class lays the text
    // out for the new width first, and only then are the lines worth counting.
    QTextEdit::resizeEvent(event);
    fit();
  }

 private:
  // Blocks made by setPlainText or a paste come without the spacing; typed ones inherit it.
  void spaceLines() {
    // Merging a block format emits contentsChanged, which leads straight back here. Without this
    // flag the first unspaced block would start a recursion.
    if (m_spacing) return;
    m_spacing = true;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      // Blocks that already have the spacing are skipped, so typing in a long text doesn't
      // reformat it and signal again for each paragraph.
      if (block.blockFormat().lineHeightType() == QTextBlockFormat::ProportionalHeight &&
          qFuzzyCompare(block.blockFormat().lineHeight(), qreal(kLineHeightPercent))) {
        continue;
      }
      QTextCursor cursor(block);
      QTextBlockFormat format;
      format.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
      // Merging sets the line height alone and leaves the block's other format properties as they
      // were, which replacing the format would not.
      cursor.mergeBlockFormat(format);
    }
    m_spacing = false;
  }
  void fit() {
    // The height is worked out from the font and not read from the document. With a font line
    // spacing of 20 px a line counts as 29 px; seven wrapped lines under a limit of five are shown
    // as 5 × 29 = 145 px plus the margins, and the rest scrolls.
    const int lineHeight = qRound(fontMetrics().lineSpacing() * kLineHeightPercent / 100.0);
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      // A block can hold several wrapped lines, or none while it hasn't been laid out. Counting at
      // least one for each keeps an empty field one line high.
      lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    const int shown = std::clamp(lines, 1, m_maxLines);
    const QMargins margins = contentsMargins();
    const int height = shown * lineHeight + int(document()->documentMargin() * 2) + margins.top() + margins.bottom() + 10;
    // setFixedHeight() leads to a resize event and resizeEvent() calls this method again. Acting
    // only on a changed height ends that circle.
    if (height != m_height) {
      m_height = height;
      setFixedHeight(height);
    }
    // The bar is allowed only once lines are really hidden. A bar appearing earlier would narrow
    // the text, wrap it anew and change the count this method has just made.
    setVerticalScrollBarPolicy(lines > m_maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  }

  std::function<void()> m_send;
  int m_maxLines = 5;
  int m_height = 0;
  bool m_spacing = false;
};

QString modeLabel(const QString &mode) {
  // Only the exact value "full" is labelled as full access. An empty or unknown mode reads as
  // approval for each request, so the label never promises more than the state says.
  return mode == u"full" ? QStringLiteral("完全访问权限") : QStringLiteral("每次批准");
}

QList<kit::AppPopupMenuEntry> modeEntries(const QString &mode) {
  // The mode string is the value each entry reports when chosen. For a mode that is neither of the
  // two no entry is ticked, though modeLabel() would still show the approval text.
  return {kit::AppPopupMenuEntry::checkedItem(QStringLiteral("ask"), mode == u"ask", QStringLiteral("每次批准"), {},
                                              QStringLiteral("work-permission-mode-ask")),
          kit::AppPopupMenuEntry::checkedItem(QStringLiteral("full"), mode == u"full", QStringLiteral("完全访问权限"), {},
                                              QStringLiteral("work-permission-mode-full"))};
}

// The state is held by reference in both callbacks, so it must be there whenever the menu can be
// used. Picking an entry changes nothing on the button itself: the request goes to the approvals
// state, and the face follows in a later renderModeSelector().
kit::AppPopupMenuButton *modeSelector(QLabel *&face, WorkSessionScreenState &state, QWidget *parent) {
  auto *selector = new kit::AppPopupMenuButton(parent);
  selector->setObjectName(QStringLiteral("work-permission-mode"));
  face = new QLabel(selector);
  face->setMinimumHeight(kit::tokens::kButtonLargeHeight);
  selector->setChild(face);
  // The mode is read when the builder is called, not when the selector is made, so the tick
  // belongs to the mode of that moment.
  selector->setItemBuilder([&state] { return modeEntries(state.approvals().permissionMode()); });
  QObject::connect(selector, &kit::AppPopupMenuButton::selected, selector, [&state](const QVariant &value) {
    async::runDetached(lcWork, state.approvals()._changePermissionMode(value.toString()));
  });
  return selector;
}

// The normal layout has two of these selectors, in the header and in the advanced row, and both
// are drawn from the same approvals state. That keeps them in step although only one of the rows
// shows.
void renderModeSelector(kit::AppPopupMenuButton *selector, QLabel *face, const WorkSessionScreenState &state) {
  face->setText(modeLabel(state.approvals().permissionMode()) + QStringLiteral(" ▾"));
  selector->setTooltip(state.approvals().permissionModeTooltip());
  selector->setMenuEnabled(state.approvals().permissionModeSelectorEnabled());
}

}  // namespace

// ---- Permission card.

class WorkPermissionCard : public QFrame {
 public:
  WorkPermissionCard(WorkSessionScreenState &state, const Json &permission, QWidget *parent)
      : QFrame(parent), m_state(state), m_id(workText(permission, "id")) {
    // Title, summary and patterns are read from the JSON once, here. renderPermissions keeps one
    // card for each id and afterwards touches nothing but its buttons, so the details stay
    // unfolded and scrolled as the user left them while other things change.
    setObjectName(QStringLiteral("permission:") + m_id);
    kit::setStyleRole(this, QStringLiteral("card"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                               kit::tokens::kSpace12);
    column->setSpacing(kit::tokens::kSpace6);
    auto *top = new QHBoxLayout;
    auto *title = new QLabel(workPermissionTitle(permission), this);
    title->setObjectName(QStringLiteral("work-permission-title"));
    kit::setTextStyle(title, kit::TextRole::TitleSmall);
    top->addWidget(title, 1);
    auto *tag = new QLabel(QStringLiteral("待授权"), this);
    kit::setTextColor(tag, QStringLiteral("primary"));
    top->addWidget(tag);
    column->addLayout(top);
    // At most two lines, cut with an ellipsis (a long command never widens the card).
    auto *summary = new kit::ElidedLabel(2, this);
    summary->setObjectName(QStringLiteral("work-permission-summary"));
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    summary->setFont(mono);
    summary->setFullText(workPermissionSummary(permission));
    column->addWidget(summary);
    // The key joins session and permission id, so the unfolded state of one request isn't applied
    // to another that happens to look alike.
    auto *details = new WorkExpander(QStringLiteral("操作详情"),
                                     state.sessionId().value_or(QString()) + QStringLiteral(":permission:") + m_id, this);
    auto *full = new QPlainTextEdit(details->bodyWidget());
    full->setObjectName(QStringLiteral("work-permission-details"));
    full->setReadOnly(true);
    full->setFont(mono);
    full->setPlainText(workPermissionPatterns(permission).join(QLatin1Char('\n')));
    full->setMaximumHeight(kit::tokens::kWorkSessionFullMaxHeight);
    details->body()->addWidget(full);
    column->addWidget(details);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_reject = new kit::Button(QStringLiteral("拒绝"), kit::ButtonVariant::Text, this);
    m_reject->setObjectName(QStringLiteral("permission-reject:") + m_id);
    m_once = new kit::Button(QStringLiteral("允许一次"), kit::ButtonVariant::Filled, this);
    m_once->setObjectName(QStringLiteral("permission-once:") + m_id);
    actions->addWidget(m_reject);
    actions->addWidget(m_once);
    column->addLayout(actions);
    // The handler needs only the id and the answer, so the permission JSON isn't kept. The card
    // doesn't remove itself: it goes when the state no longer lists the id and the next render
    // drops it.
    QObject::connect(m_reject, &QPushButton::clicked, this, [this] {
      async::runDetached(lcWork, m_state.approvals()._replyPermission(m_id, QStringLiteral("reject")));
    });
    QObject::connect(m_once, &QPushButton::clicked, this, [this] {
      async::runDetached(lcWork, m_state.approvals()._replyPermission(m_id, QStringLiteral("once")));
    });
  }
  void setBusy(bool busy) {
    // Both buttons are locked together, so that one request can't be given two different answers
    // while work is in progress.
    m_reject->setEnabled(!busy);
    m_once->setEnabled(!busy);
  }

 private:
  WorkSessionScreenState &m_state;
  QString m_id;
  kit::Button *m_reject = nullptr;
  kit::Button *m_once = nullptr;
};

// ---- History panel.

class WorkHistoryPanel : public QWidget {
 public:
  WorkHistoryPanel(WorkSessionScreenState &state, const QString &title, std::function<void()> onSelected,
                   QWidget *parent)
      : QWidget(parent), m_state(state), m_onSelected(std::move(onSelected)) {
    // The same panel serves as the left column and as the content of the history sheet. The
    // difference is onSelected: the column passes none, while the sheet passes a callback that
    // closes it, so each use of it is tested first.
    setObjectName(QStringLiteral("work-history-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
    column->setSpacing(kit::tokens::kSpace4);
    CompactHistoryToolbar::Actions actions;
    actions.onApply = [this] { async::runDetached(lcWork, m_state.history()._archiveSelection()); };
    actions.onToggleArchived = [this] { m_state.history()._toggleArchived(); };
    // The toolbar gets the address of the selection held by the history state, the same object
    // that render() and the row handlers use. Ticks therefore have one home and need no copying
    // between toolbar and list.
    m_toolbar = new CompactHistoryToolbar(&m_state.history().historySelection(), QStringLiteral("work-history"), title,
                                          actions, this);
    m_new = new kit::Button(QStringLiteral("+ 新工作"), kit::ButtonVariant::Text, m_toolbar);
    m_new->setObjectName(QStringLiteral("work-new-session"));
    m_new->setMinimumHeight(kit::tokens::kButtonLargeHeight);
    QObject::connect(m_new, &QPushButton::clicked, this, [this] {
      // The sheet is told to close before the new session starts, so the user sees the
      // conversation and not the list while the request runs. In the column the callback is empty
      // and this step falls away.
      if (m_onSelected) m_onSelected();
      async::runDetached(lcWork, m_state.history()._newSession());
    });
    m_toolbar->setLeading(m_new);
    column->addWidget(m_toolbar);
    m_message = wrapped(QString(), this, QStringLiteral("work-history-message"));
    column->addWidget(m_message);
    m_list = new WorkHistoryList(this);
    m_list->setObjectName(QStringLiteral("work-history-list"));
    column->addWidget(m_list, 1);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("work-history-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);
    // One button serves every row. It is a child of the viewport because it is placed with the
    // rectangle that comes with the row's action, and it stays hidden until a row asks for it.
    m_menu = new kit::AppPopupMenuButton(m_list->viewport());
    m_menu->setObjectName(QStringLiteral("work-history-row-menu"));
    m_menu->setTooltip(QStringLiteral("会话操作"));
    m_menu->hide();
    QObject::connect(m_menu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) { onMenu(value.toString()); });
    QObject::connect(m_list, &WorkHistoryList::action, this,
                     [this](const QString &key, const QString &what, const QRect &where) { onRow(key, what, where); });
    render();
  }

  [[nodiscard]] WorkHistoryList *list() const { return m_list; }

  // The list is rebuilt from the history state on each call, so nothing here has to follow single
  // changes. Ticks, busy marks and failures are looked up by archive key and not by row number,
  // since rows can move between two calls.
  void render() {
    const HistoryArchiveSelection &selection = m_state.history().historySelection();
    m_toolbar->setArchived(m_state.history().showArchived());
    m_toolbar->setIds(m_state.history().historyTargetKeys());
    m_new->setEnabled(!m_state.loading());
    // The message gives way while rows are being selected. The text is still set, so it is ready
    // when the selection ends.
    m_message->setVisible(!selection.active() && m_state.history().historyMessage().has_value());
    m_message->setText(m_state.history().historyMessage().value_or(QString()));
    QList<WorkHistoryEntry> entries;
    for (const Json &row : m_state.history().historyRows()) {
      WorkHistoryEntry entry;
      entry.key = workArchiveKey(row);
      entry.id = workText(row, "id");
      entry.title = workText(row, "title").isEmpty() ? QStringLiteral("未命名工作") : workText(row, "title");
      entry.status = workHistoryRowStatus(row, selection.failureFor(entry.key)).value_or(QString());
      // Comparing the optional with the text is false when no session is open, so a new, unsaved
      // conversation leaves every row unmarked.
      entry.selected = m_state.sessionId() == entry.id;
      entry.selecting = selection.active();
      entry.ticked = selection.contains(entry.key);
      // The menu and the row lock for different reasons. The menu waits for this row's own archive
      // request and for a running batch. The row itself waits for the batch while selecting, when
      // a click only ticks it, and for loading otherwise, when a click opens the session.
      entry.menuEnabled = !m_state.history().archiveBusy().contains(entry.key) && !selection.busy();
      entry.enabled = selection.active() ? !selection.busy() : !m_state.loading();
      // A row counts as archived through itself or through its workspace. The row menu uses this
      // to offer "恢复" instead of "归档".
      entry.archivedRow = workFlag(row, "archived") || workFlag(row, "workspaceArchived");
      entries.append(entry);
    }
    m_list->rows()->setEntries(entries);
    m_list->setVisible(!entries.isEmpty());
    m_empty->setVisible(entries.isEmpty());
    // Loading has priority over the two empty texts, so a list that hasn't arrived yet isn't
    // reported as having no entries.
    m_empty->setText(m_state.loading()                  ? QStringLiteral("正在加载工作…")
                     : m_state.history().showArchived() ? QStringLiteral("暂无已归档工作")
                                                        : QStringLiteral("暂无历史工作"));
  }

 private:
  void onRow(const QString &key, const QString &what, const QRect &where) {
    const int row = m_list->rows()->rowOf(key);
    // The action names a row by key, and a render may have dropped that row in the meantime. Such
    // a late action is ignored.
    if (row < 0) return;
    // The entry is copied because the handlers below can close the sheet or bring new entries,
    // which would pull a reference out from under them.
    const WorkHistoryEntry entry = m_list->rows()->entry(row);
    if (what == u"toggle") {
      m_state.history().historySelection().toggle(key);
    } else if (what == u"open") {
      // A second session must not start opening while one is loading. The check comes before
      // onSelected, so a refused click leaves the sheet open.
      if (m_state.loading()) return;
      if (m_onSelected) m_onSelected();
      async::runDetached(lcWork, m_state.history()._openSession(entry.id));
    } else if (what == u"menu") {
      // The menu answers later, through onMenu(), and its value says only what to do. The key kept
      // here says to which row.
      m_menuKey = key;
      m_menu->setGeometry(where);
      // The wording is fixed when the menu opens and held by value, so a render in between can't
      // turn a shown "归档" into its opposite.
      const bool restore = entry.archivedRow;
      m_menu->setItemBuilder([restore] {
        return QList<kit::AppPopupMenuEntry>{
            kit::AppPopupMenuEntry::item(restore ? QStringLiteral("restore") : QStringLiteral("archive"),
                                         restore ? QStringLiteral("恢复") : QStringLiteral("归档")),
            kit::AppPopupMenuEntry::item(QStringLiteral("select"), QStringLiteral("选择"))};
      });
      m_menu->show();
      async::runDetached(lcWork, m_menu->showMenu());
    }
  }

  void onMenu(const QString &value) {
    m_menu->hide();
    // The row is looked up afresh by key, since the history can have been reloaded while the menu
    // was open. If it has gone, the choice is dropped without effect.
    for (const Json &row : m_state.history().sessions()) {
      if (workArchiveKey(row) != m_menuKey) continue;
      if (value == u"select") {
        m_state.history().historySelection().begin(m_menuKey);
      } else {
        // The coroutine takes the state and the row as parameters and captures nothing. A
        // temporary lambda dies at the end of the statement, and its captures with it, while
        // parameters are kept in the coroutine's frame. "archive" passes true; "restore", the
        // other value that gets here, passes false.
        async::runDetached(lcWork, [](WorkSessionScreenState *state, Json row, bool archived) -> QCoro::Task<> {
          (void)co_await state->history()._changeArchive(row, archived);
        }(&m_state, row, value == u"archive"));
      }
      return;
    }
  }

  WorkSessionScreenState &m_state;
  std::function<void()> m_onSelected;
  CompactHistoryToolbar *m_toolbar = nullptr;
  kit::Button *m_new = nullptr;
  QLabel *m_message = nullptr;
  WorkHistoryList *m_list = nullptr;
  QLabel *m_empty = nullptr;
  kit::AppPopupMenuButton *m_menu = nullptr;
  QString m_menuKey;
};

// ---- The screen.

WorkSessionScreen::WorkSessionScreen(AppContext &context, WorkSessionScreenParams params, WorkSessionScreenHost host,
                                     QWidget *parent)
    : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("work-session-screen"));
  // Construction follows a fixed order: missing host hooks are filled in, the state is made from
  // them, the widgets are built, the signals are connected, and only then does the state start.
  // The default hooks hold the screen weakly because the tasks that call them can resume after it
  // has gone.
  QPointer<WorkSessionScreen> self(this);
  // Each default is set only where the host brought no hook of its own, so an embedding page can
  // replace a single step, such as the file chooser, and keep the others.
  if (!host.chooseInputs) {
    host.chooseInputs = [self](bool folder) -> QCoro::Task<QList<GovernmentImportFile>> {
      if (!self) co_return {};
      co_return co_await pickDialogueInputs(folder, platformDialogueInputChooser(self));
    };
  }
  if (!host.pickCloudFiles) {
    host.pickCloudFiles = [self, app = &context](QList<qint64> held) {
      return pickWorkCloudMaterials(QPointer<QWidget>(self.data()), app, std::move(held));
    };
  }
  if (!host.confirmFullAccess) {
    host.confirmFullAccess = [self]() -> QCoro::Task<bool> {
      // A vanished screen counts as a refusal, so full access can't be switched on without someone
      // having confirmed it.
      if (!self) co_return false;
      kit::ConfirmDialogOptions options;
      options.title = QStringLiteral("开启完全访问权限？");
      options.message = QStringLiteral(
          "仅对当前会话生效，之后的命令执行和文件修改将不再逐次询问，可能覆盖或删除文件。云端仍受现有沙箱、原件只读及组织权限限制。"
          "\n\n请仅在信任任务和材料时开启。不会自动批准已有待办；云端新会话按服务端隔离配置确定权限，本机会话仍默认每次批准，可在任务结束后切回。");
      options.confirmLabel = QStringLiteral("我了解风险，开启");
      options.cancelLabel = QStringLiteral("取消");
      options.objectName = QStringLiteral("work-full-access");
      co_return co_await kit::showConfirmDialog(self, options);
    };
  }
  if (!host.preview) {
    host.preview = [self](Json file, QByteArray bytes, std::function<bool()> isCurrent) -> QCoro::Task<> {
      if (!self) co_return;
      co_await previewWorkOutput(self, file, bytes, isCurrent, &self->m_context.auth());
    };
  }
  if (!host.saveDialog) {
    host.saveDialog = [self](QByteArray bytes, QString name) -> QCoro::Task<> {
      if (!self) co_return;
      // A cancelled dialog gives no path; value(0) then yields an empty string and the task ends
      // quietly, as cancelling is no failure. After this wait only the bytes, the name and the
      // path are used, so the screen may have closed in the meantime.
      const QString path = (co_await kit::chooseFiles(self, {.title = QStringLiteral("保存文件"),
                                                             .purpose = QStringLiteral("work-save"),
                                                             .accept = QFileDialog::AcceptSave,
                                                             .proposedName = name}))
                               .value(0);
      if (path.isEmpty()) co_return;
      QSaveFile file(path);
      // QSaveFile writes beside the target and replaces it only on commit, so a full disk or a
      // short write leaves an existing file as it was. The three steps run in order and stop at
      // the first failure, which is reported as text for the user.
      if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw WorkRequestException(QStringLiteral("文件未能保存，请检查保存位置后重试。"));
      }
    };
  }
  files::DownloadTransferService *transfers = context.transfers();
  if (!host.transfersBound) {
    // The service alone isn't enough: it also needs a storage scope. The answer is worked out on
    // each call, since the scope can come or go while the screen is open.
    host.transfersBound = [transfers] { return transfers != nullptr && transfers->storageScope().has_value(); };
  }
  if (!host.saveBytes) {
    host.saveBytes = [transfers](QByteArray bytes, QString name, Json source) -> QCoro::Task<> {
      // With no transfer service the bytes would have nowhere to go. Throwing makes that a visible
      // failure instead of a download that seems to have worked.
      if (transfers == nullptr) throw WorkRequestException(QStringLiteral("请先绑定下载身份"));
      (void)co_await transfers->saveBytes(bytes, name, source);
    };
  }
  if (!host.snack) {
    host.snack = [self](QString text, bool withTransfers) {
      if (!self) return;
      kit::SnackBarOptions options;
      const QString center = QString::fromUtf16(files::routes::kTransferCenter);
      // The link to the transfers is offered only when that screen is registered in this build of
      // the context; otherwise the message appears without an action and not with one that leads
      // nowhere.
      if (withTransfers && self->m_context.hasScreen(center)) {
        options.actionLabel = QStringLiteral("查看传输");
        options.onAction = [self, center] {
          // The bar can still be on display when the screen has been closed, so the weak pointer
          // is tested again at the click and not only when the message was shown.
          if (self) async::runDetached(lcWork, self->m_context.openScreen(center, self));
        };
      }
      kit::showSnackBar(self, text, options);
    };
  }
  // The hooks must be complete by now, because the host is moved into the state. The state in turn
  // must exist before either builder runs, since both read its parameters and hand references to
  // it to the widgets.
  m_state = std::make_unique<WorkSessionScreenState>(std::move(params), std::move(host), context.activity(),
                                                     context.clock());
  // The layout is chosen once, while render() reads the same flag on every pass and uses the
  // widgets of the layout it names. Parameters given later through updateParams() therefore have
  // to keep compactArchive as it was.
  if (m_state->params().compactArchive) {
    buildCompact();
  } else {
    buildNormal();
  }
  connect(m_state.get(), &WorkSessionScreenState::changed, this, &WorkSessionScreen::scheduleRender);
  // Text set by the state flows into the field here, and text typed by the user flows back through
  // textChanged. m_settingInput breaks the circle: while it is set the field's handler doesn't
  // report the text back as if it had been typed.
  connect(&m_state->composer(), &WorkComposerState::inputReset, this, [this](const QString &text) {
    m_settingInput = true;
    for (QTextEdit *edit : {m_input, m_compactInput}) {
      // Only one of the two fields exists in a given layout. An equal text isn't set again,
      // because setPlainText() would move the cursor to the start and clear the undo history.
      if (edit && edit->toPlainText() != text) edit->setPlainText(text);
    }
    m_settingInput = false;
  });
  connect(&m_state->history(), &WorkHistoryState::historySheetRequested, this, &WorkSessionScreen::openHistorySheet);
  connect(&m_state->outputs(), &WorkOutputState::fileSheetRequested, this, &WorkSessionScreen::openFileSheet);
  kit::AppLifecycle &lifecycle = kit::AppLifecycle::instance();
  // Coming back to the foreground and leaving it are both passed on; every lifecycle state other
  // than Resumed counts as background.
  connect(&lifecycle, &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
    m_state->setForeground(state == kit::AppLifecycle::State::Resumed);
  });
  for (QTextEdit *edit : {m_input, m_compactInput}) {
    if (edit) edit->setPlainText(m_state->composer().input());
  }
  // Starting comes after all connections, so that a sheet request or an input reset emitted from
  // within start() already has its receiver.
  m_state->start();
  // This runs in a later turn of the event loop, once the constructor has returned. With the
  // screen as the context object, the call is dropped if the screen is destroyed first.
  QTimer::singleShot(0, this, [this] { m_state->firstFrameShown(); });
  // Drawn at once and not scheduled, so the widgets don't appear for a moment with all their parts
  // visible and without texts.
  render();
}

WorkSessionScreen::~WorkSessionScreen() {
  // The state goes first: its coroutines see their guards fall before any widget goes.
  m_state.reset();
}

// The compact layout builds no history column, so there is no list to return there.
WorkHistoryList *WorkSessionScreen::historyList() const { return m_historyPanel ? m_historyPanel->list() : nullptr; }

void WorkSessionScreen::run(QCoro::Task<> task) { async::runDetached(lcWork, std::move(task)); }

void WorkSessionScreen::updateParams(WorkSessionScreenParams params) { m_state->updateParams(std::move(params)); }

// Width alone doesn't make the screen wide. Dialogue, automatic and embedded modes keep the single
// column at any width, so the history column and the file panel never show in them.
bool WorkSessionScreen::isWide() const {
  const auto &p = m_state->params();
  return !p.dialogueMode && !p.autoSubmit && !p.embedded && width() >= kWideWidth;
}

// This is about width only and has nothing to do with the compact archive layout, which is chosen
// by a parameter.
bool WorkSessionScreen::isCompact() const { return width() < kCompactWidth; }

QString WorkSessionScreen::scopedKey(const QString &prefix) const {
  // Hashed: an archive scope holds the phone number.
  return prefix + m_state->scopeDigest() + u':' + m_state->sessionId().value_or(QString());
}

void WorkSessionScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeCompactComposer();
  scheduleRender();
}

// The one input widget is moved between two layouts and not rebuilt, so its text, cursor and undo
// history survive a resize. In the normal layout the compact pointers are null and the method
// returns at once.
void WorkSessionScreen::placeCompactComposer() {
  if (!m_compactActions || !m_compactColumn || !m_compactInput) return;
  // The result box keeps its 180 in a tall panel and gives way in a short one (down to a few lines).
  if (m_compactResultScroll)
    m_compactResultScroll->setMinimumHeight(
        std::clamp(height() - kit::tokens::kWorkSessionCompactResultScrollMinHeightInset, kCompactResultMinHeight,
                   kCompactResultHeight));
  // Under the archive the panel is wide and short: the input goes between "资料" and "发送", one row
  // less for the composer and one more for the answer.
  const bool oneRow = width() >= kCompactOneRowWidth;
  const bool inRow = m_compactActions->indexOf(m_compactInput) >= 0;
  // Where the field sits now is read from the row itself, so no separate flag can disagree with
  // it. Most resizes don't cross the limit and end here.
  if (oneRow == inRow) return;
  if (oneRow) {
    // takeAt() gives up ownership of the layout item, so it has to be deleted. Index 1 is right
    // because buildCompact adds the pick button first and the stretch second; a new button ahead
    // of the stretch would shift it.
    delete m_compactActions->takeAt(1);  // the stretch between "资料" and the buttons
    m_compactActions->insertWidget(1, m_compactInput, 1);
  } else {
    m_compactActions->removeWidget(m_compactInput);
    // The stretch goes back to index 1, where the next switch expects it. The field then returns
    // below the scroll area: with title row, progress line and scroll area at 0, 1 and 2, it goes
    // in at 3 and pushes the action row to 4.
    m_compactActions->insertStretch(1, 1);
    m_compactColumn->insertWidget(m_compactColumn->indexOf(m_compactScroll) + 1, m_compactInput);
  }
}

void WorkSessionScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Being shown or hidden, for example by a change of tab, is told to the state apart from the
  // application's own foreground state. The base class handles the event first, so the widget's
  // visibility is already settled.
  m_state->setInterfaceActive(true);
}

void WorkSessionScreen::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  m_state->setInterfaceActive(false);
}

void WorkSessionScreen::scheduleRender() {
  // Many changes in one turn of the event loop lead to one render: five changed signals in a row
  // queue a single timer. The flag is cleared before render() runs, so a change signalled during
  // drawing queues another pass and isn't lost.
  if (m_renderScheduled) return;
  m_renderScheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_renderScheduled = false;
    render();
  });
}

void WorkSessionScreen::renderNow() {
  // Drawing at once doesn't cancel a timer that is already queued; that one still costs an extra
  // pass. Clearing the flag lets the next change book its own.
  m_renderScheduled = false;
  render();
}

void WorkSessionScreen::sendNow() {
  // Enter and the send buttons all come through here. While a turn runs the call does nothing and
  // the typed text stays in the field.
  if (m_state->_running()) return;
  // A question group that this turn brings takes the keyboard from the composer it hides.
  m_focusNextQuestion = true;
  // The focus flag set above outlives this call: it waits until renderQuestions finds a usable
  // card, however long the turn takes.
  run(m_state->composer()._send());
}

// ---- Building the normal layout.

void WorkSessionScreen::buildNormal() {
  // All parts are made once, and later renders mainly show, hide and refill them. From left to
  // right the row holds history, divider, main column and file panel. Keeping the main column in
  // place lets typed text, folds and scroll positions survive a change of width.
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  m_root = row;
  m_historyPanel = new WorkHistoryPanel(*m_state, QStringLiteral("工作"), {}, this);
  m_historyPanel->setFixedWidth(kHistoryWidth);
  kit::setStyleRole(m_historyPanel, QStringLiteral("surface-low"));
  row->addWidget(m_historyPanel);
  m_historyDivider = new QFrame(this);
  m_historyDivider->setFrameShape(QFrame::VLine);
  m_historyDivider->setFixedWidth(kit::tokens::kDividerThickness);
  row->addWidget(m_historyDivider);

  m_main = new QWidget(this);
  m_main->setObjectName(QStringLiteral("work-session-stable-content"));
  auto *column = new QVBoxLayout(m_main);
  column->setContentsMargins(0, 0, 0, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace6);
  column->addWidget(buildDeliveryHeader(m_main));
  m_advancedRow = new QWidget(m_main);
  m_advancedRow->setObjectName(QStringLiteral("material-advanced-options"));
  auto *advanced = new QHBoxLayout(m_advancedRow);
  advanced->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, 0);
  advanced->addWidget(new QLabel(QStringLiteral("文档编制"), m_advancedRow));
  // This second mode selector exists because the automatic mode hides the ordinary header with its
  // own selector; here it is reached through the options button.
  m_advancedMode = modeSelector(m_advancedModeFace, *m_state, m_advancedRow);
  advanced->addWidget(m_advancedMode);
  advanced->addStretch(1);
  column->addWidget(m_advancedRow);
  column->addWidget(buildHeaderRow(m_main));
  m_progress = busyLine(m_main);
  m_progress->setObjectName(QStringLiteral("work-progress"));
  column->addWidget(m_progress);

  m_notice = noticeRow(16, m_main, m_noticeText, m_continue);
  connect(m_continue, &QPushButton::clicked, this, [this] { run(m_state->composer()._continueWork()); });
  column->addWidget(m_notice);

  // The permission cards sit outside the stacked content below, so a waiting request stays in
  // sight whichever page is shown.
  m_permissionScroll = scrollColumn(QStringLiteral("work-permissions"), m_permissionColumn, m_main);
  column->addWidget(m_permissionScroll);

  auto *contentHost = new QWidget(m_main);
  auto *centre = new QHBoxLayout(contentHost);
  centre->setContentsMargins(0, 0, 0, 0);
  auto *contentBox = new QWidget(contentHost);
  contentBox->setMaximumWidth(kContentMaxWidth);
  // The stack holds four pages: workflow, conversation, empty text and archive result.
  // renderContent picks exactly one on each pass.
  m_content = new QStackedLayout(contentBox);
  centre->addWidget(contentBox, 1);
  column->addWidget(contentHost, 1);

  // Workflow.
  m_workflowScroll = scrollColumn(QStringLiteral("work-workflow"), m_workflowColumn, contentBox);
  WorkWorkflowActions actions;
  actions.onPickMaterials = [this] { run(m_state->materials()._pickFiles()); };
  actions.onDownload = [this](Json file) { run(m_state->outputs().downloadFile(std::move(file))); };
  actions.onPreview = [this](Json file) { run(m_state->outputs()._previewFile(std::move(file))); };
  actions.canPreview = [](Json file) { return canPreviewWorkOutput(workFilePath(file)); };
  // The panel awaits this task, so it can tell when saving has ended. The result of _saveForm is
  // dropped here because the hook's type carries none.
  actions.onSaveForm = [this](QString stepId, Json values) -> QCoro::Task<> {
    (void)co_await m_state->workflow()._saveForm(stepId, values);
  };
  actions.loadTable = [this](QString stepId, QString path, qint64 offset, std::optional<QString> sha) -> QCoro::Task<Json> {
    // Service and session are copied before the wait, so the request keeps its service alive and
    // stays with the session it was asked for, even if the user opens another one meanwhile.
    const auto service = m_state->params().service;
    const auto session = m_state->sessionId();
    // A table belongs to a saved session. Without one the panel gets an exception with a text it
    // can show, and renderContent sets hasTable from the same condition.
    if (!session) throw WorkRequestException(QStringLiteral("当前工作设备不支持在线表格，请下载成果"));
    co_return co_await service->table(*session, stepId, path, offset, sha);
  };
  actions.onFormDirty = [this](const QString &stepId, bool dirty) { m_state->workflow().setFormDirty(stepId, dirty); };
  m_workflow = new WorkWorkflowPanel(actions, m_workflowScroll->widget());
  m_workflowColumn->addWidget(m_workflow);
  m_chatSection = new WorkExpander(QStringLiteral("对话与执行记录"), QString(), m_workflowScroll->widget());
  m_workflowColumn->addWidget(m_chatSection);
  m_workflowColumn->addStretch(1);
  m_content->addWidget(m_workflowScroll);

  // Conversation.
  m_conversationScroll = scrollColumn(QStringLiteral("dialogue-messages"), m_conversationColumn, contentBox);
  QWidget *conversation = m_conversationScroll->widget();
  m_questionBox = new QWidget(conversation);
  m_questionColumn = new QVBoxLayout(m_questionBox);
  m_questionColumn->setContentsMargins(0, 0, 0, 0);
  m_conversationColumn->addWidget(m_questionBox);
  m_questionHistory = new WorkExpander(QStringLiteral("查看对话记录"), QString(), conversation);
  m_conversationColumn->addWidget(m_questionHistory);
  m_reportCard = new QWidget(conversation);
  m_reportCard->setObjectName(QStringLiteral("work-report-results"));
  m_reportColumn = new QVBoxLayout(m_reportCard);
  m_reportColumn->setContentsMargins(0, 0, 0, 0);
  m_conversationColumn->addWidget(m_reportCard);
  m_conversationMessagesHost = new QWidget(conversation);
  m_conversationMessagesLayout = new QVBoxLayout(m_conversationMessagesHost);
  m_conversationMessagesLayout->setContentsMargins(0, 0, 0, 0);
  // There is a single message list for the whole normal layout. placeMessages moves it between
  // this host, the workflow's chat section, the question history and the report history, so its
  // rows and their unfolded parts exist only once.
  m_messages = new WorkMessageList(m_conversationMessagesHost);
  m_messages->setObjectName(QStringLiteral("work-messages"));
  m_conversationMessagesLayout->addWidget(m_messages);
  m_conversationColumn->addWidget(m_conversationMessagesHost);
  m_outputs = new WorkFileList(conversation);
  m_outputs->setObjectName(QStringLiteral("dialogue-outputs"));
  connect(m_outputs, &WorkFileList::action, this,
          [this](const QString &key, const QString &what) { onFileAction(m_outputs, key, what); });
  m_conversationColumn->addWidget(m_outputs);
  m_conversationColumn->addStretch(1);
  m_content->addWidget(m_conversationScroll);
  m_newContent = new kit::Button(QStringLiteral("有新消息"), kit::ButtonVariant::Tonal, m_main);
  m_newContent->setObjectName(QStringLiteral("work-new-content"));
  m_newContent->hide();
  connect(m_newContent, &QPushButton::clicked, this, [this] {
    m_newContent->hide();
    // Jumping to the end also starts the automatic following again, because updateMessages follows
    // new messages whenever the bar stands at its end.
    m_conversationScroll->verticalScrollBar()->setValue(m_conversationScroll->verticalScrollBar()->maximum());
  });
  connect(m_conversationScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // Within 4 px of the end counts as the end, the same tolerance updateMessages uses. With a
    // maximum of 1000 a value of 996 hides the button and 995 leaves it.
    if (value >= m_conversationScroll->verticalScrollBar()->maximum() - 4) m_newContent->hide();
  });

  // Empty.
  m_empty = new QLabel(contentBox);
  m_empty->setObjectName(QStringLiteral("work-empty"));
  m_empty->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(m_empty, kit::TextRole::HeadlineSmall);
  m_content->addWidget(m_empty);

  // Archive result panel.
  QVBoxLayout *archive = nullptr;
  m_archiveScroll = scrollColumn(QStringLiteral("archive-result-list"), archive, contentBox);
  m_archiveStatus = wrapped(QString(), m_archiveScroll->widget(), QStringLiteral("archive-work-delivery-status"));
  kit::setTextStyle(m_archiveStatus, kit::TextRole::TitleSmall);
  archive->addWidget(m_archiveStatus);
  // The review card is inserted into this host by renderReview. The host gives it a fixed place
  // between the status line and the answer, whether or not a review exists.
  m_archiveReviewHost = new QWidget(m_archiveScroll->widget());
  m_archiveReviewLayout = new QVBoxLayout(m_archiveReviewHost);
  m_archiveReviewLayout->setContentsMargins(0, 0, 0, 0);
  archive->addWidget(m_archiveReviewHost);
  m_archiveBody = new kit::StreamingTextView(m_archiveScroll->widget());
  m_archiveBody->setObjectName(QStringLiteral("archive-result-body"));
  archive->addWidget(m_archiveBody);
  m_archiveList = new WorkFileList(m_archiveScroll->widget());
  m_archiveList->setObjectName(QStringLiteral("archive-result-files"));
  connect(m_archiveList, &WorkFileList::action, this,
          [this](const QString &key, const QString &what) { onFileAction(m_archiveList, key, what); });
  archive->addWidget(m_archiveList);
  archive->addStretch(1);
  m_content->addWidget(m_archiveScroll);

  column->addWidget(m_newContent, 0, Qt::AlignHCenter);

  // Deliverables strip.
  m_deliverables = new QScrollArea(m_main);
  m_deliverables->setObjectName(QStringLiteral("business-dialogue-deliverables"));
  m_deliverables->setWidgetResizable(true);
  m_deliverables->setFrameShape(QFrame::NoFrame);
  m_deliverables->setMaximumHeight(kit::tokens::kWorkSessionDeliverablesMaxHeight);
  m_deliverablesList = new WorkFileList(m_deliverables);
  m_deliverablesList->setObjectName(QStringLiteral("business-dialogue-deliverables-list"));
  m_deliverables->setWidget(m_deliverablesList);
  connect(m_deliverablesList, &WorkFileList::action, this,
          [this](const QString &key, const QString &what) { onFileAction(m_deliverablesList, key, what); });
  column->addWidget(m_deliverables);

  auto *composerHost = new QWidget(m_main);
  auto *composerRow = new QHBoxLayout(composerHost);
  composerRow->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, 0);
  QWidget *composer = buildComposer(composerHost);
  composer->setMaximumWidth(kContentMaxWidth);
  composerRow->addWidget(composer, 1);
  column->addWidget(composerHost);
  row->addWidget(m_main, 1);

  m_filePanel = new QWidget(this);
  m_filePanel->setObjectName(QStringLiteral("work-file-panel"));
  m_filePanel->setFixedWidth(kFilePanelWidth);
  auto *panel = new QVBoxLayout(m_filePanel);
  panel->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace8);
  auto *heading = new QLabel(QStringLiteral("工作文件"), m_filePanel);
  kit::setTextStyle(heading, kit::TextRole::TitleMedium);
  panel->addWidget(heading);
  m_filePanelEmpty = new QLabel(QStringLiteral("暂无可交付文件"), m_filePanel);
  m_filePanelEmpty->setAlignment(Qt::AlignCenter);
  panel->addWidget(m_filePanelEmpty, 1);
  auto *fileScroll = new QScrollArea(m_filePanel);
  fileScroll->setWidgetResizable(true);
  fileScroll->setFrameShape(QFrame::NoFrame);
  m_filePanelList = new WorkFileList(fileScroll);
  m_filePanelList->setObjectName(QStringLiteral("work-file-panel-list"));
  fileScroll->setWidget(m_filePanelList);
  panel->addWidget(fileScroll, 1);
  connect(m_filePanelList, &WorkFileList::action, this,
          [this](const QString &key, const QString &what) { onFileAction(m_filePanelList, key, what); });
  row->addWidget(m_filePanel);
}

QWidget *WorkSessionScreen::buildDeliveryHeader(QWidget *parent) {
  m_deliveryHeader = new QWidget(parent);
  m_deliveryHeader->setObjectName(QStringLiteral("material-delivery-header"));
  auto *row = new QHBoxLayout(m_deliveryHeader);
  row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8, 0);
  m_deliveryBack = toolButton(QStringLiteral("返回"), QStringLiteral("返回企业管理"), QStringLiteral("material-return-source"),
                              m_deliveryHeader);
  connect(m_deliveryBack, &QToolButton::clicked, this, [this] {
    // The callback is looked up at the click and not captured, since updateParams() can replace it
    // while the button lives. The button shows only while a callback is set.
    if (m_state->params().onReturnToSource) m_state->params().onReturnToSource();
  });
  row->addWidget(m_deliveryBack);
  m_deliveryTitle = new QLabel(m_deliveryHeader);
  m_deliveryTitle->setObjectName(QStringLiteral("material-title"));
  kit::setTextStyle(m_deliveryTitle, kit::TextRole::TitleMedium);
  m_deliveryTitle->setMinimumWidth(kit::tokens::kWorkSessionDeliveryTitleMinWidth);
  row->addWidget(m_deliveryTitle, 1);
  m_deliveryHistory = toolButton(QStringLiteral("查看历史"), QStringLiteral("查看历史"), QStringLiteral("material-history"),
                                 m_deliveryHeader);
  connect(m_deliveryHistory, &QToolButton::clicked, this, [this] { m_state->history()._openHistory(); });
  row->addWidget(m_deliveryHistory);
  m_deliveryOptions = toolButton(QStringLiteral("选项"), QStringLiteral("高级选项"), QStringLiteral("material-options"),
                                 m_deliveryHeader);
  m_deliveryOptions->setCheckable(true);
  // A checkable button flips itself when clicked, but the open or closed state lives in the
  // workflow state. renderHeader sets the check mark from there, so the two agree again after each
  // pass.
  connect(m_deliveryOptions, &QToolButton::clicked, this, [this] { m_state->workflow().toggleAdvancedOptions(); });
  row->addWidget(m_deliveryOptions);
  return m_deliveryHeader;
}

QWidget *WorkSessionScreen::buildHeaderRow(QWidget *parent) {
  m_headerRow = new QWidget(parent);
  m_headerRow->setObjectName(QStringLiteral("work-header"));
  auto *row = new QHBoxLayout(m_headerRow);
  row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8, 0);
  row->setSpacing(kit::tokens::kSpace4);
  m_navigation = toolButton(QStringLiteral("导航"), QStringLiteral("导航"), QStringLiteral("work-navigation"), m_headerRow);
  connect(m_navigation, &QToolButton::clicked, this, [this] {
    if (m_state->params().onOpenNavigation) m_state->params().onOpenNavigation();
  });
  row->addWidget(m_navigation);
  m_historyButton = toolButton(QStringLiteral("历史"), QStringLiteral("智能工作与历史"), QStringLiteral("work-history"), m_headerRow);
  connect(m_historyButton, &QToolButton::clicked, this, [this] { m_state->history()._openHistory(); });
  row->addWidget(m_historyButton);
  m_title = new QLabel(m_headerRow);
  m_title->setObjectName(QStringLiteral("work-title"));
  QFont title = kit::Theme::current().font(kit::TextRole::TitleLarge);
  title.setPixelSize(18);
  title.setBold(true);
  m_title->setFont(title);
  row->addWidget(m_title);
  m_modeSelector = modeSelector(m_modeFace, *m_state, m_headerRow);
  row->addWidget(m_modeSelector, 1, Qt::AlignLeft);
  m_location = new WorkLocationButton(QStringLiteral("云端"), m_headerRow);
  m_location->setObjectName(QStringLiteral("work-location"));
  row->addWidget(m_location);
  m_refresh = toolButton(QStringLiteral("刷新"), QStringLiteral("刷新会话"), QStringLiteral("work-refresh"), m_headerRow);
  connect(m_refresh, &QToolButton::clicked, this, [this] { run(m_state->_load()); });
  row->addWidget(m_refresh);
  m_filesToggle = toolButton(QStringLiteral("文件"), QStringLiteral("工作文件"), QStringLiteral("work-files-toggle"), m_headerRow);
  // The width is judged at the click, because the window can have been resized since the button
  // was made.
  connect(m_filesToggle, &QToolButton::clicked, this, [this] { run(m_state->outputs()._openFiles(isWide())); });
  row->addWidget(m_filesToggle);
  m_detailsButton = toolButton(QStringLiteral("详情"), QStringLiteral("过程与操作详情"), QStringLiteral("archive-work-details"),
                               m_headerRow);
  connect(m_detailsButton, &QToolButton::clicked, this, [this] { run(openArchiveDetails()); });
  row->addWidget(m_detailsButton);
  m_more = new kit::AppPopupMenuButton(m_headerRow);
  m_more->setObjectName(QStringLiteral("work-session-actions"));
  m_more->setIcon(kit::Icon::MoreVert);
  m_more->setTooltip(QStringLiteral("更多操作"));
  // In a narrow header this menu stands in for the refresh and location controls that renderHeader
  // hides there. The entries are made afresh for each opening, so refresh is greyed out while
  // loading; the location entry is shown but can't be chosen.
  m_more->setItemBuilder([this] {
    return QList<kit::AppPopupMenuEntry>{
        [&] {
          auto entry = kit::AppPopupMenuEntry::item(QStringLiteral("refresh"), QStringLiteral("刷新会话"));
          entry.enabled = !m_state->loading();
          return entry;
        }(),
        [] {
          auto entry = kit::AppPopupMenuEntry::item(QStringLiteral("location"), QStringLiteral("切换工作位置"));
          entry.enabled = false;
          return entry;
        }()};
  });
  connect(m_more, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (value.toString() == u"refresh") run(m_state->_load());
  });
  row->addWidget(m_more);
  return m_headerRow;
}

QWidget *WorkSessionScreen::buildComposer(QWidget *parent) {
  m_composer = new QFrame(parent);
  m_composer->setObjectName(QStringLiteral("work-composer"));
  kit::setStyleRole(m_composer, QStringLiteral("outlined-card"));
  auto *column = new QVBoxLayout(m_composer);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace6);

  m_boundStrip = new QWidget(m_composer);
  m_boundStrip->setObjectName(QStringLiteral("work-bound-materials"));
  auto *strip = new QHBoxLayout(m_boundStrip);
  strip->setContentsMargins(0, 0, 0, 0);
  m_boundLabel = new QLabel(m_boundStrip);
  kit::setTextStyle(m_boundLabel, kit::TextRole::LabelSmall);
  strip->addWidget(m_boundLabel);
  auto *chipScroll = new QScrollArea(m_boundStrip);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setWidgetResizable(true);
  chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipScroll->setFixedHeight(kit::tokens::kWorkSessionChipScrollHeight);
  auto *chips = new QWidget(chipScroll);
  m_boundChips = new QHBoxLayout(chips);
  m_boundChips->setContentsMargins(0, 0, 0, 0);
  // The stretch must stay the last item. renderComposer clears chips while more than one item is
  // left and inserts new ones in front of it, which keeps them to the left and in order.
  m_boundChips->addStretch(1);
  chipScroll->setWidget(chips);
  strip->addWidget(chipScroll, 1);
  column->addWidget(m_boundStrip);

  m_archivedNotice = new QWidget(m_composer);
  m_archivedNotice->setObjectName(QStringLiteral("work-archived-notice"));
  auto *archived = new QHBoxLayout(m_archivedNotice);
  archived->setContentsMargins(0, 0, 0, 0);
  archived->addWidget(new QLabel(QStringLiteral("已归档，仅可查看"), m_archivedNotice), 1);
  m_restoreSession = new kit::Button(QStringLiteral("恢复"), kit::ButtonVariant::Text, m_archivedNotice);
  m_restoreSession->setObjectName(QStringLiteral("work-restore-session"));
  // Restoring the session and restoring its project are separate requests with a button each.
  // renderComposer shows the one that fits what is archived.
  connect(m_restoreSession, &QPushButton::clicked, this, [this] { run(m_state->history().restoreArchivedSession()); });
  archived->addWidget(m_restoreSession);
  m_restoreProject = new kit::Button(QStringLiteral("恢复项目"), kit::ButtonVariant::Text, m_archivedNotice);
  m_restoreProject->setObjectName(QStringLiteral("work-restore-project"));
  connect(m_restoreProject, &QPushButton::clicked, this, [this] { run(m_state->history().restoreArchivedProject()); });
  archived->addWidget(m_restoreProject);
  column->addWidget(m_archivedNotice);

  m_inputQueue = new DialogueInputQueue(m_composer);
  m_inputQueue->setObjectName(QStringLiteral("work-input-queue"));
  connect(m_inputQueue, &DialogueInputQueue::removeRequested, this,
          [this](const QString &key) { m_state->materials().removeDialogueInput(key); });
  connect(m_inputQueue, &DialogueInputQueue::retryRequested, this,
          [this] { run(m_state->materials().retryDialogueInputs()); });
  column->addWidget(m_inputQueue);

  m_pickedChips = new QWidget(m_composer);
  m_pickedChips->setObjectName(QStringLiteral("work-picked-files"));
  // The layout installs itself on the widget given to it and is owned by it, so no pointer is
  // kept; renderComposer reaches it through layout().
  new kit::FlowLayout(m_pickedChips, 6, 6);
  column->addWidget(m_pickedChips);
  m_pendingFiles = new QLabel(m_composer);
  m_pendingFiles->setObjectName(QStringLiteral("archive-work-selected-materials"));
  column->addWidget(m_pendingFiles);

  auto *edit = new ComposerEdit(m_composer, [this] { sendNow(); });
  // The member has the general type, but renderComposer casts it back to ComposerEdit to set the
  // line limit. Whatever is stored here must therefore be a ComposerEdit.
  m_input = edit;
  m_input->setObjectName(QStringLiteral("work-text-input"));
  m_input->setAccessibleName(QStringLiteral("输入任务"));
  QFont font = kit::Theme::current().font(kit::TextRole::BodyLarge);
  font.setPixelSize(15);
  m_input->setFont(font);
  // A task typed and not sent is asked about by every way out of the window. The dialogue keeps
  // its own draft across restarts; the other modes keep it on this computer until it goes out.
  auto *unsaved = new kit::UnsavedInputGuard(m_input, m_context.activity());
  const WorkSessionScreenParams &opened = m_state->params();
  if (!opened.dialogueMode && !opened.autoSubmit) {
    // The first callback produces what is kept on this computer, the second puts it back. Both
    // speak JSON with one "text" key, so the two have to change together.
    unsaved->setLocalCopy(
        {QStringLiteral("work-question"), [this] { return Json{{"text", m_input->toPlainText().toStdString()}}; },
         [this](const Json &kept) {
           const QString text = json::textOf(kept.is_object() && kept.contains("text") ? kept["text"] : Json());
           // Kept text goes in only while the field is blank, so it can't overwrite a prompt the
           // screen was opened with or something already typed. Kept data of another shape reads
           // as empty and changes nothing.
           if (m_input->toPlainText().trimmed().isEmpty() && !text.isEmpty()) m_input->setPlainText(text);
         }});
  }
  connect(m_input, &QTextEdit::textChanged, this, [this, unsaved] {
    if (!m_settingInput) m_state->composer().setInput(m_input->toPlainText());
    const QString text = m_input->toPlainText();
    // A prompt the screen was given isn't the user's own work: left untouched it doesn't count as
    // unsaved, and neither do blanks. With the prompt "A", the text "A" gives false and "A!" gives
    // true. This runs for texts set by the state too, so a field cleared after sending stops
    // warning.
    unsaved->setUnsaved(!text.trimmed().isEmpty() && text != m_state->params().prompt.value_or(QString()));
  });
  column->addWidget(m_input);

  auto *actions = new QHBoxLayout;
  actions->setSpacing(kit::tokens::kSpace4);
  // This menu and the plain button further down share one object name but never show together: the
  // menu belongs to dialogue mode and the button to the other modes.
  m_materialsMenu = new kit::AppPopupMenuButton(m_composer);
  m_materialsMenu->setObjectName(QStringLiteral("work-pick-materials"));
  m_materialsMenu->setTooltip(QStringLiteral("添加图片或文件"));
  auto *clip = new QLabel(QStringLiteral("添加资料"), m_materialsMenu);
  clip->setMinimumSize(kit::tokens::kWorkSessionClipMinWidth, kit::tokens::kWorkSessionClipMinHeight);
  clip->setAlignment(Qt::AlignCenter);
  m_materialsMenu->setChild(clip);
  m_materialsMenu->setItemBuilder([] {
    return QList<kit::AppPopupMenuEntry>{
        kit::AppPopupMenuEntry::item(QStringLiteral("files"), QStringLiteral("选择图片或文件"), {}, QStringLiteral("work-pick-files")),
        kit::AppPopupMenuEntry::item(QStringLiteral("folder"), QStringLiteral("选择文件夹"), {}, QStringLiteral("work-pick-folder"))};
  });
  connect(m_materialsMenu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    // Only "folder" asks for a folder; the one other entry means single files. Both go through the
    // same picking step, which differs by this flag alone.
    run(m_state->materials()._pickDialogueFiles(value.toString() == u"folder"));
  });
  actions->addWidget(m_materialsMenu);
  m_attach = toolButton(QStringLiteral("资料"), QStringLiteral("选择云端材料"), QStringLiteral("work-pick-materials"), m_composer);
  connect(m_attach, &QToolButton::clicked, this, [this] { run(m_state->materials()._pickFiles()); });
  actions->addWidget(m_attach);
  m_answeringLabel = new QLabel(QStringLiteral("补充资料"), m_composer);
  m_answeringLabel->setObjectName(QStringLiteral("work-answering-label"));
  actions->addWidget(m_answeringLabel);
  m_skillMenu = new kit::AppPopupMenuButton(m_composer);
  m_skillMenu->setObjectName(QStringLiteral("dialogue-tools"));
  m_skillMenu->setTooltip(QStringLiteral("选择工具"));
  m_skillMenuFace = new QLabel(m_skillMenu);
  m_skillMenuFace->setMinimumHeight(kit::tokens::kWorkSessionSkillMenuFaceMinHeight);
  m_skillMenuFace->setMaximumWidth(kit::tokens::kWorkSessionSkillMenuFaceMaxWidth);
  m_skillMenu->setChild(m_skillMenuFace);
  m_skillMenu->setMenuConstraints({192, 360, 48, 400});
  m_skillMenu->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    const auto selected = m_state->workflow()._selectedSkillKey();
    // The empty value stands for automatic choice and is ticked when no skill is selected. It
    // travels to chooseSkill() like any key, so clearing a choice needs no path of its own.
    entries.append(kit::AppPopupMenuEntry::checkedItem(QString(), !selected, QStringLiteral("自动选择")));
    for (const Json &skill : m_state->workflow().skills()) {
      // A skill whose name is missing or not a text has nothing to be called by and is left out.
      // renderComposer filters the dropdown in the same way, so both choosers offer the same
      // skills.
      if (!json::find(skill, "name") || !json::find(skill, "name")->is_string()) continue;
      const QString key = workSkillKey(skill);
      entries.append(kit::AppPopupMenuEntry::checkedItem(key, selected == key, workSkillLabel(skill), {},
                                                         QStringLiteral("dialogue-tool:") + key));
    }
    return entries;
  });
  connect(m_skillMenu, &kit::AppPopupMenuButton::selected, this,
          [this](const QVariant &value) { m_state->workflow().chooseSkill(value.toString()); });
  actions->addWidget(m_skillMenu);
  m_skillPicker = new kit::AppDropdownButton(m_composer);
  m_skillPicker->setObjectName(QStringLiteral("work-skill-picker"));
  m_skillPicker->setAccessibleName(QStringLiteral("技能"));
  m_skillPicker->setDense(true);
  m_skillPicker->setMaximumWidth(kit::tokens::kWorkSessionSkillPickerMaxWidth);
  actions->addWidget(m_skillPicker);
  actions->addSpacing(12);
  actions->addStretch(1);
  m_runStatus = new QLabel(m_composer);
  m_runStatus->setObjectName(QStringLiteral("work-run-status"));
  QFont small = m_runStatus->font();
  small.setPixelSize(11);
  m_runStatus->setFont(small);
  actions->addWidget(m_runStatus);
  m_stop = actionButton(QStringLiteral("停止"), kit::ButtonVariant::Outlined, QStringLiteral("work-stop"), m_composer);
  connect(m_stop, &QPushButton::clicked, this, [this] { run(m_state->composer().stop()); });
  actions->addWidget(m_stop);
  m_send = actionButton(QStringLiteral("发送"), kit::ButtonVariant::Filled, QStringLiteral("work-send"), m_composer);
  connect(m_send, &QPushButton::clicked, this, [this] { sendNow(); });
  actions->addWidget(m_send);
  column->addLayout(actions);
  return m_composer;
}

// ---- Rendering.

void WorkSessionScreen::render() {
  // The state closed the history (a new service or scope): its sheet goes too.
  if (m_historySheetPanel && !m_state->history().historyOpen()) kit::BottomSheet::close(m_historySheetPanel);
  // The compact layout has widgets of its own and none of those used below, so the pass has to
  // leave here before it touches them.
  if (m_state->params().compactArchive) {
    renderCompact();
    return;
  }
  // The keyboard of an answered (or refused) group goes back to the composer once it shows again.
  const bool answering = m_state->approvals()._answeringQuestion();
  // Only the step from answering to not answering asks for the focus. The wish is kept in a flag
  // because the composer can still be hidden or disabled in this pass.
  if (m_wasAnswering && !answering) m_refocusComposer = true;
  m_wasAnswering = answering;
  renderHeader();
  renderNotice();
  renderPermissions(m_permissionColumn, m_permissionCards);
  m_permissionScroll->setVisible(!m_state->approvals().permissions().isEmpty());
  // The requests may take 38 % of the window's height, 380 px of 1000, but not less than the
  // floor, so a low window still shows a usable part of a card. Anything beyond scrolls.
  m_permissionScroll->setMaximumHeight(std::max(kit::tokens::kWorkSessionPermissionScrollMaxHeightFloor,
                                                int((window() ? window()->height() : height()) * 0.38)));
  // The order of these calls matters. renderContent asks the message list how many rows it has, so
  // the messages are filled first. renderOutputs asks which page is current, so the page is chosen
  // before it.
  updateMessages();
  renderContent();
  renderOutputs();
  renderComposer();
  renderFilePanel();
  // The column and an open sheet are separate panels over one history state. Both are drawn, so a
  // tick or an archive request made in one is right in the other.
  if (m_historyPanel) m_historyPanel->render();
  if (m_historySheetPanel) m_historySheetPanel->render();
  if (m_refocusComposer && m_input && m_input->isVisibleTo(this) && m_input->isEnabled()) {
    // The wish is used up even when the focus is left alone because the user is typing elsewhere.
    // Otherwise a later render would take the keyboard away long after the answer.
    m_refocusComposer = false;
    QWidget *focused = QApplication::focusWidget();
    // Unless the user is typing somewhere else meanwhile (the list's search, a member chat).
    const bool typing = qobject_cast<QLineEdit *>(focused) || qobject_cast<QTextEdit *>(focused) ||
                        qobject_cast<QPlainTextEdit *>(focused);
    if (!typing) m_input->setFocus(Qt::OtherFocusReason);
  }
}

void WorkSessionScreen::renderHeader() {
  const auto &p = m_state->params();
  const bool wide = isWide();
  const bool compact = isCompact();
  m_historyPanel->setVisible(wide);
  m_historyDivider->setVisible(wide);
  // At most one of the two headers shows: the delivery header for automatic work, the ordinary one
  // when the mode is neither automatic nor dialogue. In dialogue mode both are hidden.
  m_deliveryHeader->setVisible(p.autoSubmit && !p.dialogueMode);
  m_deliveryBack->setVisible(bool(p.onReturnToSource));
  m_deliveryTitle->setText(p.title.value_or(QStringLiteral("材料编制")));
  m_deliveryHistory->setText(compact ? QStringLiteral("历史") : QStringLiteral("查看历史"));
  m_deliveryOptions->setChecked(m_state->workflow().advancedOptionsOpen());
  m_advancedRow->setVisible(p.autoSubmit && !p.dialogueMode && m_state->workflow().advancedOptionsOpen());
  renderModeSelector(m_advancedMode, m_advancedModeFace, *m_state);
  m_headerRow->setVisible(!p.autoSubmit && !p.dialogueMode);
  // The navigation button is for the narrow page that stands alone. It stays visible but greyed
  // out when no navigation callback was given.
  m_navigation->setVisible(!wide && !p.embedded);
  m_navigation->setEnabled(bool(p.onOpenNavigation));
  m_historyButton->setVisible(!wide);
  m_title->setVisible(!compact);
  m_title->setText(p.embedded ? QStringLiteral("档案需求与交付") : QStringLiteral("工作"));
  renderModeSelector(m_modeSelector, m_modeFace, *m_state);
  m_location->setVisible(!compact);
  m_location->setMaximumWidth(wide ? kit::tokens::kWorkSessionLocationMaxWidth
                                   : kit::tokens::kWorkSessionLocationCompactMaxWidth);
  m_refresh->setVisible(!compact);
  m_refresh->setEnabled(!m_state->loading());
  m_filesToggle->setEnabled(!m_state->loading());
  m_detailsButton->setVisible(p.embedded);
  m_more->setVisible(compact);
  m_progress->setVisible(m_state->loading());
}

void WorkSessionScreen::renderNotice() {
  const auto notice = m_state->_notice();
  m_notice->setVisible(notice.has_value());
  m_noticeText->setText(notice.value_or(QString()));
  // The button sits inside the notice row, so it can be seen only together with a notice, even
  // when continuing is possible without one.
  m_continue->setVisible(m_state->composer()._canContinue());
}

void WorkSessionScreen::renderPermissions(QVBoxLayout *into, QHash<QString, WorkPermissionCard *> &cards) {
  // The pass has two halves: cards are added for new ids, then cards are dropped whose id is no
  // longer listed. Cards in both lists are left alone, which keeps their unfolded details. The
  // caller hands in the column and its own card table, because the two layouts keep separate sets.
  QStringList ids;
  for (const Json &permission : m_state->approvals().permissions()) {
    const QString id = workText(permission, "id");
    ids << id;
    if (!cards.contains(id)) {
      auto *card = new WorkPermissionCard(*m_state, permission, into->parentWidget());
      cards.insert(id, card);
      into->addWidget(card);
    }
  }
  for (auto it = cards.begin(); it != cards.end();) {
    if (!ids.contains(it.key())) {
      // The render can follow from a click on a button inside this very card, so the card is
      // deleted later and not at once. erase() returns the next entry, which is why this branch
      // doesn't step the iterator.
      it.value()->deleteLater();
      it = cards.erase(it);
    } else {
      // Cards made in the first loop pass through here as well, so a new card appears with its
      // buttons already locked if a request is running.
      it.value()->setBusy(m_state->loading());
      ++it;
    }
  }
}

void WorkSessionScreen::updateMessages(bool showReasoning) {
  WorkMessageListModel *model = m_messages->messages();
  model->setShowReasoning(showReasoning);
  // The key ties the rows' stored state to the session. Without a session it is empty, and it is
  // set before the entries so that these are read under the right one.
  model->setStateKey(m_state->sessionId().value_or(QString()));
  const int before = model->rowCount();
  // The conversation follows new messages only while the reader is at its end.
  QScrollBar *bar = m_conversationScroll ? m_conversationScroll->verticalScrollBar() : nullptr;
  // This is measured before the entries change, since new rows raise the maximum and a reader who
  // was at the end would then seem to be further up.
  const bool atEnd = bar != nullptr && bar->value() >= bar->maximum() - 4;
  model->setEntries(
      m_messageViews.views(m_state->messages(), m_state->outputs().files(), m_state->params().dialogueMode));
  // Only a rise in the number of rows counts as new messages. The first filling, from zero rows,
  // goes to the end regardless, so an opened conversation starts at its latest message.
  if (bar != nullptr && model->rowCount() > before && (atEnd || before == 0)) {
    QPointer<QScrollBar> follow(bar);
    // The scroll bar learns its new maximum only after the layout has run. Jumping right away
    // would stop at the old end, so the jump waits for the next turn.
    QTimer::singleShot(0, this, [follow] {
      if (follow) follow->setValue(follow->maximum());
    });
  } else if (bar != nullptr && model->rowCount() > before && m_newContent) {
    // The reader is further up: the place stays, a button offers the new messages.
    m_newContent->show();
  }
}

void WorkSessionScreen::placeMessages(QWidget *container, QVBoxLayout *layout, int index) {
  // A list that is already in place isn't touched, because moving it hides it and costs a new
  // layout on every render.
  if (m_messages->parentWidget() == container) return;
  // The list is taken out of its old layout before it changes parent, so that layout doesn't go on
  // managing a widget that belongs elsewhere.
  if (QWidget *old = m_messages->parentWidget(); old && old->layout()) old->layout()->removeWidget(m_messages);
  m_messages->setParent(container);
  if (index < 0) {
    layout->addWidget(m_messages);
  } else {
    layout->insertWidget(index, m_messages);
  }
  // Qt hides a widget when it gets a new parent, so it has to be shown again.
  m_messages->show();
}

void WorkSessionScreen::renderContent() {
  const auto &p = m_state->params();
  const bool hasMessages = m_messages->messages()->rowCount() > 0;
  // The pages are tried in a fixed order. Workflow steps win outside dialogue mode. Next comes the
  // conversation, always in dialogue mode and otherwise unless the work is embedded or a document
  // delivery. What is left shows the archive result: for example an embedded page without steps.
  const bool workflow = !m_state->workflow().workflowSteps().isEmpty() && !p.dialogueMode;
  const bool conversation = p.dialogueMode || (!p.embedded && !m_state->workflow()._isDocumentDelivery());
  if (workflow) {
    m_content->setCurrentWidget(m_workflowScroll);
    WorkWorkflowInputs inputs;
    inputs.steps = m_state->workflow().workflowSteps();
    inputs.materials = m_state->materials().boundInputs();
    inputs.files = m_state->outputs().files();
    // A review brings its own files and these replace the session's list entirely. The list is
    // cleared first, so a review without files shows none instead of falling back to the ordinary
    // outputs. Entries that aren't objects are passed over.
    if (m_state->workflow().reviewResult()) {
      inputs.files.clear();
      if (const Json *files = field(*m_state->workflow().reviewResult(), "files"); files && files->is_array()) {
        for (const Json &file : *files) {
          if (file.is_object()) inputs.files.append(file);
        }
      }
      if (const Json *result = field(*m_state->workflow().reviewResult(), "result"); result && result->is_object())
        inputs.result = *result;
    }
    inputs.finalText = m_state->_latestFinalBody();
    inputs.running = m_state->_running();
    inputs.enabled = !m_state->archived() && !m_state->workspaceArchived() && !m_state->loading() && !m_state->closing();
    inputs.formValues = m_state->workflow().formValues();
    inputs.formRevision = m_state->workflow().formRevision();
    inputs.panelId = m_state->workflow().takeWorkflowPanelId();
    inputs.hasTable = m_state->sessionId().has_value();
    // Everything the panel shows is written into one JSON text and compared with the last one.
    // setInputs() runs only on a difference, so a render for some unrelated change doesn't disturb
    // a form being filled in. A field added to the inputs has to be added here too, or its changes
    // won't reach the panel.
    Json fingerprint{{"steps", Json::array()}, {"files", Json::array()}};
    for (const Json &step : inputs.steps) fingerprint["steps"].push_back(step);
    for (const Json &file : inputs.files) fingerprint["files"].push_back(file);
    fingerprint["materials"] = inputs.materials.join(u'\n').toStdString();
    fingerprint["result"] = inputs.result.value_or(Json());
    fingerprint["final"] = inputs.finalText.value_or(QString()).toStdString();
    fingerprint["flags"] = {inputs.running, inputs.enabled, inputs.hasTable};
    fingerprint["form"] = inputs.formValues;
    fingerprint["revision"] = inputs.formRevision;
    fingerprint["panel"] = inputs.panelId.toStdString();
    const QByteArray print = json::dumpCompact(fingerprint);
    if (print != m_workflowFingerprint) {
      m_workflowFingerprint = print;
      m_workflow->setInputs(inputs);
    }
    // An embedded page gets no chat section here, because its messages are read in the details
    // dialog that its header button opens.
    const bool chat = hasMessages && !p.embedded;
    m_chatSection->setVisible(chat);
    if (chat) {
      m_chatSection->setStateKey(scopedKey(QStringLiteral("work-chat:")));
      m_chatSection->setObjectName(scopedKey(QStringLiteral("work-chat:")));
      placeMessages(m_chatSection->bodyWidget(), m_chatSection->body());
    }
    return;
  }
  if (conversation) {
    const bool answering = m_state->approvals()._answeringQuestion();
    // The empty page gives way to messages, to files in dialogue mode, or to an open question,
    // which must be visible even before the first message has arrived.
    const bool show = hasMessages || (p.dialogueMode && !m_state->outputs().files().isEmpty()) || answering;
    if (!show) {
      m_content->setCurrentWidget(m_empty);
      QString headline;
      // The headline goes from the most telling case to the least. No session means a fresh start;
      // a notice outweighs loading, so a failed load isn't shown as still going on; only after
      // both is the session called empty.
      if (!m_state->sessionId()) {
        headline = p.dialogueMode ? QStringLiteral("有什么可以帮你？") : QStringLiteral("要完成什么工作？");
      } else if (m_state->_notice()) {
        headline = QStringLiteral("暂未加载到对话记录");
      } else if (m_state->loading()) {
        headline = QStringLiteral("正在加载对话记录…");
      } else {
        headline = QStringLiteral("暂无对话记录");
      }
      m_empty->setText(headline);
      return;
    }
    m_content->setCurrentWidget(m_conversationScroll);
    renderConversation();
    return;
  }
  m_content->setCurrentWidget(m_archiveScroll);
  QVBoxLayout *archive = qobject_cast<QVBoxLayout *>(m_archiveScroll->widget()->layout());
  // This page has a review card and key of its own, apart from the conversation's pair, because a
  // widget can be in one place only and each page must know what it already shows.
  renderReview(m_archiveReviewLayout, m_archiveReview, m_archiveReviewKey);
  (void)archive;
  renderArchivePanel(m_archiveList, m_archiveStatus, m_archiveBody);
  rememberArchiveScroll(m_archiveScroll);
}

void WorkSessionScreen::renderConversation() {
  const auto &p = m_state->params();
  const bool answering = m_state->approvals()._answeringQuestion();
  // The name carries the ids of open question groups, so the conversation with a question in front
  // is told apart from the same conversation without one.
  QString key = scopedKey(QStringLiteral("dialogue-messages:"));
  if (answering) {
    QStringList ids;
    for (const Json &group : m_state->approvals().questions()) ids << workText(group, "id");
    key += u':' + ids.join(u',');
  }
  m_conversationScroll->setObjectName(key);
  renderReview(m_conversationColumn, m_reviewPanel, m_reviewKey);
  renderQuestions();
  const bool hasMessages = m_messages->messages()->rowCount() > 0;
  // Three views share this column. An open question hides both the report and the plain messages;
  // the messages can then be unfolded beneath it. Without a question, resultFirst chooses the
  // report and otherwise the messages show.
  m_questionBox->setVisible(answering);
  m_questionHistory->setVisible(answering && hasMessages);
  m_reportCard->setVisible(!answering && p.resultFirst);
  m_conversationMessagesHost->setVisible(!answering && !p.resultFirst);
  if (answering) {
    QStringList ids;
    for (const Json &group : m_state->approvals().questions()) ids << workText(group, "id");
    // With the group ids in the key, each new question starts with its own fold state and doesn't
    // take over what was unfolded for the last one.
    const QString historyKey = scopedKey(QStringLiteral("question-history:")) + u':' + ids.join(u',');
    m_questionHistory->setStateKey(historyKey);
    m_questionHistory->setObjectName(historyKey);
    if (hasMessages) placeMessages(m_questionHistory->bodyWidget(), m_questionHistory->body());
  } else if (p.resultFirst) {
    renderReport();
  } else {
    placeMessages(m_conversationMessagesHost, m_conversationMessagesLayout);
  }
}

void WorkSessionScreen::renderQuestions() {
  QStringList ids;
  const bool answering = m_state->approvals()._answeringQuestion();
  if (answering) {
    for (const Json &group : m_state->approvals().questions()) {
      const QString id = workText(group, "id");
      ids << id;
      // An existing card is kept as it is, so choices and half-written answers survive the renders
      // that come while the user is thinking.
      if (m_questionCards.contains(id)) continue;
      // A card made anew, say after the session was left and opened again, starts from the draft
      // kept in the composer state. The last callback below writes each change back there.
      const auto draft = m_state->composer().questionDrafts().contains(id)
                             ? std::optional<Json>(m_state->composer().questionDrafts().value(id))
                             : std::nullopt;
      auto *card = new DialogueQuestionCard(
          group, draft,
          [this, id](const QList<QStringList> &answers) {
            return m_state->approvals()._replyDialogueQuestion(id, answers);
          },
          [this, id] { run(m_state->approvals().rejectDialogueQuestion(id)); },
          [this, id](const Json &changed) { m_state->composer().setQuestionDraft(id, changed); }, m_questionBox);
      card->setObjectName(scopedKey(QStringLiteral("dialogue-question:")) + u':' + id);
      m_questionCards.insert(id, card);
      m_questionColumn->addWidget(card);
    }
  }
  // When nothing is to be answered the id list is empty and this loop clears every card. It hides
  // a card at once because deleteLater() takes effect only after this pass.
  for (auto it = m_questionCards.begin(); it != m_questionCards.end();) {
    if (!ids.contains(it.key())) {
      it.value()->hide();
      it.value()->deleteLater();
      it = m_questionCards.erase(it);
    } else {
      it.value()->setCardEnabled(!m_state->loading() && !m_state->archived() && !m_state->closing());
      ++it;
    }
  }
  // Once the card that the sent turn brought can be used, the keyboard goes to it (after this
  // render has shown it and hidden the composer).
  if (m_focusNextQuestion && !ids.isEmpty() && m_questionCards.value(ids.first())->cardEnabled()) {
    m_focusNextQuestion = false;
    QPointer<DialogueQuestionCard> shown(m_questionCards.value(ids.first()));
    QTimer::singleShot(0, this, [shown] {
      if (shown && shown->isVisible()) shown->focusCurrent();
    });
  }
}

void WorkSessionScreen::renderReview(QVBoxLayout *into, QWidget *&panel, QString &shownKey) {
  const auto &review = m_state->workflow().reviewResult();
  // The loading flag is part of the key because the card's buttons are enabled or disabled when it
  // is built. Without it they would keep the state of that moment. No review gives a null key,
  // which differs from any shown card and so removes it.
  const QString key = review ? QString::fromUtf8(json::dumpCompact(*review)) + (m_state->loading() ? QStringLiteral("1") : QStringLiteral("0")) : QString();
  if (key == shownKey) return;
  shownKey = key;
  if (panel) panel->deleteLater();
  panel = nullptr;
  if (!review) return;
  // A review without a result is read as an empty object, so the lookups below find nothing and
  // the card keeps its title.
  const Json result = field(*review, "result") ? (*review)["result"] : Json::object();
  auto *card = new QFrame(into->parentWidget());
  card->setObjectName(QStringLiteral("work-review-result"));
  kit::setStyleRole(card, QStringLiteral("card"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  const bool needs = workFlag(result, "needs_materials");
  auto *title = wrapped(needs ? QStringLiteral("已核查可用材料 · 等待补充") : QStringLiteral("本次材料预审结果"), card,
                        QStringLiteral("work-review-title"));
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  column->addWidget(title);
  column->addWidget(wrapped(workText(result, "summary"), card, QStringLiteral("work-review-summary")));
  if (workFlag(result, "synthetic_materials")) {
    column->addWidget(wrapped(QStringLiteral("本次使用明确标注的模拟材料，不是实际项目合格结论。"), card));
  }
  if (needs) {
    column->addWidget(wrapped(QStringLiteral("请补充以下必要材料，再在原会话继续："), card));
    if (const Json *missing = field(result, "missing_materials"); missing && missing->is_array()) {
      for (const Json &item : *missing) column->addWidget(wrapped(QStringLiteral("• ") + json::textOf(item), card));
    }
  }
  if (const Json *findings = field(result, "findings"); findings && findings->is_array()) {
    // The findings are counted before the group is made. The number in its heading then matches
    // what is listed: of three entries with one that is no object, the heading says 2 and two are
    // shown. With none left no empty group appears.
    int count = 0;
    for (const Json &finding : *findings) count += finding.is_object() ? 1 : 0;
    if (count > 0) {
      auto *group = new WorkExpander(QStringLiteral("核对事项与材料依据（%1）").arg(count), QString(), card);
      for (const Json &finding : *findings) {
        if (!finding.is_object()) continue;
        auto *subject = wrapped(workText(finding, "subject"), group->bodyWidget());
        QFont bold = subject->font();
        bold.setBold(true);
        subject->setFont(bold);
        group->body()->addWidget(subject);
        group->body()->addWidget(wrapped(workText(finding, "conclusion"), group->bodyWidget()));
        if (const Json *evidence = field(finding, "evidence"); evidence && evidence->is_array()) {
          for (const Json &proof : *evidence) {
            if (!proof.is_object()) continue;
            group->body()->addWidget(wrapped(workText(proof, "file") + QStringLiteral(" · ") + workText(proof, "locator") +
                                                 QStringLiteral("：") + workText(proof, "quote"),
                                             group->bodyWidget()));
          }
        }
        if (!workText(finding, "follow_up").isEmpty()) {
          group->body()->addWidget(wrapped(QStringLiteral("下一步：") + workText(finding, "follow_up"), group->bodyWidget()));
        }
      }
      column->addWidget(group);
    }
  }
  QList<Json> reports;
  if (const Json *files = field(*review, "files"); files && files->is_array()) {
    for (const Json &file : *files) {
      // Only .docx files get buttons on this card; other files of the review aren't listed on it.
      if (file.is_object() && workFilePath(file).endsWith(u".docx")) reports.append(file);
    }
  }
  if (!reports.isEmpty()) {
    auto *buttons = new QWidget(card);
    auto *flow = new kit::FlowLayout(buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    // The two loops put all preview buttons first and all download buttons after them. With two
    // reports the row reads preview, preview, download, download. Each handler keeps its own copy
    // of the file, because the review can be replaced while the button is there.
    for (const Json &file : reports) {
      auto *preview = new kit::Button(QStringLiteral("预览报告"), kit::ButtonVariant::Outlined, buttons);
      preview->setObjectName(QStringLiteral("work-review-preview"));
      preview->setEnabled(!m_state->loading());
      connect(preview, &QPushButton::clicked, this, [this, file] { run(m_state->outputs()._previewFile(file)); });
      flow->addWidget(preview);
    }
    for (const Json &file : reports) {
      auto *download = new kit::Button(needs ? QStringLiteral("下载可核部分报告") : QStringLiteral("下载预审报告"),
                                       kit::ButtonVariant::Tonal, buttons);
      download->setObjectName(QStringLiteral("work-review-download"));
      download->setEnabled(!m_state->loading());
      connect(download, &QPushButton::clicked, this, [this, file] { run(m_state->outputs().downloadFile(file)); });
      flow->addWidget(download);
    }
    column->addWidget(buttons);
  }
  // The panel is a reference to the caller's member, so the next call can find this card and
  // delete it. It goes in at index 0, above whatever else the layout holds.
  panel = card;
  into->insertWidget(into == m_conversationColumn ? 0 : 0, card);
}

void WorkSessionScreen::renderReport() {
  const WorkReportResult report(m_state->outputs().files(), m_state->messages(), m_state->outputs().reportBaseline(),
                                m_state->workflow().skill() == u"work-presentation");
  const bool running = m_state->_running();
  // These are the facts the card below is built from, written into one text and compared with the
  // last. The card is rebuilt only when they differ, so typing or a changed notice doesn't rebuild
  // it. A new fact shown on the card has to be added here.
  Json print{{"running", running},
             {"loading", m_state->loading()},
             {"saved", m_state->outputs().savedReportKey().value_or(QString()).toStdString()}};
  print["report"] = report.report().value_or(Json());
  print["current"] = report.current().has_value();
  for (const char *name : {"formats", "previous", "other"}) print[name] = Json::array();
  for (const Json &f : report.formats()) print["formats"].push_back(f);
  for (const Json &f : report.previous()) print["previous"].push_back(f);
  for (const Json &f : report.other()) print["other"].push_back(f);
  print["answer"] = report.answer().toStdString();
  print["session"] = m_state->sessionId().value_or(QString()).toStdString();
  const QString key = QString::fromUtf8(json::dumpCompact(print));
  const bool hasMessages = m_messages->messages()->rowCount() > 0;
  if (key != m_reportKey) {
    m_reportKey = key;
    // The inline preview and the message list outlive the rebuild of the card around them.
    if (m_reportPreview) m_reportPreview->setParent(this);
    // The message list goes back to its home before the card is emptied, because it may be sitting
    // in the old history section, which is about to be deleted with all its children.
    m_messages->setParent(m_conversationMessagesHost);
    m_conversationMessagesLayout->addWidget(m_messages);
    // Taking an item out leaves both it and its widget to the caller. The item is deleted at once,
    // the widget later, since a button in it may have caused this render.
    while (QLayoutItem *item = m_reportColumn->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    // The old section was just deleted with the rest, so the pointer is cleared until a new one is
    // made at the end of the rebuild.
    m_reportHistory = nullptr;
    // A running turn comes first: files from earlier turns are then described as kept and not as
    // the current result. After it come a report from this turn, one kept from before, and none at
    // all.
    auto *status = wrapped(running                       ? QStringLiteral("正在编制，已有文件保留")
                           : report.current()            ? QStringLiteral("当前报告")
                           : report.retained()           ? QStringLiteral("最近已保存报告")
                                                         : QStringLiteral("本轮报告文件尚未就绪"),
                           m_reportCard, QStringLiteral("report-result-status"));
    kit::setTextStyle(status, kit::TextRole::TitleMedium);
    m_reportColumn->addWidget(status);
    if (!report.current() && report.retained() && !running) {
      m_reportColumn->addWidget(wrapped(QStringLiteral("本次交流尚未产生新的报告文件。"), m_reportCard));
    }
    if (const auto &file = report.report()) {
      auto *card = new QFrame(m_reportCard);
      card->setObjectName(QStringLiteral("work-report-card"));
      kit::setStyleRole(card, QStringLiteral("card"));
      auto *column = new QVBoxLayout(card);
      column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                 kit::tokens::kSpace12);
      auto *name = wrapped(workFileDisplayName(*file), card, QStringLiteral("work-report-name"));
      name->setTextInteractionFlags(Qt::TextSelectableByMouse);
      column->addWidget(name);
      if (const auto revision = report.fileRevision()) {
        column->addWidget(wrapped(QStringLiteral("第%1版").arg(*revision), card, QStringLiteral("work-report-revision")));
      }
      auto *buttons = new QHBoxLayout;
      auto *open = new kit::Button(QStringLiteral("打开报告"), kit::ButtonVariant::Outlined, card);
      open->setObjectName(QStringLiteral("work-report-open"));
      open->setEnabled(!m_state->loading());
      connect(open, &QPushButton::clicked, this, [this, f = *file] { run(m_state->outputs()._previewFile(f)); });
      auto *download = new kit::Button(QStringLiteral("下载报告"), kit::ButtonVariant::Tonal, card);
      download->setObjectName(QStringLiteral("work-report-download"));
      download->setEnabled(!m_state->loading());
      connect(download, &QPushButton::clicked, this, [this, f = *file] { run(m_state->outputs().downloadReport(f)); });
      buttons->addWidget(open);
      buttons->addWidget(download);
      buttons->addStretch(1);
      column->addLayout(buttons);
      // The saved mark belongs to one particular report. The keys are compared, so a newer file
      // doesn't inherit the mark of the one downloaded before it.
      if (m_state->outputs().savedReportKey() == m_state->outputs().reportDownloadKey(*file)) {
        auto *saved = new QHBoxLayout;
        saved->addWidget(new QLabel(QStringLiteral("已保存到本机"), card));
        auto *transfers = new kit::Button(QStringLiteral("查看传输"), kit::ButtonVariant::Text, card);
        transfers->setObjectName(QStringLiteral("report-download-saved"));
        connect(transfers, &QPushButton::clicked, this, [this] {
          run(m_context.openScreen(QString::fromUtf16(files::routes::kTransferCenter), this));
        });
        saved->addWidget(transfers);
        saved->addStretch(1);
        column->addLayout(saved);
      }
      const Json *digest = json::find(*file, "sha256");
      const Json *modified = json::find(*file, "modified");
      // The key names session, path and content, with the digest preferred and the modification
      // mark used when there is none. A file rewritten under the same path gets a new preview,
      // while an unchanged one keeps the loaded preview through a rebuild of the card.
      const QString previewKey = QStringLiteral("report-body:") + m_state->sessionId().value_or(QString()) + u':' +
                                 workFilePath(*file) + u':' +
                                 (digest ? json::textOf(*digest) : modified ? json::textOf(*modified) : QString());
      if (previewKey != m_reportPreviewKey || !m_reportPreview) {
        if (m_reportPreview) m_reportPreview->deleteLater();
        m_reportPreviewKey = previewKey;
        const auto session = m_state->sessionId();
        QPointer<WorkSessionScreen> self(this);
        m_reportPreview = new WorkOutputInlinePreview(m_state->params().service, session.value_or(QString()), *file,
                                                      [self, session] { return self && self->m_state->isCurrentFor(session); }, card);
        m_reportPreview->setObjectName(previewKey);
      }
      m_reportPreview->setParent(card);
      column->addWidget(m_reportPreview);
      // Changing the parent hides a widget, and a preview carried over from the old card has just
      // been through two such changes.
      m_reportPreview->show();
      m_reportColumn->addWidget(card);
    } else if (m_reportPreview) {
      m_reportPreview->deleteLater();
      // With the key cleared, the next report builds a new preview even if it is the same file
      // again.
      m_reportPreviewKey.clear();
    }
    if (!report.formats().isEmpty()) {
      auto *formats = new QWidget(m_reportCard);
      auto *flow = new kit::FlowLayout(formats);
      flow->setContentsMargins(0, 0, 0, 0);
      for (const Json &format : report.formats()) {
        auto *button = new kit::Button(QStringLiteral("打开 ") + workFileExtension(workFilePath(format)).toUpper() +
                                           QStringLiteral(" 版本"),
                                       kit::ButtonVariant::Text, formats);
        button->setObjectName(QStringLiteral("work-report-format"));
        connect(button, &QPushButton::clicked, this, [this, format] { run(m_state->outputs()._previewFile(format)); });
        flow->addWidget(button);
      }
      m_reportColumn->addWidget(formats);
    }
    // The helper captures by reference, which works because it is only called within this pass.
    // What must last longer, the list for the click handler, is captured by value there.
    const auto fileGroup = [&](const QList<Json> &files, const QString &title, const QString &name) {
      if (files.isEmpty()) return;
      auto *group = new WorkExpander(title, QString(), m_reportCard);
      group->setObjectName(name);
      auto *list = new WorkFileList(group->bodyWidget());
      QList<WorkFileEntry> entries;
      for (const Json &file : files) {
        WorkFileEntry entry;
        entry.key = workFilePath(file);
        entry.file = file;
        entry.title = workFileDisplayName(file);
        entry.canPreview = canPreviewWorkOutput(workFilePath(file));
        // These groups offer no download in the row; the current report above has a download
        // button of its own.
        entry.download = false;
        entries.append(entry);
      }
      list->files()->setEntries(entries);
      connect(list, &WorkFileList::action, this, [this, list](const QString &key, const QString &what) { onFileAction(list, key, what); });
      group->body()->addWidget(list);
      m_reportColumn->addWidget(group);
    };
    fileGroup(report.previous(), QStringLiteral("历史与未更新的文件（%1）").arg(report.previous().size()),
              QStringLiteral("work-report-previous"));
    fileGroup(report.other(), QStringLiteral("其他工作文件"), QStringLiteral("work-report-other"));
    if (!report.answer().trimmed().isEmpty()) {
      auto *heading = new QLabel(report.report() ? QStringLiteral("编制说明") : QStringLiteral("当前答复"), m_reportCard);
      kit::setTextStyle(heading, kit::TextRole::TitleSmall);
      m_reportColumn->addWidget(heading);
      auto *answer = new kit::StreamingTextView(m_reportCard);
      answer->setObjectName(QStringLiteral("work-report-answer"));
      answer->setText(report.answer());
      m_reportColumn->addWidget(answer);
    }
    m_reportHistory = new WorkExpander(QStringLiteral("交流与编制记录"), scopedKey(QStringLiteral("report-history:")), m_reportCard);
    m_reportHistory->setObjectName(QStringLiteral("work-report-history"));
    m_reportColumn->addWidget(m_reportHistory);
  }
  // This part runs on every pass, outside the comparison above. The first messages can arrive
  // without changing the report's facts, and the list must then still be shown and put in its
  // place.
  if (m_reportHistory) {
    m_reportHistory->setVisible(hasMessages);
    if (hasMessages) placeMessages(m_reportHistory->bodyWidget(), m_reportHistory->body());
  }
}

void WorkSessionScreen::rememberArchiveScroll(QScrollArea *area) {
  if (area == nullptr) return;
  const QString key = scopedKey(QStringLiteral("archive-result-list:"));
  // Whether the area is known must be asked before the next line, because operator[] inserts an
  // entry for a new one.
  const bool watched = m_archiveScrolls.contains(area);
  ArchiveScroll &scroll = m_archiveScrolls[area];
  if (watched && scroll.key == key) return;
  kit::ViewStateStore &store = kit::ViewStateStore::shared();
  scroll.key = key;
  // A new session without a stored place starts at the top and doesn't keep the scroll position of
  // the session shown before it.
  scroll.pending = store.contains(key) ? std::optional<int>(store.scrollOffset(key).y()) : std::optional<int>(0);
  // The signals are connected once for each area. Later keys reuse the connections, which look up
  // the entry and so write under the key that is current at that time.
  if (!watched) {
    QScrollBar *bar = area->verticalScrollBar();
    // The stored place comes back once the content is tall enough for it.
    connect(bar, &QScrollBar::rangeChanged, this, [this, area] { restoreArchiveScroll(area); });
    connect(bar, &QScrollBar::valueChanged, this, [this, area, bar](int value) {
      const auto it = m_archiveScrolls.find(area);
      // Values set by restoreArchiveScroll aren't the reader's, and storing them would overwrite
      // the remembered place with one cut short by content that is still growing.
      if (it == m_archiveScrolls.end() || it->restoring) return;
      // A list shrunk to nothing to scroll says nothing about where the reader was.
      if (value == 0 && bar->maximum() == 0) return;
      // Once the reader scrolls, the wait for the old place is over; otherwise the next growth of
      // the content would pull the view away.
      it->pending.reset();
      kit::ViewStateStore::shared().setScrollOffset(it->key, QPoint(0, value));
    });
  }
  restoreArchiveScroll(area);
}

void WorkSessionScreen::restoreArchiveScroll(QScrollArea *area) {
  const auto it = m_archiveScrolls.find(area);
  if (it == m_archiveScrolls.end() || !it->pending) return;
  QScrollBar *bar = area->verticalScrollBar();
  it->restoring = true;
  // The bar cuts a value to its range. With 600 remembered and a maximum of 400 it stops at 400
  // and the wish stays open; when the content grows to a maximum of 900, rangeChanged calls again,
  // 600 is reached and the wish is cleared.
  bar->setValue(*it->pending);
  it->restoring = false;
  if (bar->value() == *it->pending) it->pending.reset();
}

// Both the normal archive page and the compact layout use this method with their own widgets, so
// the wording of the status and the choice of files are the same in each.
void WorkSessionScreen::renderArchivePanel(WorkFileList *list, QLabel *status, kit::StreamingTextView *body) {
  const auto &p = m_state->params();
  const QString finalBody = m_state->_latestFinalBody().value_or(QString());
  QList<Json> delivered;
  for (const Json &file : m_state->outputs().files()) {
    if (isWorkOutput(file)) delivered.append(file);
  }
  QString text;
  // The first match decides. Preparing means an automatic task that is loading without a session
  // yet; then come running and stopped. After that a manual task, or any task with an answer or a
  // file, gets the delivery texts. An automatic task with neither is still waiting, or has failed
  // if there is a notice.
  if (p.autoSubmit && m_state->loading() && !m_state->sessionId()) {
    text = QStringLiteral("正在准备材料…");
  } else if (m_state->_running()) {
    text = QStringLiteral("正在处理，完成后在此交付");
  } else if (m_state->status() == u"cancelled") {
    text = QStringLiteral("任务已停止，已有交付与操作记录保留");
  } else if (!p.autoSubmit || !finalBody.isEmpty() || !delivered.isEmpty()) {
    if (m_state->messages().isEmpty()) {
      text = m_state->workflow()._isDocumentDelivery() ? QStringLiteral("提供资料与要求，发送后在此交付")
                                                       : QStringLiteral("填写档案处理需求，选择资料后发送");
    } else {
      text = p.autoSubmit ? QStringLiteral("当前成果") : QStringLiteral("当前交付");
    }
  } else {
    text = m_state->_notice() ? QStringLiteral("尚未生成成果") : QStringLiteral("等待生成结果");
  }
  status->setText(text);
  body->setVisible(!finalBody.isEmpty());
  // An equal text isn't set again, so a selection or a laid-out answer isn't disturbed by each
  // render.
  if (body->text() != finalBody) body->setText(finalBody);
  QList<WorkFileEntry> entries;
  for (const Json &file : delivered) {
    WorkFileEntry entry;
    entry.key = workFilePath(file);
    entry.file = file;
    entry.title = workLastSegment(workFilePath(file));
    entry.canPreview = canPreviewWorkOutput(entry.key);
    // The separate preview button belongs to automatic work alone. In the other modes a file that
    // can be previewed is still marked so in its entry.
    entry.previewButton = p.autoSubmit && entry.canPreview;
    entry.enabled = !m_state->loading();
    entries.append(entry);
  }
  list->files()->setEntries(entries);
  list->setVisible(!entries.isEmpty());
}

void WorkSessionScreen::renderOutputs() {
  const auto &p = m_state->params();
  QList<WorkFileEntry> entries;
  for (const Json &file : m_state->outputs().files()) {
    WorkFileEntry entry;
    const QString path = workFilePath(file);
    // The key gets a prefix of its own here, and onFileAction looks a row up in the list that sent
    // the action, so keys of different lists never have to match.
    entry.key = QStringLiteral("dialogue-output:") + path;
    entry.file = file;
    entry.title = workFileDisplayName(file, true);
    entry.toolTip = workText(file, "relativePath").isEmpty() ? path : workText(file, "relativePath");
    entry.canPreview = canPreviewWorkOutput(path) && !m_state->loading();
    entry.enabled = !m_state->loading();
    // Only files under outputs/ can be handed back to the calling business, and only if it gave a
    // callback. On an archived session the label stays but the action is locked, as such a session
    // can only be read.
    if (p.onRetainOutput && path.startsWith(u"outputs/")) {
      entry.retainLabel = p.retainOutputLabel.value_or(QStringLiteral("加入来源业务"));
      entry.retainEnabled = !m_state->loading() && !m_state->archived() && !m_state->workspaceArchived();
    }
    entries.append(entry);
  }
  const bool dialogue = p.dialogueMode && !p.resultFirst;
  // The strip and the list in the conversation exclude each other through the retain callback:
  // with one the files go to the strip, without one they follow the messages. The list also needs
  // the conversation page to be current, which is why renderContent must have run.
  const bool strip = dialogue && bool(p.onRetainOutput) && !entries.isEmpty();
  const bool inList = dialogue && !p.onRetainOutput && m_content->currentWidget() == m_conversationScroll &&
                      !m_state->approvals()._answeringQuestion();
  // The list that isn't used is emptied and not just hidden, so it can't take up room or answer
  // with files of an earlier session.
  m_outputs->files()->setEntries(inList ? entries : QList<WorkFileEntry>{});
  m_outputs->setVisible(inList && !entries.isEmpty());
  m_deliverablesList->files()->setEntries(strip ? entries : QList<WorkFileEntry>{});
  m_deliverables->setVisible(strip);
}

void WorkSessionScreen::renderComposer() {
  const auto &p = m_state->params();
  WorkSessionScreenState &s = *m_state;
  const bool running = s._running();
  const bool answering = s.approvals()._answeringQuestion();
  const bool archived = s.archived() || s.workspaceArchived();
  // Bound materials.
  const bool bound = s.sessionId() && !s.materials().boundInputs().isEmpty();
  m_boundStrip->setVisible(bound);
  // The chips are rebuilt only when the bound paths differ from those shown. Renders come often,
  // and rebuilding each time would make the strip flicker and lose its scroll position.
  if (bound && s.materials().boundInputs() != m_boundShown) {
    m_boundShown = s.materials().boundInputs();
    while (m_boundChips->count() > 1) {
      QLayoutItem *item = m_boundChips->takeAt(0);
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    for (const QString &path : m_boundShown) {
      auto *chip = new QLabel(m_boundChips->parentWidget());
      chip->setText(QFontMetrics(chip->font()).elidedText(path, Qt::ElideRight, 212));
      chip->setToolTip(path);
      chip->setMaximumWidth(kit::tokens::kWorkSessionChipMaxWidth);
      kit::setStyleRole(chip, QStringLiteral("chip"));
      // Inserting just before the final stretch keeps the chips in the order of the list.
      m_boundChips->insertWidget(m_boundChips->count() - 1, chip);
    }
  }
  m_boundLabel->setText(QStringLiteral("材料 %1").arg(s.materials().boundInputs().size()));
  // Archived notice.
  m_archivedNotice->setVisible(archived);
  // An archived project outranks an archived session. If both are archived, only the project's
  // button shows, and the session's follows once the project is back.
  m_restoreSession->setVisible(s.archived() && !s.workspaceArchived());
  m_restoreProject->setVisible(s.workspaceArchived());
  // Input queue.
  m_inputQueue->setVisible(p.dialogueMode && !s.materials().dialogueInputs().isEmpty());
  m_inputQueue->setInputs(s.materials().dialogueInputs());
  m_inputQueue->setQueueEnabled(!s.loading() && !running);
  // The queue may take 18 % of the height but at least 80 px: a height of 400 gives 72 and so 80,
  // one of 800 gives 144.
  m_inputQueue->setMaxHeight(std::max(80, int(height() * 0.18)));
  // Picked cloud files.
  QList<qint64> picked;
  for (const auto &selection : s.materials().cloudMaterials()) picked << selection.item.id.value_or(0);
  // The ids are compared in order, so the chips are rebuilt on an added, removed or moved file and
  // otherwise left alone. Each chip removes by id and not by position, so it still hits its own
  // file after others have gone.
  if (picked != m_pickedShown) {
    m_pickedShown = picked;
    for (QWidget *chip : m_pickedChips->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) chip->deleteLater();
    for (const auto &selection : s.materials().cloudMaterials()) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Input, selection.item.name, m_pickedChips);
      chip->setDeletable(true);
      const qint64 id = selection.item.id.value_or(0);
      connect(chip, &kit::Chip::deleteRequested, this, [this, id] { m_state->materials().removeCloudMaterial(id); });
      m_pickedChips->layout()->addWidget(chip);
    }
  }
  m_pickedChips->setVisible(!picked.isEmpty());
  for (auto *chip : m_pickedChips->findChildren<kit::Chip *>()) chip->setEnabled(!s.loading() && !running);
  m_pendingFiles->setVisible(!s.materials().pendingFileIds().isEmpty());
  m_pendingFiles->setText(
      QStringLiteral("已选档案资料 %1 份，发送后用于当前任务").arg(s.materials().pendingFileIds().size()));
  // Text field.
  const bool hideInput = answering || (!p.dialogueMode && p.autoSubmit && !s.composer().input().isEmpty() &&
                                       s.composer().input() == p.prompt.value_or(QString()));
  m_input->setVisible(!hideInput);
  m_input->setEnabled(!archived && !s.loading());
  static_cast<ComposerEdit *>(m_input)->setMaxLines(p.dialogueMode && isCompact() ? 3 : 5);
  m_input->setPlaceholderText(p.autoSubmit ? QStringLiteral("需要调整？写下修改要求…")
                              : !s.sessionId() ? QStringLiteral("输入任务…")
                                               : QStringLiteral("继续提问…"));
  // Action row.
  m_materialsMenu->setVisible(p.dialogueMode);
  m_materialsMenu->setMenuEnabled(s.materials().canPickMaterials());
  m_attach->setVisible(!p.dialogueMode && s.materials().hasCloudPicker());
  m_attach->setEnabled(s.materials().canPickMaterials());
  m_answeringLabel->setVisible(answering);
  m_skillMenu->setVisible(!answering && p.dialogueMode);
  m_skillMenu->setMenuEnabled(s.workflow().skillMenuEnabled());
  m_skillMenuFace->setText(
      QFontMetrics(m_skillMenuFace->font()).elidedText(s.workflow().skillMenuLabel(), Qt::ElideRight, 160) +
      QStringLiteral(" ▾"));
  // The tool menu belongs to dialogue mode and this dropdown to ordinary work. An automatic task
  // shows neither, since its skill isn't chosen by hand here.
  m_skillPicker->setVisible(!answering && !p.dialogueMode && !p.autoSubmit);
  QList<kit::AppDropdownItem> items{{QString(), QStringLiteral("不指定技能")}};
  for (const Json &skill : s.workflow().skills()) {
    if (!json::find(skill, "name") || !json::find(skill, "name")->is_string()) continue;
    items.append({workSkillKey(skill), workSkillLabel(skill)});
  }
  m_skillPicker->setItems(items);
  const QString selected = s.workflow()._selectedSkillKey().value_or(QString());
  // A selected skill can be missing from the list, for instance before the skills have loaded. The
  // dropdown then falls back to its empty entry and doesn't point at a value it doesn't have.
  const bool listed = std::any_of(items.cbegin(), items.cend(), [&](const auto &item) { return item.value.toString() == selected; });
  m_skillPicker->setValue(listed ? selected : QString());
  // A skill can be chosen only before a session exists. Afterwards the handler is taken off, so
  // the dropdown shows the choice but can't change it.
  if (!running && !s.sessionId()) {
    m_skillPicker->setOnChanged([this](const QVariant &value) { m_state->workflow().chooseSkill(value.toString()); });
  } else {
    m_skillPicker->setOnChanged({});
  }
  m_runStatus->setVisible(running);
  m_runStatus->setText(s.runStatusText());
  m_stop->setVisible(running);
  m_stop->setEnabled(!s.loading());
  // Stop and send take turns in the same place. While a question is open neither the send button
  // nor the field shows, as the card sends its own answer.
  m_send->setVisible(!running && !answering);
  m_send->setEnabled(s.composer().canSend());
}

void WorkSessionScreen::renderFilePanel() {
  const bool wide = isWide();
  // The open flag is kept apart from the width. A panel opened in a wide window disappears when
  // the window narrows and is back when it widens again.
  m_filePanel->setVisible(wide && m_state->outputs().filesOpen());
  QList<WorkFileEntry> entries;
  for (const Json &file : m_state->outputs().files()) {
    WorkFileEntry entry;
    entry.key = workFilePath(file);
    entry.file = file;
    entry.title = workFileDisplayName(file);
    entry.enabled = !m_state->loading();
    entries.append(entry);
  }
  m_filePanelList->files()->setEntries(entries);
  m_filePanelList->setVisible(!entries.isEmpty());
  m_filePanelEmpty->setVisible(entries.isEmpty());
}

// All file lists report here, and the list that sent the action decides what a download means.
// Outputs of a dialogue go one way and every other list the other, with a flag for the side panel
// and the sheet.
void WorkSessionScreen::onFileAction(WorkFileList *list, const QString &key, const QString &what) {
  const int row = list->files()->rowOf(key);
  if (row < 0) return;
  // The file is copied out of the model, because the tasks started below run on after a render may
  // have replaced the entries.
  const Json file = list->files()->entry(row).file;
  const bool outputs = list == m_outputs || list == m_deliverablesList;
  if (what == u"preview") {
    // Loading is checked here as well as in the enabled state of the rows, since a click can
    // arrive before the render that would have locked them.
    if (!m_state->loading()) run(m_state->outputs()._previewFile(file));
  } else if (what == u"download") {
    if (outputs) {
      run(m_state->outputs().downloadDialogueOutput(file));
    } else {
      run(m_state->outputs().downloadFile(file, list == m_filePanelList || list == m_fileSheetList));
    }
  } else if (what == u"retain") {
    // As with the archive request, the coroutine gets the state and the file as parameters and
    // captures nothing, because the lambda object is gone when the task resumes.
    async::runDetached(lcWork, [](WorkSessionScreenState *state, Json file) -> QCoro::Task<> {
      (void)co_await state->outputs().retainOutput(file);
    }(m_state.get(), file));
  }
}

void WorkSessionScreen::openHistorySheet() {
  // One history sheet at a time: a second request while it is open is ignored.
  if (m_historySheetPanel) return;
  QPointer<WorkSessionScreen> self(this);
  auto *panel = new WorkHistoryPanel(
      *m_state, width() >= 300 ? QStringLiteral("工作历史") : QStringLiteral("工作"),
      [self] {
        if (self && self->m_historySheetPanel) kit::BottomSheet::close(self->m_historySheetPanel);
      },
      nullptr);
  panel->setObjectName(QStringLiteral("work-history-sheet"));
  panel->setMinimumHeight(int((window() ? window()->height() : height()) * 0.75));
  // The pointer is set before the sheet opens, so a render in between already draws the panel, and
  // the panel's own callback finds the sheet it has to close.
  m_historySheetPanel = panel;
  kit::BottomSheetOptions options;
  options.maxHeightFactor = 1.0;
  options.objectName = QStringLiteral("work-history-bottom-sheet");
  options.accessibleName = QStringLiteral("工作历史");
  kit::BottomSheet *sheet = kit::BottomSheet::open(this, panel, options);
  // However the sheet is closed, by a choice, by a swipe or by render(), its result arrives here
  // and the state learns that the history is shut. The reverse path is in render(), which closes
  // the sheet when the state has closed the history first.
  async::runDetached(lcWork, [](QPointer<WorkSessionScreen> self, kit::BottomSheet *sheet) -> QCoro::Task<> {
    (void)co_await sheet->result();
    if (self) self->m_state->history().historyClosed();
  }(self, sheet));
}

void WorkSessionScreen::openFileSheet() {
  QPointer<WorkSessionScreen> self(this);
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("work-file-sheet"));
  auto *column = new QVBoxLayout(content);
  auto *heading = new QLabel(QStringLiteral("工作文件"), content);
  kit::setTextStyle(heading, kit::TextRole::TitleMedium);
  column->addWidget(heading);
  auto *list = new WorkFileList(content);
  list->setObjectName(QStringLiteral("work-file-sheet-list"));
  // The pointer lets onFileAction recognise this list, whose downloads are treated like those of
  // the side panel.
  m_fileSheetList = list;
  // The entries are taken once, when the sheet opens; render() doesn't refresh them. onFileAction
  // checks for loading where it matters.
  QList<WorkFileEntry> entries;
  for (const Json &file : m_state->outputs().files()) {
    WorkFileEntry entry;
    entry.key = workFilePath(file);
    entry.file = file;
    entry.title = workFileDisplayName(file);
    entries.append(entry);
  }
  list->files()->setEntries(entries);
  connect(list, &WorkFileList::action, this, [this, list](const QString &key, const QString &what) { onFileAction(list, key, what); });
  if (entries.isEmpty()) column->addWidget(new QLabel(QStringLiteral("暂无可交付文件"), content), 1, Qt::AlignCenter);
  column->addWidget(list);
  column->addStretch(1);
  content->setMinimumHeight(int((window() ? window()->height() : height()) * 0.7));
  kit::BottomSheetOptions options;
  options.maxHeightFactor = 1.0;
  options.objectName = QStringLiteral("work-file-bottom-sheet");
  kit::BottomSheet *sheet = kit::BottomSheet::open(this, content, options);
  async::runDetached(lcWork, [](QPointer<WorkSessionScreen> self, kit::BottomSheet *sheet) -> QCoro::Task<> {
    (void)co_await sheet->result();
    if (!self) co_return;
    // The list goes with the sheet, so the pointer is cleared first. Telling the state afterwards
    // may bring a render or a new sheet, which must not meet the old list.
    self->m_fileSheetList = nullptr;
    self->m_state->outputs().closeFiles();
  }(self, sheet));
}

QCoro::Task<> WorkSessionScreen::openArchiveDetails() {
  QPointer<WorkSessionScreen> self(this);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("archive-work-details-dialog"));
  // The dialog deletes itself when closed. The connection to the state below uses it as its
  // context, so the refresh ends together with the widgets it fills.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setTitle(QStringLiteral("过程与操作详情"));
  auto *content = new QWidget(dialog);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  QLabel *modeFace = nullptr;
  // The compact layout has no mode selector on its surface, so it is offered here. Elsewhere the
  // header or the advanced row carries it.
  if (m_state->params().compactArchive) {
    kit::AppPopupMenuButton *mode = modeSelector(modeFace, *m_state, content);
    renderModeSelector(mode, modeFace, *m_state);
    column->addWidget(mode, 0, Qt::AlignLeft);
  }
  auto *empty = new QLabel(QStringLiteral("尚无执行记录"), content);
  empty->setObjectName(QStringLiteral("archive-work-details-empty"));
  empty->setAlignment(Qt::AlignCenter);
  column->addWidget(empty, 1);
  auto *scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *list = new WorkMessageList(scroll);
  list->setObjectName(QStringLiteral("archive-work-details-messages"));
  list->messages()->setShowReasoning(false);
  scroll->setWidget(list);
  column->addWidget(scroll, 1);
  const auto refresh = [this, list, empty, scroll] {
    QList<Json> shown;
    // Each message is taken by value, since its parts are replaced below and the state's own
    // messages must keep their reasoning. A message with parts of type reasoning, text and tool is
    // left with the last two.
    for (Json entry : m_state->_displayMessages()) {
      Json parts = Json::array();
      for (const Json &part : entry["parts"]) {
        if (part.is_object() && workText(part, "type") == u"reasoning") continue;
        parts.push_back(part);
      }
      entry["parts"] = parts;
      shown.append(entry);
    }
    list->messages()->setStateKey(m_state->sessionId().value_or(QString()) + QStringLiteral(":details"));
    list->messages()->setEntries(workMessageViews(shown, m_state->outputs().files(), m_state->params().dialogueMode));
    empty->setVisible(m_state->messages().isEmpty());
    scroll->setVisible(!m_state->messages().isEmpty());
  };
  refresh();
  quint64 revision = m_state->history().historyRevision();
  connect(m_state.get(), &WorkSessionScreenState::changed, dialog, [this, refresh, revision]() mutable {
    // The state signals far more often than the record changes. Comparing the revision spares a
    // rebuild of the list, and with it the reader's place, on each of those signals. The lambda is
    // mutable because it keeps the last revision seen.
    if (m_state->history().historyRevision() == revision) return;
    revision = m_state->history().historyRevision();
    refresh();
  });
  dialog->setContent(content);
  dialog->addAction(QStringLiteral("关闭"), QStringLiteral("archive-work-details-close"), QDialog::Rejected);
  const QWidget *top = window();
  dialog->resize(760, int((top ? top->height() : 720) * 0.75));
  // open() returns at once, so this one-shot value is what the task waits on. It is completed by
  // finished, which comes for the close button and for the window's own way of closing alike.
  kit::OneShot<int> done;
  connect(dialog, &QDialog::finished, dialog, [done](int code) { done.complete(code); });
  dialog->open();
  (void)co_await done;
}

// ---- Compact archive mode.

void WorkSessionScreen::buildCompact() {
  // This layout is for a small panel inside the archive. It fills its own set of members, so that
  // the shared methods, such as renderPermissions and renderArchivePanel, can be called with these
  // widgets instead of the normal ones.
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace6);
  m_compact = this;
  auto *titleRow = new QHBoxLayout;
  auto *title = new QLabel(QStringLiteral("档案助手"), this);
  title->setObjectName(QStringLiteral("archive-work-title"));
  kit::setTextStyle(title, kit::TextRole::TitleMedium);
  titleRow->addWidget(title, 1);
  m_compactDetails = toolButton(QStringLiteral("详情"), QStringLiteral("过程与操作详情"), QStringLiteral("archive-work-details"), this);
  connect(m_compactDetails, &QToolButton::clicked, this, [this] { run(openArchiveDetails()); });
  titleRow->addWidget(m_compactDetails);
  m_compactMenu = new kit::AppPopupMenuButton(this);
  m_compactMenu->setObjectName(QStringLiteral("archive-work-menu"));
  m_compactMenu->setIcon(kit::Icon::MoreVert);
  m_compactMenu->setTooltip(QStringLiteral("档案任务"));
  m_compactMenu->setItemBuilder([this] {
    auto fresh = kit::AppPopupMenuEntry::item(QStringLiteral("new"), QStringLiteral("新任务"));
    // A new task can't be started while one is running; the history stays open to the reader
    // either way.
    fresh.enabled = !m_state->_running();
    return QList<kit::AppPopupMenuEntry>{kit::AppPopupMenuEntry::item(QStringLiteral("history"), QStringLiteral("历史任务")), fresh};
  });
  connect(m_compactMenu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (value.toString() == u"history") m_state->history()._openHistory();
    if (value.toString() == u"new") run(m_state->history()._newSession());
  });
  titleRow->addWidget(m_compactMenu);
  column->addLayout(titleRow);
  m_compactProgress = busyLine(this);
  column->addWidget(m_compactProgress);
  // Everything above the composer scrolls in what the panel leaves free (at most 44 % of a short
  // window), so the answer never sits behind the composer.
  m_compactScroll = new QScrollArea(this);
  m_compactScroll->setObjectName(QStringLiteral("archive-work-body"));
  m_compactScroll->setWidgetResizable(true);
  m_compactScroll->setFrameShape(QFrame::NoFrame);
  m_compactScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *bodyHost = new QWidget(m_compactScroll);
  auto *body = new QVBoxLayout(bodyHost);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(kit::tokens::kSpace6);
  m_compactNotice = noticeRow(0, bodyHost, m_compactNoticeText, m_compactContinue);
  connect(m_compactContinue, &QPushButton::clicked, this, [this] { run(m_state->composer()._continueWork()); });
  body->addWidget(m_compactNotice);
  m_compactPermissionScroll = scrollColumn(QStringLiteral("work-permissions"), m_compactPermissionColumn, bodyHost);
  m_compactPermissionScroll->setMaximumHeight(kit::tokens::kWorkSessionCompactPermissionScrollMaxHeight);
  body->addWidget(m_compactPermissionScroll);
  m_compactStatus = new QLabel(bodyHost);
  m_compactStatus->setObjectName(QStringLiteral("work-run-status"));
  body->addWidget(m_compactStatus);
  // The result can be folded away, as a small panel has to share its height with the composer. Its
  // fold state gets a key for each session in renderCompact.
  m_compactDelivery = new WorkExpander(QStringLiteral("任务交付"), QString(), bodyHost);
  m_compactDelivery->setObjectName(QStringLiteral("archive-result-toggle"));
  auto *box = new QScrollArea(m_compactDelivery->bodyWidget());
  m_compactResultScroll = box;
  box->setObjectName(QStringLiteral("archive-result-list"));
  box->setWidgetResizable(true);
  box->setFrameShape(QFrame::NoFrame);
  // At most 180 high; in a short panel it gives way down to a few lines instead of running under
  // the composer.
  box->setMaximumHeight(kCompactResultHeight);
  box->setMinimumHeight(kCompactResultMinHeight);
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto *inner = new QWidget(box);
  auto *innerColumn = new QVBoxLayout(inner);
  innerColumn->setContentsMargins(0, 0, 0, 0);
  m_compactDeliveryStatus = wrapped(QString(), inner, QStringLiteral("archive-work-delivery-status"));
  innerColumn->addWidget(m_compactDeliveryStatus);
  m_compactBody = new kit::StreamingTextView(inner);
  m_compactBody->setObjectName(QStringLiteral("archive-result-body"));
  innerColumn->addWidget(m_compactBody);
  m_compactList = new WorkFileList(inner);
  m_compactList->setObjectName(QStringLiteral("archive-result-files"));
  connect(m_compactList, &WorkFileList::action, this,
          [this](const QString &key, const QString &what) { onFileAction(m_compactList, key, what); });
  innerColumn->addWidget(m_compactList);
  innerColumn->addStretch(1);
  box->setWidget(inner);
  m_compactDelivery->body()->addWidget(box);
  body->addWidget(m_compactDelivery);
  m_compactSelected = new QLabel(bodyHost);
  m_compactSelected->setObjectName(QStringLiteral("archive-work-selected-materials"));
  body->addWidget(m_compactSelected);
  m_compactArchived = new QWidget(bodyHost);
  m_compactArchived->setObjectName(QStringLiteral("work-archived-notice"));
  auto *archived = new QHBoxLayout(m_compactArchived);
  archived->setContentsMargins(0, 0, 0, 0);
  archived->addWidget(new QLabel(QStringLiteral("已归档，仅可查看"), m_compactArchived), 1);
  auto *restore = new kit::Button(QStringLiteral("恢复"), kit::ButtonVariant::Text, m_compactArchived);
  restore->setObjectName(QStringLiteral("work-restore-session"));
  connect(restore, &QPushButton::clicked, this, [this] { run(m_state->history().restoreArchivedSession()); });
  archived->addWidget(restore);
  body->addWidget(m_compactArchived);
  m_compactChips = new QWidget(bodyHost);
  m_compactChips->setObjectName(QStringLiteral("work-picked-files"));
  new kit::FlowLayout(m_compactChips, 6, 6);
  body->addWidget(m_compactChips);
  body->addStretch(1);
  m_compactScroll->setWidget(bodyHost);
  column->addWidget(m_compactScroll, 1);
  auto *edit = new ComposerEdit(this, [this] { sendNow(); });
  // Three lines is the limit here for good, while the normal composer changes between three and
  // five with its width.
  edit->setMaxLines(3);
  m_compactInput = edit;
  m_compactInput->setObjectName(QStringLiteral("work-text-input"));
  m_compactInput->setAccessibleName(QStringLiteral("档案处理需求"));
  connect(m_compactInput, &QTextEdit::textChanged, this, [this] {
    // The same guard as in the normal composer: a text that the state has just put in isn't
    // reported back to it.
    if (!m_settingInput) m_state->composer().setInput(m_compactInput->toPlainText());
  });
  column->addWidget(m_compactInput);
  auto *actions = new QHBoxLayout;
  // Both layouts are kept because placeCompactComposer moves the field between them when the width
  // crosses its limit.
  m_compactColumn = column;
  m_compactActions = actions;
  m_compactPick = toolButton(QStringLiteral("资料"), QStringLiteral("选择资料"), QStringLiteral("work-pick-materials"), this);
  connect(m_compactPick, &QToolButton::clicked, this, [this] { run(m_state->materials()._pickFiles()); });
  actions->addWidget(m_compactPick);
  // This stretch has to be the second item of the row. placeCompactComposer removes the item at
  // index 1 when it puts the field there.
  actions->addStretch(1);
  m_compactStop = actionButton(QStringLiteral("停止"), kit::ButtonVariant::Outlined, QStringLiteral("work-stop"), this);
  connect(m_compactStop, &QPushButton::clicked, this, [this] { run(m_state->composer().stop()); });
  actions->addWidget(m_compactStop);
  m_compactSend = actionButton(QStringLiteral("发送"), kit::ButtonVariant::Filled, QStringLiteral("work-send"), this);
  connect(m_compactSend, &QPushButton::clicked, this, [this] { sendNow(); });
  actions->addWidget(m_compactSend);
  column->addLayout(actions);
  // The message list lives in the details dialog only; keep one for the shared render paths.
  m_messages = new WorkMessageList(this);
  m_messages->hide();
}

void WorkSessionScreen::renderCompact() {
  WorkSessionScreenState &s = *m_state;
  const bool running = s._running();
  const bool archived = s.archived() || s.workspaceArchived();
  m_compactDetails->setVisible(s.sessionId().has_value());
  m_compactMenu->setMenuEnabled(!s.loading());
  m_compactProgress->setVisible(s.loading());
  const auto notice = s._notice();
  m_compactNotice->setVisible(notice.has_value());
  m_compactNoticeText->setText(notice.value_or(QString()));
  m_compactContinue->setVisible(s.composer()._canContinue());
  // The compact layout hands in its own column and card table, so the cards get the right parent
  // and the clean-up touches only these.
  renderPermissions(m_compactPermissionColumn, m_compactPermissionCards);
  m_compactPermissionScroll->setVisible(!s.approvals().permissions().isEmpty());
  m_compactStatus->setVisible(running || s.status() == u"cancelled");
  m_compactStatus->setText(s.compactRunStatusText());
  const QString finalBody = s._latestFinalBody().value_or(QString());
  const bool delivered = std::any_of(s.outputs().files().cbegin(), s.outputs().files().cend(), isWorkOutput);
  // The section shows as soon as there is a final answer or at least one delivered file. Files
  // that are not outputs, such as materials, don't open it.
  m_compactDelivery->setVisible(!finalBody.isEmpty() || delivered);
  m_compactDelivery->setStateKey(scopedKey(QStringLiteral("archive-result-toggle:")));
  // The section's visibility and key are set before its content, and the scroll position comes
  // last, because it depends on the height the new content needs.
  renderArchivePanel(m_compactList, m_compactDeliveryStatus, m_compactBody);
  rememberArchiveScroll(m_compactResultScroll);
  m_compactSelected->setVisible(!s.materials().pendingFileIds().isEmpty());
  m_compactSelected->setText(QStringLiteral("已选 %1 份资料").arg(s.materials().pendingFileIds().size()));
  m_compactArchived->setVisible(archived);
  QList<qint64> picked;
  for (const auto &selection : s.materials().cloudMaterials()) picked << selection.item.id.value_or(0);
  if (picked != m_compactChipsShown) {
    m_compactChipsShown = picked;
    for (QWidget *chip : m_compactChips->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) chip->deleteLater();
    for (const auto &selection : s.materials().cloudMaterials()) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Input, selection.item.name, m_compactChips);
      chip->setDeletable(true);
      const qint64 id = selection.item.id.value_or(0);
      connect(chip, &kit::Chip::deleteRequested, this, [this, id] { m_state->materials().removeCloudMaterial(id); });
      m_compactChips->layout()->addWidget(chip);
    }
  }
  m_compactChips->setVisible(!picked.isEmpty());
  m_compactInput->setPlaceholderText(s.sessionId() ? QStringLiteral("继续提问") : QStringLiteral("填写档案处理需求"));
  // Here the field is locked during a run too, unlike the normal composer, where the next message
  // can be written while the current turn goes on.
  m_compactInput->setEnabled(!archived && !s.loading() && !running);
  // Materials can't be picked while the session is offline, though text can still be typed.
  m_compactPick->setEnabled(!running && !s.loading() && s.status() != u"offline");
  m_compactPick->setVisible(s.params().dialogueMode || s.materials().hasCloudPicker());
  m_compactStop->setVisible(running);
  m_compactStop->setEnabled(!s.loading());
  m_compactSend->setVisible(!running);
  m_compactSend->setEnabled(s.composer().canSend());
  // An open history sheet is drawn from here as well, since render() returns after the compact
  // pass and never reaches its own call.
  if (m_historySheetPanel) m_historySheetPanel->render();
}

}  // namespace veltro::work
