/*
 * Shows the open member conversation as a history list with a composer, and keeps a draft for each
 * conversation the user leaves. Controller signals reach _changed, which swaps drafts and rows on
 * a new conversation and then calls render, which goes on to renderComposer. User actions run as
 * detached coroutines that call the controller or the injected services. After an await they test
 * a guard from m_life and, where it matters, the controller, the open id and
 * m_controllerGeneration before touching the page. m_attaching, m_callStarting, m_readOnceOpening
 * and m_aiBusy keep a second run of the same action out.
 */
#include "members/screens/member_messages_screen.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "foundation/text/date_time.h"
#include "api/api_exception.h"
#include "kit/after_next_frame.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/retry_row.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/list_view.h"
#include "kit/progress_ring.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "members/models/member_row_fields.h"
#include "members/widgets/member_avatar.h"
#include "members/widgets/member_chat_bubble.h"
#include "members/widgets/member_chat_views.h"
#include "members/widgets/member_icons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include "foundation/text/shared_texts.h"

VELTRO_LOG_AREA(lcMemberMessagesScreen, "MemberMessages")

namespace veltro::members {

const QStringList &memberAttachmentExtensions() {
  static const QStringList extensions{
      QStringLiteral("pdf"),  QStringLiteral("doc"),  QStringLiteral("docx"),     QStringLiteral("ppt"),  QStringLiteral("pptx"),
      QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("xlsm"),     QStringLiteral("xlsb"), QStringLiteral("csv"),
      QStringLiteral("txt"),  QStringLiteral("md"),   QStringLiteral("markdown"), QStringLiteral("html"), QStringLiteral("zip"),
      QStringLiteral("rar"),  QStringLiteral("7z"),   QStringLiteral("tar"),      QStringLiteral("gz"),   QStringLiteral("tgz"),
      QStringLiteral("tsv"),  QStringLiteral("ods"),  QStringLiteral("et"),       QStringLiteral("png"),  QStringLiteral("jpg"),
      QStringLiteral("jpeg"), QStringLiteral("webp")};
  return extensions;
}

namespace {

const QString kTooManyFiles = QStringLiteral("每条消息最多添加10个附件");
const QString kTooManyImages = QStringLiteral("每条消息最多添加6张图片");
const QString kReadOnceTextOnly = QStringLiteral("即阅消息只支持文字，请先关闭即阅消息");
const QString kAttachFailed = QStringLiteral("附件添加失败，请重新选择");
const QString kAssistantName = QStringLiteral("岚汐助手");

// Builds a wrapped label whose look comes from the theme through dynamic properties; a null color
// leaves the colour property unset. Plain text keeps angle brackets in a name from being read as
// rich text.
QLabel *label(const QString &text, const QString &objectName, const char *style, QWidget *parent,
              const char *color = nullptr) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(objectName);
  l->setTextFormat(Qt::PlainText);  // names and messages of other members
  l->setProperty(kit::kTextStyleProperty, QString::fromLatin1(style));
  if (color) l->setProperty(kit::kTextColorProperty, QString::fromLatin1(color));
  l->setWordWrap(true);
  return l;
}

void repolish(QWidget *widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// Takes the text after the later of the last slash and the last backslash, so a path with either
// separator works. Without one, both searches give -1 and the path comes back whole; a path ending
// in a separator gives an empty name.
QString fileBaseName(const QString &path) {
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return cut >= 0 ? path.mid(cut + 1) : path;
}

// The UTC+8 calendar day of an instant, from its milliseconds: a zone conversion per message would
// cost more than the rest of a 10,000-message history together.
QDate dayOf(const QDateTime &at) {
  if (!at.isValid()) return {};
  constexpr qint64 kDayMs = 86400000;
  const qint64 local = at.toMSecsSinceEpoch() + qint64(time::kUtc8OffsetSeconds) * 1000;
  // Integer division rounds toward zero, so negative values are rounded down by hand: local = -1
  // gives -1, the day before day 0. For 16:00 UTC on 1 January 1970, local is 57,600,000 +
  // 28,800,000 = 86,400,000, so days is 1 and the date is 2 January.
  const qint64 days = local >= 0 ? local / kDayMs : -((-local + kDayMs - 1) / kDayMs);
  return QDate::fromJulianDay(days + 2440588);
}

}  // namespace

// Looks at the part after the last dot and ignores case: "scan.PNG" counts as an image, while
// "photo.png.zip" and a name without a dot do not.
bool MemberMessagesScreen::isLimitImageName(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return false;
  const QString extension = name.mid(dot + 1).toLower();
  return extension == u"png" || extension == u"jpg" || extension == u"jpeg" || extension == u"webp";
}

// Checks a complete list of names, those already attached plus the new ones, and returns the text
// to show, or nothing when the list fits. The total is tested before the images, so a list that
// breaks both limits reports the file limit.
std::optional<QString> MemberMessagesScreen::attachmentLimit(const QStringList &names) {
  if (names.size() > kMaxAttachments) return kTooManyFiles;
  const auto images = std::count_if(names.begin(), names.end(), [](const QString &n) { return isLimitImageName(n); });
  if (images > kMaxImages) return kTooManyImages;
  return std::nullopt;
}

// Builds the lasting widgets once; later calls fill, show or hide them. m_clock is read from the
// already moved m_inputs, so m_inputs has to stay declared before m_clock. The controller is
// followed last because that renders, and rendering touches widgets from the whole body.
MemberMessagesScreen::MemberMessagesScreen(MemberMessagesScreenInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_clock(m_inputs.clock ? *m_inputs.clock : async::Clock::system()) {
  setObjectName(QStringLiteral("member-messages-screen"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  m_noConversation = new QWidget(this);
  m_noConversation->setObjectName(QStringLiteral("member-no-conversation"));
  {
    auto *column = new QVBoxLayout(m_noConversation);
    column->addStretch(1);
    auto *text = label(QStringLiteral("从历史中选择成员对话"), QStringLiteral("member-no-conversation-text"), "bodyLarge",
                       m_noConversation, "onSurfaceVariant");
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addStretch(1);
  }
  outer->addWidget(m_noConversation);

  // The error row sits above both the empty state and the thread.
  m_pageError = new kit::RetryRow(QStringLiteral("member-page-error"), this);
  m_pageErrorRetry = m_pageError->retryButton();
  connect(m_pageError, &kit::RetryRow::retryRequested, this, [this] {
    if (m_controller) async::runDetached(lcMemberMessagesScreen, m_controller->retryRefresh());
  });

  // The thread: a centred column at most 760 wide.
  m_thread = new QWidget(this);
  m_thread->setObjectName(QStringLiteral("member-thread"));
  auto *centre = new QHBoxLayout(m_thread);
  centre->setContentsMargins(0, 0, 0, 0);
  auto *columnHost = new QWidget(m_thread);
  columnHost->setMaximumWidth(kit::tokens::kReadingColumnMaxWidth);
  centre->addWidget(columnHost, 1);
  auto *column = new QVBoxLayout(columnHost);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  m_header = new MemberChatHeader(columnHost);
  column->addWidget(m_header);
  connect(m_header, &MemberChatHeader::refreshRequested, this, [this] {
    if (m_controller) async::runDetached(lcMemberMessagesScreen, m_controller->retryRefresh());
  });
  auto *trailing = new QWidget;
  auto *trailingRow = new QHBoxLayout(trailing);
  trailingRow->setContentsMargins(0, 0, 0, 0);
  m_aiMenu = new kit::AppPopupMenuButton(trailing);
  m_aiMenu->setObjectName(QStringLiteral("member-chat-ai"));
  m_aiMenu->setTooltip(QStringLiteral("AI"));
  auto *sparkle = new QLabel;
  sparkle->setPixmap(memberIcon(MemberIcon::Sparkle, kit::Theme::current().colors().primary, 22).pixmap(22, 22));
  m_aiMenu->setChild(sparkle);
  m_aiMenu->setItemBuilder([] {
    return QList<kit::AppPopupMenuEntry>{
        kit::AppPopupMenuEntry::item(QStringLiteral("questions"), QStringLiteral("疑问"), {}, QStringLiteral("member-chat-ai-questions")),
        kit::AppPopupMenuEntry::item(QStringLiteral("organize"), QStringLiteral("整理"), {}, QStringLiteral("member-chat-ai-organize"))};
  });
  // The entry values, "questions" and "organize", go unchanged to askAi and from there to the
  // service as the request's mode.
  connect(m_aiMenu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    async::runDetached(lcMemberMessagesScreen, askAi(value.toString()));
  });
  trailingRow->addWidget(m_aiMenu);
  m_aiProgress = new kit::ProgressRing(18, trailing);
  m_aiProgress->setObjectName(QStringLiteral("member-chat-ai-busy"));
  m_aiProgress->hide();
  trailingRow->addWidget(m_aiProgress);
  m_header->setTrailing(trailing);

  column->addWidget(m_pageError);

  m_earlier = new kit::Button(QStringLiteral("更早消息"), kit::ButtonVariant::Text, columnHost);
  m_earlier->setObjectName(QStringLiteral("member-load-earlier"));
  column->addWidget(m_earlier, 0, Qt::AlignHCenter);
  connect(m_earlier, &QPushButton::clicked, this, [this] {
    if (m_controller) async::runDetached(lcMemberMessagesScreen, m_controller->loadEarlierMessages());
  });

  m_loading = new kit::ProgressRing(28, columnHost);
  m_loading->setObjectName(QStringLiteral("member-history-loading"));
  column->addWidget(m_loading, 1, Qt::AlignCenter);
  m_empty = label(QString(), QStringLiteral("member-history-empty"), "bodyLarge", columnHost, "onSurfaceVariant");
  m_empty->setAlignment(Qt::AlignCenter);
  column->addWidget(m_empty, 1);

  m_model = new MemberHistoryModel(this);
  m_history = new kit::ListView(columnHost);
  m_history->setObjectName(QStringLiteral("member-history"));
  m_history->setAccessibleName(QStringLiteral("消息记录"));
  m_history->setFrameShape(QFrame::NoFrame);
  m_history->setSelectionMode(QAbstractItemView::NoSelection);
  m_history->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_history->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_history->viewport()->setAttribute(Qt::WA_Hover, false);
  m_history->setProperty("veltro.elides", true);
  m_delegate = new MemberChatBubbleDelegate(m_history);
  m_history->setItemDelegate(m_delegate);
  m_history->setModel(m_model);
  column->addWidget(m_history, 1);
  connect(m_delegate, &MemberChatBubbleDelegate::partClicked, this, &MemberMessagesScreen::onPartClicked);
  connect(m_history, &kit::ListView::rowActivated, this, [this](const QString &key) {
    // Enter on a bubble opens its read-once message or its first attachment.
    const int row = m_model->rowOf(key);
    if (row < 0) return;
    const MemberHistoryEntry &entry = m_model->entry(row);
    if (entry.bubble.message.isReadOnce() && entry.bubble.canOpenReadOnce) {
      onPartClicked(entry.bubble.message.id, {MemberBubbleHit::Part::readOnce, -1});
    } else if (!entry.bubble.message.attachments.isEmpty() && entry.bubble.message.attachments.first().available) {
      onPartClicked(entry.bubble.message.id, {MemberBubbleHit::Part::attachment, 0});
    }
  });
  // Older messages when the list is scrolled to its top.
  connect(m_history->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // A list shorter than its view also sits at value 0, so the maximum must be above 0 before
    // this counts as scrolling up. The loading check keeps repeated 0 values from starting a
    // second load.
    if (value == 0 && m_controller && m_controller->nextMessageBeforeId() && !m_controller->loading() &&
        m_history->verticalScrollBar()->maximum() > 0)
      async::runDetached(lcMemberMessagesScreen, m_controller->loadEarlierMessages());
  });
  // An avatar may arrive after its rows were painted, so a loaded one repaints the viewport. The
  // viewport is the receiver, so the connection ends with it.
  connect(&MemberAvatarImages::instance(), &MemberAvatarImages::loaded, m_history->viewport(),
          [viewport = m_history->viewport()] { viewport->update(); });

  m_actions = new MemberChatActionsPanel;
  m_actionsScroll = new QScrollArea(columnHost);
  m_actionsScroll->setObjectName(QStringLiteral("member-actions-scroll"));
  m_actionsScroll->setFrameShape(QFrame::NoFrame);
  m_actionsScroll->setWidgetResizable(true);
  m_actionsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_actionsScroll->setWidget(m_actions);
  m_actionsScroll->hide();
  column->addWidget(m_actionsScroll);
  connect(m_actions, &MemberChatActionsPanel::chooseFile, this,
          [this] { async::runDetached(lcMemberMessagesScreen, chooseFile()); });
  connect(m_actions, &MemberChatActionsPanel::readOnceChanged, this, [this](bool on) {
    m_readOnce = on;
    renderComposer();
  });
  connect(m_actions, &MemberChatActionsPanel::voiceCall, this,
          [this] { async::runDetached(lcMemberMessagesScreen, startCall(false)); });
  connect(m_actions, &MemberChatActionsPanel::videoCall, this,
          [this] { async::runDetached(lcMemberMessagesScreen, startCall(true)); });

  m_assistantNote = label(QStringLiteral("岚汐助手会在这里发送整理结果"), QStringLiteral("member-assistant-read-only"),
                          "bodyMedium", columnHost, "onSurfaceVariant");
  m_assistantNote->setAlignment(Qt::AlignCenter);
  m_assistantNote->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                      kit::tokens::kSpace16);
  column->addWidget(m_assistantNote);

  buildComposer(columnHost);
  column->addWidget(m_composer);
  outer->addWidget(m_thread, 1);
  // Inserting the error row here moves it from the thread's column to the outer layout, so it can
  // still show when the thread is hidden.
  outer->insertWidget(0, m_pageError);

  if (m_inputs.activity) {
    // The registry holds a callback into this page, so the destructor must unregister it before
    // the page goes. The reason id is fixed, whatever made the page busy.
    m_inputs.activity->registerOwner(this, {.busy = [this] { return busy(); },
                                            .reasons = [] { return QStringList{QStringLiteral("memberMessages.draft")}; }});
  }
  followController(m_inputs.controller);
}

// Ends what may still be running: the AI loop's number goes stale, the registry drops its
// callbacks, and m_life.next() turns earlier guards false, so a coroutine that resumes later
// leaves without touching the page.
MemberMessagesScreen::~MemberMessagesScreen() {
  stopAiTimer();
  if (m_inputs.activity) m_inputs.activity->unregisterOwner(this);
  m_life.next();
}

// Builds the composer from top to bottom: send error, read-once banner, chips, attaching bar, then
// the input row. Which of them show is decided in renderComposer, not here.
void MemberMessagesScreen::buildComposer(QWidget *parent) {
  m_composer = new QWidget(parent);
  m_composer->setObjectName(QStringLiteral("member-composer"));
  m_composer->setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(m_composer);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace6);

  m_sendErrorRow = new kit::RetryRow(QStringLiteral("member-send-error"), m_composer);
  m_sendErrorRetry = m_sendErrorRow->retryButton();
  m_sendErrorRetry->setObjectName(QStringLiteral("member-message-retry"));
  // Retry runs the same send() as the button; with a pending send on the controller that becomes
  // retrySend, otherwise the draft is sent afresh.
  connect(m_sendErrorRow, &kit::RetryRow::retryRequested, this,
          [this] { async::runDetached(lcMemberMessagesScreen, send()); });
  column->addWidget(m_sendErrorRow);

  m_readOnceBanner = new QWidget(m_composer);
  m_readOnceBanner->setObjectName(QStringLiteral("member-read-once-banner"));
  auto *banner = new QHBoxLayout(m_readOnceBanner);
  banner->setContentsMargins(0, 0, 0, 0);
  auto *eye = new QLabel(m_readOnceBanner);
  eye->setPixmap(memberIcon(MemberIcon::EyeOff, QColor(Qt::white), 18).pixmap(18, 18));
  banner->addWidget(eye);
  auto *bannerText = new QLabel(QStringLiteral("即阅消息"), m_readOnceBanner);
  bannerText->setObjectName(QStringLiteral("member-read-once-banner-text"));
  banner->addWidget(bannerText, 1);
  m_readOnceClose = new kit::Button(kit::texts::close(), kit::ButtonVariant::Text, m_readOnceBanner);
  m_readOnceClose->setObjectName(QStringLiteral("member-read-once-close"));
  banner->addWidget(m_readOnceClose);
  connect(m_readOnceClose, &QPushButton::clicked, this, [this] {
    m_readOnce = false;
    renderComposer();
  });
  column->addWidget(m_readOnceBanner);

  m_chips = new QWidget;
  m_chips->setObjectName(QStringLiteral("member-attachment-chips"));
  m_chipsLayout = new kit::FlowLayout(m_chips, 6, 6);
  m_chipsScroll = new QScrollArea(m_composer);
  m_chipsScroll->setObjectName(QStringLiteral("member-attachment-scroll"));
  m_chipsScroll->setFrameShape(QFrame::NoFrame);
  m_chipsScroll->setWidgetResizable(true);
  m_chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_chipsScroll->setMaximumHeight(kit::tokens::kMemberMessagesChipsScrollMaxHeight);
  m_chipsScroll->setWidget(m_chips);
  column->addWidget(m_chipsScroll);

  m_attachingBar = new QProgressBar(m_composer);
  m_attachingBar->setObjectName(QStringLiteral("member-attaching-progress"));
  m_attachingBar->setRange(0, 0);
  m_attachingBar->setTextVisible(false);
  m_attachingBar->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  column->addWidget(m_attachingBar);

  auto *row = new QHBoxLayout;
  row->setSpacing(kit::tokens::kSpace8);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  m_toggle = new QToolButton(m_composer);
  m_toggle->setObjectName(QStringLiteral("member-add-actions"));
  m_toggle->setToolTip(kit::texts::moreActions());
  m_toggle->setAccessibleName(kit::texts::moreActions());
  m_toggle->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
  m_toggle->setIconSize(QSize(24, 24));
  m_toggle->setCursor(Qt::PointingHandCursor);
  connect(m_toggle, &QToolButton::clicked, this, &MemberMessagesScreen::toggleActions);
  row->addWidget(m_toggle, 0, Qt::AlignBottom);

  m_input = new QPlainTextEdit(m_composer);
  m_input->setObjectName(QStringLiteral("member_message_text_input"));
  m_input->setTabChangesFocus(true);
  m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_input->installEventFilter(this);
  row->addWidget(m_input, 1);
  connect(m_input, &QPlainTextEdit::textChanged, this, [this] {
    // 1 line, growing to 5 visible lines.
    const QFontMetrics metrics(m_input->font());
    // A plain-text document gives its height in lines, wrapped ones included, not in pixels, so
    // written is a line count. With 7 lines, lines is 5 and the scroll bar is allowed; with 3,
    // lines is 3 and it stays off.
    const int written =
        m_input->document()->lineCount() > 0 ? static_cast<int>(m_input->document()->size().height()) : 1;
    const int lines = std::clamp(written, 1, 5);
    // The bar only once the text is longer than the field shows: the field's chrome varies with the
    // style (a focused border) by a pixel or two, enough for a bar beside one line or the placeholder.
    m_input->setVerticalScrollBarPolicy(written > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The field's padding and border: the application style's (about 12 and 2 px a side), or more
    // where the field says so (the home's theme pads 14).
    const QMargins box = m_input->contentsMargins();
    const int chrome = std::max(2 * 12 + 2 * 2, 2 * m_input->frameWidth() + box.top() + box.bottom());
    const int margins = static_cast<int>(m_input->document()->documentMargin() * 2) + chrome + 2;
    // With a line spacing of 20, three lines, a document margin of 4 and the minimum chrome of 28,
    // margins is 8 + 28 + 2 = 38 and the field asks for 60 + 38 = 98 px, unless the floor is
    // higher.
    m_input->setFixedHeight(
        std::max(kit::tokens::kMemberMessagesInputHeightFloor, lines * metrics.lineSpacing() + margins));
    renderComposer();
  });

  m_send = new kit::Button(QString(), kit::ButtonVariant::Filled, m_composer);
  m_send->setObjectName(QStringLiteral("member-send"));
  m_send->setIconSize(QSize(22, 22));
  m_send->setFixedSize(kit::tokens::kMemberMessagesSendWidth, kit::tokens::kMemberMessagesSendHeight);
  m_send->setCursor(Qt::PointingHandCursor);
  connect(m_send, &QPushButton::clicked, this, [this] { async::runDetached(lcMemberMessagesScreen, send()); });
  row->addWidget(m_send, 0, Qt::AlignBottom);
  column->addLayout(row);
  // Runs the handler above once by hand, so the field has its one-line height before any text is
  // typed.
  Q_EMIT m_input->textChanged();
}

// Returns the id by value, or nothing without a controller or a selection. Coroutines take it
// before an await and compare it afterwards to learn whether the user has moved on.
std::optional<qint64> MemberMessagesScreen::openId() const {
  if (!m_controller || !m_controller->selectedConversation()) return std::nullopt;
  return m_controller->selectedConversation()->id;
}

// Searches the loaded messages from the front. The pointer leads into the controller's list and
// may dangle once that list changes, so callers that await copy the message first.
const MemberMessage *MemberMessagesScreen::messageById(qint64 id) const {
  if (!m_controller) return nullptr;
  for (const MemberMessage &message : m_controller->messages()) {
    if (message.id == id) return &message;
  }
  return nullptr;
}

QString MemberMessagesScreen::draftText() const { return m_input->toPlainText(); }

void MemberMessagesScreen::setDraftText(const QString &text) { m_input->setPlainText(text); }

// A pending send locks the draft as well, even after sending itself has stopped. renderComposer
// leaves the send button usable then, so that the user can retry.
bool MemberMessagesScreen::composerLocked() const {
  if (m_attaching) return true;
  if (!m_controller) return false;
  return m_controller->loading() || m_controller->sending() || m_controller->pendingSend().has_value();
}

// Drafts of conversations that are not open count too. Text made of blanks alone does not, but an
// attached file does, even without text.
bool MemberMessagesScreen::busy() const {
  if (lockedForCall() || !m_input->toPlainText().trimmed().isEmpty() || !m_files.isEmpty()) return true;
  for (const SavedDraft &draft : m_savedDrafts) {
    if (!draft.text.trimmed().isEmpty() || !draft.files.isEmpty()) return true;
  }
  return false;
}

// Binds the page to a controller, which may be null. Drafts belong to the old controller's
// conversations, so they are dropped rather than saved, and the raised generation makes a pick
// still in progress end without adding files. The shown id is set before connecting, so the first
// changed signal for the same conversation is not taken for a switch.
void MemberMessagesScreen::followController(MemberMessagesController *controller) {
  if (m_controller) {
    disconnect(m_controller, nullptr, this, nullptr);
  }
  m_controller = controller;
  ++m_controllerGeneration;
  _clearDraft();
  m_savedDrafts.clear();
  m_actionsOpen = false;
  m_shownConversation = openId();
  m_lastMessageSeen = (m_controller && !m_controller->messages().isEmpty())
                          ? std::optional<qint64>(m_controller->messages().last().id)
                          : std::nullopt;
  if (m_controller) {
    connect(m_controller, &MemberMessagesController::changed, this, &MemberMessagesScreen::_changed);
    connect(m_controller, &MemberMessagesController::intelligentQaHistoryVisibleChanged, this,
            &MemberMessagesScreen::_visibilityChanged);
  }
  render();
  scrollToNewest(false);
}

// Does nothing for the same controller, which keeps the draft. For another one the AI job is
// dropped first, as its busy flag and conversation id refer to the old controller.
void MemberMessagesScreen::setController(MemberMessagesController *controller) {
  if (controller == m_controller) return;
  stopAiTimer();
  m_aiBusy = false;
  m_aiJobConversation.reset();
  followController(controller);
}

void MemberMessagesScreen::_visibilityChanged(bool visible) {
  if (!visible) return;
  dropInputFocus();
  setActionsOpen(false);
}

// Clears text, files and the read-once flag together. Signals are blocked so that the textChanged
// handler does not render with half the draft gone; callers must render afterwards.
void MemberMessagesScreen::_clearDraft() {
  const QSignalBlocker blocker(m_input);
  m_input->clear();
  m_files.clear();
  m_readOnce = false;
}

// The order on a switch matters: the old draft is saved under m_shownConversation before
// _clearDraft, and that id is replaced only after the new draft has been restored. Moving from 7
// to 9 stores the text under 7, empties the composer and fills it from 9 if a draft is there.
void MemberMessagesScreen::_changed() {
  if (!m_controller) return;
  const std::optional<qint64> open = openId();
  const bool generalError = m_controller->error().has_value();
  if (!open && generalError) m_savedDrafts.clear();
  if (open == m_shownConversation) {
    renderHistory();
  } else {
    // A job started in the old conversation is no longer followed: its loop holds an old number
    // and ends when it next checks it.
    stopAiTimer();
    m_aiBusy = false;
    m_aiJobConversation.reset();
    if (open || !generalError) {
      if (m_shownConversation)
        m_savedDrafts.insert(*m_shownConversation, SavedDraft{m_files, m_readOnce, m_input->toPlainText()});
    } else {
      m_savedDrafts.clear();
    }
    _clearDraft();
    if (open) {
      const auto it = m_savedDrafts.constFind(*open);
      if (it != m_savedDrafts.constEnd()) {
        const QSignalBlocker blocker(m_input);
        m_input->setPlainText(it->text);
        m_files = it->files;
        m_readOnce = it->readOnce;
      }
    }
    // The id alone cannot show that the user left and came back: after 7, 9 and 7 again openId()
    // matches, but the generation is 2 higher, so an unfinished pick does not add its files.
    ++m_controllerGeneration;
    m_shownConversation = open;
    m_actionsOpen = false;
    dropInputFocus();
    // Emptied first, so that renderHistory finds no earlier newest message and does not compare
    // the new conversation with the old one's rows.
    m_model->setEntries({});
    renderHistory();
    scrollToNewest(false);
  }
  m_lastMessageSeen = m_controller->messages().isEmpty() ? std::nullopt
                                                          : std::optional<qint64>(m_controller->messages().last().id);
  render();
}

// Measures in pixels from the end of the scroll range, so a list that needs no scrolling (0 - 0)
// counts as near the newest.
bool MemberMessagesScreen::nearNewest() const {
  const QScrollBar *bar = m_history->verticalScrollBar();
  return bar->maximum() - bar->value() <= kFollowNewestPx;
}

// The bar's maximum is right only after the list has laid out its new rows, so the jump waits for
// the next frame; the guard covers the page going away in between. An unseen page jumps even when
// animation was asked for.
void MemberMessagesScreen::scrollToNewest(bool animated) {
  const async::Guard guard = m_life.guard();
  kit::afterNextFrame(m_history, [this, guard, animated] {
    if (!guard) return;
    QScrollBar *bar = m_history->verticalScrollBar();
    if (!animated || !isVisible()) {
      bar->setValue(bar->maximum());
      return;
    }
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(180);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  });
}

// Rebuilds the entries from the controller's messages. It is also called when only a flag changed,
// such as at the end of a call start or a read-once opening, because the flags are baked into the
// entries.
void MemberMessagesScreen::renderHistory() {
  if (!m_controller) {
    m_model->setEntries({});
    return;
  }
  const std::optional<MemberConversation> &conversation = m_controller->selectedConversation();
  if (!conversation) {
    m_model->setEntries({});
    return;
  }
  // Must be read before setEntries, since the new rows change the range it is measured against.
  const bool followNewest = nearNewest();
  const std::optional<qint64> newestBefore =
      m_model->rowCount() > 0 ? std::optional<qint64>(m_model->entries().last().bubble.message.id) : std::nullopt;
  HistoryFlags flags;
  flags.currentUserId = m_controller->currentUserId();
  flags.readOnceOpening = m_readOnceOpening != 0;
  flags.canCallVoice = !lockedForCall() && bool(m_inputs.onVoiceCall);
  flags.canCallVideo = !lockedForCall() && bool(m_inputs.onVideoCall);
  const QList<MemberHistoryEntry> entries = historyEntries(m_controller->messages(), *conversation, flags);
  m_model->setEntries(entries);
  const std::optional<qint64> newestAfter =
      entries.isEmpty() ? std::nullopt : std::optional<qint64>(entries.last().bubble.message.id);
  // Compares the last ids, so an older page put in front does not scroll: when 5, 6, 7 becomes 1
  // to 7, the newest is 7 both times. A new message 8 scrolls, provided the user was near the end.
  if (newestAfter != newestBefore && followNewest) scrollToNewest(false);
}

// Works from its arguments alone and makes one entry for each message in the given order, which
// has to be oldest first for the date lines and the newest-id checks to hold.
QList<MemberHistoryEntry> MemberMessagesScreen::historyEntries(const QList<MemberMessage> &messages,
                                                              const MemberConversation &conversation,
                                                              const HistoryFlags &flags) {
  QList<MemberHistoryEntry> entries;
  entries.reserve(messages.size());
  QDate previous;
  for (qsizetype i = 0; i < messages.size(); ++i) {
    const MemberMessage &message = messages.at(i);
    MemberHistoryEntry entry;
    MemberChatBubbleInput &bubble = entry.bubble;
    bubble.message = message;
    bubble.mine = message.senderUserId == flags.currentUserId;
    bubble.currentUserId = flags.currentUserId;
    // The assistant's fixed name comes first, then the sender's own name, then the conversation's
    // name when that is missing or empty.
    if (message.isAssistantResult()) {
      bubble.senderName = kAssistantName;
    } else if (message.senderName && !message.senderName->isEmpty()) {
      bubble.senderName = *message.senderName;
    } else {
      bubble.senderName = conversation.peerName;
    }
    bubble.senderAvatar = conversation.peerAvatar.value_or(QString());
    bubble.isGroup = conversation.isGroup();
    bubble.isAssistant = conversation.isAssistant();
    // While one read-once message is being opened, none can be opened. Otherwise the user's own
    // stay openable, and another member's until it has a consumed time.
    bubble.canOpenReadOnce = !flags.readOnceOpening && (bubble.mine || !message.consumedAt);
    if (message.call) bubble.canCallAgain = message.call->mediaType == u"video" ? flags.canCallVideo : flags.canCallVoice;
    // Days in the business zone (UTC+8), as every date of the product.
    const QDate day = dayOf(message.createdAt);
    // 15:59 and 16:00 UTC on one date are 23:59 and 00:00 in UTC+8, so the second message gets a
    // date line. The first message has one whatever its day.
    if (i == 0 || day != previous) entry.dateLine = memberChineseDate(day);
    previous = day;
    entries.append(std::move(entry));
  }
  return entries;
}

// Redraws the page around the history rows, which renderHistory fills. Without an open
// conversation just the empty state and the error row are set, and it returns before reading the
// conversation.
void MemberMessagesScreen::render() {
  const bool has = m_controller && m_controller->selectedConversation().has_value();
  m_noConversation->setVisible(!has);

  // The page error row: the general, refresh or read-sync error.
  std::optional<QString> error;
  if (m_controller) {
    // One row shows one error: a general error hides a refresh error, and that hides a read error.
    if (m_controller->error()) error = m_controller->error();
    else if (m_controller->refreshError()) error = m_controller->refreshError();
    else if (m_controller->readError()) error = m_controller->readError();
  }
  m_pageError->showError(error.value_or(QString()));
  const bool sendErrorShown = m_controller && m_controller->sendError().has_value() && has;
  // The send error's button is also named member-message-retry, so the page's button takes another
  // name while both rows can show.
  m_pageErrorRetry->setObjectName(sendErrorShown ? QStringLiteral("member-refresh-retry") : QStringLiteral("member-message-retry"));
  m_pageErrorRetry->setEnabled(m_controller && !m_controller->sending() && !m_controller->refreshing());
  if (!has) {
    m_thread->hide();
    m_actionsScroll->hide();
    return;
  }
  const MemberConversation &conversation = *m_controller->selectedConversation();
  const bool assistant = conversation.isAssistant();
  m_header->setConversation(conversation);
  m_header->setRefreshEnabled(!m_controller->refreshing());
  m_aiMenu->setVisible(!assistant && !m_aiBusy);
  m_aiMenu->setMenuEnabled(!m_aiBusy);
  m_aiProgress->setVisible(!assistant && m_aiBusy);

  const bool hasMessages = !m_controller->messages().isEmpty();
  m_loading->setVisible(m_controller->loading() && !hasMessages);
  m_history->setVisible(hasMessages);
  m_history->setObjectName(QStringLiteral("member-history-%1").arg(conversation.id));
  m_empty->setVisible(!hasMessages && !m_controller->loading());
  m_empty->setText(assistant ? QStringLiteral("暂无整理或解答结果") : QStringLiteral("开始对话"));
  m_earlier->setVisible(hasMessages && m_controller->nextMessageBeforeId().has_value());
  m_earlier->setEnabled(!m_controller->loading());

  m_assistantNote->setVisible(assistant);
  m_composer->setVisible(!assistant);
  renderComposer();
  // Shown once its parts are: showing it lays the window out at once, and parts still shown from
  // before (the actions panel, 更早消息, the read-once banner) raised the window's minimum, so the
  // window grew taller than the user had left it.
  m_thread->show();
}

// Brings the whole composer in line with the draft, the page's flags and the controller. Handlers
// change a flag and call this instead of setting each widget themselves. Without an open
// conversation it returns and leaves the hiding to render().
void MemberMessagesScreen::renderComposer() {
  if (!m_controller || !m_controller->selectedConversation()) return;
  const MemberConversation &conversation = *m_controller->selectedConversation();
  const bool assistant = conversation.isAssistant();
  const bool direct = !conversation.isGroup() && !assistant;
  const bool locked = composerLocked();
  const bool pending = m_controller->pendingSend().has_value();
  const bool controllerBusy = m_controller->loading() || m_controller->sending() || pending;

  // Actions panel.
  MemberChatActionsState state;
  state.readOnce = m_readOnce;
  // Read-once and files exclude each other: the switch is fixed while files are attached, and file
  // choice is off while read-once is on. Groups cannot use read-once, and that reason is shown
  // ahead of the one about files.
  state.readOnceChangeable = !controllerBusy && !m_attaching && m_files.isEmpty() && !conversation.isGroup();
  if (conversation.isGroup()) {
    state.readOnceReason = QStringLiteral("群聊不支持即阅");
  } else if (!m_files.isEmpty()) {
    state.readOnceReason = QStringLiteral("请先移除附件");
  }
  state.canChooseFile = !controllerBusy && !m_attaching && !m_readOnce && m_inputs.hasFileService;
  state.canVoiceCall = direct && !lockedForCall() && bool(m_inputs.onVoiceCall);
  state.canVideoCall = direct && !lockedForCall() && bool(m_inputs.onVideoCall);
  if (!(state == m_actions->state())) m_actions->setState(state);
  const QWidget *window = this->window();
  // As tall as its tiles, at most 42 % of the window; beyond that it scrolls.
  const int maxHeight = window ? std::max(120, static_cast<int>(window->height() * 0.42)) : 360;
  const int panelWidth = std::max(200, m_actionsScroll->width() > 0 ? m_actionsScroll->width() : width());
  m_actionsScroll->setFixedHeight(std::min(
      m_actions->heightForWidth(panelWidth) + kit::tokens::kMemberMessagesActionsScrollHeightExtra, maxHeight));
  m_actionsScroll->setVisible(m_actionsOpen && !assistant);

  // Send error row.
  const std::optional<QString> &sendError = m_controller->sendError();
  m_sendErrorRow->showError(sendError.value_or(QString()));
  m_sendErrorRetry->setEnabled(!m_controller->sending() && !m_controller->refreshing());

  // Read-once banner and look.
  m_readOnceBanner->setVisible(m_readOnce);
  m_readOnceClose->setEnabled(!locked);
  m_composer->setProperty("readOnce", m_readOnce);
  if (m_readOnce) {
    m_composer->setStyleSheet(
        QStringLiteral("#member-composer { background: %1; }"
                       "#member-composer QLabel, #member-read-once-banner-text { color: white; }"
                       "#member-composer #member-send-error-text { color: %2; }"
                       "#member_message_text_input { background: rgba(255,255,255,20); color: white; }")
            .arg(QColor(kit::tokens::kMemberMessagesReadOnceGround).name(),
                 QColor(kit::tokens::kMemberMessagesReadOnceError).name()));
  } else {
    m_composer->setStyleSheet(QString());
  }
  QPalette palette = m_input->palette();
  QColor hint = m_readOnce ? QColor(Qt::white) : kit::Theme::current().colors().onSurfaceVariant;
  hint.setAlphaF(m_readOnce ? 0.65 : 1.0);
  palette.setColor(QPalette::PlaceholderText, hint);
  m_input->setPalette(palette);

  // Chips.
  QStringList shownKeys;
  // The object names double as the chips' identity: comparing them in order with the wanted names
  // tells whether the row must be rebuilt, so typing does not recreate chips. The fallback 0
  // stands for a missing id, which addAttachments refuses.
  for (const MemberDraftFile &file : m_files) shownKeys << QStringLiteral("member-attachment-chip-%1").arg(file.id.value_or(0));
  QStringList existing;
  for (QObject *child : m_chips->children()) {
    if (auto *widget = qobject_cast<QWidget *>(child)) existing << widget->objectName();
  }
  if (existing != shownKeys) {
    for (QObject *child : m_chips->children()) {
      // deleteLater rather than delete, because this can run from the click of the very remove
      // button that sits in the chip.
      if (auto *widget = qobject_cast<QWidget *>(child)) widget->deleteLater();
    }
    for (const MemberDraftFile &file : m_files) {
      auto *chip = new QWidget(m_chips);
      chip->setObjectName(QStringLiteral("member-attachment-chip-%1").arg(file.id.value_or(0)));
      chip->setProperty(kit::kRoleProperty, QStringLiteral("chip"));
      chip->setAttribute(Qt::WA_StyledBackground);
      auto *chipRow = new QHBoxLayout(chip);
      chipRow->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace2, kit::tokens::kSpace4,
                                  kit::tokens::kSpace2);
      chipRow->setSpacing(kit::tokens::kSpace4);
      auto *name = new QLabel(chip);
      name->setTextFormat(Qt::PlainText);
      const int maxWidth = window ? static_cast<int>(window->width() * 0.55) : 300;
      // Elided in the middle so that the extension stays readable; the tooltip has the full name.
      // In a window 1000 wide the limit is 550 px.
      name->setText(name->fontMetrics().elidedText(file.name, Qt::ElideMiddle, maxWidth));
      name->setToolTip(file.name);
      chipRow->addWidget(name);
      auto *remove = new QToolButton(chip);
      remove->setObjectName(QStringLiteral("member-attachment-remove-%1").arg(file.id.value_or(0)));
      remove->setToolTip(QStringLiteral("移除附件"));
      remove->setAccessibleName(QStringLiteral("移除附件 ") + file.name);
      remove->setProperty(kit::kVariantProperty, QStringLiteral("icon"));
      remove->setIcon(kit::lineIcon(kit::Icon::Close, kit::Theme::current().colors().onSurfaceVariant, 16));
      remove->setIconSize(QSize(16, 16));
      const qint64 id = file.id.value_or(0);
      connect(remove, &QToolButton::clicked, this, [this, id] { removeAttachment(id); });
      chipRow->addWidget(remove);
      m_chipsLayout->addWidget(chip);
    }
  }
  // Chips are not rebuilt when only the lock changes, so their remove buttons are set on each
  // pass.
  for (QObject *child : m_chips->children()) {
    if (auto *button = child->findChild<QToolButton *>()) button->setEnabled(!locked);
  }
  m_chipsScroll->setVisible(!m_files.isEmpty());
  m_attachingBar->setVisible(m_attaching);

  // The row.
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  const QColor iconColor = m_readOnce ? QColor(Qt::white) : colors.onSurfaceVariant;
  m_toggle->setIcon(memberIcon(m_actionsOpen ? MemberIcon::Keyboard : MemberIcon::Plus, iconColor, 24));
  m_toggle->setEnabled(!m_controller->loading() && !m_controller->sending() && !m_attaching);
  m_input->setPlaceholderText(QStringLiteral("发给") + conversation.peerName);
  m_input->setReadOnly(locked);
  m_input->setEnabled(!locked);
  const bool sending = m_controller->sending();
  m_send->setToolTip(pending ? QStringLiteral("重试确认发送") : kit::texts::send());
  m_send->setAccessibleName(m_send->toolTip());
  if (pending) {
    m_send->setIcon(kit::lineIcon(kit::Icon::Refresh, colors.onPrimary, 22));
  } else {
    m_send->setIcon(memberIcon(MemberIcon::Send, colors.onPrimary, 22));
  }
  m_send->setBusy(sending);
  // A pending send may be retried with nothing in the field; a new one needs text other than
  // blanks or at least one file.
  bool canSend = !m_controller->loading() && !sending && !m_attaching;
  if (!pending) canSend = canSend && (!m_input->toPlainText().trimmed().isEmpty() || !m_files.isEmpty());
  if (!sending) m_send->setEnabled(canSend);
}

void MemberMessagesScreen::feedback(const QString &text) {
  kit::showSnackBar(this, text);
  Q_EMIT feedbackShown(text);
}

void MemberMessagesScreen::dropInputFocus() {
  // The focus moves to the actions toggle: a plain clearFocus would let the window's focus watcher
  // hand it straight back to the page's first control, the input.
  if (!m_input->hasFocus()) return;
  if (m_toggle->isVisible() && m_toggle->isEnabled()) {
    m_toggle->setFocus(Qt::OtherFocusReason);
  } else {
    m_input->clearFocus();
  }
}

// Panel and input trade places: closing gives the field focus, opening takes it away first. The
// order matters, since focus entering the field while the panel is open would close it through
// eventFilter.
void MemberMessagesScreen::toggleActions() {
  if (m_actionsOpen) {
    setActionsOpen(false);
    m_input->setFocus(Qt::OtherFocusReason);
  } else {
    dropInputFocus();
    setActionsOpen(true);
  }
}

void MemberMessagesScreen::setActionsOpen(bool open) {
  if (m_actionsOpen == open) return;
  m_actionsOpen = open;
  renderComposer();
}

void MemberMessagesScreen::keyPressEvent(QKeyEvent *event) {
  // Back with the actions panel open only closes it.
  if (event->key() == Qt::Key_Escape && m_actionsOpen) {
    setActionsOpen(false);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MemberMessagesScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The panel's height depends on the window's height and its own width, so it is worked out
  // again, but only while open.
  if (m_actionsOpen) renderComposer();
}

// Resets the flag and hides the panel directly, without a full render of a page that is going out
// of view. The page comes back with the panel closed.
void MemberMessagesScreen::hideEvent(QHideEvent *event) {
  m_actionsOpen = false;
  if (m_actionsScroll) m_actionsScroll->hide();
  QWidget::hideEvent(event);
}

bool MemberMessagesScreen::eventFilter(QObject *watched, QEvent *event) {
  // A click is watched as well as focus, because a field that already has focus gets no FocusIn
  // when clicked.
  if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)) {
    if (m_actionsOpen) setActionsOpen(false);
  }
  if (watched == m_input && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape && m_actionsOpen) {
      setActionsOpen(false);
      // Consumed here; passed on, the same Escape could also act as a back request further up.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Files are matched by id. A locked composer ignores the click, so the files of a running or
// pending send stay as they were.
void MemberMessagesScreen::removeAttachment(qint64 fileId) {
  if (composerLocked()) return;
  m_files.erase(std::remove_if(m_files.begin(), m_files.end(), [fileId](const MemberDraftFile &f) { return f.id.value_or(0) == fileId; }),
                m_files.end());
  renderComposer();
}

// Sends the draft, or retries a pending send without reading the field. The draft is cleared only
// when the controller reports acceptance; a refusal or an exception leaves it for another try.
QCoro::Task<> MemberMessagesScreen::send() {
  if (!m_controller || !m_controller->selectedConversation()) co_return;
  const async::Guard guard = m_life.guard();
  QPointer<MemberMessagesController> controller = m_controller;
  const qint64 conversationId = m_controller->selectedConversation()->id;
  bool accepted = false;
  try {
    if (m_controller->pendingSend()) {
      accepted = co_await m_controller->retrySend();
    } else {
      QList<MemberMessageAttachmentInput> attachments;
      const QString contextId = m_controller->service() ? m_controller->service()->contextId() : QString();
      for (const MemberDraftFile &file : m_files) attachments.append({file.id.value_or(0), contextId});
      accepted = co_await m_controller->send(attachments, m_readOnce, m_input->toPlainText());
    }
  } catch (...) {
    accepted = false;
  }
  if (!guard) co_return;
  // After the await the composer may belong to another conversation or controller, whose draft
  // must not be cleared by this answer.
  if (!accepted || controller != m_controller || openId() != conversationId) {
    renderComposer();
    co_return;
  }
  _clearDraft();
  // A copy from an earlier switch may still be stored, and busy() would go on counting it.
  m_savedDrafts.remove(conversationId);
  renderComposer();
  if (m_history->isVisible()) scrollToNewest(true);
}

// Asks for the source in a bottom sheet; the chosen button closes it with "local", "cloud" or
// "archive". An invalid result means nothing was chosen and ends the action.
QCoro::Task<> MemberMessagesScreen::chooseFile() {
  setActionsOpen(false);
  const async::Guard guard = m_life.guard();
  QPointer<MemberMessagesController> controller = m_controller;
  const std::optional<qint64> conversation = openId();
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("member-file-source-sheet"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  const auto entry = [sheet, column](const QString &text, const QString &value, const QString &key, MemberIcon icon) {
    auto *button = new kit::Button(text, kit::ButtonVariant::Text, sheet);
    button->setObjectName(key);
    button->setIcon(memberIcon(icon, kit::Theme::current().colors().primary, 22));
    column->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, sheet, [sheet, value] { kit::BottomSheet::close(sheet, value); });
  };
  entry(QStringLiteral("本地上传"), QStringLiteral("local"), QStringLiteral("member-file-source-local"), MemberIcon::Folder);
  // The file-space picker comes from the file browsing screens; without it only the disk is offered.
  if (m_inputs.services.pickCloudFiles) {
    entry(QStringLiteral("云盘"), QStringLiteral("cloud"), QStringLiteral("member-file-source-cloud"), MemberIcon::Document);
    entry(QStringLiteral("环保档案"), QStringLiteral("archive"), QStringLiteral("member-file-source-archive"), MemberIcon::Document);
  }
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("member-file-source");
  options.accessibleName = QStringLiteral("选择文件来源");
  options.showDragHandle = true;
  const QVariant picked = co_await kit::BottomSheet::show(this, sheet, options);
  if (!guard || !picked.isValid()) co_return;
  // The sheet may have stayed open across a switch; the choice was meant for the earlier
  // conversation, so it is dropped.
  if (controller != m_controller || openId() != conversation) co_return;
  co_await pickAttachment(picked.toString());
}

// Runs one pick from start to finish, with m_attaching locking the composer meanwhile. The
// read-once and limit checks come before the picker opens, so the user is not asked to choose
// files that cannot be taken.
QCoro::Task<> MemberMessagesScreen::pickAttachment(QString source) {
  if (!m_inputs.hasFileService || !openId() || m_attaching || !m_controller || m_controller->pendingSend()) co_return;
  if (m_readOnce) {
    feedback(kReadOnceTextOnly);
    co_return;
  }
  if (m_files.size() >= kMaxAttachments) {
    feedback(kTooManyFiles);
    co_return;
  }
  const async::Guard guard = m_life.guard();
  QPointer<MemberMessagesController> controller = m_controller;
  const qint64 conversation = *openId();
  const quint64 generation = m_controllerGeneration;
  const QString contextId = m_controller->service() ? m_controller->service()->contextId() : QString();
  // True while the page lives and the controller, conversation and generation are those of the
  // start. The guard is tested first, because the other operands read members of the page.
  const auto same = [this, guard, controller, conversation, generation] {
    return guard && controller == m_controller && openId() == conversation && generation == m_controllerGeneration;
  };
  m_attaching = true;
  renderComposer();
  try {
    if (source == u"cloud" || source == u"archive") {
      if (!m_inputs.services.pickCloudFiles) throw std::runtime_error("no file-space picker");
      MemberCloudPickRequest request;
      request.contextId = contextId;
      for (const MemberDraftFile &file : m_files) request.excludedIds.append(file.id.value_or(0));
      request.extensions = memberAttachmentExtensions();
      // Attached files are taken off the limit: with a limit of 10 and 4 attached, at most 6 more
      // can be picked.
      request.maxCount = kMaxAttachments - static_cast<int>(m_files.size());
      request.source = source == u"archive" ? MemberCloudSource::archive : MemberCloudSource::cloud;
      const std::optional<QList<MemberDraftFile>> picked = co_await m_inputs.services.pickCloudFiles(this, request);
      // False from addAttachments means an unusable id; a broken limit has already been reported
      // there.
      if (guard && picked && same() && !addAttachments(*picked)) feedback(kAttachFailed);
    } else {
      if (!m_inputs.services.pickLocalFiles || !m_inputs.services.uploadLocal) throw std::runtime_error("no local picker");
      const QStringList paths = co_await m_inputs.services.pickLocalFiles(this, memberAttachmentExtensions());
      if (guard && !paths.isEmpty() && same()) co_await addLocalFiles(paths, generation);
    }
  } catch (...) {
    if (guard) feedback(kAttachFailed);
  }
  if (!guard) co_return;
  // Reached after success, failure or an abandoned pick, so the lock does not outlast the pick,
  // whichever conversation is open now.
  m_attaching = false;
  renderComposer();
  renderHistory();
}

// Uploads one file after another, so those added before a failure stay in the draft. The limit is
// checked for the whole selection before the first upload: with 8 attached and 3 picked, 11 names
// fail a limit of 10 and nothing is uploaded.
QCoro::Task<> MemberMessagesScreen::addLocalFiles(QStringList paths, quint64 generation) {
  const async::Guard guard = m_life.guard();
  QStringList names;
  for (const MemberDraftFile &file : m_files) names << file.name;
  for (const QString &path : paths) names << fileBaseName(path);
  if (const std::optional<QString> broken = attachmentLimit(names)) {
    feedback(*broken);
    co_return;
  }
  QPointer<MemberMessagesController> controller = m_controller;
  const std::optional<qint64> conversation = openId();
  const QString contextId = m_controller->service() ? m_controller->service()->contextId() : QString();
  for (const QString &path : paths) {
    // Tested before as well as after each upload: once the user has moved on, no further upload
    // begins and a finished one is not added to another draft.
    if (!guard || controller != m_controller || openId() != conversation || generation != m_controllerGeneration) co_return;
    const MemberDraftFile uploaded = co_await m_inputs.services.uploadLocal(path, contextId);
    if (!guard || controller != m_controller || openId() != conversation || generation != m_controllerGeneration) co_return;
    if (!addAttachments({uploaded})) throw std::runtime_error("attachment not added");
  }
}

// The result tells whether the caller still has to report: false for a missing id or one below 1,
// true otherwise, also when the limit was broken, because that message is shown here. Ids are
// checked for all files before the first is added, so a bad one leaves the draft unchanged.
bool MemberMessagesScreen::addAttachments(const QList<MemberDraftFile> &files) {
  QStringList names;
  for (const MemberDraftFile &file : m_files) names << file.name;
  for (const MemberDraftFile &file : files) names << file.name;
  if (const std::optional<QString> broken = attachmentLimit(names)) {
    feedback(*broken);
    return true;
  }
  for (const MemberDraftFile &file : files) {
    if (!file.id || *file.id < 1) return false;
  }
  for (const MemberDraftFile &file : files) {
    const bool attached = std::any_of(m_files.begin(), m_files.end(), [&file](const MemberDraftFile &f) { return f.id == file.id; });
    if (!attached) m_files.append(file);
  }
  renderComposer();
  return true;
}

// Starts a call through the callback for its medium. m_callStarting blocks a second start until
// the callback's task ends; composer and history are rendered afterwards because both offer call
// buttons.
QCoro::Task<> MemberMessagesScreen::startCall(bool video) {
  const auto &callback = video ? m_inputs.onVideoCall : m_inputs.onVoiceCall;
  if (!callback || !m_controller || !m_controller->selectedConversation() || m_callStarting) co_return;
  const async::Guard guard = m_life.guard();
  const MemberConversation conversation = *m_controller->selectedConversation();
  dropInputFocus();
  m_actionsOpen = false;
  m_callStarting = true;
  renderComposer();
  try {
    co_await callback(conversation);
  } catch (...) {
    if (guard) feedback(QStringLiteral("无法发起通话，请重试"));
  }
  if (!guard) co_return;
  m_callStarting = false;
  renderComposer();
  renderHistory();
}

// Opens one read-once message at a time. Its id in m_readOnceOpening turns off the read-once
// bubbles through renderHistory until the viewer returns.
QCoro::Task<> MemberMessagesScreen::openReadOnce(qint64 messageId) {
  if (m_readOnceOpening != 0 || !m_inputs.onOpenReadOnce || !m_controller || !m_controller->selectedConversation()) co_return;
  const MemberMessage *found = messageById(messageId);
  if (found == nullptr) co_return;
  const MemberMessage message = *found;
  const MemberConversation conversation = *m_controller->selectedConversation();
  const async::Guard guard = m_life.guard();
  m_readOnceOpening = messageId;
  renderHistory();
  // The failure is kept until the flag is reset and the conversation reopened, then rethrown to
  // the caller.
  std::exception_ptr failure;
  try {
    co_await m_inputs.onOpenReadOnce(this, conversation, message);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  m_readOnceOpening = 0;
  renderHistory();
  // Reopened after a failure too, since the message may have been consumed all the same. It is the
  // conversation open by now, which need not be the one the message came from.
  if (m_controller && m_controller->selectedConversation()) {
    QPointer<MemberMessagesController> controller = m_controller;
    co_await controller->openConversation(*controller->selectedConversation());
  }
  if (failure) std::rethrow_exception(failure);
}

// Starts the action for a part of a bubble, from a click or from Enter. The message is looked up
// again by id, so a hit on one that has gone does nothing.
void MemberMessagesScreen::onPartClicked(qint64 messageId, const MemberBubbleHit &hit) {
  switch (hit.part) {
    case MemberBubbleHit::Part::readOnce:
      async::runDetached(lcMemberMessagesScreen, openReadOnce(messageId));
      break;
    case MemberBubbleHit::Part::attachment:
      async::runDetached(lcMemberMessagesScreen, openAttachment(messageId, hit.attachment));
      break;
    case MemberBubbleHit::Part::callAgain: {
      const MemberMessage *message = messageById(messageId);
      if (message && message->call && !lockedForCall())
        async::runDetached(lcMemberMessagesScreen, startCall(message->call->mediaType == u"video"));
      break;
    }
    case MemberBubbleHit::Part::none:
      break;
  }
}

QCoro::Task<> MemberMessagesScreen::openAttachment(qint64 messageId, int index) {
  const MemberMessage *found = messageById(messageId);
  // messageById gives null without a controller, so m_controller can be used further along this
  // condition. An index outside the attachments, such as -1, ends here.
  if (found == nullptr || index < 0 || index >= found->attachments.size() || !m_inputs.onOpenAttachment ||
      !m_controller->selectedConversation())
    co_return;
  const MemberMessage message = *found;
  const MemberConversation conversation = *m_controller->selectedConversation();
  const async::Guard guard = m_life.guard();
  try {
    co_await m_inputs.onOpenAttachment(this, conversation, message, message.attachments.at(index));
  } catch (...) {
    if (guard) feedback(QStringLiteral("附件暂时无法下载"));
  }
}

// There is no timer object to cancel: raising the number makes a running aiLoop see that it is out
// of date when it next checks.
void MemberMessagesScreen::stopAiTimer() {
  ++m_aiTimer;
  m_aiTimerActive = false;
}

// Requests the assistant in the given mode. A "completed" answer is reported at once; any other
// must carry a job id, which aiLoop then follows. When a loop was started, m_aiBusy stays set past
// the end of this coroutine and the loop clears it.
QCoro::Task<> MemberMessagesScreen::askAi(QString mode) {
  if (!m_controller || !m_controller->selectedConversation() || m_controller->selectedConversation()->isAssistant() ||
      m_aiBusy)
    co_return;
  const async::Guard guard = m_life.guard();
  QPointer<MemberMessagesController> controller = m_controller;
  const qint64 conversationId = m_controller->selectedConversation()->id;
  m_aiBusy = true;
  render();
  try {
    MemberMessageService *service = m_controller->service();
    if (service == nullptr) throw std::runtime_error("no service");
    const Json answer = co_await service->requestAssistant(conversationId, mode);
    if (!guard) co_return;
    if (controller == m_controller && openId() == conversationId) {
      const Json *state = json::find(answer, "state");
      if (state != nullptr && state->is_string() && state->get<std::string>() == "completed") {
        feedback(QStringLiteral("已整理，可在对话和岚汐助手查看"));
      } else {
        const Json *job = json::find(answer, "jobId");
        std::optional<qint64> jobId;
        // The id may come as a number or as digits in a string; anything else leaves it empty and
        // ends in the catch below.
        if (job != nullptr && (job->is_number_integer() || job->is_number_unsigned())) jobId = json::integerValue(job);
        if (job != nullptr && job->is_string()) jobId = json::parseWholeNumber(json::qstr(job->get<std::string>()));
        if (!jobId) throw std::runtime_error("no job id");
        feedback(QStringLiteral("正在整理，完成后会出现在本对话和岚汐助手"));
        m_aiJobConversation = conversationId;
        // Gives the new loop its own number: if m_aiTimer was 3 it becomes 4, and a loop still
        // holding 3 ends. The active flag is set after this, since stopAiTimer clears it.
        stopAiTimer();
        m_aiTimerActive = true;
        async::runDetached(lcMemberMessagesScreen, aiLoop(m_aiTimer, QString::number(*jobId), conversationId));
      }
    }
  } catch (...) {
    if (guard) feedback(QStringLiteral("AI整理未能发起，请稍后重试"));
  }
  if (!guard) co_return;
  if (!m_aiTimerActive) {
    m_aiBusy = false;
    render();
  }
}

// Polls the job until it completes, fails, or the loop's number goes stale. A state other than
// "completed" or "failed" means another round; one failed request ends the polling instead of
// being retried.
QCoro::Task<> MemberMessagesScreen::aiLoop(quint64 timer, QString jobId, qint64 conversationId) {
  const async::Guard guard = m_life.guard();
  for (;;) {
    co_await m_clock.sleep(std::chrono::milliseconds(kAiPollMs));
    if (!guard || timer != m_aiTimer) co_return;
    // A loop replaced during its request still holds the flag, so the new loop skips a round until
    // that request has returned.
    if (m_aiTickRunning) continue;
    m_aiTickRunning = true;
    QString state;
    bool failed = false;
    try {
      MemberMessageService *service = m_controller ? m_controller->service() : nullptr;
      if (service == nullptr) throw std::runtime_error("no service");
      state = co_await service->assistantJobState(jobId);
    } catch (...) {
      failed = true;
    }
    if (!guard) co_return;
    // Released before the number is checked, so that an outdated loop does not leave the flag set
    // for its successor.
    m_aiTickRunning = false;
    if (timer != m_aiTimer || m_aiJobConversation != conversationId) {
      // Raises the number only when it is still this loop's; otherwise it would end the newer
      // loop.
      if (timer == m_aiTimer) stopAiTimer();
      co_return;
    }
    if (failed) {
      stopAiTimer();
      m_aiBusy = false;
      render();
      feedback(QStringLiteral("整理状态暂时无法更新，请刷新消息"));
      co_return;
    }
    if (state == u"completed") {
      stopAiTimer();
      m_aiBusy = false;
      render();
      // The result arrives as messages, so they are fetched now. The busy state was cleared before
      // this and does not wait for the fetch.
      if (m_controller) co_await m_controller->refresh();
      co_return;
    }
    if (state == u"failed") {
      stopAiTimer();
      m_aiBusy = false;
      render();
      feedback(QStringLiteral("AI整理未完成，请重试"));
      co_return;
    }
  }
}

}  // namespace veltro::members
