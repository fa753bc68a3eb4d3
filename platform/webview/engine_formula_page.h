#pragma once
// The formula page on the engine (web_formula_page.h says what it does).

#include "web_formula_page.h"

class QWebEnginePage;
class QWebEngineProfile;

namespace veltro::platform {

class EngineFormulaPage final : public WebFormulaPageEngine {
  Q_OBJECT

 public:
  explicit EngineFormulaPage(QObject *parent = nullptr);
  ~EngineFormulaPage() override;

  [[nodiscard]] WebPageState state() const override { return m_state; }
  void layout(const QString &jobsJson, std::function<void(const QString &)> done) override;

  // Whether the KaTeX files are in the resources.
  [[nodiscard]] static bool filesPresent();

 private:
  void release();
  void setState(WebPageState state);

  QWebEngineProfile *m_profile = nullptr;
  QWebEnginePage *m_page = nullptr;
  WebPageState m_state = WebPageState::Starting;
};

}  // namespace veltro::platform
