/*
 * Builds the share sheet and runs its actions, with the member state as the one source for what
 * the widgets show. Setters and actions change that state and then call render, which copies it
 * into the controls. Publishing, copying and sharing pass through _run, which admits one operation
 * at a time, holds the busy flag and turns an exception into the error line. A published link is
 * kept until the days, the password or the password switch change, because it was made with the
 * former values.
 */
#include "files/widgets/html_document_share.h"

#include "foundation/async/guarded.h"
#include "files/widgets/field_share.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace veltro::files {

namespace {
const QString kShareFailed = QStringLiteral("分享未完成，文档仍保留，请重试。");
}

// Blanks around the link are cut before the strict parse, so whoever keeps the link has to trim it
// as well, as _publish does. QUrl lowers the case of the scheme, so a scheme in capitals passes
// too.
bool isShareableLink(const QString &link) {
  const QUrl url(link.trimmed(), QUrl::StrictMode);
  return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// Plain pointers that own nothing: the widgets belong to their Qt parents. They are null until the
// constructor reaches them, and render reads nearly all of them, so it must not run before the
// constructor's last line.
struct HtmlShareSheet::Controls {
  QList<kit::Button *> modes;
  QWidget *fileBlock = nullptr;
  kit::Button *shareFileButton = nullptr;
  QWidget *linkBlock = nullptr;
  QComboBox *days = nullptr;
  QCheckBox *password = nullptr;
  QLineEdit *passwordField = nullptr;
  kit::Button *generate = nullptr;
  QWidget *linkShown = nullptr;
  QLabel *linkText = nullptr;
  kit::Button *copy = nullptr;
  kit::Button *share = nullptr;
  QLabel *error = nullptr;
};

HtmlShareSheet::HtmlShareSheet(QString document, std::function<bool()> isCurrent, HtmlSharePublish publish, QString title,
                               HtmlShareCreateFile createFile, QWidget *parent)
    : QWidget(parent), m_document(std::move(document)), m_isCurrent(std::move(isCurrent)), m_publish(std::move(publish)),
      m_title(std::move(title)), m_createFile(std::move(createFile)), m_controls(std::make_shared<Controls>()) {
  setObjectName(QStringLiteral("html-share"));
  setMaximumWidth(kit::tokens::kFormColumnMaxWidth);
  Controls &k = *m_controls;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace8, kit::tokens::kSpace24, kit::tokens::kSpace24);
  column->setSpacing(kit::tokens::kSpace12);
  auto *heading = new QLabel(QStringLiteral("分享文档"), this);
  heading->setProperty("textRole", QStringLiteral("titleMedium"));
  column->addWidget(heading);

  auto *modes = new QHBoxLayout();
  QList<std::pair<QString, QString>> choices{{QStringLiteral("link"), QStringLiteral("链接")}};
  // Asks the member, because the parameter has already been moved from. Without a file maker the
  // sheet offers the link mode alone.
  if (m_createFile) choices << std::pair{QStringLiteral("pdf"), QStringLiteral("PDF")} << std::pair{QStringLiteral("png"), QStringLiteral("图片")};
  for (const auto &[mode, label] : choices) {
    auto *button = new kit::Button(label, kit::ButtonVariant::Outlined, this);
    // render finds the chosen button by this name's ending, so the name has to end with the mode
    // and no mode may be the ending of another.
    button->setObjectName(QStringLiteral("html-share-mode-") + mode);
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, mode = mode] { setMode(mode); });
    modes->addWidget(button);
    k.modes << button;
  }
  modes->addStretch(1);
  column->addLayout(modes);

  k.fileBlock = new QWidget(this);
  auto *fileLine = new QVBoxLayout(k.fileBlock);
  fileLine->setContentsMargins(0, 0, 0, 0);
  k.shareFileButton = new kit::Button(QString(), kit::ButtonVariant::Filled, k.fileBlock);
  k.shareFileButton->setObjectName(QStringLiteral("html-share-file"));
  connect(k.shareFileButton, &QPushButton::clicked, this, [this] { async::runDetached(shareFile()); });
  fileLine->addWidget(k.shareFileButton);
  column->addWidget(k.fileBlock);

  k.linkBlock = new QWidget(this);
  auto *linkColumn = new QVBoxLayout(k.linkBlock);
  linkColumn->setContentsMargins(0, 0, 0, 0);
  auto *daysLine = new QHBoxLayout();
  daysLine->addWidget(new QLabel(QStringLiteral("链接有效期"), k.linkBlock));
  k.days = new QComboBox(k.linkBlock);
  k.days->setObjectName(QStringLiteral("html-share-days"));
  // The number of days travels as item data, apart from the label. Index 1 is 7 days, which has to
  // agree with the initial m_days.
  for (int days : {1, 7, 30}) k.days->addItem(QStringLiteral("%1天").arg(days), days);
  k.days->setCurrentIndex(1);
  // activated fires on the user's choice and not on setCurrentIndex, so setValidDays can set the
  // box without being called again.
  connect(k.days, &QComboBox::activated, this, [this](int index) { setValidDays(m_controls->days->itemData(index).toInt()); });
  daysLine->addWidget(k.days, 1);
  linkColumn->addLayout(daysLine);
  k.password = new QCheckBox(QStringLiteral("密码访问"), k.linkBlock);
  k.password->setObjectName(QStringLiteral("html-share-password-switch"));
  // Checked before the signal is connected: a toggle here would otherwise reach render while
  // passwordField and the controls after it are still null.
  k.password->setChecked(true);
  connect(k.password, &QCheckBox::toggled, this, &HtmlShareSheet::setPasswordWanted);
  linkColumn->addWidget(k.password);
  k.passwordField = new QLineEdit(k.linkBlock);
  k.passwordField->setObjectName(QStringLiteral("html-share-password"));
  k.passwordField->setPlaceholderText(QStringLiteral("访问密码"));
  k.passwordField->setAccessibleName(QStringLiteral("访问密码"));
  k.passwordField->setEchoMode(QLineEdit::Password);
  // A link already shown was published with the former password, so an edit drops it and hides its
  // block.
  connect(k.passwordField, &QLineEdit::textEdited, this, [this] {
    m_link.reset();
    render();
  });
  linkColumn->addWidget(k.passwordField);
  k.generate = new kit::Button(QStringLiteral("生成分享链接"), kit::ButtonVariant::Filled, k.linkBlock);
  k.generate->setObjectName(QStringLiteral("html-share-generate"));
  connect(k.generate, &QPushButton::clicked, this, [this] { async::runDetached(_publish()); });
  linkColumn->addWidget(k.generate);
  k.linkShown = new QWidget(k.linkBlock);
  auto *shown = new QVBoxLayout(k.linkShown);
  shown->setContentsMargins(0, 0, 0, 0);
  k.linkText = new QLabel(k.linkShown);
  k.linkText->setObjectName(QStringLiteral("html-share-link"));
  k.linkText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  k.linkText->setWordWrap(true);
  shown->addWidget(k.linkText);
  auto *linkButtons = new QHBoxLayout();
  k.copy = new kit::Button(QStringLiteral("复制链接"), kit::ButtonVariant::Text, k.linkShown);
  k.copy->setObjectName(QStringLiteral("html-share-copy"));
  connect(k.copy, &QPushButton::clicked, this, [this] { async::runDetached(copyLink()); });
  k.share = new kit::Button(QStringLiteral("分享链接"), kit::ButtonVariant::Text, k.linkShown);
  k.share->setObjectName(QStringLiteral("html-share-share-link"));
  connect(k.share, &QPushButton::clicked, this, [this] { async::runDetached(shareLink()); });
  linkButtons->addWidget(k.copy);
  linkButtons->addWidget(k.share);
  linkButtons->addStretch(1);
  shown->addLayout(linkButtons);
  linkColumn->addWidget(k.linkShown);
  column->addWidget(k.linkBlock);

  k.error = new QLabel(this);
  k.error->setObjectName(QStringLiteral("html-share-error"));
  k.error->setWordWrap(true);
  QPalette palette = k.error->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().error);
  k.error->setPalette(palette);
  column->addWidget(k.error);
  render();
}

// Without a callback the document counts as current for good.
bool HtmlShareSheet::current() const { return !m_isCurrent || m_isCurrent(); }

// Brings the controls in line with the mode, busy flag, link, error and password switch. It has to
// follow each change of these, since nothing else refreshes the sheet as a whole.
void HtmlShareSheet::render() {
  Controls &k = *m_controls;
  for (kit::Button *button : k.modes) {
    const bool chosen = button->objectName().endsWith(m_mode);
    button->setChecked(chosen);
    // The outlined button shows no checked state of its own: the chosen mode is the tonal one.
    button->setVariant(chosen ? kit::ButtonVariant::Tonal : kit::ButtonVariant::Outlined);
    button->setEnabled(!m_busy);
  }
  const bool link = m_mode == u"link";
  k.fileBlock->setVisible(!link);
  k.shareFileButton->setEnabled(!m_busy);
  k.shareFileButton->setText(m_busy ? QStringLiteral("正在生成")
                                    : QStringLiteral("分享") + (m_mode == u"pdf" ? QStringLiteral("PDF") : QStringLiteral("图片")));
  k.linkBlock->setVisible(link);
  k.days->setEnabled(!m_busy);
  k.password->setEnabled(!m_busy);
  k.passwordField->setVisible(m_passwordWanted);
  k.passwordField->setEnabled(!m_busy);
  k.generate->setEnabled(!m_busy);
  k.generate->setText(m_busy ? QStringLiteral("正在生成") : QStringLiteral("生成分享链接"));
  k.linkShown->setVisible(m_link.has_value());
  if (m_link) k.linkText->setText(*m_link);
  k.copy->setEnabled(!m_busy);
  k.share->setEnabled(!m_busy);
  k.error->setVisible(m_error.has_value());
  if (m_error) k.error->setText(*m_error);
}

// Refused while an operation runs. The link is left alone, so going to PDF and back shows it
// again.
void HtmlShareSheet::setMode(const QString &mode) {
  if (m_busy) return;
  m_mode = mode;
  render();
}

void HtmlShareSheet::setValidDays(int days) {
  // Choosing the same number again keeps the link, since it still holds for that period.
  if (days != m_days) m_link.reset();
  m_days = days;
  m_controls->days->setCurrentIndex(std::max(0, m_controls->days->findData(days)));
  render();
}

void HtmlShareSheet::setPasswordWanted(bool wanted) {
  if (wanted != m_passwordWanted) m_link.reset();
  m_passwordWanted = wanted;
  {
    // setChecked would emit toggled and enter this method again when the call comes from code
    // instead of the checkbox.
    const QSignalBlocker block(m_controls->password);
    m_controls->password->setChecked(wanted);
  }
  render();
}

// A hidden or empty sheet answers a rectangle of 1 x 1 at the origin, so the share helpers get an
// anchor that is not empty.
QRect HtmlShareSheet::_position() const {
  if (!isVisible() || size().isEmpty()) return QRect(0, 0, 1, 1);
  return QRect(mapToGlobal(QPoint(0, 0)), size());
}

// The shared frame of the actions. A call while busy or for a document no longer current ends
// silently. The operation is taken by value on purpose: the lambdas passed in are coroutines that
// read their captures from the function object, and this frame keeps that object alive until they
// finish.
QCoro::Task<> HtmlShareSheet::_run(std::function<QCoro::Task<>()> operation) {
  if (!current() || m_busy) co_return;
  const QPointer<HtmlShareSheet> self(this);
  m_busy = true;
  m_error.reset();
  render();
  bool failed = false;
  try {
    co_await operation();
  } catch (...) {
    failed = true;
  }
  // The sheet may have been deleted during the wait. The pointer is tested first, because
  // current() itself reads a member.
  if (!self || !current()) co_return;
  if (failed) m_error = kShareFailed;
  m_busy = false;
  render();
}

// The password is checked before _run, so a missing one shows its own message without the busy
// state. It is trimmed first: a password of blanks counts as missing.
QCoro::Task<> HtmlShareSheet::_publish() {
  const QString password = m_controls->passwordField->text().trimmed();
  if (m_passwordWanted && password.isEmpty()) {
    m_error = QStringLiteral("请设置访问密码");
    render();
    co_return;
  }
  const QPointer<HtmlShareSheet> self(this);
  co_await _run([this, self, password]() -> QCoro::Task<> {
    const QString link =
        co_await m_publish(m_document, m_title, m_days, m_passwordWanted ? std::optional<QString>(password) : std::nullopt);
    // _run catches this and shows the general failure text, so the words here never reach the
    // user. Until this point only the local link is read, which is fine even if the sheet has
    // gone.
    if (!isShareableLink(link)) throw std::runtime_error("HTTPS link required");
    // m_link belongs to the sheet, so the sheet is tested again after the wait before it is
    // written.
    if (self && current()) m_link = link.trimmed();
  });
}

QCoro::Task<> HtmlShareSheet::copyLink() {
  co_await _run([this]() -> QCoro::Task<> {
    if (m_link)
      if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(*m_link);
    // Makes the lambda a coroutine although it awaits nothing, as _run expects a function that
    // returns a task.
    co_return;
  });
}

QCoro::Task<> HtmlShareSheet::shareLink() {
  co_await _run([this]() -> QCoro::Task<> {
    if (m_link) co_await shareFieldText(this, *m_link, m_title, _position());
  });
}

// Leaves early without a file maker; calling the empty function would throw and show a failure
// instead. The mode doubles as the format, "pdf" or "png".
QCoro::Task<> HtmlShareSheet::shareFile() {
  if (!m_createFile) co_return;
  const QPointer<HtmlShareSheet> self(this);
  co_await _run([this, self]() -> QCoro::Task<> {
    const HtmlShareFile file = co_await m_createFile(m_mode);
    // Making the file can outlast the sheet, and the share call needs the sheet as its widget and
    // anchor, so both conditions are tested between the two waits.
    if (!self || !current()) co_return;
    co_await shareFieldFile(this, file.bytes, file.fileName, _position());
  });
}

// The arguments are moved into the sheet, so document and callbacks live with it and not with the
// caller's variables.
QCoro::Task<> showHtmlDocumentShare(QWidget *from, QString document, std::function<bool()> isCurrent,
                                    HtmlSharePublish publish, QString title, HtmlShareCreateFile createFile) {
  auto *sheet = new HtmlShareSheet(std::move(document), std::move(isCurrent), std::move(publish), std::move(title),
                                   std::move(createFile));
  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.maxHeightFactor = 1.0;
  options.objectName = QStringLiteral("html-share-sheet");
  options.accessibleName = QStringLiteral("分享文档");
  co_await kit::BottomSheet::show(from, sheet, options);
}

}  // namespace veltro::files
