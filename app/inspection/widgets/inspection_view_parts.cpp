/*
 * Builds the small widgets that inspection views are composed of, from wrapped labels to
 * expandable tiles and rows that open files or business objects. Data goes one way, from a model
 * or JSON value into widgets at construction, and a click leaves again through a callback the
 * caller passed. The click handlers keep copies of value and callback, so the caller's own objects
 * need not outlive the call. Only the tile keeps something beyond its own life: its open state, in
 * the shared view state store.
 */
#include "inspection/widgets/inspection_view_parts.h"

#include "inspection/controllers/inspection_business_evidence.h"
#include "kit/button.h"
#include "kit/elided_label.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace veltro::inspection {

// The colour takes three forms. A value that starts with '#' goes into a style sheet, so "#808080"
// becomes "color: #808080;". Another non-empty value, such as "onSurfaceVariant", is passed to
// setTextColor() as a name, and an empty one leaves the colour to the text style.
QLabel *inspectionLabel(QWidget *parent, const QString &name, kit::TextRole role, const QString &color) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  kit::setTextStyle(label, role);
  if (color.startsWith(u'#'))
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
  else if (!color.isEmpty())
    kit::setTextColor(label, color);
  label->setWordWrap(true);
  // Ignored takes the text's own width out of the layout's demands, so a long line wraps instead
  // of widening the page; the minimum width below keeps the label from being squeezed to nothing.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(kit::tokens::kInspectionViewPartsLabelMinWidth);
  return label;
}

// For example {"a", "b"} gives "a/b". An empty list gives an empty key, under which a tile stores
// nothing.
QString inspectionTileKey(const QStringList &parts) { return parts.join(u'/'); }

// ---- tile ----

InspectionTile::InspectionTile(const QString &name, const QString &title, const QString &stateKey, QWidget *body,
                               QWidget *parent)
    : QFrame(parent), m_stateKey(stateKey), m_body(body) {
  setObjectName(name);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  m_toggle = new kit::Button(title, kit::ButtonVariant::Text, this);
  m_toggle->setObjectName(name + QStringLiteral("-toggle"));
  connect(m_toggle, &QPushButton::clicked, this, [this] { setOpen(!isOpen()); });
  column->addWidget(m_toggle, 0, Qt::AlignLeft);
  // The tile takes the body over as its child and deletes it with itself. The body must not be
  // null, since it is used here and in later calls without a test.
  body->setParent(this);
  auto *holder = new QHBoxLayout;
  holder->setContentsMargins(kit::tokens::kSpace12, 0, 0, kit::tokens::kSpace4);
  holder->addWidget(body);
  column->addLayout(holder);
  // Comes last, because setOpen() needs both m_toggle and m_body. A key without a stored state
  // starts closed.
  setOpen(kit::ViewStateStore::shared().isExpanded(m_stateKey, false));
}

// Asks isHidden() and not isVisible(): a body set open inside a closed outer tile or a page not
// yet shown is not visible, and would wrongly count as closed.
bool InspectionTile::isOpen() const { return !m_body->isHidden(); }

// The single place that changes the state, so that body, chevron, spoken description and stored
// value stay in step.
void InspectionTile::setOpen(bool open) {
  m_body->setVisible(open);
  m_toggle->setIcon(kit::lineIcon(open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                  kit::Theme::current().colors().primary, 18));
  m_toggle->setAccessibleDescription(open ? QStringLiteral("已展开") : QStringLiteral("已收起"));
  // A tile without a key opens and closes as usual, but its state ends with the widget.
  if (!m_stateKey.isEmpty()) kit::ViewStateStore::shared().setExpanded(m_stateKey, open);
}

// ---- reference ----

InspectionReferenceView::InspectionReferenceView(const QString &name, const Json &ref,
                                                 std::function<void(const ArchiveMaterial &)> open, QWidget *parent)
    : QFrame(parent) {
  setObjectName(name + QStringLiteral("-view"));
  const InspectionReference reference = inspectionReference(ref);
  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace2, 0, kit::tokens::kSpace2);
  line->setSpacing(kit::tokens::kSpace8);
  auto *rule = new QFrame(this);
  rule->setFixedWidth(kit::tokens::kInspectionViewPartsRuleWidth);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(kit::Theme::current().colors().outlineVariant.name()));
  line->addWidget(rule);
  auto *column = new QVBoxLayout;
  column->setSpacing(kit::tokens::kSpace2);
  if (!reference.excerpt.isEmpty()) {
    QLabel *excerpt = inspectionLabel(this, name + QStringLiteral("-excerpt"), kit::TextRole::BodySmall,
                                      QStringLiteral("onSurfaceVariant"));
    // Set before the text, because QLabel otherwise guesses the format and would take an excerpt
    // such as "<b>x</b>" for markup.
    excerpt->setTextFormat(Qt::PlainText);
    excerpt->setText(reference.excerpt);
    excerpt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(excerpt);
  }
  m_button = new kit::Button(reference.buttonText(), kit::ButtonVariant::Text, this);
  m_button->setObjectName(name);
  m_button->setToolTip(reference.buttonText());
  m_button->setEnabled(reference.canOpen());
  // Taken by value for the click handler, as `reference` ends with the constructor.
  const ArchiveMaterial material = reference.material();
  connect(m_button, &QPushButton::clicked, this, [open, material] {
    if (open) open(material);
  });
  column->addWidget(m_button, 0, Qt::AlignLeft);
  line->addLayout(column, 1);
}

// ---- object links ----

QWidget *inspectionObjectLinks(const QString &name, const Json &refs, const Json &context, const QString &selectedKey,
                               std::function<void(const Json &)> open, QWidget *parent) {
  const QList<Json> shown = inspectionBusinessReferences(refs, selectedKey);
  // Returns before a widget is made, so the caller must test the result before putting it into a
  // layout.
  if (shown.isEmpty()) return nullptr;
  auto *row = new QWidget(parent);
  row->setObjectName(name);
  auto *flow = new kit::FlowLayout(row, 4, 2);
  flow->setContentsMargins(0, 0, 0, 0);
  int i = 0;
  for (const Json &ref : shown) {
    const InspectionObjectLink link = inspectionBusinessReference(ref, context);
    auto *button = new kit::Button(link.text, kit::ButtonVariant::Text, row);
    // Numbered by position among the shown links: with the name "links" the buttons are "links-0",
    // "links-1" and so on.
    button->setObjectName(name + u'-' + QString::number(i++));
    button->setToolTip(link.tooltip);
    button->setIcon(kit::lineIcon(kit::Icon::ArrowForward, kit::Theme::current().colors().primary, 16));
    // Captures the original JSON reference rather than the display link, since that is what the
    // callback takes. With the row as context, the connection ends when the row is deleted.
    QObject::connect(button, &QPushButton::clicked, row, [open, ref] {
      if (open) open(ref);
    });
    flow->addWidget(button);
  }
  return row;
}

// ---- attachments ----

namespace {

// A frame that acts as one button, so that icon, name and chevron form a single click target and a
// single stop for the keyboard.
class AttachmentRow : public QFrame {
 public:
  AttachmentRow(const ArchiveMaterial &material, std::function<void(const ArchiveMaterial &)> open, QWidget *parent)
      : QFrame(parent), m_material(material), m_open(std::move(open)) {
    setObjectName(QStringLiteral("inspection-attachment-") + QString::number(material.fileId));
    setCursor(Qt::PointingHandCursor);
    // Accepts focus by Tab and by click; a plain frame takes neither, and the key handler below
    // would be out of the user's reach.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(kit::tokens::kInspectionAttachmentRowMinHeight);
    setAccessibleName(material.displayName);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
    line->setSpacing(kit::tokens::kSpace10);
    const QColor tint = kit::Theme::current().colors().onSurfaceVariant;
    auto *clip = new QLabel(this);
    clip->setPixmap(kit::lineIcon(kit::Icon::Attach, tint, 20).pixmap(20, 20));
    line->addWidget(clip);
    auto *name = new kit::ElidedLabel(2, this);
    kit::setTextStyle(name, kit::TextRole::BodyMedium);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setFullText(material.displayName);
    line->addWidget(name, 1);
    auto *chevron = new QLabel(this);
    chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, tint, 20).pixmap(20, 20));
    line->addWidget(chevron);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    // Acts on release and only inside the row, so a press can still be called off by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      if (m_open) m_open(m_material);
      return;
    }
    QFrame::mouseReleaseEvent(event);
  }
  void keyPressEvent(QKeyEvent *event) override {
    // Without a callback the keys are passed on, so that a parent may use them.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_open) {
      m_open(m_material);
      return;
    }
    QFrame::keyPressEvent(event);
  }

 private:
  ArchiveMaterial m_material;
  std::function<void(const ArchiveMaterial &)> m_open;
};

}  // namespace

InspectionAttachmentList::InspectionAttachmentList(const QList<ArchiveMaterial> &attachments,
                                                   std::function<void(const ArchiveMaterial &)> open, QWidget *parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("inspection-attachments"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace2);
  QLabel *heading = inspectionLabel(this, QStringLiteral("inspection-attachments-title"), kit::TextRole::TitleSmall);
  // The count is shown for an empty list too, as 0, with the notice below it.
  heading->setText(QStringLiteral("附件 · %1份").arg(attachments.size()));
  column->addWidget(heading);
  if (attachments.isEmpty()) {
    QLabel *empty = inspectionLabel(this, QStringLiteral("inspection-attachments-empty"), kit::TextRole::BodyMedium,
                                    QStringLiteral("onSurfaceVariant"));
    empty->setText(QStringLiteral("暂无关联附件"));
    column->addWidget(empty);
  }
  for (const ArchiveMaterial &material : attachments) column->addWidget(new AttachmentRow(material, open, this));
}

}  // namespace veltro::inspection
