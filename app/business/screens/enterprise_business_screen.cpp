/*
 * Shows the daily business page of one context and opens the detail views and editors that belong
 * to it. A state object holds the data and the filters. Its change signals queue a rebuild that
 * throws away the page body and builds it again from that state, so widgets here keep no data of
 * their own. Clicks go back into the state or start a coroutine that opens a surface, waits until
 * it closes, checks that the page still exists and then usually reloads. What must outlive a
 * rebuild sits elsewhere: open panels in the shared view state store, the layout view and the
 * upload panel as widgets that are lifted out before the teardown.
 */
#include "business/screens/enterprise_business_screen.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/crypto.h"
#include "records/models/enterprise_business_rows.h"
#include "work/models/enterprise_rows.h"
#include "business/screens/enterprise_business_entry_screen.h"
#include "work/services/enterprise_work_service.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "archive/widgets/inspection_archive_picker.h"
#include "business/widgets/business_archive_picker.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/operation_reports420_view.h"
#include "kit/keyboard.h"
#include "kit/app_inline_search.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_business_upload.h"
#include "business/widgets/enterprise_device_runtime_detail.h"
#include "business/widgets/enterprise_monitoring_detail.h"
#include "business/widgets/enterprise_monitoring_workspace.h"
#include "business/widgets/enterprise_object_picker.h"
#include "business/widgets/enterprise_operation_records_workspace.h"
#include "business/widgets/enterprise_resource_visibility.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/model_row_view.h"
#include "kit/app_style.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "shell/widgets/record_scroll_to_top.h"
#include "shell/widgets/work_business_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

namespace {

// Off by default at debug level in a normal Qt setup, so the reason a page could not be built has
// to be switched on through the logging rules.
Q_LOGGING_CATEGORY(lcBusinessScreen, "veltro.business.screen")

QString text(const Json &row, std::string_view key) { return work::textForm(row, key); }
// Lenient access to an entry's fields: a value that enterpriseMap rejects by throwing becomes an
// empty object, so one malformed entry still gets a preview row or a place in the waste timeline.
// The detail cards call enterpriseMap directly instead and let the exception reach their caller,
// which shows an error text.
Json fieldsOf(const Json &entry) {
  try {
    return work::enterpriseMap(json::find(entry, "fields"));
  } catch (const std::exception &) {
    return Json::object();
  }
}
// Gives a list row its model key. A row without an id is keyed by position, so the third such row
// in a list becomes "#2"; that key stays with the position and not with the data when the order
// changes.
QString rowKey(const Json &row, int index) {
  const QString id = text(row, "id");
  return id.isEmpty() ? QStringLiteral("#%1").arg(index) : id;
}

// Makes a wrapping label without a parent; the layout it is added to takes ownership. The format
// is fixed to plain text because the values come from records, where a stray tag would otherwise
// be read as rich text. A pixelSize of 0 keeps the inherited font size.
QLabel *makeLabel(const QString &value, const QString &name = {}, bool muted = false, int pixelSize = 0) {
  auto *label = new QLabel(value);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  if (!name.isEmpty()) label->setObjectName(name);
  if (muted) label->setForegroundRole(QPalette::PlaceholderText);
  if (pixelSize > 0) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
  }
  return label;
}

// The weight arrives as an int so that callers can pass a QFont constant directly. The size is
// left alone, so a caller that wants larger bold text has to change the font afterwards, as
// responsibilityLine does.
QLabel *boldLabel(const QString &value, const QString &name = {}, int weight = QFont::DemiBold) {
  QLabel *label = makeLabel(value, name);
  QFont font = label->font();
  font.setWeight(static_cast<QFont::Weight>(weight));
  label->setFont(font);
  return label;
}

// Returns a parentless box and hands its layout out through the second argument, so the caller can
// go on filling it after the box has been placed. Margins are zero because these boxes are nested,
// and margins of their own would add up at every level.
QWidget *column(int spacing, QVBoxLayout **out = nullptr) {
  auto *widget = new QWidget;
  auto *layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  if (out) *out = layout;
  return widget;
}

// A row that opens something: pointer release, Enter or Space.
class PressableRow : public QFrame {
 public:
  // Strong focus is what lets Tab reach the row; without it the Enter and Space handling below
  // would not receive any keys, since a plain frame takes no focus.
  PressableRow(std::function<void()> onPress, QWidget *parent = nullptr) : QFrame(parent), m_onPress(std::move(onPress)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::StyledPanel);
  }
  // An empty callback is allowed and makes the row inert. The callback has to leave the row alive,
  // because the mouse handler still calls its base class afterwards; page rebuilds meet this by
  // running from a later event or by using deleteLater.
  void press() {
    if (m_onPress) m_onPress();
  }

 protected:
  void mousePressEvent(QMouseEvent *event) override {
    // Assigned on every press, not just set: pressing the right button while the left one is held
    // clears the flag, and the following left release then does nothing.
    m_pressed = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    // Only a press that began here: a release left over from the page before does nothing.
    const bool pressed = std::exchange(m_pressed, false);
    // The position test lets the user cancel by dragging off the row before letting go.
    if (pressed && event->button() == Qt::LeftButton && rect().contains(event->pos())) press();
    QFrame::mouseReleaseEvent(event);
  }
  void keyPressEvent(QKeyEvent *event) override {
    // Returning without the base call leaves the key event accepted, so it ends here and does not
    // travel on to the page around the row.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
      press();
      return;
    }
    QFrame::keyPressEvent(event);
  }

 private:
  std::function<void()> m_onPress;
  bool m_pressed = false;
};

// The rounded panel behind the domain tabs.
class RoundedPanel : public QWidget {
 protected:
  // The colour is read from the theme at paint time and not stored, so a repaint after a theme
  // change picks up the new one.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit::Theme::current().colors().surfaceContainerLow);
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
  }
};

// One line of a business list: title, subtitle, status and what the row is about.
struct BusinessLine {
  // Identity of the line within its model, built by the caller. Callers whose rows can share a
  // source add the position to it, since the source id alone would not be unique.
  QString key;
  QString title;
  QString subtitle;
  // Mostly the text of the status badge. The source list uses it differently: there it carries the
  // title of the view that the row opens.
  QString status;
  // Marks the line as needing attention: a reminder that is due, or a file whose name could not be
  // read.
  bool warning = false;
  // The data behind the line, which the row factories need to open it. For file lines it is just
  // the numeric id.
  Json row;
  // Equality covers the source row as well as the visible texts, so two lines that read the same
  // but stand for changed data count as different.
  friend bool operator==(const BusinessLine &a, const BusinessLine &b) {
    return a.key == b.key && a.title == b.title && a.subtitle == b.subtitle && a.status == b.status &&
           a.warning == b.warning && a.row == b.row;
  }
};

class BusinessLineModel : public kit::KeyedListModel<BusinessLine> {
 public:
  // Tells the keyed base model to identify lines by their key and not by their position.
  explicit BusinessLineModel(QObject *parent = nullptr)
      : KeyedListModel<BusinessLine>([](const BusinessLine &line) { return line.key; }, parent) {}
  // Serves the texts for accessibility and tooltips; the row widgets on this page do not go
  // through these roles but read the whole line with entry(). Other roles fall through to the base
  // model.
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override {
    // The list is flat, so an index with a parent is refused along with an invalid one before its
    // row number is used to look up an entry.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const BusinessLine &line = entry(index.row());
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return line.title;
      case Qt::ToolTipRole:
        return line.subtitle;
      case Qt::UserRole:
        return line.status;
      default:
        return KeyedListModel::data(index, role);
    }
  }
};

// Has two wordings for the same result: short ones for the list preview and fuller ones for the
// detail card. They also treat unknown values differently: "paused" would read as "已记录" in a
// preview but appear as "paused" on the card. An empty result behaves the same way, which is why
// the card tests for it before calling.
QString resultLabel(const QString &result, bool preview) {
  if (result == QLatin1String("completed")) return kit::texts::done();
  if (result == QLatin1String("needs_follow_up")) return preview ? QStringLiteral("待跟进") : QStringLiteral("需要跟进");
  if (result == QLatin1String("not_completed")) return preview ? QStringLiteral("未完成") : QStringLiteral("尚未完成");
  return preview ? QStringLiteral("已记录") : result;
}

// Drops empty parts before joining, so absent values leave no doubled separator: "A", "" and "B"
// give "A · B". A part made of blanks counts as present, hence the trimmed() calls where parts
// come from free text.
QString joined(const QStringList &parts, const QString &separator = QStringLiteral(" · ")) {
  QStringList kept;
  for (const QString &part : parts) {
    if (!part.isEmpty()) kept << part;
  }
  return kept.join(separator);
}

// Falls back in steps: the entry's own title, then the label of its kind, then a general word, so
// a row is not left without a heading.
QString entryTitle(const Json &entry) {
  if (const std::optional<QString> title = work::textForm(work::presentValue(entry, "title"))) return *title;
  return businessEntryKindLabel(text(entry, "kind")).value_or(QStringLiteral("业务记录"));
}

// The material view: a title bar, and a body rebuilt whenever names or the workbench change.
class MaterialViewPage : public QWidget {
 public:
  // The content function is called anew for every rebuild and must return a fresh widget each
  // time, because the scroll area deletes the previous body together with everything in it. It may
  // return null, which leaves the body blank.
  MaterialViewPage(const QString &title, EnterpriseBusinessPageState *state, std::function<QWidget *()> content)
      : m_state(state), m_content(std::move(content)) {
    setObjectName(QStringLiteral("material-view"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget(this);
    auto *barLine = new QHBoxLayout(bar);
    barLine->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace16,
                                kit::tokens::kSpace8);
    auto *back = new kit::Button(QString(), kit::ButtonVariant::Icon, bar);
    back->setObjectName(QStringLiteral("material-view-back"));
    back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, palette().color(QPalette::WindowText), 20));
    back->setToolTip(kit::texts::back());
    back->setAccessibleName(kit::texts::back());
    connect(back, &QPushButton::clicked, this, [this] { leave(); });
    barLine->addWidget(back);
    barLine->addWidget(boldLabel(title, QStringLiteral("material-view-title")), 1);
    root->addWidget(bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("material-view-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(m_scroll, 1);
    // The pointer can already be null if the screen that owns the state went away before this page
    // was made; the page then simply shows the not-current text from its first rebuild.
    if (m_state) {
      connect(m_state, &EnterpriseBusinessPageState::namesChanged, this, [this] { scheduleRebuild(); });
    }
    rebuild();
  }

  // Inside a detail host, going back is the host's business, since it may have a view underneath
  // to return to; without a host the page removes itself. The back button and both keyboard
  // shortcuts come through here.
  void leave() {
    if (BusinessDetailHost *host = BusinessDetailHost::of(this)) {
      host->back();
    } else {
      popBusinessPage(this);
    }
  }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    // The modifier test is an equality, so Alt+Left goes back while Ctrl+Alt+Left is passed on to
    // the base class.
    if (event->key() == Qt::Key_Escape || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
      leave();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  // Folds a burst of name changes into one rebuild. The flag is cleared before rebuild() runs, so
  // a change reported during the rebuild queues another pass and is not lost. With the page as the
  // timer's context, a queued pass is dropped when the page is destroyed.
  void scheduleRebuild() {
    if (m_pending) return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
      m_pending = false;
      rebuild();
    });
  }
  // Builds a complete new body and swaps it in. The scroll offset has to be read first, because it
  // belongs to the old content and is put back after the swap; the scroll bar limits it to the new
  // range if the content became shorter.
  void rebuild() {
    const int offset = m_scroll->verticalScrollBar()->value();
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("material-view-body"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16,
                               kit::tokens::kSpace24);
    // The content function runs only past this test, and the card builders behind it depend on
    // that: they dereference the workbench without checking. The state belongs to the screen, so
    // its disappearance also means that the screen which would build the content is gone.
    if (!m_state || !m_state->_current() || !m_state->_workbench()) {
      QLabel *gone = makeLabel(QString::fromUtf16(EnterpriseBusinessPageState::kNotCurrentText), QStringLiteral("material-view-not-current"));
      gone->setAlignment(Qt::AlignCenter);
      layout->addWidget(gone, 1);
    } else {
      QWidget *content = nullptr;
      // The card builders throw on an entry whose fields are not in the expected form. The
      // exception is turned into a text here so that the page keeps its title bar and its way
      // back.
      try {
        content = m_content ? m_content() : nullptr;
      } catch (const std::exception &) {
        content = makeLabel(QString::fromUtf16(work::kBusinessObjectFormatText), QStringLiteral("material-view-format"));
      }
      if (content) layout->addWidget(content);
      layout->addStretch(1);
    }
    // QScrollArea deletes the widget it held before, which is how the old body is released.
    m_scroll->setWidget(body);
    m_scroll->verticalScrollBar()->setValue(offset);
  }

  // Not owned. The page lives in a detail surface and can outlast the screen, so the pointer is
  // guarded and tested on each rebuild.
  QPointer<EnterpriseBusinessPageState> m_state;
  std::function<QWidget *()> m_content;
  QScrollArea *m_scroll = nullptr;
  bool m_pending = false;
};

}  // namespace

// The order in here matters: the state is made first because rebuild() and the signal connections
// use it, and the frame, body and scroll area have to exist before the first rebuild, which
// measures the scroll position and clears the body's layout.
EnterpriseBusinessScreen::EnterpriseBusinessScreen(EnterpriseBusinessParameters parameters, EnterpriseBusinessRequest request,
                                                   EnterpriseBusinessOpeners openers, QWidget *parent)
    : QWidget(parent), m_parameters(std::move(parameters)), m_openers(std::move(openers)) {
  setObjectName(QStringLiteral("business-page"));
  setFocusPolicy(Qt::StrongFocus);
  EnterpriseBusinessPageInputs inputs;
  inputs.service = m_parameters.service;
  inputs.contextId = m_parameters.contextId;
  inputs.isCurrent = m_parameters.isCurrent;
  inputs.onMaterialMetadata = m_parameters.onMaterialMetadata;
  inputs.onMaterialSnapshot = m_parameters.onMaterialSnapshot;
  m_state = std::make_unique<EnterpriseBusinessPageState>(std::move(inputs), std::move(request));
  const QColor surface = kit::Theme::current().colors().surface;
  // Applies the work theme when the current surface colour is light or undefined. A surface of
  // lightness 0.95 gets it, one of 0.1 does not, so a dark theme keeps its own colours on this
  // page.
  if (!surface.isValid() || surface.lightnessF() >= 0.5) kit::applyThemeTo(this, shell::workBusinessTheme(kit::Theme::current()));

  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  // Shares the root layout with the scrolling part. Both have stretch 1, and rebuildContent shows
  // exactly one of them, so whichever is visible fills the page.
  m_notCurrent = makeLabel(QString::fromUtf16(EnterpriseBusinessPageState::kNotCurrentText), QStringLiteral("business-not-current"));
  m_notCurrent->setAlignment(Qt::AlignCenter);
  m_notCurrent->hide();
  root->addWidget(m_notCurrent, 1);
  m_scroll = new QScrollArea;
  m_scroll->setObjectName(QStringLiteral("business-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_frame = new QWidget;
  m_frame->setObjectName(QStringLiteral("business-frame"));
  auto *frameLine = new QHBoxLayout(m_frame);
  frameLine->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                                kit::tokens::kSpace24);
  // The stretches on both sides take the width that is left once the body has reached its maximum,
  // which keeps it in the middle of a wide window.
  frameLine->addStretch(0);
  m_body = new QWidget(m_frame);
  m_body->setMaximumWidth(kMaxContentWidth);
  auto *bodyColumn = new QVBoxLayout(m_body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  frameLine->addWidget(m_body, 1, Qt::AlignTop);
  frameLine->addStretch(0);
  m_scroll->setWidget(m_frame);
  // The wrapper goes into the layout in place of the scroll area itself, so showing, hiding and
  // deleting are done on the wrapper from here on.
  m_scrollTop = new shell::RecordScrollToTop(m_scroll, false, this);
  root->addWidget(m_scrollTop, 1);
  // The context id is part of the key, so the pages of two contexts remember their scroll
  // positions separately.
  kit::ViewStateStore::shared().bindScrollPosition(m_scroll, QStringLiteral("enterprise-business-") + m_parameters.contextId);

  // A view made by the caller is adopted by the body and from then on lives as long as this page.
  // It stays hidden until the layout domain has been visited, which buildContent checks.
  if (m_parameters.layoutView) {
    m_layoutView = m_parameters.layoutView;
    m_layoutView->setParent(m_body);
    m_layoutView->hide();
  }

  connect(m_state.get(), &EnterpriseBusinessPageState::changed, this, &EnterpriseBusinessScreen::scheduleRebuild);
  connect(m_state.get(), &EnterpriseBusinessPageState::namesChanged, this, &EnterpriseBusinessScreen::scheduleRebuild);
  // The position is set twice. The immediate call makes a rebuild that is still waiting read
  // offset 0 as the place to keep; the delayed one runs after a restore of the old offset that a
  // finished rebuild may already have queued, and so has the last word.
  connect(m_state.get(), &EnterpriseBusinessPageState::scrollToTopRequested, this, [this] {
    m_scroll->verticalScrollBar()->setValue(0);
    QTimer::singleShot(0, this, [this] { m_scroll->verticalScrollBar()->setValue(0); });
  });
  // The caller connects the notification with this page as receiver, so the raw capture of this is
  // tied to the receiver's lifetime.
  if (m_parameters.identity) {
    m_parameters.identity(this, [this] { m_state->identityChanged(); });
  }
  if (m_parameters.refresh) {
    // An outside refresh is ignored once the page no longer belongs to the current context.
    m_parameters.refresh(this, [this] {
      if (current()) async::runDetached(m_state->_load());
    });
  }
  // The page is built once before the load begins, so it has its frame and tabs from the start;
  // the results then arrive through the change signals connected above.
  rebuild();
  async::runDetached(m_state->_load());
}

EnterpriseBusinessScreen::~EnterpriseBusinessScreen() {
  // The views call the state from their slots: they go while it still exists.
  m_life.next();
  // Members are destroyed before the QWidget base deletes its children, so without this explicit
  // delete the child widgets would still be around after m_state is gone. The scroll area goes
  // together with its wrapper, and for that reason its pointer is cleared too.
  delete m_scrollTop;
  m_scrollTop = nullptr;
  m_scroll = nullptr;
}

bool EnterpriseBusinessScreen::current() const { return m_state->_current(); }

void EnterpriseBusinessScreen::setRequest(EnterpriseBusinessRequest request) { m_state->setRequest(std::move(request)); }

// Several change signals in one event lead to a single rebuild. The flag is tested again when the
// timer fires, because rebuildNow() may have built the page in the meantime and cleared it; the
// queued pass then has nothing to do.
void EnterpriseBusinessScreen::scheduleRebuild() {
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  QTimer::singleShot(0, this, [this] {
    if (m_rebuildPending) rebuild();
  });
}

// Builds at once for callers that cannot wait for the event loop. It also clears the pending flag
// on the way, so a rebuild queued earlier is skipped.
void EnterpriseBusinessScreen::rebuildNow() { rebuild(); }

// Gives 24 from kWideFrom pixels upwards and 16 below it, which leaves narrow windows more room
// for content.
int EnterpriseBusinessScreen::margin() const { return width() >= kWideFrom ? 24 : 16; }

// Only the frame margins follow the width. The content is not rebuilt, so resizing keeps focus and
// whatever is typed in a search field.
void EnterpriseBusinessScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const int gap = margin();
  m_frame->layout()->setContentsMargins(gap, gap, gap, gap);
}

// Openers receive a guarded pointer as the widget to open from; it reads as null if the page is
// destroyed while they are working. The cast is needed because the method is const while QPointer
// wants a mutable widget.
QPointer<QWidget> EnterpriseBusinessScreen::surfaceFrom() const { return QPointer<QWidget>(const_cast<EnterpriseBusinessScreen *>(this)); }

// Used after an editor has closed. The page may have lost its context while the editor was open,
// and then there is nothing left to refresh.
QCoro::Task<> EnterpriseBusinessScreen::reloadIfCurrent() {
  if (current()) co_await m_state->_load();
}

void EnterpriseBusinessScreen::rebuild() {
  // A reload after a surface closed builds the page again: the focus the surface gave back to its
  // opener ("新建", a row) goes to the new control of that name.
  kit::rebuildKeepingFocus(m_body, [this] { rebuildContent(); });
}

// Tears the body down and builds it again from the state. The method keeps three things across
// that: the scroll offset, the layout view and the upload panel. Keyboard focus is handled by the
// caller, rebuild(), so building through this method directly would lose it.
void EnterpriseBusinessScreen::rebuildContent() {
  // Cleared before building, so a change signalled while the body is being built can queue the
  // next pass.
  m_rebuildPending = false;
  // A rebuild shrinks the content for a moment; the reader's place stays where it was.
  const int offset = m_scroll->verticalScrollBar()->value();
  // The restore waits for the next turn of the event loop, when the new content has been laid out
  // and the scroll range is large enough again. The scroll area is the timer's context, so the
  // restore is dropped if the area is deleted first.
  QTimer::singleShot(0, m_scroll, [scroll = m_scroll, offset] { scroll->verticalScrollBar()->setValue(offset); });
  const bool isCurrent = current();
  m_notCurrent->setVisible(!isCurrent);
  m_scrollTop->setVisible(isCurrent);
  // Only the long operations page offers the button that jumps back to the top.
  m_scrollTop->setCanShow(m_state->_domain() == QLatin1String("operations"));
  // The cast holds because the constructor gives the body a QVBoxLayout and nothing here replaces
  // it.
  auto *layout = static_cast<QVBoxLayout *>(m_body->layout());
  // Both widgets are taken out of the layout before the teardown and stay children of the body.
  // buildContent adds them again, so an upload in progress or the layout view's own state is not
  // lost with a rebuild.
  if (m_layoutView) layout->removeWidget(m_layoutView);
  if (m_upload) layout->removeWidget(m_upload);
  // takeAt hands over the layout item but not the widget, so both are released here. The widgets
  // go through deleteLater because a rebuild may have been started from a slot of one of them;
  // hiding them at once keeps the old content from showing beside the new until the deletion
  // happens.
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      if (widget != m_layoutView && widget != m_upload) widget->deleteLater();
      widget->hide();
    }
    delete item;
  }
  // The tab buttons are being deleted along with the row, and the arrow key handling must not find
  // them any more.
  m_tabs.clear();
  if (!isCurrent) return;
  try {
    // Sections added before an exception stay in place, so the error label appears below whatever
    // could still be built.
    buildContent(layout);
  } catch (const std::exception &error) {
    // A malformed row that slipped through: the page says so and keeps its frame.
    qCDebug(lcBusinessScreen) << "business page not built:" << error.what();
    layout->addWidget(makeLabel(QString::fromUtf16(EnterpriseBusinessPageState::kLoadFailedText), QStringLiteral("business-error")));
  }
  layout->addStretch(1);
}

// Lays the page out from top to bottom and stops early when the rest would have no data: without a
// workbench, with a missing reference, or without a visible domain. The sections after the
// workbench check rely on it and dereference the workbench freely, so new sections that need data
// belong below that point.
void EnterpriseBusinessScreen::buildContent(QVBoxLayout *layout) {
  const EnterpriseBusinessPageState &state = *m_state;
  const EnterpriseBusinessRequest &request = state.request();
  const std::optional<work::EnterpriseWorkbench> &workbench = state._workbench();
  const QStringList visible = state.visibleDomains();
  const QString domain = state._domain();
  layout->setSpacing(kit::tokens::kSpace12);
  // A device history and a reference view are fixed to their subject, so they get no tabs to leave
  // it with.
  if (!request.deviceHistory && !state.referenceMode()) {
    if (QWidget *tabs = dailyHeader(visible)) layout->addWidget(tabs);
  }
  if (!request.deviceHistory && state._responsibility() && workbench) layout->addWidget(responsibilityLine());
  // Progress is shown for the first load alone. During a reload the old workbench is still there,
  // and the page keeps showing it in place of a bar. The range 0 to 0 makes the bar a busy
  // indicator without a percentage.
  if (state._loading() && !workbench) {
    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("business-progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
    layout->addWidget(progress);
  }
  // An error does not end the build: when a reload fails, the message stands above the data of the
  // last successful load.
  if (state._error()) {
    QLabel *error = makeLabel(*state._error(), QStringLiteral("business-error"));
    QPalette palette = error->palette();
    palette.setColor(QPalette::WindowText, kit::Theme::current().colors().error);
    error->setPalette(palette);
    layout->addWidget(error);
  }
  if (m_layoutView) {
    // Once the layout domain has been visited, its view is put back on every rebuild and merely
    // hidden in the other domains, so returning to it finds it as it was left. This comes before
    // the workbench check, so the view does not depend on the load.
    const bool keep = state._visitedDomains().contains(QStringLiteral("layout")) && !state.referenceMode();
    if (keep) {
      layout->addWidget(m_layoutView);
      m_layoutView->setVisible(domain == QLatin1String("layout"));
    } else {
      m_layoutView->hide();
    }
  }
  if (!workbench) return;
  if (state._namesFailed()) layout->addWidget(namesLine());
  // The page was opened for one particular record that the present data does not contain. The
  // lists are left out, because without the record they would show something the user did not ask
  // for.
  if (!state._referenceAvailable()) {
    auto *missing = new EnterpriseSection(QStringLiteral("相关资料不可用"),
                                          makeLabel(QStringLiteral("原条目已不在当前可查看范围，请返回刷新核查结果。")));
    missing->setObjectName(QStringLiteral("business-reference-missing"));
    layout->addWidget(missing);
    return;
  }
  if (!visible.contains(domain)) {
    layout->addWidget(makeLabel(QStringLiteral("当前岗位没有可查看的日常业务"), QStringLiteral("business-no-domain")));
    return;
  }
  if (!state.referenceMode()) {
    if (QWidget *actions = dailyContentActions()) layout->addWidget(actions);
  }
  // Uploading needs a writable request with an upload callback, outside reference views. The
  // operations domain has no upload panel.
  const bool uploadPanel = !request.readOnly && request.onUpload && !state.referenceMode() && domain != QLatin1String("operations");
  if (uploadPanel && m_parameters.auth) {
    // The panel is built for one domain and gets it in its constructor, so a change of tab needs a
    // new one. In the same domain the existing panel is placed again with the work it holds.
    if (!m_upload || m_uploadDomain != domain) {
      if (m_upload) m_upload->deleteLater();
      auto *upload = new EnterpriseBusinessUpload(m_parameters.contextId, domain, businessDomainLabel(domain), m_parameters.auth.data(),
                                                  m_parameters.uploads.data());
      upload->setObjectName(QStringLiteral("business-upload"));
      m_upload = upload;
      m_uploadDomain = domain;
    }
    layout->addWidget(m_upload);
    m_upload->show();
  } else if (m_upload) {
    // The pointer is cleared as well, so the next rebuild does not try to put a panel that is
    // waiting for deletion back into the layout.
    m_upload->deleteLater();
    m_upload = nullptr;
  }
  const QString referenceKind = request.referenceKind.value_or(QString());
  // A reference kind decides before the domain does: a request for a project shows projects
  // whatever the domain is. Otherwise permits lead to the project timeline and facilities to the
  // runtime board, and the remaining domains share the entry list, except layout, whose view was
  // placed above.
  if (referenceKind == QLatin1String("project") || (!state.referenceMode() && domain == QLatin1String("permits"))) {
    layout->addWidget(projects());
  } else if (referenceKind == QLatin1String("asset") || (!state.referenceMode() && domain == QLatin1String("facilities"))) {
    layout->addWidget(assets());
  } else if (domain != QLatin1String("layout")) {
    layout->addWidget(entries());
  }
  if (!state.referenceMode()) {
    // sourceList returns null when there are no sources, and then the section is left out
    // altogether.
    if (QWidget *sources = sourceList()) layout->addWidget(sources);
  }
}

// --- Tabs, filters and the create row.

QWidget *EnterpriseBusinessScreen::dailyHeader(const QStringList &domains) {
  // Needed for more than appearance: with no domains the upper bound of the clamp below would be
  // -1, less than its lower bound, which std::clamp does not allow.
  if (domains.isEmpty()) return nullptr;
  auto *panel = new RoundedPanel;
  panel->setObjectName(QStringLiteral("daily-domain-tabs"));
  auto *panelLine = new QVBoxLayout(panel);
  panelLine->setContentsMargins(kit::tokens::kSpace6, kit::tokens::kSpace6, kit::tokens::kSpace6, kit::tokens::kSpace6);
  auto *row = new QWidget;
  row->setObjectName(QStringLiteral("daily-domain-") + m_state->_domain());
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kit::tokens::kSpace4);
  // indexOf gives -1 for a domain that is not among the visible ones, and the clamp turns that
  // into 0, so some tab is always marked as selected.
  const int selected = std::clamp(static_cast<int>(domains.indexOf(m_state->_domain())), 0, static_cast<int>(domains.size()) - 1);
  for (int i = 0; i < domains.size(); ++i) {
    const QString key = domains.at(i);
    auto *tab = new kit::Button(businessDomainLabel(key), i == selected ? kit::ButtonVariant::Tonal : kit::ButtonVariant::Text, row);
    tab->setObjectName(QStringLiteral("daily-tab-") + key);
    tab->setProperty("selected", i == selected);
    QFont font = tab->font();
    font.setWeight(i == selected ? QFont::Bold : QFont::Medium);
    tab->setFont(font);
    // Left, Right and Enter on a tab are handled by this page in eventFilter and not by the
    // button.
    tab->installEventFilter(this);
    connect(tab, &QPushButton::clicked, this, [this, key] { m_state->_selectDomain(key); });
    line->addWidget(tab);
    // The order in m_tabs is the order on screen, which the arrow keys depend on when they step to
    // the next index.
    m_tabs << tab;
  }
  line->addStretch(1);
  panelLine->addWidget(row);
  return panel;
}

// Keyboard handling for the tab row. The arrows move the focus without choosing a domain; Enter
// then chooses it through the button's normal click. Events from other objects and other keys go
// on to the base class.
bool EnterpriseBusinessScreen::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    const qsizetype at = m_tabs.indexOf(qobject_cast<QWidget *>(watched));
    if (at >= 0) {
      if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) {
        // The ends do not wrap around: with three tabs, Right on the last one computes 3 and is
        // held at 2, so the focus stays.
        const qsizetype next = std::clamp<qsizetype>(at + (key->key() == Qt::Key_Left ? -1 : 1), 0, m_tabs.size() - 1);
        if (QWidget *tab = m_tabs.at(next)) {
          tab->setFocus(Qt::TabFocusReason);
        }
        // Reported as handled even when the focus did not move, because a QAbstractButton has its
        // own arrow navigation that would otherwise run as well.
        return true;
      }
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QAbstractButton *>(watched)) button->click();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// F5 reloads from wherever the focus is on the page, provided the focused child lets the key
// through.
void EnterpriseBusinessScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F5) {
    async::runDetached(m_state->_load());
    return;
  }
  QWidget::keyPressEvent(event);
}

// Builds the filter button with its chips, or returns null for domains that have no such filter.
// The three domains place it differently: monitoring hands it to its workspace, waste puts it in
// the header of the summary section, and disclosure sets it above the list.
QWidget *EnterpriseBusinessScreen::dailyFilters() {
  const QString domain = m_state->_domain();
  if (domain != QLatin1String("monitoring") && domain != QLatin1String("waste") && domain != QLatin1String("disclosure")) {
    return nullptr;
  }
  QVBoxLayout *layout = nullptr;
  QWidget *box = column(4, &layout);
  box->setObjectName(QStringLiteral("daily-filters"));
  auto *button = new kit::AppPopupMenuButton(box);
  button->setObjectName(QStringLiteral("daily-filter-menu"));
  // Drives the dot and the accessible name, so that an active filter is noticeable without opening
  // the menu.
  const bool marked = m_state->_year().has_value() || m_state->_wasteCategory() != QLatin1String("all");
  button->setProperty("marked", marked);
  button->setIcon(kit::Icon::FilterList);
  button->setTooltip(QStringLiteral("筛选记录"));
  button->setAccessibleName(marked ? QStringLiteral("筛选记录（已筛选）") : QStringLiteral("筛选记录"));
  QPointer<EnterpriseBusinessPageState> state(m_state.get());
  // The entries are made from the state at the time the builder runs and not copied in here, so
  // ticks and years match the current filter. The guarded pointer covers a builder that is called
  // after the state is gone; the menu is then empty.
  button->setItemBuilder([state]() {
    QList<kit::AppPopupMenuEntry> items;
    if (!state) return items;
    // The value of each item carries its group as a prefix, "year:", "date:" or "waste:", because
    // a single selected signal serves the whole menu and chooseFilter has only this string to tell
    // the groups apart.
    items << kit::AppPopupMenuEntry::checkedItem(QStringLiteral("year:all"), !state->_year(), QStringLiteral("全部年度"));
    for (const QString &year : state->filterYears()) {
      items << kit::AppPopupMenuEntry::checkedItem(QStringLiteral("year:") + year, state->_year() == year, year + QStringLiteral(" 年"));
    }
    // Only monitoring has a choice of date basis: the year filter can count a report by the day it
    // was issued or by the day of sampling.
    if (state->_domain() == QLatin1String("monitoring")) {
      items << kit::AppPopupMenuEntry{kit::AppPopupMenuEntry::Kind::Divider, {}, {}, {}, false, true, 16, {}};
      items << kit::AppPopupMenuEntry::checkedItem(QStringLiteral("date:issuedAt"), state->_monitoringDateBasis() == QLatin1String("issuedAt"),
                                                   QStringLiteral("签发年度"));
      items << kit::AppPopupMenuEntry::checkedItem(QStringLiteral("date:sampledAt"), state->_monitoringDateBasis() == QLatin1String("sampledAt"),
                                                   QStringLiteral("采样年度"));
    }
    if (state->_domain() == QLatin1String("waste")) {
      items << kit::AppPopupMenuEntry{kit::AppPopupMenuEntry::Kind::Divider, {}, {}, {}, false, true, 16, {}};
      const QString category = state->_wasteCategory();
      items << kit::AppPopupMenuEntry::checkedItem(QStringLiteral("waste:all"), category == QLatin1String("all"), QStringLiteral("全部类别"));
      items << kit::AppPopupMenuEntry::checkedItem(QStringLiteral("waste:hazardous"), category == QLatin1String("hazardous"), QStringLiteral("危险废物"));
      items << kit::AppPopupMenuEntry::checkedItem(QStringLiteral("waste:general"), category == QLatin1String("general"), QStringLiteral("一般固废"));
    }
    return items;
  });
  connect(button, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) { m_state->chooseFilter(value.toString()); });
  auto *buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  if (marked) {
    auto *dot = new QLabel(QStringLiteral("●"), box);
    dot->setObjectName(QStringLiteral("daily-filter-dot"));
    buttonRow->addWidget(dot);
  }
  buttonRow->addWidget(button);
  layout->addLayout(buttonRow);
  // The chips repeat the active filters so that they can be removed one at a time. With year 2024
  // and hazardous waste chosen there are two chips, "2024 年" and "危险废物"; deleting the first sets
  // the year to none, deleting the second sets the category back to "all".
  const bool categoryChip = domain == QLatin1String("waste") && m_state->_wasteCategory() != QLatin1String("all");
  if (m_state->_year() || categoryChip) {
    auto *chips = new QWidget(box);
    chips->setObjectName(QStringLiteral("daily-filter-chips"));
    auto *flow = new kit::FlowLayout(chips, 8, 8);
    if (m_state->_year()) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Input, *m_state->_year() + QStringLiteral(" 年"), chips);
      chip->setObjectName(QStringLiteral("daily-filter-year"));
      connect(chip, &kit::Chip::deleteRequested, this, [this] { m_state->setYear(std::nullopt); });
      flow->addWidget(chip);
    }
    if (categoryChip) {
      const bool hazardous = m_state->_wasteCategory() == QLatin1String("hazardous");
      auto *chip = new kit::Chip(kit::Chip::Kind::Input, hazardous ? QStringLiteral("危险废物") : QStringLiteral("一般固废"), chips);
      chip->setObjectName(QStringLiteral("daily-filter-category"));
      connect(chip, &kit::Chip::deleteRequested, this, [this] { m_state->setWasteCategory(QStringLiteral("all")); });
      flow->addWidget(chip);
    }
    layout->addWidget(chips);
  }
  return box;
}

// Returns null for a user who may not fill in records or before data has arrived, since the
// editors behind these buttons need the workbench.
QWidget *EnterpriseBusinessScreen::dailyContentActions() {
  if (!m_state->_canFill() || !m_state->_workbench()) return nullptr;
  auto *row = new QWidget;
  row->setObjectName(QStringLiteral("daily-action-row"));
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addStretch(1);
  if (m_state->request().onSelfCheck) {
    auto *check = new kit::Button(QStringLiteral("AI自查"), kit::ButtonVariant::Text, row);
    check->setObjectName(QStringLiteral("daily-self-check"));
    check->setIcon(kit::lineIcon(kit::Icon::CheckCircle, palette().color(QPalette::ButtonText), 18));
    // The callback is copied out of the request, so the click does not depend on a request that
    // setRequest may have replaced by then.
    const auto selfCheck = m_state->request().onSelfCheck;
    connect(check, &QPushButton::clicked, this, [selfCheck] { selfCheck(); });
    line->addWidget(check);
  }
  auto *create = new kit::AppPopupMenuButton(row);
  create->setObjectName(QStringLiteral("daily-create"));
  auto *label = new kit::Button(QStringLiteral("新建"), kit::ButtonVariant::Filled);
  label->setIcon(kit::lineIcon(kit::Icon::Add, Qt::white, 18));
  // The visible button is just the face of the menu button around it. It has to let mouse events
  // through and take no focus, otherwise it would swallow the click that should open the menu, and
  // Tab would stop twice.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setFocusPolicy(Qt::NoFocus);
  create->setChild(label);
  create->setTooltip(QStringLiteral("新建"));
  create->setAccessibleName(QStringLiteral("新建"));
  QPointer<EnterpriseBusinessScreen> self(this);
  // Built when the menu asks for it, so the choices follow the current domain and rights.
  create->setItemBuilder([self]() {
    QList<kit::AppPopupMenuEntry> items;
    if (!self) return items;
    for (const auto &[value, text] : self->createItems()) {
      items << kit::AppPopupMenuEntry::item(value, text, {}, QStringLiteral("create-") + value);
    }
    return items;
  });
  connect(create, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) { chooseCreate(value.toString()); });
  line->addWidget(create);
  return row;
}

// Collects what may be created in the current domain. Items whose editor comes from outside appear
// only if the matching opener was supplied; maintenance needs no such test because its editor is
// opened by this page itself. Permits can therefore offer "smart" and "project", while a user who
// is not a manager sees "project" alone.
QList<std::pair<QString, QString>> EnterpriseBusinessScreen::createItems() const {
  QList<std::pair<QString, QString>> items;
  const QString domain = m_state->_domain();
  const bool smart = (domain == QLatin1String("permits") || domain == QLatin1String("monitoring")) && m_state->isManager();
  if (smart && m_openers.smartCreate) items.append({QStringLiteral("smart"), QStringLiteral("智能新建")});
  if (domain == QLatin1String("permits") && m_openers.projectEditor) items.append({QStringLiteral("project"), QStringLiteral("手动新建项目")});
  if (domain == QLatin1String("facilities") && m_openers.assetEditor) items.append({QStringLiteral("asset"), QStringLiteral("新增设施对象")});
  if (domain == QLatin1String("operations")) {
    if (m_openers.operatingRecord) items.append({QStringLiteral("operating"), QStringLiteral("填写运行记录")});
    items.append({QStringLiteral("maintenance"), QStringLiteral("维护保养")});
  }
  // Here the menu value is the entry kind itself, picked by the prefix of the domain. A new kind
  // called "waste_" plus something would show up in the waste menu without any change in this
  // method.
  for (const auto &[kind, label] : businessEntryKindLabels()) {
    const bool offered = (domain == QLatin1String("monitoring") && kind.startsWith(QLatin1String("monitoring_"))) ||
                         (domain == QLatin1String("waste") && kind.startsWith(QLatin1String("waste_"))) ||
                         (domain == QLatin1String("disclosure") && kind == QLatin1String("disclosure_item"));
    if (offered) items.append({kind, label});
  }
  return items;
}

// Four fixed words have a path of their own; any other value, including "maintenance", is taken as
// an entry kind and goes to the entry editor. A new special item therefore needs its branch before
// the last one. Operating records and entries start with the object the page is narrowed to, if
// there is one.
void EnterpriseBusinessScreen::chooseCreate(const QString &value) {
  if (value == QLatin1String("smart")) {
    async::runDetached(_smartCreate());
  } else if (value == QLatin1String("project")) {
    async::runDetached(_editProject());
  } else if (value == QLatin1String("asset")) {
    async::runDetached(_asset());
  } else if (value == QLatin1String("operating")) {
    async::runDetached(_operatingRecord(m_state->_responsibility()));
  } else if (!value.isEmpty()) {
    async::runDetached(_entry(value, std::nullopt, std::nullopt, m_state->_responsibility()));
  }
}

// Dereferences both the workbench and the responsibility; buildContent calls it only when both are
// present.
QWidget *EnterpriseBusinessScreen::responsibilityLine() {
  auto *row = new QWidget;
  row->setObjectName(QStringLiteral("business-responsibility"));
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  QLabel *name = boldLabel(records::enterpriseObjectName(*m_state->_workbench(), *m_state->_responsibility()),
                           QStringLiteral("business-responsibility-name"), QFont::Bold);
  QFont font = name->font();
  font.setPixelSize(18);
  name->setFont(font);
  line->addWidget(name, 1);
  if (m_parameters.onBackToWork) {
    auto *back = new kit::Button(QStringLiteral("返回我的工作"), kit::ButtonVariant::Text, row);
    back->setObjectName(QStringLiteral("business-back-to-work"));
    const auto onBack = m_parameters.onBackToWork;
    connect(back, &QPushButton::clicked, this, [onBack] { onBack(); });
    line->addWidget(back);
  }
  auto *all = new kit::Button(QStringLiteral("全部对象"), kit::ButtonVariant::Outlined, row);
  all->setObjectName(QStringLiteral("business-all-objects"));
  // Removes the narrowing to one object, after which the page covers all objects again and this
  // line is no longer built.
  connect(all, &QPushButton::clicked, this, [this] { m_state->clearResponsibility(); });
  line->addWidget(all);
  return row;
}

// Offers another try for file names that could not be read. The failed ids are asked for at the
// click and not when the line is built, so names that have arrived in between are not requested
// again. The button is disabled while names are loading.
QWidget *EnterpriseBusinessScreen::namesLine() {
  auto *row = new QWidget;
  row->setObjectName(QStringLiteral("business-names-failed"));
  auto *line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(makeLabel(QStringLiteral("原件名称读取失败")), 1);
  auto *retry = new kit::Button(QStringLiteral("重试名称"), kit::ButtonVariant::Text, row);
  retry->setObjectName(QStringLiteral("business-names-retry"));
  retry->setEnabled(!m_state->_namesLoading());
  connect(retry, &QPushButton::clicked, this, [this] { async::runDetached(m_state->_loadMaterialNames(m_state->failedLinkedIds(), true)); });
  line->addWidget(retry);
  return row;
}

// --- The entry list.

QWidget *EnterpriseBusinessScreen::entries() {
  // Chooses between four forms of the list: full cards for a single referenced entry, the
  // operations page with its foldable maintenance part, the monitoring and waste views, and plain
  // preview rows for the rest. Reminders come first in each form except the referenced entry.
  const EnterpriseBusinessPageState &state = *m_state;
  const EnterpriseBusinessRequest &request = state.request();
  const QString domain = state._domain();
  QVBoxLayout *layout = nullptr;
  QWidget *box = column(12, &layout);
  box->setObjectName(QStringLiteral("business-entries"));
  const QList<Json> domainRows = state.domainEntries();
  // A reference to one entry shows the complete card and its sources at once, since the user has
  // already chosen the record and needs neither filters nor a preview.
  if (request.referenceKind == QLatin1String("business_entry") && request.referenceId) {
    for (const Json &entry : domainRows) layout->addWidget(_entryCard(entry));
    for (const Json &source : state._sourceEntries()) layout->addWidget(_sourceCard(source));
    return box;
  }
  const QList<Json> shown = state.shownEntries();
  const QList<Json> reminderRows = state.maintenanceReminders();
  if (!reminderRows.isEmpty()) layout->addWidget(reminders(reminderRows));
  if (request.deviceHistory) layout->addWidget(deviceHistoryFilters());
  const bool operations = domain == QLatin1String("operations") && !state.referenceMode();
  // On the ordinary operations page the running records come first, and the maintenance entries
  // are folded away behind a button with their count. This branch returns, so the code below is
  // reached for operations only within a device history.
  if (operations && !request.deviceHistory) {
    layout->addWidget(operatingRecords());
    if (!shown.isEmpty()) {
      const QString key = QStringLiteral("operations-maintenance420");
      const bool expanded = kit::ViewStateStore::shared().isExpanded(key, false);
      auto *toggle = new kit::Button(QStringLiteral("维护记录 · %1").arg(shown.size()), kit::ButtonVariant::Text);
      toggle->setObjectName(key);
      toggle->setIcon(kit::lineIcon(expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, palette().color(QPalette::ButtonText), 18));
      // The button changes just the stored state and asks for a rebuild, which then creates the
      // previews or leaves them out. While folded, the entries cost no widgets.
      connect(toggle, &QPushButton::clicked, this, [this, key] {
        kit::ViewStateStore::shared().setExpanded(key, !kit::ViewStateStore::shared().isExpanded(key, false));
        scheduleRebuild();
      });
      layout->addWidget(toggle, 0, Qt::AlignLeft);
      if (expanded) {
        for (const Json &entry : shown) layout->addWidget(entryPreview(entry));
      }
    }
    return box;
  }
  if (domain == QLatin1String("disclosure")) {
    if (QWidget *filters = dailyFilters()) layout->addWidget(filters);
  }
  // No return here: monitoring and waste still have something to show without matching entries,
  // such as their summaries or files that have not been assigned.
  if (shown.isEmpty()) {
    QLabel *empty = makeLabel(QStringLiteral("当前范围暂无记录"), QStringLiteral("business-empty"), true);
    empty->setContentsMargins(0, kit::tokens::kSpace20, 0, kit::tokens::kSpace20);
    layout->addWidget(empty);
  }
  if (domain == QLatin1String("monitoring") && !state.referenceMode()) {
    layout->addWidget(monitoringViews(shown));
  } else if (domain == QLatin1String("waste") && !state.referenceMode()) {
    layout->addWidget(wasteTimeline(shown));
    layout->addWidget(wasteSummary());
  } else {
    auto *model = new BusinessLineModel(box);
    QList<BusinessLine> lines;
    // Here the line carries only key, title and data. The remaining texts stay empty because the
    // row factory builds a full preview from the data.
    for (int i = 0; i < shown.size(); ++i) lines.append({rowKey(shown.at(i), i), entryTitle(shown.at(i)), {}, {}, false, shown.at(i)});
    model->setEntries(lines);
    auto *rows = new kit::ModelRowView(model, box);
    rows->setObjectName(QStringLiteral("business-entry-rows"));
    rows->setSpacing(kit::tokens::kSpace12);
    rows->setRowFactory([this, model](const QModelIndex &index, QWidget *) { return entryPreview(model->entry(index.row()).row); });
    layout->addWidget(rows);
  }
  // Reached in a device history, where the running records of the device follow its entries; the
  // ordinary operations page has returned earlier.
  if (operations) layout->addWidget(operatingRecords());
  return box;
}

// One pressable summary of an entry: title, object, up to two lines of content, result and date.
// It reads the fields leniently, so a malformed entry still gets a row; opening that row then
// shows the format text in the detail view.
QWidget *EnterpriseBusinessScreen::entryPreview(const Json &entry) {
  const Json fields = fieldsOf(entry);
  // The entry is captured by value, because the list it came from is a temporary of the build and
  // is gone when the row is pressed.
  auto *card = new PressableRow([this, entry] { async::runDetached(_openEntry(entry)); });
  card->setObjectName(QStringLiteral("entry-preview-") + text(entry, "id"));
  auto *layout = new QVBoxLayout(card);
  layout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  layout->setSpacing(kit::tokens::kSpace4);
  auto *head = new QHBoxLayout;
  head->addWidget(boldLabel(entryTitle(entry)), 1);
  auto *chevron = new QLabel;
  chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, palette().color(QPalette::WindowText), 18).pixmap(18, 18));
  head->addWidget(chevron);
  layout->addLayout(head);
  layout->addWidget(makeLabel(records::enterpriseObjectName(*m_state->_workbench(), entry), {}, true, 12));
  const QString content = text(fields, "content");
  if (!content.trimmed().isEmpty()) {
    QLabel *body = makeLabel(content, QStringLiteral("entry-preview-content"));
    // Limits the text to two lines by height. At a line spacing of 16 pixels that is 32 plus a
    // small slack; longer text is cut off without an ellipsis.
    body->setMaximumHeight(body->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
    layout->addWidget(body);
  }
  auto *status = new QHBoxLayout;
  const QString result = text(fields, "result");
  // Both unfinished results are marked as warnings; an unknown or missing result is not.
  const bool warning = result == QLatin1String("needs_follow_up") || result == QLatin1String("not_completed");
  status->addWidget(new EnterpriseStatus(resultLabel(result, true), warning));
  const Json *occurred = work::presentValue(entry, "occurredAt");
  // A missing date becomes an empty part that joined() drops, so the line then shows just the name
  // of the person.
  status->addWidget(makeLabel(joined({occurred ? records::enterpriseDate(occurred) : QString(), text(fields, "performedByName")}), {}, true, 12), 1);
  layout->addLayout(status);
  return card;
}

// Lists maintenance deadlines, with those already due marked as warnings. Pressing a row does not
// show the record but goes straight to the maintenance editor for the entry that the reminder came
// from.
QWidget *EnterpriseBusinessScreen::reminders(const QList<Json> &rows) {
  QVBoxLayout *layout = nullptr;
  QWidget *body = column(8, &layout);
  auto *model = new BusinessLineModel(body);
  QList<BusinessLine> lines;
  for (int i = 0; i < rows.size(); ++i) {
    const Json &reminder = rows.at(i);
    const bool due = text(reminder, "state") == QLatin1String("due");
    // The position is part of the key because one entry can stand behind more than one reminder.
    lines.append({QStringLiteral("reminder-%1-%2").arg(text(reminder, "entryId")).arg(i), text(reminder, "title"),
                  records::enterpriseDate(work::presentValue(reminder, "dueAt")) + QStringLiteral(" · ") + text(reminder, "basis"),
                  due ? QStringLiteral("已到期") : QStringLiteral("尚未到期"), due, reminder});
  }
  model->setEntries(lines);
  auto *view = new kit::ModelRowView(model, body);
  view->setSpacing(kit::tokens::kSpace8);
  view->setRowFactory([this, model](const QModelIndex &index, QWidget *) -> QWidget * {
    const BusinessLine line = model->entry(index.row());
    const QString entryId = text(line.row, "entryId");
    // The entry is looked up by its id at the press, so the editor gets the present version and
    // not the one from the time of drawing. If the entry is no longer there, the request is
    // read-only or the entry may not be revised, the press has no effect.
    auto *row = new PressableRow([this, entryId] {
      for (const Json &entry : m_state->domainEntries()) {
        if (text(entry, "id") != entryId) continue;
        if (!m_state->request().readOnly && json::toBool(json::find(entry, "canRevise")).value_or(false)) {
          async::runDetached(_entry(QStringLiteral("maintenance"), std::nullopt, entry));
        }
        return;
      }
    });
    row->setObjectName(QStringLiteral("reminder-") + entryId);
    auto *rowLine = new QHBoxLayout(row);
    rowLine->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12,
                                kit::tokens::kSpace8);
    QVBoxLayout *texts = nullptr;
    QWidget *textBox = column(2, &texts);
    texts->addWidget(boldLabel(line.title));
    texts->addWidget(makeLabel(line.subtitle, {}, true, 12));
    rowLine->addWidget(textBox, 1);
    rowLine->addWidget(new EnterpriseStatus(line.status, line.warning));
    return row;
  });
  layout->addWidget(view);
  auto *section = new EnterpriseSection(QStringLiteral("维护期限"), body);
  section->setObjectName(QStringLiteral("operations-deadlines"));
  return section;
}

// Filters for the history of a single device. Two open states are stored under different names:
// "device-history-filters" for the panel as a whole and "device-history-search" for the search
// field in it. Folding the panel thus does not forget that the field was open.
QWidget *EnterpriseBusinessScreen::deviceHistoryFilters() {
  QVBoxLayout *layout = nullptr;
  QWidget *box = column(8, &layout);
  box->setObjectName(QStringLiteral("device-history-filters"));
  const QString key = QStringLiteral("device-history-search");
  const bool open = kit::ViewStateStore::shared().isExpanded(QStringLiteral("device-history-filters"), false);
  auto *toggle = new kit::Button(QStringLiteral("筛选记录"), kit::ButtonVariant::Text, box);
  toggle->setObjectName(QStringLiteral("device-history-toggle"));
  connect(toggle, &QPushButton::clicked, this, [this] {
    kit::ViewStateStore &store = kit::ViewStateStore::shared();
    store.setExpanded(QStringLiteral("device-history-filters"), !store.isExpanded(QStringLiteral("device-history-filters"), false));
    scheduleRebuild();
  });
  layout->addWidget(toggle, 0, Qt::AlignLeft);
  if (!open) return box;
  // The open state is saved with every edit as well as read, so a rebuild keeps the field open.
  auto field = std::make_shared<QPointer<EnterpriseSearchAction>>();
  // The callback needs the widget that is only created by this very statement, so it holds a
  // shared slot that is filled right afterwards. The slot is a guarded pointer: a late call after
  // the field was deleted sees null and goes by the query alone.
  auto *search = new EnterpriseSearchAction(m_state->_query(), QStringLiteral("查找当前设备记录"), [this, key, field](const QString &query) {
    m_state->setQuery(query);
    kit::ViewStateStore::shared().setExpanded(key, !query.trimmed().isEmpty() || (*field && (*field)->isOpen()));
  }, box);
  *field = search;
  search->setObjectName(QStringLiteral("device-history-search"));
  // Setting the query can rebuild the page and replace this field; opening the new one again lets
  // the user go on typing.
  if (kit::ViewStateStore::shared().isExpanded(key, false)) search->setOpen(true);
  layout->addWidget(search);
  auto *chips = new QWidget(box);
  chips->setObjectName(QStringLiteral("device-history-years"));
  auto *flow = new kit::FlowLayout(chips, 8, 8);
  auto *all = new kit::Chip(kit::Chip::Kind::Choice, QStringLiteral("全部年度"), chips);
  all->setObjectName(QStringLiteral("history-year-all"));
  // No chosen year means every year, so this chip and the year chips below exclude each other by
  // reading the same value.
  all->setSelected(!m_state->_year());
  connect(all, &QAbstractButton::clicked, this, [this] { m_state->setYear(std::nullopt); });
  flow->addWidget(all);
  for (const QString &year : m_state->pageYears()) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, year + QStringLiteral(" 年"), chips);
    chip->setObjectName(QStringLiteral("history-year-") + year);
    chip->setSelected(m_state->_year() == year);
    connect(chip, &QAbstractButton::clicked, this, [this, year] { m_state->setYear(year); });
    flow->addWidget(chip);
  }
  layout->addWidget(chips);
  return box;
}

// Wraps the records of the state in the shared workspace widget. Search is switched off because
// the page around it brings its own filters where it has any.
QWidget *EnterpriseBusinessScreen::operatingRecords() {
  EnterpriseOperationRecordsWorkspaceOptions options;
  QPointer<EnterpriseBusinessScreen> self(this);
  // The callbacks go through a guarded pointer, so a record opened after the page has gone is
  // ignored.
  options.onOpen = [self](const Json &record) {
    if (self) async::runDetached(self->_operatingRecord(std::nullopt, record));
  };
  options.reportRepository = m_parameters.reports;
  options.searchable = false;
  options.isCurrent = [self] { return self && self->current(); };
  auto *workspace = new EnterpriseOperationRecordsWorkspace(m_state->operatingRecords(), std::move(options));
  auto *section = new EnterpriseSection(QStringLiteral("运行记录"), workspace);
  section->setObjectName(QStringLiteral("operations-records"));
  return section;
}

// The filter control is created here but handed to the workspace, which places it. The summary
// below is made from the whole workbench and so does not follow the filter.
QWidget *EnterpriseBusinessScreen::monitoringViews(const QList<Json> &shown) {
  QVBoxLayout *layout = nullptr;
  QWidget *box = column(16, &layout);
  QPointer<EnterpriseBusinessScreen> self(this);
  auto *workspace = new EnterpriseMonitoringWorkspace(shown, dailyFilters(), [self](const Json &entry) {
    if (self) async::runDetached(self->_openEntry(entry));
  });
  layout->addWidget(workspace);
  layout->addWidget(new EnterpriseMonitoringSummary(*m_state->_workbench()));
  return box;
}

// --- Sources.

QWidget *EnterpriseBusinessScreen::sourceList() {
  // Lists the material that records were taken from. Ordinary sources give one row each, but a
  // source holding the company's certificates gives one row per event in it, so three events lead
  // to three rows that open the same card. A certificate source without events adds no row.
  const QList<Json> sources = m_state->_sourceEntries();
  if (sources.isEmpty()) return nullptr;
  const bool permits = m_state->_domain() == QLatin1String("permits");
  auto *model = new BusinessLineModel;
  QList<BusinessLine> lines;
  for (const Json &source : sources) {
    // This pair of domain and object type is what marks a certificate source; _sourceCard uses the
    // same test, and the two have to agree for a row to open the matching form of the card.
    const bool certificate = text(source, "domain") == QLatin1String("permits") && text(source, "objectType") == QLatin1String("enterprise");
    if (certificate) {
      const Json fields = work::enterpriseMap(json::find(source, "fields"));
      const QList<Json> events = work::enterpriseRows(json::find(fields, "events"));
      for (const Json &event : events) {
        const Json *occurred = work::presentValue(event, "occurredAt");
        // Keyed by the running number and not by the source id, which the rows of one certificate
        // source have in common.
        lines.append({QStringLiteral("source-%1").arg(lines.size()), work::textForm(event, "title", QStringLiteral("企业手续")),
                      (occurred ? work::textForm(occurred).value_or(QString()) : QStringLiteral("日期未记录")) + QStringLiteral(" · ") +
                          certificateStatus(event),
                      QStringLiteral("企业手续与证照"), false, source});
      }
    } else {
      const Json fields = work::enterpriseMap(json::find(source, "fields"));
      lines.append({QStringLiteral("source-%1").arg(lines.size()), text(source, "title"),
                    work::textForm(fields, "sourceStatus", QStringLiteral("来源摘要")), QStringLiteral("来源资料与原件"), false, source});
    }
  }
  model->setEntries(lines);
  auto *view = new kit::ModelRowView(model);
  // The model was created before the view, which needs it in its constructor. Making the view its
  // parent afterwards ties the two lifetimes together.
  model->setParent(view);
  view->setSpacing(kit::tokens::kSpace8);
  view->setRowFactory([this, model](const QModelIndex &index, QWidget *) -> QWidget * {
    const BusinessLine line = model->entry(index.row());
    const Json source = line.row;
    const QString title = line.status;
    auto *row = new PressableRow([this, source, title] {
      // Opens the card of the whole source, whichever event was pressed, and registers the ids of
      // its files so that their names are loaded for the view.
      async::runDetached(_showMaterialSet(title, entryFileIds(source), [this, source] { return _sourceCard(source); }));
    });
    row->setObjectName(QStringLiteral("source-row-%1").arg(index.row()));
    auto *rowLine = new QHBoxLayout(row);
    rowLine->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12,
                                kit::tokens::kSpace8);
    QVBoxLayout *texts = nullptr;
    QWidget *textBox = column(2, &texts);
    texts->addWidget(boldLabel(line.title));
    texts->addWidget(makeLabel(line.subtitle, {}, true, 12));
    rowLine->addWidget(textBox, 1);
    auto *chevron = new QLabel;
    chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, palette().color(QPalette::WindowText), 18).pixmap(18, 18));
    rowLine->addWidget(chevron);
    return row;
  });
  auto *section = new EnterpriseSection(permits ? QStringLiteral("企业手续与证照") : QStringLiteral("来源资料"), view);
  section->setObjectName(QStringLiteral("business-sources"));
  section->setContentsMargins(0, kit::tokens::kSpace16, 0, 0);
  return section;
}

// Detail card of one source: files, then validity dates or text, an optional table, and the
// timeline of its events. Certificates differ in their facts per event and in having the summary
// at the end. The fields are read strictly, so a malformed source raises an exception that the
// surrounding page turns into a message.
QWidget *EnterpriseBusinessScreen::_sourceCard(const Json &entry) {
  const Json fields = work::enterpriseMap(json::find(entry, "fields"));
  const bool certificate = text(entry, "domain") == QLatin1String("permits") && text(entry, "objectType") == QLatin1String("enterprise");
  QVBoxLayout *layout = nullptr;
  QWidget *body = column(8, &layout);
  if (QWidget *files = _files(entryFileIds(entry), QStringLiteral("附件"))) layout->addWidget(files);
  // The summary prefers "body" and falls back to "content" when there is no body.
  const QString summary = work::textForm(fields, "body", text(fields, "content"));
  if (certificate) {
    if (work::presentValue(entry, "validFrom")) layout->addWidget(new EnterpriseFact(QStringLiteral("有效起始"), text(entry, "validFrom")));
    if (work::presentValue(entry, "validTo")) layout->addWidget(new EnterpriseFact(QStringLiteral("有效截止"), text(entry, "validTo")));
  } else if (!summary.isEmpty()) {
    QLabel *label = makeLabel(summary, QStringLiteral("source-body"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
  }
  const Json *headers = json::find(fields, "headers");
  // A table is built only for a non-empty list of headers, because the headers decide the number
  // of columns.
  if (headers && headers->is_array() && !headers->empty()) {
    QStringList columns;
    for (const Json &header : *headers) columns << work::textForm(&header).value_or(QString());
    const QList<Json> tableRows = work::enterpriseRows(json::find(fields, "rows"));
    // One column more than there are headers: the last shows where in the source the row was
    // found.
    auto *model = new QStandardItemModel(static_cast<int>(tableRows.size()), static_cast<int>(columns.size()) + 1);
    QStringList labels = columns;
    labels << QStringLiteral("来源位置");
    model->setHorizontalHeaderLabels(labels);
    for (int r = 0; r < tableRows.size(); ++r) {
      const Json *cells = json::find(tableRows.at(r), "cells");
      for (int c = 0; c < columns.size(); ++c) {
        QString cell = QStringLiteral("—");
        // Rows need not match the headers. With three headers and two cells the third column shows
        // "—", and cells beyond the headers are ignored.
        if (cells && cells->is_array() && c < static_cast<int>(cells->size())) cell = work::textForm(&cells->at(c)).value_or(QStringLiteral("—"));
        model->setItem(r, c, new QStandardItem(cell));
      }
      const Json *source = json::find(tableRows.at(r), "source");
      const std::optional<QString> location = source ? work::textForm(json::find(*source, "location")) : std::nullopt;
      model->setItem(r, static_cast<int>(columns.size()), new QStandardItem(location.value_or(QStringLiteral("—"))));
    }
    auto *table = new QTableView;
    table->setObjectName(QStringLiteral("source-table"));
    model->setParent(table);
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Grows by 32 pixels per row on top of the header and stops at the cap. Two rows ask for the
    // header plus 64; a long table reaches the cap and scrolls inside itself.
    table->setMinimumHeight(
        std::min(kit::tokens::kEnterpriseBusinessTableMinHeightCap,
                 kit::tokens::kEnterpriseBusinessTableHeaderHeight + 32 * static_cast<int>(tableRows.size())));
    layout->addWidget(table);
  }
  QList<EnterpriseTimelineEvent> events;
  for (const Json &event : work::enterpriseRows(json::find(fields, "events"))) {
    EnterpriseTimelineEvent item;
    const std::optional<QString> occurred = work::textForm(work::presentValue(event, "occurredAt"));
    // A null value tells the timeline that the event has no date, while displayDate carries the
    // text that the reader sees in that case.
    item.date = occurred && !occurred->isEmpty() ? Json(occurred->toStdString()) : Json();
    if (certificate) {
      item.name = work::textForm(event, "title", QStringLiteral("企业手续"));
      item.displayDate = occurred && !occurred->isEmpty() ? *occurred : QStringLiteral("日期未记录");
      item.description = joined({certificateStatus(event), text(event, "statusDetail")});
      QVBoxLayout *extra = nullptr;
      item.extra = column(4, &extra);
      if (!text(event, "documentNo").isEmpty()) extra->addWidget(new EnterpriseFact(QStringLiteral("编号"), text(event, "documentNo")));
      if (!text(event, "authority").isEmpty()) extra->addWidget(new EnterpriseFact(QStringLiteral("办理机关"), text(event, "authority")));
      if (QWidget *files = _files(businessFileIds(json::find(event, "fileIds")), QStringLiteral("附件"))) extra->addWidget(files);
    } else {
      // Events of ordinary sources show the month and the evidence they were taken from, with the
      // quoted passage and its files below.
      item.name = work::textForm(event, "title", QStringLiteral("手续事件"));
      item.displayDate = procedureMonth(occurred.value_or(QString()));
      const Json *evidence = json::find(event, "evidence");
      QStringList parts;
      for (const char *key : {"documentNo", "authority", "factStatus"}) parts << text(event, key).trimmed();
      if (evidence && evidence->is_object()) parts << text(*evidence, "location").trimmed();
      item.description = joined(parts);
      QVBoxLayout *extra = nullptr;
      item.extra = column(6, &extra);
      if (evidence && evidence->is_object() && !text(*evidence, "quote").isEmpty()) extra->addWidget(makeLabel(text(*evidence, "quote")));
      if (QWidget *files = _files(businessFileIds(json::find(event, "fileIds")), QStringLiteral("依据原件"))) extra->addWidget(files);
    }
    events.append(std::move(item));
  }
  if (!events.isEmpty()) layout->addWidget(new EnterpriseTimeline(std::move(events)));
  // For certificates the summary is a note on how the material was put together, so it follows the
  // facts under its own heading; ordinary sources have already shown it near the top.
  if (certificate && !summary.isEmpty()) {
    layout->addSpacing(16);
    layout->addWidget(boldLabel(QStringLiteral("资料整理说明")));
    layout->addSpacing(8);
    layout->addWidget(makeLabel(summary));
  }
  std::optional<QString> subtitle;
  // An empty subtitle is passed on as no subtitle at all, so the section does not reserve a line
  // for it.
  if (!certificate) subtitle = joined({text(fields, "sourceStatus").trimmed(), text(fields, "period").trimmed(), text(fields, "sourceLabel").trimmed()});
  auto *section = new EnterpriseSection(certificate ? QStringLiteral("企业手续与证照") : text(entry, "title"), body,
                                        subtitle && !subtitle->isEmpty() ? subtitle : std::nullopt);
  section->setObjectName(QStringLiteral("source-card-") + text(entry, "id"));
  return section;
}

// --- Entry card, files and the material view.

QWidget *EnterpriseBusinessScreen::_files(const QList<qint64> &fileIds, const QString &label) {
  // Returns null for an empty list, which callers use to leave out the whole block. Repeated ids
  // are dropped while the first position is kept: 5, 3, 5 gives 5, 3. Besides tidiness this keeps
  // the model's keys unique, since the id is the key.
  QList<qint64> ids;
  for (qint64 id : fileIds) {
    if (!ids.contains(id)) ids << id;
  }
  if (ids.isEmpty()) return nullptr;
  QVBoxLayout *layout = nullptr;
  QWidget *box = column(4, &layout);
  box->setObjectName(QStringLiteral("business-files"));
  if (!label.isEmpty()) layout->addWidget(makeLabel(label, {}, true, 12));
  auto *model = new BusinessLineModel(box);
  QList<BusinessLine> lines;
  // The title is whatever the state knows about the file at this moment; the namesChanged signal
  // later causes a rebuild with the real name. A failed name marks the line, and the mark brings
  // up the retry button.
  for (qint64 id : ids) lines.append({QString::number(id), m_state->_materialTitle(id), {}, {}, m_state->_materialFailures().contains(id), Json(id)});
  model->setEntries(lines);
  auto *view = new kit::ModelRowView(model, box);
  view->setSpacing(kit::tokens::kSpace2);
  view->setRowFactory([this, model](const QModelIndex &index, QWidget *) -> QWidget * {
    const BusinessLine line = model->entry(index.row());
    const qint64 id = line.key.toLongLong();
    auto *row = new PressableRow([this, id] {
      // The material is looked up at the press, so it includes names that have arrived since the
      // row was drawn. Without a callback from the caller the row does nothing.
      if (m_parameters.onMaterial) async::runDetached(m_parameters.onMaterial(m_state->materialFor(id)));
    });
    row->setObjectName(QStringLiteral("file-row-%1").arg(id));
    row->setFrameShape(QFrame::NoFrame);
    auto *rowLine = new QHBoxLayout(row);
    rowLine->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
    auto *icon = new QLabel;
    icon->setPixmap(kit::lineIcon(kit::Icon::Description, palette().color(QPalette::WindowText), 20).pixmap(20, 20));
    rowLine->addWidget(icon);
    QLabel *name = makeLabel(line.title);
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
    rowLine->addWidget(name, 1);
    if (line.warning) {
      auto *retry = new kit::Button(QStringLiteral("重试名称"), kit::ButtonVariant::Text, row);
      retry->setObjectName(QStringLiteral("file-retry-%1").arg(id));
      // Disabled while this particular name is being read, so that repeated clicks do not start
      // the same request again.
      retry->setEnabled(!m_state->isNameLoading(id));
      connect(retry, &QPushButton::clicked, this, [this, id] { async::runDetached(m_state->_loadMaterialNames(QList<qint64>{id}, true)); });
      rowLine->addWidget(retry);
    }
    return row;
  });
  layout->addWidget(view);
  return box;
}

// Builds the menu for hiding an entry or confirming that it is hidden. After a change the page
// reloads, since the entry may no longer belong in the list. The right to confirm comes from the
// workbench and counts as absent if it is not stated.
QWidget *EnterpriseBusinessScreen::visibility(const Json &entry) {
  EnterpriseResourceVisibility::Input input;
  input.service = m_state->service();
  input.resource = entry;
  input.resourceKind = QStringLiteral("business_entries");
  QPointer<EnterpriseBusinessScreen> self(this);
  input.isCurrent = [self] { return self && self->current(); };
  input.onChanged = [self]() -> QCoro::Task<> {
    if (self) co_await self->m_state->_load();
  };
  input.canConfirm = m_state->_workbench() &&
                     json::toBool(json::find(m_state->_workbench()->capabilities(), "canConfirmResourceHide")).value_or(false);
  input.asMenu = true;
  input.compact = true;
  return new EnterpriseResourceVisibility(std::move(input));
}

// Detail card of one entry. Monitoring plans and reports are handed to widgets of their own; every
// other kind is put together here from the blocks that apply to it. Like the source card it reads
// the fields strictly and leaves a format error to the caller.
QWidget *EnterpriseBusinessScreen::_entryCard(const Json &entry) {
  const QString kind = text(entry, "kind");
  const Json fields = work::enterpriseMap(json::find(entry, "fields"));
  const QList<qint64> ids = entryFileIds(entry);
  // Decides whether a revise button appears. _entry repeats both tests before opening the editor,
  // so the button is a convenience and not the place where the right is enforced.
  const bool revisable = !m_state->request().readOnly && json::toBool(json::find(entry, "canRevise")).value_or(false);
  const work::EnterpriseWorkbench &workbench = *m_state->_workbench();
  QPointer<EnterpriseBusinessScreen> self(this);
  // Captures by reference and is therefore good only within this call. The click handler inside it
  // takes copies, since it runs long after the call has ended.
  const auto reviseButton = [&](const QString &label, const QString &reviseKind) -> QWidget * {
    if (!revisable) return nullptr;
    auto *button = new kit::Button(label, kit::ButtonVariant::Text);
    button->setObjectName(QStringLiteral("entry-revise-") + text(entry, "id"));
    button->setIcon(kit::lineIcon(kit::Icon::Edit, palette().color(QPalette::ButtonText), 18));
    connect(button, &QPushButton::clicked, this, [self, reviseKind, entry] {
      if (self) async::runDetached(self->_entry(reviseKind, std::nullopt, entry));
    });
    return button;
  };
  if (kind == QLatin1String("monitoring_plan") || kind == QLatin1String("monitoring_report")) {
    // Maps ids to names, so that the monitoring widgets can name the points they refer to. A plan
    // may refer to the company as a whole, hence the additional pair for it.
    QHash<QString, QString> names;
    if (kind == QLatin1String("monitoring_plan")) names.insert(text(entry, "enterpriseId"), text(entry, "objectName"));
    for (const Json &asset : workbench.assets()) names.insert(text(asset, "id"), text(asset, "name"));
    QWidget *files = _files(ids);
    if (!files) files = makeLabel(QStringLiteral("暂无关联附件"), {}, true);
    auto *header = new EnterpriseSection(QStringLiteral("附件 · %1份").arg(ids.size()), files);
    QWidget *card = kind == QLatin1String("monitoring_plan")
                        ? static_cast<QWidget *>(new EnterpriseMonitoringPlanDetail(entry, names, header, reviseButton(QStringLiteral("补充／修订计划"), kind)))
                        : static_cast<QWidget *>(new EnterpriseMonitoringReportDetail(entry, names, header, QString(),
                                                                                      reviseButton(QStringLiteral("补充／修订记录"), kind)));
    card->setObjectName(QStringLiteral("entry-card-") + text(entry, "id"));
    return card;
  }
  QVBoxLayout *layout = nullptr;
  QWidget *body = column(8, &layout);
  if (QWidget *files = _files(ids, QStringLiteral("附件"))) layout->addWidget(files);
  const bool maintenance = kind == QLatin1String("maintenance");
  // The visibility menu appears once per card: here for most kinds, and inside the history panel
  // for maintenance, where it would stand in the way of the short summary.
  if (!maintenance) layout->addWidget(visibility(entry));
  const auto datePart = [](const Json *value) { return records::enterpriseDatePart(records::enterpriseDate(value)); };
  if (maintenance) {
    // An empty result is tested first, because the card wording of resultLabel would return it
    // unchanged; joined() then drops the part.
    const QString result = text(fields, "result");
    layout->addWidget(makeLabel(joined({datePart(work::presentValue(entry, "occurredAt")), text(fields, "performedByName"),
                                        result.isEmpty() ? QString() : resultLabel(result, false)}),
                                QStringLiteral("entry-maintenance-line"), true, 12));
    layout->addWidget(new EnterpriseFact(QStringLiteral("问题或处理情况"), text(fields, "content")));
    const QList<Json> *none = nullptr;
    Q_UNUSED(none);
    const Json *actions = json::find(fields, "actions");
    if (actions && actions->is_array() && !actions->empty()) {
      QStringList parts;
      for (const Json &action : *actions) parts << work::textForm(&action).value_or(QString());
      layout->addWidget(new EnterpriseFact(QStringLiteral("维护事项"), parts.join(QStringLiteral("、"))));
    }
  }
  if (kind == QLatin1String("waste_plan") || kind == QLatin1String("waste_storage")) {
    layout->addWidget(new EnterpriseFact(QStringLiteral("适用年度"), work::textForm(fields, "year", QStringLiteral("待补"))));
    if (work::presentValue(fields, "storageId")) layout->addWidget(new EnterpriseFact(QStringLiteral("贮存场所"), text(fields, "storageId")));
    const Json *storages = json::find(fields, "storageIds");
    if (storages && storages->is_array() && !storages->empty()) {
      QStringList parts;
      for (const Json &value : *storages) parts << work::textForm(&value).value_or(QString());
      layout->addWidget(new EnterpriseFact(QStringLiteral("适用场所"), parts.join(QStringLiteral("、"))));
    }
    if (work::presentValue(fields, "location")) layout->addWidget(new EnterpriseFact(QStringLiteral("场所位置"), text(fields, "location")));
  }
  const Json *validFrom = work::presentValue(entry, "validFrom");
  const Json *validTo = work::presentValue(entry, "validTo");
  // For waste the validity range is shown as soon as one end is known, and the missing end is
  // named as not recorded. An open range thus does not look like a complete one.
  if (text(entry, "domain") == QLatin1String("waste") && (validFrom || validTo)) {
    layout->addWidget(new EnterpriseFact(QStringLiteral("原件适用期"),
                                         (validFrom ? datePart(validFrom) : QStringLiteral("开始日期未记录")) + QStringLiteral(" 至 ") +
                                             (validTo ? datePart(validTo) : QStringLiteral("结束日期未记录"))));
  }
  const Json *evidence = json::find(fields, "sourceEvidence");
  if (evidence && evidence->is_object()) {
    const Json *raw = json::find(*evidence, "location");
    const QString location = raw ? records::enterpriseEvidenceLocation(*raw) : QString();
    layout->addWidget(makeLabel(QStringLiteral("来源：") + location, QStringLiteral("entry-source-location")));
    const QString rawText = raw ? work::textForm(raw).value_or(QString()) : QString();
    // The formatted location can leave out parts of the original text. The full text is added only
    // when the two differ, so the same words do not appear twice.
    if (rawText != location) {
      QLabel *detail = makeLabel(QStringLiteral("详细来源：") + rawText, QStringLiteral("entry-source-detail"), true, 12);
      detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
      layout->addWidget(detail);
    }
    QLabel *quote = makeLabel(text(*evidence, "quote"));
    quote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(quote);
  }
  if (kind == QLatin1String("waste_agreement")) {
    if (QWidget *licences = _files(businessFileIds(json::find(fields, "licenseFileIds")), QStringLiteral("处置资质"))) layout->addWidget(licences);
  }
  // Placed for every remaining kind; the button is null when the entry may not be revised.
  if (QWidget *revise = reviseButton(QStringLiteral("补充／修订记录"), kind)) layout->addWidget(revise, 0, Qt::AlignLeft);
  // The history panel, closed at first, kept per entry.
  const QString historyKey = QStringLiteral("entry-history-") + text(entry, "id");
  // The open state is stored under the entry's id, so a rebuild caused by an arriving file name
  // does not close the panel that the user is reading.
  const bool expanded = kit::ViewStateStore::shared().isExpanded(historyKey, false);
  auto *toggle = new kit::Button(QStringLiteral("记录详情与修订"), kit::ButtonVariant::Text);
  toggle->setObjectName(historyKey);
  toggle->setIcon(kit::lineIcon(expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, palette().color(QPalette::ButtonText), 18));
  layout->addWidget(toggle, 0, Qt::AlignLeft);
  QVBoxLayout *historyLayout = nullptr;
  QWidget *history = column(6, &historyLayout);
  history->setVisible(expanded);
  // Unlike the folding on the operations page this one shows or hides the finished panel directly,
  // without a rebuild, because the card may be standing in a detail view that the page's rebuild
  // does not touch. The panel is the context object, so the connection ends with it.
  connect(toggle, &QPushButton::clicked, history, [history, historyKey, toggle] {
    const bool open = !kit::ViewStateStore::shared().isExpanded(historyKey, false);
    kit::ViewStateStore::shared().setExpanded(historyKey, open);
    history->setVisible(open);
    toggle->setIcon(kit::lineIcon(open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, toggle->palette().color(QPalette::ButtonText), 18));
  });
  if (maintenance) historyLayout->addWidget(visibility(entry));
  // The order of this table is the order on the card. An entry shows just those fields it has a
  // value for, so kinds with quite different fields can share the table.
  static const std::pair<const char *, const char16_t *> kDetails[] = {
      {"sampledAt", u"实际采样"}, {"issuedAt", u"报告签发"},   {"period", u"适用期间"},      {"basis", u"要求依据"},
      {"wasteCode", u"废物"},     {"recipient", u"接收／处置方"}, {"storageId", u"贮存场所"},   {"quantity", u"数量"},
      {"unit", u"单位"},          {"content", u"维护内容"},     {"nextDueAt", u"维护期限"},  {"consumables", u"耗材／备件"},
      {"maintenanceBasis", u"提醒依据"}};
  for (const auto &[key, label] : kDetails) {
    // The content of a maintenance entry already stands in the upper part of the card.
    if (maintenance && std::string_view(key) == "content") continue;
    if (const Json *value = work::presentValue(fields, key)) {
      historyLayout->addWidget(new EnterpriseFact(QString::fromUtf16(label), work::textForm(value).value_or(QString())));
    }
  }
  // Turned round on a copy, so the row stored last appears at the top.
  QList<Json> historyRows = work::enterpriseRows(json::find(entry, "history"));
  std::reverse(historyRows.begin(), historyRows.end());
  for (const Json &row : historyRows) {
    // The time of the event itself is preferred; "at" serves rows that do not have it.
    const Json *at = work::presentValue(row, "occurredAt") ? work::presentValue(row, "occurredAt") : work::presentValue(row, "at");
    historyLayout->addWidget(makeLabel(text(row, "actorName") + QStringLiteral(" · ") + records::enterpriseDate(at), QStringLiteral("entry-history-row")));
    const Json *details = json::find(row, "details");
    historyLayout->addWidget(makeLabel(details ? work::textForm(*details, "reason", QStringLiteral("业务记录")) : QStringLiteral("业务记录"), {}, true, 12));
  }
  layout->addWidget(history);
  QStringList subtitle{businessEntryKindLabel(kind).value_or(QStringLiteral("业务记录")), records::enterpriseObjectName(workbench, entry)};
  // Without a unit the joined text would end in a blank, which trimmed() removes: "12 " becomes
  // "12".
  if (work::presentValue(fields, "quantity")) subtitle << (text(fields, "quantity") + QLatin1Char(' ') + text(fields, "unit")).trimmed();
  auto *section = new EnterpriseSection(text(entry, "title"), body, joined(subtitle),
                                        new EnterpriseStatus(records::enterpriseArchiveStateLabel(entry), false));
  section->setObjectName(QStringLiteral("entry-card-") + text(entry, "id"));
  return section;
}

// The entry is taken by value because the coroutine goes on after the caller has returned. The
// card is rebuilt from this same copy while the view is open, so newly loaded file names appear in
// it but changes to the entry itself do not.
QCoro::Task<> EnterpriseBusinessScreen::_openEntry(Json entry) {
  const QString kind = text(entry, "kind");
  const QString title = kind == QLatin1String("monitoring_report") ? QStringLiteral("检测报告")
                        : kind == QLatin1String("monitoring_plan") ? QStringLiteral("检测计划")
                                                                   : QStringLiteral("业务资料与原件");
  QPointer<EnterpriseBusinessScreen> self(this);
  co_await _showMaterialSet(title, entryFileIds(entry), [self, entry]() -> QWidget * {
    return self ? self->_entryCard(entry) : nullptr;
  });
}

// Shows a card with its files in a detail surface. The ids are pushed onto the state's stack
// before opening and popped after closing, in matching pairs: if a view B is opened from a view A,
// closing B makes the set of A the current one again.
QCoro::Task<> EnterpriseBusinessScreen::_showMaterialSet(QString title, QList<qint64> fileIds, std::function<QWidget *()> content,
                                                         std::optional<QString> projectId) {
  QPointer<EnterpriseBusinessScreen> self(this);
  m_state->pushMaterialSet(fileIds, projectId);
  QPointer<EnterpriseBusinessPageState> state(m_state.get());
  // The wait lasts until the surface is closed. The builder receives the state as a guarded
  // pointer, since the page may be destroyed while the view is open.
  co_await openBusinessDetailSurface(this, [state, title, content]() -> QWidget * {
    return new MaterialViewPage(title, state.data(), content);
  });
  // The state is a member of the page, so it may be touched after the wait only if the page still
  // exists.
  if (!self) co_return;
  // The set below (a view under this one) comes back, so its names keep loading.
  m_state->popMaterialSet();
}

// --- Opening the editors.

QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> EnterpriseBusinessScreen::_pick() {
  // A caller can replace the whole selection with its own; the archive picker is then not opened.
  if (m_parameters.pickOverride) co_return co_await m_parameters.pickOverride();
  QPointer<EnterpriseBusinessScreen> self(this);
  auto stillCurrent = [self] { return self && self->current(); };
  archive::InspectionArchivePickerOptions options;
  options.contextId = m_parameters.contextId;
  options.isCurrent = stillCurrent;
  options.maxSelection = 100;
  options.title = QStringLiteral("选择业务参考资料");
  // Copied out of the parameters, so a preview in the picker does not reach through this page,
  // which may be gone by then.
  const OpenBusinessMaterial open = m_parameters.onMaterial;
  co_return co_await pickArchiveMaterialsInSurface(this, m_parameters.archive, m_parameters.auth, std::move(options),
                                                   [open](const archive::ArchiveMaterial &material) {
                                                     if (open) async::runDetached(open(material));
                                                   });
}

// Opens the editor for a new entry, or for a revision when an entry is given, and reloads once it
// has closed. All arguments are taken by value since they are needed across the wait. The reload
// happens whether or not anything was saved.
QCoro::Task<> EnterpriseBusinessScreen::_entry(QString kind, std::optional<QString> domain, std::optional<Json> entry,
                                               std::optional<Json> initialObject, QList<qint64> initialFileIds) {
  if (m_state->request().readOnly || !current() || !m_state->_workbench()) co_return;
  // A revision needs the entry's own permission; a missing flag counts as a refusal.
  if (entry && !json::toBool(json::find(*entry, "canRevise")).value_or(false)) co_return;
  QPointer<EnterpriseBusinessScreen> self(this);
  EnterpriseBusinessEntryParameters parameters;
  parameters.service = m_state->service();
  parameters.workbench = *m_state->_workbench();
  // The domain is settled in three steps: the one of the entry being revised, the one the caller
  // asked for, and last the tab that is open. A reminder for an operations entry is thus edited in
  // its own domain whatever the page shows.
  QString entryDomain = entry ? text(*entry, "domain") : QString();
  if (entryDomain.isEmpty()) entryDomain = domain.value_or(m_state->_domain());
  parameters.domain = entryDomain;
  parameters.kind = kind;
  parameters.entry = entry;
  parameters.initialObject = initialObject;
  Json ids = Json::array();
  for (qint64 id : initialFileIds) ids.push_back(id);
  parameters.initialFileIds = ids;
  parameters.isCurrent = [self] { return self && self->current(); };
  parameters.onPickMaterials = [self]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->_pick();
  };
  parameters.onMaterial = m_parameters.onMaterial;
  parameters.onMaterialMetadata = m_parameters.onMaterialMetadata;
  const auto identity = m_parameters.identity;
  // The builder holds copies of the parameters and of the identity listener, so it does not depend
  // on this page when the surface calls it. Without a listener the editor gets an empty one.
  co_await openBusinessDetailSurface(this, [parameters, identity]() -> QWidget * {
    return new EnterpriseBusinessEntryScreen(parameters, identity ? EnterpriseBusinessEntryScreen::IdentityListener(identity)
                                                                  : EnterpriseBusinessEntryScreen::IdentityListener());
  });
  if (!self) co_return;
  co_await self->reloadIfCurrent();
}

// Asks which kind of waste record a file belongs to and then opens the editor for that kind with
// the file attached. The choices come from the common list of kinds, so a new "waste_" kind is
// offered here too.
QCoro::Task<> EnterpriseBusinessScreen::_chooseWasteEntry(QList<qint64> fileIds) {
  QPointer<EnterpriseBusinessScreen> self(this);
  QStringList labels;
  QStringList kinds;
  for (const auto &[kind, label] : businessEntryKindLabels()) {
    if (kind.startsWith(QLatin1String("waste_"))) {
      kinds << kind;
      labels << label;
    }
  }
  auto *dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("waste-kind-dialog"));
  dialog->setWindowTitle(QStringLiteral("补充固废资料"));
  auto *dialogColumn = new QVBoxLayout(dialog);
  dialogColumn->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace20, kit::tokens::kSpace24,
                                   kit::tokens::kSpace16);
  dialogColumn->addWidget(boldLabel(QStringLiteral("补充固废资料")));
  // The two lists were filled together and run in parallel, so one index serves both label and
  // kind.
  for (int i = 0; i < kinds.size(); ++i) {
    auto *option = new kit::Button(labels.at(i), kit::ButtonVariant::Text, dialog);
    option->setObjectName(QStringLiteral("waste-kind-") + kinds.at(i));
    const QString kind = kinds.at(i);
    connect(option, &QPushButton::clicked, dialog, [dialog, kind] { kit::DialogHost::finish(dialog, kind); });
    dialogColumn->addWidget(option);
  }
  const std::optional<QString> chosen = co_await kit::showDialog<QString>(dialog);
  // The dialog may have been open for a long time, so everything is tested again: the page could
  // be gone or no longer current, and the dialog could have been closed without a choice.
  if (!self || !chosen || !kinds.contains(*chosen) || !self->current()) co_return;
  co_await self->_entry(*chosen, std::nullopt, std::nullopt, std::nullopt, fileIds);
}

// --- Projects.

QWidget *EnterpriseBusinessScreen::projects() {
  // In a reference view the matching projects are shown as full cards. Otherwise each project
  // becomes one point on a common timeline, placed by the date of the event that says most about
  // it.
  const QList<Json> shown = m_state->shownProjects();
  if (m_state->referenceMode()) {
    QVBoxLayout *layout = nullptr;
    QWidget *box = column(12, &layout);
    box->setObjectName(QStringLiteral("business-projects"));
    for (const Json &project : shown) layout->addWidget(_projectCard(project));
    return box;
  }
  QWidget *content = nullptr;
  if (shown.isEmpty()) {
    content = makeLabel(QStringLiteral("暂无项目"), QStringLiteral("business-projects-empty"), true);
  } else {
    QList<EnterpriseTimelineEvent> events;
    QPointer<EnterpriseBusinessScreen> self(this);
    for (const Json &project : shown) {
      QList<std::pair<QString, Json>> dated;
      for (const Json &event : projectProcedureEvents(project)) {
        // Events without a usable date take no part in choosing the project's place on the
        // timeline.
        if (const std::optional<QString> date = procedureEventDate(event)) dated.append({*date, event});
      }
      // Dates are compared as text, which puts "2019-03" before "2021". The sort is stable, so
      // events of the same date keep the order they were stored in.
      std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
      std::optional<std::pair<QString, Json>> representative;
      // The start of operation is preferred, then the filing, then the earliest dated event of
      // whatever type. With another event in 2018, a filing in 2019 and the start of operation in
      // 2021, the project stands at 2021. The first match wins, and since the list is sorted that
      // is the earliest of its type.
      for (const char *type : {"construction_operational", "project_filing"}) {
        for (const auto &row : dated) {
          if (!representative && text(row.second, "type") == QLatin1String(type)) representative = row;
        }
      }
      if (!representative && !dated.isEmpty()) representative = dated.first();
      EnterpriseTimelineEvent item;
      item.name = projectTitle(project);
      if (representative) {
        item.date = Json(representative->first.toStdString());
        QString display = representative->first;
        // A date of four characters is a bare year and gets the word for year: "2019" becomes
        // "2019年". Longer dates are shown as they are.
        if (display.size() == 4) display += QStringLiteral("年");
        item.displayDate = display + QStringLiteral(" · ") + work::textForm(representative->second, "title", QStringLiteral("手续事件"));
      } else {
        item.date = Json();
        item.displayDate = QStringLiteral("日期未记录");
      }
      const qsizetype own = work::enterpriseRows(json::find(project, "procedureEvents")).size();
      const qint64 certificate = json::toInt(json::find(project, "certificateFileId"));
      // The description takes the first of three that applies: the number of events stored with
      // the project itself, the name of its certificate file, or its status.
      item.description = own >= 1 ? QStringLiteral("%1 项手续事件").arg(own)
                                  : certificate > 0 ? m_state->_materialTitle(certificate)
                                                    : projectStatus(project);
      item.onTap = [self, project] {
        if (self) async::runDetached(self->_openProject(project));
      };
      events.append(std::move(item));
    }
    content = new EnterpriseTimeline(std::move(events));
    content->setObjectName(QStringLiteral("project-timeline"));
  }
  auto *section = new EnterpriseSection(QStringLiteral("项目手续时间轴"), content);
  section->setObjectName(QStringLiteral("business-projects"));
  return section;
}

// Detail card of one project: files, the timeline of its procedures, the current stage, and a
// foldable part with description and history. It is built the same way in a reference view and in
// a detail surface.
QWidget *EnterpriseBusinessScreen::_projectCard(const Json &project) {
  QVBoxLayout *layout = nullptr;
  QWidget *body = column(10, &layout);
  if (QWidget *files = _files(projectFileIds(project), QStringLiteral("附件"))) layout->addWidget(files);
  QList<EnterpriseTimelineEvent> events;
  for (const Json &event : projectProcedureEvents(project)) {
    EnterpriseTimelineEvent item;
    const std::optional<QString> occurred = work::textForm(work::presentValue(event, "occurredAt"));
    item.name = work::textForm(event, "title", QStringLiteral("手续事件"));
    // The dereference relies on procedureEventDate giving a date only for an event that has an
    // occurredAt value. An event with a text it does not accept as a date still shows that text's
    // month form but is passed to the timeline without a date.
    item.date = procedureEventDate(event) ? Json(occurred->toStdString()) : Json();
    item.displayDate = procedureMonth(occurred.value_or(QString()));
    const Json *evidence = json::find(event, "evidence");
    QStringList parts;
    for (const char *key : {"documentNo", "authority", "factStatus"}) parts << text(event, key).trimmed();
    if (evidence && evidence->is_object()) parts << text(*evidence, "location").trimmed();
    item.description = joined(parts);
    QVBoxLayout *extra = nullptr;
    item.extra = column(6, &extra);
    if (evidence && evidence->is_object() && !text(*evidence, "quote").isEmpty()) extra->addWidget(makeLabel(text(*evidence, "quote")));
    if (QWidget *files = _files(businessFileIds(json::find(event, "fileIds")), QStringLiteral("依据原件"))) extra->addWidget(files);
    events.append(std::move(item));
  }
  if (!events.isEmpty()) layout->addWidget(new EnterpriseTimeline(std::move(events)));
  layout->addWidget(new EnterpriseFact(QStringLiteral("当前阶段"), projectStageLabel(project)));
  // The button depends on the general right to fill in this domain and on an editor having been
  // supplied.
  if (m_state->_canFill() && m_openers.projectEditor) {
    auto *edit = new kit::Button(QStringLiteral("维护项目资料"), kit::ButtonVariant::Outlined);
    edit->setObjectName(QStringLiteral("project-edit-") + text(project, "id"));
    edit->setIcon(kit::lineIcon(kit::Icon::Edit, palette().color(QPalette::ButtonText), 18));
    QPointer<EnterpriseBusinessScreen> self(this);
    connect(edit, &QPushButton::clicked, this, [self, project] {
      if (self) async::runDetached(self->_editProject(project));
    });
    layout->addWidget(edit, 0, Qt::AlignLeft);
  }
  const QString historyKey = QStringLiteral("project-history-") + text(project, "id");
  const bool expanded = kit::ViewStateStore::shared().isExpanded(historyKey, false);
  auto *toggle = new kit::Button(QStringLiteral("项目详情与沿革"), kit::ButtonVariant::Text);
  toggle->setObjectName(historyKey);
  layout->addWidget(toggle, 0, Qt::AlignLeft);
  QVBoxLayout *historyLayout = nullptr;
  QWidget *history = column(6, &historyLayout);
  history->setVisible(expanded);
  // Shows or hides the panel in place and remembers the choice under the project's id, so the next
  // rebuild of the card starts in the same state.
  connect(toggle, &QPushButton::clicked, history, [history, historyKey] {
    const bool open = !kit::ViewStateStore::shared().isExpanded(historyKey, false);
    kit::ViewStateStore::shared().setExpanded(historyKey, open);
    history->setVisible(open);
  });
  if (!text(project, "description").isEmpty()) historyLayout->addWidget(makeLabel(text(project, "description")));
  const Json *applicable = json::find(project, "applicableProjectIds");
  if (applicable && applicable->is_array() && !applicable->empty()) {
    QStringList names;
    for (const Json &id : *applicable) {
      // A project that cannot be found in the present data is still counted in the list, under a
      // general name in place of its own.
      const std::optional<Json> other = m_state->projectById(work::textForm(&id).value_or(QString()));
      names << (other ? text(*other, "name") : QStringLiteral("其他项目"));
    }
    historyLayout->addWidget(new EnterpriseFact(QStringLiteral("原件覆盖的其他项目"), names.join(QStringLiteral("、"))));
  }
  QList<Json> historyRows = work::enterpriseRows(json::find(project, "history"));
  // The copy is reversed to bring the row stored last to the top, as on the entry card.
  std::reverse(historyRows.begin(), historyRows.end());
  for (const Json &row : historyRows) {
    const Json *at = work::presentValue(row, "occurredAt") ? work::presentValue(row, "occurredAt") : work::presentValue(row, "at");
    historyLayout->addWidget(boldLabel(projectHistoryTitle(text(row, "action")), QStringLiteral("project-history-row")));
    historyLayout->addWidget(makeLabel(QStringLiteral("记录时间 ") + records::enterpriseDate(at) + QStringLiteral(" · ") + text(row, "actorName"), {}, true, 12));
    const Json *details = json::find(row, "details");
    historyLayout->addWidget(makeLabel(details ? text(*details, "reason") : QString(), {}, true, 12));
  }
  layout->addWidget(history);
  // The status badge is a warning for every binding state other than "bound", a missing one
  // included.
  auto *section = new EnterpriseSection(projectTitle(project), body, std::nullopt,
                                        new EnterpriseStatus(projectStatus(project), text(project, "bindingState") != QLatin1String("bound")));
  section->setObjectName(QStringLiteral("project-card-") + text(project, "id"));
  return section;
}

// The card looks the project up by id on each rebuild, so an edit made from within the view shows
// after the reload. If the project has disappeared from the data, the copy taken at the start is
// used. The id also goes with the file set.
QCoro::Task<> EnterpriseBusinessScreen::_openProject(Json project) {
  QPointer<EnterpriseBusinessScreen> self(this);
  const QString id = text(project, "id");
  co_await _showMaterialSet(QStringLiteral("项目手续与原件"), projectFileIds(project), [self, id, project]() -> QWidget * {
    if (!self) return nullptr;
    return self->_projectCard(self->m_state->projectById(id).value_or(project));
  }, id);
}

// Without a project the editor starts a new one. The waiting coroutine must not touch the page
// again before the guarded pointer has been tested, because the editor can stay open longer than
// the page lives.
QCoro::Task<> EnterpriseBusinessScreen::_editProject(std::optional<Json> project) {
  if (!m_openers.projectEditor || !current() || !m_state->_workbench()) co_return;
  QPointer<EnterpriseBusinessScreen> self(this);
  EnterpriseProjectOpening opening;
  opening.service = m_state->service();
  opening.isCurrent = [self] { return self && self->current(); };
  // The editor can call this at any time while it is open; with the page gone it answers as if
  // nothing had been picked.
  opening.pick = [self]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->_pick();
  };
  opening.onMaterial = m_parameters.onMaterial;
  opening.project = project;
  // The whole list is passed along, not just the project being edited.
  opening.projects = m_state->_workbench()->projects();
  opening.materials = [self](QList<qint64> ids) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
    if (!self) co_return QList<archive::ArchiveMaterial>{};
    co_return co_await self->m_state->_projectMaterials(ids);
  };
  co_await m_openers.projectEditor(surfaceFrom(), std::move(opening));
  if (!self) co_return;
  co_await self->reloadIfCurrent();
}

// --- Assets and operating records.

QWidget *EnterpriseBusinessScreen::assets() {
  // The facilities domain uses the shared runtime board, set up for a single company and for
  // standing inside a page that already scrolls.
  EnterpriseRuntimeBoard::Input input;
  input.enterpriseMode = false;
  input.showTrends = true;
  input.inScrollingPage = true;
  input.assets = m_state->_workbench()->assets();
  input.service = m_state->service();
  QPointer<EnterpriseBusinessScreen> self(this);
  input.isCurrent = [self] { return self && self->current(); };
  input.onOpenObject = [self](const QString &id, const QList<Json> &items) {
    if (!self) return;
    // The id is resolved against the present workbench, and an unknown one is ignored. The board's
    // own runtime rows are passed on, so the detail view starts from the same figures that the
    // user has just seen.
    if (const std::optional<Json> asset = self->m_state->assetById(id)) async::runDetached(self->_asset(*asset, items));
  };
  auto *board = new EnterpriseRuntimeBoard(std::move(input));
  board->setObjectName(QStringLiteral("business-assets"));
  return board;
}

// Opens the runtime view of an asset; called without one, as the create menu does, it goes to the
// editor for a new asset. There is no reload at the end, because the view itself changes nothing
// and _editAsset reloads on its own.
QCoro::Task<> EnterpriseBusinessScreen::_asset(std::optional<Json> asset, QList<Json> runtimeRows) {
  if (!asset) {
    co_await _editAsset();
    co_return;
  }
  if (!current() || !m_state->_workbench()) co_return;
  const QString id = text(*asset, "id");
  const bool outlet = text(*asset, "type") == QLatin1String("outlet");
  QList<Json> kept;
  for (const Json &item : enterpriseAssetRuntimeItems(m_state->_workbench()->assets(), runtimeRows)) {
    // An outlet has no runtime item of its own but is listed inside the items of other objects, so
    // it is searched for there. For outlet "o1" an item is kept if its outlets contain "o1"; any
    // other asset is matched directly by objectId.
    if (outlet) {
      const QList<Json> outlets = work::enterpriseRows(json::find(item, "outlets"));
      if (std::any_of(outlets.begin(), outlets.end(), [&](const Json &row) { return text(row, "id") == id; })) kept << item;
    } else if (text(item, "objectId") == id) {
      kept << item;
    }
  }
  QPointer<EnterpriseBusinessScreen> self(this);
  DeviceRuntimeDetailInput input;
  input.object = *asset;
  input.runtimeItems = kept;
  input.records = m_state->_workbench()->recordsForBrowsing();
  work::EnterpriseWorkService *service = m_state->service();
  // Without a service the history loader stays unset, which leaves the view with the rows passed
  // in.
  if (service) {
    input.loadHistory = [service](QDateTime from, QDateTime to) { return service->loadAssetHistory(from, to); };
  }
  input.openRecord = [self](const Json &record) {
    if (self) async::runDetached(self->_operatingRecord(std::nullopt, record));
  };
  input.loadMaterials = [self](QList<qint64> ids) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
    if (!self) co_return QList<archive::ArchiveMaterial>{};
    co_return co_await self->m_state->_projectMaterials(ids);
  };
  const OpenBusinessMaterial open = m_parameters.onMaterial;
  input.openMaterial = [open](const archive::ArchiveMaterial &material) {
    if (open) async::runDetached(open(material));
  };
  // The edit action is present only if the request is writable, this asset may be filled in and an
  // editor exists; otherwise the callback stays empty.
  if (!m_state->request().readOnly && json::toBool(json::find(*asset, "canFillFacilities")).value_or(false) && m_openers.assetEditor) {
    const Json row = *asset;
    input.edit = [self, row] {
      if (self) async::runDetached(self->_editAsset(row));
    };
  }
  co_await openBusinessDetailSurface(this, [input]() -> QWidget * { return new EnterpriseDeviceRuntimeDetail(input); });
}

// Serves both editing and creating. Unlike the other editors it opens even without the right to
// write and passes that on as editable = false.
QCoro::Task<> EnterpriseBusinessScreen::_editAsset(std::optional<Json> asset) {
  if (!m_openers.assetEditor || !current() || !m_state->_workbench()) co_return;
  QPointer<EnterpriseBusinessScreen> self(this);
  EnterpriseAssetOpening opening;
  opening.service = m_state->service();
  opening.assets = m_state->_workbench()->assets();
  opening.asset = asset;
  // For an existing asset its own permission decides; for a new one, which has none yet, the
  // general right to fill in the current domain does.
  opening.editable = !m_state->request().readOnly &&
                     (asset ? json::toBool(json::find(*asset, "canFillFacilities")).value_or(false) : m_state->_canFill());
  opening.materials = [self](QList<qint64> ids) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
    if (!self) co_return QList<archive::ArchiveMaterial>{};
    co_return co_await self->m_state->_projectMaterials(ids);
  };
  opening.isCurrent = [self] { return self && self->current(); };
  opening.pick = [self]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->_pick();
  };
  opening.onMaterial = m_parameters.onMaterial;
  co_await m_openers.assetEditor(surfaceFrom(), std::move(opening));
  if (!self) co_return;
  co_await self->reloadIfCurrent();
}

// Opens an operating record: an existing one by its id, or a new one that starts with the given
// object. The record may be read-only and still be opened, so the read-only flag is passed on and
// does not stop the call.
QCoro::Task<> EnterpriseBusinessScreen::_operatingRecord(std::optional<Json> initialObject, std::optional<Json> record) {
  if (!m_openers.operatingRecord || !m_state->_workbench() || !current()) co_return;
  QPointer<EnterpriseBusinessScreen> self(this);
  work::EnterpriseWorkService *service = m_state->service();
  // Taken before opening and compared after closing to learn whether the service has written
  // anything. If it stood at 4 and still does, the page keeps its data; at 5 it reloads.
  const int writes = service ? service->writeCount() : 0;
  EnterpriseOperatingRecordOpening opening;
  opening.service = service;
  opening.workbench = *m_state->_workbench();
  opening.initialObject = initialObject;
  if (record) opening.recordId = text(*record, "id");
  opening.readOnly = m_state->request().readOnly;
  opening.isCurrent = [self] { return self && self->current(); };
  opening.pick = [self]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->_pick();
  };
  opening.onMaterial = m_parameters.onMaterial;
  // The list behind the open record shows its new state at once.
  opening.onSaved = [self](const Json &) {
    if (self) async::runDetached(self->reloadIfCurrent());
  };
  co_await m_openers.operatingRecord(surfaceFrom(), std::move(opening));
  if (!self) co_return;
  // The service is fetched again here, because the page may have been given another state of
  // affairs during the wait and the earlier pointer is only good for its count.
  if (self->m_state->service() && self->m_state->service()->writeCount() != writes) co_await self->reloadIfCurrent();
}

// --- Smart creation.

QCoro::Task<> EnterpriseBusinessScreen::_smartCreate() {
  // Restricted to managers here as well as in the menu, so a call from elsewhere meets the same
  // condition.
  if (!m_openers.smartCreate || !current() || !m_state->isManager()) co_return;
  QPointer<EnterpriseBusinessScreen> self(this);
  // Fixed at the start, so that the listing and the creation of jobs stay with this domain even if
  // the user changes the tab while the surface is open.
  const QString domain = m_state->_domain();
  work::EnterpriseWorkService *service = m_state->service();
  if (!service) co_return;
  EnterpriseSmartCreateOpening opening;
  opening.title = businessDomainLabel(domain) + QStringLiteral("智能新建");
  opening.choices = smartChoiceTables(*m_state->_workbench());
  opening.isCurrent = [self] { return self && self->current(); };
  opening.listJobs = [service, domain]() -> QCoro::Task<QList<Json>> {
    const Json result = co_await service->listSmartCreateJobs(domain);
    co_return work::enterpriseRows(json::find(result, "jobs"));
  };
  opening.readJob = [service](QString jobId) { return service->readSmartCreateJob(jobId); };
  opening.createJob = [service, domain](QList<qint64> fileIds, QString requestId) {
    return service->createSmartCreateJob(domain, std::move(fileIds), requestId);
  };
  // The revision the editor last saw goes along with each change. The id is passed separately from
  // the fields and may be absent, in which case no existing project is named.
  opening.saveProject = [service](QString jobId, qint64 revision, Json project) {
    return service->saveSmartCreateProject(revision, smartProjectFields(project), jobId, work::textForm(project, "id"));
  };
  opening.confirmProjects = [service](QString jobId, qint64 revision, QStringList projectIds) {
    return service->confirmSmartCreateProjects(revision, jobId, projectIds);
  };
  opening.pick = [self]() -> QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->_pick();
  };
  opening.onMaterial = m_parameters.onMaterial;
  opening.onUpload = m_state->request().onUpload;
  co_await m_openers.smartCreate(surfaceFrom(), std::move(opening));
  if (!self) co_return;
  co_await self->reloadIfCurrent();
}

// --- Waste.

QWidget *EnterpriseBusinessScreen::wasteTimeline(const QList<Json> &shown) {
  // Groups the shown entries first by waste category and then by year, one timeline per category
  // that has entries. Files that belong to no entry yet follow in a section of their own, which
  // does not depend on the filter result and so can be the only thing shown.
  QVBoxLayout *layout = nullptr;
  QWidget *box = column(16, &layout);
  // The last pair has an empty key and collects the entries that state no category, because text()
  // gives an empty string for them.
  static const std::pair<const char *, const char16_t *> kCategories[] = {
      {"hazardous", u"危险废物"}, {"general", u"一般固废"}, {"", u"类别待确认"}};
  const QString undated = QString::fromUtf16(kWasteUndated);
  QPointer<EnterpriseBusinessScreen> self(this);
  for (const auto &[key, label] : kCategories) {
    const QString category = QString::fromLatin1(key);
    QList<Json> group;
    for (const Json &entry : shown) {
      if (text(fieldsOf(entry), "wasteClass") == category) group << entry;
    }
    if (group.isEmpty()) continue;
    QStringList years;
    // An entry can cover more than one year and then contributes each of them; the duplicates are
    // removed after all entries have been read.
    for (const Json &entry : group) years << wasteEntryYears(entry);
    years.removeDuplicates();
    // Sorts the years upwards and puts the marker for undated entries last: undated, 2023, 2021
    // becomes 2021, 2023, undated. When both sides are the marker the result is false, as
    // std::sort requires for equal elements.
    std::sort(years.begin(), years.end(), [&undated](const QString &a, const QString &b) {
      if (a == undated || b == undated) return b == undated && a != undated;
      return a < b;
    });
    QList<EnterpriseTimelineEvent> events;
    for (const QString &year : years) {
      EnterpriseTimelineEvent item;
      item.name = year == undated ? QStringLiteral("业务日期待补") : year + QStringLiteral(" 年度资料");
      item.date = year == undated ? Json() : Json(year.toStdString());
      // Whether a year is open is kept in the state under category and year together, so 2023 can
      // be open for hazardous waste and closed for general waste.
      const bool expanded = m_state->isWasteYearExpanded(category, year);
      item.expanded = expanded;
      item.onTap = [self, category, year] {
        if (self) self->m_state->toggleWasteYear(category, year);
      };
      // The rows of a closed year are not created at all, which keeps a long timeline light.
      if (expanded) {
        QVBoxLayout *rows = nullptr;
        item.extra = column(4, &rows);
        for (const Json &entry : group) {
          // An entry that covers 2022 and 2023 is listed under both years, and both rows open the
          // same card.
          if (!wasteEntryYears(entry).contains(year)) continue;
          const Json fields = fieldsOf(entry);
          QStringList parts{businessEntryKindLabel(text(entry, "kind")).value_or(QStringLiteral("管理资料"))};
          if (const Json *start = wasteDate(entry)) parts << records::enterpriseDatePart(records::enterpriseDate(start));
          if (work::presentValue(fields, "storageId")) parts << QStringLiteral("贮存场所：") + text(fields, "storageId");
          if (work::presentValue(fields, "direction")) {
            const QString direction = text(fields, "direction");
            // Three directions are known; any other value is shown as still to be confirmed and
            // not left out.
            parts << (direction == QLatin1String("in")        ? QStringLiteral("入库")
                      : direction == QLatin1String("out")     ? QStringLiteral("出库")
                      : direction == QLatin1String("dispose") ? QStringLiteral("处置凭证")
                                                              : QStringLiteral("业务动作待确认"));
          }
          auto *row = new PressableRow([self, entry] {
            if (self) async::runDetached(self->_openEntry(entry));
          });
          row->setObjectName(QStringLiteral("waste-row-") + text(entry, "id"));
          row->setFrameShape(QFrame::NoFrame);
          auto *rowLine = new QHBoxLayout(row);
          rowLine->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4,
                                      kit::tokens::kSpace4);
          QVBoxLayout *texts = nullptr;
          QWidget *textBox = column(2, &texts);
          texts->addWidget(makeLabel(text(entry, "title")));
          texts->addWidget(makeLabel(joined(parts), QStringLiteral("waste-row-subtitle"), true, 12));
          rowLine->addWidget(textBox, 1);
          auto *chevron = new QLabel;
          chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, palette().color(QPalette::WindowText), 20).pixmap(20, 20));
          rowLine->addWidget(chevron);
          rows->addWidget(row);
        }
      }
      events.append(std::move(item));
    }
    auto *section = new EnterpriseSection(QString::fromUtf16(label) + QStringLiteral("年度时间轴"), new EnterpriseTimeline(std::move(events)));
    section->setObjectName(QStringLiteral("waste-timeline-") + (category.isEmpty() ? QStringLiteral("unknown") : category));
    layout->addWidget(section);
  }
  const QList<qint64> unassigned = m_state->_wasteUnassignedFileIds();
  if (!unassigned.isEmpty()) {
    QVBoxLayout *rows = nullptr;
    QWidget *body = column(6, &rows);
    // Asks for the right to fill in this domain directly from the workbench, in addition to the
    // request being writable.
    const bool canAssign = !m_state->request().readOnly && m_state->_workbench() &&
                           records::enterpriseCanBusinessAction(*m_state->_workbench(), m_state->_domain(), QStringLiteral("fill"));
    for (qint64 id : unassigned) {
      // Each file gets a list of its own with a single row, so the button for assigning it can
      // stand directly below it.
      if (QWidget *file = _files({id})) rows->addWidget(file);
      if (canAssign) {
        auto *assign = new kit::Button(QStringLiteral("补充归属"), kit::ButtonVariant::Text);
        assign->setObjectName(QStringLiteral("waste-assign-%1").arg(id));
        assign->setIcon(kit::lineIcon(kit::Icon::Attach, palette().color(QPalette::ButtonText), 18));
        connect(assign, &QPushButton::clicked, this, [self, id] {
          if (self) async::runDetached(self->_chooseWasteEntry({id}));
        });
        rows->addWidget(assign, 0, Qt::AlignLeft);
      }
    }
    auto *section = new EnterpriseSection(QStringLiteral("年度与类别待确认"), body);
    section->setObjectName(QStringLiteral("waste-unassigned"));
    layout->addWidget(section);
  }
  return box;
}

// Shows the balance of quantities per waste code and storage place together with the findings of
// the comparison. The figures come ready from the workbench, so they follow the category filter
// applied here but not the year filter; the filter button in the header still offers both.
QWidget *EnterpriseBusinessScreen::wasteSummary() {
  QVBoxLayout *layout = nullptr;
  QWidget *body = column(6, &layout);
  const work::EnterpriseWorkbench &workbench = *m_state->_workbench();
  const QList<Json> summary = work::enterpriseRows(json::find(workbench.data(), "wasteSummary"));
  // Says openly that no balance can be given, so that missing data is not read as a stock of zero.
  if (summary.isEmpty()) layout->addWidget(makeLabel(QStringLiteral("资料不足时不推定结存为零。"), QStringLiteral("waste-summary-empty")));
  const QString category = m_state->_wasteCategory();
  for (const Json &row : summary) {
    if (category != QLatin1String("all") && text(row, "wasteClass") != category) continue;
    layout->addWidget(boldLabel(text(row, "wasteCode") + QStringLiteral(" · ") + text(row, "storageId"), QStringLiteral("waste-summary-row")));
    const Json *years = json::find(row, "years");
    if (years && years->is_object()) {
      for (auto it = years->begin(); it != years->end(); ++it) {
        const Json &values = it.value();
        // A missing opening or closing amount is reported as still to be checked, while missing
        // movements are left blank. With only an intake of 5 recorded, the line gives "待核实" for
        // opening and balance, 5 for the intake and nothing for the outflow.
        const auto number = [&values](const char *key, bool required) {
          const Json *value = values.is_object() ? work::presentValue(values, key) : nullptr;
          if (!value) return required ? QStringLiteral("待核实") : QString();
          return work::textForm(value).value_or(QString());
        };
        // The four values are filled in by one arg() call, so a percent sign within a value cannot
        // be taken for a further placeholder.
        layout->addWidget(new EnterpriseFact(json::qstr(it.key()) + QStringLiteral("年（kg）"),
                                             QStringLiteral("期初 %1 · 入库 %2 · 出库 %3 · 结存 %4")
                                                 .arg(number("opening", true), number("in", false), number("out", false), number("balance", true))));
      }
    }
    const Json *issues = json::find(row, "issues");
    if (issues && issues->is_array()) {
      for (const Json &issue : *issues) {
        QLabel *line = makeLabel(work::textForm(&issue).value_or(QString()), QStringLiteral("waste-summary-issue"));
        // The palette is changed on a copy and set back on the label, which colours just this line
        // and leaves the rest of the section in the theme's colours.
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, QColor(kit::tokens::kEnterpriseBusinessIssueInk));
        line->setPalette(palette);
        layout->addWidget(line);
      }
    }
  }
  // The findings are not tied to a category here, so they are listed in full whatever the filter
  // says.
  for (const Json &finding : work::enterpriseRows(json::find(workbench.data(), "wasteFindings"))) {
    layout->addWidget(new EnterpriseFact(text(finding, "wasteCode") + QStringLiteral(" · ") + text(finding, "recipient"), text(finding, "issue")));
  }
  auto *section = new EnterpriseSection(QStringLiteral("数量与去向核对"), body, std::nullopt, dailyFilters());
  section->setObjectName(QStringLiteral("waste-summary"));
  return section;
}

}  // namespace veltro::business
