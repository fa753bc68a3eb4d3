/*
 * Builds the collapsible section that lists either experience items or citation items under an
 * answer, and the small chips its cards carry. The constructor makes the fixed frame once, a
 * header button over an empty body, and setMessage then fills the title, count, icon and cards
 * from the message. The section does not flip its own open state: a header click goes out through
 * toggled, and the section opens or closes when a later setMessage brings a message with the
 * changed flag. Cards are not updated in place; when the shown data differs they are deleted and
 * built again.
 */
#include "expert/widgets/ai_expert_sections.h"

#include "expert/widgets/ai_expert_icons.h"
#include "kit/app_style.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace veltro::expert {

namespace {

// A button whose content is a row of items: as large as the row needs.
class RowButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  // QPushButton measures its own text and icon, and here the content sits in child labels instead,
  // so the layout has to supply the size or the header would be as small as an empty button. Until
  // a layout is installed the normal button hint applies.
  [[nodiscard]] QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
  [[nodiscard]] QSize minimumSizeHint() const override {
    return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
  }
};

// An empty colour name leaves the label with the colour its text style gives it. The label wraps,
// so long text grows the card downwards instead of widening it.
QLabel *plainLabel(const QString &objectName, const QString &text, kit::TextRole role, const QString &color,
                   QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  kit::setTextStyle(label, role);
  if (!color.isEmpty()) kit::setTextColor(label, color);
  return label;
}

kit::ElidedLabel *elided(const QString &objectName, const QString &text, int lines, kit::TextRole role,
                         const QString &color, QWidget *parent) {
  auto *label = new kit::ElidedLabel(lines, parent);
  label->setObjectName(objectName);
  kit::setTextStyle(label, role);
  if (!color.isEmpty()) kit::setTextColor(label, color);
  label->setFullText(text);
  return label;
}

}  // namespace

// Returns null when the label is blank after trimming, so a caller must test the result before
// adding it to a layout. A chip that is made belongs to the given parent.
QLabel *_secondaryKbSourceChip(const QString &label, QWidget *parent) {
  const QString text = label.trimmed();
  if (text.isEmpty()) return nullptr;
  auto *chip = new QLabel(text, parent);
  chip->setObjectName(QStringLiteral("ai_expert_source_chip"));
  kit::setStyleRole(chip, QStringLiteral("badge"));
  kit::setTextStyle(chip, kit::TextRole::LabelSmall);
  return chip;
}

// The key has to be set first because the child object names are built from it, for example
// ai_expert_experience_header. The section starts hidden and stays so until setMessage finds at
// least one item; that hidden start also keeps the first fill from fading in.
AiExpertAnswerSection::AiExpertAnswerSection(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind) {
  m_key = kind == Kind::experience ? QStringLiteral("ai_expert_experience") : QStringLiteral("ai_expert_citations");
  setObjectName(m_key);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  m_header = new RowButton(this);
  m_header->setObjectName(m_key + QStringLiteral("_header"));
  kit::setStyleVariant(m_header, QStringLiteral("outlined"));
  m_header->setCursor(Qt::PointingHandCursor);
  auto *row = new QHBoxLayout(m_header);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace6, kit::tokens::kSpace12, kit::tokens::kSpace6);
  row->setSpacing(kit::tokens::kSpace6);
  // The labels offer no text interaction, so they ignore mouse presses and these reach the button
  // beneath. Making one of them selectable would swallow clicks on that part of the header.
  m_icon = new QLabel(m_header);
  m_title = new QLabel(m_header);
  m_title->setObjectName(m_key + QStringLiteral("_title"));
  kit::setTextStyle(m_title, kit::TextRole::LabelLarge);
  m_count = new QLabel(m_header);
  m_count->setObjectName(m_key + QStringLiteral("_count"));
  kit::setTextStyle(m_count, kit::TextRole::LabelMedium);
  m_arrow = new QLabel(m_header);
  row->addWidget(m_icon);
  row->addWidget(m_title);
  row->addWidget(m_count);
  row->addWidget(m_arrow);
  connect(m_header, &QPushButton::clicked, this, &AiExpertAnswerSection::toggled);
  column->addWidget(m_header, 0, Qt::AlignLeft);
  m_body = new QWidget(this);
  m_body->setObjectName(m_key + QStringLiteral("_body"));
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(0, 0, 0, 0);
  m_bodyLayout->setSpacing(kit::tokens::kSpace6);
  column->addWidget(m_body);
  hide();
}

QString AiExpertAnswerSection::title() const { return m_title->text(); }
QString AiExpertAnswerSection::countText() const { return m_count->text(); }

// Appends the card at the end of the body, so cards must be added in display order; the index only
// goes into the object name. The card comes with a column layout already installed, which lets
// setMessage add to card->layout() without a null check. The body owns the card until the next
// rebuild deletes it.
QWidget *AiExpertAnswerSection::addCard(int index, bool warn) {
  auto *card = new QFrame(m_body);
  card->setObjectName(m_key + QStringLiteral("_item_%1").arg(index));
  kit::setStyleRole(card, QStringLiteral("card"));
  card->setProperty("kitWarning", warn);
  card->setFrameShape(QFrame::StyledPanel);
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10);
  column->setSpacing(kit::tokens::kSpace4);
  m_bodyLayout->addWidget(card);
  return card;
}

// Gathers everything that decides the content into a signature: the id, both open flags and the
// raw JSON of each item of this kind. Anything new that the cards show must be covered by it, or a
// change in that value alone would not be drawn.
void AiExpertAnswerSection::setMessage(const ChatMessage &message) {
  QStringList signature{message.id, QString::number(message.secondaryKbExpanded), QString::number(message.citationBasisExpanded)};
  if (m_kind == Kind::experience) {
    for (const chat::SecondaryKbActiveItem &item : message.secondaryKbActiveItems) {
      signature << QString::fromUtf8(json::dumpCompact(item.raw));
    }
  } else {
    for (const chat::AnswerCitationBasisItem &item : message.citationBasisItems) {
      signature << QString::fromUtf8(json::dumpCompact(item.raw));
    }
  }
  // Equal data leaves the existing cards alone, so repeated calls for an unchanged message cost no
  // rebuild and cause no flicker.
  if (signature == m_signature) return;
  m_signature = signature;
  // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
  // Deleting at once, not later, means old and new cards with the same object names never exist
  // side by side.
  while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  int total = 0;
  int warnings = 0;
  if (m_kind == Kind::experience) {
    total = int(message.secondaryKbActiveItems.size());
    m_expanded = message.secondaryKbExpanded;
    m_title->setText(QStringLiteral("参考内容"));
    m_count->setText(QString::number(total));
    m_icon->setPixmap(aiExpertIcon(AiExpertGlyph::Verified, colors.primary, 16).pixmap(16, 16));
    kit::setTextColor(m_title, QStringLiteral("primary"));
    kit::setTextColor(m_count, QStringLiteral("primary"));
    // Cards are built only while the section is open; a closed one carries just the header with
    // its count.
    if (m_expanded) {
      for (int i = 0; i < total; ++i) {
        const chat::SecondaryKbActiveItem &item = message.secondaryKbActiveItems.at(i);
        QWidget *card = addCard(i, false);
        auto *chips = new QWidget(card);
        auto *flow = new kit::FlowLayout(chips, kit::tokens::kSpace6, kit::tokens::kSpace6);
        for (const QString &label : {item.businessSourceDisplayLabel(), item.authorityLabel(), item.effectiveStateLabel()}) {
          // Blank labels yield no chip, so the row holds one to three chips, or none.
          if (QLabel *chip = _secondaryKbSourceChip(label, chips)) flow->addWidget(chip);
        }
        card->layout()->addWidget(chips);
        if (const QString question = item.question.trimmed(); !question.isEmpty()) {
          card->layout()->addWidget(elided(QStringLiteral("ai_expert_item_title"), question, 2, kit::TextRole::TitleSmall, {}, card));
        }
        if (const QString summary = item.displayAnswerSummary().trimmed(); !summary.isEmpty()) {
          card->layout()->addWidget(
              elided(QStringLiteral("ai_expert_item_detail"), summary, 2, kit::TextRole::BodyMedium, {}, card));
        }
        card->layout()->addWidget(plainLabel(QStringLiteral("ai_expert_item_time"), item.updatedTimeLabel(),
                                             kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"), card));
      }
    }
  } else {
    total = int(message.citationBasisItems.size());
    warnings = int(std::count_if(message.citationBasisItems.begin(), message.citationBasisItems.end(),
                                 [](const chat::AnswerCitationBasisItem &item) { return item.hasWarning(); }));
    m_expanded = message.citationBasisExpanded;
    const bool warn = warnings > 0;
    m_title->setText(warn ? QStringLiteral("引用提示") : QStringLiteral("参考资料"));
    // With warnings the count reads warned over total: 2 warned items of 5 give "2/5", while 5
    // items without a warning give "5".
    m_count->setText(warn ? QStringLiteral("%1/%2").arg(warnings).arg(total) : QString::number(total));
    m_icon->setPixmap(aiExpertIcon(warn ? AiExpertGlyph::Warning : AiExpertGlyph::Search, warn ? colors.error : colors.primary, 16)
                          .pixmap(16, 16));
    // A warning is said by the colour of the words and the icon; the header stays outlined.
    kit::setTextColor(m_title, warn ? QStringLiteral("error") : QStringLiteral("primary"));
    kit::setTextColor(m_count, warn ? QStringLiteral("error") : QStringLiteral("primary"));
    if (m_expanded) {
      for (int i = 0; i < total; ++i) {
        const chat::AnswerCitationBasisItem &item = message.citationBasisItems.at(i);
        const bool itemWarns = item.hasWarning();
        QWidget *card = addCard(i, itemWarns);
        auto *chips = new QWidget(card);
        auto *flow = new kit::FlowLayout(chips, kit::tokens::kSpace6, kit::tokens::kSpace6);
        for (const QString &label : {item.validity.statusLabel(), item.validity.sourceLabel()}) {
          if (QLabel *chip = _secondaryKbSourceChip(label, chips)) flow->addWidget(chip);
        }
        card->layout()->addWidget(chips);
        card->layout()->addWidget(
            elided(QStringLiteral("ai_expert_item_title"), item.displayName(), 2, kit::TextRole::TitleSmall, {}, card));
        if (const QString trace = item.traceabilityText(); !trace.isEmpty()) {
          card->layout()->addWidget(plainLabel(QStringLiteral("ai_expert_item_trace"), trace, kit::TextRole::BodySmall,
                                               QStringLiteral("onSurfaceVariant"), card));
        }
        // This line is added to every citation card, not just the warned ones; the item's state
        // picks both the wording and the colour.
        card->layout()->addWidget(elided(QStringLiteral("ai_expert_item_warning"),
                                         itemWarns ? item.displayWarning() : item.userFacingWarning(), 3,
                                         kit::TextRole::BodySmall, itemWarns ? QStringLiteral("error") : QStringLiteral("primary"),
                                         card));
        if (const QString timeline = item.validity.timelineText(); !timeline.isEmpty()) {
          card->layout()->addWidget(plainLabel(QStringLiteral("ai_expert_item_timeline"), timeline, kit::TextRole::LabelSmall,
                                               QStringLiteral("onSurfaceVariant"), card));
        }
      }
    }
  }
  m_cards = m_expanded ? total : 0;
  m_arrow->setPixmap(kit::lineIcon(m_expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, colors.onSurfaceVariant, 16)
                         .pixmap(16, 16));
  // The button has no text of its own, so a screen reader gets its name from the labels, such as
  // the title followed by "3".
  m_header->setAccessibleName(m_title->text() + u' ' + m_count->text());
  // Must be worked out before the visibility calls below, since afterwards the body would already
  // count as visible. It is true only when a section already on display goes from closed to open:
  // one that first appears open, or is rebuilt while open, does not fade. isVisibleTo asks about
  // the widgets' own hidden state, so the test also holds while an ancestor is hidden.
  const bool opening = m_expanded && total > 0 && !m_body->isVisibleTo(this) && isVisibleTo(parentWidget());
  m_body->setVisible(m_expanded && total > 0);
  // Without items the whole section goes, header included, even if the message has it marked as
  // open.
  setVisible(total > 0);
  if (opening) aiExpertFadeIn(m_body, 180);
}

}  // namespace veltro::expert
