/*
 * Builds the option sheet for one file as a widget tree, shows it, and then runs the action picked
 * in it. The main function is a coroutine: the preview and download buttons do no work themselves
 * but close the sheet with a word, which comes back as the result of the awaited show() and
 * selects the action. The share block gets its picture from qrCodeImage, which turns the module
 * matrix of libqrencode into an image and answers nothing when there is no matrix to draw.
 */
#include "files/widgets/file_options_sheet.h"

#include "files/widgets/file_type_icon.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>
#include "foundation/text/shared_texts.h"

namespace veltro::files {

std::optional<QImage> qrCodeImage(const QString &text, int size) {
  const QByteArray utf8 = text.toUtf8();
  if (utf8.isEmpty()) return std::nullopt;
  // The encoder returns null on failure, for instance when the bytes do not fit the largest code;
  // the deleter frees the matrix on every return path. The length is passed along, so the bytes
  // need no terminator.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_L),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  const int modules = code->width + 8;  // four modules of quiet zone on each side
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  // Seldom a whole number of pixels: a code 21 modules wide makes 29 with the margin, and at 160
  // pixels each module is about 5.52 wide.
  const double cell = double(size) / modules;
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The lowest bit of a data byte says whether the module is dark; the other bits are encoder
      // details and are masked off. The 4 skips the quiet zone, and the extra half pixel lets
      // neighbouring dark cells overlap, so no light seams show at fractional edges.
      if (code->data[y * code->width + x] & 1) painter.drawRect(QRectF((x + 4) * cell, (y + 4) * cell, cell + 0.5, cell + 0.5));
    }
  }
  return image;
}

// The file, both actions and the address are taken by value because the coroutine outlives the
// call: its frame keeps them until the chosen action has finished. `from` is a bare pointer and is
// used once, to show the sheet.
QCoro::Task<> showFileOptionsSheet(QWidget *from, FileListItem file, FileOptionAction download, FileOptionAction preview,
                                   QString shareAddress) {
  // A missing password and an empty one become the same empty string, so both lead to the "无访问密码"
  // line below.
  const QString password = file.accessPassword.value_or(QString());
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("file-options"));
  content->setMaximumWidth(kit::tokens::kSheetMaxWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace8);

  auto *header = new QHBoxLayout();
  if (file.isFolder) {
    auto *folder = new QLabel(content);
    folder->setPixmap(kit::lineIcon(kit::Icon::FolderShared, c.primary, 36).pixmap(36, 36));
    header->addWidget(folder);
  } else {
    header->addWidget(new FileTypeIcon(file.name, std::nullopt, 36, content));
  }
  auto *names = new QVBoxLayout();
  auto *title = new QLabel(file.name, content);
  title->setObjectName(QStringLiteral("file-options-name"));
  title->setWordWrap(true);
  title->setToolTip(file.name);
  names->addWidget(title);
  auto *subtitle = new QLabel(file.formattedDate.value_or(QStringLiteral("-")) + QStringLiteral(" / ") +
                                  file.formattedSize.value_or(QStringLiteral("-")),
                              content);
  subtitle->setObjectName(QStringLiteral("file-options-subtitle"));
  names->addWidget(subtitle);
  header->addLayout(names, 1);
  column->addLayout(header);

  if (!file.isFolder) {
    // Expired and repealed are the two states that warn; any other state gets the check mark, the
    // primary colour and the "-ok" object name.
    const bool warn = file.documentValidity.isExpired() || file.documentValidity.isRepealed();
    auto *box = new QFrame(content);
    box->setObjectName(QStringLiteral("file-options-validity"));
    box->setFrameShape(QFrame::StyledPanel);
    auto *line = new QHBoxLayout(box);
    auto *icon = new QLabel(box);
    icon->setObjectName(warn ? QStringLiteral("file-options-validity-warning") : QStringLiteral("file-options-validity-ok"));
    icon->setPixmap(kit::lineIcon(warn ? kit::Icon::Close : kit::Icon::CheckCircle, warn ? c.error : c.primary, 24).pixmap(24, 24));
    line->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->addWidget(new QLabel(QStringLiteral("文档有效期"), box));
    auto *compact = new QLabel(file.documentValidity.retrievalCompactText(), box);
    compact->setObjectName(QStringLiteral("file-options-validity-text"));
    compact->setWordWrap(true);
    QPalette palette = compact->palette();
    palette.setColor(QPalette::WindowText, warn ? c.error : c.primary);
    compact->setPalette(palette);
    texts->addWidget(compact);
    auto *basis = new QLabel(file.documentValidity.retrievalTimeBasisText(), box);
    basis->setWordWrap(true);
    basis->setProperty("textRole", QStringLiteral("bodySmall"));
    texts->addWidget(basis);
    line->addLayout(texts, 1);
    column->addWidget(box);
  }

  // Each call appends a rule at the present end of the column, so the place of the call decides
  // where the line stands.
  const auto divider = [content, column] {
    auto *rule = new QFrame(content);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);
  };
  divider();
  // A page without an in-app preview offers none.
  if (preview) {
    auto *previewRow = new kit::Button(kit::texts::preview(), kit::ButtonVariant::Text, content);
    previewRow->setObjectName(QStringLiteral("file-options-preview"));
    previewRow->setIcon(kit::lineIcon(kit::Icon::Visibility, c.onSurface, 20));
    previewRow->setAccessibleDescription(file.isPdf() ? QStringLiteral("PDF") : file.isOfficeDocument() ? QStringLiteral("文档") : QString());
    // The word must match the one compared after show() below. `content` is also the context
    // object, so the connection ends with the widget its lambda points to.
    QObject::connect(previewRow, &QPushButton::clicked, content, [content] { kit::BottomSheet::close(content, QStringLiteral("preview")); });
    column->addWidget(previewRow, 0, Qt::AlignLeft);
  }
  auto *downloadRow = new kit::Button(kit::texts::download(), kit::ButtonVariant::Text, content);
  downloadRow->setObjectName(QStringLiteral("file-options-download"));
  downloadRow->setIcon(kit::lineIcon(kit::Icon::ExpandMore, c.onSurface, 20));
  QObject::connect(downloadRow, &QPushButton::clicked, content, [content] { kit::BottomSheet::close(content, QStringLiteral("download")); });
  column->addWidget(downloadRow, 0, Qt::AlignLeft);
  divider();

  // An empty or unencodable address gives no image, and the label then carries a message in its
  // place.
  const std::optional<QImage> qr = qrCodeImage(shareAddress, 160);
  auto *code = new QLabel(content);
  code->setObjectName(QStringLiteral("file-options-qr"));
  code->setAlignment(Qt::AlignCenter);
  if (qr) {
    code->setPixmap(QPixmap::fromImage(*qr));
    code->setFixedSize(kit::tokens::kFileOptionsSheetCodeSize, kit::tokens::kFileOptionsSheetCodeSize);
  } else {
    code->setText(QStringLiteral("无法生成二维码"));
  }
  column->addWidget(code, 0, Qt::AlignHCenter);
  auto *caption = new QLabel(QStringLiteral("扫描二维码进行访问"), content);
  caption->setAlignment(Qt::AlignCenter);
  column->addWidget(caption);
  auto *address = new QLabel(shareAddress, content);
  address->setObjectName(QStringLiteral("file-options-address"));
  address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  address->setAlignment(Qt::AlignCenter);
  address->setWordWrap(true);
  column->addWidget(address);
  auto *passwordLine = new QHBoxLayout();
  passwordLine->addStretch(1);
  if (!password.isEmpty()) {
    passwordLine->addWidget(new QLabel(QStringLiteral("访问密码: "), content));
    auto *value = new QLabel(password, content);
    value->setObjectName(QStringLiteral("file-options-password"));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    passwordLine->addWidget(value);
    auto *copy = new kit::Button(kit::texts::copy(), kit::ButtonVariant::Text, content);
    copy->setObjectName(QStringLiteral("file-options-copy-password"));
    copy->setToolTip(QStringLiteral("复制密码"));
    copy->setSize(kit::ButtonSize::Small);
    // A click arrives while the coroutine is suspended, so the lambda keeps its own copies instead
    // of references to locals.
    QObject::connect(copy, &QPushButton::clicked, content, [content, password] {
      if (QClipboard *clipboard = QGuiApplication::clipboard()) clipboard->setText(password);
      kit::showSnackBar(content, QStringLiteral("密码已复制到剪贴板"), {.duration = std::chrono::milliseconds(1000)});
    });
    passwordLine->addWidget(copy);
  } else {
    auto *none = new QLabel(QStringLiteral("无访问密码"), content);
    none->setObjectName(QStringLiteral("file-options-no-password"));
    passwordLine->addWidget(none);
  }
  passwordLine->addStretch(1);
  column->addLayout(passwordLine);
  divider();

  kit::BottomSheetOptions options;
  options.showDragHandle = true;
  options.maxHeightFactor = 1.0;
  options.objectName = QStringLiteral("file-options-sheet");
  options.accessibleName = QStringLiteral("文件选项");
  // The coroutine rests here until the sheet closes. Neither `content` nor `from` is touched
  // afterwards, since either may be gone by then.
  const QVariant chosen = co_await kit::BottomSheet::show(from, content, options);
  // The sheet is gone before the action: its dialogs and pages open over the page beneath.
  if (chosen.toString() == u"preview" && preview) co_await preview();
  // The download row is there even when no action was passed; the test for an empty function then
  // lets the choice just close the sheet, where calling it would throw.
  if (chosen.toString() == u"download" && download) co_await download();
}

}  // namespace veltro::files
