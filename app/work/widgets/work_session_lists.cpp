// The painted lists of the work session screen.

#include "work/widgets/work_session_lists.h"

#include "work/models/work_business_messages.h"
#include "files/widgets/file_type_icon.h"
#include "kit/markdown_renderer.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QLabel>

namespace veltro::work {

namespace {

// Turns work session data into keyed list entries and paints messages, files and history rows by
// hand instead of with child widgets. Each delegate derives its rectangles from the entry and the
// row width, and hit testing uses the same geometry as painting, so a change to one must reach the
// other. A click goes through the delegate's editorEvent, which updates the model or emits an
// action, and the list passes actions on to its owner. Expansion and reasoning scroll live in the
// shared ViewStateStore under string keys, outside the entries, so replacing entries keeps them.
constexpr int kCardPadding = 12;
constexpr int kGap = 6;
constexpr int kToggleHeight = 28;
constexpr int kToolHeight = 40;
constexpr int kReasoningMax = WorkMessageDelegate::kReasoningMaxHeight;

const kit::ColorScheme &colors() { return kit::Theme::current().colors(); }

// The toggle's text without its arrow, which the painter adds. Only the tools label depends on the
// message: three tools give "处理详情 · 3项".
QString sectionLabel(WorkMessageSection section, const WorkMessageView &view) {
  switch (section) {
    case WorkMessageSection::raw:
      return QStringLiteral("查看原始回复");
    case WorkMessageSection::reasoning:
      return QStringLiteral("处理思路");
    case WorkMessageSection::tools:
      return QStringLiteral("处理详情 · %1项").arg(view.tools.size());
  }
  return {};
}

}  // namespace

// Splits by measured width, at any character and not at word ends. Text that fits, or a width of
// zero or less, comes back as one unchanged line; otherwise there are two, the second elided.
// Callers must therefore count the returned lines instead of assuming two.
QStringList workTwoLines(const QFontMetrics &metrics, const QString &text, int width) {
  if (width <= 0 || metrics.horizontalAdvance(text) <= width) return {text};
  int low = 1;
  int high = static_cast<int>(text.size());
  // Binary search for the longest prefix that fits. With ten characters of 10 px and a width of
  // 45, mid runs through 6, 3, 4 and 5 and low ends at 4. The search starts at 1, so the first
  // line keeps one character even when that alone is too wide.
  while (low < high) {
    // Rounded up on purpose: with low 4 and high 5, rounding down would give 4 again, and a
    // fitting prefix would leave low unchanged forever.
    const int mid = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(text.left(mid)) <= width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return {text.left(low), metrics.elidedText(text.mid(low), Qt::ElideRight, width)};
}

// ---- Growing list.

WorkGrowingList::WorkGrowingList(QWidget *parent) : kit::ListView(parent) {
  // No scroll bars are needed because updateGeometries makes the widget as tall as its rows;
  // scrolling belongs to the surrounding column.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setMouseTracking(true);
  setProperty("veltro.elides", true);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
}

// Both hints report the height last measured from the contents, so a layout neither squeezes nor
// stretches the list; only the width is flexible.
QSize WorkGrowingList::sizeHint() const { return {200, m_height}; }
QSize WorkGrowingList::minimumSizeHint() const { return {0, m_height}; }

// Runs the base layout first, because contentsSize() is only current after it. A missing or empty
// model gives height 0, so an empty list takes no room.
void WorkGrowingList::updateGeometries() {
  kit::ListView::updateGeometries();
  const int height = model() && model()->rowCount() > 0 ? contentsSize().height() + 2 * frameWidth() : 0;
  // Fixing the height resizes the widget, which can bring control back here. m_height is stored
  // before setFixedHeight, so the nested call finds an equal height and stops.
  if (height != m_height) {
    m_height = height;
    setFixedHeight(height);
    updateGeometry();
  }
}

void WorkGrowingList::wheelEvent(QWheelEvent *event) {
  // The column around the list scrolls.
  event->ignore();
}

// ---- Messages.

WorkMessageListModel::WorkMessageListModel(QObject *parent)
    : kit::KeyedListModel<WorkMessageView>([](const WorkMessageView &view) { return view.displayId; }, parent) {}

QVariant WorkMessageListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const WorkMessageView &view = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return view.body;
    case Qt::AccessibleTextRole:
      return view.speaker + QStringLiteral("：") + view.body;
    default:
      return KeyedListModel::data(index, role);
  }
}

// ItemIsEditable does not mean the text can be changed: the view needs it before it will ask the
// delegate for an editor, and that editor is a read-only browser for selecting text.
Qt::ItemFlags WorkMessageListModel::flags(const QModelIndex &index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

// Another state key points every row at other stored expansion states, so all rows are announced
// as changed although their entries are the same. An empty model has no valid index range to
// announce.
void WorkMessageListModel::setStateKey(const QString &key) {
  if (m_stateKey == key) return;
  m_stateKey = key;
  if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ExpansionRole});
}

// Builds the store key from state key, section and message: state key "s1", section raw and
// message "m7" give "s1:body:m7". The raw section is stored under ":body:". Changing any of these
// strings loses touch with states already stored under them.
QString WorkMessageListModel::viewKey(const QString &stateKey, WorkMessageSection section, const QString &displayId) {
  const char *part = section == WorkMessageSection::raw         ? ":body:"
                     : section == WorkMessageSection::reasoning ? ":reasoning:"
                                                                : ":tools:";
  return stateKey + QLatin1String(part) + displayId;
}

bool WorkMessageListModel::expanded(const QString &displayId, WorkMessageSection section) const {
  return kit::ViewStateStore::shared().isExpanded(viewKey(m_stateKey, section, displayId));
}

// Writes the store before signalling, since listeners read the new state back through expanded().
// An id that has no row is still stored, but nothing is signalled.
void WorkMessageListModel::toggle(const QString &displayId, WorkMessageSection section) {
  const QString key = viewKey(m_stateKey, section, displayId);
  kit::ViewStateStore::shared().setExpanded(key, !expanded(displayId, section));
  const int row = rowOf(displayId);
  if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {ExpansionRole});
}

// Only the lower bound is enforced here. The model does not know how tall the rendered text is, so
// the delegate limits the offset to the scroll range whenever it paints or scrolls.
int WorkMessageListModel::reasoningScroll(const QString &displayId) const {
  return std::max(0, kit::ViewStateStore::shared().scrollOffset(m_stateKey + QStringLiteral(":reasoning-scroll:") + displayId).y());
}

// Signals ExpansionRole for the row although its height stays the same, because the painted part
// of the reasoning text has moved.
void WorkMessageListModel::setReasoningScroll(const QString &displayId, int offset) {
  kit::ViewStateStore::shared().setScrollOffset(m_stateKey + QStringLiteral(":reasoning-scroll:") + displayId,
                                                QPoint(0, std::max(0, offset)));
  const int row = rowOf(displayId);
  if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {ExpansionRole});
}

// Converts without caching or grouping: one entry gives at most one view, in the same order, and
// views marked empty are left out.
QList<WorkMessageView> workMessageViews(const QList<Json> &displayMessages, const QList<Json> &files, bool dialogueMode) {
  QList<WorkMessageView> views;
  views.reserve(displayMessages.size());
  for (const Json &entry : displayMessages) {
    WorkMessageView view = workMessageView(entry, files, dialogueMode);
    if (!view.empty) views.append(std::move(view));
  }
  return views;
}

// Groups messages into cards and converts only the cards whose source messages changed since the
// last call. The result is in message order, while the cache is keyed by the card's id, so a card
// keeps its cached view when others come or go around it.
QList<WorkMessageView> WorkMessageViewCache::views(const QList<Json> &messages, const QList<Json> &files,
                                                   bool dialogueMode) {
  // Every view is built from the files and the mode as well as from its messages, so a change to
  // either makes the whole cache stale.
  if (files != m_files || dialogueMode != m_dialogueMode) {
    m_items.clear();
    m_files = files;
    m_dialogueMode = dialogueMode;
  }
  // The cards' messages: consecutive agent messages make one card.
  QList<QList<qsizetype>> runs;
  bool lastAgent = false;
  for (const qsizetype index : workBusinessMessageIndices(messages)) {
    const Json &message = messages.at(index);
    const Json *info = message.is_object() ? json::find(message, "info") : nullptr;
    const Json *parts = message.is_object() ? json::find(message, "parts") : nullptr;
    // A message without an info object and a parts array is skipped before lastAgent is updated,
    // so it does not break a run: agent, malformed, agent still makes one card.
    if (info == nullptr || !info->is_object() || parts == nullptr || !parts->is_array()) continue;
    const bool agent = workText(*info, "role") == u"assistant";
    // Roles user, assistant, assistant, user give the runs {0}, {1, 2} and {3}. Other roles are
    // never merged, so two user messages in a row stay two cards.
    if (agent && lastAgent && !runs.isEmpty()) {
      runs.last().append(index);
    } else {
      runs.append({index});
    }
    lastAgent = agent;
  }
  QHash<QString, Item> next;
  next.reserve(runs.size());
  QList<WorkMessageView> views;
  views.reserve(runs.size());
  for (qsizetype position = 0; position < runs.size(); ++position) {
    const QList<qsizetype> &run = runs.at(position);
    const Json &first = messages.at(run.first());
    const Json *id = json::find(first["info"], "id");
    // The first message's id names the card, so the key holds while later messages join the run.
    // Without a usable id the run's position is used, which shifts when runs before it change; the
    // source comparison below then decides whether the cached view still fits.
    const QString key = id != nullptr && id->is_string() && !id->get<std::string>().empty()
                            ? json::qstr(id->get<std::string>())
                            : QStringLiteral("message_%1").arg(position);
    auto cached = m_items.find(key);
    bool same = cached != m_items.end() && cached->sources.size() == run.size();
    // Compares the full JSON of every message in the run, so a part that grew or an added message
    // rebuilds this card alone.
    for (qsizetype k = 0; same && k < run.size(); ++k) same = cached->sources.at(k) == messages.at(run.at(k));
    Item item;
    if (same) {
      item = std::move(*cached);
    } else {
      // The merged card takes its info from the first message and the parts of all messages in
      // order. An error from a later message replaces an earlier one, so the last non-null error
      // of the run is the one kept.
      Json entry{{"info", first["info"]}, {"parts", first["parts"]}, {"displayId", key.toStdString()}};
      item.sources.append(first);
      for (qsizetype k = 1; k < run.size(); ++k) {
        const Json &later = messages.at(run.at(k));
        item.sources.append(later);
        for (const Json &part : later["parts"]) entry["parts"].push_back(part);
        const Json *error = json::find(later["info"], "error");
        if (error != nullptr && !error->is_null()) entry["info"]["error"] = *error;
      }
      item.view = workMessageView(entry, files, dialogueMode);
    }
    // The view is copied out before the item is moved into the new cache. Empty views are cached
    // too, so they are not converted again on the next call, but they never become rows.
    if (!item.view.empty) views.append(item.view);
    next.insert(key, std::move(item));
  }
  // Only runs seen in this call were put into next, so replacing the map drops the cards that are
  // gone.
  m_items = std::move(next);
  return views;
}

WorkMessageDelegate::WorkMessageDelegate(QObject *parent) : kit::RowDelegate(parent) {}

QSize WorkMessageDelegate::naturalSize(const QModelIndex &) const { return {480, 64}; }

// Returns the card's three rendered documents, kept per displayId. Rendering happens only when a
// text changed and line breaking only when the width changed, which keeps repeated measuring and
// painting cheap. The width passed in is the card's, including its padding; a card 400 wide gives
// text 376 wide, and text never gets less than 40.
WorkMessageDelegate::Docs &WorkMessageDelegate::docsFor(const WorkMessageView &view, int width) const {
  Docs &docs = m_docs[view.displayId];
  const QString raw = view.rawBody.value_or(QString());
  static const kit::MarkdownRenderer renderer(kit::MarkdownStyle::fromTheme(kit::Theme::current()));
  if (!docs.bodyDoc || docs.body != view.body) {
    docs.body = view.body;
    docs.bodyDoc = std::make_shared<QTextDocument>();
    renderer.render(view.body, docs.bodyDoc.get());
    // An impossible width, so the fresh document is certain to be laid out by the width check
    // below.
    docs.width = -1;
  }
  if (!docs.reasoningDoc || docs.reasoning != view.reasoning) {
    docs.reasoning = view.reasoning;
    docs.reasoningDoc = std::make_shared<QTextDocument>();
    renderer.render(view.reasoning, docs.reasoningDoc.get());
    docs.width = -1;
  }
  if (!docs.rawDoc || docs.raw != raw) {
    docs.raw = raw;
    docs.rawDoc = std::make_shared<QTextDocument>();
    // The raw reply is set as plain text, so its Markdown signs show as typed. It needs an
    // explicit font because no Markdown style is applied to it.
    docs.rawDoc->setDefaultFont(kit::Theme::current().font(kit::TextRole::BodySmall));
    docs.rawDoc->setPlainText(raw);
    docs.width = -1;
  }
  const int textWidth = std::max(40, width - 2 * kCardPadding);
  if (docs.width != textWidth) {
    docs.bodyDoc->setTextWidth(textWidth);
    docs.reasoningDoc->setTextWidth(textWidth);
    docs.rawDoc->setTextWidth(textWidth);
    docs.width = textWidth;
  }
  return docs;
}

// The one source of a card's geometry: measuring, painting, clicks, wheel scrolling and the
// selection editor all use these blocks. Rectangles are relative to the card's top left corner and
// must be translated before they are compared with mouse positions. Blocks run from top to bottom,
// each starting at the running y.
QList<WorkMessageDelegate::Block> WorkMessageDelegate::layout(const WorkMessageListModel &model,
                                                              const WorkMessageView &view, int width) const {
  QList<Block> blocks;
  Docs &docs = docsFor(view, width);
  const int inner = std::max(40, width - 2 * kCardPadding);
  int y = kCardPadding;
  const int header = metrics(kit::TextRole::LabelLarge).height() + 4;
  blocks.append({Block::header, QRect(kCardPadding, y, inner, header)});
  y += header + kGap;
  if (!view.body.isEmpty()) {
    const int h = static_cast<int>(std::ceil(docs.bodyDoc->size().height()));
    blocks.append({Block::body, QRect(kCardPadding, y, inner, h)});
    y += h + kGap;
  }
  // A section that is present always gets its toggle row; its content follows only when the store
  // says it is expanded. No gap is added between a toggle and its content.
  const auto section = [&](WorkMessageSection which, bool present) {
    if (!present) return;
    blocks.append({Block::toggle, QRect(kCardPadding, y, inner, kToggleHeight), which});
    y += kToggleHeight;
    if (!model.expanded(view.displayId, which)) return;
    if (which == WorkMessageSection::raw) {
      const int h = static_cast<int>(std::ceil(docs.rawDoc->size().height()));
      blocks.append({Block::raw, QRect(kCardPadding + 8, y, inner - 8, h), which});
      y += h + kGap;
    } else if (which == WorkMessageSection::reasoning) {
      // Long reasoning is capped in height and scrolled inside the card, while raw replies and
      // tool rows take their full height.
      const int h = std::min(kReasoningMax, static_cast<int>(std::ceil(docs.reasoningDoc->size().height())));
      blocks.append({Block::reasoning, QRect(kCardPadding + 8, y, inner - 8, h), which});
      y += h + kGap;
    } else {
      for (int i = 0; i < view.tools.size(); ++i) {
        blocks.append({Block::tool, QRect(kCardPadding + 8, y, inner - 8, kToolHeight), which, i});
        y += kToolHeight;
      }
      y += kGap;
    }
  };
  section(WorkMessageSection::raw, view.rawBody.has_value());
  section(WorkMessageSection::reasoning, !view.user && !view.reasoning.isEmpty() && model.showReasoning());
  section(WorkMessageSection::tools, !view.tools.isEmpty());
  if (view.error) {
    const int h = metrics(kit::TextRole::BodySmall).height() + 4;
    blocks.append({Block::error, QRect(kCardPadding, y, inner, h)});
    y += h + kGap;
  }
  // An invisible end mark whose top is the card's height; it must stay last, because
  // heightForWidth reads it there. The last gap is exchanged for the bottom padding: a 20 high
  // header and a 50 high body bring y to 94, and 94 - 6 + 12 gives a card of 100. The toolIndex of
  // -2 tells it from a real error row.
  blocks.append({Block::error, QRect(0, y - kGap + kCardPadding, 0, 0), WorkMessageSection::raw, -2});
  return blocks;
}

// Ignores the natural size and lays the card out at the given width, so the measured height
// follows the same expansion states as the painting.
int WorkMessageDelegate::heightForWidth(const QModelIndex &index, QSize, int width) const {
  const auto *model = dynamic_cast<const WorkMessageListModel *>(index.model());
  if (model == nullptr) return 0;
  const QList<Block> blocks = layout(*model, model->entry(index.row()), width);
  return blocks.last().rect.top();
}

void WorkMessageDelegate::paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &,
                                       const QModelIndex &index) const {
  const auto *model = dynamic_cast<const WorkMessageListModel *>(index.model());
  if (model == nullptr) return;
  const WorkMessageView &view = model->entry(index.row());
  const kit::ColorScheme &c = colors();
  const QList<Block> blocks = layout(*model, view, content.width());
  // layout() has already prepared the documents for this width, so this lookup neither renders nor
  // breaks lines again.
  Docs &docs = docsFor(view, content.width());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(c.outlineVariant, 1));
  painter->setBrush(view.user ? c.surfaceContainerLow : c.surface);
  painter->drawRoundedRect(QRectF(content).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  // Draws a document at a block's place. The painter is moved first, so both the clip and the
  // paint context are in the document's own coordinates, starting at 0, 0. The text colour comes
  // from the current scheme at each paint through the palette.
  const auto drawDoc = [&](QTextDocument *doc, const QRect &rect) {
    painter->save();
    painter->translate(content.topLeft() + rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, rect.width(), rect.height());
    context.palette.setColor(QPalette::Text, c.onSurface);
    painter->setClipRect(context.clip);
    doc->documentLayout()->draw(painter, context);
    painter->restore();
  };
  for (const Block &block : blocks) {
    const QRect rect = block.rect.translated(content.topLeft());
    switch (block.kind) {
      case Block::header: {
        QFont speaker = font(kit::TextRole::LabelLarge);
        if (!view.user) speaker.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        painter->setFont(speaker);
        painter->setPen(view.user ? c.onSurface : c.primary);
        // Measured with the font that was just set, including the agent's wider letter spacing, so
        // the time starts clear of the name.
        const int speakerWidth = QFontMetrics(speaker).horizontalAdvance(view.speaker) + 8;
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, view.speaker);
        if (!view.timeText.isEmpty()) {
          drawLine(painter, rect.adjusted(speakerWidth + 4, 0, 0, 0), view.timeText, kit::TextRole::BodySmall,
                   c.onSurfaceVariant);
        }
        break;
      }
      case Block::body:
        drawDoc(docs.bodyDoc.get(), block.rect);
        break;
      case Block::toggle: {
        const bool open = model->expanded(view.displayId, block.section);
        drawLine(painter, rect, (open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + sectionLabel(block.section, view),
                 kit::TextRole::LabelMedium, c.primary);
        break;
      }
      case Block::raw:
        drawDoc(docs.rawDoc.get(), block.rect);
        break;
      case Block::reasoning: {
        const int full = static_cast<int>(std::ceil(docs.reasoningDoc->size().height()));
        const int range = std::max(0, full - block.rect.height());
        // The stored offset may come from longer text or a narrower card, so it is limited to the
        // present range before use.
        const int offset = std::min(model->reasoningScroll(view.displayId), range);
        painter->save();
        painter->translate(content.topLeft() + block.rect.topLeft());
        painter->setClipRect(QRect(0, 0, block.rect.width(), block.rect.height()));
        painter->translate(0, -offset);
        QAbstractTextDocumentLayout::PaintContext context;
        // After the second translate the painter works in document coordinates, so the visible
        // window begins at offset and not at 0.
        context.clip = QRectF(0, offset, block.rect.width(), block.rect.height());
        context.palette.setColor(QPalette::Text, c.onSurface);
        docs.reasoningDoc->documentLayout()->draw(painter, context);
        painter->restore();
        // Also guards the division below. For a section 200 high with 800 of text the range is 600
        // and the thumb 200 * 200 / 800 = 50; at offset 300 it sits 150 * 300 / 600 = 75 below the
        // top. The minimum of 24 keeps the thumb visible for very long text.
        if (range > 0) {
          // Where the section stands in its content.
          const int track = rect.height();
          const int thumb = std::max(24, track * rect.height() / full);
          const int top = rect.top() + (track - thumb) * offset / range;
          painter->setPen(Qt::NoPen);
          painter->setBrush(c.outlineVariant);
          painter->drawRoundedRect(QRectF(rect.right() - 3, top, 3, thumb), 1.5, 1.5);
        }
        break;
      }
      case Block::tool: {
        const WorkToolRow &tool = view.tools.at(block.toolIndex);
        const int half = rect.height() / 2;
        drawLine(painter, QRect(rect.left(), rect.top(), rect.width(), half), tool.title, kit::TextRole::BodyMedium,
                 c.onSurface);
        drawLine(painter, QRect(rect.left(), rect.top() + half, rect.width(), half), tool.subtitle,
                 kit::TextRole::BodySmall, c.onSurfaceVariant);
        break;
      }
      case Block::error:
        // The end mark added by layout() has no text to draw.
        if (block.toolIndex == -2) break;
        drawLine(painter, rect, QStringLiteral("本条回复未完成，已保留实际执行记录。"), kit::TextRole::BodySmall, c.error);
        break;
    }
  }
  painter->restore();
}

// Handles only a left button release on a section toggle; other clicks return false and stay with
// the view.
bool WorkMessageDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto *messages = dynamic_cast<WorkMessageListModel *>(model);
  if (messages == nullptr || !index.isValid()) return false;
  const auto *mouse = static_cast<QMouseEvent *>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const int span = kInsetH + kPaddingH;
  // Must remove the same insets and padding as the base delegate does before painting, or clicks
  // would land beside the drawn toggles.
  const QRect content = option.rect.adjusted(span, kInsetV + kPaddingV, -span, -(kInsetV + kPaddingV));
  // A copy, because toggle() signals a model change while it is still using this id, and a
  // listener could replace the entry.
  const WorkMessageView view = messages->entry(index.row());
  for (const Block &block : layout(*messages, view, content.width())) {
    if (block.kind == Block::toggle && block.rect.translated(content.topLeft()).contains(mouse->position().toPoint())) {
      messages->toggle(view.displayId, block.section);
      return true;
    }
  }
  return false;
}

// Takes the full row width and removes the insets itself, unlike docsFor, which expects the card's
// width. The result is 0 when the text fits under the height cap.
int WorkMessageDelegate::reasoningScrollRange(const WorkMessageView &view, int rowWidth) const {
  const int span = kInsetH + kPaddingH;
  Docs &docs = docsFor(view, rowWidth - 2 * span);
  return std::max(0, static_cast<int>(std::ceil(docs.reasoningDoc->size().height())) - kReasoningMax);
}

// Returns true only when the text really moved, which decides who gets the wheel. With a range of
// 300 and an offset of 290, a step of 60 moves to 300 and is used up; the next step changes
// nothing, returns false, and the surrounding column scrolls on.
bool WorkMessageDelegate::scrollReasoning(WorkMessageListModel &model, const QModelIndex &index, const QRect &rowRect,
                                          QPoint point, int delta) {
  if (!index.isValid() || delta == 0) return false;
  const int span = kInsetH + kPaddingH;
  const QRect content = rowRect.adjusted(span, kInsetV + kPaddingV, -span, -(kInsetV + kPaddingV));
  const WorkMessageView view = model.entry(index.row());
  for (const Block &block : layout(model, view, content.width())) {
    if (block.kind != Block::reasoning || !block.rect.translated(content.topLeft()).contains(point)) continue;
    const int range = reasoningScrollRange(view, rowRect.width());
    // Starts from the limited offset, so a stored value beyond the range does not swallow the
    // first steps back up.
    const int now = std::min(model.reasoningScroll(view.displayId), range);
    const int next = std::clamp(now + delta, 0, range);
    if (next == now) return false;
    model.setReasoningScroll(view.displayId, next);
    return true;
  }
  return false;
}

// Opens a read-only browser over the painted body so its text can be selected. A card without body
// text gets no editor.
QWidget *WorkMessageDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const {
  const auto *model = dynamic_cast<const WorkMessageListModel *>(index.model());
  if (model == nullptr) return nullptr;
  const WorkMessageView &view = model->entry(index.row());
  if (view.body.isEmpty()) return nullptr;
  const int span = kInsetH + kPaddingH;
  Docs &docs = docsFor(view, option.rect.width() - 2 * span);
  auto *editor = new QTextBrowser(parent);
  editor->setObjectName(QStringLiteral("work-message-selection"));
  editor->setFrameShape(QFrame::NoFrame);
  editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor->setOpenLinks(false);
  editor->setOpenExternalLinks(false);
  editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  editor->setLineWrapMode(QTextEdit::WidgetWidth);
  // A clone owned by the editor: the cached document stays with the delegate for painting and is
  // not touched by the editor's width or lifetime.
  editor->setDocument(docs.bodyDoc->clone(editor));
  editor->document()->setDocumentMargin(docs.bodyDoc->documentMargin());
  // Lets eventFilter close the browser. The cast is needed because createEditor is const while an
  // event filter is a non-const object.
  editor->installEventFilter(const_cast<WorkMessageDelegate *>(this));
  return editor;
}

void WorkMessageDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const {
  const auto *model = dynamic_cast<const WorkMessageListModel *>(index.model());
  if (model == nullptr) return;
  const int span = kInsetH + kPaddingH;
  const QRect content = option.rect.adjusted(span, kInsetV + kPaddingV, -span, -(kInsetV + kPaddingV));
  for (const Block &block : layout(*model, model->entry(index.row()), content.width())) {
    if (block.kind != Block::body) continue;
    // The field's own frame and padding lie around the text, which keeps the card's width.
    const QRect body = block.rect.translated(content.topLeft());
    auto *text = qobject_cast<QTextEdit *>(editor);
    // With a frame width of 0 the margin is 8, so a body of 376 by 100 gets an editor of 392 by
    // 120: 8 on each side and at the top, 12 at the bottom.
    const int frame = text ? text->frameWidth() + 8 : 0;
    editor->setGeometry(body.adjusted(-frame, -frame, frame, frame + 4));
  }
}

// Ends the selection on focus loss or Escape. No data is committed, since the text is read-only.
// Escape is consumed so it does not act on anything else, while the focus event is passed on for
// the browser to finish its own handling.
bool WorkMessageDelegate::eventFilter(QObject *watched, QEvent *event) {
  auto *editor = qobject_cast<QWidget *>(watched);
  if (editor != nullptr && (event->type() == QEvent::FocusOut ||
                            (event->type() == QEvent::KeyPress &&
                             static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape))) {
    // Selecting is over: the card shows painted again.
    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
    return event->type() == QEvent::KeyPress;
  }
  return kit::RowDelegate::eventFilter(watched, event);
}

WorkMessageList::WorkMessageList(QWidget *parent) : WorkGrowingList(parent) {
  m_model = new WorkMessageListModel(this);
  auto *delegate = new WorkMessageDelegate(this);
  m_delegate = delegate;
  setItemDelegate(delegate);
  setModel(m_model);
  // Cards that leave the list take their rendered documents with them.
  connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, delegate, [this, delegate](const QModelIndex &, int first, int last) {
    for (int row = first; row <= last; ++row) delegate->dropDocuments(m_model->entry(row).displayId);
  });
  setAccessibleName(QStringLiteral("对话记录"));
  // These triggers open the selection browser, by double click or by the platform's edit key.
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

void WorkMessageList::wheelEvent(QWheelEvent *event) {
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  // Wheel angles of 120 per notch; three lines of text a notch, as the column scrolls.
  const int delta = -event->angleDelta().y() * fontMetrics().lineSpacing() * 3 / 120;
  // The visual rectangle is the row as the delegate paints it, so the pointer is tested against
  // the drawn reasoning block. Anything not used there goes to the base class, which leaves it to
  // the column.
  if (index.isValid() && m_delegate->scrollReasoning(*m_model, index, visualRect(index), at, delta)) {
    event->accept();
    return;
  }
  WorkGrowingList::wheelEvent(event);
}

QString WorkMessageList::currentBody() const {
  const QModelIndex index = currentIndex();
  return index.isValid() ? m_model->entry(index.row()).body : QString();
}

void WorkMessageList::keyPressEvent(QKeyEvent *event) {
  if (event->matches(QKeySequence::Copy)) {
    // Copies the body as it stands in the entry, which is the Markdown source and not the rendered
    // text. The key is accepted even when there is nothing to copy.
    if (const QString body = currentBody(); !body.isEmpty()) QApplication::clipboard()->setText(body);
    event->accept();
    return;
  }
  const QModelIndex index = currentIndex();
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && index.isValid()) {
    // Enter opens (or closes) the first section the card has.
    const WorkMessageView &view = m_model->entry(index.row());
    // Follows the order in which the sections are drawn and toggles one at most, so a card with a
    // raw reply never reaches its reasoning or tools by this key.
    if (view.rawBody) {
      m_model->toggle(view.displayId, WorkMessageSection::raw);
    } else if (!view.reasoning.isEmpty() && m_model->showReasoning()) {
      m_model->toggle(view.displayId, WorkMessageSection::reasoning);
    } else if (!view.tools.isEmpty()) {
      m_model->toggle(view.displayId, WorkMessageSection::tools);
    }
    event->accept();
    return;
  }
  WorkGrowingList::keyPressEvent(event);
}

void WorkMessageList::contextMenuEvent(QContextMenuEvent *event) {
  const QModelIndex index = indexAt(event->pos());
  if (!index.isValid()) return;
  // Taken by value, because the menu runs its own event loop and the row may change or vanish
  // before the action is chosen.
  const QString body = m_model->entry(index.row()).body;
  QMenu menu(this);
  menu.addAction(QStringLiteral("复制正文"), [body] { QApplication::clipboard()->setText(body); });
  menu.exec(event->globalPos());
}

// ---- Files.

WorkFileListModel::WorkFileListModel(QObject *parent)
    : kit::KeyedListModel<WorkFileEntry>([](const WorkFileEntry &entry) { return entry.key; }, parent) {}

QVariant WorkFileListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const WorkFileEntry &entry = this->entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return entry.title;
    case Qt::ToolTipRole:
      return entry.toolTip;
    default:
      return KeyedListModel::data(index, role);
  }
}

WorkFileDelegate::WorkFileDelegate(QObject *parent) : kit::RowDelegate(parent) {}

// Always reserves two title lines, so rows keep their height whether or not the title wraps. With
// 20 high lines a row is 40, or 68 with a retain label below.
QSize WorkFileDelegate::naturalSize(const QModelIndex &index) const {
  const auto *model = dynamic_cast<const WorkFileListModel *>(index.model());
  const bool retain = model && !model->entry(index.row()).retainLabel.isEmpty();
  const int title = 2 * metrics(kit::TextRole::BodyMedium).height();
  return {320, std::max(40, title + (retain ? 28 : 0))};
}

// Fixed to the right edge and centred in height. Painting and clicks share this rectangle, as they
// do the two below.
QRect WorkFileDelegate::downloadRect(const QRect &content) const {
  return QRect(content.right() - 44, content.top() + (content.height() - 32) / 2, 44, 32);
}

// Starts 96 from the right edge and is 48 wide, which leaves a gap of 4 before the download
// button's place. Without a preview button the rectangle is empty and contains no point.
QRect WorkFileDelegate::previewRect(const QRect &content, const WorkFileEntry &entry) const {
  if (!entry.previewButton) return {};
  return QRect(content.right() - 44 - 52, content.top() + (content.height() - 32) / 2, 48, 32);
}

// Sits at the bottom of the row, in line with the title, and is as wide as its label plus 8. The
// title area gives up 28 at the bottom to make room for it.
QRect WorkFileDelegate::retainRect(const QRect &content, const WorkFileEntry &entry) const {
  if (entry.retainLabel.isEmpty()) return {};
  return QRect(content.left() + 40, content.bottom() - 26, metrics(kit::TextRole::LabelMedium).horizontalAdvance(
                                                               entry.retainLabel) + 8,
               26);
}

void WorkFileDelegate::paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &,
                                    const QModelIndex &index) const {
  const auto *model = dynamic_cast<const WorkFileListModel *>(index.model());
  if (model == nullptr) return;
  const WorkFileEntry &entry = model->entry(index.row());
  const kit::ColorScheme &c = colors();
  const files::FileIconStyle style = files::fileIconStyle(entry.title);
  files::paintFileTypeIcon(*painter, QRectF(content.left(), content.top() + 4, 28, 31), style.kind, style.accent);
  int right = downloadRect(content).left() - 4;
  if (entry.previewButton) right = previewRect(content, entry).left() - 4;
  if (!entry.download) right = content.right();
  const QRect text(content.left() + 40, content.top(), std::max(0, right - content.left() - 40),
                   entry.retainLabel.isEmpty() ? content.height() : content.height() - 28);
  const QFontMetrics &fm = metrics(kit::TextRole::BodyMedium);
  const QStringList lines = workTwoLines(fm, entry.title, text.width());
  painter->setFont(font(kit::TextRole::BodyMedium));
  painter->setPen(c.onSurface);
  // Centres the lines actually returned: in a height of 40, one line of 18 starts at 11 and two
  // start at 2.
  const int top = text.top() + (text.height() - fm.height() * int(lines.size())) / 2;
  for (int i = 0; i < lines.size(); ++i) {
    painter->drawText(QRect(text.left(), top + i * fm.height(), text.width(), fm.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
  }
  // A disabled entry still shows its buttons, only muted; editorEvent takes care that they do
  // nothing.
  const QColor action = entry.enabled ? c.primary : c.onSurfaceVariant;
  if (!entry.retainLabel.isEmpty()) {
    drawLine(painter, retainRect(content, entry), entry.retainLabel, kit::TextRole::LabelMedium,
             entry.enabled && entry.retainEnabled ? c.primary : c.onSurfaceVariant);
  }
  if (entry.previewButton) {
    painter->setFont(font(kit::TextRole::LabelLarge));
    painter->setPen(action);
    painter->drawText(previewRect(content, entry), Qt::AlignCenter, QStringLiteral("预览"));
  }
  if (entry.download) {
    painter->setFont(font(kit::TextRole::LabelLarge));
    painter->setPen(action);
    painter->drawText(downloadRect(content), Qt::AlignCenter, QStringLiteral("下载"));
  }
}

bool WorkFileDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto *files = dynamic_cast<WorkFileListModel *>(model);
  if (files == nullptr || !index.isValid()) return false;
  const auto *mouse = static_cast<QMouseEvent *>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const int span = kInsetH + kPaddingH;
  const QRect content = option.rect.adjusted(span, kInsetV + kPaddingV, -span, -(kInsetV + kPaddingV));
  // A copy, since a receiver of the action may change the model while the key is still in use.
  const WorkFileEntry entry = files->entry(index.row());
  const QPoint at = mouse->position().toPoint();
  // The click is consumed with an empty action name. The list then notes a button press, which
  // drops the row activation, and passes nothing on. A retain label that is not enabled is handled
  // in the same way further down.
  if (!entry.enabled) {
    Q_EMIT action(entry.key, QString());
    return true;
  }
  if (entry.download && downloadRect(content).contains(at)) {
    Q_EMIT action(entry.key, QStringLiteral("download"));
  } else if (entry.previewButton && previewRect(content, entry).contains(at)) {
    Q_EMIT action(entry.key, QStringLiteral("preview"));
  } else if (!entry.retainLabel.isEmpty() && retainRect(content, entry).contains(at)) {
    Q_EMIT action(entry.key, entry.retainEnabled ? QStringLiteral("retain") : QString());
  } else {
    // A tap on the row itself reaches the list as an activation.
    return false;
  }
  return true;
}

WorkFileList::WorkFileList(QWidget *parent) : WorkGrowingList(parent) {
  m_model = new WorkFileListModel(this);
  auto *delegate = new WorkFileDelegate(this);
  setItemDelegate(delegate);
  setModel(m_model);
  setAccessibleName(QStringLiteral("文件"));
  connect(delegate, &WorkFileDelegate::action, this, [this](const QString &key, const QString &what) {
    // The click that pressed a button also activates its row: that activation is dropped.
    m_buttonPressed = true;
    // Clears the mark once control is back in the event loop, in case no activation followed;
    // otherwise the next real click on a row would be lost.
    QTimer::singleShot(0, this, [this] { m_buttonPressed = false; });
    if (!what.isEmpty()) Q_EMIT action(key, what);
  });
  connect(this, &kit::ListView::rowActivated, this, [this](const QString &key) {
    // Reads and clears the mark in one step, so one button press suppresses one activation at
    // most.
    if (std::exchange(m_buttonPressed, false)) return;
    const int row = m_model->rowOf(key);
    if (row < 0) return;
    const WorkFileEntry &entry = m_model->entry(row);
    // canPreview is separate from previewButton: a row can open its preview on a tap without
    // showing a button for it.
    if (entry.enabled && entry.canPreview) Q_EMIT action(key, QStringLiteral("preview"));
  });
}

// Enter prefers the preview and falls back to the download. On a disabled entry, or one that
// offers neither, the key is still consumed.
void WorkFileList::keyPressEvent(QKeyEvent *event) {
  const QModelIndex index = currentIndex();
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && index.isValid()) {
    const WorkFileEntry &entry = m_model->entry(index.row());
    if (entry.enabled) {
      if (entry.canPreview) {
        Q_EMIT action(entry.key, QStringLiteral("preview"));
      } else if (entry.download) {
        Q_EMIT action(entry.key, QStringLiteral("download"));
      }
    }
    event->accept();
    return;
  }
  WorkGrowingList::keyPressEvent(event);
}

// Emits the action as given, without looking up the row or checking whether the entry is enabled.
void WorkFileList::trigger(const QString &key, const QString &what) { Q_EMIT action(key, what); }

// ---- History.

WorkHistoryListModel::WorkHistoryListModel(QObject *parent)
    : kit::KeyedListModel<WorkHistoryEntry>([](const WorkHistoryEntry &entry) { return entry.key; }, parent) {}

QVariant WorkHistoryListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const WorkHistoryEntry &entry = this->entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return entry.title;
    case Qt::AccessibleTextRole:
      // Joins title and status so that the status, which is painted as a separate line, is also
      // read out.
      return entry.status.isEmpty() ? entry.title : entry.title + QStringLiteral("，") + entry.status;
    default:
      return KeyedListModel::data(index, role);
  }
}

WorkHistoryDelegate::WorkHistoryDelegate(QObject *parent) : kit::RowDelegate(parent) {}

QSize WorkHistoryDelegate::naturalSize(const QModelIndex &) const { return {240, 48}; }

int WorkHistoryDelegate::heightForWidth(const QModelIndex &index, QSize, int width) const {
  const auto *model = dynamic_cast<const WorkHistoryListModel *>(index.model());
  if (model == nullptr) return 48;
  const WorkHistoryEntry &entry = model->entry(index.row());
  // Takes off 32 for the lead icon with its gap and 40 for the menu button with its gap, so a
  // width of 240 leaves 168 for the title. The menu's share is taken off in selection mode too, so
  // the measured height does not depend on the mode.
  const QStringList lines = workTwoLines(metrics(kit::TextRole::BodyMedium), entry.title, std::max(0, width - 32 - 40));
  const int text = int(lines.size()) * metrics(kit::TextRole::BodyMedium).height() +
                   (entry.status.isEmpty() ? 0 : metrics(kit::TextRole::BodySmall).height() + 2);
  // Two title lines of 20 with a status line of 16 and its gap of 2 need 58; a single title line
  // alone would need 20 and is raised to 40.
  return std::max(40, text);
}

// Used for painting and for clicks, and also sent with the action, so the receiver knows where the
// button lies.
QRect WorkHistoryDelegate::menuRect(const QRect &content) {
  return QRect(content.right() - 36, content.top() + (content.height() - 36) / 2, 36, 36);
}

void WorkHistoryDelegate::paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &,
                                       const QModelIndex &index) const {
  const auto *model = dynamic_cast<const WorkHistoryListModel *>(index.model());
  if (model == nullptr) return;
  const WorkHistoryEntry &entry = model->entry(index.row());
  const kit::ColorScheme &c = colors();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (entry.selected) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(c.secondaryContainer);
    // Reaches 8 and 4 beyond the content into the row's padding, so the highlight surrounds the
    // text instead of touching it.
    painter->drawRoundedRect(QRectF(content).adjusted(-8, -4, 8, 4), 8, 8);
  }
  const QRect lead(content.left(), content.top() + (content.height() - 20) / 2, 20, 20);
  // In selection mode the lead place holds a tick box, otherwise a small outlined icon with two
  // lines. Both fit the same 20 by 20 square, so the title does not shift when the mode changes.
  if (entry.selecting) {
    painter->setPen(QPen(entry.enabled ? c.primary : c.outline, 2));
    painter->setBrush(entry.ticked ? c.primary : Qt::transparent);
    painter->drawRoundedRect(QRectF(lead).adjusted(1, 1, -1, -1), 3, 3);
    if (entry.ticked) {
      painter->setPen(QPen(c.onPrimary, 2));
      painter->drawLine(lead.left() + 5, lead.center().y(), lead.center().x() - 1, lead.bottom() - 5);
      painter->drawLine(lead.center().x() - 1, lead.bottom() - 5, lead.right() - 4, lead.top() + 5);
    }
  } else {
    painter->setPen(QPen(c.onSurfaceVariant, 1.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(lead).adjusted(2, 3, -2, -3), 2, 2);
    painter->drawLine(lead.left() + 6, lead.top() + 8, lead.right() - 6, lead.top() + 8);
    painter->drawLine(lead.left() + 6, lead.top() + 12, lead.right() - 8, lead.top() + 12);
  }
  // No menu button is drawn in selection mode, so the title may use its space.
  const int right = entry.selecting ? content.right() : menuRect(content).left() - 4;
  const QRect text(content.left() + 32, content.top(), std::max(0, right - content.left() - 32), content.height());
  const QFontMetrics &fm = metrics(kit::TextRole::BodyMedium);
  const QStringList lines = workTwoLines(fm, entry.title, text.width());
  const int statusHeight = entry.status.isEmpty() ? 0 : metrics(kit::TextRole::BodySmall).height() + 2;
  // Title lines and status are centred as one block; y then moves down line by line and ends where
  // the status begins.
  int y = text.top() + (text.height() - fm.height() * int(lines.size()) - statusHeight) / 2;
  painter->setFont(font(kit::TextRole::BodyMedium));
  painter->setPen(entry.selected ? c.onSecondaryContainer : c.onSurface);
  for (const QString &line : lines) {
    painter->drawText(QRect(text.left(), y, text.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += fm.height();
  }
  if (!entry.status.isEmpty()) {
    drawLine(painter, QRect(text.left(), y + 2, text.width(), statusHeight - 2), entry.status, kit::TextRole::BodySmall,
             c.onSurfaceVariant);
  }
  if (!entry.selecting) {
    const QRect menu = menuRect(content);
    painter->setPen(Qt::NoPen);
    painter->setBrush(entry.menuEnabled ? c.onSurfaceVariant : c.outlineVariant);
    for (int i = -1; i <= 1; ++i) painter->drawEllipse(QPointF(menu.center().x() + 1, menu.center().y() + i * 6), 2, 2);
  }
  painter->restore();
}

bool WorkHistoryDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  const auto *rows = dynamic_cast<WorkHistoryListModel *>(model);
  if (rows == nullptr || !index.isValid()) return false;
  const auto *mouse = static_cast<QMouseEvent *>(event);
  if (mouse->button() != Qt::LeftButton) return false;
  const int span = kInsetH + kPaddingH;
  const QRect content = option.rect.adjusted(span, kInsetV + kPaddingV, -span, -(kInsetV + kPaddingV));
  const WorkHistoryEntry entry = rows->entry(index.row());
  // Only the menu button is handled here, and only outside selection mode. A disabled menu sends
  // an empty action name, so the click neither opens a menu nor counts as a tap on the row.
  if (!entry.selecting && menuRect(content).contains(mouse->position().toPoint())) {
    Q_EMIT action(entry.key, entry.menuEnabled ? QStringLiteral("menu") : QString(), menuRect(content));
    return true;
  }
  return false;
}

WorkHistoryList::WorkHistoryList(QWidget *parent) : kit::ListView(parent) {
  m_model = new WorkHistoryListModel(this);
  auto *delegate = new WorkHistoryDelegate(this);
  setItemDelegate(delegate);
  setModel(m_model);
  // This list keeps its vertical scroll bar and handles the wheel itself, since it is a plain
  // ListView and does not grow with its rows.
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setProperty("veltro.elides", true);
  setAccessibleName(QStringLiteral("工作历史"));
  connect(delegate, &WorkHistoryDelegate::action, this, [this](const QString &key, const QString &what, const QRect &where) {
    m_buttonPressed = true;
    // The mark works as in the file list: the activation caused by the same click is dropped, and
    // the timer clears the mark if none comes.
    QTimer::singleShot(0, this, [this] { m_buttonPressed = false; });
    if (!what.isEmpty()) Q_EMIT action(key, what, where);
  });
  connect(this, &kit::ListView::rowActivated, this, [this](const QString &key) {
    if (std::exchange(m_buttonPressed, false)) return;
    const int row = m_model->rowOf(key);
    if (row < 0 || !m_model->entry(row).enabled) return;
    // A tap means toggle in selection mode and open otherwise. The list changes no entry itself; a
    // new tick shows only once the owner updates the entries.
    Q_EMIT action(key, m_model->entry(row).selecting ? QStringLiteral("toggle") : QStringLiteral("open"), {});
  });
}

// ---- Expander.

WorkExpander::WorkExpander(const QString &title, const QString &stateKey, QWidget *parent)
    : QWidget(parent), m_title(title), m_stateKey(stateKey) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  // A disclosure button whose title starts at its left edge (a tool button centres its own text).
  m_header = new QToolButton(this);
  m_header->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_header->setAutoRaise(true);
  m_header->setMinimumHeight(kit::tokens::kWorkSessionListsHeaderMinHeight);
  m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  kit::setStyleRole(m_header, QStringLiteral("disclosure"));
  auto *headerRow = new QHBoxLayout(m_header);
  headerRow->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8, kit::tokens::kSpace4);
  m_headerText = new QLabel(m_header);
  // The label covers the button, so it must let mouse events through for clicks to reach the
  // button beneath.
  m_headerText->setAttribute(Qt::WA_TransparentForMouseEvents);
  kit::setTextColor(m_headerText, QStringLiteral("primary"));
  headerRow->addWidget(m_headerText, 1);
  column->addWidget(m_header);
  m_subtitle = new QLabel(this);
  m_subtitle->setWordWrap(true);
  kit::setTextStyle(m_subtitle, kit::TextRole::BodySmall);
  m_subtitle->hide();
  column->addWidget(m_subtitle);
  m_body = new QWidget(this);
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(kit::tokens::kSpace12, 0, 0, 0);
  m_bodyLayout->setSpacing(kit::tokens::kSpace6);
  column->addWidget(m_body);
  // An empty state key means the open state is not remembered: the store is neither read nor
  // written.
  if (!m_stateKey.isEmpty()) m_open = kit::ViewStateStore::shared().isExpanded(m_stateKey);
  connect(m_header, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
  refresh();
}

void WorkExpander::setTitle(const QString &title) {
  m_title = title;
  refresh();
}

void WorkExpander::setSubtitle(const QString &subtitle) {
  m_subtitle->setText(subtitle);
  m_subtitle->setVisible(!subtitle.isEmpty());
}

// Takes over the state stored under the new key without emitting toggled, as the user did not open
// or close anything. Changing to an empty key keeps the present state.
void WorkExpander::setStateKey(const QString &key) {
  if (m_stateKey == key) return;
  m_stateKey = key;
  if (!m_stateKey.isEmpty()) m_open = kit::ViewStateStore::shared().isExpanded(m_stateKey);
  refresh();
}

// The store and the widgets are up to date before toggled is emitted, so listeners see the final
// state. Setting the present state again does nothing, which also stops a listener that sets it
// back to the same value from looping.
void WorkExpander::setOpen(bool open) {
  if (m_open == open) return;
  m_open = open;
  if (!m_stateKey.isEmpty()) kit::ViewStateStore::shared().setExpanded(m_stateKey, open);
  refresh();
  Q_EMIT toggled(open);
}

// Brings header and body in line with the title and open state; every change of either must end
// here.
void WorkExpander::refresh() {
  m_headerText->setText((m_open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + m_title);
  // The button has no text of its own, so its height has to follow the label, for example when a
  // larger font is in use. The token is the lower limit.
  m_header->setMinimumHeight(std::max(kit::tokens::kWorkSessionListsHeaderMinHeight,
                                      m_headerText->sizeHint().height() + kit::tokens::kScrollHintSlack));
  // The name is given without the arrow, which would otherwise be read out as part of the title.
  m_header->setAccessibleName(m_title);
  m_body->setVisible(m_open);
}

}  // namespace veltro::work
