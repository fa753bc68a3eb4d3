/*
 * Shows one chat engine as a scrolling conversation with an input line below it. The engine's
 * changed signal queues a refresh, which matches rows to messages by id and lets each row render
 * its message. Rows call back into the pane to open or close sections; those choices live in the
 * pane's maps and outlast a row. send passes the prompt to the engine, whose next change brings it
 * on screen. openAiChatPage joins engine, pane, file preview and navigator, and makes the pane the
 * engine's owner.
 */
#include "screens/chat/ai_chat_conversation_pane.h"

#include "app_context.h"
#include "controllers/chat/ai_chat_screen_state.h"
#include "foundation/async/guarded.h"
#include "foundation/net/http_client.h"
#include "foundation/text/text_patterns.h"
#include "providers/account/auth_provider.h"
#include "screens/chat/ai_chat_embedded_files.h"
#include "screens/chat/ai_chat_workflow_views.h"
#include "screens/files/managed_file_actions.h"
#include "widgets/chat/ai_chat_answer_sections.h"
#include "widgets/chat/ai_chat_link_opener.h"
#include "widgets/chat/ai_chat_markdown_view.h"
#include "widgets/chat/ai_chat_streaming_lines_view.h"
#include "widgets/chat/chat_widgets_log.h"
#include "widgets/kit/navigator.h"
#include "widgets/kit/theme.h"
#include "widgets/kit/tokens.h"
#include "widgets/shell/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::chat {

namespace {

constexpr int kColumnWidth = 760;

// Collects the citations in the order of the parts, repeats included; parts without one are passed
// over.
QList<AiChatCitationPart> citationsOf(const ChatMessage &message) {
  QList<AiChatCitationPart> out;
  for (const AiChatMessagePart &part : message.parts) {
    if (part.citation) out << *part.citation;
  }
  return out;
}

// Returns the first timeline, or null when there is none. The pointer leads into the message and
// is valid only as long as that message is.
const AiChatExecutionTimelinePart *timelineOf(const ChatMessage &message) {
  for (const AiChatMessagePart &part : message.parts) {
    if (part.timeline) return &*part.timeline;
  }
  return nullptr;
}

// A free coroutine: the opener's closure may be gone while the sign-in is shown.
QCoro::Task<> openLoginOf(QPointer<AiChatScreenState> engine) {
  // The guarded pointer is a by-value parameter and so lives in the coroutine's own frame. With
  // the engine already gone the task ends without doing anything.
  if (engine) co_await engine->_openLogin();
}

}  // namespace

// One message of the conversation: a question bubble, or an answer with its views.
class AiChatMessageRow : public QWidget {
 public:
  // Builds either the question's or the answer's widgets, decided once from the first message
  // seen, so an id must not change sides later. Content is filled in by render, which the pane
  // calls right after.
  AiChatMessageRow(AiChatConversationPane *pane, const ChatMessage &message)
      : QWidget(pane->m_list), m_pane(pane), m_id(message.id), m_user(message.isUser) {
    setObjectName(QStringLiteral("ai_chat_message_") + m_id);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kit::tokens::kSpace6);
    if (m_user) {
      m_bubble = new QLabel(this);
      m_bubble->setObjectName(QStringLiteral("ai_chat_user_") + m_id);
      m_bubble->setWordWrap(true);
      m_bubble->setTextInteractionFlags(Qt::TextSelectableByMouse);
      // Plain text shows typed markup as typed instead of interpreting it.
      m_bubble->setTextFormat(Qt::PlainText);
      m_bubble->setMargin(kit::tokens::kSpace10);
      m_bubble->setAutoFillBackground(true);
      QPalette palette = m_bubble->palette();
      palette.setColor(QPalette::Window, kit::Theme::current().colors().surfaceContainerHigh);
      palette.setColor(QPalette::WindowText, kit::Theme::current().colors().onSurface);
      m_bubble->setPalette(palette);
      // The bubble keeps to the right; a row with a stretch gives it its width, so a long question
      // wraps at the bubble's width and the row asks for the wrapped height.
      auto *row = new QHBoxLayout;
      row->setContentsMargins(0, 0, 0, 0);
      row->addStretch(1);
      // Shares of 1 and 4 give the bubble about four fifths of the row: roughly 608 of the full
      // 760.
      row->addWidget(m_bubble, 4);
      m_column->addLayout(row);
      addWorkflows();
      return;
    }
    m_thinking = new AiChatThinkingCard(this);
    connect(m_thinking, &AiChatThinkingCard::toggled, this, [this] { m_pane->toggleThinking(m_id); });
    m_column->addWidget(m_thinking);
    // A slot of its own, so the streaming and the settled view can replace each other without
    // moving the widgets above and below.
    m_contentSlot = new QVBoxLayout;
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_contentSlot);
    m_citations = new AiChatCitationChips(this);
    connect(m_citations, &AiChatCitationChips::openLink, this, [this](const QString &url) { _launchURL(url, m_pane); });
    m_column->addWidget(m_citations);
    m_basis = new AiChatCollapsibleSection(AiChatCollapsibleSection::Kind::citationBasis, this);
    connect(m_basis, &AiChatCollapsibleSection::toggled, this, [this] { m_pane->toggleBasis(m_id); });
    m_column->addWidget(m_basis);
    m_experience = new AiChatCollapsibleSection(AiChatCollapsibleSection::Kind::experience, this);
    connect(m_experience, &AiChatCollapsibleSection::toggled, this, [this] { m_pane->toggleExperience(m_id); });
    m_column->addWidget(m_experience);
    m_copy = new QPushButton(QStringLiteral("复制"), this);
    m_copy->setObjectName(QStringLiteral("ai_chat_copy_") + m_id);
    m_copy->setProperty("kitVariant", QStringLiteral("outlined"));
    m_copy->setAccessibleName(QStringLiteral("复制回答"));
    connect(m_copy, &QPushButton::clicked, this, [this] { _copyMessageText(m_display, m_pane); });
    m_column->addWidget(m_copy, 0, Qt::AlignLeft);
    addWorkflows();
  }

  // Runs on every refresh, so it updates the existing widgets and must give the same result when
  // nothing changed. A question needs only its text and its workflow views; the answer widgets are
  // null there, hence the early return.
  void render(const ChatMessage &message, const AiChatScreenState &state) {
    m_workflows->setMessage(message);  // the message's cards and inline charts under it
    if (m_user) {
      m_bubble->setText(message.visibleText);
      return;
    }
    const bool live = state.isStreaming() && state.streamingMessageId() == m_id;
    const AiChatReplyRendering &rendering = m_pane->m_memo.rendering(m_id, message.visibleText, true);
    // Kept as a member because the copy button reads it at the time of the click.
    m_display = rendering.display;
    const bool hasText = !text::isBlankEcma(m_display);

    // A timeline wins over thinking summaries. Without one, the card appears for summaries or
    // while a live answer still has no text; an answer that has text and no summaries hides it.
    if (const AiChatExecutionTimelinePart *timeline = timelineOf(message)) {
      m_thinking->setTimeline(*timeline, m_pane->thinkingExpanded(message));
      m_thinking->show();
    } else if (!message.thinkingSummaries.isEmpty() || (live && !hasText)) {
      // The thinking phase ends with the first visible text, even though the answer goes on
      // streaming.
      const bool active = live && !hasText;
      const std::optional<int> queue = live ? state.modelQueuePosition() : std::nullopt;
      m_thinking->setContent(message.thinkingSummaries, aiChatThinkingHeaderLabel(active, queue, message.thinkingSummaries),
                             active, m_pane->thinkingExpanded(message));
      m_thinking->show();
    } else {
      m_thinking->hide();
    }

    // The line view stays in use after the engine has finished for as long as lines wait to be
    // revealed. Switching on live alone would make the rest of the answer appear in one jump.
    if (live || AiChatStreamingLinesView::hasPlaybackFor(m_id)) {
      if (!m_stream) {
        clearContent();
        m_stream = new AiChatStreamingLinesView(m_id, *m_pane->m_clock, this);
        m_stream->markdownView()->setFileCardFactory(fileCards());
        connect(m_stream, &AiChatStreamingLinesView::linkActivated, this, [this](const QString &url) { _launchURL(url, m_pane); });
        // The last revealed line hands the answer over to the settled view.
        connect(m_stream, &AiChatStreamingLinesView::stepped, m_pane, [pane = m_pane, id = m_id] {
          // Uses only the copied pane pointer and id, because refresh replaces the very view that
          // sent this signal. clearContent defers its deletion, so the sender survives the call.
          if (!AiChatStreamingLinesView::hasPlaybackFor(id)) pane->refresh();
        });
        m_contentSlot->addWidget(m_stream);
      }
      m_stream->setMessage(m_id, aiChatStreamingCommittedText(live, m_display));
    } else {
      if (!m_settled) {
        clearContent();
        m_settled = new AiChatMarkdownView(this);
        m_settled->setFileCardFactory(fileCards());
        connect(m_settled, &AiChatMarkdownView::linkActivated, this, [this](const QString &url) { _launchURL(url, m_pane); });
        m_contentSlot->addWidget(m_settled);
      }
      m_settled->setPrepass(rendering.prepass);
      // An answer with blank text keeps its view but takes no room.
      m_settled->setVisible(hasText);
    }

    const QList<AiChatCitationPart> citations = citationsOf(message);
    m_citations->setCitations(citations);
    // A copy carries the open or closed state chosen in the pane, so the engine's message stays as
    // it is.
    ChatMessage flags = message;
    flags.citationBasisExpanded = m_pane->basisExpanded(message);
    flags.secondaryKbExpanded = m_pane->experienceExpanded(message);
    // The basis section stands in when there are no citations; with chips to show it is hidden.
    if (citations.isEmpty() && hasText) {
      m_basis->setMessage(flags);
    } else {
      m_basis->hide();
    }
    if (hasText) {
      m_experience->setMessage(flags);
    } else {
      m_experience->hide();
    }
    // Copying waits until the engine is done with this answer, so a partial text is not offered.
    // It does not wait for the last line to be revealed.
    m_copy->setVisible(hasText && !live);
  }

 private:
  void addWorkflows() {
    m_workflows = new AiChatWorkflowViews(*m_pane->m_state, *m_pane->m_clock, this);
    m_column->addWidget(m_workflows);
  }

  // Makes the callback through which a markdown view asks for the data of a file card. The views
  // hold it, so it guards the files object and returns empty data once that is gone. A token text
  // that is not a number turns into id 0.
  AiChatMarkdownView::FileCardFactory fileCards() {
    const QPointer<AiChatEmbeddedFiles> files(m_pane->m_files);
    return [files](const AiChatMarkdownToken &token) {
      if (!files) return EmbeddedFileCardData{};
      return files->cardData(token.text.toLongLong(), token.fileName, token.kind == AiChatMarkdownTokenKind::invalidFile);
    };
  }

  // Empties the slot before the other kind of view goes in. The old view is hidden at once and
  // deleted later, as it may be the sender of the signal being handled; the null pointers tell
  // render to build anew.
  void clearContent() {
    if (m_stream) {
      m_stream->hide();
      m_stream->deleteLater();
      m_stream = nullptr;
    }
    if (m_settled) {
      m_settled->hide();
      m_settled->deleteLater();
      m_settled = nullptr;
    }
  }

  AiChatConversationPane *m_pane;
  QString m_id;
  bool m_user;
  QString m_display;
  QVBoxLayout *m_column = nullptr;
  // Set for questions only; the thinking card, content slot, citations, sections and copy button
  // exist for answers only and are null otherwise.
  QLabel *m_bubble = nullptr;
  AiChatThinkingCard *m_thinking = nullptr;
  QVBoxLayout *m_contentSlot = nullptr;
  // At most one of m_stream and m_settled is set at a time; clearContent runs before either is
  // created.
  AiChatStreamingLinesView *m_stream = nullptr;
  AiChatMarkdownView *m_settled = nullptr;
  AiChatCitationChips *m_citations = nullptr;
  AiChatCollapsibleSection *m_basis = nullptr;
  AiChatCollapsibleSection *m_experience = nullptr;
  QPushButton *m_copy = nullptr;
  AiChatWorkflowViews *m_workflows = nullptr;
};

AiChatConversationPane::AiChatConversationPane(AiChatScreenState &state, account::AuthProvider &auth, async::Clock &clock,
                                               QWidget *parent)
    : QWidget(parent), m_state(&state), m_auth(&auth), m_clock(&clock), m_scope(std::make_unique<net::RequestScope>()) {
  setObjectName(QStringLiteral("ai_chat_pane"));
  setAttribute(Qt::WA_StyledBackground);
  // Takes the request scope by reference, which is why the scope is already created in the
  // initializer list.
  m_files = new AiChatEmbeddedFiles(auth, *m_scope, this, this);
  const QPointer<AiChatScreenState> engine(m_state);
  m_files->setLoginOpener([engine] { return openLoginOf(engine); });
  installAiChatWorkflowDialogs(*m_state, this);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The shared bar: its back button (and Escape) leaves the page when it was pushed.
  auto *title = new shell::VeltroAppBar(this);
  title->setObjectName(QStringLiteral("ai_chat_title"));
  title->setTitle(QStringLiteral("AI 问答"));
  column->addWidget(title);

  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("ai_chat_conversation"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *viewport = new QWidget;
  viewport->setObjectName(QStringLiteral("ai_chat_conversation_content"));
  auto *centre = new QHBoxLayout(viewport);
  centre->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16);
  m_list = new QWidget(viewport);
  m_list->setObjectName(QStringLiteral("ai_chat_messages"));
  m_list->setMaximumWidth(kColumnWidth);
  m_rows = new QVBoxLayout(m_list);
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(kit::tokens::kSpace16);
  auto *empty = new QLabel(QStringLiteral("有什么环保合规问题，都可以问我。"), m_list);
  empty->setObjectName(QStringLiteral("ai_chat_empty"));
  empty->setAlignment(Qt::AlignCenter);
  empty->setWordWrap(true);
  m_empty = empty;
  // The empty text stays at index 0 and the stretch at the end. refresh counts on this and places
  // message rows from index 1.
  m_rows->addWidget(m_empty);
  m_rows->addStretch(1);
  centre->addWidget(m_list, 1);
  m_scroll->setWidget(viewport);
  column->addWidget(m_scroll, 1);

  auto *composer = new QWidget(this);
  composer->setObjectName(QStringLiteral("ai_chat_composer"));
  auto *row = new QHBoxLayout(composer);
  row->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace12, kit::tokens::kSpace24, kit::tokens::kSpace16);
  m_input = new QLineEdit(composer);
  m_input->setObjectName(QStringLiteral("ai_chat_input"));
  m_input->setPlaceholderText(QStringLiteral("输入问题，按 Enter 发送"));
  m_input->setAccessibleName(QStringLiteral("问题"));
  m_send = new QPushButton(QStringLiteral("发送"), composer);
  m_send->setObjectName(QStringLiteral("ai_chat_send_button"));
  m_send->setProperty("kitVariant", QStringLiteral("filled"));
  row->addWidget(m_input, 1);
  row->addWidget(m_send);
  column->addWidget(composer);
  // Enter still works while the send button is disabled, so send checks for itself whether the
  // engine is busy.
  connect(m_input, &QLineEdit::returnPressed, this, &AiChatConversationPane::send);
  connect(m_send, &QPushButton::clicked, this, &AiChatConversationPane::send);

  connect(m_state, &AiChatScreenState::changed, this, [this] {
    // Stream updates come in bursts: render once per turn of the event loop.
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
      // Cleared before refreshing, so a change raised during the refresh queues another one
      // instead of being lost.
      m_refreshQueued = false;
      refresh();
    });
  });
  setFocusProxy(m_input);
  // The engine may already hold messages, and no signal would announce those.
  refresh();
}

AiChatConversationPane::~AiChatConversationPane() {
  // Requests are cancelled first, then the rows go, then the files object. Left to Qt, the child
  // widgets would be deleted in the base class destructor, after the owned engine, a member, had
  // already been destroyed.
  m_scope->cancelAll();
  // The rows read the engine while they go; the engine goes after them.
  delete m_scroll;
  // refresh and its delayed scroll step test this pointer, so null makes them stop.
  m_scroll = nullptr;
  delete m_files;
  m_files = nullptr;
}

// Takes ownership only and leaves m_state alone, so the engine given here must be the one the
// constructor received.
void AiChatConversationPane::adoptState(std::unique_ptr<AiChatScreenState> state) { m_ownedState = std::move(state); }

bool AiChatConversationPane::thinkingExpanded(const ChatMessage &message) const {
  // The user's choice wins over the message's flag. A section closed by hand is stored as false
  // and stays closed even if later versions of the message say it is visible. The two functions
  // below follow the same rule.
  return m_thinking.value(message.id, message.thinkingVisible);
}
bool AiChatConversationPane::basisExpanded(const ChatMessage &message) const {
  return m_basis.value(message.id, message.citationBasisExpanded);
}
bool AiChatConversationPane::experienceExpanded(const ChatMessage &message) const {
  return m_experience.value(message.id, message.secondaryKbExpanded);
}

void AiChatConversationPane::toggleThinking(const QString &id) {
  // Stores the opposite of what is shown now, which may come from the message's flag. An id the
  // engine no longer knows leaves the map unchanged.
  if (const ChatMessage *m = m_state->messageById(id)) m_thinking.insert(id, !thinkingExpanded(*m));
  refresh();
}
void AiChatConversationPane::toggleBasis(const QString &id) {
  if (const ChatMessage *m = m_state->messageById(id)) m_basis.insert(id, !basisExpanded(*m));
  refresh();
}
void AiChatConversationPane::toggleExperience(const QString &id) {
  if (const ChatMessage *m = m_state->messageById(id)) m_experience.insert(id, !experienceExpanded(*m));
  refresh();
}

bool AiChatConversationPane::atBottom() const {
  const QScrollBar *bar = m_scroll->verticalScrollBar();
  // Within 8 pixels of the end still counts: with a maximum of 500, 492 is at the bottom and 491
  // is not. Content that fits has a maximum of 0 and counts as well.
  return bar->value() >= bar->maximum() - 8;
}

void AiChatConversationPane::refresh() {
  if (!m_scroll) return;
  // A question just sent brings the user to the end even when they had scrolled up.
  const bool follow = m_followNext || atBottom();
  // Good for one refresh. The scroll position was read above, before the rows change: once new
  // text has raised the maximum, a reader at the end would look scrolled up.
  m_followNext = false;
  const QList<ChatMessage> &messages = m_state->messages();  // newest first
  QStringList ids;
  for (const ChatMessage &message : messages) ids << message.id;
  // Drops the stored renderings of messages that are gone, which keeps the memo from growing.
  m_memo.retain(ids);
  for (auto it = m_rowById.begin(); it != m_rowById.end();) {
    if (ids.contains(it.key())) {
      ++it;
      continue;
    }
    it.value()->hide();
    it.value()->deleteLater();
    it = m_rowById.erase(it);
  }
  // Oldest at the top; the rows are put in order after the empty text and before the stretch.
  int position = 1;
  // Walks from the back because the newest message comes first: for a list of C, B, A, row A lands
  // at 1, B at 2 and C at 3.
  for (qsizetype i = messages.size() - 1; i >= 0; --i) {
    const ChatMessage &message = messages.at(i);
    AiChatMessageRow *row = m_rowById.value(message.id);
    if (!row) {
      row = new AiChatMessageRow(this, message);
      m_rowById.insert(message.id, row);
    }
    // A row already in place is not touched. A new one is not in the layout yet, so indexOf gives
    // -1 and it is inserted.
    if (m_rows->indexOf(row) != position) {
      m_rows->removeWidget(row);
      m_rows->insertWidget(position, row);
    }
    row->render(message, *m_state);
    row->show();
    ++position;
  }
  m_empty->setVisible(messages.isEmpty());
  const bool busy = m_state->isSending() || m_state->isStreaming();
  m_send->setEnabled(!busy);
  if (follow) {
    // The scroll range grows only when the layout has run, so the jump to the end waits for the
    // next turn of the event loop.
    QTimer::singleShot(0, this, [this] {
      if (m_scroll) m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    });
  }
}

void AiChatConversationPane::send() {
  const QString prompt = m_input->text().trimmed();
  // Returning before the clear keeps text typed during a running answer in the input.
  if (prompt.isEmpty() || m_state->isSending() || m_state->isStreaming()) return;
  m_input->clear();
  // Set before the engine starts, so the refresh that shows the question already finds it.
  m_followNext = true;
  async::runDetached(lcChatWidgets, m_state->_sendMessage(prompt));
}

// Prefers the navigator around the calling widget and falls back to the context's own. Without a
// navigator or an engine nothing is opened and the result is false; the engine passed in is then
// destroyed with the parameter.
bool openAiChatPage(AppContext &context, QWidget *from, std::unique_ptr<AiChatScreenState> state) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context.navigator();
  if (!navigator || !state) return false;
  // Taken before the move below, which leaves state empty; the policy and the bootstrap both need
  // the engine.
  AiChatScreenState *engine = state.get();
  engine->setEntrySessionPolicy(AiChatEntrySessionPolicy::resumeLatest);
  auto *pane = new AiChatConversationPane(*engine, context.auth(), context.clock());
  pane->adoptState(std::move(state));
  // A card's file opens in the in-app preview, pushed over this page.
  pane->embeddedFiles().setPreviewer([app = &context, page = QPointer<QWidget>(pane)](files::FileListItem file, QString contextId,
                                                                                      QString token) {
    // The page is guarded, but the context is captured by address and has to outlive it.
    return files::ManagedFileActions::openPreview(*app, page, std::move(file), std::move(contextId), std::move(token));
  });
  navigator->push(pane, kit::RouteSettings{QString::fromLatin1(kAiChatRoute), {}, {}, {}});
  // Started after the push and not awaited, so true means the page was opened, not that its
  // session has loaded.
  async::runDetached(lcChatWidgets, engine->_bootstrapChatAndResumePendingMessage());
  return true;
}

}  // namespace veltro::chat
