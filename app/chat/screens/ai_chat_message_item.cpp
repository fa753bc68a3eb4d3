/*
 * Draws one chat message as a settled or streaming answer, a question, or an editor for a
 * question, and serves these widgets to a list through a delegate. The delegate looks up the
 * message and its row state and calls render on the item, which picks the view by kind and passes
 * the message on. Views are built once and then updated on each render; lists of chips, cards and
 * buttons are rebuilt when a stored signature differs. Clicks go to the screen state, the list
 * model, the embedded files or the knowledge base actions, mostly through guarded pointers, since
 * those flows can outlast the item.
 */
#include "chat/screens/ai_chat_message_item.h"

#include "foundation/text/date_time.h"
#include "chat/controllers/ai_chat_screen_state.h"
#include "chat/controllers/ai_chat_secondary_kb_actions.h"
#include "foundation/async/guarded.h"
#include "foundation/text/text_patterns.h"
#include "chat/models/ai_chat_attachment_rules.h"
#include "chat/models/ai_chat_text.h"
#include "chat/screens/ai_chat_attachment_queue.h"
#include "chat/screens/ai_chat_embedded_files.h"
#include "chat/screens/ai_chat_workflow_views.h"
#include "chat/widgets/ai_chat_answer_sections.h"
#include "chat/widgets/ai_chat_icons.h"
#include "chat/widgets/ai_chat_link_opener.h"
#include "chat/widgets/ai_chat_markdown_view.h"
#include "chat/widgets/ai_chat_streaming_lines_view.h"
#include "chat/widgets/chat_widgets_log.h"
#include "chat/widgets/embedded_file_card.h"
#include "kit/retry_row.h"
#include "kit/elided_label.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/message_band.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/veltro_logo.h"
#include "kit/wrapping_label.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

const QString kEmptyAnswer = QStringLiteral("未生成回答，请重试。");

// Copies the citations out in the order of the parts. render uses the result twice: for the chips,
// and to decide whether the citation basis section may show.
QList<AiChatCitationPart> citationsOf(const ChatMessage &message) {
  QList<AiChatCitationPart> out;
  for (const AiChatMessagePart &part : message.parts) {
    if (part.citation) out << *part.citation;
  }
  return out;
}

QList<AiChatArtifactPart> artifactsOf(const ChatMessage &message) {
  QList<AiChatArtifactPart> out;
  for (const AiChatMessagePart &part : message.parts) {
    if (part.artifact) out << *part.artifact;
  }
  return out;
}

// The first timeline wins. The pointer refers into the message's own parts, so it must not be kept
// beyond the life of that message or past a change to its parts.
const AiChatExecutionTimelinePart *timelineOf(const ChatMessage &message) {
  for (const AiChatMessagePart &part : message.parts) {
    if (part.timeline) return &*part.timeline;
  }
  return nullptr;
}

// The size is in pixels and the colour is taken from the theme at the moment of the call. It goes
// in through the palette, so no style sheet is needed on the label.
QLabel *mutedLabel(const QString &text, QWidget *parent, int pixelSize = 12) {
  auto *label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().onSurfaceVariant);
  label->setPalette(palette);
  return label;
}

// An icon name that matches none of these falls back to the plain bookmark, so a new action still
// gets a button with a picture.
AiChatIcon iconOfAction(const AiMessageActionSpec &entry) {
  if (entry.icon == u"bookmark_added") return AiChatIcon::BookmarkAdded;
  if (entry.icon == u"hourglass") return AiChatIcon::Hourglass;
  if (entry.icon == u"task_alt") return AiChatIcon::TaskAlt;
  if (entry.icon == u"edit_note") return AiChatIcon::EditNote;
  return AiChatIcon::BookmarkAdd;
}

// The result becomes the end of a button's object name, for example
// ai_chat_message_action_saveCandidate. Each kind other than saveCandidate is named
// submitCorrection, so a third kind would need its own branch to keep the names distinct.
QString kindName(AiSecondaryKbActionKind kind) {
  return kind == AiSecondaryKbActionKind::saveCandidate ? QStringLiteral("saveCandidate") : QStringLiteral("submitCorrection");
}

// The brand in a 30-pixel tinted circle.
class BrandBadge : public QWidget {
 public:
  explicit BrandBadge(QWidget *parent) : QWidget(parent) {
    setFixedSize(kit::tokens::kAiChatBrandBadgeSize, kit::tokens::kAiChatBrandBadgeSize);
    auto *icon = new kit::VeltroBrandIcon(18, std::nullopt, this);
    icon->setObjectName(QStringLiteral("veltro-welcome-brand"));
    // An 18-pixel icon with 6 pixels on either side fills the 30-pixel badge (6 + 18 + 6). A
    // change of the badge size token needs a new offset here to keep the icon centred.
    icon->move(6, 6);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = kit::Theme::current().colors().primary;
    tint.setAlphaF(0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(rect());
  }
};

// A free coroutine: the item may go while the flow runs.
QCoro::Task<> runKnowledgeBaseAction(QPointer<AiChatSecondaryKbActions> actions, AiSecondaryKbActionKind kind,
                                     QString messageId, QString display) {
  // The strings are taken by value so that they live in the coroutine's own frame; a reference to
  // the item's text could dangle after the first suspension. If the actions are already gone, the
  // flow ends without doing anything.
  if (actions) co_await actions->_handleSecondaryKbMessageAction(kind, std::move(messageId), std::move(display));
}

// Shared by artifact cards, question chips and the editor's attachment rows. Each of them starts
// it detached, so it takes a guarded pointer and the bare file id and holds nothing of the widget
// that was clicked.
QCoro::Task<> openFile(QPointer<AiChatEmbeddedFiles> files, qint64 fileId) {
  if (files) co_await files->_handleEmbeddedFileTap(fileId);
}

}  // namespace

QString formatAiChatMessageTime(const QDateTime &time) {
  // An invalid time gives an empty string, which leaves the time label blank instead of showing a
  // made-up date.
  if (!time.isValid()) return {};
  return time::formatUtc8(time, u"yyyy-MM-dd HH:mm");
}

// Builds a two-line button: the display name, then the metadata when there is some. The caller
// supplies the click action, and the chip belongs to the given parent.
QPushButton *buildAiChatMessageAttachmentChip(const AiChatMessageAttachment &attachment, std::function<void()> onPressed,
                                               QWidget *parent) {
  const QString name = aiChatDisplayFileName(attachment.fileName);
  const QString meta = aiChatMessageAttachmentMetadata(attachment);
  // Either sign is enough: the attachment's own flag or an image file name. An attachment without
  // the flag still gets the picture icon if its name says so.
  const bool image = attachment.isImage || isAiChatImageFileName(attachment.fileName);
  auto *chip = new QPushButton(parent);
  chip->setObjectName(QStringLiteral("ai_chat_message_attachment_") + QString::number(attachment.fileId));
  chip->setProperty("kitVariant", QStringLiteral("outlined"));
  chip->setIcon(aiChatIcon(image ? AiChatIcon::Image : AiChatIcon::AttachFile, kit::Theme::current().colors().primary, 18));
  chip->setMaximumWidth(kit::tokens::kAiChatMessageItemChipMaxWidth);
  const QFontMetrics metrics(chip->font());
  // Name and metadata are shortened separately, each to 260 pixels in the chip's font, so a long
  // name cannot push the second line out. The tooltip keeps both in full, and the accessible name
  // is the whole display name.
  QString label = metrics.elidedText(name, Qt::ElideRight, 260);
  if (!meta.isEmpty()) label += u'\n' + metrics.elidedText(meta, Qt::ElideRight, 260);
  chip->setText(label);
  chip->setToolTip(meta.isEmpty() ? name : name + u'\n' + meta);
  chip->setAccessibleName(name);
  chip->setAutoDefault(false);
  QObject::connect(chip, &QPushButton::clicked, chip, [onPressed = std::move(onPressed)] {
    // Calling an empty std::function throws, so a chip made without an action simply ignores the
    // click.
    if (onPressed) onPressed();
  });
  return chip;
}

// ---- the answer ----

class AiChatMessageItem::Assistant : public QWidget {
 public:
  // Builds the whole answer column once, from top to bottom: header, thinking card, workflows,
  // prose, connection notice, artifacts, citations, the two collapsible sections and the action
  // row. The order of the addWidget calls is the order on screen. Most parts stay empty or hidden
  // until render fills them.
  Assistant(AiChatMessageItem *item) : QWidget(item), m_item(item), m_ctx(item->m_context) {
    const QString &id = item->m_id;
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kit::tokens::kSpace8);

    auto *header = new QHBoxLayout;
    header->setSpacing(kit::tokens::kSpace8);
    header->addWidget(new BrandBadge(this));
    auto *name = new QLabel(QStringLiteral("澄溪"), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    header->addWidget(name);
    m_time = mutedLabel(QString(), this);
    m_time->setObjectName(QStringLiteral("ai_chat_message_time"));
    header->addWidget(m_time);
    header->addStretch(1);
    m_column->addLayout(header);

    m_thinking = new AiChatThinkingCard(this);
    // The lambda captures id by copy although it is declared as a reference, so the handler owns
    // its string. A toggle goes to the model and not to the card: render reads the expanded state
    // back from the model, and a state kept in the card would be overwritten there.
    connect(m_thinking, &AiChatThinkingCard::toggled, this, [this, id] {
      if (m_ctx.model) m_ctx.model->toggleThinking(id);
    });
    m_column->addWidget(m_thinking);
    // The state and the clock are dereferenced here without a check, so the context must carry
    // both before an item is built.
    m_workflows = new AiChatWorkflowViews(*m_ctx.state, *m_ctx.clock, this);
    m_column->addWidget(m_workflows);
    // An empty holder for the reply text. render puts either the streaming view or the settled
    // view into its layout, so the text keeps its place in the column when one replaces the other.
    auto *prose = new QWidget(this);
    prose->setObjectName(QStringLiteral("ai_chat_assistant_prose"));
    m_prose = new QVBoxLayout(prose);
    m_prose->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(prose);
    // The service went silent while the answer was awaited: say so, and let the user try again.
    auto *lost = new kit::RetryRow(QStringLiteral("ai_chat_connection_lost"), this, kit::Icon::CloudOff);
    lost->retryButton()->setObjectName(QStringLiteral("ai_chat_connection_retry"));
    connect(lost, &kit::RetryRow::retryRequested, this, [this] {
      if (m_ctx.state) m_ctx.state->turns().retryLostConnection();
    });
    // The message is set once; afterwards render just switches the row on and off with
    // row.connectionLost.
    lost->showError(QStringLiteral("连接中断"));
    m_lost = lost;
    m_lost->hide();
    m_column->addWidget(m_lost);
    m_artifacts = new QVBoxLayout;
    m_artifacts->setSpacing(kit::tokens::kSpace6);
    m_column->addLayout(m_artifacts);
    m_citations = new AiChatCitationChips(this);
    connect(m_citations, &AiChatCitationChips::openLink, this, [this](const QString &url) { _launchURL(url, this); });
    m_column->addWidget(m_citations);
    m_experience = new AiChatCollapsibleSection(AiChatCollapsibleSection::Kind::experience, this);
    connect(m_experience, &AiChatCollapsibleSection::toggled, this, [this, id] {
      if (m_ctx.model) m_ctx.model->toggleExperience(id);
    });
    m_column->addWidget(m_experience);
    m_basis = new AiChatCollapsibleSection(AiChatCollapsibleSection::Kind::citationBasis, this);
    connect(m_basis, &AiChatCollapsibleSection::toggled, this, [this, id] {
      if (m_ctx.model) m_ctx.model->toggleBasis(id);
    });
    m_column->addWidget(m_basis);

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("ai_chat_message_actions"));
    m_actionRow = new kit::FlowLayout(m_actions, 0, 4);
    m_actionRow->setContentsMargins(0, 0, 0, 0);
    m_copy = new AiChatRoundButton(AiChatIcon::Copy, QStringLiteral("复制回答"), m_actions);
    m_copy->setObjectName(QStringLiteral("ai_chat_message_action_copy"));
    m_copy->setColors(QColor::fromRgba(kAiChatAccent), accentBackground());
    // The text is read at the moment of the click, so a copy gives what the latest render
    // displayed, not what was there when the button was made.
    connect(m_copy, &QAbstractButton::clicked, this, [this] { _copyMessageText(m_item->m_display, this); });
    m_actionRow->addWidget(m_copy);
    m_column->addWidget(m_actions);
  }

  static QColor accentBackground() {
    QColor background = QColor::fromRgba(kAiChatAccent);
    background.setAlphaF(0.1);
    return background;
  }

  // Brings the column in line with the message and its row state. The display text is worked out
  // first, because the visibility of the prose, the sections and the action row all depends on
  // whether it is blank.
  void render(const ChatMessage &m, const AiChatMessageListModel::RowState &row) {
    const AiChatScreenState &state = *m_ctx.state;
    m_time->setText(formatAiChatMessageTime(m.timestamp));
    const bool playing = AiChatStreamingLinesView::hasPlaybackFor(m.id);
    // The streaming view also stays after the row stops being live, for as long as lines are still
    // being played back; otherwise the rest of the answer would jump in at once. A pending voice
    // reveal overrides both and selects the settled view.
    const bool streamingView = (row.live || playing) && !state.voice()._isVoiceRevealPending(m.id);
    // While the row is live, the text comes from the running turn; afterwards it is the message's
    // own visible text. The notice for an empty answer replaces it in the settled view alone, so a
    // reply that has yet to produce text is not reported as failed.
    QString shown = row.live ? state.turns().displayedText(m.id) : m.visibleText;
    if (row.showsEmptyNotice && !streamingView) shown = kEmptyAnswer;
    const AiChatReplyRendering &rendering = m_ctx.memo->rendering(m.id, shown, true);
    // Stored on the item because the copy button and the knowledge base buttons read it when
    // clicked. It has to be set before renderActions, which also passes it to actionsFor.
    m_item->m_display = rendering.display;
    const bool hasText = !text::isBlankEcma(m_item->m_display);

    // Thinking and the execution timeline.
    const bool active = row.waiting || row.queued;
    // A timeline takes precedence over the thinking summaries. Without one, the card shows if
    // there are summaries or if the row is waiting or queued; with none of these it is hidden. The
    // queue position is asked for just in the queued case, and otherwise the timeline gets an
    // empty label.
    if (const AiChatExecutionTimelinePart *timeline = timelineOf(m)) {
      const QString label =
          row.queued ? aiChatThinkingHeaderLabel(true, state.turns().modelQueuePosition(), m.thinkingSummaries)
                     : QString();
      m_thinking->setTimeline(*timeline, m_ctx.model->thinkingExpanded(m), label);
      m_thinking->show();
    } else if (!m.thinkingSummaries.isEmpty() || active) {
      const std::optional<int> queue = row.queued ? state.turns().modelQueuePosition() : std::nullopt;
      m_thinking->setContent(m.thinkingSummaries, aiChatThinkingHeaderLabel(active, queue, m.thinkingSummaries), active,
                             m_ctx.model->thinkingExpanded(m));
      m_thinking->show();
    } else {
      m_thinking->hide();
    }
    m_workflows->setMessage(m);

    // The reply text: revealed line by line while it arrives, settled Markdown afterwards.
    if (streamingView) {
      if (!m_stream) {
        // Removes the settled view before the streaming one is made, so the prose holds one of the
        // two at a time. The stream is then kept across renders and receives the growing text
        // through setMessage.
        clearContent();
        m_stream = new AiChatStreamingLinesView(m.id, *m_ctx.clock, this);
        m_stream->markdownView()->setFileCardFactory(fileCards());
        connect(m_stream, &AiChatStreamingLinesView::linkActivated, this, [this](const QString &url) { _launchURL(url, this); });
        // The last revealed line hands the answer over to the settled view.
        connect(m_stream, &AiChatStreamingLinesView::stepped, this, [this, id = m.id] {
          if (!AiChatStreamingLinesView::hasPlaybackFor(id) && m_ctx.onSettled) m_ctx.onSettled();
        });
        m_prose->addWidget(m_stream);
      }
      m_stream->setMessage(m.id, aiChatStreamingCommittedText(row.live, m_item->m_display));
      // A live row shows the view even before its first text; once the row is no longer live, a
      // blank text hides it.
      m_stream->setVisible(hasText || row.live);
    } else {
      if (!m_settled) {
        clearContent();
        m_settled = new AiChatMarkdownView(this);
        m_settled->setFileCardFactory(fileCards());
        connect(m_settled, &AiChatMarkdownView::linkActivated, this, [this](const QString &url) { _launchURL(url, this); });
        m_prose->addWidget(m_settled);
      }
      // The object name doubles as a memory of the last length: "m1_120" becomes "m1_150" when 30
      // characters are added. A new view has no name yet, so its first text appears without a
      // fade. The comparison must come before setObjectName, or the old and new key would be equal
      // each time.
      const QString key = m.id + u'_' + QString::number(m_item->m_display.size());
      // A settled answer whose length changed fades its new text in over 220 ms.
      if (!m_settled->objectName().isEmpty() && m_settled->objectName() != key && hasText) fadeIn(m_settled);
      m_settled->setObjectName(key);
      m_settled->setPrepass(rendering.prepass);
      m_settled->setVisible(hasText);
    }

    m_lost->setVisible(row.connectionLost);
    renderArtifacts(m);
    const QList<AiChatCitationPart> citations = citationsOf(m);
    m_citations->setCitations(citations);
    // Works on a copy, since the message is const here. The model's expanded flags replace those
    // in the copy, so the sections show what the user last toggled.
    ChatMessage flags = m;
    flags.citationBasisExpanded = m_ctx.model->basisExpanded(m);
    flags.secondaryKbExpanded = m_ctx.model->experienceExpanded(m);
    if (hasText) {
      m_experience->setMessage(flags);
    } else {
      m_experience->hide();
    }
    // The basis section stands in for the chips: it is filled when the answer has text but no
    // citations, and hidden as soon as there is at least one.
    if (citations.isEmpty() && hasText) {
      m_basis->setMessage(flags);
    } else {
      m_basis->hide();
    }
    renderActions(m, hasText);
  }

 private:
  // The Markdown views keep this factory and call it for file markers, so it guards the pointer
  // instead of capturing this. With the files object gone, a marker gets default card data. Text
  // that is not a number turns into file id 0.
  AiChatMarkdownView::FileCardFactory fileCards() {
    const QPointer<AiChatEmbeddedFiles> files(m_ctx.files);
    return [files](const AiChatMarkdownToken &token) {
      if (!files) return EmbeddedFileCardData{};
      return files->cardData(token.text.toLongLong(), token.fileName, token.kind == AiChatMarkdownTokenKind::invalidFile);
    };
  }

  static void fadeIn(QWidget *view) {
    // An effect on the view means a fade is still running. Leaving it alone keeps quick successive
    // changes from restarting at zero opacity and making the text flicker.
    if (view->graphicsEffect() != nullptr) return;
    auto *effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", view);
    fade->setDuration(220);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Setting a null effect deletes the old one, so the view paints directly again and the check
    // at the top of fadeIn lets the next change fade. The animation deletes itself when it stops.
    QObject::connect(fade, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
  }

  // deleteLater leaves the widgets alive until control returns to the event loop, so they are
  // hidden first to avoid showing next to their replacement. Both pointers are cleared, because
  // render takes null to mean that a new view must be built.
  void clearContent() {
    for (QWidget *w : std::initializer_list<QWidget *>{m_stream, m_settled}) {
      if (!w) continue;
      w->hide();
      w->deleteLater();
    }
    m_stream = nullptr;
    m_settled = nullptr;
  }

  void renderArtifacts(const ChatMessage &m) {
    const QList<AiChatArtifactPart> artifacts = artifactsOf(m);
    QStringList signature;
    for (const AiChatArtifactPart &a : artifacts) {
      // A card might give "12|report.pdf|ready|open". The three strings go into a single arg call,
      // which fills them in one pass, so a file name that contains something like %3 is not taken
      // for a placeholder.
      signature << QStringLiteral("%1|%2|%3|%4").arg(a.fileId).arg(a.name, a.status, a.actions.join(u','));
    }
    if (signature == m_artifactSignature) return;
    m_artifactSignature = signature;
    // takeAt hands over the layout item but not the widget, which is still a child of this view.
    // Both have to be released: the item at once, the widget through the event loop, since it may
    // be the sender of the signal being handled.
    while (QLayoutItem *item = m_artifacts->takeAt(0)) {
      if (QWidget *w = item->widget()) w->deleteLater();
      delete item;
    }
    const QPointer<AiChatEmbeddedFiles> files(m_ctx.files);
    for (const AiChatArtifactPart &a : artifacts) {
      EmbeddedFileCardData data;
      data.fileId = a.fileId;
      data.fileName = a.name;
      data.mimeType = a.mimeType;
      data.fileSize = a.size.value_or(0);
      data.status = a.status;
      // The status is trimmed and compared without regard to case, so " Failed " also marks the
      // card as unavailable.
      data.unavailable = a.status.trimmed().toLower() == u"failed";
      // A card gets a tap handler just when the artifact lists the open action. The handler copies
      // the id and the guarded pointer, since the loop variable is gone by the time of the tap.
      if (a.actions.contains(QStringLiteral("open"))) {
        const qint64 id = a.fileId;
        data.onTap = [files, id] { async::runDetached(lcChatWidgets, openFile(files, id)); };
      }
      auto *card = new EmbeddedFileCard(std::move(data), this);
      card->setObjectName(QStringLiteral("message_artifact_") + QString::number(a.fileId));
      m_artifacts->addWidget(card);
    }
  }

  // Rebuilds the knowledge base buttons when the offered actions change; the copy button is made
  // in the constructor and stays. Without text the row is hidden and the method leaves early, so
  // the stored list still describes the buttons that exist.
  void renderActions(const ChatMessage &m, bool hasText) {
    m_actions->setVisible(hasText);
    if (!hasText) return;
    // Without knowledge base actions in the context the list is empty, which leaves the copy
    // button by itself.
    const QList<AiMessageActionSpec> shown =
        m_ctx.knowledgeBase ? m_ctx.knowledgeBase->actionsFor(m, m_item->m_display) : QList<AiMessageActionSpec>();
    if (shown == m_shownActions) return;
    m_shownActions = shown;
    for (QWidget *w : m_actionButtons) w->deleteLater();
    m_actionButtons.clear();
    const QPointer<AiChatSecondaryKbActions> actions(m_ctx.knowledgeBase);
    for (const AiMessageActionSpec &entry : shown) {
      auto *button = new AiChatRoundButton(iconOfAction(entry), entry.label, m_actions);
      button->setObjectName(QStringLiteral("ai_chat_message_action_") + kindName(entry.kind));
      button->setAccessibleName(_aiChatMessageActionLabel(entry));
      button->setColors(QColor::fromRgba(kAiChatAccent), accentBackground());
      button->setEnabled(entry.enabled);
      if (entry.enabled) {
        const QString id = m.id;
        connect(button, &QAbstractButton::clicked, this, [this, actions, kind = entry.kind, id] {
          // The display text is passed as it stands at the click, while kind and id are fixed when
          // the button is built. The flow runs detached, because it can go on after this view is
          // destroyed.
          async::runDetached(lcChatWidgets, runKnowledgeBaseAction(actions, kind, id, m_item->m_display));
        });
      }
      m_actionRow->addWidget(button);
      m_actionButtons << button;
    }
  }

  AiChatMessageItem *m_item;
  AiChatItemContext m_ctx;
  QVBoxLayout *m_column = nullptr;
  QLabel *m_time = nullptr;
  AiChatThinkingCard *m_thinking = nullptr;
  AiChatWorkflowViews *m_workflows = nullptr;
  QVBoxLayout *m_prose = nullptr;
  kit::MessageBand *m_lost = nullptr;
  AiChatStreamingLinesView *m_stream = nullptr;
  AiChatMarkdownView *m_settled = nullptr;
  QVBoxLayout *m_artifacts = nullptr;
  QStringList m_artifactSignature;
  AiChatCitationChips *m_citations = nullptr;
  AiChatCollapsibleSection *m_experience = nullptr;
  AiChatCollapsibleSection *m_basis = nullptr;
  QWidget *m_actions = nullptr;
  kit::FlowLayout *m_actionRow = nullptr;
  AiChatRoundButton *m_copy = nullptr;
  QList<AiMessageActionSpec> m_shownActions;
  QList<QWidget *> m_actionButtons;
};

// ---- the question ----

class AiChatMessageItem::User : public QWidget {
 public:
  // Builds the question column inside a body widget: chips, bubble, workflows, then a footer with
  // time and edit button. The stretch in front pushes the body to the right edge, and its width is
  // set by fitWidth rather than by the layout.
  User(AiChatMessageItem *item) : QWidget(item), m_ctx(item->m_context) {
    const QString id = item->m_id;
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("ai_chat_user_item"));
    outer->addWidget(m_body);
    m_column = new QVBoxLayout(m_body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(kit::tokens::kSpace6);
    m_chips = new QWidget(m_body);
    m_chipRow = new kit::FlowLayout(m_chips, 8, 8);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_chips, 0, Qt::AlignRight);
    // A question wraps, also a path or another run without spaces, rather than being cut.
    m_bubble = new kit::WrappingLabel(m_body);
    m_bubble->setObjectName(QStringLiteral("ai_chat_user_bubble"));
    m_bubble->setContentsMargins(kit::tokens::kSpace14, kit::tokens::kSpace10, kit::tokens::kSpace14,
                                 kit::tokens::kSpace10);
    const kit::Theme &theme = kit::Theme::current();
    // The selector uses the label's object name, so the two must change together or the bubble
    // loses its background. The small bottom right corner gives the bubble its tail.
    m_bubble->setStyleSheet(QStringLiteral("QLabel#ai_chat_user_bubble{background:%1;color:%2;border-top-left-radius:22px;"
                                           "border-top-right-radius:22px;border-bottom-left-radius:22px;"
                                           "border-bottom-right-radius:6px;}")
                                .arg(theme.colors().primaryContainer.name(), theme.colors().onSurface.name()));
    m_column->addWidget(m_bubble, 0, Qt::AlignRight);
    m_workflows = new AiChatWorkflowViews(*m_ctx.state, *m_ctx.clock, m_body);
    m_column->addWidget(m_workflows);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    m_time = mutedLabel(QString(), m_body);
    m_time->setObjectName(QStringLiteral("ai_chat_message_time"));
    footer->addWidget(m_time);
    m_edit = new AiChatRoundButton(AiChatIcon::Edit, QStringLiteral("修改提问"), m_body, 30, 34, 17);
    m_edit->setObjectName(QStringLiteral("ai_chat_edit_") + id);
    m_edit->setColors(QColor::fromRgba(kAiChatAccent), Qt::transparent);
    const QPointer<AiChatScreenState> state(m_ctx.state);
    connect(m_edit, &QAbstractButton::clicked, this, [state, id] {
      // Editing starts in the screen state and not here. The item changes to the editor on a later
      // render, when the row state says that it is being edited.
      if (state) state->inlineEdit()._editHistoricalUserMessage(id);
    });
    footer->addWidget(m_edit);
    m_column->addLayout(footer);
  }

  void render(const ChatMessage &m) {
    // Must be set before fitWidth at the end, which picks the width factor from it. Workflows or
    // attachments get the wider body.
    m_wide = !m.workflows.isEmpty() || !m.attachments.isEmpty();
    QStringList signature;
    for (const AiChatMessageAttachment &a : m.attachments) signature << QString::number(a.fileId) + u'|' + a.fileName;
    // The chips are rebuilt just when an id or a file name differs, for example "7|plan.pdf". An
    // ordinary render thus leaves a chip under the mouse in place.
    if (signature != m_chipSignature) {
      m_chipSignature = signature;
      while (QLayoutItem *item = m_chipRow->takeAt(0)) {
        if (QWidget *w = item->widget()) w->deleteLater();
        delete item;
      }
      const QPointer<AiChatEmbeddedFiles> files(m_ctx.files);
      for (const AiChatMessageAttachment &a : m.attachments) {
        const qint64 fileId = a.fileId;
        m_chipRow->addWidget(buildAiChatMessageAttachmentChip(
            a, [files, fileId] { async::runDetached(lcChatWidgets, openFile(files, fileId)); }, m_chips));
      }
    }
    m_chips->setVisible(!m.attachments.isEmpty());
    m_bubble->setText(m.visibleText);
    m_bubble->setVisible(!m.visibleText.trimmed().isEmpty());
    m_workflows->setMessage(m);
    m_time->setText(formatAiChatMessageTime(m.timestamp));
    // A new edit cannot begin while a cloud session is loading or an earlier edit is being
    // submitted.
    m_edit->setEnabled(!m_ctx.state->isLoadingCloudSession() && !m_ctx.state->inlineEdit().isSubmittingInlineEdit());
    // m_wide may have changed although the item kept its size. No resize event would follow then,
    // so the width is applied here as well.
    fitWidth(width());
  }

  // Takes 76 percent of the width, or 92 percent for the wide form, held between 220 and 680
  // pixels. A width of 600 gives 456 or 552, 1000 gives 680 either way, and 250 is raised from 190
  // to 220. Both limits are capped by the width itself, so at 200 the body fills the row and the
  // lower limit cannot exceed the upper one, which std::clamp requires.
  [[nodiscard]] int bodyWidth(int width) const {
    const double factor = m_wide ? 0.92 : 0.76;
    return std::clamp(int(std::floor(width * factor)), std::min(220, width), std::min(680, width));
  }
  void fitWidth(int width) {
    if (width <= 0) return;
    m_body->setFixedWidth(bodyWidth(width));
  }
  // Measures with the same bodyWidth that fitWidth applies. A height taken at the full row width
  // would count too few wrapped lines and cut off the end of a long question.
  [[nodiscard]] int heightFor(int width) const {
    return m_body->layout()->totalHeightForWidth(bodyWidth(width));
  }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    fitWidth(width());
  }

 private:
  AiChatItemContext m_ctx;
  QWidget *m_body = nullptr;
  QVBoxLayout *m_column = nullptr;
  QWidget *m_chips = nullptr;
  kit::FlowLayout *m_chipRow = nullptr;
  QStringList m_chipSignature;
  kit::WrappingLabel *m_bubble = nullptr;
  AiChatWorkflowViews *m_workflows = nullptr;
  QLabel *m_time = nullptr;
  AiChatRoundButton *m_edit = nullptr;
  bool m_wide = false;
};

// ---- the inline editor ----

namespace {

// The edit's text field: Enter inserts a line break; the text goes to the engine on every change.
class InlineEditField : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Escape) {
      // An ignored key event goes on to the parent widget, so Escape reaches the editor's
      // keyPressEvent, which presses the cancel button.
      event->ignore();  // the editor's cancel
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
};

// Goes by the trimmed, lower-case name, so " Data.XLSX" gets the table icon. Names that match no
// group get the document icon.
AiChatIcon attachmentIcon(const QString &fileName) {
  const QString name = fileName.trimmed().toLower();
  if (isAiChatImageFileName(name)) return AiChatIcon::Image;
  if (name.endsWith(u".xlsx") || name.endsWith(u".xls") || name.endsWith(u".csv")) return AiChatIcon::Table;
  if (name.endsWith(u".pdf")) return AiChatIcon::Pdf;
  return AiChatIcon::Document;
}

// Names where the file came from. A storage space other than the two known ones, or an empty one,
// is labelled as an original attachment.
QString attachmentSource(const AiChatMessageAttachment &a) {
  const QString space = a.storageSpace.trimmed().toLower();
  if (space == u"environmental_archive") return QStringLiteral("环保档案 AI");
  if (space == u"cloud") return QStringLiteral("云盘");
  return QStringLiteral("原附件");
}

QCoro::Task<> addAttachments(QPointer<AiChatScreenState> state, QString id, AiChatAttachmentPickSource source) {
  if (state) co_await state->inlineEdit()._addInlineEditingAttachments(std::move(id), source);
}

QCoro::Task<> submitEdit(QPointer<AiChatScreenState> state, QString id) {
  if (state) co_await state->inlineEdit()._submitInlineMessageEdit(std::move(id));
}

}  // namespace

class AiChatMessageItem::Editor : public QFrame {
 public:
  // Builds the edit form once for one message. Text, attachments and the submitting state live in
  // the screen state's inline edit part: the widgets send changes there, and render reads them
  // back.
  Editor(AiChatMessageItem *item) : QFrame(item), m_ctx(item->m_context), m_id(item->m_id) {
    const QString &id = m_id;
    setObjectName(QStringLiteral("ai_chat_inline_editor_") + id);
    setProperty("kitRole", QStringLiteral("outlinedCard"));
    setFrameShape(QFrame::StyledPanel);
    setMaximumWidth(kit::tokens::kAiChatInlineEditorMaxWidth);
    const QPointer<AiChatScreenState> state(m_ctx.state);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace14, kit::tokens::kSpace16,
                               kit::tokens::kSpace14);
    column->setSpacing(kit::tokens::kSpace10);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(aiChatIcon(AiChatIcon::Edit, kit::Theme::current().colors().primary, 18).pixmap(18, 18));
    header->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("修改提问"), this);
    QFont bold = title->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title, 1);
    m_count = mutedLabel(QString(), this);
    m_count->setObjectName(QStringLiteral("ai_chat_inline_edit_count_") + id);
    header->addWidget(m_count);
    column->addLayout(header);

    m_field = new InlineEditField(this);
    m_field->setObjectName(QStringLiteral("ai_chat_inline_edit_field_") + id);
    m_field->setAccessibleName(QStringLiteral("修改你的提问"));
    m_field->setPlaceholderText(QStringLiteral("修改你的提问"));
    // Tab moves on to the buttons instead of typing a tab character, so the form can be used from
    // the keyboard.
    m_field->setTabChangesFocus(true);
    const int line = m_field->fontMetrics().lineSpacing();
    // The field is between three and ten lines high. With a line of 20 pixels that is 60 to 200
    // pixels plus the frame padding.
    m_field->setMinimumHeight(line * 3 + kit::tokens::kTextEditFramePadding);
    m_field->setMaximumHeight(line * 10 + kit::tokens::kTextEditFramePadding);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this, state] {
      // m_settingText is true while render loads the field, which keeps the engine's own text from
      // being sent back to it as if the user had typed it.
      if (state && !m_settingText) state->inlineEdit()._setInlineEditingText(m_field->toPlainText());
    });
    column->addWidget(m_field);
    m_retained = new QVBoxLayout;
    m_retained->setSpacing(kit::tokens::kAiChatMessageItemRetainedSpacing);
    column->addLayout(m_retained);
    AiChatAttachmentQueue::Options options;
    options.maxHeightOverride = 220;
    options.onRemoveTask = [state](const QString &taskId) {
      if (state) state->inlineEdit()._removeInlineEditingTask(taskId);
    };
    const QPointer<AiChatEmbeddedFiles> files(m_ctx.files);
    options.onView = [files](qint64 fileId) { async::runDetached(lcChatWidgets, openFile(files, fileId)); };
    m_queue = new AiChatAttachmentQueue(m_ctx.state->attachments().uploadProvider(), std::move(options), this);
    m_queue->hide();
    column->addWidget(m_queue);

    auto *adds = new QWidget(this);
    auto *addRow = new kit::FlowLayout(adds, 8, 8);
    addRow->setContentsMargins(0, 0, 0, 0);
    // Captures by reference, which is sound because the helper is called just inside this
    // constructor. The click handler it connects outlives the call and therefore copies the state
    // pointer, the id and the source.
    const auto addButton = [&](const QString &key, AiChatIcon glyph, const QString &label, AiChatAttachmentPickSource source) {
      auto *button = new QPushButton(aiChatIcon(glyph, kit::Theme::current().colors().primary, 18), label, adds);
      button->setObjectName(key + id);
      button->setProperty("kitVariant", QStringLiteral("outlined"));
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [state, id, source] {
        async::runDetached(lcChatWidgets, addAttachments(state, id, source));
      });
      addRow->addWidget(button);
      m_addButtons << button;
      return button;
    };
    addButton(QStringLiteral("ai_chat_inline_edit_add_image_"), AiChatIcon::Image, QStringLiteral("图片"),
              AiChatAttachmentPickSource::localImage);
    addButton(QStringLiteral("ai_chat_inline_edit_add_file_"), AiChatIcon::AttachFile, QStringLiteral("文件"),
              AiChatAttachmentPickSource::localFile);
    // The stored-file picks need the cloud sheet; without it they are not offered.
    m_cloudButtons << addButton(QStringLiteral("ai_chat_inline_edit_add_cloud_"), AiChatIcon::Cloud, QStringLiteral("云盘"),
                                AiChatAttachmentPickSource::cloudDrive);
    m_cloudButtons << addButton(QStringLiteral("ai_chat_inline_edit_add_archive_"), AiChatIcon::Book,
                                QStringLiteral("环保档案 AI"), AiChatAttachmentPickSource::environmentalArchive);
    column->addWidget(adds);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(kit::texts::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("ai_chat_inline_edit_cancel_") + id);
    m_cancel->setProperty("kitVariant", QStringLiteral("text"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [state] {
      if (state) state->inlineEdit()._cancelInlineMessageEdit();
    });
    buttons->addWidget(m_cancel);
    m_submit = new QPushButton(this);
    m_submit->setObjectName(QStringLiteral("ai_chat_inline_edit_submit_") + id);
    m_submit->setProperty("kitVariant", QStringLiteral("filled"));
    m_submit->setAutoDefault(false);
    m_ring = new kit::ProgressRing(16, m_submit, Qt::white);
    m_ring->hide();
    connect(m_submit, &QPushButton::clicked, this, [state, id] {
      async::runDetached(lcChatWidgets, submitEdit(state, id));
    });
    buttons->addWidget(m_submit);
    column->addLayout(buttons);
    // Waits for the event loop, because the editor is still being constructed and is not yet
    // visible; setKind shows it afterwards. With the field as context object, the call is dropped
    // if the field is destroyed first.
    QTimer::singleShot(0, m_field, [field = QPointer<QPlainTextEdit>(m_field)] {
      if (field && field->isVisible()) field->setFocus();
    });
  }

  void render(const ChatMessage &m) {
    AiChatScreenState &state = *m_ctx.state;
    const bool submitting = state.inlineEdit().isSubmittingInlineEdit();
    // Typed text has already gone to the engine through textChanged, so the two are normally equal
    // here. Setting the text regardless would move the cursor to the end and clear the undo
    // history on each render.
    if (m_field->toPlainText() != state.inlineEdit().inlineEditingText()) {
      m_settingText = true;
      m_field->setPlainText(state.inlineEdit().inlineEditingText());
      m_field->moveCursor(QTextCursor::End);
      m_settingText = false;
    }
    m_field->setEnabled(!submitting);
    const QList<AiChatMessageAttachment> retained = state.inlineEdit()._inlineEditingRetainedAttachments(m.id);
    const QList<std::shared_ptr<const files::UploadTask>> added = state.inlineEdit()._inlineEditingAddedTasks();
    // Kept and newly added attachments count together towards the limit of ten. Seven kept and two
    // added show 9 and leave the add buttons on; one more makes 10 and turns them off.
    const int count = int(retained.size() + added.size());
    m_count->setText(QStringLiteral("附件 %1/10").arg(count));
    renderRetained(retained, submitting);
    const AiChatWorkspaceMetadata meta = state._workspaceMetadataForContext(state._currentIdentityContextId());
    m_queue->setTasks(added, state._currentIdentityContextId(), meta.name);
    m_queue->setVisible(!added.isEmpty());
    for (QPushButton *button : m_addButtons) button->setEnabled(!submitting && count < 10);
    for (QPushButton *button : m_cloudButtons) button->setVisible(state.attachments().hasCloudFilePicker());
    m_cancel->setEnabled(!submitting);
    m_submit->setEnabled(!submitting);
    if (submitting) {
      m_submit->setIcon(QIcon());
      // The leading spaces make room for the ring, which is 16 pixels wide and placed 12 pixels
      // from the left edge of the button.
      m_submit->setText(QStringLiteral("    正在创建版本"));
      m_ring->move(12, (m_submit->height() - 16) / 2);
      m_ring->show();
    } else {
      m_ring->hide();
      m_submit->setIcon(aiChatIcon(AiChatIcon::Branch, Qt::white, 18));
      m_submit->setText(QStringLiteral("重新提问"));
    }
  }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    // Cancel is disabled while the edit is being submitted, so Escape does nothing here then and
    // passes to the base class. Going through click keeps the key and the button on one path.
    if (event->key() == Qt::Key_Escape && m_cancel->isEnabled()) {
      m_cancel->click();
      return;
    }
    QFrame::keyPressEvent(event);
  }

 private:
  void renderRetained(const QList<AiChatMessageAttachment> &retained, bool submitting) {
    QStringList signature;
    for (const AiChatMessageAttachment &a : retained) signature << QString::number(a.fileId);
    // The submitting flag is part of the signature because it decides whether the name and remove
    // buttons are enabled, and that is set when a row is built. Files 5 and 9 give 5, 9, 0, then
    // 5, 9, 1 once submission starts, which rebuilds the rows.
    signature << QString::number(int(submitting));
    if (signature == m_retainedSignature) return;
    m_retainedSignature = signature;
    while (QLayoutItem *item = m_retained->takeAt(0)) {
      if (QWidget *w = item->widget()) w->deleteLater();
      delete item;
    }
    const QPointer<AiChatScreenState> state(m_ctx.state);
    const QPointer<AiChatEmbeddedFiles> files(m_ctx.files);
    for (const AiChatMessageAttachment &a : retained) {
      auto *row = new QFrame(this);
      row->setObjectName(QStringLiteral("ai_chat_edit_attachment_") + m_id + u'_' + QString::number(a.fileId));
      row->setProperty("kitRole", QStringLiteral("outlinedCard"));
      row->setFrameShape(QFrame::StyledPanel);
      auto *line = new QHBoxLayout(row);
      line->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace6, kit::tokens::kSpace4, kit::tokens::kSpace6);
      auto *icon = new QLabel(row);
      icon->setObjectName(QStringLiteral("ai_chat_edit_attachment_icon"));
      const AiChatIcon glyph = attachmentIcon(a.fileName);
      // The icon's number is kept as a property, since the pixmap alone does not tell which glyph
      // was chosen.
      icon->setProperty("glyph", int(glyph));
      icon->setPixmap(aiChatIcon(glyph, kit::Theme::current().colors().primary, 20).pixmap(20, 20));
      line->addWidget(icon);
      auto *texts = new QVBoxLayout;
      texts->setSpacing(0);
      auto *name = new QPushButton(aiChatDisplayFileName(a.fileName), row);
      name->setObjectName(QStringLiteral("ai_chat_edit_attachment_name"));
      name->setProperty("kitVariant", QStringLiteral("text"));
      name->setEnabled(!submitting);
      const qint64 fileId = a.fileId;
      connect(name, &QPushButton::clicked, this, [files, fileId] { async::runDetached(lcChatWidgets, openFile(files, fileId)); });
      texts->addWidget(name, 0, Qt::AlignLeft);
      // Static, so the pattern is compiled once for all rows. It matches names ending in .xls,
      // .xlsx or .csv in any case, and those get the table prefix before their source.
      static const QRegularExpression kSheet(QStringLiteral("\\.(xlsx?|csv)$"), QRegularExpression::CaseInsensitiveOption);
      const QString source = attachmentSource(a);
      auto *sourceLabel = mutedLabel(kSheet.match(a.fileName.trimmed()).hasMatch() ? QStringLiteral("表格 · ") + source : source,
                                     row, 11);
      sourceLabel->setObjectName(QStringLiteral("ai_chat_edit_attachment_source"));
      texts->addWidget(sourceLabel);
      line->addLayout(texts, 1);
      auto *close = new AiChatRoundButton(AiChatIcon::Close, QStringLiteral("从新提问中移除"), row, 30, 36, 19);
      close->setObjectName(QStringLiteral("ai_chat_edit_attachment_remove"));
      close->setColors(QColor(kit::tokens::kIconInk), Qt::transparent);
      close->setEnabled(!submitting);
      connect(close, &QAbstractButton::clicked, this, [state, fileId] {
        if (state) state->inlineEdit()._removeInlineEditingAttachment(fileId);
      });
      line->addWidget(close);
      m_retained->addWidget(row);
    }
  }

  AiChatItemContext m_ctx;
  QString m_id;
  QLabel *m_count = nullptr;
  InlineEditField *m_field = nullptr;
  bool m_settingText = false;
  QVBoxLayout *m_retained = nullptr;
  QStringList m_retainedSignature;
  AiChatAttachmentQueue *m_queue = nullptr;
  QList<QPushButton *> m_addButtons;
  QList<QPushButton *> m_cloudButtons;
  QPushButton *m_cancel = nullptr;
  QPushButton *m_submit = nullptr;
  kit::ProgressRing *m_ring = nullptr;
};

// ---- the item ----

AiChatMessageItem::AiChatMessageItem(AiChatItemContext context, QString messageId, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_id(std::move(messageId)) {
  // The item starts with an empty column. Its view is made by setKind on the first render, so a
  // question does not pay for the widgets of an answer.
  setObjectName(QStringLiteral("ai_chat_message_") + m_id);
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
}

AiChatMessageItem::~AiChatMessageItem() = default;

void AiChatMessageItem::setKind(Kind kind) {
  // Repeated renders of the same kind stop here. For the editor this is essential: going on would
  // replace it, and with it the cursor and the focus, on each update.
  if (kind == m_kind) return;
  m_kind = kind;
  // The views share one column, so all existing ones are hidden before the chosen one is shown.
  // The answer and question views are kept for reuse.
  for (QWidget *w : std::initializer_list<QWidget *>{m_assistant, m_user, m_editor}) {
    if (w) w->hide();
  }
  switch (kind) {
    case Kind::assistant:
      if (!m_assistant) m_column->addWidget(m_assistant = new Assistant(this));
      m_assistant->show();
      break;
    case Kind::user:
      if (!m_user) m_column->addWidget(m_user = new User(this));
      m_user->show();
      break;
    case Kind::editor:
      // A new editor each time an edit begins: it takes the focus and the engine's text.
      if (m_editor) m_editor->deleteLater();
      m_column->addWidget(m_editor = new Editor(this), 0, Qt::AlignRight);
      m_editor->show();
      break;
    case Kind::none:
      break;
  }
}

void AiChatMessageItem::render(const ChatMessage &message, const AiChatMessageListModel::RowState &row) {
  if (!message.isUser) {
    setKind(Kind::assistant);
    m_assistant->render(message, row);
    return;
  }
  // An answer sets m_display in its own render, since its text depends on streaming; a question
  // shows its visible text unchanged.
  m_display = message.visibleText;
  // The row flag alone is not enough: the edit engine must also name a message being edited. If it
  // names none, the question is shown instead of an editor without an edit behind it.
  if (row.editing && !m_context.state->inlineEdit().inlineEditingMessageId().isEmpty()) {
    setKind(Kind::editor);
    m_editor->render(message);
  } else {
    setKind(Kind::user);
    m_user->render(message);
  }
}

int AiChatMessageItem::heightForWidth(int width) const {
  // The question's body is narrower than the item, so its height must be measured at the body's
  // width. The other kinds use the answer of the ordinary layout.
  if (m_kind == Kind::user && m_user) return m_user->heightFor(width);
  return QWidget::heightForWidth(width);
}

// ---- the delegate ----

QWidget *AiChatMessageItemDelegate::createItem(const QModelIndex &index, QWidget *parent) {
  const int row = index.row();
  const ChatMessage *message = m_context.model->messageAt(row);
  // A row without a message gives a null widget, which the caller has to expect.
  if (message == nullptr) return nullptr;
  auto *item = new AiChatMessageItem(m_context, message->id, parent);
  // The item gets its width before the first render, so its height is not first worked out for a
  // default size. The lower bound of 1 covers a parent that has no width yet.
  item->resize(std::max(1, parent->width()), item->height());
  item->render(*message, m_context.model->rowState(row));
  return item;
}

void AiChatMessageItemDelegate::updateItem(QWidget *widget, const QModelIndex &index) {
  // The cast is unchecked and relies on createItem, which makes items of this one type. A widget
  // from elsewhere must not be passed in.
  auto *item = static_cast<AiChatMessageItem *>(widget);
  const ChatMessage *message = m_context.model->messageAt(index.row());
  if (message == nullptr) return;
  item->render(*message, m_context.model->rowState(index.row()));
}

// A cheap guess from the character count, without building an item. Missing messages and widths of
// zero or less give 48 pixels.
int AiChatMessageItemDelegate::estimateHeight(const QModelIndex &index, int width) const {
  const ChatMessage *message = m_context.model->messageAt(index.row());
  if (message == nullptr || width <= 0) return 48;
  // About 15 pixels a character across, 24 a line; answers carry a header and an action row.
  const int textWidth = message->isUser ? std::max(120, int(width * 0.76) - 28) : width;
  const qsizetype chars = message->visibleText.size();
  // Line breaks and wrapped text are added up. An answer of 100 characters without breaks at width
  // 600 gives 1 + 1500 / 600 = 3 lines, hence 38 + 72 + 52 = 162 pixels. The same text as a
  // question at width 1000 has 732 pixels to wrap in, also 3 lines, hence 20 + 66 + 40 = 126, or
  // 174 with attachments.
  const int lines = std::max<qsizetype>(1, message->visibleText.count(u'\n') + 1 + chars * 15 / std::max(1, textWidth));
  if (message->isUser) return 20 + lines * 22 + 40 + (message->attachments.isEmpty() ? 0 : 48);
  return 38 + lines * 24 + 52;
}

}  // namespace veltro::chat
