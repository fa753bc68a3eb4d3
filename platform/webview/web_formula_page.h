#pragma once
// One hidden page that lays out TeX formulas with KaTeX (Debian's libjs-katex and fonts-katex, built
// into the web engine module's resources). It runs on an in-memory profile of its own; its files
// come from the "veltro-katex" scheme and every other address is refused, so the page's script is
// the only one it runs. A layout comes back as a display list (JSON text: glyph runs, rules, SVG
// paths with their boxes in CSS pixels) that the caller paints itself: the page is never shown or
// grabbed.
//
// The page lives in the web engine module (web_engine.h), which the first page loads; where the
// module cannot load, the page is Failed from the start.

#include <QObject>
#include <QString>

#include <functional>

namespace veltro::platform {

// The states of the module's own pages (formulas, calls).
enum class WebPageState { Starting, Ready, Failed };

// The module's side of the page.
class WebFormulaPageEngine : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  [[nodiscard]] virtual WebPageState state() const = 0;
  virtual void layout(const QString &jobsJson, std::function<void(const QString &)> done) = 0;

 Q_SIGNALS:
  void stateChanged(veltro::platform::WebPageState state);
};

class WebFormulaPage : public QObject {
  Q_OBJECT

 public:
  using State = WebPageState;

  explicit WebFormulaPage(QObject *parent = nullptr);
  ~WebFormulaPage() override;

  [[nodiscard]] State state() const;

  // `jobsJson` is a JSON array of {"tex", "display", "px", "color"}; `done` gets a JSON array of
  // results in the same order ({"error"} or the display list), or an empty text when the page failed.
  // Only when ready.
  void layout(const QString &jobsJson, std::function<void(const QString &)> done);

  // Whether the KaTeX files were built into the program.
  [[nodiscard]] static bool filesPresent();

 Q_SIGNALS:
  void stateChanged(veltro::platform::WebPageState state);

 private:
  WebFormulaPageEngine *m_engine = nullptr;  // a child; none when the module is missing
};

}  // namespace veltro::platform
