/*
 * Shows a message body for a single protected reading and closes it at the first interruption. A
 * first show starts read(), which acquires the protection, verifies it, fetches the text, verifies
 * again and only then lets render() display it. Interruptions, leaving the foreground, being
 * covered by another route, a lost identity and the user's close all reach end(), which drops the
 * text and makes a suspended read() stale. The release waits for a frame without the body and is
 * shared through m_release. Coroutines that touch the page after a suspension hold a QPointer,
 * because the page may be deleted meanwhile.
 */
#include "eia/screens/secure_read_once_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "kit/scaled_font.h"
#include "kit/after_next_frame.h"
#include "kit/app_lifecycle.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/navigator.h"
#include "kit/one_shot.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::eia {

namespace {

const QString kRefused = QStringLiteral("当前设备无法启用阅读保护，正文未打开。");
const QString kInterrupted = QStringLiteral("阅读保护已中断，正文已关闭。");
const QString kDenied = QStringLiteral("当前身份无法阅读这条消息。");
const QString kClosed = QStringLiteral("阅读已关闭。");

}  // namespace

// The body as a picture: laid out with QTextLayout at the widget's width and painted, never a text
// element, so it cannot be selected, copied or read out by accessibility services.
class SecureReadOnceBody : public QWidget {
 public:
  explicit SecureReadOnceBody(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("secure_read_once_body"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Wrapping makes the height depend on the width. Without this flag layouts would go by
    // sizeHint(), which is measured at a width of 480.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
  }

  void setText(const QString &text) {
    if (text == m_text) return;
    m_text = text;
    // New text changes heightForWidth(), so the layout has to ask again; a repaint alone would
    // draw into the old height.
    updateGeometry();
    update();
  }
  [[nodiscard]] bool hasText() const { return !m_text.isEmpty(); }

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override { return layOut(width, nullptr); }
  [[nodiscard]] QSize sizeHint() const override { return {480, heightForWidth(480)}; }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (m_text.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    (void)layOut(width(), &painter);
  }

 private:
  // One pass serves both measuring and painting: with a null painter it only returns the height,
  // so the reserved space and the painted lines agree. Empty text or a width of 0 or less takes no
  // height.
  int layOut(int width, QPainter *painter) const {
    if (m_text.isEmpty() || width <= 0) return 0;
    const QFont font = kit::scaledFont(this->font(), 1.15);
    const QFontMetricsF metrics(font);
    const qreal lineHeight = metrics.height() * 1.5;
    qreal y = 0;
    // QTextLayout does not break lines at a newline character, so each paragraph gets its own
    // layout while y runs on across them.
    for (const QString &paragraph : m_text.split(u'\n')) {
      QTextLayout layout(paragraph, font);
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      option.setTextDirection(layoutDirection());
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Centres the text in its line pitch. With a font height of 20 the pitch is 30, so the
        // first line sits at y = 5 and the second at 35. Positions already include y, which is why
        // the layout is drawn at the origin.
        line.setPosition(QPointF(0, y + (lineHeight - metrics.height()) / 2));
        y += lineHeight;
      }
      layout.endLayout();
      if (paragraph.isEmpty()) y += lineHeight;
      if (painter) layout.draw(painter, QPointF(0, 0));
    }
    return int(y + 0.5);
  }

  QString m_text;
};

// The service becomes shared so that a release under way can keep it after the page is deleted; a
// null service is replaced by a default one. Nothing is acquired here, that waits for the first
// show.
SecureReadOnceScreen::SecureReadOnceScreen(AppContext &context, members::MemberReadOnceRequest request,
                                           std::unique_ptr<SecureReadOnceService> service, QWidget *parent)
    : QWidget(parent),
      m_context(context),
      m_request(std::move(request)),
      m_service(service ? std::shared_ptr<SecureReadOnceService>(std::move(service))
                        : std::make_shared<SecureReadOnceService>()) {
  setObjectName(QStringLiteral("secure-read-once-screen"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto *page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setShowBackButton(false);
  auto *closeButton = new kit::Button(QString(), kit::ButtonVariant::Icon);
  closeButton->setObjectName(QStringLiteral("secure_read_once_close"));
  closeButton->setIcon(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().onSurface, 22));
  closeButton->setToolTip(QStringLiteral("关闭阅读"));
  closeButton->setAccessibleName(QStringLiteral("关闭阅读"));
  connect(closeButton, &QPushButton::clicked, this, [this] { async::runDetached(close()); });
  bar->setLeading(closeButton);
  auto *title = new QLabel(QStringLiteral("即阅消息"), bar);
  kit::setTextStyle(title, kit::TextRole::TitleLarge);
  bar->setTitleWidget(title);
  page->addWidget(bar);

  auto *content = new QWidget;
  auto *outer = new QHBoxLayout(content);
  outer->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24, kit::tokens::kSpace24);
  auto *column = new QWidget(content);
  column->setMaximumWidth(kit::tokens::kSecureReadOnceColumnMaxWidth);
  outer->addWidget(column);
  auto *inner = new QVBoxLayout(column);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(kit::tokens::kSpace16);
  m_statusLabel = new QLabel(column);
  m_statusLabel->setObjectName(QStringLiteral("secure_read_once_status"));
  m_statusLabel->setAlignment(Qt::AlignCenter);
  m_statusLabel->setWordWrap(true);
  kit::setTextStyle(m_statusLabel, kit::TextRole::BodyLarge);
  inner->addStretch(1);
  inner->addWidget(m_statusLabel);
  m_reading = new QWidget(column);
  auto *reading = new QVBoxLayout(m_reading);
  reading->setContentsMargins(0, 0, 0, 0);
  reading->setSpacing(kit::tokens::kSpace12);
  m_bodyView = new SecureReadOnceBody(m_reading);
  reading->addWidget(m_bodyView);
  m_note = new QLabel(m_request.isSender ? QStringLiteral("离开后关闭正文。系统保护无法阻止外部拍摄。")
                                          : QStringLiteral("离开后无法再次阅读。系统保护无法阻止外部拍摄。"),
                      m_reading);
  m_note->setObjectName(QStringLiteral("secure_read_once_note"));
  m_note->setWordWrap(true);
  kit::setTextStyle(m_note, kit::TextRole::BodySmall);
  kit::setTextColor(m_note, QStringLiteral("onSurfaceVariant"));
  reading->addWidget(m_note);
  inner->addWidget(m_reading);
  inner->addStretch(1);
  auto *scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("secure_read_once_scroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  page->addWidget(scroll, 1);

  // The service can outlive the page during a release; with the page as context object the
  // connection ends with the page.
  connect(m_service.get(), &SecureReadOnceService::interrupted, this, [this] { end(kInterrupted); });
  connect(&kit::AppLifecycle::instance(), &kit::AppLifecycle::stateChanged, this, [this](kit::AppLifecycle::State state) {
    if (state != kit::AppLifecycle::State::Resumed) end(QStringLiteral("已离开受保护阅读，正文已关闭。"));
  });
  // A request without the identity callback is not checked. When the callback says no, the whole
  // page leaves, not just the body.
  connect(&context.auth(), &account::AuthProvider::changed, this, [this] {
    if (m_request.isCurrentIdentity && !m_request.isCurrentIdentity()) async::runDetached(close());
  });
  render();
}

SecureReadOnceScreen::~SecureReadOnceScreen() {
  // Disposed: whatever was shown is gone; the protection still goes back, without this page.
  m_body.reset();
  m_pending.reset();
  m_closed = true;
  ++m_generation;
  // Once m_release is set, doRelease() has its own reference to the service and finishes the work,
  // so a release is started here only if none was and the service still holds something.
  if (!m_release && (m_service->session() || m_service->ownsChannel())) {
    // The service is passed as a parameter because the coroutine frame keeps parameters, whereas
    // captures would die with the temporary lambda.
    async::runDetached([](std::shared_ptr<SecureReadOnceService> service) -> QCoro::Task<> {
      (void)co_await service->release();
    }(m_service));
  }
}

// Uses the navigator around the given widget, else the one of the context, and returns at once if
// there is neither. Otherwise it completes when the route delivers its result.
QCoro::Task<> SecureReadOnceScreen::open(AppContext &context, QPointer<QWidget> from, members::MemberReadOnceRequest request,
                                         std::unique_ptr<SecureReadOnceService> service) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) navigator = context.navigator();
  if (!navigator) co_return;
  auto *page = new SecureReadOnceScreen(context, std::move(request), std::move(service));
  kit::Route *route = navigator->push(page, kit::RouteSettings{QStringLiteral("/secure_read_once"), QVariant(), QString(), {}});
  if (!route) co_return;
  page->m_route = route;
  // A pop request (back key, back button) runs the close, which leaves once the protection is back.
  route->setCanPop(false);
  const QPointer<SecureReadOnceScreen> reader(page);
  route->setPopRefusedHandler([reader] {
    if (reader) async::runDetached(reader->close());
  });
  QObject::connect(navigator, &kit::Navigator::historyChanged, page, [reader] {
    if (reader) reader->checkCovered();
  });
  (void)co_await route->result();
}

void SecureReadOnceScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // Later show events must not fetch the message a second time.
  if (m_started) return;
  m_started = true;
  const QPointer<SecureReadOnceScreen> self(this);
  kit::afterNextFrame(this, [self] {
    if (self) async::runDetached(self->read());
  });
}

void SecureReadOnceScreen::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    async::runDetached(close());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Detached counts as foreground here, while the lifecycle handler ends the reading on a change to
// any state but Resumed.
bool SecureReadOnceScreen::inForeground() const {
  const kit::AppLifecycle::State state = kit::AppLifecycle::instance().state();
  return state == kit::AppLifecycle::State::Resumed || state == kit::AppLifecycle::State::Detached;
}

// Tells a resumed read() whether its result is still wanted. A read that captured generation 4
// fails this test once end() has raised it to 5, so late text is discarded.
bool SecureReadOnceScreen::stillReading(quint64 generation) const {
  return !m_closed && generation == m_generation && inForeground();
}

QCoro::Task<> SecureReadOnceScreen::read() {
  if (m_closed) co_return;
  const QPointer<SecureReadOnceScreen> self(this);
  if (m_request.isCurrentIdentity && !m_request.isCurrentIdentity()) {
    end(kDenied);
    co_return;
  }
  const quint64 generation = m_generation;
  try {
    // Kept in a member so that doRelease() can wait for this same acquisition.
    m_acquire.emplace(m_service->acquire());
    const bool granted = co_await m_acquire->result();
    if (!self) co_return;
    bool verified = false;
    // If the page was closed during the wait, verified stays false and end(kRefused) changes no
    // message, because end() keeps the first one.
    if (granted && !m_closed && inForeground()) {
      verified = co_await m_service->verify();
      if (!self) co_return;
    }
    if (!verified) {
      end(kRefused);
    } else if (stillReading(generation)) {
      m_status = QStringLiteral("正在打开即阅消息…");
      render();
      QString text = m_request.fetch ? co_await m_request.fetch() : QString();
      if (!self) co_return;
      if (stillReading(generation)) {
        // The text is held where render() does not look until the protection is confirmed again,
        // since it may have been lost during the fetch. As a member it is also cleared by end()
        // while this coroutine is suspended.
        m_pending = std::move(text);
        const bool holds = co_await m_service->verify();
        if (!self) co_return;
        if (!holds || !stillReading(generation)) {
          m_pending.reset();
          end(kInterrupted);
        } else {
          // A plain move would leave m_pending engaged with a moved-from string; the exchange
          // empties it.
          m_body = std::exchange(m_pending, std::nullopt);
          m_status.clear();
          render();
        }
      }
    }
  } catch (const members::MemberReadOnceFailure &failure) {
    if (!self) co_return;
    end(failure.kind() == members::MemberReadOnceFailure::Kind::alreadyRead ? QStringLiteral("这条即阅消息已阅，无法再次打开。")
                                                                            : kDenied);
  } catch (...) {
    if (!self) co_return;
    // After any other exception it is unknown whether the message was consumed, so the text sends
    // the reader to check its state.
    end(QStringLiteral("未能确认本次阅读结果。请返回查看消息状态，必要时请发送者另发消息。"));
  }
  // Joins the release that end() started, it does not begin a second one.
  if (self && m_closed) (void)co_await releaseAfterFrame();
}

// The first call decides the message; later ones only clear the text again. The body is dropped
// and rendered away before the release starts, so the frame that doRelease() waits for no longer
// contains it.
void SecureReadOnceScreen::end(const QString &message) {
  m_body.reset();
  m_pending.reset();
  if (m_closed) return;
  m_closed = true;
  ++m_generation;
  m_status = message;
  render();
  async::runDetached([](QPointer<SecureReadOnceScreen> self) -> QCoro::Task<> {
    if (self) (void)co_await self->releaseAfterFrame();
  }(this));
}

void SecureReadOnceScreen::stop(const QString &message) { end(message); }

// The page's own departure also changes the history, but m_closed is set by then and this returns
// early.
void SecureReadOnceScreen::checkCovered() {
  if (m_closed || !m_route) return;
  kit::Navigator *navigator = m_route->navigator();
  if (navigator && navigator->currentRoute() != m_route.data()) stop(kClosed);
}

QCoro::Task<bool> SecureReadOnceScreen::releaseAfterFrame() {
  // The first caller starts the release and the others await the same result: close() gets the one
  // its end() call began.
  if (!m_release) m_release.emplace(doRelease());
  co_return co_await m_release->result();
}

QCoro::Task<bool> SecureReadOnceScreen::doRelease() {
  const QPointer<SecureReadOnceScreen> self(this);
  // The service goes on with the release should the page go away meanwhile.
  const std::shared_ptr<SecureReadOnceService> service = m_service;
  // Never before the acquisition reached the host.
  if (m_acquire) (void)co_await m_acquire->result();
  // The frame without the body: painted and flushed by the next frame, or 1 s at most (a minimised
  // window paints nothing, and the protection must not stay for that).
  kit::OneShot<bool> frame;
  if (self) {
    kit::afterNextFrame(self, [frame] { frame.complete(true); });
    self->update();
  }
  // Bound to qApp because a timer bound to the page would die with it and leave this wait without
  // an end.
  QTimer::singleShot(1000, qApp, [frame] { frame.complete(false); });
  (void)co_await frame;
  const bool released = co_await service->release();
  if (!self) co_return released;
  if (!released) {
    m_status = QStringLiteral("阅读已关闭。窗口保护未能恢复，请关闭应用后重新打开。");
    render();
  }
  co_return released;
}

QCoro::Task<> SecureReadOnceScreen::close() {
  // Repeated clicks, Escape or pop requests during the release must not leave twice.
  if (m_closing) co_return;
  m_closing = true;
  const QPointer<SecureReadOnceScreen> self(this);
  const QPointer<kit::Route> route = m_route;
  end(kClosed);
  (void)co_await releaseAfterFrame();
  if (!self || !route) co_return;
  kit::Navigator *navigator = route->navigator();
  if (!navigator) co_return;
  // If another route lies on top, pop() would take that one away, so the page's own route is
  // removed by name instead.
  if (navigator->currentRoute() == route.data()) {
    navigator->pop();
  } else {
    navigator->removeRoute(route.data());
  }
}

void SecureReadOnceScreen::render() {
  const bool reading = m_body.has_value();
  // The body widget keeps its own copy of the text, so it is handed an empty string whenever
  // m_body is empty; hiding it alone would leave the text there.
  m_bodyView->setText(reading ? *m_body : QString());
  m_reading->setVisible(reading);
  m_statusLabel->setVisible(!reading);
  m_statusLabel->setText(m_status);
}

}  // namespace veltro::eia
