/*
 * Puts files picked in a dialog or dropped by the user into the upload queue, tagged with one
 * business domain. Both ways end in `queue`, which asks `current` before it adds anything, because
 * the identity, the permission or the page on top may have changed in the meantime.
 * `BusinessUploadState` holds these rules and emits `changed` when the note is set or a drop
 * binding arrives; the tile answers by rendering the note again. The tile hands over its
 * `shownOnTop` test in the constructor, before the first show event asks for the drop binding.
 */
#include "business/widgets/enterprise_business_upload.h"

#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "files/providers/upload_provider.h"
#include "account/permission_gate.h"
#include "files/widgets/government_import_picker.h"
#include "kit/icons.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/scaled_font.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace veltro::business {

BusinessUploadState::BusinessUploadState(QString contextId, QString domain, account::AuthProvider *auth,
                                         files::UploadProvider *uploads, QObject *parent)
    : QObject(parent), m_contextId(std::move(contextId)), m_domain(std::move(domain)), m_auth(auth), m_uploads(uploads) {}

// The generation moves on first, so a pick or a binding still being awaited finds its guard ended
// and leaves this object alone. A binding already held is released here; one granted later is
// released by the coroutine in `bindDrop`.
BusinessUploadState::~BusinessUploadState() {
  m_life.next();
  if (m_release) std::exchange(m_release, {})();
}

// Without a shown test the tile counts as shown. The providers are weak pointers, so a destroyed
// one reads as null and gives false.
bool BusinessUploadState::current() const {
  if (m_shown && !m_shown()) return false;
  if (!m_auth || !m_uploads) return false;
  if (m_auth->currentIdentityContextId().value_or(QString()) != m_contextId) return false;
  const std::optional<account::UserInfo> &user = m_auth->userInfo();
  return account::permission_gate::canUploadManagedFile(user ? &*user : nullptr);
}

// A file at `2024/a.pdf` keeps that path; one without a relative path is recorded under its name,
// `a.pdf`.
files::UploadFieldMap BusinessUploadState::fieldsFor(const files::GovernmentImportFile &file) const {
  files::UploadFieldMap fields;
  fields.insert(QStringLiteral("storage_space"), QStringLiteral("environmental_archive"));
  fields.insert(QStringLiteral("source_relative_path"), file.relativePath.isEmpty() ? file.name : file.relativePath);
  fields.insert(QStringLiteral("enterprise_business_domain"), m_domain);
  return fields;
}

void BusinessUploadState::setNote(std::optional<QString> note) {
  m_note = std::move(note);
  Q_EMIT changed();
}

void BusinessUploadState::queue(const files::EnterpriseImportBatch &batch) {
  if (!current()) return;
  // The queue's own refusal (an identity that may not upload) is said as the queue words it; the
  // files before the refusal stay queued.
  try {
    for (const files::GovernmentImportFile &file : batch.files) {
      // Content already in memory is used as it is; a file with no bytes is taken by its path.
      files::PickedFile picked = !file.bytes.isEmpty() ? files::PickedFile::fromBytes(file.name, file.bytes)
                                                       : files::PickedFile::fromPath(file.path, file.name);
      // One call per file, because the relative path in the fields differs from file to file.
      m_uploads->addFiles({picked}, m_contextId, fieldsFor(file));
    }
  } catch (const files::UploadStateError &refusal) {
    setNote(refusal.message());
    return;
  } catch (...) {
    setNote(QString::fromUtf8(kBusinessUploadReadFailed));
    return;
  }
  // Skipped entries win over the count: with 3 files queued and 1 skipped, the note shows the
  // skipped text and not the number 3.
  if (!batch.skipped.isEmpty()) setNote(batch.skipped.join(QStringLiteral("；")));
  else setNote(QStringLiteral("已加入上传队列 · %1份").arg(batch.files.size()));
}

// `pick` is taken by value so that the callable lives in the coroutine frame until the dialog
// answers.
QCoro::Task<> BusinessUploadState::pick(Pick pick) {
  const async::Guard life = m_life.guard();
  QList<files::GovernmentImportFile> chosen;
  try {
    chosen = co_await pick();
  } catch (...) {
    if (life) setNote(QString::fromUtf8(kBusinessUploadReadFailed));
    co_return;
  }
  // Must come before any use of a member, `current` included: the state may be gone by the time
  // the dialog closes.
  if (!life) co_return;
  // A cancelled dialog leaves the last note as it was.
  if (chosen.isEmpty() || !current()) co_return;
  for (files::GovernmentImportFile &file : chosen) file.relativePath = file.name;
  files::EnterpriseImportBatch batch;
  batch.files = std::move(chosen);
  queue(batch);
}

void BusinessUploadState::bindDrop() {
  if (m_bound) return;
  // Set before the wait and not cleared afterwards, so later show events ask for no second
  // binding, even while the first request is pending.
  m_bound = true;
  const QPointer<BusinessUploadState> self(this);
  // The lambda captures nothing and gets its values as parameters: those are copied into the
  // coroutine frame, while captures would end with the temporary lambda.
  async::runDetached([](QPointer<BusinessUploadState> self, async::Guard life) -> QCoro::Task<> {
    files::ImportDropUnbind release = co_await files::bindEnterpriseImportDrop(
        [self] { return self && self->current(); },
        [self](files::EnterpriseImportBatch batch) {
          if (self) self->queue(batch);
        });
    if (!life || !self) {
      if (release) release();
      co_return;
    }
    self->m_release = std::move(release);
    Q_EMIT self->changed();
  }(self, m_life.guard()));
}

EnterpriseBusinessUpload::EnterpriseBusinessUpload(QString contextId, QString domain, QString label,
                                                   account::AuthProvider *auth, files::UploadProvider *uploads,
                                                   QWidget *parent)
    : QFrame(parent) {
  // The name and texts built from `domain` come before it is moved into the state; read after the
  // move, it could be blank.
  setObjectName(QStringLiteral("business-upload-") + domain);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("拖入") + label + QStringLiteral("资料，或点击上传"));
  m_state = new BusinessUploadState(std::move(contextId), std::move(domain), auth, uploads, this);
  m_state->setShown([this] { return shownOnTop(); });
  const QColor ink = palette().color(QPalette::WindowText);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace12);
  row->setSpacing(kit::tokens::kSpace12);
  auto *lead = new QLabel(this);
  lead->setPixmap(kit::lineIcon(kit::Icon::Download, ink, 24).pixmap(24, 24));
  row->addWidget(lead, 0, Qt::AlignTop);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  m_prompt = new QLabel(QStringLiteral("拖入") + label + QStringLiteral("资料，或点击上传"), this);
  m_prompt->setObjectName(QStringLiteral("business-upload-prompt"));
  m_prompt->setWordWrap(true);
  texts->addWidget(m_prompt);
  m_note = new QLabel(this);
  m_note->setObjectName(QStringLiteral("business-upload-note"));
  m_note->setWordWrap(true);
  QFont small = m_note->font();
  small = kit::scaledFont(small, 0.9);
  m_note->setFont(small);
  texts->addWidget(m_note);
  row->addLayout(texts, 1);
  auto *trail = new QLabel(this);
  trail->setPixmap(kit::lineIcon(kit::Icon::Add, ink, 20).pixmap(20, 20));
  row->addWidget(trail, 0, Qt::AlignVCenter);
  connect(m_state, &BusinessUploadState::changed, this, &EnterpriseBusinessUpload::render);
  // The first call hides the note, which has no text yet; later calls come through the signal.
  render();
}

void EnterpriseBusinessUpload::render() {
  m_note->setText(m_state->note().value_or(QString()));
  m_note->setVisible(m_state->note().has_value());
}

bool EnterpriseBusinessUpload::shownOnTop() const {
  if (!isVisible() || window()->isHidden()) return false;
  if (QApplication::activeModalWidget() && !QApplication::activeModalWidget()->isAncestorOf(this)) return false;
  // Every navigator around the tile shows the route it is in on top (pop-ups, a detail surface and
  // in-window dialogs are routes too).
  const QWidget *inner = this;
  // Walks outward: the innermost top route has to hold the tile, the next one that inner
  // navigator, and so on. A dialog over the outer page thus fails the test at the second step,
  // though the first passed. With no navigator around, the answer is true.
  for (kit::Navigator *navigator = kit::Navigator::of(this); navigator;) {
    const kit::Route *top = navigator->currentRoute();
    if (!top || !top->widget() || !(top->widget() == inner || top->widget()->isAncestorOf(inner))) return false;
    inner = navigator;
    QWidget *outside = navigator->parentWidget();
    navigator = outside ? kit::Navigator::of(outside) : nullptr;
  }
  return true;
}

void EnterpriseBusinessUpload::startPick() {
  const QPointer<EnterpriseBusinessUpload> self(this);
  async::runDetached(m_state->pick([self]() -> QCoro::Task<QList<files::GovernmentImportFile>> {
    co_return co_await files::pickGovernmentImportFiles(self ? self->window() : nullptr, false);
  }));
}

void EnterpriseBusinessUpload::showEvent(QShowEvent *event) {
  QFrame::showEvent(event);
  m_state->bindDrop();
}

void EnterpriseBusinessUpload::mouseReleaseEvent(QMouseEvent *event) {
  // Letting go outside the tile starts nothing, so a press can be cancelled by dragging off.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) startPick();
  QFrame::mouseReleaseEvent(event);
}

void EnterpriseBusinessUpload::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    startPick();
    return;
  }
  QFrame::keyPressEvent(event);
}

void EnterpriseBusinessUpload::paintEvent(QPaintEvent *event) {
  Q_UNUSED(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset keeps the 1-wide outline inside the widget: at 200 × 60 the path runs
  // from 0.5 to 199.5 and from 0.5 to 59.5.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  QColor fill = palette().color(QPalette::Base);
  painter.fillPath(path, fill);
  // The focus shows as the kit's ring, after keyboard input only; a click leaves no mark.
  QPen pen(palette().color(QPalette::Mid));
  pen.setWidthF(1);
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawPath(path);
}

}  // namespace veltro::business
