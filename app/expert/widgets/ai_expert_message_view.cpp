#include "expert/widgets/ai_expert_message_view.h"

#include "chat/models/ai_chat_message_action_label.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "chat/widgets/ai_chat_streaming_lines_view.h"
#include "expert/widgets/ai_expert_icons.h"
#include "expert/widgets/ai_expert_markdown.h"
#include "expert/widgets/ai_expert_sections.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::expert {

namespace {

constexpr int kMaxContentWidth = 900;

// A button filled by child labels in a layout. QPushButton works out its size from its own text
// and icon, which are empty here, so the layout's size is used instead.
class RowButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  [[nodiscard]] QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
  [[nodiscard]] QSize minimumSizeHint() const override {
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
  }
};

// The two bookmark states, the hourglass and the done mark are matched by name; any other icon
// name gets the edit glyph.
AiExpertGlyph glyphOf(const chat::AiMessageActionSpec &spec) {
  if (spec.icon == u"bookmark_added") return AiExpertGlyph::BookmarkAdded;
  if (spec.icon == u"hourglass") return AiExpertGlyph::Hourglass;
  if (spec.icon == u"bookmark_add") return AiExpertGlyph::BookmarkAdd;
  if (spec.icon == u"task_alt") return AiExpertGlyph::TaskDone;
  return AiExpertGlyph::EditNote;
}

// A round 36 x 36 action with a 19 px icon, its label as tooltip and accessible name.
kit::Button *smallActionIcon(AiExpertGlyph glyph, const QString &label, const QString &objectName, QWidget *parent) {
  auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon, parent);
  button->setObjectName(objectName);
  // The theme colour is read once, when the button is made.
  button->setIcon(aiExpertIcon(glyph, kit::Theme::current().colors().primary, 19));
  button->setIconSize(QSize(19, 19));
  button->setFixedSize(kit::tokens::kIconButtonCompactSize, kit::tokens::kIconButtonCompactSize);
  button->setToolTip(label);
  button->setAccessibleName(label);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// ---- one message ----

AiExpertMessageView::AiExpertMessageView(async::Clock &clock, QWidget *parent) : QWidget(parent), m_clock(&clock) {
  // Parent layouts ask heightForWidth() only when the size policy says so; without this flag
  // wrapped text would not make the row taller.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, kit::tokens::kSpace8, 0, kit::tokens::kSpace8);
  m_column->setSpacing(kit::tokens::kSpace6);
}

int AiExpertMessageView::heightForWidth(int width) const {
  // A row of fixed-height parts only (a stand-in answer) has no height-for-width of its own.
  const int height = m_column->heightForWidth(width);
  return height >= 0 ? height : m_column->sizeHint().height();
}

// A 900 px row caps the bubble at 702 px, unless the floor from the tokens is larger. Answer rows
// have no bubble.
void AiExpertMessageView::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // A prompt's bubble takes at most 78% of the row.
  if (m_bubble)
    m_bubble->setMaximumWidth(
        std::max(kit::tokens::kAiExpertMessageViewBubbleMaxWidthFloor, int(event->size().width() * 0.78)));
}

// Creates just the bubble and the time. None of the answer's widgets exist in a prompt row, so
// setEntry() must return before it touches them.
void AiExpertMessageView::buildUser() {
  // A prompt wraps, also a path or another run without spaces, rather than being cut.
  m_bubble = new kit::WrappingLabel(this);
  m_bubble->setObjectName(QStringLiteral("ai_expert_user_bubble"));
  kit::setStyleRole(m_bubble, QStringLiteral("badge"));
  kit::setTextStyle(m_bubble, kit::TextRole::BodyLarge);
  m_bubble->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  m_column->addWidget(m_bubble, 0, Qt::AlignRight);
  m_time = new QLabel(this);
  m_time->setObjectName(QStringLiteral("ai_expert_message_time"));
  kit::setTextStyle(m_time, kit::TextRole::LabelSmall);
  kit::setTextColor(m_time, QStringLiteral("onSurfaceVariant"));
  m_column->addWidget(m_time, 0, Qt::AlignRight);
}

void AiExpertMessageView::buildAssistant() {
  auto *header = new QHBoxLayout;
  header->setSpacing(kit::tokens::kSpace8);
  auto *name = new QLabel(QStringLiteral("澄溪环保AI"), this);
  name->setObjectName(QStringLiteral("ai_expert_message_name"));
  kit::setTextStyle(name, kit::TextRole::TitleSmall);
  m_time = new QLabel(this);
  m_time->setObjectName(QStringLiteral("ai_expert_message_time"));
  kit::setTextStyle(m_time, kit::TextRole::LabelSmall);
  kit::setTextColor(m_time, QStringLiteral("onSurfaceVariant"));
  header->addWidget(name);
  header->addWidget(m_time);
  header->addStretch(1);
  m_column->addLayout(header);

  // The thinking card.
  m_thinking = new QFrame(this);
  m_thinking->setObjectName(QStringLiteral("ai_expert_thinking_card"));
  kit::setStyleRole(m_thinking, QStringLiteral("card"));
  auto *thinkingColumn = new QVBoxLayout(m_thinking);
  thinkingColumn->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  thinkingColumn->setSpacing(kit::tokens::kSpace8);
  m_thinkingHeader = new RowButton(m_thinking);
  m_thinkingHeader->setObjectName(QStringLiteral("ai_expert_thinking_card_header"));
  kit::setStyleVariant(m_thinkingHeader, QStringLiteral("text"));
  m_thinkingHeader->setCursor(Qt::PointingHandCursor);
  auto *headerRow = new QHBoxLayout(m_thinkingHeader);
  headerRow->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
  headerRow->setSpacing(kit::tokens::kSpace6);
  auto *bulb = new QLabel(m_thinkingHeader);
  bulb->setPixmap(aiExpertIcon(AiExpertGlyph::LightBulb, kit::Theme::current().colors().primary, 16).pixmap(16, 16));
  m_thinkingLabel = new QLabel(m_thinkingHeader);
  m_thinkingLabel->setObjectName(QStringLiteral("ai_expert_thinking_card_title"));
  kit::setTextStyle(m_thinkingLabel, kit::TextRole::LabelLarge);
  m_thinkingArrow = new QLabel(m_thinkingHeader);
  headerRow->addWidget(bulb);
  headerRow->addWidget(m_thinkingLabel);
  headerRow->addWidget(m_thinkingArrow);
  thinkingColumn->addWidget(m_thinkingHeader, 0, Qt::AlignLeft);
  m_thinkingBody = new QWidget(m_thinking);
  m_thinkingLines = new QVBoxLayout(m_thinkingBody);
  m_thinkingLines->setContentsMargins(0, 0, 0, 0);
  m_thinkingLines->setSpacing(kit::tokens::kSpace8);
  thinkingColumn->addWidget(m_thinkingBody);
  // The id is read from m_entry at the moment of the click, so the connection never has to be
  // renewed when the entry changes.
  connect(m_thinkingHeader, &QPushButton::clicked, this, [this] { Q_EMIT toggleThinking(m_entry.message.id); });
  m_column->addWidget(m_thinking);

  // The answer: committed lines while typed, the final rendering once done.
  m_answerCard = new QFrame(this);
  m_answerCard->setObjectName(QStringLiteral("ai_expert_answer"));
  kit::setStyleRole(m_answerCard, QStringLiteral("card"));
  auto *answerColumn = new QVBoxLayout(m_answerCard);
  answerColumn->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace12);
  m_column->addWidget(m_answerCard);

  m_typing = new QFrame(this);
  m_typing->setObjectName(QStringLiteral("ai_expert_typing"));
  kit::setStyleRole(m_typing, QStringLiteral("badge"));
  auto *typingRow = new QHBoxLayout(m_typing);
  typingRow->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace6, kit::tokens::kSpace10, kit::tokens::kSpace6);
  typingRow->setSpacing(kit::tokens::kSpace6);
  typingRow->addWidget(new kit::ProgressRing(12, m_typing));
  m_typingLabel = new QLabel(m_typing);
  m_typingLabel->setObjectName(QStringLiteral("ai_expert_typing_label"));
  kit::setTextStyle(m_typingLabel, kit::TextRole::LabelMedium);
  typingRow->addWidget(m_typingLabel);
  m_column->addWidget(m_typing, 0, Qt::AlignLeft);

  m_experience = new AiExpertAnswerSection(AiExpertAnswerSection::Kind::experience, this);
  connect(m_experience, &AiExpertAnswerSection::toggled, this, [this] { Q_EMIT toggleExperience(m_entry.message.id); });
  m_column->addWidget(m_experience);
  m_citations = new AiExpertAnswerSection(AiExpertAnswerSection::Kind::citations, this);
  connect(m_citations, &AiExpertAnswerSection::toggled, this, [this] { Q_EMIT toggleCitations(m_entry.message.id); });
  m_column->addWidget(m_citations);

  m_actions = new QWidget(this);
  m_actions->setObjectName(QStringLiteral("ai_expert_actions"));
  m_actionRow = new QHBoxLayout(m_actions);
  m_actionRow->setContentsMargins(0, 0, 0, 0);
  m_actionRow->setSpacing(kit::tokens::kSpace8);
  // The stretch stays last and pushes the buttons to the left; updateActions() inserts them by
  // index in front of it.
  m_actionRow->addStretch(1);
  m_column->addWidget(m_actions);
}

// The first call decides whether this row is a prompt or an answer and names the widget after the
// message. Later calls must bring the same kind of message, because the widgets of the other kind
// are never built.
void AiExpertMessageView::setEntry(const AiExpertMessageEntry &entry) {
  const bool first = !m_built;
  // Stored before anything else, since the update methods read m_entry rather than the argument.
  m_entry = entry;
  if (first) {
    m_built = true;
    setObjectName(QStringLiteral("ai_expert_message_") + entry.message.id);
    if (entry.message.isUser) {
      buildUser();
    } else {
      buildAssistant();
    }
  }
  m_time->setText(entry.timeText);
  if (entry.message.isUser) {
    m_bubble->setText(entry.message.content);
    m_bubble->setAccessibleName(entry.message.content);
    return;
  }
  updateThinking();
  updateAnswer();
  m_experience->setMessage(entry.message);
  m_citations->setMessage(entry.message);
  // Both sections need answer text as well as items of their own, so they stay hidden while the
  // answer is still empty.
  m_experience->setVisible(!entry.displayText.isEmpty() && !entry.message.secondaryKbActiveItems.isEmpty());
  m_citations->setVisible(!entry.displayText.isEmpty() && !entry.message.citationBasisItems.isEmpty());
  updateActions();
}

void AiExpertMessageView::updateThinking() {
  const ChatMessage &message = m_entry.message;
  m_thinking->setVisible(!message.thinkingSummaries.isEmpty());
  m_thinkingLabel->setText(m_entry.thinkingHeader);
  m_thinkingHeader->setAccessibleName(m_entry.thinkingHeader);
  const QColor muted = kit::Theme::current().colors().onSurfaceVariant;
  m_thinkingArrow->setPixmap(
      kit::lineIcon(message.thinkingExpanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, muted, 16).pixmap(16, 16));
  // The label and arrow above are refreshed on every call because the header text can change
  // alone. The bullet lines are rebuilt only when the summaries or the open state differ.
  if (message.thinkingSummaries == m_shownSummaries && message.thinkingExpanded == m_shownThinkingOpen) return;
  m_shownSummaries = message.thinkingSummaries;
  m_shownThinkingOpen = message.thinkingExpanded;
  // takeAt() hands over the layout item, and an item does not own its widget, so both are deleted.
  while (QLayoutItem *item = m_thinkingLines->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (message.thinkingExpanded) {
    for (qsizetype i = 0; i < message.thinkingSummaries.size(); ++i) {
      auto *line = new QLabel(QStringLiteral("• ") + message.thinkingSummaries.at(i), m_thinkingBody);
      line->setObjectName(QStringLiteral("ai_expert_thinking_card_line_%1").arg(i));
      line->setWordWrap(true);
      QFont font = line->font();
      font.setItalic(true);
      line->setFont(font);
      kit::setTextStyle(line, kit::TextRole::BodyMedium);
      kit::setTextColor(line, QStringLiteral("onSurfaceVariant"));
      m_thinkingLines->addWidget(line);
    }
  }
  const bool open = message.thinkingExpanded && !message.thinkingSummaries.isEmpty();
  // Has to be read before setVisible() below. isVisibleTo() ignores whether the row itself is on
  // screen, so a body that is already open does not count as opening just because its row is
  // hidden.
  const bool opening = open && !m_thinkingBody->isVisibleTo(this);
  m_thinkingBody->setVisible(open);
  if (opening) aiExpertFadeIn(m_thinkingBody, 200);
}

void AiExpertMessageView::updateAnswer() {
  const QString &text = m_entry.displayText;
  const QString &id = m_entry.message.id;
  m_answerCard->setVisible(!text.isEmpty());
  m_typing->setVisible(text.isEmpty() && m_entry.showTyping);
  m_typingLabel->setText(m_entry.indicatorLabel);
  if (text.isEmpty()) return;
  auto *answerColumn = static_cast<QVBoxLayout *>(m_answerCard->layout());
  if (m_entry.linePlayback) {
    m_realized = true;  // an answer being typed is in view: it stays rendered when it ends
    if (!m_lines) {
      m_lines = new chat::AiChatStreamingLinesView(id, *m_clock, m_answerCard);
      connect(m_lines, &chat::AiChatStreamingLinesView::linkActivated, this, &AiExpertMessageView::linkActivated);
      connect(m_lines, &chat::AiChatStreamingLinesView::stepped, this, [this] { Q_EMIT playbackStepped(m_entry.message.id); });
      answerColumn->addWidget(m_lines);
    }
    m_lines->show();
    if (m_final) m_final->hide();
    // While typed, only a new line break can change the committed lines: the characters of the line
    // still being typed are not sanitised again on every tick.
    const bool sameLines = m_entry.typing && m_committedTyping && text.size() >= m_committedFor.size() &&
                           text.startsWith(m_committedFor) && !QStringView(text).sliced(m_committedFor.size()).contains(u'\n');
    // With "a\nb" committed, "a\nbc" adds no line break and reuses the result, while "a\nbc\n" is
    // sanitised again. The end of typing also forces a new result, because the last line is then
    // committed too.
    if (!sameLines) {
      m_committed = m_sanitizer.committedText(m_entry.typing, text);
      m_committedFor = text;
      m_committedTyping = m_entry.typing;
    }
    m_lines->setMessage(id, m_committed);
    return;
  }
  if (m_lines) m_lines->hide();
  if (!m_realized) {
    // Far from the view: a stand-in of about the answer's height until the list shows the row.
    if (!m_standIn) {
      m_standIn = new QWidget(m_answerCard);
      m_standIn->setObjectName(QStringLiteral("ai_expert_answer_pending"));
      answerColumn->addWidget(m_standIn);
    }
    // A rough height: one line per break, one per 48 characters, plus one. 480 characters with 3
    // breaks give 3 + 10 + 1 = 14 lines, or 336 px at 24 px a line, if the token's limit allows
    // that many.
    const int lines = int(text.count(u'\n')) + int(text.size() / 48) + 1;
    m_standIn->setFixedHeight(std::min(lines, kit::tokens::kAiExpertMessageViewStandInMaxLines) * 24);
    m_standIn->show();
    return;
  }
  if (m_standIn) m_standIn->hide();
  if (!m_final) {
    m_final = new chat::AiChatMarkdownView(m_answerCard);
    m_final->setObjectName(QStringLiteral("ai_expert_answer_markdown"));
    connect(m_final, &chat::AiChatMarkdownView::linkActivated, this, &AiExpertMessageView::linkActivated);
    // The rendered height can change on its own, so the surrounding layouts are told to ask for
    // the row's height again.
    connect(m_final, &chat::AiChatMarkdownView::heightChanged, this, [this] { updateGeometry(); });
    answerColumn->addWidget(m_final);
  }
  // Read before show(), which would make the answer always look visible already.
  const bool switching = !m_final->isVisibleTo(this);
  m_final->show();
  // Updates that leave the text alone, such as opening a section, skip the sanitising and parsing
  // below.
  if (m_finalText != text) {
    // A finished answer whose text changes later fades the new text in; the switch from the typed
    // lines to the final form is not animated.
    const bool changed = !m_finalText.isEmpty() && !switching;
    m_finalText = text;
    m_final->setPrepass(chat::aiChatMarkdownPrepass(aiExpertMarkdownForDisplay(text, true)));
    if (changed) aiExpertFadeIn(m_final, 220);
  }
}

// The copy button is made once and stays first. The buttons after it come from the entry's actions
// and are replaced as a group when that list changes.
void AiExpertMessageView::updateActions() {
  const bool show = !m_entry.displayText.isEmpty();
  m_actions->setVisible(show);
  if (!show) return;
  if (m_actionButtons.isEmpty()) {
    kit::Button *copy = smallActionIcon(AiExpertGlyph::Copy, QStringLiteral("复制回答"), QStringLiteral("ai_expert_copy"), m_actions);
    connect(copy, &QPushButton::clicked, this, [this] { Q_EMIT copyRequested(m_entry.displayText); });
    m_actionRow->insertWidget(0, copy);
    m_actionButtons << copy;
  }
  if (m_entry.actions == m_shownActions) return;
  m_shownActions = m_entry.actions;
  // Stops at one so that the copy button survives.
  while (m_actionButtons.size() > 1) {
    QPushButton *button = m_actionButtons.takeLast();
    m_actionRow->removeWidget(button);
    button->hide();
    // The change may have been caused by a click on this very button, whose signal could still be
    // running, so deletion waits for the event loop; hiding it takes it off the screen at once.
    button->deleteLater();
  }
  for (const chat::AiMessageActionSpec &spec : m_entry.actions) {
    const QString label = chat::_aiChatMessageActionLabel(spec);
    const bool save = spec.kind == chat::AiSecondaryKbActionKind::saveCandidate;
    kit::Button *button = smallActionIcon(glyphOf(spec), label,
                                          save ? QStringLiteral("ai_expert_action_save") : QStringLiteral("ai_expert_action_correct"),
                                          m_actions);
    button->setEnabled(spec.enabled);
    // Copied out because spec refers to an element of the current list, which may be gone by the
    // time of the click. The id and text are looked up at the click instead.
    const chat::AiSecondaryKbActionKind kind = spec.kind;
    connect(button, &QPushButton::clicked, this,
            [this, kind] { Q_EMIT actionRequested(kind, m_entry.message.id, m_entry.displayText); });
    // The number of buttons so far is the next free place before the stretch: 1 for the first
    // action, after the copy button, then 2.
    m_actionRow->insertWidget(int(m_actionButtons.size()), button);
    m_actionButtons << button;
  }
}

void AiExpertMessageView::realize() {
  if (m_realized) return;
  m_realized = true;
  if (m_built && !m_entry.message.isUser) updateAnswer();
}

// ---- the list ----

AiExpertMessageList::AiExpertMessageList(AiExpertMessageModel *model, async::Clock &clock, QWidget *parent)
    : QScrollArea(parent), m_model(model), m_clock(&clock) {
  setObjectName(QStringLiteral("ai_expert_message_list"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *outer = new QWidget;
  outer->setObjectName(QStringLiteral("ai_expert_message_list_content"));
  auto *centre = new QHBoxLayout(outer);
  centre->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, 0);
  m_content = new QWidget(outer);
  m_content->setMaximumWidth(kMaxContentWidth);
  m_column = new QVBoxLayout(m_content);
  m_column->setContentsMargins(0, kit::tokens::kSpace8, 0, kit::tokens::kSpace8);
  m_column->setSpacing(kit::tokens::kSpace8);
  // Keeps a short conversation at the top. Rows are inserted at their model index, so this stretch
  // always stays behind them.
  m_column->addStretch(1);
  // On a wide window the content stops at its maximum width and the layout centres it in the space
  // left over.
  centre->addWidget(m_content, 1);
  setWidget(outer);

  // m_rows, the column and the model must agree index by index, so inserts and removals are
  // mirrored exactly; moves, layout changes and resets go through remake().
  connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) { insertRows(first, last); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) { removeRows(first, last); });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &from, const QModelIndex &to) { updateRows(from.row(), to.row()); });
  connect(model, &QAbstractItemModel::rowsMoved, this, &AiExpertMessageList::remake);
  connect(model, &QAbstractItemModel::layoutChanged, this, &AiExpertMessageList::remake);
  connect(model, &QAbstractItemModel::modelReset, this, &AiExpertMessageList::remake);

  QScrollBar *bar = verticalScrollBar();
  // The range changes whenever content grows or the window is resized. While following, the bar
  // moves to the new end; otherwise the reader's position is left alone.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (m_follow) bar->setValue(max);
  });
  // Qt emits this signal after setting the slider position but before the value changes, which is
  // why sliderPosition() is compared here and not value().
  connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int) {
    // The reader moved: follow again only once they are back at the bottom.
    m_follow = bar->sliderPosition() >= bar->maximum() - 24;
  });
  connect(bar, &QScrollBar::sliderReleased, this, [this, bar] { m_follow = bar->value() >= bar->maximum() - 24; });
  // Covers every other way the value can change, including the list's own calls. With a maximum of
  // 1000, any value from 976 up counts as the bottom. New rows may have come into reach as well,
  // hence the realize pass.
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    m_follow = value >= bar->maximum() - 24;
    scheduleRealize();
  });
  // Shows the rows the model already holds. Nobody can be connected to rowCreated yet, so these
  // first rows are not announced to anyone.
  remake();
}

void AiExpertMessageList::resizeEvent(QResizeEvent *event) {
  QScrollArea::resizeEvent(event);
  scheduleRealize();
}

// Collapses any number of requests into one pass, run when control is back in the event loop. By
// then a batch of row changes is complete, so callers may ask before they make their changes.
void AiExpertMessageList::scheduleRealize() {
  if (m_realizeQueued) return;
  m_realizeQueued = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the pass, because the pass may itself ask for another.
    m_realizeQueued = false;
    realizeNearView();
  });
}

// Measures the rows, realizes those within reach, settles the layouts and then restores the scroll
// position. It repeats through the event loop until a pass finds nothing new; that ends, since a
// realized row is not picked again.
void AiExpertMessageList::realizeNearView() {
  // Rows within a screen of the view get their full answer; the rest keep their stand-ins. Places
  // are summed from the rows' own heights (the layout may not have placed rows just added). Rows
  // growing above the view would push what the reader sees: the first row in view keeps its place.
  if (!isVisible() || viewport()->height() <= 0) return;
  QScrollBar *bar = verticalScrollBar();
  const int height = viewport()->height();
  const QMargins margins = m_column->contentsMargins();
  // The width a row really gets, kept at 1 or more so that heightForWidth() never receives zero or
  // a negative number before the first layout.
  const int width = std::max(1, m_content->width() - margins.left() - margins.right());
  QList<std::pair<int, int>> places;  // top, height of each row
  places.reserve(m_rows.size());
  int y = margins.top();
  for (AiExpertMessageView *row : std::as_const(m_rows)) {
    const int h = row->heightForWidth(width);
    places.append({y, h});
    y += h + m_column->spacing();
  }
  // While following, the bar may not have caught up with new rows, so the top is worked out from
  // the summed heights: 3000 px of rows in a 600 px view gives 2400. Content shorter than the view
  // gives 0.
  const int top = m_follow ? std::max(0, y - height) : bar->value();
  int anchor = -1;
  int anchorOffset = 0;
  bool realized = false;
  for (qsizetype i = 0; i < m_rows.size(); ++i) {
    const auto [rowTop, rowHeight] = places.at(i);
    // The anchor is the first row whose lower edge reaches the top of the view. Its offset is
    // negative when it is partly scrolled off: a row at 1950 with the view at 2000 gives -50.
    if (anchor < 0 && rowTop + rowHeight >= top) {
      anchor = int(i);
      anchorOffset = rowTop - top;
    }
    // The reach is one view height above and one below. With a 600 px view at 2000, a row
    // qualifies if it ends at 1400 or later and starts at 3200 or earlier.
    if (!m_rows.at(i)->isRealized() && rowTop + rowHeight >= top - height && rowTop <= top + 2 * height) {
      m_rows.at(i)->realize();
      realized = true;
    }
  }
  if (!realized) return;
  // Layouts would otherwise settle on a later event, and the bar would be moved against the old
  // heights.
  m_column->activate();
  widget()->layout()->activate();
  if (m_follow) {
    bar->setValue(bar->maximum());
  } else if (anchor >= 0) {
    int newTop = margins.top();
    // The rows above the anchor are measured again, now with their real answers. If they grew by
    // 300 px, the anchor moves from 1950 to 2250, and 2250 + 50 = 2300 shows it at the same place
    // as before.
    for (int i = 0; i < anchor; ++i) newTop += m_rows.at(i)->heightForWidth(width) + m_column->spacing();
    bar->setValue(newTop - anchorOffset);
  }
  // What came into reach may leave room for more.
  scheduleRealize();
}

// Gives null for an unknown id, and also when the model already has a row that has no widget here
// yet.
AiExpertMessageView *AiExpertMessageList::rowOf(const QString &id) const {
  const int index = m_model->rowOf(id);
  return index < 0 ? nullptr : m_rows.value(index);
}

bool AiExpertMessageList::isAtBottom() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 24; }

void AiExpertMessageList::followBottom() {
  // Set as well as moving the bar, so that content arriving afterwards keeps being followed.
  m_follow = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void AiExpertMessageList::insertRows(int first, int last) {
  scheduleRealize();
  for (int i = first; i <= last; ++i) {
    auto *view = new AiExpertMessageView(*m_clock, m_content);
    view->setEntry(m_model->entry(i));
    m_rows.insert(i, view);
    // The same index goes into m_rows and the column, so each new row pushes the later ones down
    // in both.
    m_column->insertWidget(i, view);
    Q_EMIT rowCreated(view);
  }
}

void AiExpertMessageList::removeRows(int first, int last) {
  // Goes backwards so that the indexes still to be removed stay valid: for 2 to 4 it takes 4, 3,
  // then 2.
  for (int i = last; i >= first; --i) {
    AiExpertMessageView *view = m_rows.takeAt(i);
    m_column->removeWidget(view);
    view->hide();
    // The removal may have started from a signal of this row, so the widget has to outlive the
    // current call.
    view->deleteLater();
  }
}

void AiExpertMessageList::updateRows(int first, int last) {
  scheduleRealize();
  // The range is clamped to the widgets that exist, so a change reported for rows outside them is
  // ignored.
  for (int i = std::max(first, 0); i <= last && i < m_rows.size(); ++i) m_rows.at(i)->setEntry(m_model->entry(i));
}

void AiExpertMessageList::remake() {
  // Rows keep their widgets by key: a move or a layout change reorders them without making new ones.
  QHash<QString, AiExpertMessageView *> byId;
  for (AiExpertMessageView *view : std::as_const(m_rows)) {
    byId.insert(view->entry().message.id, view);
    // Leaves the widget alive as a child of the content; it is only out of the column until it is
    // inserted again below.
    m_column->removeWidget(view);
  }
  m_rows.clear();
  scheduleRealize();
  for (int i = 0; i < m_model->rowCount(); ++i) {
    const AiExpertMessageEntry &entry = m_model->entry(i);
    // take() removes the match from the map, so whatever remains after the loop belongs to
    // messages the model no longer has.
    AiExpertMessageView *view = byId.take(entry.message.id);
    const bool made = view == nullptr;
    if (made) view = new AiExpertMessageView(*m_clock, m_content);
    // Reused rows are updated too, because a reset can change the data along with the order.
    view->setEntry(entry);
    m_rows << view;
    m_column->insertWidget(i, view);
    if (made) Q_EMIT rowCreated(view);
  }
  for (AiExpertMessageView *view : std::as_const(byId)) {
    view->hide();
    view->deleteLater();
  }
}

}  // namespace veltro::expert
