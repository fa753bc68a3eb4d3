#pragma once
// One hidden page that lays out TeX formulas with KaTeX (Debian's libjs-katex and fonts-katex, built
// into the resources). It runs on an in-memory profile of its own; its files come from the
// "veltro-katex" scheme and every other address is refused, so the page's script is the only one it
// runs. A layout comes back as a display list (JSON text: glyph runs, rules, SVG paths with their
// boxes in CSS pixels) that the caller paints itself: the page is never shown or grabbed.

#include <QObject>
#include <QString>

#include <functional>

class QWebEnginePage;
class QWebEngineProfile;

namespace veltro::platform {

class WebFormulaPage : public QObject {
  Q_OBJECT

 public:
  enum class State { Starting, Ready, Failed };

  explicit WebFormulaPage(QObject *parent = nullptr);
  ~WebFormulaPage() override;

  [[nodiscard]] State state() const { return m_state; }

  // `jobsJson` is a JSON array of {"tex", "display", "px", "color"}; `done` gets a JSON array of
  // results in the same order ({"error"} or the display list), or an empty text when the page failed.
  // Only when ready.
  void layout(const QString &jobsJson, std::function<void(const QString &)> done);

  // Whether the KaTeX files were built into the program.
  [[nodiscard]] static bool filesPresent();

 Q_SIGNALS:
  void stateChanged(veltro::platform::WebFormulaPage::State state);

 private:
  void release();
  void setState(State state);

  QWebEngineProfile *m_profile = nullptr;
  QWebEnginePage *m_page = nullptr;
  State m_state = State::Starting;
};

}  // namespace veltro::platform
