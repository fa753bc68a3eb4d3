/*
 * Shows a pre-processed reply as a column of text views and file cards. setPrepass() stores the
 * reply and rebuild() has segmentsOf() cut it at its token marks: files become cards, while
 * formulas stay inside the text as image addresses that carry their token index. When a text view
 * asks what such an address stands for, formulaObject() answers with the picture or the formula's
 * source and notes the pending ones. formulasArrived() later has the text views reload just the
 * formulas that have settled. Token indices tie all this together and are valid only for the
 * current pre-pass.
 */
#include "chat/widgets/ai_chat_markdown_view.h"

#include "foundation/text/text_patterns.h"
#include "kit/streaming_text_view.h"
#include "kit/tokens.h"

#include <QVBoxLayout>

namespace veltro::chat {

namespace {

// A made-up scheme followed by the token index, as in "veltro-formula:3"; formulaMarkdown() writes
// it and formulaIndex() reads it back.
constexpr char kFormulaAddress[] = "veltro-formula:";

}  // namespace

AiChatMarkdownView::AiChatMarkdownView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai_chat_markdown"));
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(kit::tokens::kSpace8);
  setFormulaRenderer(&AiChatFormulaRenderer::shared());
}

void AiChatMarkdownView::setPrepass(const AiChatMarkdownPrepass &prepass) {
  // An equal reply is skipped only once widgets exist, so the first call builds even if it equals
  // the default state.
  if (prepass.markdown == m_prepass.markdown && prepass.tokens == m_prepass.tokens && !m_widgets.isEmpty()) return;
  m_prepass = prepass;
  rebuild();
}

void AiChatMarkdownView::setFormulaRenderer(AiChatFormulaRenderer *renderer) {
  if (m_formulas == renderer) return;
  disconnect(m_formulasConnection);
  m_formulas = renderer;
  if (renderer) {
    m_formulasConnection = connect(renderer, &AiChatFormulaRenderer::formulasReady, this, &AiChatMarkdownView::formulasArrived);
  }
}

QString AiChatMarkdownView::formulaMarkdown(qsizetype index) const {
  // An image of our own address: the renderer asks formulaObject what stands there (the pre-pass
  // already made a block formula a paragraph of its own).
  return QStringLiteral("![](") + QLatin1String(kFormulaAddress) + QString::number(index) + u')';
}

AiChatFormulaKey AiChatMarkdownView::formulaKey(const AiChatMarkdownToken &token) const {
  if (m_formulaPixelSize <= 0) {
    // The text style's size and colour, taken once: a reply may hold many formulas.
    const kit::MarkdownStyle style = kit::MarkdownStyle::fromTheme(kit::Theme::current());
    // pixelSize() is -1 for a font set in points; the size is then converted at 96 dots per inch,
    // so 12 points give 16 pixels.
    m_formulaPixelSize = style.body.pixelSize() > 0 ? style.body.pixelSize() : qRound(style.body.pointSizeF() * 4 / 3);
    m_formulaColor = style.text.rgba();
  }
  AiChatFormulaKey key;
  key.tex = token.text;
  key.display = token.kind == AiChatMarkdownTokenKind::blockFormula;
  // A display formula a little larger, as TeX sets it apart.
  key.pixelSize = key.display ? m_formulaPixelSize + 2 : m_formulaPixelSize;
  key.color = m_formulaColor;
  key.pixelRatio = devicePixelRatioF();
  return key;
}

namespace {

// The token index of a formula address, -1 for another address, -2 for a malformed one.
qsizetype formulaIndex(const QString &address) {
  if (!address.startsWith(QLatin1String(kFormulaAddress))) return -1;
  bool ok = false;
  // "veltro-formula:3" gives 3; "veltro-formula:x" and "veltro-formula:-5" both give -2, so a bad
  // address of ours is not taken for an ordinary image.
  const qsizetype index = QStringView(address).sliced(qstrlen(kFormulaAddress)).toLongLong(&ok);
  return ok && index >= 0 ? index : -2;
}

}  // namespace

std::optional<kit::MarkdownInlineObject> AiChatMarkdownView::formulaObject(const QString &address) {
  const qsizetype index = formulaIndex(address);
  if (index == -1) return std::nullopt;
  if (index < 0 || index >= m_prepass.tokens.size()) return kit::MarkdownInlineObject{{}, QString(QChar(0xFFFD)), {}, {}};
  const AiChatMarkdownToken &token = m_prepass.tokens.at(index);
  const bool block = token.kind == AiChatMarkdownTokenKind::blockFormula;
  kit::MarkdownInlineObject object;
  object.text = aiChatFormulaFallbackText(token.text, block);
  // Taken out first and put back only in the Pending case, so the set follows the latest answer
  // for this formula.
  m_pendingFormulas.remove(index);
  // The source text already stands in the object, so without a renderer or with a blank formula it
  // is simply shown and never waited for.
  if (!m_formulas || text::isBlankEcma(token.text)) return object;
  const AiChatFormulaPicture picture = m_formulas->lookup(formulaKey(token));
  switch (picture.state) {
    case AiChatFormulaPicture::State::Ready:
      object.image = picture.image;
      break;
    case AiChatFormulaPicture::State::Failed:
      object.color = kit::Theme::current().colors().error;
      object.toolTip = QStringLiteral("公式无法解析");
      break;
    case AiChatFormulaPicture::State::Pending:
      m_pendingFormulas.insert(index);
      break;
    case AiChatFormulaPicture::State::Unavailable:
      break;
  }
  return object;
}

void AiChatMarkdownView::formulasArrived() {
  if (m_pendingFormulas.isEmpty()) return;
  // Only the blocks whose formulas came are rendered again: a long reply keeps the rest as it is
  // (pictures come a batch at a time).
  QSet<qsizetype> settled;
  // Gathered into a set of their own first: removing while iterating would break the loop, and the
  // reload below reaches formulaObject(), which changes m_pendingFormulas too. An index beyond the
  // current tokens counts as settled and is dropped.
  for (const qsizetype index : std::as_const(m_pendingFormulas)) {
    if (!m_formulas || index >= m_prepass.tokens.size() ||
        m_formulas->lookup(formulaKey(m_prepass.tokens.at(index))).state != AiChatFormulaPicture::State::Pending) {
      settled.insert(index);
    }
  }
  if (settled.isEmpty()) return;
  for (const qsizetype index : std::as_const(settled)) m_pendingFormulas.remove(index);
  const auto changed = [&settled](const QString &address) { return settled.contains(formulaIndex(address)); };
  for (QWidget *widget : std::as_const(m_widgets)) {
    if (auto *view = qobject_cast<kit::StreamingTextView *>(widget)) view->reloadObjects(changed);
  }
  updateGeometry();
  Q_EMIT heightChanged();
}

// Text gathers in `pending` until a file token closes it. "a", a mark for inline formula 0, "b", a
// mark for file 1 and "c" give the text "a![](veltro-formula:0)b", a file card and the text "c".
// Blank text between two cards makes no segment.
QList<AiChatMarkdownView::Segment> AiChatMarkdownView::segmentsOf(const AiChatMarkdownPrepass &prepass) const {
  QList<Segment> segments;
  QString pending;
  const QString &source = prepass.markdown;
  qsizetype i = 0;
  while (i < source.size()) {
    const QChar c = source.at(i);
    if (c.unicode() != kAiChatTokenOpen) {
      pending += c;
      ++i;
      continue;
    }
    const qsizetype close = source.indexOf(QChar(kAiChatTokenClose), i);
    bool ok = false;
    const qsizetype index = close < 0 ? -1 : source.mid(i + 1, close - i - 1).toLongLong(&ok);
    if (!ok || index < 0 || index >= prepass.tokens.size()) {
      // Not one of ours (the pre-pass never leaves such a thing): shown as the replacement character.
      pending += QChar(0xFFFD);
      // Only the opening mark is replaced; what follows it is read on as ordinary text.
      ++i;
      continue;
    }
    const AiChatMarkdownToken &token = prepass.tokens.at(index);
    i = close + 1;
    if (token.kind == AiChatMarkdownTokenKind::inlineFormula || token.kind == AiChatMarkdownTokenKind::blockFormula) {
      pending += formulaMarkdown(index);
      continue;
    }
    if (!text::isBlankEcma(pending)) segments.append({false, pending, {}});
    pending.clear();
    segments.append({true, {}, token});
  }
  if (!text::isBlankEcma(pending)) segments.append({false, pending, {}});
  return segments;
}

// m_widgets and m_segments run in parallel, and `keep` counts the leading places whose kind is
// unchanged. From text, card, text to text, card, card it is 2: the third widget goes and a new
// card is made. The static_casts below rely on this.
void AiChatMarkdownView::rebuild() {
  const QList<Segment> segments = segmentsOf(m_prepass);
  // Widgets of the same kind at the same place are kept and given their new content.
  qsizetype keep = 0;
  while (keep < segments.size() && keep < m_segments.size() && segments.at(keep).file == m_segments.at(keep).file) ++keep;
  while (m_widgets.size() > keep) {
    QWidget *widget = m_widgets.takeLast();
    m_column->removeWidget(widget);
    widget->deleteLater();
    // deleteLater() waits for the event loop, so the widget is hidden now to leave the screen at
    // once.
    widget->hide();
  }
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const Segment &segment = segments.at(i);
    if (segment.file) {
      EmbeddedFileCardData data;
      if (m_fileCards) data = m_fileCards(segment.token);
      // Set after the callback, so the token's id, name and availability win over whatever it
      // filled in. Text that is not a number converts to 0, which counts as unavailable.
      data.fileId = segment.token.text.toLongLong();
      data.fileName = segment.token.fileName;
      data.unavailable = segment.token.kind == AiChatMarkdownTokenKind::invalidFile || data.fileId < 1;
      if (data.unavailable) {
        data.onTap = nullptr;
        data.loadPreview = nullptr;
      }
      if (i < keep) {
        static_cast<EmbeddedFileCard *>(m_widgets.at(i))->setData(std::move(data));
      } else {
        auto *card = new EmbeddedFileCard(std::move(data), this);
        connect(card, &EmbeddedFileCard::previewSettled, this, &AiChatMarkdownView::heightChanged);
        m_column->addWidget(card);
        m_widgets.append(card);
      }
      continue;
    }
    if (i < keep) {
      auto *view = static_cast<kit::StreamingTextView *>(m_widgets.at(i));
      if (m_segments.at(i).markdown != segment.markdown) view->setText(segment.markdown);
    } else {
      auto *view = new kit::StreamingTextView(this);
      view->setObjectName(QStringLiteral("ai_chat_markdown_text_%1").arg(i));
      // Installed before the text is set, so that formulas can be resolved from the first
      // rendering on.
      view->setObjectResolver([this](const QString &address) { return formulaObject(address); });
      view->setText(segment.markdown);
      connect(view, &kit::StreamingTextView::linkActivated, this, &AiChatMarkdownView::linkActivated);
      connect(view, &kit::StreamingTextView::heightChanged, this, &AiChatMarkdownView::heightChanged);
      m_column->addWidget(view);
      m_widgets.append(view);
    }
  }
  // Replaced only now, because the loop above compares against the former segments.
  m_segments = segments;
  updateGeometry();
  Q_EMIT heightChanged();
}

QStringList AiChatMarkdownView::textSegments() const {
  QStringList out;
  for (const Segment &segment : m_segments) {
    if (!segment.file) out << segment.markdown;
  }
  return out;
}

QList<EmbeddedFileCard *> AiChatMarkdownView::fileCards() const {
  QList<EmbeddedFileCard *> cards;
  for (QWidget *widget : m_widgets) {
    if (auto *card = qobject_cast<EmbeddedFileCard *>(widget)) cards << card;
  }
  return cards;
}

int AiChatMarkdownView::heightForWidth(int width) const { return m_column->heightForWidth(width); }

}  // namespace veltro::chat
