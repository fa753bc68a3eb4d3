/*
 * Builds the board as a widget tree from one workbench and makes that tree anew when the status
 * filter, the width form or an expanded period changes. Section, scope, status, search and page
 * live in BoardMemory, outside the widgets, so a new tree continues where the old one stood.
 * build() makes the section's widgets, then fillList() puts the asked page into a list. Tiles and
 * cards call select(), which opens another board on its own page. That page follows BoardLiveData
 * and replaces the board with a notice once the identity differs.
 */
#include "workspace/screens/enterprise_board_workspace.h"

#include "workspace/controllers/employee_workbench_tiles.h"
#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_case.h"
#include "work/models/enterprise_rows.h"
#include "work/services/work_log.h"
#include "records/enterprise_record_html.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_record_browser.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/clear_layout.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/model_row_view.h"
#include "kit/route.h"
#include "kit/tap_frame.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::workspace {

namespace {

// Missing and null both read as an empty string, so callers test isEmpty() to leave a part out or
// to fall back.
QString text(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// Only a JSON true counts. The string "true", the number 1 and a missing key read as false, so a
// mistyped permission stays off.
bool flag(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Plain text is set because QLabel otherwise guesses the format, and a title that looks like
// markup would be rendered as such. With a null parent the caller owns the label.
QLabel *label(const QString &value, QWidget *parent, const QString &name = {}, bool wrap = true) {
  auto *out = new QLabel(value, parent);
  if (!name.isEmpty()) out->setObjectName(name);
  out->setWordWrap(wrap);
  out->setTextFormat(Qt::PlainText);
  return out;
}

// Starts from the widget's own palette so that its other roles stay as they are.
void setColour(QWidget *widget, const QColor &colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

// Read from the theme at the time of the call. A label coloured with it keeps that colour until it
// is built again.
QColor muted() { return kit::Theme::current().colors().onSurfaceVariant; }

// Fixed colours taken from the tokens, which do not follow the theme.
const QColor kBlue(kit::tokens::kEnterpriseBoardWorkspaceBlue);
const QColor kPurple(kit::tokens::kEnterpriseBoardWorkspacePurple);
const QColor kAmber(kit::tokens::kEnterpriseBoardWorkspaceAmber);
const QColor kGreen(kit::tokens::kSuccessGreen);

QColor tinted(const QColor &colour, double alpha) {
  QColor out = colour;
  out.setAlphaF(alpha);
  return out;
}

// The rows of one list or card. Keys are the rows' keys, made unique where id-less rows repeat one.
struct BoardEntry {
  // The key within one model, with prefix and number. It can differ from row.key, which stays as
  // the row came.
  QString key;
  BoardRow row;
  // Kind, search text and rank are left out: two entries that differ only in these count as equal.
  friend bool operator==(const BoardEntry &a, const BoardEntry &b) {
    return a.key == b.key && a.row.row == b.row.row && a.row.maintenance == b.row.maintenance;
  }
};

class BoardRowModel : public kit::KeyedListModel<BoardEntry> {
 public:
  // The base class identifies rows by this key, so setRows() has to deliver unique ones.
  explicit BoardRowModel(QObject *parent)
      : kit::KeyedListModel<BoardEntry>([](const BoardEntry &entry) { return entry.key; }, parent) {}

  // Makes the keys unique in row order. With the prefix "preview-", three rows that share the key
  // "k" become "preview-k", "preview-k#2" and "preview-k#3". The numbers follow the order, so when
  // the first of them goes, the others move up to its keys.
  void setRows(const QList<BoardRow> &rows, const QString &prefix = {}) {
    QList<BoardEntry> entries;
    QSet<QString> seen;
    for (const BoardRow &row : rows) {
      QString key = prefix + row.key;
      // Tries numbers until one is free, because a row may really be called "k#2": after "k" and
      // "k#2", another "k" becomes "k#3".
      for (int n = 2; seen.contains(key); ++n) key = prefix + row.key + QStringLiteral("#%1").arg(n);
      seen.insert(key);
      entries.append({key, row});
    }
    setEntries(entries);
  }

  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override {
    // An invalid index, or one with a parent, gives an empty value; entry() below needs a row that
    // exists.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const BoardRow &row = entry(index.row()).row;
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.searchText;
    return KeyedListModel::data(index, role);
  }
};

// The tinted square with the row's icon, and the unread dot on it.
class IconSquare : public QWidget {
 public:
  // Lets the mouse through, so that a click on the icon reaches the row's button beneath it.
  IconSquare(kit::Icon icon, bool unread, QWidget *parent) : QWidget(parent), m_icon(icon), m_unread(unread) {
    setFixedSize(kit::tokens::kEnterpriseBoardIconSquareSize, kit::tokens::kEnterpriseBoardIconSquareSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    const kit::Theme &theme = kit::Theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tinted(theme.colors().primary, 0.07));
    painter.drawRoundedRect(rect(), 10, 10);
    kit::paintLineIcon(painter, QRectF(9, 9, 20, 20), m_icon, theme.colors().primary);
    if (m_unread) {
      painter.setBrush(theme.colors().error);
      // Eight pixels wide and starting ten from the right edge, the dot keeps two pixels of space
      // to the top and the right.
      painter.drawEllipse(QRectF(width() - 10, 2, 8, 8));
    }
  }

 private:
  kit::Icon m_icon;
  bool m_unread;
};

// What a BoardItem shows. Metadata takes the place of the body when any of it is non-empty, and an
// empty onTap makes a row that opens nothing.
struct ItemSpec {
  kit::Icon icon = kit::Icon::Description;
  QString title;
  QString body;
  QStringList metadata;
  // Decides the badge's colour even when stateLabel supplies the words.
  QString state;
  QString stateLabel;
  QString action;
  bool overdue = false;
  bool unread = false;
  std::function<void()> onTap;
  // Handed over by raw pointer; the BoardItem made from this spec becomes its parent and owner.
  QWidget *trailing = nullptr;
  bool noBadge = false;  // a row without a state of its own
};

// The state badge: done green, overdue the error colour, in progress blue, else amber.
std::pair<QString, QColor> badgeOf(const ItemSpec &spec) {
  const QString &state = spec.state;
  const bool done = state == u"completed" || state == u"closed";
  const bool inProgress = state == u"submitted" || state == u"handling" || state == u"awaiting_review";
  // The order matters: done wins over overdue, so a task completed late stays green, and overdue
  // wins over in progress, so a late "submitted" shows the error colour instead of blue.
  const QColor colour = done ? kGreen : spec.overdue ? kit::Theme::current().colors().error : inProgress ? kBlue : kAmber;
  QString label = spec.stateLabel;
  // A given label replaces the words only. A "submitted" record labelled as abnormal still has the
  // blue of its state.
  if (label.isEmpty()) {
    label = done                    ? kit::texts::done()
            : state == u"draft"     ? QStringLiteral("草稿")
            : state == u"cancelled" ? kit::texts::cancelled()
            : inProgress            ? kit::texts::processing()
                                    : QStringLiteral("未完成");
  }
  // Also put before a given label, so an overdue draft without one reads 逾期 · 草稿.
  if (spec.overdue && !done) label = QStringLiteral("逾期 · ") + label;
  return {label, colour};
}

// One row: icon, title, metadata (or body), the badge and action, the trailing control and a
// chevron when it opens something. Only a row with a tap action reacts.
class BoardItem : public QPushButton {
 public:
  // onTap is moved out of the spec before the body runs. From here on the test for a tap action
  // must read m_onTap, not spec.onTap.
  BoardItem(ItemSpec spec, QWidget *parent) : QPushButton(parent), m_onTap(std::move(spec.onTap)) {
    setFlat(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The button has no text of its own, as its words sit in child labels, so assistive tools need
    // the name set here.
    setAccessibleName(spec.title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
    row->setSpacing(kit::tokens::kSpace12);
    row->addWidget(new IconSquare(spec.icon, spec.unread, this), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(kit::tokens::kSpace4);
    auto *title = label(spec.title, this, QStringLiteral("board-row-title"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // Cuts a wrapped title off after two lines; the slack leaves a little room below the second.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
    column->addWidget(title);
    // Drops absent values, which would otherwise take a gap in the flow. If nothing remains, the
    // body is shown instead.
    spec.metadata.removeAll(QString());
    if (!spec.metadata.isEmpty()) {
      auto *meta = new QWidget(this);
      auto *flow = new kit::FlowLayout(meta, 12, 2);
      flow->setContentsMargins(0, 0, 0, 0);
      for (const QString &item : spec.metadata) {
        auto *line = label(item, meta, QStringLiteral("board-row-metadata"), false);
        // Keeps the full text within reach, since the label below may show it shortened.
        line->setToolTip(item);
        line->setMaximumWidth(kit::tokens::kEnterpriseBoardWorkspaceLineMaxWidth);
        line->setText(line->fontMetrics().elidedText(item, Qt::ElideRight, 360));
        setColour(line, muted());
        flow->addWidget(line);
      }
      column->addWidget(meta);
    } else if (!spec.body.isEmpty()) {
      auto *body = label(spec.body, this, QStringLiteral("board-row-body"));
      setColour(body, muted());
      body->setMaximumHeight(body->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
      column->addWidget(body);
    }
    auto *states = new QHBoxLayout;
    states->setSpacing(kit::tokens::kSpace8);
    if (!spec.noBadge) {
      const auto [badgeText, colour] = badgeOf(spec);
      auto *badge = label(badgeText, this, QStringLiteral("board-row-badge"), false);
      // The background is written with its alpha. The plain name() would drop it and fill the
      // badge with the solid colour, the same as its text.
      badge->setStyleSheet(QStringLiteral("QLabel{color:%1;background:%2;border-radius:6px;padding:1px 6px;}")
                               .arg(colour.name(), tinted(colour, 0.09).name(QColor::HexArgb)));
      states->addWidget(badge);
    }
    if (!spec.action.isEmpty()) {
      auto *action = label(spec.action, this, QStringLiteral("board-row-action"), false);
      QFont strong = action->font();
      strong.setBold(true);
      action->setFont(strong);
      setColour(action, kit::Theme::current().colors().primary);
      states->addWidget(action);
    }
    states->addStretch(1);
    column->addLayout(states);
    row->addLayout(column, 1);
    if (spec.trailing) {
      spec.trailing->setParent(this);
      row->addWidget(spec.trailing, 0, Qt::AlignVCenter);
    }
    if (m_onTap) {
      auto *chevron = label(QStringLiteral("›"), this, QStringLiteral("board-row-chevron"), false);
      row->addWidget(chevron, 0, Qt::AlignVCenter);
    }
    // Clicks on the words must reach the button. This runs after the trailing control is added, so
    // labels inside that are passed through as well, while its buttons keep their clicks.
    for (QLabel *child : findChildren<QLabel *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A row that opens nothing keeps its colours; the list's keys pass over it.
    if (!m_onTap && !spec.trailing) setAttribute(Qt::WA_TransparentForMouseEvents);
    // Being transparent to the mouse would cut off the children too, so a row with a trailing
    // control still takes it. The arrow cursor tells that a click on such a row opens nothing.
    if (!m_onTap) setCursor(Qt::ArrowCursor);
    connect(this, &QPushButton::clicked, this, [this] {
      if (m_onTap) m_onTap();
    });
  }

  // QPushButton works out its size from its own text and icon, which are empty here. Without these
  // overrides the row would not make room for its layout.
  [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }
  [[nodiscard]] QSize minimumSizeHint() const override { return layout()->minimumSize(); }
  // The title and body wrap and the metadata flows into lines, so a narrower row has to become
  // taller.
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

 private:
  std::function<void()> m_onTap;
};

// A card's rounded panel (radius 20, the lowest surface colour), padded 24 on windows at least 600
// wide, else 16.
class Panel : public QWidget {
 public:
  Panel(QWidget *child, QWidget *parent, const QString &title = {}) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    const int pad = parent && parent->window()->width() < 600 ? 16 : 24;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(kit::tokens::kSpace12);
    if (!title.isEmpty()) {
      auto *heading = label(title, this, QStringLiteral("board-panel-title"));
      QFont bold = heading->font();
      bold.setBold(true);
      bold.setPixelSize(16);
      heading->setFont(bold);
      column->addWidget(heading);
    }
    // The children handed in have no parent yet. From here the panel owns them and deletes them
    // with itself.
    child->setParent(this);
    column->addWidget(child);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Theme::current().colors().surfaceContainerLowest);
    painter.drawRoundedRect(QRectF(rect()), 20, 20);
  }
};

// A widget that reports its new widths (the list header fits its search field to them).
class WidthWatch : public QWidget {
 public:
  using QWidget::QWidget;
  // Set by the owner after construction; an empty one is skipped.
  std::function<void()> onWidth;

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    // Height changes are ignored on purpose. The callback resizes the search field, which can wrap
    // the flow anew and change this widget's height, and reacting to that would call it again.
    if (onWidth && event->size().width() != event->oldSize().width()) onWidth();
  }
};

// A thin line under a list row.
QWidget *divider(QWidget *parent) {
  auto *line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(kit::tokens::kDividerThickness);
  line->setStyleSheet(QStringLiteral("QFrame{background:%1;border:none;}").arg(kit::Theme::current().colors().outlineVariant.name()));
  return line;
}

}  // namespace

// --- Live data.

void BoardLiveData::set(const work::EnterpriseWorkbench &workbench, const QString &identityKey) {
  // Compares the address of the document, not its content, so an equal document at another address
  // counts as changed. It has to be worked out before the members are overwritten.
  const bool same = m_workbench && &m_workbench->data() == &workbench.data() && identityKey == m_identityKey;
  m_workbench = workbench;
  m_identityKey = identityKey;
  // Sent after both members are stored, since listeners read them at once.
  if (!same) Q_EMIT changed();
}

void BoardLiveData::invalidate() {
  // Already empty: a repeated call sends no second signal, which would make open pages rebuild for
  // nothing.
  if (m_identityKey.isEmpty() && !m_workbench) return;
  m_workbench.reset();
  m_identityKey.clear();
  Q_EMIT changed();
}

// --- The board.

EnterpriseBoardWorkspace::EnterpriseBoardWorkspace(EnterpriseBoardInputs inputs, std::shared_ptr<BoardLiveData> live,
                                                   std::shared_ptr<BoardMemory> memory, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_live(std::move(live)), m_memory(memory ? std::move(memory) : std::make_shared<BoardMemory>()) {
  setObjectName(QStringLiteral("board-workspace"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // A memory already used for the same identity and view is kept, so a board made anew shows the
  // same section, search and page. The initial values of the inputs therefore count only for a
  // fresh memory or a changed identity or view.
  if (!m_memory->started || m_memory->identityKey != m_inputs.identityKey || m_memory->proxyView != m_inputs.proxyView) reset();
  build();
}

EnterpriseBoardWorkspace::~EnterpriseBoardWorkspace() = default;

void EnterpriseBoardWorkspace::reset() {
  BoardMemory &m = *m_memory;
  m.started = true;
  m.identityKey = m_inputs.identityKey;
  m.proxyView = m_inputs.proxyView;
  // The proxy view is a list and ignores the asked section. Otherwise the number is brought into 0
  // to 3: 7 becomes 3 and -1 becomes 0.
  m.section = m_inputs.proxyView ? 1 : std::clamp(m_inputs.initialSection, 0, 3);
  m.scope = m_inputs.initialScope;
  m.status = m_inputs.initialStatus;
  // Page and search belong to the previous user or view and must not carry over.
  m.page = 0;
  m.query.clear();
}

// Decides which tiles the overview has, whose items and titles its cards use, and which records
// section 2 lists.
bool EnterpriseBoardWorkspace::teamAllowed() const {
  const Json capabilities = bench().capabilities();
  return flag(capabilities, "canViewTeamWork");
}

// Names the section for the page's bar or the panel's heading. In section 1 it joins scope and
// status: "own" with "open" gives 本人待办, and "team" with "all" gives 团队事项. The proxy scope has one
// title whatever the status.
QString EnterpriseBoardWorkspace::sectionTitle() const {
  switch (m_memory->section) {
    case 0:
      return QStringLiteral("看板");
    case 2:
      return QStringLiteral("全部记录");
    case 3:
      return QStringLiteral("运行周期");
    default:
      break;
  }
  const QString &scope = m_memory->scope;
  if (scope == u"proxy") return QStringLiteral("可代填");
  const QString &status = m_memory->status;
  return (scope == u"own" ? QStringLiteral("本人") : QStringLiteral("团队")) +
         (status == u"open"   ? QStringLiteral("待办")
          : status == u"done" ? kit::texts::done()
                              : QStringLiteral("事项"));
}

int EnterpriseBoardWorkspace::availableWidth() const {
  // The first build runs in the constructor, when this widget has no real width yet, so the
  // parent's is taken. With neither the result is 0 and the narrow form is built.
  const int own = width() > 0 && isVisible() ? width() : (parentWidget() ? parentWidget()->width() : 0);
  // The 32 stands for the padding left and right that build() puts round a standalone board.
  return std::max(0, (m_inputs.standalone ? own - 32 : own));
}

void EnterpriseBoardWorkspace::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The overview's tiles and cards change form at 600 and 900; the list's page size follows the window.
  const int w = availableWidth();
  const int windowWide = window()->width() >= kBoardWideWidth;
  // Packs the three thresholds into one number, so a single comparison tells whether any was
  // crossed. A board 700 wide in a window of 950 gives 1 + 0 + 4 = 5, and at 920 in the same
  // window 1 + 2 + 4 = 7.
  const int band = (w >= kTileIconWidth) + (w >= kBoardWideWidth) * 2 + windowWide * 4;
  if (band == m_widthBand) return;
  m_widthBand = band;
  if (m_memory->section == 0) {
    // Put off to the next turn of the event loop, because build() replaces the children that are
    // being laid out by this very resize.
    QTimer::singleShot(0, this, [self = QPointer<EnterpriseBoardWorkspace>(this)] {
      if (self) self->build();
    });
  } else if (m_memory->section == 1 || m_memory->section == 3) {
    // Here a new page size is enough. The widgets stay, and with them the focus and the text being
    // typed in the search field.
    fillList();
  }
}

void EnterpriseBoardWorkspace::build() {
  // Without a workbench the content stays as it is.
  if (!m_live || !m_live->workbench()) return;
  // Kept in the layout until its replacement is there, so that the board is not empty in between.
  QWidget *old = m_content;
  // Forgets the old list first. When the new section has no list, fillList() then returns at once
  // instead of writing into widgets about to go.
  m_listBody.clear();
  QWidget *body = nullptr;
  try {
    body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kSpace16);
    const int section = m_memory->section;
    if (section == 0) {
      column->addWidget(overview(body, availableWidth()));
    } else if (section == 2) {
      column->addWidget(recordsSection(body));
    } else {
      column->addWidget(listSection(body));
    }
  } catch (const std::exception &error) {
    // A mistyped row: the board says so and keeps its frame.
    qCInfo(lcWork) << "board not built:" << error.what();
    // Removes the half-built widgets that already hang on the body; a message takes its place and
    // passes through the same steps below.
    delete body;
    body = label(QStringLiteral("岗位工作暂时无法加载，请重试。"), nullptr, QStringLiteral("board-unreadable"));
  }
  body->setObjectName(QStringLiteral("board-list-%1").arg(m_memory->section));
  // The spot setPage() scrolls to. It is the body itself and not the scroll area that may be put
  // round it.
  m_top = body;
  // Only a board on its own page brings a scroll area. An embedded one scrolls with whatever
  // surrounds it, which setPage() looks up.
  if (m_inputs.standalone) {
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setObjectName(QStringLiteral("board-scroll"));
    auto *holder = new QWidget;
    auto *pad = new QVBoxLayout(holder);
    pad->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16);
    pad->addWidget(body);
    // Takes up the spare height, so a short board stays at the top instead of being stretched.
    pad->addStretch(1);
    scroll->setWidget(holder);
    m_content = scroll;
  } else {
    m_content = body;
  }
  layout()->addWidget(m_content);
  m_content->show();
  kit::discardWidget(old);
  // listSection() makes its labels and rows empty; they get their content here. For the overview
  // and the records this does nothing.
  fillList();
  // A board on a page of its own: the back control, then the board in reading order.
  kit::setReadingTabOrder(window() && m_inputs.standalone && parentWidget() ? parentWidget() : this);
  // The first build is not announced: in the constructor nobody can be connected yet.
  if (m_built) Q_EMIT rebuilt();
  m_built = true;
}

// --- Overview.

QWidget *EnterpriseBoardWorkspace::overview(QWidget *parent, int w) {
  const work::EnterpriseWorkbench &workbench = bench();
  const bool team = teamAllowed();
  // Needed only to learn whether there are tasks to fill on behalf of others.
  const EnterpriseRoutineScope routine(workbench);
  const bool wide = w >= kTileIconWidth;
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("board-overview"));
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace16);

  struct Tile {
    QString name;
    QString label;
    int count;
    QString scope;
    QString status;
    QColor colour;
    kit::Icon icon;
  };
  // Team viewers get own, team and done. Others get own, done and, between them, the proxy tile if
  // they have such tasks. Every count comes from boardItems() with the scope and status that the
  // tap hands to select(), so the number agrees with the list it opens.
  QList<Tile> tiles;
  tiles.append({QStringLiteral("own"), QStringLiteral("本人待办"), int(boardItems(workbench, QStringLiteral("own"), QStringLiteral("open")).size()),
                QStringLiteral("own"), QStringLiteral("open"), kBlue, kit::Icon::Person});
  // Asks for proxy tasks in any state, while the count takes the open ones, so the tile can show
  // 0.
  if (!team && !routine.proxy().isEmpty()) {
    tiles.append({QStringLiteral("proxy"), QStringLiteral("可代填"), int(boardItems(workbench, QStringLiteral("proxy"), QStringLiteral("open")).size()),
                  QStringLiteral("proxy"), QStringLiteral("open"), kPurple, kit::Icon::Edit});
  }
  if (team) {
    tiles.append({QStringLiteral("team"), QStringLiteral("团队待办"), int(boardItems(workbench, QStringLiteral("team"), QStringLiteral("open")).size()),
                  QStringLiteral("team"), QStringLiteral("open"), kAmber, kit::Icon::ManageAccounts});
  }
  const QString doneScope = team ? QStringLiteral("team") : QStringLiteral("own");
  tiles.append({QStringLiteral("done"), team ? QStringLiteral("团队已完成") : QStringLiteral("我的已完成"),
                int(boardItems(workbench, doneScope, QStringLiteral("done")).size()), doneScope, QStringLiteral("done"), kGreen,
                kit::Icon::CheckCircle});
  auto *tileRow = new QHBoxLayout;
  tileRow->setSpacing(kit::tokens::kSpace8);
  for (const Tile &tile : tiles) {
    auto *frame = new kit::TapFrame(box);
    // Must be the same after each build: select() remembers the focused control by its object name
    // to give the focus back. The style sheet below refers to it as well.
    frame->setObjectName(QStringLiteral("board-tile-") + tile.name);
    frame->setAccessibleName(QStringLiteral("%1 %2").arg(tile.label).arg(tile.count));
    // The name in the selector keeps the tint on the frame; without it the labels inside would
    // take on the background and the radius too.
    frame->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:14px;}").arg(frame->objectName(), tinted(tile.colour, 0.10).name(QColor::HexArgb)));
    auto *inner = new QVBoxLayout(frame);
    inner->setContentsMargins(wide ? kit::tokens::kSpace16 : kit::tokens::kSpace10, kit::tokens::kSpace12,
                              wide ? kit::tokens::kSpace16 : kit::tokens::kSpace10, kit::tokens::kSpace12);
    inner->setSpacing(kit::tokens::kSpace4);
    auto *head = new QHBoxLayout;
    head->setSpacing(kit::tokens::kSpace6);
    if (wide) {
      auto *icon = new QLabel(frame);
      icon->setPixmap(kit::lineIcon(tile.icon, tile.colour, 18).pixmap(18, 18));
      head->addWidget(icon);
    }
    auto *name = label(tile.label, frame, QString(), false);
    setColour(name, tile.colour);
    head->addWidget(name, 1);
    inner->addLayout(head);
    auto *count = label(QString::number(tile.count), frame, QStringLiteral("board-tile-count"), false);
    QFont big = count->font();
    big.setPixelSize(wide ? 26 : 20);
    big.setBold(true);
    count->setFont(big);
    setColour(count, tile.colour);
    inner->addWidget(count);
    // Scope and status are copied, because the list of tiles ends with this function.
    frame->onTap = [this, scope = tile.scope, status = tile.status] { select(1, scope, status); };
    tileRow->addWidget(frame, 1);
  }
  column->addLayout(tileRow);

  const QString todoScope = team ? QStringLiteral("team") : QStringLiteral("own");
  // The card shows three rows at the wider form and two below it; the button leads to the full
  // list of the same scope.
  QWidget *todo = card(QStringLiteral("todo"), kit::Icon::CheckCircle, boardItems(workbench, todoScope, QStringLiteral("open")), wide ? 3 : 2,
                       team ? QStringLiteral("团队待办") : QStringLiteral("我的待办"), QStringLiteral("查看全部"), QStringLiteral("当前没有待办"),
                       [this, todoScope] { select(1, todoScope, QStringLiteral("open")); }, box);
  // The personal count may be absent. It then reads as 0, and the title gets no unread part.
  const qint64 unread = team ? workbench.unreadRecordCount() : workbench.personalUnreadRecordCount().value_or(0);
  QString recordsTitle = team ? QStringLiteral("最近记录") : QStringLiteral("我的记录");
  if (unread >= 1) recordsTitle += QStringLiteral(" · 未读 %1").arg(unread);
  QWidget *records = card(QStringLiteral("records"), kit::Icon::Description, boardRecords(workbench), 2, recordsTitle, QStringLiteral("查看全部记录"),
                          QStringLiteral("暂无记录"), [this] { select(2); }, box);
  QWidget *periods = nullptr;
  const QList<BoardRow> periodRows = boardPeriods(workbench);
  if (!periodRows.isEmpty()) {
    periods = card(QStringLiteral("periods"), kit::Icon::Calendar, periodRows, 1, QStringLiteral("运行周期"), QStringLiteral("查看全部"),
                   QStringLiteral("暂无运行周期"), [this] { select(3); }, box);
  } else {
    // With no periods a single row takes the card's place, so section 3 can still be opened from
    // here.
    ItemSpec spec;
    spec.icon = kit::Icon::Calendar;
    spec.title = QStringLiteral("运行周期");
    spec.body = QStringLiteral("暂无运行周期");
    spec.noBadge = true;
    spec.onTap = [this] { select(3); };
    // Made without a parent, as the panel below takes it over.
    auto *entry = new BoardItem(std::move(spec), nullptr);
    entry->setObjectName(QStringLiteral("board-period-entry"));
    periods = new Panel(entry, box);
  }
  // Two columns in the ratio 3 to 2 from 900 on, otherwise one below the other. The stretch under
  // the right column keeps its cards at the top when the left one is taller.
  if (w >= kBoardWideWidth) {
    auto *cards = new QHBoxLayout;
    cards->setSpacing(kit::tokens::kSpace20);
    cards->addWidget(todo, 3, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    right->setSpacing(kit::tokens::kSpace20);
    right->addWidget(records);
    right->addWidget(periods);
    right->addStretch(1);
    cards->addLayout(right, 2);
    column->addLayout(cards);
  } else {
    column->addWidget(todo);
    column->addWidget(records);
    column->addWidget(periods);
  }
  return box;
}

// Builds a titled card with the first few rows and a button to the rest. The caller gives the
// complete list; it is cut here, and the empty text appears only when that list itself has no
// rows.
QWidget *EnterpriseBoardWorkspace::card(const QString &name, kit::Icon icon, const QList<BoardRow> &rows, int previews, const QString &title,
                                        const QString &allLabel, const QString &empty, std::function<void()> all,
                                        QWidget *parent) {
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  if (rows.isEmpty()) {
    auto *none = label(empty, body, QStringLiteral("board-card-%1-empty").arg(name));
    setColour(none, muted());
    column->addWidget(none);
  }
  // Only the preview rows are made.
  auto *model = new BoardRowModel(body);
  model->setObjectName(QStringLiteral("board-card-%1-model").arg(name));
  // The prefix sets the names of preview rows apart from those of the same items in a full list,
  // which uses the bare keys.
  model->setRows(rows.mid(0, previews), QStringLiteral("preview-"));
  auto *view = new kit::ModelRowView(model, body);
  view->setObjectName(QStringLiteral("board-card-%1-rows").arg(name));
  const QPointer<BoardRowModel> held(model);
  view->setRowFactory([this, held](const QModelIndex &index, QWidget *rowParent) -> QWidget * {
    QWidget *row = rowWidget(held->entry(index.row()).row, rowParent);
    row->setObjectName(held->entry(index.row()).key);
    return row;
  });
  column->addWidget(view);
  // The header: icon, title and, at the right, the all-button.
  auto *header = new QHBoxLayout;
  header->setSpacing(kit::tokens::kSpace8);
  auto *iconLabel = new QLabel(body);
  iconLabel->setPixmap(kit::lineIcon(icon, kit::Theme::current().colors().primary, 20).pixmap(20, 20));
  header->addWidget(iconLabel);
  auto *titleLabel = label(title, body, QStringLiteral("board-card-title"));
  QFont bold = titleLabel->font();
  bold.setBold(true);
  bold.setPixelSize(16);
  titleLabel->setFont(bold);
  header->addWidget(titleLabel, 1);
  auto *allButton = new kit::Button(allLabel, kit::ButtonVariant::Text, body);
  // Fixed per card, so that the focus finds this button again after the overview was rebuilt while
  // the opened page covered it.
  allButton->setObjectName(QStringLiteral("board-card-%1-all").arg(name));
  connect(allButton, &QPushButton::clicked, this, [all] { all(); });
  header->addWidget(allButton);
  // Made last but placed on top, with a small gap under it. build() sets the tab order for the
  // whole board afterwards.
  column->insertLayout(0, header);
  column->insertSpacing(1, 4);
  auto *panel = new Panel(body, parent);
  panel->setObjectName(QStringLiteral("board-card-") + name);
  return panel;
}

// --- Lists (sections 1 and 3).

QList<BoardRow> EnterpriseBoardWorkspace::sectionRows() const {
  // Worked out anew on each call, so a refill shows the current workbench, scope and status.
  return m_memory->section == 3 ? boardPeriods(bench()) : boardItems(bench(), m_memory->scope, m_memory->status);
}

QWidget *EnterpriseBoardWorkspace::listSection(QWidget *parent) {
  const bool items = m_memory->section == 1;
  auto *box = new QWidget;
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  auto *header = new WidthWatch(box);
  // The field's width depends on the header's, which is known only after layout and changes with
  // the window.
  header->onWidth = [this] { fitSearch(); };
  auto *flow = new kit::FlowLayout(header, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  // The stored search is given back to the new field, so a rebuild does not clear it.
  auto *search = new kit::AppInlineSearch(items ? QStringLiteral("搜索事项、设备或负责人") : QStringLiteral("搜索名称或设备"),
                                          [this](const QString &query) {
                                            m_memory->query = query.trimmed();
                                            // The old page number belongs to another result.
                                            // Calling fillList() instead of build() keeps the
                                            // field and its cursor while the user types.
                                            m_memory->page = 0;
                                            fillList();
                                          },
                                          header, m_memory->query);
  search->setObjectName(QStringLiteral("board-search"));
  search->setFixedWidth(kit::tokens::kEnterpriseBoardWorkspaceSearchWidth);
  m_search = search;
  flow->addWidget(search);
  if (items) {
    // These values are stored in the memory, passed to boardItems() and used in the chips' names,
    // so they have to match what those expect.
    for (const auto &[value, caption] : {std::pair{QStringLiteral("open"), QStringLiteral("未完成")},
                                         std::pair{QStringLiteral("done"), kit::texts::done()},
                                         std::pair{QStringLiteral("all"), QStringLiteral("全部")}}) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Choice, caption, header);
      chip->setObjectName(QStringLiteral("board-status-") + value);
      chip->setCheckable(true);
      chip->setSelected(value == m_memory->status);
      connect(chip, &kit::Chip::clicked, this, [this, value = value] {
        m_memory->status = value;
        // Another status is another list, so it starts at its first page.
        m_memory->page = 0;
        const QPointer<EnterpriseBoardWorkspace> self(this);
        // The chip that was pressed goes with the old content.
        QTimer::singleShot(0, this, [self, value] {
          if (!self) return;
          self->build();
          // Focuses the new chip of the same value; the pressed one is replaced by the build, and
          // keyboard users would lose their place.
          if (auto *again = self->findChild<QWidget *>(QStringLiteral("board-status-") + value)) again->setFocus(Qt::TabFocusReason);
        });
      });
      flow->addWidget(chip);
    }
  }
  column->addWidget(header);
  auto *body = new QWidget(box);
  auto *bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(kit::tokens::kSpace4);
  // Left empty here. fillList() finds this label, the empty notice, the model and the pager by
  // object name, so the names must match on both sides.
  bodyColumn->addWidget(label(QString(), body, QStringLiteral("board-count")));
  auto *none = label(QStringLiteral("当前没有符合条件的内容"), body, QStringLiteral("board-empty"));
  setColour(none, muted());
  bodyColumn->addWidget(none);
  auto *model = new BoardRowModel(body);
  model->setObjectName(QStringLiteral("board-model"));
  auto *rows = new kit::ModelRowView(model, body);
  rows->setObjectName(QStringLiteral("board-rows"));
  rows->setSpacing(0);
  const QPointer<BoardRowModel> held(model);
  rows->setRowFactory([this, held](const QModelIndex &index, QWidget *rowParent) -> QWidget * {
    // The row followed by a thin divider.
    auto *holder = new QWidget(rowParent);
    auto *stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(rowWidget(held->entry(index.row()).row, holder));
    stack->addWidget(divider(holder));
    holder->setObjectName(held->entry(index.row()).key);
    return holder;
  });
  rows->setRowUpdater([this, held](QWidget *holder, const QModelIndex &index) {
    // A changed row is made again in its place.
    auto *stack = static_cast<QVBoxLayout *>(holder->layout());
    // The first call for a holder only marks it, since the factory has just filled it. From the
    // second call on the row is replaced.
    if (QLayoutItem *first = stack->itemAt(0); first && first->widget() && holder->property("built").toBool()) {
      QWidget *old = first->widget();
      // Inserted at 0, the new row pushes the old one down until it is discarded, and the divider
      // stays last.
      stack->insertWidget(0, rowWidget(held->entry(index.row()).row, holder));
      kit::discardWidget(old);
    }
    holder->setProperty("built", true);
  });
  bodyColumn->addWidget(rows);
  auto *pager = new QHBoxLayout;
  pager->addStretch(1);
  const QColor iconColour = kit::Theme::current().colors().onSurface;
  auto *previous = new kit::Button(QString(), kit::ButtonVariant::Text, body);
  previous->setObjectName(QStringLiteral("board-page-previous"));
  previous->setIcon(kit::lineIcon(kit::Icon::ArrowBack, iconColour, 18));
  previous->setToolTip(kit::texts::previousPage());
  previous->setAccessibleName(kit::texts::previousPage());
  // Counts from the page shown, not from the one asked for, which may lie past the end. If page 5
  // was asked and 2 is shown, this leads to 1 and not to 4.
  connect(previous, &QPushButton::clicked, this, [this] { setPage(m_shownPage - 1); });
  auto *next = new kit::Button(QString(), kit::ButtonVariant::Text, body);
  next->setObjectName(QStringLiteral("board-page-next"));
  next->setIcon(kit::lineIcon(kit::Icon::ArrowForward, iconColour, 18));
  next->setToolTip(kit::texts::nextPage());
  next->setAccessibleName(kit::texts::nextPage());
  connect(next, &QPushButton::clicked, this, [this] { setPage(m_shownPage + 1); });
  pager->addWidget(previous);
  pager->addWidget(label(QString(), body, QStringLiteral("board-page"), false));
  pager->addWidget(next);
  bodyColumn->addLayout(pager);
  column->addWidget(body);
  m_listBody = body;
  // A standalone board has its title in the bar above, so the panel gets none.
  auto *panel = new Panel(box, parent, m_inputs.standalone ? QString() : sectionTitle());
  panel->setObjectName(QStringLiteral("board-list-panel"));
  return panel;
}

void EnterpriseBoardWorkspace::fillList() {
  // Called after every build, also for sections without a list, and on resizes.
  if (!m_listBody || !m_live || !m_live->workbench()) return;
  try {
    // The rows are worked out before any widget is touched. If a mistyped one throws here, the
    // list stays as it was and only a log line is written.
    const BoardPage page = boardPage(sectionRows(), m_memory->query, m_memory->page, boardPageSize(window()->width()));
    // The page after limiting. The asked number stays in the memory, so if a list shrinks and
    // grows again, the user is back on the page asked for.
    m_shownPage = page.page;
    auto *model = m_listBody->findChild<BoardRowModel *>(QStringLiteral("board-model"));
    // Rows are made for the shown page only.
    model->setRows(page.rows);
    m_listBody->findChild<QLabel *>(QStringLiteral("board-count"))->setText(QStringLiteral("共 %1 项").arg(page.total));
    m_listBody->findChild<QLabel *>(QStringLiteral("board-empty"))->setVisible(page.total == 0);
    auto *previous = m_listBody->findChild<QPushButton *>(QStringLiteral("board-page-previous"));
    auto *next = m_listBody->findChild<QPushButton *>(QStringLiteral("board-page-next"));
    auto *pageLabel = m_listBody->findChild<QLabel *>(QStringLiteral("board-page"));
    // lastPage counts from 0, so 0 means a single page and the whole pager is hidden.
    const bool paged = page.lastPage > 0;
    for (QWidget *widget : {static_cast<QWidget *>(previous), static_cast<QWidget *>(next), static_cast<QWidget *>(pageLabel)}) {
      widget->setVisible(paged);
    }
    previous->setEnabled(page.page > 0);
    next->setEnabled(page.page < page.lastPage);
    // Pages count from 0 inside and from 1 for the reader: page 0 with lastPage 2 reads "1 / 3".
    pageLabel->setText(QStringLiteral("%1 / %2").arg(page.page + 1).arg(page.lastPage + 1));
  } catch (const std::exception &error) {
    qCInfo(lcWork) << "board list not filled:" << error.what();
  }
}

void EnterpriseBoardWorkspace::fitSearch() {
  // As wide as the list area when that is narrower than 680, else 340.
  if (!m_search || !m_search->parentWidget()) return;
  const int area = m_search->parentWidget()->width();
  // Not laid out yet; the width given at creation stays until a real one is known.
  if (area <= 0) return;
  m_search->setFixedWidth(area < kit::tokens::kEnterpriseBoardWorkspaceSearchFullWidthBelow
                              ? area
                              : kit::tokens::kEnterpriseBoardWorkspaceSearchWidth);
}

void EnterpriseBoardWorkspace::setPage(int page) {
  // Only the lower bound is set here; boardPage() limits the upper one, as it knows the number of
  // rows.
  m_memory->page = std::max(0, page);
  fillList();
  // Once laid out, the top of the board comes into view.
  QTimer::singleShot(0, this, [self = QPointer<EnterpriseBoardWorkspace>(this)] {
    if (!self || !self->m_top || !self->isVisible()) return;
    // Climbs to the nearest scroll area, which is the board's own when standalone and otherwise
    // one of the page around it. Without any, nothing moves.
    for (QWidget *up = self->m_top->parentWidget(); up; up = up->parentWidget()) {
      auto *scroll = qobject_cast<QScrollArea *>(up);
      if (!scroll || !scroll->widget()) continue;
      // Measured within the scrolled widget, the position equals the scroll value that brings the
      // board's top to the upper edge.
      const QPoint at = self->m_top->mapTo(scroll->widget(), QPoint(0, 0));
      scroll->verticalScrollBar()->setValue(at.y());
      break;
    }
  });
}

// --- Section 2.

QWidget *EnterpriseBoardWorkspace::recordsSection(QWidget *parent) {
  const work::EnterpriseWorkbench &workbench = bench();
  auto *box = new QWidget;
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  // The browser does its own searching and filtering here, so the search and page in the memory
  // have no part in this section.
  business::EnterpriseRecordBrowserOptions options;
  options.onOpen = m_inputs.onOpenRecord;
  options.recordTrailing = m_inputs.recordTrailing;
  options.searchable = true;
  options.outletFilters = true;
  auto *browser = new business::EnterpriseRecordBrowser(options, box);
  browser->setObjectName(QStringLiteral("board-records-browser"));
  // The permission decides the source: team viewers browse the team's records, others get the ones
  // they signed.
  browser->setRecords(teamAllowed() ? workbench.recordsForBrowsing() : workbench.mySignedRecords());
  column->addWidget(browser);
  QList<BoardRow> maintenance;
  for (const BoardRow &row : boardRecords(workbench)) {
    // Recognises maintenance entries by the start of their key. The key format of boardRecords()
    // and this text have to change together, or the rows below the browser disappear.
    if (row.key.startsWith(u"record-true-")) maintenance << row;
  }
  auto *model = new BoardRowModel(box);
  model->setObjectName(QStringLiteral("board-maintenance-model"));
  model->setRows(maintenance);
  auto *rows = new kit::ModelRowView(model, box);
  rows->setObjectName(QStringLiteral("board-maintenance-rows"));
  const QPointer<BoardRowModel> held(model);
  rows->setRowFactory([this, held](const QModelIndex &index, QWidget *rowParent) -> QWidget * {
    QWidget *row = rowWidget(held->entry(index.row()).row, rowParent);
    row->setObjectName(held->entry(index.row()).key);
    return row;
  });
  column->addWidget(rows);
  auto *panel = new Panel(box, parent, m_inputs.standalone ? QString() : sectionTitle());
  panel->setObjectName(QStringLiteral("board-records-panel"));
  return panel;
}

// --- Rows.

QWidget *EnterpriseBoardWorkspace::rowWidget(const BoardRow &row, QWidget *parent) {
  const work::EnterpriseWorkbench &workbench = bench();
  // The first four kinds return within their case. Records and maintenance entries leave the
  // switch and share the code after it.
  switch (row.kind) {
    case BoardRowKind::Routine: {
      const work::EnterpriseRoutineTask task = work::EnterpriseRoutineTask::fromJson(row.row);
      ItemSpec spec;
      spec.icon = kit::Icon::Description;
      spec.title = routineDisplayTitle(task);
      // BoardItem drops the empty parts. A task without a responsible person shows the position
      // instead of a bare caption.
      spec.metadata = {task.objectName(), task.occurredDate(), task.progressLabel().value_or(QString()),
                       task.responsibleName().isEmpty() ? task.positionName() : QStringLiteral("负责人：") + task.responsibleName()};
      spec.state = task.state();
      spec.overdue = task.overdue();
      // Marks a task as one to fill for somebody else: it belongs to another user, filling in is
      // allowed and it is still open. This adds a word only; the tap below is decided separately.
      if (task.responsibleUserId() != workbench.userId() && task.allows(QStringLiteral("fill_on_behalf")) && boardOpen(task.state())) {
        spec.action = QStringLiteral("代填");
      }
      // Callback and task are copied into the row, so it does not depend on local variables here.
      // Without either condition the row has no chevron.
      if (routineOpenable(task) && m_inputs.onOpenRoutine) spec.onTap = [open = m_inputs.onOpenRoutine, task] { open(task); };
      return new BoardItem(std::move(spec), parent);
    }
    case BoardRowKind::Case: {
      const work::EnterpriseCase item = work::EnterpriseCase::fromJson(row.row);
      ItemSpec spec;
      spec.icon = kit::Icon::Description;
      spec.title = item.title();
      // Falls back to the id, so that the row still tells which object is meant.
      spec.body = item.objectName().isEmpty() ? text(row.row, "objectId") : item.objectName();
      spec.state = item.state();
      spec.stateLabel = item.statusLabel();
      if (m_inputs.onOpenCase) spec.onTap = [open = m_inputs.onOpenCase, data = row.row] { open(data); };
      return new BoardItem(std::move(spec), parent);
    }
    case BoardRowKind::Request: {
      // The builder may decline by returning null. The plain row below then shows the request
      // without anything to open.
      if (m_inputs.requestTileBuilder) {
        if (QWidget *tile = m_inputs.requestTileBuilder(row.row, parent)) {
          // Enter opens the request's page where it has one, and never presses a hide or reject
          // action by itself: those are reached by the arrows.
          kit::ModelRowView::setRowDefault(tile, QStringLiteral("resource-request-open"));
          return tile;
        }
      }
      ItemSpec spec;
      spec.title = text(row.row, "title");
      spec.body = text(row.row, "reporterName");
      spec.state = text(row.row, "state");
      return new BoardItem(std::move(spec), parent);
    }
    case BoardRowKind::Period:
      return periodRow(row, parent);
    case BoardRowKind::Record:
      break;
  }
  // A record or a maintenance entry.
  const Json &map = row.row;
  ItemSpec spec;
  spec.icon = row.maintenance ? kit::Icon::Settings : kit::Icon::Description;
  spec.title = work::enterpriseRecordTitle(map);
  spec.unread = flag(map, "unread");
  QStringList body;
  if (spec.unread) body << QStringLiteral("未读");
  body << records::enterpriseObjectName(workbench, map) << records::enterpriseDate(json::find(map, "occurredAt"));
  if (!text(map, "actorName").isEmpty()) body << text(map, "actorName");
  // Empty parts go before joining, so no separator stands alone: without an object name an unread
  // entry reads 未读, date and person.
  body.removeAll(QString());
  spec.body = body.join(QStringLiteral(" · "));
  // A maintenance entry without a status counts as completed and gets the green badge. A record
  // without one keeps an empty state, which leads to 状态待确认 in amber.
  const QString status = json::find(map, "status") ? text(map, "status") : (row.maintenance ? QStringLiteral("completed") : QString());
  spec.state = status;
  // The first match gives the words: automatic state, draft, abnormality, maintenance, then the
  // plain status. The colour still comes from the status, so a submitted record with an
  // abnormality reads 含异常 on blue.
  if (const std::optional<QString> automatic = records::automaticRecordStateLabel(&map)) {
    spec.stateLabel = *automatic;
  } else if (status == u"draft") {
    spec.stateLabel = QStringLiteral("草稿 · 继续填写");
  } else if (flag(map, "hasAbnormality")) {
    spec.stateLabel = QStringLiteral("含异常");
  } else if (row.maintenance) {
    spec.stateLabel = QStringLiteral("维护保养");
  } else {
    spec.stateLabel = status == u"submitted"                          ? QStringLiteral("已提交")
                      : status == u"completed" || status == u"closed" ? kit::texts::done()
                      : status == u"cancelled"                        ? kit::texts::cancelled()
                                                                      : QStringLiteral("状态待确认");
  }
  // Made without a parent; BoardItem takes it over. Maintenance entries get no such control.
  if (!row.maintenance && m_inputs.recordActionsBuilder) spec.trailing = m_inputs.recordActionsBuilder(map, nullptr);
  // Entries and records open through different callbacks. If the chosen one is empty, the row gets
  // no tap action.
  const auto open = row.maintenance ? m_inputs.onOpenEntry : m_inputs.onOpenRecord;
  if (open) spec.onTap = [open, map] { open(map); };
  return new BoardItem(std::move(spec), parent);
}

QWidget *EnterpriseBoardWorkspace::periodRow(const BoardRow &row, QWidget *parent) {
  const work::EnterpriseWorkbench &workbench = bench();
  const Json &period = row.row;
  const QString id = text(period, "id");
  // The expanded state is stored under this key outside the widgets, because the tap rebuilds the
  // board and the row with it.
  const QString expandKey = QStringLiteral("period-expand-") + id;
  QStringList titleParts;
  if (!text(period, "outletName").isEmpty()) titleParts << text(period, "outletName");
  titleParts << records::enterpriseObjectName(workbench, period);
  titleParts.removeAll(QString());
  // A set, so repeated ids count once and nulls not at all: "a", "a", null and "b" give 2 records.
  QSet<QString> ids;
  if (const Json *list = json::find(period, "recordIds"); list && list->is_array()) {
    for (const Json &value : *list) {
      if (!value.is_null()) ids.insert(json::textOf(value));
    }
  }
  const QString review = text(period, "reviewState");
  // A missing or unknown review state reads as still to be verified; only "not_required" leaves
  // the part out.
  const QString suffix = review == u"not_required" ? QString() : review == u"reviewed" ? QStringLiteral(" · 已核实") : QStringLiteral(" · 记录待核实");
  const QString subtitle = text(period, "period") + QStringLiteral(" · %1份记录").arg(ids.size()) + suffix;

  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const bool expanded = kit::ViewStateStore::shared().value(expandKey).toBool();
  ItemSpec spec;
  spec.icon = kit::Icon::Calendar;
  spec.title = titleParts.join(QStringLiteral(" · "));
  spec.body = subtitle;
  spec.noBadge = true;
  const QPointer<EnterpriseBoardWorkspace> self(this);
  // Holds the state this row was built with and stores the opposite. The rebuild waits for the
  // next turn of the event loop, since it replaces the button whose click is being handled.
  spec.onTap = [self, expandKey, expanded] {
    if (!self) return;
    kit::ViewStateStore::shared().setValue(expandKey, !expanded);
    QTimer::singleShot(0, self, [self] {
      if (self) self->build();
    });
  };
  auto *header = new BoardItem(std::move(spec), box);
  header->setObjectName(QStringLiteral("period-header-") + id);
  // This row unfolds instead of leading to another page, so its chevron points up or down.
  if (auto *chevron = header->findChild<QLabel *>(QStringLiteral("board-row-chevron"))) chevron->setText(expanded ? QStringLiteral("▴") : QStringLiteral("▾"));
  column->addWidget(header);
  // Collapsed: the records are not looked up and no buttons are made for them.
  if (!expanded) return box;
  auto *details = new QWidget(box);
  details->setObjectName(QStringLiteral("period-details-") + id);
  auto *list = new QVBoxLayout(details);
  list->setContentsMargins(kit::tokens::kEnterpriseBoardWorkspaceListMarginLeft, 0, 0, kit::tokens::kSpace8);
  list->setSpacing(kit::tokens::kSpace2);
  int listed = 0;
  // Only records among the recent ones can be listed, in their order there. Ids are compared as
  // text, in the same form in which the set was filled.
  for (const Json &record : workbench.recentRecords()) {
    if (!ids.contains(text(record, "id"))) continue;
    ++listed;
    auto *button = new QPushButton(details);
    button->setFlat(true);
    button->setObjectName(QStringLiteral("period-record-") + text(record, "id"));
    button->setText(work::enterpriseRecordTitle(record) + QStringLiteral("  ") + records::enterpriseDate(json::find(record, "occurredAt")) +
                    QStringLiteral("  ›"));
    button->setStyleSheet(QStringLiteral("text-align:left;"));
    // The record is copied, as the reference of the loop must not be used after the click handler
    // is stored.
    connect(button, &QPushButton::clicked, this, [open = m_inputs.onOpenRecord, record] {
      if (open) open(record);
    });
    list->addWidget(button);
  }
  const bool canReview = flag(period, "canReview");
  // Offered when records are not listed here or the user may review. With five ids and three found
  // the button leads to the rest; with all found it appears only for a reviewer.
  if ((listed != ids.size() || canReview) && m_inputs.onReviewPeriod) {
    auto *review = new kit::Button(canReview ? QStringLiteral("查看与核实记录") : QStringLiteral("查看完整记录"), kit::ButtonVariant::Text, details);
    review->setObjectName(QStringLiteral("period-review-") + id);
    connect(review, &QPushButton::clicked, this, [open = m_inputs.onReviewPeriod, period] { open(period); });
    auto *line = new QHBoxLayout;
    line->addWidget(review);
    line->addStretch(1);
    list->addLayout(line);
  }
  column->addWidget(details);
  return box;
}

// --- Pages of their own.

void EnterpriseBoardWorkspace::select(int section, std::optional<QString> scope, std::optional<QString> status) {
  // Copies the inputs, so the new page keeps the same callbacks and changes only where it starts.
  EnterpriseBoardInputs inputs = m_inputs;
  // The page remembers whose data it was opened for and compares this key each time the live data
  // changes.
  inputs.identityKey = m_live->identityKey();
  inputs.standalone = true;
  // Has to be off, since reset() would otherwise force section 1 whatever was asked.
  inputs.proxyView = false;
  inputs.initialSection = section;
  // An omitted scope or status is taken from the current board; select(2) passes on both.
  inputs.initialScope = scope.value_or(m_memory->scope);
  inputs.initialStatus = status.value_or(m_memory->status);
  const std::shared_ptr<BoardLiveData> live = m_live;
  // The overview, or the whole board, may be made anew while the page is open (another width), so
  // the control that opened it is found again by its key, under the board of the same name.
  const QWidget *focused = QApplication::focusWidget();
  // Empty when the focus is outside the board; then none is given back later.
  const QString openerKey = focused && isAncestorOf(focused) ? focused->objectName() : QString();
  QWidget *home = window();
  // The focus is later looked for under this widget and not under the board, because the board may
  // have been replaced by then.
  if (const kit::Route *route = kit::Route::of(this); route && route->widget()) home = route->widget();
  // The lambda captures nothing and takes all it needs as parameters. Parameters are kept in the
  // coroutine's frame, while captures would be gone with the temporary lambda at the first
  // suspension.
  async::runDetached(lcWork, [](QPointer<QWidget> opener, EnterpriseBoardInputs inputs, std::shared_ptr<BoardLiveData> live,
                                QPointer<QWidget> home, QString boardName, QString openerKey) -> QCoro::Task<> {
    if (!opener) co_return;
    (void)co_await business::openBusinessDetailSurface(opener, [inputs, live]() -> QWidget * { return new EnterpriseBoardPage(inputs, live); });
    // Runs after the opened page has closed. The widgets may be gone by now, which the guarded
    // pointers show.
    if (!home || openerKey.isEmpty()) co_return;
    const auto giveBack = [opener, home, boardName, openerKey] {
      // Leaves the focus alone when the page is hidden or its window is not the active one.
      if (!home || !home->isVisible() || !home->window()->isActiveWindow()) return;
      // A board without a name can only be the opener itself. A named one is searched for, and the
      // last visible match is taken.
      QWidget *board = boardName.isEmpty() ? opener.data() : nullptr;
      for (QWidget *candidate : boardName.isEmpty() ? QList<QWidget *>() : home->findChildren<QWidget *>(boardName)) {
        if (candidate->isVisible()) board = candidate;
      }
      if (!board) return;
      const QWidget *now = QApplication::focusWidget();
      // The focus is already where it should be, for example after the first of the two calls.
      if (now && now->objectName() == openerKey && board->isAncestorOf(now)) return;
      // Only while the focus is on this page: a pop-up opened meanwhile keeps it.
      if (now && !home->isAncestorOf(now)) return;
      kit::returnFocusToOpener(board, openerKey);
    };
    giveBack();
    // Again after a deferred rebuild of the overview, if one was still posted.
    QTimer::singleShot(0, home, giveBack);
  }(QPointer<QWidget>(this), std::move(inputs), live, QPointer<QWidget>(home), objectName(), openerKey));
}

EnterpriseBoardPage::EnterpriseBoardPage(EnterpriseBoardInputs inputs, std::shared_ptr<BoardLiveData> live, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_live(std::move(live)) {
  setObjectName(QStringLiteral("board-page-%1").arg(m_inputs.initialSection));
  // A child widget does not paint its background by default, and what lies beneath the page would
  // show through.
  setAutoFillBackground(true);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("board-page-bar"));
  auto *back = new shell::AppBarBackActionButton(bar);
  back->setObjectName(QStringLiteral("board-back"));
  bar->setLeading(back);
  column->addWidget(bar);
  // Each change of the live data replaces the shown board; the connection ends with the page.
  connect(m_live.get(), &BoardLiveData::changed, this, &EnterpriseBoardPage::rebuild);
  rebuild();
}

void EnterpriseBoardPage::rebuild() {
  QWidget *old = m_shown;
  // Checked before any board is made, so a page opened for one user does not show the data of the
  // next. Without a workbench the same notice appears.
  if (m_live->identityKey() != m_inputs.identityKey || !m_live->workbench()) {
    auto *text = label(QString::fromUtf16(EnterpriseBoardWorkspace::kIdentityChangedText), this, QStringLiteral("board-identity-changed"));
    text->setAlignment(Qt::AlignCenter);
    m_shown = text;
  } else {
    // The same memory goes into each board made here, so new data does not reset the status, the
    // search or the page.
    auto *board = new EnterpriseBoardWorkspace(m_inputs, m_live, m_memory, this);
    m_shown = board;
  }
  layout()->addWidget(m_shown);
  // The stretch belongs to the widget's place in the layout, so each new one needs it to fill the
  // height under the bar.
  static_cast<QVBoxLayout *>(layout())->setStretchFactor(m_shown, 1);
  kit::discardWidget(old);
  auto *bar = findChild<shell::VeltroAppBar *>(QStringLiteral("board-page-bar"));
  // Null when the notice is shown, and the bar then has no title.
  auto *board = qobject_cast<EnterpriseBoardWorkspace *>(m_shown);
  bar->setTitle(board ? board->sectionTitle() : QString());
}

}  // namespace veltro::workspace
