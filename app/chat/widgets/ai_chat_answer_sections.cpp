/*
 * Builds the widgets that surround a chat answer and refills them whenever the owner hands over
 * new data. A thinking card, two kinds of collapsible section and a row of web links share the
 * small font, label and pill-button helpers at the top. Data flows one way, from the setters into
 * labels, while clicks leave as signals and change no expansion state here. The setters empty the
 * old layout before they refill it, and the section and chip setters first compare a list of
 * strings with the previous one so that an unchanged answer keeps its widgets.
 */
#include "chat/widgets/ai_chat_answer_sections.h"

#include "chat/models/ai_chat_text.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace veltro::chat {

namespace {

QFont sized(double pointSize, QFont::Weight weight = QFont::Normal, bool italic = false) {
  QFont font = kit::Theme::current().defaultFont();
  font.setPixelSize(qRound(pointSize));
  font.setWeight(weight);
  font.setItalic(italic);
  return font;
}

// Works on a copy of the label's palette and sets it back, so roles other than the text colour
// stay as they were.
void setColor(QLabel *label, const QColor &color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// Labels wrap by default. Callers that need a single line, or have already cut their text into
// lines, switch wrapping off afterwards.
QLabel *textLabel(const QString &objectName, const QString &text, const QFont &font, const QColor &color,
                  QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setFont(font);
  label->setWordWrap(true);
  setColor(label, color);
  return label;
}

// At most `lines` lines of `text` at `width`, the last cut with an ellipsis.
QString elideLines(const QString &text, const QFont &font, int width, int lines) {
  // Breaks between characters, not words, which suits Chinese text. With two lines, the first
  // takes the longest prefix that fits the width, and the second gets all the rest, shortened with
  // an ellipsis if it is too long.
  const QFontMetrics metrics(font);
  QString rest = text;
  QStringList out;
  for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
    if (i == lines - 1) {
      out << metrics.elidedText(rest, Qt::ElideRight, width);
      break;
    }
    int fit = 0;
    while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
    // Takes at least one character even when the width is too small for it; otherwise the rest
    // would never shrink and the output would hold empty lines.
    fit = std::max(fit, 1);
    out << rest.left(fit);
    rest = rest.mid(fit);
  }
  return out.join(u'\n');
}

// A button whose content is a row of items: it is as large as the row needs.
class PillButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  // QPushButton sizes itself from its own text and icon and ignores child widgets. These buttons
  // have no text of their own, so without the two overrides the row inside would be squeezed or
  // clipped.
  [[nodiscard]] QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
  [[nodiscard]] QSize minimumSizeHint() const override {
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
  }
};

// The returned button already owns an empty QHBoxLayout. Both callers static_cast its layout() to
// that type to add their items, so the layout class here must not change without them.
QPushButton *pillHeader(const QString &objectName, QWidget *parent) {
  auto *header = new PillButton(parent);
  header->setObjectName(objectName);
  header->setProperty("kitVariant", QStringLiteral("outlined"));
  header->setCursor(Qt::PointingHandCursor);
  auto *row = new QHBoxLayout(header);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace4, kit::tokens::kSpace12, kit::tokens::kSpace4);
  row->setSpacing(kit::tokens::kSpace6);
  return header;
}

QString sectionTitle(AiChatCollapsibleSection::Kind kind) {
  return kind == AiChatCollapsibleSection::Kind::citationBasis ? QStringLiteral("参考资料") : QStringLiteral("参考内容");
}

}  // namespace

// ---- labels ----

QString aiChatThinkingCategoryLabel(const QStringList &summaries) {
  // All summaries are searched as one text, so a keyword in an early summary still counts after
  // later ones arrive. Calculation is tested before lookup: a text with both 查询 and 统计 gives 计算中.
  // Without a keyword, or with no summaries, the label is 思考中.
  const QString text = summaries.join(u' ').trimmed().toLower();
  static const QRegularExpression calculation(
      QStringLiteral("计算|核算|测算|换算|统计|汇总|求和|求平均|对比数据|生成图表|数据分析"));
  static const QRegularExpression lookup(
      QStringLiteral("查找|查询|查阅|检索|搜索|读取|浏览|核对资料|核对文件|政策|标准|附件|档案|证据"));
  if (calculation.match(text).hasMatch()) return QStringLiteral("计算中");
  if (lookup.match(text).hasMatch()) return QStringLiteral("查阅中");
  return QStringLiteral("思考中");
}

// An inactive answer gets the detail title whatever its queue position. While active, a missing
// position means the answer is not waiting, so the category label applies; a position below 1
// shows waiting without a number, and 3 gives "排队中 · 第3位".
QString aiChatThinkingHeaderLabel(bool active, std::optional<int> queuePosition, const QStringList &summaries) {
  if (!active) return QStringLiteral("思考细节");
  if (!queuePosition) return aiChatThinkingCategoryLabel(summaries);
  if (*queuePosition < 1) return QStringLiteral("排队中");
  return QStringLiteral("排队中 · 第%1位").arg(*queuePosition);
}

// Counts of zero add no line: two steps, three sources and no files give three lines, the steps
// first.
QStringList aiChatExecutionTimelineLines(const AiChatExecutionTimelinePart &timeline) {
  QStringList lines;
  for (const AiChatExecutionTimelineStep &step : timeline.steps) lines << step.label;
  if (timeline.sourceCount > 0) lines << QStringLiteral("已搜索 %1 个来源").arg(timeline.sourceCount);
  if (timeline.artifactCount > 0) lines << QStringLiteral("已生成 %1 个文件").arg(timeline.artifactCount);
  return lines;
}

// ---- thinking card ----

AiChatThinkingCard::AiChatThinkingCard(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai_chat_thinking_card"));
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace8);
  m_header = pillHeader(QStringLiteral("ai_chat_thinking_header"), this);
  auto *row = static_cast<QHBoxLayout *>(m_header->layout());
  m_loader = new kit::ProgressRing(16, m_header, colors.primary);
  m_loader->setObjectName(QStringLiteral("ai_chat_thinking_loader"));
  m_idleIcon = new QLabel(m_header);
  m_idleIcon->setObjectName(QStringLiteral("ai_chat_thinking_icon"));
  m_idleIcon->setPixmap(kit::lineIcon(kit::Icon::Info, colors.primary, 16).pixmap(16, 16));
  m_label = textLabel(QStringLiteral("ai_chat_thinking_label"), {}, sized(14, QFont::DemiBold), colors.onSurface, m_header);
  m_label->setWordWrap(false);
  m_arrow = new QLabel(m_header);
  m_arrow->setObjectName(QStringLiteral("ai_chat_thinking_arrow"));
  row->addWidget(m_loader);
  row->addWidget(m_idleIcon);
  row->addWidget(m_label);
  row->addWidget(m_arrow);
  // A click just passes on the signal. The card opens or closes when the owner calls setContent or
  // setTimeline with the new flag.
  connect(m_header, &QPushButton::clicked, this, &AiChatThinkingCard::toggled);
  column->addWidget(m_header, 0, Qt::AlignLeft);
  m_body = new QWidget(this);
  m_body->setObjectName(QStringLiteral("ai_chat_thinking_body"));
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(kit::tokens::kSpace12, 0, kit::tokens::kSpace12, 0);
  m_bodyLayout->setSpacing(kit::tokens::kSpace8);
  column->addWidget(m_body);
  // Starts the card idle and collapsed. This has to stay last, because setContent touches the
  // header, the icons, the arrow and the body layout created above.
  setContent({}, {}, false, false);
}

QString AiChatThinkingCard::label() const { return m_label->text(); }

// Replaces the whole state of the card: the loader and the idle icon exclude each other, and the
// body is rebuilt from scratch. There is no comparison with the previous content, so each call
// makes new line labels when expanded.
void AiChatThinkingCard::setContent(const QStringList &lines, const QString &label, bool active, bool expanded) {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  // The normalized lines are kept even while collapsed, so shownLines() returns them whether or
  // not the body is visible.
  m_lines = normalizeAiChatThinkingSummariesForDisplay(lines);
  m_expanded = expanded;
  m_loader->setVisible(active);
  m_idleIcon->setVisible(!active);
  m_label->setText(label);
  m_header->setAccessibleName(label);
  // Without lines there is nothing to unfold, so the arrow disappears, though the header still
  // emits toggled() when clicked.
  m_arrow->setVisible(!m_lines.isEmpty());
  m_arrow->setPixmap(kit::lineIcon(expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, colors.onSurfaceVariant, 16)
                         .pixmap(16, 16));
  // takeAt hands over the layout item, and deleting that item does not delete the widget it holds.
  // Both have to go, or old labels would stay on screen as children of the body.
  while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  QColor muted = colors.onSurface;
  muted.setAlphaF(0.82);
  // The expanded flag is part of the loop condition, so a collapsed card creates no line labels at
  // all.
  for (qsizetype i = 0; expanded && i < m_lines.size(); ++i) {
    m_bodyLayout->addWidget(textLabel(QStringLiteral("ai_chat_thinking_line_%1").arg(i), QStringLiteral("• ") + m_lines.at(i),
                                      sized(14, QFont::Normal, true), muted, m_body));
  }
  m_body->setVisible(expanded && !m_lines.isEmpty());
}

// A timeline uses the same card as the thinking lines. The status is compared trimmed and in lower
// case, so " Running " also turns the loader on; any other status shows the idle icon.
void AiChatThinkingCard::setTimeline(const AiChatExecutionTimelinePart &timeline, bool expanded, const QString &label) {
  setContent(aiChatExecutionTimelineLines(timeline), label.isEmpty() ? timeline.headerLabel() : label,
             timeline.status.trimmed().toLower() == u"running", expanded);
}

// ---- collapsible sections ----

AiChatCollapsibleSection::AiChatCollapsibleSection(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {
  // This key is the prefix of the child object names, and addCard() builds the card names from
  // objectName(). Changing it renames the header, title, badge, body and cards together.
  const QString key = kind == Kind::citationBasis ? QStringLiteral("ai_chat_citation_basis") : QStringLiteral("ai_chat_secondary_kb");
  setObjectName(key);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  m_header = pillHeader(key + QStringLiteral("_header"), this);
  auto *row = static_cast<QHBoxLayout *>(m_header->layout());
  m_icon = new QLabel(m_header);
  m_title = textLabel(key + QStringLiteral("_title"), sectionTitle(kind), sized(12.5, QFont::DemiBold),
                      kit::Theme::current().colors().onSurface, m_header);
  m_title->setWordWrap(false);
  m_badge = new QLabel(m_header);
  m_badge->setObjectName(key + QStringLiteral("_badge"));
  m_badge->setFont(sized(11, QFont::Bold));
  m_badge->setAlignment(Qt::AlignCenter);
  // A label does not paint its palette's Window colour by default. The badge needs this for the
  // container colours that setMessage() puts there.
  m_badge->setAutoFillBackground(true);
  m_badge->setContentsMargins(kit::tokens::kSpace6, 0, kit::tokens::kSpace6, 0);
  m_arrow = new QLabel(m_header);
  row->addWidget(m_icon);
  row->addWidget(m_title);
  row->addWidget(m_badge);
  row->addWidget(m_arrow);
  connect(m_header, &QPushButton::clicked, this, &AiChatCollapsibleSection::toggled);
  column->addWidget(m_header, 0, Qt::AlignLeft);
  m_body = new QWidget(this);
  m_body->setObjectName(key + QStringLiteral("_body"));
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  m_bodyLayout->setSpacing(kit::tokens::kSpace8);
  column->addWidget(m_body);
  // The section stays hidden until setMessage() finds at least one entry of its kind.
  hide();
}

QString AiChatCollapsibleSection::badgeText() const { return m_badge->text(); }

// Counts the cards that exist now, not the entries of the message: a collapsed section has none,
// while its badge still shows the total.
int AiChatCollapsibleSection::cardCount() const { return m_bodyLayout->count(); }

// One message carries the data for both kinds of section, and m_kind picks the list and the
// expansion flag that are used.
void AiChatCollapsibleSection::setMessage(const ChatMessage &message) {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  // The same entries in the same state keep their cards.
  QStringList signature{message.id, QString::number(message.citationBasisExpanded), QString::number(message.secondaryKbExpanded)};
  for (const AnswerCitationBasisItem &item : message.citationBasisItems) {
    signature << item.displayName() << item.displayWarning() << item.validity.statusLabel();
  }
  for (const SecondaryKbActiveItem &item : message.secondaryKbActiveItems) signature << item.question << item.displayAnswerSummary();
  // The signature holds at least the message id and the two expansion flags, so it never equals
  // the empty initial one and the first call always fills the section. Toggling changes a flag,
  // which forces the rebuild that adds or removes the cards.
  if (signature == m_signature) return;
  m_signature = signature;
  while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // Warnings are counted afresh here. Only the citation basis branch raises the number, so an
  // experience section never warns.
  m_warnings = 0;
  if (m_kind == Kind::citationBasis) {
    m_count = int(message.citationBasisItems.size());
    m_expanded = message.citationBasisExpanded;
    // Counted outside the expanded branch because the badge and the header colours show warnings
    // while the section is collapsed too.
    for (const AnswerCitationBasisItem &item : message.citationBasisItems) {
      if (item.hasWarning()) ++m_warnings;
    }
    if (m_expanded) {
      for (const AnswerCitationBasisItem &item : message.citationBasisItems) {
        addCard(item.validity.statusLabel(), item.displayName(), item.traceabilityText(),
                item.hasWarning() ? item.displayWarning() : QString(), item.validity.timelineText(), item.hasWarning());
      }
    }
  } else {
    m_count = int(message.secondaryKbActiveItems.size());
    m_expanded = message.secondaryKbExpanded;
    if (m_expanded) {
      for (const SecondaryKbActiveItem &item : message.secondaryKbActiveItems) {
        addCard(item.effectiveStateLabel(), item.question.trimmed(), item.displayAnswerSummary().trimmed(), {},
                item.updatedTimeLabel(), false);
      }
    }
  }
  const bool warn = m_warnings > 0;
  m_icon->setPixmap(
      kit::lineIcon(warn ? kit::Icon::Info : (m_kind == Kind::citationBasis ? kit::Icon::Search : kit::Icon::CheckCircle),
                    warn ? colors.error : colors.primary, 16)
          .pixmap(16, 16));
  // With 2 warnings among 5 entries the badge reads "2/5"; without warnings it is just "5".
  m_badge->setText(warn ? QStringLiteral("%1/%2").arg(m_warnings).arg(m_count) : QString::number(m_count));
  QPalette palette = m_badge->palette();
  palette.setColor(QPalette::Window, warn ? colors.errorContainer : colors.primaryContainer);
  palette.setColor(QPalette::WindowText, warn ? colors.onErrorContainer : colors.onPrimaryContainer);
  m_badge->setPalette(palette);
  m_header->setProperty("kitVariant", warn ? QStringLiteral("danger") : QStringLiteral("outlined"));
  m_header->setAccessibleName(sectionTitle(m_kind) + u' ' + m_badge->text());
  m_arrow->setPixmap(kit::lineIcon(m_expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, colors.onSurfaceVariant, 16)
                         .pixmap(16, 16));
  m_body->setVisible(m_expanded && m_count > 0);
  // An empty list hides the whole section, header included, whatever the expansion flag says.
  setVisible(m_count > 0);
}

// Adds one card at the end of the body. Empty texts leave out their label instead of leaving a
// blank row, which is how experience entries go without a warning line. The order of the blocks
// below is the order on screen.
void AiChatCollapsibleSection::addCard(const QString &chip, const QString &title, const QString &secondary,
                                       const QString &warning, const QString &footer, bool warn) {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  // Read before the card is added, so the first card gets index 0 and a name ending in "_item_0".
  // The numbering restarts because setMessage() empties the layout first.
  const int index = m_bodyLayout->count();
  auto *card = new QFrame(m_body);
  card->setObjectName(objectName() + QStringLiteral("_item_%1").arg(index));
  card->setFrameShape(QFrame::StyledPanel);
  card->setProperty("kitWarning", warn);
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10);
  column->setSpacing(kit::tokens::kSpace4);
  if (!chip.trimmed().isEmpty()) {
    auto *chipLabel = textLabel(QStringLiteral("ai_chat_source_chip"), chip.trimmed(), sized(11, QFont::DemiBold), colors.primary, card);
    chipLabel->setWordWrap(false);
    column->addWidget(chipLabel, 0, Qt::AlignLeft);
  }
  // Texts are cut for a fixed width, since the card has not been laid out yet and has no real
  // width. The labels still wrap, so a narrower card can show more lines than the cut allowed.
  const int width = 640;
  if (!title.isEmpty()) {
    const QFont font = sized(13, QFont::DemiBold);
    column->addWidget(textLabel(QStringLiteral("ai_chat_section_item_title"), elideLines(title, font, width, 2), font, colors.onSurface, card));
  }
  if (!secondary.isEmpty()) {
    const QFont font = sized(m_kind == Kind::citationBasis ? 11.5 : 12);
    column->addWidget(textLabel(QStringLiteral("ai_chat_section_item_detail"), elideLines(secondary, font, width, 2), font,
                                colors.onSurfaceVariant, card));
  }
  if (!warning.isEmpty()) {
    const QFont font = sized(12);
    column->addWidget(textLabel(QStringLiteral("ai_chat_section_item_warning"), elideLines(warning, font, width, 3), font, colors.error, card));
  }
  if (!footer.isEmpty()) {
    column->addWidget(textLabel(QStringLiteral("ai_chat_section_item_footer"), footer, sized(11), colors.onSurfaceVariant, card));
  }
  m_bodyLayout->addWidget(card);
}

// ---- citation chips ----

AiChatCitationChips::AiChatCitationChips(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai_chat_citations"));
  // The layout installs itself on the widget given as parent, and setCitations() reaches it
  // through layout(), so no member is kept for it.
  new kit::FlowLayout(this, kit::tokens::kSpace8, kit::tokens::kSpace8);
  hide();
}

void AiChatCitationChips::setCitations(const QList<AiChatCitationPart> &citations) {
  // The answer is rendered again on every change of the chat: the same citations keep their chips.
  QStringList signature;
  for (const AiChatCitationPart &c : citations) signature << c.title << c.canonicalUrl << c.displayDomain;
  // An empty list on a new widget matches the empty signature and the zero count, so the call
  // returns here and the widget stays hidden as the constructor left it.
  if (signature == m_signature && layout()->count() == citations.size()) return;
  m_signature = signature;
  while (QLayoutItem *item = layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  for (qsizetype i = 0; i < citations.size(); ++i) {
    const AiChatCitationPart &citation = citations.at(i);
    auto *chip = new PillButton(this);
    chip->setObjectName(QStringLiteral("ai_chat_citation_%1").arg(i));
    chip->setProperty("kitVariant", QStringLiteral("outlined"));
    chip->setCursor(Qt::PointingHandCursor);
    // The title and the domain are cut at 280 pixels below, so this limit and those widths should
    // be changed together.
    chip->setMaximumWidth(kit::tokens::kAiChatAnswerSectionsChipMaxWidth);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(kit::tokens::kSpace10, kit::tokens::kSpace6, kit::tokens::kSpace10, kit::tokens::kSpace6);
    auto *globe = new QLabel(chip);
    globe->setPixmap(kit::lineIcon(kit::Icon::Search, colors.primary, 16).pixmap(16, 16));
    row->addWidget(globe);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    const QFont titleFont = sized(13, QFont::DemiBold);
    const QFont domainFont = sized(11);
    // Cut to two lines here, so the label's own size holds both lines.
    auto *title = textLabel(QStringLiteral("ai_chat_citation_title"), elideLines(citation.title, titleFont, 280, 2), titleFont,
                            colors.onSurface, chip);
    title->setWordWrap(false);
    texts->addWidget(title);
    auto *domain = textLabel(QStringLiteral("ai_chat_citation_domain"),
                             QFontMetrics(domainFont).elidedText(citation.displayDomain, Qt::ElideRight, 280), domainFont,
                             colors.onSurfaceVariant, chip);
    domain->setWordWrap(false);
    texts->addWidget(domain);
    row->addLayout(texts, 1);
    auto *open = new QLabel(chip);
    open->setPixmap(kit::lineIcon(kit::Icon::ArrowForward, colors.primary, 14).pixmap(14, 14));
    row->addWidget(open);
    chip->setAccessibleName(citation.title);
    // The lambda outlives this call, so it keeps its own copy of the address; a reference to the
    // citation would dangle once the caller's list is gone.
    const QString url = citation.canonicalUrl;
    connect(chip, &QPushButton::clicked, this, [this, url] { Q_EMIT openLink(url); });
    layout()->addWidget(chip);
  }
  setVisible(!citations.isEmpty());
}

}  // namespace veltro::chat
