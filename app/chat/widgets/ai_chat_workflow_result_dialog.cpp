/*
 * Builds the dialog that shows a finished workflow's result: its text as Markdown, its charts and
 * its downloadable files, or an empty state with a retry button when nothing is usable. The
 * constructor lays everything out once; text goes through aiChatResultMarkdownParts, which
 * separates images from text, and each part becomes either a rich text label or a placeholder.
 * User actions leave through the callbacks in m_callbacks, and an empty callback disables or omits
 * its action. Saving to the cloud drive runs as a coroutine inside the archive button, which may
 * be destroyed before the save ends. The dialog's size follows its parent's window: fitToWindow
 * stores it in m_size, and the size hints report it from there.
 */
#include "chat/widgets/ai_chat_workflow_result_dialog.h"

#include "foundation/async/guarded.h"
#include "charts/models/ai_chart_spec.h"
#include "chat/models/ai_chat_text.h"
#include "chat/models/ai_chat_workflow_card_text.h"
#include "chat/models/ai_chat_workflow_results.h"
#include "charts/widgets/ai_chart_card.h"
#include "kit/scaled_font.h"
#include "kit/dialog_host.h"
#include "kit/elided_label.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::chat {

namespace {

// Plain text format matters here: QLabel would otherwise guess the format, and alternative text
// that contains tags would be rendered as markup.
QLabel *textLabel(const QString &text, const QString &name, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

QLabel *heading(const QString &text, QWidget *parent) {
  auto *l = textLabel(text, QString(), parent);
  QFont f = kit::scaledFont(l->font(), 1.1);
  f.setBold(true);
  l->setFont(f);
  return l;
}

// One image of the result: never loaded, only its alternative text.
QWidget *imagePlaceholder(const QString &alt, QWidget *parent) {
  auto *box = new QFrame(parent);
  box->setObjectName(QStringLiteral("workflow_result_image_placeholder"));
  box->setFrameShape(QFrame::StyledPanel);
  box->setMaximumWidth(kit::tokens::kAiChatWorkflowResultDialogBoxMaxWidth);
  // The fallback covers an image with empty or blank alternative text, so that the box and its
  // accessible name are not empty.
  const QString text = alt.trimmed().isEmpty() ? QStringLiteral("图片未显示") : alt.trimmed();
  box->setAccessibleName(text);
  box->setAccessibleDescription(QStringLiteral("图片"));
  auto *row = new QHBoxLayout(box);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  auto *label = textLabel(text, QStringLiteral("workflow_result_image_alt"), box);
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, kit::Theme::current().colors().onSurfaceVariant);
  label->setPalette(p);
  row->addWidget(label);
  return box;
}

// The stretches above and below the two labels keep them vertically centred in the minimum height.
// The retry button that goes with this state is added by the dialog's constructor, not here.
QWidget *emptyState(QWidget *parent) {
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("workflow_result_empty"));
  box->setMinimumHeight(kit::tokens::kAiChatWorkflowResultDialogBoxMinHeight);
  auto *column = new QVBoxLayout(box);
  column->addStretch();
  auto *title = heading(QStringLiteral("未生成可用结果"), box);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto *hint = textLabel(QStringLiteral("请重试任务。"), QString(), box);
  hint->setAlignment(Qt::AlignCenter);
  column->addWidget(hint);
  column->addStretch();
  return box;
}

// One row for a file: its elided name, then open, download and save. The display name, not the raw
// artifact name, is used for the label, the tooltips and the row's objectName.
QWidget *artifactTile(const AiChatWorkflowArtifact &artifact, const AiChatWorkflowResultCallbacks &callbacks,
                      QWidget *parent) {
  const QString name = aiChatDisplayFileName(artifact.name, QStringLiteral("附件"));
  auto *row = new QFrame(parent);
  row->setObjectName(QStringLiteral("workflow_result_artifact_") + name);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
  auto *label = new kit::ElidedLabel(2, row);
  label->setObjectName(QStringLiteral("workflow_result_artifact_name"));
  label->setTextFormat(Qt::PlainText);
  label->setFullText(name);
  layout->addWidget(label, 1);
  const auto add = [&](const QString &text, const QString &tip, const QString &key,
                       const std::function<void(const AiChatWorkflowArtifact &)> &f) {
    auto *b = new kit::Button(text, kit::ButtonVariant::Tonal, row);
    b->setSize(kit::ButtonSize::Small);
    b->setObjectName(key);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setMinimumSize(kit::tokens::kAiChatWorkflowResultDialogToolMinWidth,
                      kit::tokens::kAiChatWorkflowResultDialogToolMinHeight);
    b->setEnabled(bool(f));
    // The callback and the artifact are captured by copy, because the click comes long after the
    // references passed to artifactTile have gone. The button is also the context object, so the
    // connection ends with it.
    if (f) QObject::connect(b, &QPushButton::clicked, b, [f, artifact] { f(artifact); });
    layout->addWidget(b);
  };
  add(kit::texts::open(), QStringLiteral("打开 ") + name, QStringLiteral("workflow_result_artifact_open"),
      callbacks.onOpenArtifact);
  add(kit::texts::download(), QStringLiteral("下载 ") + name, QStringLiteral("workflow_result_artifact_download"),
      callbacks.onDownloadArtifact);
  auto *save = new AiChatArtifactArchiveButton(artifact, callbacks.onSaveArtifact, true, name, row);
  save->setObjectName(QStringLiteral("workflow_result_artifact_save"));
  layout->addWidget(save);
  return row;
}

// Renders one text part as selectable GitHub-flavoured Markdown with single line breaks kept.
QLabel *markdownLabel(const QString &markdown, QWidget *parent) {
  QString text = markdown;
  // A single line break is a line break here (two trailing spaces make Markdown keep it).
  QStringList lines = text.split(u'\n');
  // Tracks whether line i lies in a code block. The opening fence flips this before the check
  // below, so neither that line nor the code after it gets extra spaces, which would otherwise
  // show up in the code.
  bool fenced = false;
  for (int i = 0; i + 1 < lines.size(); ++i) {
    const QString trimmed = lines.at(i).trimmed();
    if (trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"))) fenced = !fenced;
    const QString next = lines.at(i + 1).trimmed();
    // Lines that must not get a hard break: code, the edges of a paragraph and table rows. For
    // "a\nb" the first line becomes "a  " and the break stays; for "a\n\nb" nothing changes, as
    // the blank line already separates the paragraphs.
    if (fenced || trimmed.isEmpty() || next.isEmpty() || trimmed.startsWith(u'|') || next.startsWith(u'|')) continue;
    // A heading or bullet starts a block of its own, so the line before it needs no hard break.
    if (next.startsWith(u'#') || next.startsWith(QStringLiteral("- ")) || next.startsWith(QStringLiteral("* "))) continue;
    lines[i] += QStringLiteral("  ");
  }
  text = lines.join(u'\n');
  // Parsed here rather than by the label: no raw HTML, and no picture at all. A label's own
  // document reads an image address from the disk, and reference-style pictures ("![图][p]" with
  // "[p]: file:///…") slip past the inline ones split out above.
  QTextDocument document;
  document.setMarkdown(text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) | QTextDocument::MarkdownNoHTML);
  // Positions are collected first and removed afterwards, since editing the document during the
  // walk would disturb the block and fragment iterators.
  QList<std::pair<int, int>> pictures;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isImageFormat()) pictures.append({it.fragment().position(), it.fragment().length()});
    }
  }
  // Goes from last to first so that the stored positions stay valid. With pictures of length 1 at
  // 5 and 12, removing the one at 5 first would move the other to 11, and the wrong character
  // would be deleted.
  for (auto at = pictures.crbegin(); at != pictures.crend(); ++at) {
    QTextCursor cursor(&document);
    cursor.setPosition(at->first);
    cursor.setPosition(at->first + at->second, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  auto *l = new QLabel(parent);
  l->setObjectName(QStringLiteral("workflow_result_markdown_text"));
  l->setTextFormat(Qt::RichText);
  l->setText(document.toHtml());
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With external links off, QLabel emits linkActivated instead of opening the address itself. The
  // dialog relies on that signal to check every link first.
  l->setOpenExternalLinks(false);
  l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  return l;
}

}  // namespace

// The two generation kinds have fixed titles; every other kind is treated as spreadsheet work. The
// action is optional, so it is tested before it is dereferenced.
QString _workflowResultDialogTitle(const AiChatWorkflow &workflow) {
  if (workflow.kind == AiChatWorkflowKind::documentGeneration) return QStringLiteral("文档结果");
  if (workflow.kind == AiChatWorkflowKind::presentationGeneration) return QStringLiteral("演示文稿结果");
  if (!workflow.spreadsheetAction) return QStringLiteral("表格处理结果");
  return aiChatSpreadsheetActionLabel(*workflow.spreadsheetAction) + QStringLiteral("结果");
}

// Works out the dialog's size from the space it is given; fitToWindow passes the parent window's
// size. Below 600 wide it takes the whole area. Otherwise 1280 x 800 gives 840 x 720 (1232 and
// 752, both capped), and 1000 x 500 gives 840 x 476, with a margin of 12 above and below.
// `compact` may be null.
QSize aiChatWorkflowResultDialogSize(const QSize &screen, bool *compact) {
  const bool small = screen.width() < 600;
  if (compact != nullptr) *compact = small;
  if (small) return screen;
  const int available = screen.height();
  const int margin = available >= 560 ? 24 : available >= 320 ? 12 : 0;
  return {std::clamp(screen.width() - 48, 360, 840), std::clamp(available - 2 * margin, 0, 720)};
}

// Splits the Markdown into text and image parts in source order. "a ![x](u) b" gives the text "a
// ", an image with the text "x", and the text " b". The image address is dropped, so nothing later
// can load it.
QList<AiChatResultMarkdownPart> aiChatResultMarkdownParts(const QString &markdown) {
  static const QRegularExpression image(
      QStringLiteral("!\\[([^\\]\\n]*)\\]\\([^)\\n]*\\)|<img\\b[^>]*?(?:alt\\s*=\\s*[\"']([^\"']*)[\"'])?[^>]*>"),
      QRegularExpression::CaseInsensitiveOption);
  // A fence may be indented by up to three spaces. The captured run of characters is kept, as its
  // kind and length decide which line closes the block.
  static const QRegularExpression fence(QStringLiteral("^[ ]{0,3}(`{3,}|~{3,})"));
  QList<AiChatResultMarkdownPart> parts;
  QString text;
  const auto flush = [&] {
    // Text of white space only makes no part, so two images in a row do not get an empty label
    // between them. The buffer is cleared either way.
    if (!text.trimmed().isEmpty()) parts.append({false, text});
    text.clear();
  };
  QString openFence;
  const QStringList lines = markdown.split(u'\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QString &line = lines.at(i);
    // The last line gets no line break, so the text is put together again exactly as it was split.
    const QString eol = i + 1 < lines.size() ? QStringLiteral("\n") : QString();
    const QRegularExpressionMatch f = fence.match(line);
    if (!openFence.isEmpty()) {
      // A block closes only on the same character, repeated at least as often as in the opening
      // fence. One opened with four backticks therefore continues past a line of three. A block
      // that is never closed runs to the end of the input.
      if (f.hasMatch() && f.captured(1).startsWith(openFence.at(0)) && f.captured(1).size() >= openFence.size()) openFence.clear();
      text += line + eol;
      // Image syntax inside a code block is sample text, so these lines skip the image search.
      continue;
    }
    if (f.hasMatch()) {
      openFence = f.captured(1);
      text += line + eol;
      continue;
    }
    qsizetype at = 0;
    // Each match ends the text collected so far, including earlier lines, and adds an image part.
    // `at` then marks where the line continues; with no match it stays 0 and the whole line is
    // kept as text.
    for (auto it = image.globalMatch(line); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      text += line.mid(at, m.capturedStart() - at);
      flush();
      parts.append({true, m.captured(1).isEmpty() ? m.captured(2) : m.captured(1)});
      at = m.capturedEnd();
    }
    text += line.mid(at) + eol;
  }
  flush();
  return parts;
}

// ---- the archive button ----

AiChatArtifactArchiveButton::AiChatArtifactArchiveButton(AiChatWorkflowArtifact artifact, Save onSave, bool compact,
                                                         QString label, QWidget *parent)
    : kit::Button(QString(), kit::ButtonVariant::Tonal, parent),
      m_artifact(std::move(artifact)),
      m_onSave(std::move(onSave)),
      m_compact(compact),
      m_label(std::move(label)) {
  setSize(kit::ButtonSize::Small);
  setMinimumHeight(compact ? kit::tokens::kButtonSmallHeight : kit::tokens::kAiChatWorkflowResultDialogActionMinHeight);
  // Without a save callback the button stays disabled; showState applies the same rule again after
  // each save.
  setEnabled(bool(m_onSave));
  showState();
  connect(this, &QPushButton::clicked, this, [this] { async::runDetached(save()); });
}

// Sets the texts and the enabled state from m_saving, so it must run after each change of that
// flag.
void AiChatArtifactArchiveButton::showState() {
  const QString name = m_label.trimmed().isEmpty() ? QStringLiteral("结果文件") : m_label.trimmed();
  if (m_compact) {
    setText(m_saving ? QStringLiteral("保存中") : QStringLiteral("存云盘"));
    setToolTip(m_saving ? kit::texts::saving() : QStringLiteral("保存 ") + name + QStringLiteral(" 到云盘"));
  } else {
    setText(m_saving ? QStringLiteral("保存中") : QStringLiteral("保存到云盘"));
    setToolTip(QString());
  }
  // The compact text does not say which file is meant, so the tooltip with the file name serves as
  // the accessible name. The wide form has no tooltip and uses its text.
  setAccessibleName(m_compact ? toolTip() : text());
  setBusy(m_saving);
  // Skipped during a save, so that the state set by setBusy is not overridden.
  if (!m_saving) setEnabled(bool(m_onSave));
}

QCoro::Task<> AiChatArtifactArchiveButton::save() {
  if (m_saving || !m_onSave) co_return;  // a second tap while the first save runs
  m_saving = true;
  showState();
  // The button may be destroyed while the save is awaited, for example when the dialog closes. The
  // callback and the artifact are copied into the coroutine for the same reason: they must outlive
  // the members.
  const QPointer<AiChatArtifactArchiveButton> self(this);
  const Save onSave = m_onSave;
  const AiChatWorkflowArtifact artifact = m_artifact;
  try {
    co_await onSave(artifact);
  } catch (...) {
    // The save actions report their own failures; one that still escapes only ends the busy state.
  }
  // This check has to come before any member is touched again.
  if (!self) co_return;
  m_saving = false;
  showState();
}

// ---- the dialog ----

AiChatWorkflowResultDialog::AiChatWorkflowResultDialog(const AiChatWorkflow &workflow,
                                                       AiChatWorkflowResultCallbacks callbacks, QWidget *parent)
    : kit::Dialog(parent), m_callbacks(std::move(callbacks)) {
  setObjectName(QStringLiteral("workflow_result_dialog"));
  // Decides the whole layout: either the empty state with a retry button, or the text, charts and
  // files.
  const bool usable = aiChatWorkflowHasUsableResult(workflow);
  setTitle(_workflowResultDialogTitle(workflow));

  auto *surface = new QWidget;
  surface->setObjectName(QStringLiteral("workflow_result_surface"));
  auto *column = new QVBoxLayout(surface);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  if (!workflow.files.isEmpty()) {
    auto *files = new kit::ElidedLabel(2, surface);  // two lines at most; the whole label as tooltip
    files->setObjectName(QStringLiteral("workflow_result_files"));
    files->setTextFormat(Qt::PlainText);
    files->setFullText(_workflowFileLabel(workflow.files));
    files->setToolTip(files->fullText());
    QPalette p = files->palette();
    p.setColor(QPalette::WindowText, kit::Theme::current().colors().onSurfaceVariant);
    files->setPalette(p);
    column->addWidget(files);
  }

  m_scroll = new QScrollArea(surface);
  m_scroll->setObjectName(QStringLiteral("workflow_result_scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  // There is no sideways scrolling, so the contents have to fit the width; the text labels wrap
  // for this.
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *body = new QWidget;
  auto *content = new QVBoxLayout(body);
  content->setContentsMargins(0, 0, kit::tokens::kSpace8, 0);
  content->setSpacing(0);
  if (!usable) {
    content->addWidget(emptyState(body));
  } else {
    const QString markdown = sanitizeTrustedAiChatWorkflowResultMarkdown(workflow.resultSummary);
    bool hasMarkdown = false;
    // An incomplete text drops only the text section; charts and files are still shown.
    if (!aiChatWorkflowResultMarkdownIsIncomplete(markdown)) {
      auto *md = new QWidget(body);
      md->setObjectName(QStringLiteral("workflow_result_markdown"));
      auto *mdColumn = new QVBoxLayout(md);
      mdColumn->setContentsMargins(0, 0, 0, 0);
      mdColumn->setSpacing(kit::tokens::kSpace8);
      for (const AiChatResultMarkdownPart &part : aiChatResultMarkdownParts(markdown)) {
        if (part.isImage) {
          mdColumn->addWidget(imagePlaceholder(part.text, md), 0, Qt::AlignLeft);
          continue;
        }
        QLabel *label = markdownLabel(part.text, md);
        connect(label, &QLabel::linkActivated, this, [this](const QString &link) { openMarkdownLink(link); });
        mdColumn->addWidget(label);
      }
      content->addWidget(md);
      hasMarkdown = true;
    }
    // Filtered before anything is added, so the heading appears only when at least one chart can
    // be drawn.
    QList<Json> charts;
    if (workflow.charts.is_array()) {
      for (const Json &chart : workflow.charts) {
        if (aiChatWorkflowChartIsUsable(chart)) charts << chart;
      }
    }
    if (!charts.isEmpty()) {
      if (hasMarkdown) content->addSpacing(24);
      content->addWidget(heading(QStringLiteral("图表"), body));
      content->addSpacing(kit::tokens::kSpace8);
      for (const Json &chart : std::as_const(charts)) {
        const charts::AiChartSpec spec = charts::AiChartSpec::readUnvalidated(chart);
        auto *card = new charts::AiChartCard(spec, body);
        card->setObjectName(QStringLiteral("workflow_result_chart_") + spec.binding.messageId + u'_' + spec.title);
        // Regenerating a chart runs the whole job again through retry(), which also closes the
        // dialog.
        if (m_callbacks.onRetry) {
          card->setOnRegenerate([this] { retry(); });
        }
        if (m_callbacks.onSaveChart) card->setOnSaveToCloud(m_callbacks.onSaveChart);
        content->addWidget(card);
        content->addSpacing(16);
      }
    }
    const QList<AiChatWorkflowArtifact> files = workflow.downloadableArtifacts();
    if (!files.isEmpty()) {
      // The last chart has already left a space of 16 below it, so only a small one is added here.
      // After text alone the full 24 is needed, and with neither section above there is no gap.
      if (!charts.isEmpty()) content->addSpacing(kit::tokens::kSpace8);
      else if (hasMarkdown) content->addSpacing(24);
      content->addWidget(heading(QStringLiteral("结果文件"), body));
      for (const AiChatWorkflowArtifact &artifact : files) content->addWidget(artifactTile(artifact, m_callbacks, body));
    }
  }
  // Keeps a short result at the top instead of spreading it over the height.
  content->addStretch();
  m_scroll->setWidget(body);
  column->addWidget(m_scroll, 1);
  setContent(surface);

  // Gives the dialog its size before it is first shown; showEvent and eventFilter repeat this
  // later.
  fitToWindow();
  addAction(kit::texts::close(), QStringLiteral("workflow_result_close"), QDialog::Rejected);
  if (!usable) {
    QPushButton *again = addButton(QStringLiteral("重试任务"), QStringLiteral("workflow_result_retry"), QStringLiteral("filled"));
    again->setEnabled(bool(m_callbacks.onRetry));
    connect(again, &QPushButton::clicked, this, [this] { retry(); });
  }
}

// The callback is copied before reject(), as closing may lead to the dialog's destruction. Nothing
// of the dialog is used after that call.
void AiChatWorkflowResultDialog::retry() {
  const std::function<void()> onRetry = m_callbacks.onRetry;
  reject();  // the dialog closes first; the card shows the new state
  if (onRetry) onRetry();
}

// Handles clicks on links in the result text. Only the address returned by the check is passed on,
// not the raw link; a rejected one shows an error for four seconds.
void AiChatWorkflowResultDialog::openMarkdownLink(const QString &link) {
  const std::optional<QString> safe = safeAiChatWorkflowMarkdownLink(link);
  if (!safe) {
    kit::showSnackBar(this, QStringLiteral("此链接无法打开"),
                      {.duration = std::chrono::seconds(4), .kind = kit::SnackBarKind::Error});
    return;
  }
  if (m_callbacks.onOpenLink) m_callbacks.onOpenLink(*safe);
}

// Can be called repeatedly. Without a parent it does nothing, and the size hints fall back to
// those of kit::Dialog.
void AiChatWorkflowResultDialog::fitToWindow() {
  QWidget *host = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  if (host == nullptr) return;
  if (host != m_watchedWindow) {
    // The filter moves along when the parent now sits in another window, so that resizes of the
    // old one no longer reach this dialog.
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = host;
    host->installEventFilter(this);  // the window's size decides the dialog's
  }
  // The layer that shows the dialog sizes it by its hints and keeps it within its maximum.
  const QSize size = aiChatWorkflowResultDialogSize(host->size()).boundedTo(host->size());
  // Stops here when nothing has changed, which spares a new layout.
  if (size == m_size) return;
  // Stored before updateGeometry(), because the size hints that the layout then asks for are read
  // from m_size.
  m_size = size;
  setMaximumSize(size);
  updateGeometry();
  resize(size);
}

QSize AiChatWorkflowResultDialog::sizeHint() const { return m_size.isValid() ? m_size : kit::Dialog::sizeHint(); }

// Keeps the full width but lets the height shrink to 200: a size of 840 x 720 gives 840 x 200,
// while one only 150 high stays at 150.
QSize AiChatWorkflowResultDialog::minimumSizeHint() const {
  return m_size.isValid() ? QSize(m_size.width(), std::min(m_size.height(), 200)) : kit::Dialog::minimumSizeHint();
}

// The window may have been resized or exchanged between construction and showing, so the size is
// worked out again.
void AiChatWorkflowResultDialog::showEvent(QShowEvent *event) {
  kit::Dialog::showEvent(event);
  fitToWindow();
}

// Only observes the resize and hands every event on to the base class, so the watched window still
// handles it itself.
bool AiChatWorkflowResultDialog::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_watchedWindow && event->type() == QEvent::Resize) fitToWindow();
  return kit::Dialog::eventFilter(watched, event);
}

}  // namespace veltro::chat
