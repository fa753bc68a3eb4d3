/*
 * Shows the site plans of one identity context in a card and runs the actions on them: paging,
 * background picture, recognition of an archived drawing, and edits. Handlers and coroutines
 * change the members and then call `render`, which derives the whole display from them. Network
 * work runs in coroutines that test a generation guard and `current()` after a wait, so that a
 * late answer is dropped. A list load leads on to a background load, and a recognition to repeated
 * status queries until it completes, fails or reaches the time limit.
 */
#include "inspection/widgets/environmental_inspection_layout.h"

#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "foundation/async/worker.h"
#include "foundation/config/build_config.h"
#include "foundation/crypto/uuid.h"
#include "foundation/log/logging.h"
#include "foundation/net/http_client.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "devices/models/smart_json.h"
#include "devices/services/smart_device_service.h"
#include "inspection/services/environmental_inspection_layout_service.h"
#include "archive/widgets/inspection_archive_picker.h"
#include "business/widgets/business_archive_picker.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_drawing_page.h"
#include "foundation/store/unsent_input_store.h"
#include "business/widgets/enterprise_layout_scene_view.h"
#include "files/widgets/bounded_image.h"
#include "inspection/widgets/inspection_view_parts.h"
#include "inspection/widgets/site_plan_area_editor.h"
#include "kit/retry_row.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/workspace_scopes.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

VELTRO_DECLARE_LOG_AREA(lcSitePlan)
VELTRO_LOG_AREA(lcSitePlan, "SitePlan")

namespace veltro::inspection {

namespace {

constexpr char16_t kLoadFailedText[] = u"平面图暂时无法加载，请重试。";
constexpr char16_t kFormatText[] = u"请选择平面图图片（PNG、JPG、WebP）或PDF。";
constexpr char16_t kRecognitionFailedText[] = u"识别未完成，原图已保留。";
// Goes with a request id that is kept, so the button that asks for the state stays on offer beside
// this text.
constexpr char16_t kStatusUnknownText[] = u"暂时无法确认识别结果，请查询状态，避免重复识别。";
constexpr char16_t kDrawingConflictText[] = u"图纸已更新，请刷新后重新编辑。";
constexpr char16_t kDrawingFailedText[] = u"图纸信息未保存，请重试。";
constexpr char16_t kEditConflictText[] = u"此图已被修改。本次未覆盖，请刷新后重新编辑。";
constexpr char16_t kEditFailedText[] = u"修改未保存，请重试。";
// A background larger than this is not decoded (the reader refuses it from the header); the bytes
// are held to what the HTTP client takes for an answer.
constexpr files::ImageLimits kBackgroundLimits{.maxBytes = net::kDefaultMaxAnswerSize, .maxPixels = 40'000'000};
// The card shows the background at most this large (twice its widest box and its 480 px height):
// a larger picture is made smaller on the pool, so that no render scales 40 MP on the window's thread.
constexpr QSize kBackgroundShownMax{2400, 960};

// Only ever makes smaller: 8000 x 4000 becomes 1920 x 960, since the height is the tighter limit,
// while 1000 x 800 stays as it is. A null image, 0 wide and high, passes through unchanged.
QImage shownBackground(QImage image) {
  if (image.width() <= kBackgroundShownMax.width() && image.height() <= kBackgroundShownMax.height()) return image;
  return image.scaled(kBackgroundShownMax, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The original name counts before the display name. "Plan.V2.PDF" gives "pdf"; a name without a
// dot is returned whole, in lower case.
QString fileExtension(const archive::ArchiveMaterial &material) {
  const QString name = material.originalName.isEmpty() ? material.displayName : material.originalName;
  const qsizetype dot = name.lastIndexOf(u'.');
  return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// No value for anything but an ApiException, which `recognize` takes to mean that the outcome is
// unknown. The pointer must not be null, as rethrowing a null one is undefined; callers get here
// only after a catch has filled it.
std::optional<qint64> errorCode(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.errorCode();
  } catch (...) {
  }
  return std::nullopt;
}

// The ApiException handler stands first so that its own message is used rather than the general
// `what()`. An exception of no standard type gives an empty text.
QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return {};
}

// The card's own style sheet hides the application's colour roles from its labels: the colours
// are set on each label instead.
QLabel *cardLabel(QWidget *parent, const QString &name, kit::TextRole role, const QString &color = {}) {
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  // Stays empty for a colour name outside these three, and the label is then made without a colour
  // of its own.
  QString hex;
  if (color == u"error") hex = colors.error.name();
  else if (color == u"primary") hex = colors.primary.name();
  else if (color == u"onSurfaceVariant") hex = colors.onSurfaceVariant.name();
  return inspectionLabel(parent, name, role, hex);
}

}  // namespace

// Judged by the file name alone, not by the content. Upper case passes, because `fileExtension`
// lowers it first.
bool sitePlanDrawingAccepted(const archive::ArchiveMaterial &material) {
  static const QStringList accepted{QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"),
                                    QStringLiteral("jpeg"), QStringLiteral("webp")};
  return accepted.contains(fileExtension(material));
}

// The clock is taken from `m_inputs`, because `inputs` has already been moved from at that point.
// The system clock is the fallback when none is given.
EnvironmentalInspectionLayout::EnvironmentalInspectionLayout(EnvironmentalInspectionLayoutInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_clock(m_inputs.clock ? m_inputs.clock : &async::Clock::system()) {
  setObjectName(QStringLiteral("site-plan-view"));
  // Without a focus policy the card could not take the keyboard, and F5 in `keyPressEvent` would
  // not reach it by click or tab.
  setFocusPolicy(Qt::StrongFocus);
  m_outer = new QVBoxLayout(this);
  m_outer->setContentsMargins(0, 0, 0, 0);
  m_outer->setSpacing(0);
  m_switched = cardLabel(this, QStringLiteral("layout-identity-switched"), kit::TextRole::BodyMedium, QStringLiteral("onSurfaceVariant"));
  m_switched->setText(QStringLiteral("身份已切换，请重新打开"));
  m_outer->addWidget(m_switched);

  auto *card = new QFrame(this);
  card->setObjectName(QStringLiteral("site-plan-card"));
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  // The selector names the card itself. A plain QFrame selector would also match the labels
  // inside, as QLabel is a QFrame, and give each a border.
  card->setStyleSheet(
      QStringLiteral("QFrame#site-plan-card { background: %1; border: 1px solid %2; border-radius: 12px; }")
          .arg(QColor(kit::tokens::kEnvironmentalInspectionLayoutSitePlanCard).name(), colors.outlineVariant.name()));
  m_card = card;
  m_outer->addWidget(m_card);
  m_cardLayout = new QVBoxLayout(m_card);
  m_cardLayout->setContentsMargins(kit::tokens::kSpace18, kit::tokens::kSpace18, kit::tokens::kSpace18,
                                   kit::tokens::kSpace18);
  m_cardLayout->setSpacing(kit::tokens::kSpace8);

  // Header: the title or the plan selector, and the operations menu.
  auto *header = new QWidget(m_card);
  auto *headerLine = new QHBoxLayout(header);
  headerLine->setContentsMargins(0, 0, 0, 0);
  m_title = cardLabel(header, QStringLiteral("layout-title"), kit::TextRole::TitleMedium);
  headerLine->addWidget(m_title, 1);
  m_selector = new kit::AppPopupMenuButton(header);
  m_selector->setObjectName(QStringLiteral("layout-document-selector"));
  m_selector->setTooltip(QStringLiteral("切换平面图"));
  auto *selectorChild = new QWidget(m_selector);
  auto *selectorLine = new QHBoxLayout(selectorChild);
  selectorLine->setContentsMargins(kit::tokens::kSpace4, kit::tokens::kSpace2, kit::tokens::kSpace4,
                                   kit::tokens::kSpace2);
  m_selectorText = cardLabel(selectorChild, QStringLiteral("layout-document-selector-text"), kit::TextRole::TitleMedium);
  m_selectorText->setWordWrap(false);
  m_selectorText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  selectorLine->addWidget(m_selectorText);
  auto *arrow = new QLabel(selectorChild);
  arrow->setPixmap(kit::lineIcon(kit::Icon::ExpandMore, colors.onSurfaceVariant, 20).pixmap(20, 20));
  selectorLine->addWidget(arrow);
  m_selector->setChild(selectorChild);
  // The entries are built from the members when the builder runs, not from a copy made here, so
  // they follow every load. The scene id is the entry's value and comes back through `selected` to
  // `choosePlan`.
  m_selector->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    for (const InspectionLayoutDocument &document : m_documents) {
      const QString id = document.scene.sceneId;
      entries << kit::AppPopupMenuEntry::checkedItem(id, m_current && m_current->scene.sceneId == id,
                                                     shell::WorkspaceDisplayLabels::name(this, document.scene.name), {},
                                                     QStringLiteral("layout-document-") + id);
    }
    return entries;
  });
  connect(m_selector, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) { choosePlan(value.toString()); });
  headerLine->addWidget(m_selector, 1, Qt::AlignLeft);
  m_actions = new kit::AppPopupMenuButton(header);
  m_actions->setObjectName(QStringLiteral("layout-actions"));
  m_actions->setIcon(kit::Icon::MoreVert);
  m_actions->setTooltip(QStringLiteral("平面图操作"));
  m_actions->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    // One value serves twice: "refresh" is what `actionChosen` compares with and also ends the
    // object name "layout-action-refresh". Renaming one means changing both places.
    const auto entry = [](const char *value, const QString &text, kit::Icon icon, bool enabled) {
      kit::AppPopupMenuEntry item = kit::AppPopupMenuEntry::item(QString::fromLatin1(value), text, icon,
                                                                 QStringLiteral("layout-action-") + QLatin1String(value));
      item.enabled = enabled;
      return item;
    };
    entries << entry("refresh", QStringLiteral("刷新平面图"), kit::Icon::Refresh, !m_loading);
    if (m_inputs.canEdit && m_inputs.upload) entries << entry("upload", QStringLiteral("上传原图"), kit::Icon::Upload, true);
    // Also disabled while a request id is pending without a running recognition: its outcome is
    // unknown, and a second start could recognize the same drawing twice.
    if (m_inputs.canEdit)
      entries << entry("recognize", QStringLiteral("从档案识别平面图"), kit::Icon::Description,
                       !m_recognizing && m_pendingRequestId.isEmpty());
    if (canEditDocument()) {
      entries << kit::AppPopupMenuEntry::divider();
      entries << entry("drawing", QStringLiteral("图纸信息与方向"), kit::Icon::Edit, !m_saving);
      entries << entry("edit", QStringLiteral("补充区域或排口"), kit::Icon::Add, !m_saving);
    }
    return entries;
  });
  connect(m_actions, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) { actionChosen(value.toString()); });
  headerLine->addWidget(m_actions, 0, Qt::AlignTop);
  m_cardLayout->addWidget(header);

  // The message line, the status query and the running recognition.
  m_errorRow = new kit::RetryRow(QStringLiteral("layout-error-row"), m_card);
  m_errorRow->setTextObjectName(QStringLiteral("layout-error"));
  m_retry = m_errorRow->retryButton();
  m_retry->setObjectName(QStringLiteral("layout-retry"));
  connect(m_errorRow, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(lcSitePlan, load()); });
  m_cardLayout->addWidget(m_errorRow);
  m_recover = new kit::Button(QStringLiteral("查询识别状态"), kit::ButtonVariant::Outlined, m_card);
  m_recover->setObjectName(QStringLiteral("layout-recover"));
  connect(m_recover, &QPushButton::clicked, this, [this] {
    m_pollStartMs.reset();  // asked by the user: a fresh quarter hour of following
    async::runDetached(lcSitePlan, recover());
  });
  m_cardLayout->addWidget(m_recover, 0, Qt::AlignLeft);
  m_recognizingNote = cardLabel(m_card, QStringLiteral("layout-recognizing"), kit::TextRole::BodyMedium, QStringLiteral("primary"));
  m_recognizingNote->setText(QStringLiteral("正在识别新图，原图保留"));
  m_cardLayout->addWidget(m_recognizingNote);
  m_progress = new QProgressBar(m_card);
  m_progress->setObjectName(QStringLiteral("layout-loading"));
  // A range of 0 to 0 makes the bar a busy indicator without a percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  m_cardLayout->addWidget(m_progress);
  m_empty = cardLabel(m_card, QStringLiteral("layout-empty"), kit::TextRole::BodyMedium, QStringLiteral("onSurfaceVariant"));
  m_cardLayout->addWidget(m_empty);

  // The shown plan.
  m_planBox = new QWidget(m_card);
  auto *plan = new QVBoxLayout(m_planBox);
  plan->setContentsMargins(0, 0, 0, 0);
  plan->setSpacing(kit::tokens::kSpace8);
  m_more = new kit::Button(QStringLiteral("加载更多平面图"), kit::ButtonVariant::Text, m_planBox);
  m_more->setObjectName(QStringLiteral("layout-load-more"));
  connect(m_more, &QPushButton::clicked, this, [this] { async::runDetached(lcSitePlan, load(true)); });
  plan->addWidget(m_more, 0, Qt::AlignLeft);
  auto *chips = new QWidget(m_planBox);
  auto *chipLine = new QHBoxLayout(chips);
  chipLine->setContentsMargins(0, 0, 0, 0);
  chipLine->setSpacing(kit::tokens::kSpace8);
  // Text and mode are separate because they can differ: the third chip reads "3D示意" but sets "3D",
  // the value that `render` and the drawing view compare.
  const auto chip = [this, chips, chipLine](const QString &name, const QString &text, const QString &mode) {
    auto *c = new kit::Chip(kit::Chip::Kind::Choice, text, chips);
    c->setObjectName(name);
    connect(c, &QAbstractButton::clicked, this, [this, mode] { setMode(mode); });
    chipLine->addWidget(c);
    return c;
  };
  m_chipOriginal = chip(QStringLiteral("layout-mode-original"), QStringLiteral("原图"), QStringLiteral("原图"));
  m_chip2d = chip(QStringLiteral("layout-mode-2d"), QStringLiteral("2D"), QStringLiteral("2D"));
  m_chip3d = chip(QStringLiteral("layout-mode-3d"), QStringLiteral("3D示意"), QStringLiteral("3D"));
  chipLine->addStretch(1);
  plan->addWidget(chips);

  m_originalBox = new QWidget(m_planBox);
  auto *original = new QVBoxLayout(m_originalBox);
  original->setContentsMargins(0, 0, 0, 0);
  m_image = new QLabel(m_originalBox);
  m_image->setObjectName(QStringLiteral("layout-background"));
  m_image->setAlignment(Qt::AlignCenter);
  // With its width ignored, the label takes what the layout gives it. Otherwise a wide picture
  // would force the card wider, and `render` scales the next picture to that very width.
  m_image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  original->addWidget(m_image);
  m_backgroundProgress = new QProgressBar(m_originalBox);
  m_backgroundProgress->setObjectName(QStringLiteral("layout-background-loading"));
  m_backgroundProgress->setRange(0, 0);
  m_backgroundProgress->setTextVisible(false);
  m_backgroundProgress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  original->addWidget(m_backgroundProgress);
  m_backgroundMessage =
      cardLabel(m_originalBox, QStringLiteral("layout-background-message"), kit::TextRole::BodyMedium, QStringLiteral("onSurfaceVariant"));
  original->addWidget(m_backgroundMessage);
  m_openSource = new kit::Button(QStringLiteral("查看档案原件"), kit::ButtonVariant::Outlined, m_originalBox);
  m_openSource->setObjectName(QStringLiteral("layout-open-source"));
  connect(m_openSource, &QPushButton::clicked, this, [this] {
    // Tested again at the click, since the plan or the identity may have changed after the button
    // was last shown.
    if (!m_current || !m_current->source || !m_inputs.openMaterial || !current()) return;
    const Json &source = *m_current->source;
    Json map = Json::object();
    // A member missing in the source is passed on as null, so that both keys are there for
    // `fromJson`.
    map["fileId"] = source.contains("fileId") ? source["fileId"] : Json();
    map["name"] = source.contains("originalName") ? source["originalName"] : Json();
    m_inputs.openMaterial(archive::ArchiveMaterial::fromJson(map));
  });
  original->addWidget(m_openSource, 0, Qt::AlignLeft);
  plan->addWidget(m_originalBox);

  // An empty layout that holds the place between the original and the note, because
  // `renderDrawing` creates and deletes its view as plans change.
  m_drawingHolder = new QVBoxLayout;
  m_drawingHolder->setContentsMargins(0, 0, 0, 0);
  plan->addLayout(m_drawingHolder);
  m_sketchNote = cardLabel(m_planBox, QStringLiteral("layout-sketch-note"), kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
  m_sketchNote->setText(QStringLiteral("位置示意，非测绘尺寸"));
  plan->addWidget(m_sketchNote);
  m_unresolvedHolder = new QVBoxLayout;
  m_unresolvedHolder->setContentsMargins(0, 0, 0, 0);
  plan->addLayout(m_unresolvedHolder);
  m_cardLayout->addWidget(m_planBox);

  // Kept as a member so that the destructor can cut it before the rest of the widget is taken
  // down.
  if (m_inputs.authProvider)
    m_authConnection = connect(m_inputs.authProvider.data(), &account::AuthProvider::changed, this,
                               &EnvironmentalInspectionLayout::identityChanged);
  // The service must exist before the first load, which `showEvent` starts; this `render` shows
  // the card without any answer yet.
  makeService();
  render();
}

void EnvironmentalInspectionLayout::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The hosts keep the card hidden until its node or section is opened: the first page waits for that.
  if (!m_started) {
    // Set before the load starts, so hiding and showing the card again does not fetch the first
    // page a second time.
    m_started = true;
    async::runDetached(lcSitePlan, load());
  }
}

EnvironmentalInspectionLayout::~EnvironmentalInspectionLayout() {
  // The generations step before the services are disposed: a coroutine that resumes because its
  // call was cancelled then finds its guard failed and leaves the members alone.
  m_session.next();
  m_loadGeneration.next();
  m_backgroundGeneration.next();
  cancelPoll();
  disconnect(m_authConnection);
  if (m_sceneRepository) m_sceneRepository->dispose();
  if (m_service) m_service->dispose();
}

// Without a test from the host the card counts as current for its whole life.
bool EnvironmentalInspectionLayout::current() const { return !m_inputs.isCurrent || m_inputs.isCurrent(); }

// Two permissions are needed: the host's for the user and the plan's own from the server.
bool EnvironmentalInspectionLayout::canEditDocument() const { return m_inputs.canEdit && m_current && m_current->editable; }

void EnvironmentalInspectionLayout::makeService() {
  // An empty base means the one of the build configuration. The pair of limits below is the usual
  // one first, then the one for recognition.
  const QString base = m_inputs.apiBase.isEmpty() ? BuildConfig::apiBase() : m_inputs.apiBase;
  m_service = std::make_unique<EnvironmentalInspectionLayoutService>(base, m_inputs.token);
  if (m_inputs.timeLimits) m_service->setTimeLimits(m_inputs.timeLimits->first, m_inputs.timeLimits->second);
}

// Does nothing while the identity still holds. Once it has changed, stepping the generations drops
// the answers on their way, and the plans are removed so that none of the former identity stays
// behind the notice.
void EnvironmentalInspectionLayout::identityChanged() {
  if (current()) return;
  m_loadGeneration.next();
  m_backgroundGeneration.next();
  cancelPoll();
  m_documents.clear();
  m_current.reset();
  m_background.reset();
  m_backgroundDecoding = false;
  m_recognizing = false;
  render();
}

// ---- the list and the background ----

QCoro::Task<> EnvironmentalInspectionLayout::load(bool more) {
  // One list load at a time: a second refresh, F5 or "load more" during a running one is ignored,
  // so two answers never mix in `m_documents`.
  if (!current() || m_loading) co_return;
  const quint64 generation = m_loadGeneration.next();
  const async::Guard guard = m_loadGeneration.guard() & m_session.guard();
  m_loading = true;
  m_error.clear();
  render();
  // Only "load more" continues from the last page. A refresh, or a "load more" before any page has
  // arrived, has no cursor and starts at the front.
  const std::optional<qint64> cursor = more && m_lastPage ? m_lastPage->nextTaskId : std::nullopt;
  // The failure is held until after the catch, so that success and failure go through the same
  // test for being outdated before either changes the card.
  std::exception_ptr failure;
  std::optional<InspectionLayoutPage> page;
  try {
    page = co_await m_service->list(cursor, m_inputs.contextId);
  } catch (...) {
    failure = std::current_exception();
  }
  // The guard has to come first: it is a local and can be read after the widget is gone, while
  // `current()` already reads a member.
  if (!guard || !current() || !m_loadGeneration.isCurrent(generation)) co_return;
  m_loading = false;
  if (failure) {
    m_error = QString::fromUtf16(kLoadFailedText);
    const std::optional<qint64> code = errorCode(failure);
    // A refused sign-in or permission takes the shown plans away. Any other failure leaves them up
    // with the message above, so a failed refresh costs the user nothing.
    if (code == 401 || code == 403) {
      m_documents.clear();
      m_current.reset();
      m_background.reset();
    }
    render();
    co_return;
  }
  // The id is noted before the list is emptied, so that the same plan can be selected again from
  // the new list.
  const QString previous = m_current ? m_current->scene.sceneId : QString();
  if (!more) m_documents.clear();
  for (const InspectionLayoutDocument &document : page->items) {
    // If new plans arrive between two pages, the pages can overlap: A, B followed by B, C gives A,
    // B, C, and the B already held is kept. On a refresh the list is empty, so this only removes
    // repeats within the page.
    const bool known = std::any_of(m_documents.cbegin(), m_documents.cend(), [&](const InspectionLayoutDocument &d) {
      return d.scene.sceneId == document.scene.sceneId;
    });
    if (!known) m_documents.append(document);
  }
  m_lastPage = std::move(page);
  // Selected afresh from the list and not kept, so a refresh brings in the plan's newest revision.
  // A plan that is no longer listed gives way to the first one, and an empty list to none.
  m_current.reset();
  for (const InspectionLayoutDocument &document : m_documents)
    if (document.scene.sceneId == previous) {
      m_current = document;
      break;
    }
  if (!m_current && !m_documents.isEmpty()) m_current = m_documents.first();
  // Also does the rendering for this path, including the end of the loading bar.
  loadBackground();
}

void EnvironmentalInspectionLayout::loadBackground() {
  // Stepping the generation outdates a fetch still running for the plan shown before, so its
  // picture cannot appear under this one.
  const quint64 generation = m_backgroundGeneration.next();
  m_background.reset();
  m_backgroundImage = QImage();
  m_backgroundDecoding = false;
  m_backgroundLoading = m_current && m_current->hasBackground;
  // With neither an archived source nor a background the original view would have nothing to show.
  // The mode changes before `render`, so the chips and the drawing agree.
  if (m_current && !m_current->source && !m_current->hasBackground && m_mode == u"原图") m_mode = QStringLiteral("2D");
  render();
  // The flag is only true with a plan selected, so reading `m_current` here holds. The ids go by
  // value because the coroutine outlasts this call and the selection may change.
  if (m_backgroundLoading) async::runDetached(lcSitePlan, fetchBackground(generation, m_inputs.contextId, m_current->scene.sceneId));
}

QCoro::Task<> EnvironmentalInspectionLayout::fetchBackground(quint64 generation, QString contextId, QString sceneId) {
  const async::Guard guard = m_backgroundGeneration.guard() & m_session.guard();
  std::optional<QByteArray> bytes;
  try {
    bytes = co_await m_service->background(contextId, sceneId);
  } catch (...) {
  }
  if (!guard || !current() || !m_backgroundGeneration.isCurrent(generation)) co_return;
  QImage image;
  if (bytes) {
    // Up to 40 MP: decoded on the pool, so the window keeps answering while a plan opens.
    m_backgroundDecoding = true;
    // The decoder is copied out of the inputs and moved into the task together with the bytes, so
    // the worker thread never touches the widget, which may be destroyed meanwhile.
    std::function<QImage(const QByteArray &)> decode = m_inputs.decodeBackground;
    if (!decode) decode = [](const QByteArray &encoded) { return files::readBoundedImage(encoded, kBackgroundLimits); };
    image = co_await async::onWorkerThread(
        [decode = std::move(decode), encoded = *bytes] { return shownBackground(decode(encoded)); });
    // Another plan (or the same one again) may have been opened meanwhile: its own load applies.
    if (!guard || !m_backgroundGeneration.isCurrent(generation)) co_return;
    // Cleared only after the generation test: a newer load has reset the flag already, and it may
    // by now stand for that load's own decoding.
    m_backgroundDecoding = false;
    if (!current() || !m_current || m_current->scene.sceneId != sceneId) co_return;
  }
  // Bytes and picture are set together because `render` tells three cases from them: both present
  // shows the picture, bytes with a null picture means it could not be decoded, and neither means
  // the fetch failed.
  m_background = std::move(bytes);
  m_backgroundImage = std::move(image);
  m_backgroundLoading = false;
  render();
}

void EnvironmentalInspectionLayout::choosePlan(const QString &sceneId) {
  // A save ends by making the saved plan the selected one, so a switch made in between would be
  // undone by its answer.
  if (m_saving) return;
  for (const InspectionLayoutDocument &document : m_documents)
    if (document.scene.sceneId == sceneId) {
      m_current = document;
      loadBackground();
      return;
    }
}

void EnvironmentalInspectionLayout::setMode(const QString &mode) {
  m_mode = mode;
  render();
}

// ---- recognition ----

QCoro::Task<> EnvironmentalInspectionLayout::recognize() {
  // Leads from the choice of a drawing through the page of a PDF to the request. It ends quietly
  // if the user cancels or the identity changes on the way.
  if (!current() || m_recognizing || !m_pendingRequestId.isEmpty() || !m_inputs.canEdit) co_return;
  const QString contextId = m_inputs.contextId;
  const async::Guard session = m_session.guard();
  QPointer<EnvironmentalInspectionLayout> self(this);
  // Handed on to the picker, which may ask it after this widget is gone; the QPointer then turns
  // the answer into false instead of reading a dead object.
  const auto check = [self, contextId] { return self && self->current() && self->m_inputs.contextId == contextId; };
  std::optional<QList<archive::ArchiveMaterial>> chosen;
  if (m_inputs.pickDrawing) {
    chosen = co_await m_inputs.pickDrawing();
  } else {
    archive::InspectionArchivePickerOptions options;
    options.contextId = contextId;
    options.isCurrent = check;
    options.maxSelection = 1;
    options.title = QStringLiteral("选择平面图原件");
    chosen = co_await business::pickArchiveMaterialsInSurface(this, m_inputs.archiveRepository, m_inputs.authProvider,
                                                              std::move(options), m_inputs.openMaterial);
  }
  // Tested before `refocus`, which uses the widget's menu button.
  if (!session) co_return;
  refocus();
  if (!check() || !chosen || chosen->isEmpty()) co_return;
  const archive::ArchiveMaterial material = chosen->first();
  if (!sitePlanDrawingAccepted(material)) {
    m_error = QString::fromUtf16(kFormatText);
    render();
    co_return;
  }
  // An image has a single page, so only a PDF brings up the question; closing that dialog without
  // an answer starts nothing.
  int page = 1;
  if (fileExtension(material) == u"pdf") {
    const std::optional<int> asked = co_await SitePlanPageDialog::ask(this);
    if (!session) co_return;
    refocus();
    if (!asked || !check()) co_return;
    page = *asked;
  }
  // Tested again because the picker and the dialog waited for the user, and another recognition
  // may have started meanwhile. Nothing suspends between here and the assignments below, so two
  // cannot pass together.
  if (m_recognizing || !m_pendingRequestId.isEmpty()) co_return;
  const QString requestId = uuid::uuidV4();
  m_recognizing = true;
  m_error.clear();
  // Stored before the request is sent. From here until a result, a failure or a refusal this id
  // bars a second recognition and is what `recover` asks about.
  m_pendingRequestId = requestId;
  m_pollStartMs.reset();
  render();
  std::optional<InspectionLayoutStatus> status;
  std::exception_ptr failure;
  try {
    status = co_await m_service->recognize(contextId, material.fileId, material.displayName, page, requestId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!session || !check()) co_return;
  if (status) {
    // An answer counts only while its id is still the pending one.
    if (m_pendingRequestId == requestId) accept(*status);
    co_return;
  }
  const std::optional<qint64> code = errorCode(failure);
  // A 4xx is a plain refusal: the id is dropped and the user may start again. A 422 ends here,
  // while a 503 or an error without a code goes on to the status query.
  if (code && *code >= 400 && *code <= 499) {
    m_recognizing = false;
    m_error = errorText(failure);
    m_pendingRequestId.clear();
    render();
    co_return;
  }
  // Time-out, transport error or 5xx: the server may have taken the request.
  co_await recover();
}

// Takes one state of the recognition, whether from the start request or from a status query, and
// either ends the process or schedules the next query. Both ends clear the pending id; running out
// of time does not.
void EnvironmentalInspectionLayout::accept(const InspectionLayoutStatus &status) {
  if (status.completed() && status.result) {
    const InspectionLayoutDocument result = *status.result;
    // The result may belong to a scene already listed, so the old entry goes first. The new one
    // then leads the list and no plan appears twice.
    m_documents.erase(std::remove_if(m_documents.begin(), m_documents.end(),
                                     [&](const InspectionLayoutDocument &d) { return d.scene.sceneId == result.scene.sceneId; }),
                      m_documents.end());
    m_documents.prepend(result);
    m_current = result;
    m_recognizing = false;
    m_pendingRequestId.clear();
    m_pollStartMs.reset();
    m_error.clear();
    // Set before `loadBackground`, which renders, so the recognized areas are seen at once and not
    // the original picture.
    m_mode = QStringLiteral("2D");
    cancelPoll();
    loadBackground();
    return;
  }
  if (status.failed()) {
    cancelPoll();
    m_recognizing = false;
    m_pendingRequestId.clear();
    m_pollStartMs.reset();
    // The server's reason comes first, with the standard text only when it sent none.
    m_error = status.message.isEmpty() ? QString::fromUtf16(kRecognitionFailedText) : status.message;
    render();
    return;
  }
  // Still running (or completed without a plan): ask again, but not for ever.
  const qint64 now = m_clock->monotonicMs();
  // The time counts from the first unfinished answer, and later ones leave the start alone. The
  // monotonic clock keeps a change of the computer's time from shortening or stretching it.
  if (!m_pollStartMs) m_pollStartMs = now;
  if (now - *m_pollStartMs >= kPollLimit.count()) {
    cancelPoll();
    // The pending id stays. With `m_recognizing` false, `render` shows the query button, and its
    // click resets the start so that following can begin anew.
    m_recognizing = false;
    m_error = QString::fromUtf16(kStatusUnknownText);
    render();
    return;
  }
  schedulePoll();
}

void EnvironmentalInspectionLayout::schedulePoll() {
  // Ends an earlier wait first, so that at most one scheduled query is valid at a time.
  cancelPoll();
  m_pollDue = true;
  async::runDetached(lcSitePlan, runPoll(kPollDelay));
}

void EnvironmentalInspectionLayout::cancelPoll() {
  // The sleeping coroutine is not interrupted; it wakes at its time, finds its guard failed and
  // returns without a query.
  m_pollGeneration.next();
  m_pollDue = false;
}

QCoro::Task<> EnvironmentalInspectionLayout::runPoll(std::chrono::milliseconds delay) {
  // Taken before the sleep, so it belongs to the generation that `schedulePoll` has just begun.
  const async::Guard guard = m_pollGeneration.guard() & m_session.guard();
  co_await m_clock->sleep(delay);
  if (!guard) co_return;
  m_pollDue = false;
  // Closes the loop: `recover` hands the answer to `accept`, which schedules the next wait.
  // Nothing may follow here that relies on the guard, because `accept` steps the poll generation.
  co_await recover();
}

QCoro::Task<> EnvironmentalInspectionLayout::recover() {
  // Serves the query button, the scheduled queries and a start request with an unknown outcome. Id
  // and context are copied so that the answer can be compared with what is pending when it
  // arrives.
  const QString requestId = m_pendingRequestId;
  const QString contextId = m_inputs.contextId;
  if (!current() || requestId.isEmpty()) co_return;
  const async::Guard session = m_session.guard();
  // True only for the button: the other two come with the recognition still marked as running, and
  // their display needs no change.
  if (!m_recognizing) {
    m_recognizing = true;
    m_error.clear();
    render();
  }
  std::optional<InspectionLayoutStatus> status;
  try {
    status = co_await m_service->status(contextId, requestId);
  } catch (...) {
  }
  // The answer is dropped if the identity changed or the id was settled or replaced during the
  // wait, since it would otherwise end the wrong recognition.
  if (!session || !current() || m_inputs.contextId != contextId || m_pendingRequestId != requestId) co_return;
  if (status) {
    accept(*status);
    co_return;
  }
  // No answer says nothing about the recognition itself, so it is not reported as failed. Polling
  // stops, the id stays, and the user decides when to ask again.
  cancelPoll();
  m_recognizing = false;
  m_error = QString::fromUtf16(kStatusUnknownText);
  render();
}

// ---- edits ----

void EnvironmentalInspectionLayout::replaceDocument(const InspectionLayoutDocument &saved) {
  // The selected plan is a copy of its list entry, so both are replaced. With the old entry left
  // in the list, choosing the plan again would bring back the former revision.
  m_current = saved;
  for (InspectionLayoutDocument &document : m_documents)
    if (document.scene.sceneId == saved.scene.sceneId) document = saved;
}

QCoro::Task<> EnvironmentalInspectionLayout::editDrawing() {
  if (!m_current || !canEditDocument() || m_saving) co_return;
  // A copy, as a refresh may replace `m_current` while the dialog is open. The save names this
  // copy's revision, the one the user saw, so the server can tell that the plan has changed since.
  const InspectionLayoutDocument plan = *m_current;
  const QString contextId = m_inputs.contextId;
  const async::Guard session = m_session.guard();
  // Points into the layout of `plan`, which therefore has to stay unchanged in this frame until
  // the editor has been given the block.
  const Json *drawing = devices::smartFind(plan.scene.layout, "drawing");
  // The typed block stays on this computer until the service took it.
  const QString copyKey = QStringLiteral("drawing:") + plan.scene.sceneId;
  store::UnsentInputStore &copies = store::UnsentInputStore::instance();
  // Read before the dialog opens, so that the copy removed after the save is the one of the scope
  // it was typed under, even if the identity has changed since.
  const QString scope = copies.scope();
  const std::optional<Json> edited = co_await business::EnterpriseDrawingMetadataEditor::edit(
      this, drawing && drawing->is_object() ? *drawing : Json::object(), copyKey);
  if (session) refocus();
  // Tested anew after the dialog, because the identity, the visibility or a running save may have
  // changed while it was open.
  if (!session || !edited || !isVisible() || !current() || m_inputs.contextId != contextId || m_saving) co_return;
  m_saving = true;
  m_error.clear();
  render();
  Json layout = plan.scene.layout.is_object() ? plan.scene.layout : Json::object();
  // Only this member is replaced. The rest of the layout, the labels and the name go back as they
  // came, since the save sends the plan whole.
  layout["drawing"] = *edited;
  std::optional<InspectionLayoutDocument> saved;
  std::exception_ptr failure;
  try {
    saved = co_await m_service->save(contextId, plan.labels, layout, plan.scene.name, plan.revision, plan.scene.sceneId);
  } catch (...) {
    failure = std::current_exception();
  }
  // Only a lost session returns early. A changed identity merely skips the use of the answer
  // below, so that `m_saving` is still reset and the menus do not stay locked.
  if (!session) co_return;
  if (current() && m_inputs.contextId == contextId) {
    if (saved) replaceDocument(*saved);
    else m_error = QString::fromUtf16(errorCode(failure) == 409 ? kDrawingConflictText : kDrawingFailedText);
  }
  // Removed only once the service has the input, so a conflict or a failure leaves it for the next
  // try. This also holds after an identity change, because the save itself succeeded.
  if (saved && !scope.isEmpty() && copies.find(scope, copyKey)) copies.remove(scope, copyKey);
  m_saving = false;
  render();
}

QCoro::Task<> EnvironmentalInspectionLayout::edit() {
  if (!m_current || !canEditDocument() || m_saving) co_return;
  const InspectionLayoutDocument plan = *m_current;
  const QString contextId = m_inputs.contextId;
  const async::Guard session = m_session.guard();
  // The dialog's suggestion comes from the first label without an area: with
  // {"areaId":"a1","kind":"x"} followed by {"kind":"y"} it is "y". If that label has no kind, or
  // all have areas, "area" remains.
  QString kind = QStringLiteral("area");
  for (const Json &label : plan.labels) {
    const Json *area = devices::smartFind(label, "areaId");
    if (area && !area->is_null()) continue;
    const Json *given = devices::smartFind(label, "kind");
    if (given && given->is_string() && !given->get<std::string>().empty()) kind = QString::fromStdString(given->get<std::string>());
    break;
  }
  const std::optional<Json> object =
      co_await SitePlanAreaEditor::ask(this, plan.scene.width(), plan.scene.height(), kind);
  if (session) refocus();
  if (!session || !object || !isVisible() || !current() || m_inputs.contextId != contextId || m_saving) co_return;
  Json layout = Json::parse(plan.scene.layout.is_object() ? plan.scene.layout.dump() : std::string("{}"));
  // A layout without an areas list starts one, rather than refusing the object without a word.
  Json areas = Json::array();
  // Entries that are not objects are left out of the list sent back.
  if (const Json *given = devices::smartFind(layout, "areas"); given && given->is_array())
    for (const Json &area : *given)
      if (area.is_object()) areas.push_back(area);
  QList<Json> labels = plan.labels;
  // One new id for both the area and its label; it is the only link between them.
  const QString id = QStringLiteral("area-") + uuid::uuidV4();
  Json area = *object;
  const Json removedKind = area.contains("kind") ? area["kind"] : Json();
  // The kind belongs to the label and not to the area. A dialog answer {"name":"N","kind":"y"}
  // becomes the area {"name":"N","id":...} and the label {"areaId":...,"kind":"y","text":"N"}.
  area.erase("kind");
  area["id"] = id.toStdString();
  areas.push_back(area);
  labels.append(Json{{"areaId", id.toStdString()}, {"kind", removedKind}, {"text", area.contains("name") ? area["name"] : Json("")}});
  layout["areas"] = areas;
  m_saving = true;
  m_error.clear();
  render();
  std::optional<InspectionLayoutDocument> saved;
  std::exception_ptr failure;
  try {
    saved = co_await m_service->save(contextId, labels, layout, plan.scene.name, plan.revision, plan.scene.sceneId);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!session) co_return;
  if (current() && m_inputs.contextId == contextId) {
    // A 409 means the plan was changed after this edit began, so the text asks for a refresh:
    // trying again with the same revision would be refused again.
    if (saved) replaceDocument(*saved);
    else m_error = QString::fromUtf16(errorCode(failure) == 409 ? kEditConflictText : kEditFailedText);
  }
  // Reached after success, failure and an identity change alike, as the menus stay disabled while
  // it is set.
  m_saving = false;
  render();
}

// Back from a dialog or the picker, the keyboard goes on from the card's menu.
void EnvironmentalInspectionLayout::refocus() {
  if (m_actions->isVisible()) m_actions->setFocus(Qt::OtherFocusReason);
}

void EnvironmentalInspectionLayout::actionChosen(const QString &value) {
  // An unknown value does nothing. The coroutines test their own conditions again, so a choice
  // from a menu built before a state change starts nothing out of turn.
  if (value == u"refresh") async::runDetached(lcSitePlan, load());
  else if (value == u"upload" && m_inputs.upload) m_inputs.upload();
  else if (value == u"recognize") async::runDetached(lcSitePlan, recognize());
  else if (value == u"drawing") async::runDetached(lcSitePlan, editDrawing());
  else if (value == u"edit") async::runDetached(lcSitePlan, edit());
}

// ---- what the card shows ----

void EnvironmentalInspectionLayout::render() {
  // Safe to repeat, as it sets every visible part from the members. A handler has to change its
  // members first and call this last.
  const bool shown = current();
  m_switched->setVisible(!shown);
  m_card->setVisible(shown);
  if (!shown) {
    // The drawing goes as well as being hidden, because it was built for the former identity.
    // Clearing the key makes `renderDrawing` build a new one if it is ever needed.
    delete m_drawing;
    m_drawing = nullptr;
    m_drawingKey.clear();
    return;
  }
  // One plan shows as a plain title; the selector appears from two on.
  const bool selector = m_current && m_documents.size() >= 2;
  m_title->setVisible(!selector);
  m_title->setText(m_current ? shell::WorkspaceDisplayLabels::name(this, m_current->scene.name) : QStringLiteral("企业平面图"));
  m_selector->setVisible(selector);
  m_selector->setMenuEnabled(!m_saving);
  if (m_current) m_selectorText->setText(shell::WorkspaceDisplayLabels::name(this, m_current->scene.name));

  m_errorRow->showError(m_error);
  // With a plan on show, a failed action has its way back through the menu. Without one, this
  // button is the direct way to load again.
  m_retry->setVisible(!m_current);
  m_retry->setEnabled(!m_loading);
  m_recover->setVisible(!m_pendingRequestId.isEmpty() && !m_recognizing);
  m_recognizingNote->setVisible(m_recognizing);
  m_progress->setVisible(m_loading || m_saving);
  // Needs a page that has arrived: before the first answer, or after a failure, it is not known
  // that there are no plans.
  const bool empty = !m_current && !m_loading && m_error.isEmpty() && m_lastPage;
  m_empty->setVisible(empty);
  m_empty->setText(m_inputs.canEdit ? QStringLiteral("暂无区域图，可上传或从档案识别。") : QStringLiteral("暂无企业平面图"));

  m_planBox->setVisible(m_current.has_value());
  if (!m_current) {
    // Called without a plan too, because that is where the old drawing is deleted.
    renderDrawing();
    return;
  }
  const InspectionLayoutDocument &plan = *m_current;
  m_more->setVisible(m_lastPage && m_lastPage->hasMore);
  m_more->setEnabled(!m_loading);
  const bool original = plan.source || plan.hasBackground;
  // The mode is corrected before the chips and the drawing read it, as a switch to another plan
  // may have taken the original away.
  if (!original && m_mode == u"原图") m_mode = QStringLiteral("2D");
  m_chipOriginal->setVisible(original);
  m_chipOriginal->setText(plan.source ? QStringLiteral("原图") : QStringLiteral("底图"));
  m_chipOriginal->setSelected(m_mode == u"原图");
  m_chip2d->setSelected(m_mode == u"2D");
  m_chip3d->setSelected(m_mode == u"3D");

  const bool inOriginal = m_mode == u"原图";
  m_originalBox->setVisible(inOriginal);
  if (inOriginal) {
    m_backgroundProgress->setVisible(m_backgroundLoading);
    const QImage &image = m_backgroundImage;
    m_image->setVisible(m_background && !image.isNull());
    if (!image.isNull()) {
      // A label not laid out yet has width 0 and counts as 600; one of 80 counts as 120. At 600 a
      // picture of 2400 x 960 becomes 600 x 240, as the width is the tighter limit.
      const int width = std::max(120, m_image->width() > 0 ? m_image->width() : 600);
      const QImage fitted = image.scaled(QSize(width, 480), Qt::KeepAspectRatio, Qt::SmoothTransformation);
      m_image->setPixmap(QPixmap::fromImage(fitted));
    }
    QString message;
    // Bytes without a picture could not be decoded. No bytes at all are worth a message only
    // without an archived source, since otherwise the button below offers that original.
    if (m_background && image.isNull()) message = QStringLiteral("原图无法显示，请查看档案原件。");
    else if (!m_background && !m_backgroundLoading && !plan.source) message = QStringLiteral("底图暂时无法读取，请刷新重试");
    m_backgroundMessage->setVisible(!message.isEmpty());
    m_backgroundMessage->setText(message);
    m_openSource->setVisible(!m_background && !m_backgroundLoading && plan.source.has_value());
  }
  m_sketchNote->setVisible(!plan.existingScene);
  renderDrawing();

  // What the recognition could not place, open or closed as the user left it.
  const QString unresolvedKey = inspectionTileKey({m_inputs.contextId, plan.scene.sceneId, QStringLiteral("unresolved")}) +
                                QString::number(plan.unresolved.size());
  // The tile is kept while its key is unchanged, so a render does not close it under the user. The
  // second test catches the tile being absent when there are entries, or present when there are
  // none.
  if (unresolvedKey != m_unresolvedKey || plan.unresolved.isEmpty() != !m_unresolved) {
    delete m_unresolved;
    m_unresolved = nullptr;
    m_unresolvedKey = unresolvedKey;
    if (!plan.unresolved.isEmpty()) {
      auto *body = new QWidget;
      auto *lines = new QVBoxLayout(body);
      lines->setContentsMargins(0, 0, 0, 0);
      for (const QString &entry : plan.unresolved) {
        QLabel *line = cardLabel(body, QString(), kit::TextRole::BodyMedium);
        line->setText(entry);
        lines->addWidget(line);
      }
      m_unresolved = new InspectionTile(QStringLiteral("layout-unresolved"),
                                        QStringLiteral("%1处识别内容待补充").arg(plan.unresolved.size()),
                                        inspectionTileKey({m_inputs.contextId, plan.scene.sceneId, QStringLiteral("unresolved")}),
                                        body, m_planBox);
      m_unresolvedHolder->addWidget(m_unresolved);
    }
  }
}

void EnvironmentalInspectionLayout::renderDrawing() {
  const bool drawn = m_current && m_mode != u"原图" && current();
  if (!drawn) {
    // In the original view the drawing is only hidden, so coming back to 2D or 3D does not build
    // it again. It is deleted only when no plan is left.
    if (m_drawing) m_drawing->hide();
    if (!m_current) {
      delete m_drawing;
      m_drawing = nullptr;
      m_drawingKey.clear();
    }
    return;
  }
  const InspectionLayoutDocument &plan = *m_current;
  // A saved revision or another plan gets a fresh drawing.
  const QString key = m_inputs.contextId + u'\n' + plan.scene.sceneId + u'\n' + QString::number(plan.revision);
  // A save that raises the revision from 3 to 4 changes the key and so rebuilds the view, while a
  // mere change of mode does not.
  if (key != m_drawingKey || !m_drawing) {
    delete m_drawing;
    m_drawing = nullptr;
    // Made with the first drawing and used by all later ones; the destructor disposes it.
    if (!m_sceneRepository) m_sceneRepository = std::make_unique<devices::SmartDeviceService>(m_inputs.contextId, m_inputs.token, *m_clock);
    business::EnterpriseLayoutSceneInputs inputs;
    inputs.document.scene = plan.scene;
    inputs.document.revision = plan.revision;
    inputs.document.existingScene = plan.existingScene;
    // The view borrows this pointer, so the service has to outlive every drawing made here.
    inputs.service = m_sceneRepository.get();
    inputs.isCurrent = m_inputs.isCurrent;
    inputs.identity = m_inputs.authProvider;
    inputs.onOpenObject = m_inputs.openLayoutObject;
    inputs.fullScreen = false;
    inputs.initialMode = m_mode;
    inputs.clock = m_clock;
    inputs.facilityFeed = m_inputs.facilityFeed;
    m_drawing = new business::EnterpriseLayoutSceneView(std::move(inputs), m_planBox);
    m_drawingHolder->addWidget(m_drawing);
    m_drawingKey = key;
  } else if (m_drawing->mode() != m_mode) {
    // Passed on only when different, because the view's own mode is the one it currently draws.
    m_drawing->setMode(m_mode);
  }
  m_drawing->show();
}

void EnvironmentalInspectionLayout::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Follows the width of the whole window and not of the card: 600 and more gives 18, below that
  // 12. Setting margins starts a new layout, so they are touched only when the value changes.
  const int inner = window()->width() >= 600 ? 18 : 12;
  if (m_cardLayout->contentsMargins().left() != inner) m_cardLayout->setContentsMargins(inner, inner, inner, inner);
}

void EnvironmentalInspectionLayout::keyPressEvent(QKeyEvent *event) {
  // Only the bare key refreshes; with a modifier it goes to the base class like any other key.
  // Holding it down does no harm, because `load` ignores calls while one is running.
  if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
    async::runDetached(lcSitePlan, load());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::inspection
