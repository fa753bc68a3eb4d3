/*
 * Shows a waiting page while a state object settles what the operating record needs, then swaps in
 * a record screen built from the result. The state is started when the widget is shown, and its
 * changed signal leads back to render(), which decides between the two views. showRecordScreen()
 * feeds new data to the open record screen while the record key stays the same and builds a fresh
 * one when the key differs. Device choice and the close request travel the other way, from the
 * state to the screen, through callbacks set before the first render.
 */
#include "business/screens/enterprise_operating_record_screen.h"

#include "business/screens/enterprise_record_screen.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/retry_row.h"
#include "kit/after_next_frame.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::business {

EnterpriseOperatingRecordScreen::EnterpriseOperatingRecordScreen(EnterpriseOperatingRecordSetup setup, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)) {
  setObjectName(QStringLiteral("operating-record-screen"));
  m_state = new EnterpriseOperatingRecordState(m_setup.inputs, this);
  // The lists are moved into pickDevice()'s by-value parameters, so they live in the coroutine
  // frame and stay valid while the picker waits.
  m_state->setDevicePicker([this](QList<Json> assets, QList<EnterpriseOperatingDeviceOption> options) {
    return pickDevice(std::move(assets), std::move(options));
  });
  // The guarded pointer turns a close request that arrives after this widget is destroyed into a
  // no-op.
  m_state->setCloseRequest([self = QPointer<EnterpriseOperatingRecordScreen>(this)] {
    if (self) popBusinessPage(self);
  });

  // Holds the waiting page and later the record screen side by side; the page is hidden while a
  // record screen stands, so it takes no space.
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);

  m_page = new QWidget(this);
  m_page->setObjectName(QStringLiteral("operating-record-page"));
  auto *pageColumn = new QVBoxLayout(m_page);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  pageColumn->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(m_page);
  bar->setTitle(QStringLiteral("运行记录"));
  pageColumn->addWidget(bar);
  auto *scroll = new QScrollArea(m_page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                             kit::tokens::kSpace24);
  column->setSpacing(0);
  m_device = new QLabel(body);
  m_device->setObjectName(QStringLiteral("operating-record-device"));
  m_device->setWordWrap(true);
  kit::setTextStyle(m_device, kit::TextRole::TitleLarge);
  column->addWidget(m_device);
  // A widget and not layout spacing, so that render() can hide the gap together with an empty
  // device name.
  m_deviceGap = new QWidget(body);
  m_deviceGap->setFixedHeight(kit::tokens::kEnterpriseOperatingRecordDeviceGapHeight);
  column->addWidget(m_deviceGap);
  m_progressBlock = new QWidget(body);
  auto *progressColumn = new QVBoxLayout(m_progressBlock);
  progressColumn->setContentsMargins(0, 0, 0, 0);
  progressColumn->setSpacing(kit::tokens::kSpace12);
  auto *progress = new QProgressBar(m_progressBlock);
  progress->setObjectName(QStringLiteral("operating-record-progress"));
  // An equal minimum and maximum of 0 makes Qt draw a busy indicator without a percentage.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  progressColumn->addWidget(progress);
  auto *progressText = new QLabel(QString::fromUtf16(EnterpriseOperatingRecordState::kProgressText), m_progressBlock);
  progressText->setObjectName(QStringLiteral("operating-record-progress-text"));
  progressText->setWordWrap(true);
  progressColumn->addWidget(progressText);
  column->addWidget(m_progressBlock);
  m_error = new kit::RetryRow(QStringLiteral("operating-record-error-row"), body);
  m_error->setTextObjectName(QStringLiteral("operating-record-error"));
  m_retry = m_error->retryButton();
  m_retry->setObjectName(QStringLiteral("operating-record-retry"));
  connect(m_error, &kit::RetryRow::retryRequested, this, [this] { m_state->retry(); });
  column->addWidget(m_error);
  column->addStretch(1);
  scroll->setWidget(body);
  pageColumn->addWidget(scroll, 1);
  m_layout->addWidget(m_page);

  connect(m_state, &EnterpriseOperatingRecordState::changed, this, [this] { render(); });
  // Sets the visibility of the blocks once by hand, since no changed signal has arrived yet.
  render();
}

// The state is a child object, so it is still alive in this body; Qt deletes it later, in the base
// destructor, after m_setup and the other members are gone. Closing it has to happen here, before
// that.
EnterpriseOperatingRecordScreen::~EnterpriseOperatingRecordScreen() { m_state->close(); }

// Loading begins here and not in the constructor, so the widget can be built without starting
// work. Each show event reaches start().
void EnterpriseOperatingRecordScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  m_state->start();
}

void EnterpriseOperatingRecordScreen::render() {
  // A refresh of an existing record keeps its record screen (and whatever it holds) in view.
  const bool refreshing = m_recordScreen && m_state->loading() && !m_state->error() && m_state->isCurrent();
  // During a refresh nothing is touched. The changed signal that follows its end finds loading()
  // false, and showRecordScreen() then passes the new record on. If an error appears or the
  // context stops being current, and the state is not resolved, control falls through to the
  // waiting page.
  if (m_state->resolved() || refreshing) {
    if (!refreshing) showRecordScreen();
    return;
  }
  // deleteLater() keeps the old screen alive until the event loop runs again, because its own
  // refresh callback may be what led here. Clearing the key makes the next resolved state build a
  // new screen.
  if (m_recordScreen) {
    m_recordScreen->hide();
    m_recordScreen->deleteLater();
    m_recordScreen = nullptr;
    m_recordKey.clear();
  }
  m_page->show();
  const QString name = m_state->deviceName();
  m_device->setText(name);
  m_device->setVisible(!name.isEmpty());
  m_deviceGap->setVisible(!name.isEmpty());
  m_progressBlock->setVisible(m_state->loading());
  m_error->showError(m_state->error().value_or(QString()));
  // Comes after showError(), so canRetry() has the last word on the button: an error may be shown
  // without a retry.
  m_retry->setVisible(m_state->canRetry());
}

void EnterpriseOperatingRecordScreen::showRecordScreen() {
  const QString key = m_state->recordKey();
  // With "record-7" open, a new copy of record 7 goes into the existing screen; a change to
  // "record-8", or from "record-null" to "record-7", replaces the screen.
  if (m_recordScreen && key == m_recordKey) {
    // The server's copy of the same record: the screen takes the new map.
    m_recordScreen->state().setRecordInput(m_state->record());
    return;
  }
  if (m_recordScreen) {
    m_recordScreen->hide();
    m_recordScreen->deleteLater();
  }
  EnterpriseRecordScreenSetup setup;
  setup.inputs.service = m_setup.inputs.service;
  // The dereference needs a workbench to be present; render() comes here only when resolved() is
  // true.
  setup.inputs.workbench = *m_state->workbench();
  // Answers false once the state is gone, so the record screen can ask at any time.
  setup.inputs.isCurrent = [state = QPointer<EnterpriseOperatingRecordState>(m_state)] { return state && state->isCurrent(); };
  setup.inputs.object = m_state->object();
  setup.inputs.operating = true;
  setup.inputs.readOnly = m_setup.inputs.readOnly;
  setup.inputs.routineTask = m_state->routineTask();
  setup.inputs.onSaved = m_setup.inputs.onSaved;
  setup.inputs.record = m_state->record();
  setup.inputs.captureEvidence = m_setup.captureEvidence;
  setup.inputs.configureRecordTemplates = m_setup.configureRecordTemplates;
  setup.inputs.pickAutomatic = m_setup.pickAutomatic;
  setup.pickMaterials = m_setup.pickMaterials;
  setup.openMaterial = m_setup.openMaterial;
  // Depends on the id this screen was opened with, not on the record now held. Opened without an
  // id, the record screen gets an empty refresh function.
  if (!m_setup.inputs.recordId.isEmpty()) {
    setup.refresh = [state = QPointer<EnterpriseOperatingRecordState>(m_state)]() -> QCoro::Task<> {
      if (state) co_await state->refresh();
    };
  }
  auto *screen = new EnterpriseRecordScreen(std::move(setup), this);
  screen->setProperty("recordKey", key);
  m_recordScreen = screen;
  m_recordKey = key;
  m_page->hide();
  m_layout->addWidget(screen);
  screen->show();
}

QCoro::Task<std::optional<QString>> EnterpriseOperatingRecordScreen::pickDevice(QList<Json> assets,
                                                                                QList<EnterpriseOperatingDeviceOption> options) {
  // Taken before the first suspension, because the widget can be destroyed while the coroutine
  // waits; in that case the result is an empty choice.
  QPointer<EnterpriseOperatingRecordScreen> self(this);
  // The picker comes after the page's own frame, so it opens over the page and not over nothing.
  if (!co_await kit::nextFrame(this) || !self) co_return std::nullopt;
  EnterpriseObjectOptions choices;
  choices.reserve(options.size());
  // Moves each row out, so options must not be read after this loop.
  for (EnterpriseOperatingDeviceOption &option : options) choices.append({option.key, std::move(option.row)});
  co_return co_await showEnterpriseObjectPicker(this, std::move(assets), std::move(choices), QStringLiteral("选择设备"));
}

}  // namespace veltro::business
