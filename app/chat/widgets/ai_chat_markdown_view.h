#pragma once
// One reply text on screen: the pre-passed Markdown (ai_chat_reply_pipeline.h) as a column of
// segments, Markdown text (kit StreamingTextView) between the file cards that file markers make.
// Formulas are pictures (ai_chat_formula_renderer.h) placed as images of our own address
// ("veltro-formula:<token>"); their delimited source ("$…$", "$$…$$") stands in until the picture
// comes and when the engine is missing, and a formula KaTeX cannot read shows its source in the error
// colour with the tooltip "公式无法解析". Links are reported (linkActivated); the owner opens them
// through _launchURL.
//
// A new text keeps the segments that stay of the same kind, so a text segment keeps the finished blocks
// it has laid out and a file card keeps its loaded picture.

#include "chat/widgets/ai_chat_formula_renderer.h"
#include "chat/widgets/ai_chat_reply_pipeline.h"
#include "chat/widgets/embedded_file_card.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <variant>

class QVBoxLayout;

#include "kit/markdown_renderer.h"

#include <optional>

namespace veltro::kit {
class StreamingTextView;
}

namespace veltro::chat {

class AiChatMarkdownView : public QWidget {
  Q_OBJECT

 public:
  // What a file marker's card is made with (open callback, picture loader) for its token.
  using FileCardFactory = std::function<EmbeddedFileCardData(const AiChatMarkdownToken &token)>;

  explicit AiChatMarkdownView(QWidget *parent = nullptr);

  void setFileCardFactory(FileCardFactory factory) { m_fileCards = std::move(factory); }
  // The renderer of formula pictures (the program's shared one unless a test gives its own).
  void setFormulaRenderer(AiChatFormulaRenderer *renderer);
  // The key a formula token is drawn with in this view.
  [[nodiscard]] AiChatFormulaKey formulaKey(const AiChatMarkdownToken &token) const;
  // Formulas whose pictures were asked for and have not come.
  [[nodiscard]] bool waitingForFormulas() const { return !m_pendingFormulas.isEmpty(); }

  // The pre-passed Markdown of one reply (sanitised already).
  void setPrepass(const AiChatMarkdownPrepass &prepass);
  [[nodiscard]] const AiChatMarkdownPrepass &prepass() const { return m_prepass; }

  // The Markdown text of each text segment as it is handed to the renderer, for tests and copying.
  [[nodiscard]] QStringList textSegments() const;
  [[nodiscard]] QList<EmbeddedFileCard *> fileCards() const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 Q_SIGNALS:
  void linkActivated(const QString &url);
  void heightChanged();

 private:
  struct Segment {
    bool file = false;
    QString markdown;            // a text segment
    AiChatMarkdownToken token;   // a file segment
  };

  [[nodiscard]] QList<Segment> segmentsOf(const AiChatMarkdownPrepass &prepass) const;
  [[nodiscard]] QString formulaMarkdown(qsizetype index) const;
  [[nodiscard]] std::optional<kit::MarkdownInlineObject> formulaObject(const QString &address);
  void rebuild();
  void formulasArrived();

  AiChatMarkdownPrepass m_prepass;
  QList<Segment> m_segments;
  QList<QWidget *> m_widgets;
  QVBoxLayout *m_column = nullptr;
  FileCardFactory m_fileCards;
  QPointer<AiChatFormulaRenderer> m_formulas;
  QMetaObject::Connection m_formulasConnection;
  QSet<qsizetype> m_pendingFormulas;  // tokens shown as their source until their picture comes
  mutable int m_formulaPixelSize = 0;
  mutable QRgb m_formulaColor = 0;
};

}  // namespace veltro::chat
