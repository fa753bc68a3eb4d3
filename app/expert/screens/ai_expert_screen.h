#pragma once
// The expert screen ("/ai_expert"): the top bar (back, title, history, new conversation), the
// conversation, its empty and loading states, and the composer. It renders AiExpertScreenState and
// only asks it to act; the session sheet, the answer dialogs, copying, links, the sign-in dialog
// and the back address are the page's.
//
// Element keys: "ai-expert-screen", "ai_expert_top_bar", "ai_expert_back", "ai_expert_title",
// "ai_expert_history", "ai_expert_new_session", "ai_expert_loading", "ai_expert_empty",
// "ai_expert_message_list", "ai_expert_composer", "ai_expert_input", "ai_expert_send",
// "ai_expert_stop", "ai_expert_generating"; the session sheet "ai_expert_session_sheet" with
// "ai_expert_sheet_new", "ai_expert_sessions_empty" and "ai_expert_session_<id>".

#include "expert/controllers/ai_expert_screen_state.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace veltro {
class AppContext;
}
namespace veltro::kit {
class Button;
}

namespace veltro::expert {

class AiExpertMessageList;
class AiExpertMessageModel;
class AiExpertMessageView;

// The page factory's name (AppContext::registerPage): the route "/ai_expert" asks for it with
// {"source": "appHome" | "officialWeb", "backUrl"}.
inline constexpr char kAiExpertPageName[] = "expert.page";
// The enterprise home's entry: pushes "/ai_expert?from=app" on the navigator.
inline constexpr char kAiExpertHomeRoute[] = "expert.home";

class AiExpertScreen : public QWidget {
  Q_OBJECT

 public:
  // Opens an address with the system; tests replace it. True when it opened.
  using UrlOpener = std::function<bool(const QUrl &url)>;
  static void setUrlOpener(UrlOpener opener);
  // The system clipboard; tests replace it.
  using ClipboardWriter = std::function<void(const QString &text)>;
  static void setClipboardWriter(ClipboardWriter writer);

  AiExpertScreen(AppContext &context, AiExpertEntrySource source, QString backUrl, QWidget *parent = nullptr);
  ~AiExpertScreen() override;

  [[nodiscard]] AiExpertScreenState &state() const { return *m_state; }
  [[nodiscard]] AiExpertMessageModel *model() const { return m_model; }
  [[nodiscard]] AiExpertMessageList *messageList() const { return m_list; }
  [[nodiscard]] QPlainTextEdit *input() const { return m_input; }
  [[nodiscard]] const QString &backUrl() const { return m_backUrl; }
  [[nodiscard]] QString _backTooltipText() const;

  void _handleBackNavigation();
  void _launchURL(const QString &url);
  void _copyMessageText(const QString &text);
  void _showSessionSheet();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void refresh();
  void refreshComposer();
  void connectRow(AiExpertMessageView *row);
  void send();
  void goHome();
  QCoro::Task<> showSessionSheetTask();
  QCoro::Task<> openSignIn();

  AppContext *m_context;
  QString m_backUrl;
  std::unique_ptr<AiExpertScreenState> m_state;
  AiExpertMessageModel *m_model = nullptr;
  AiExpertMessageList *m_list = nullptr;
  QWidget *m_loading = nullptr;
  QWidget *m_empty = nullptr;
  QPlainTextEdit *m_input = nullptr;
  kit::Button *m_send = nullptr;
  kit::Button *m_stop = nullptr;
  QLabel *m_generating = nullptr;
  bool m_started = false;
  bool m_refreshQueued = false;
  bool m_sheetOpening = false;
  std::function<void()> m_fitInput;
};

// The page of the route: `arguments` {"source", "backUrl"}.
[[nodiscard]] QWidget *makeAiExpertPage(AppContext &context, const QVariant &arguments);

}  // namespace veltro::expert
