// Names and links from outside (a download answer's Content-Disposition, a member's attachment, a link
// in a report, an avatar address): the name saved is safe and stable and is a program exactly when
// Windows would run it as one, whatever dots and blanks trail it; an accepted link or avatar address
// has the scheme, host and (lack of) user information its check promises.

#include "fuzz_support.h"
#include "files/services/authenticated_download_file_name.h"
#include "files/services/authenticated_file_download_service.h"
#include "files/services/download_transfer_records.h"
#include "foundation/net/web_links.h"

#include <QUrl>

using namespace veltro;
using namespace veltro::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  const QString name = authenticatedDownloadFileName(text, QStringLiteral("download.bin"));
  const QString saved = plainSavedFileName(name);
  FUZZ_CHECK(!saved.isEmpty() && saved.size() <= 120);
  FUZZ_CHECK(plainSavedFileName(saved) == saved);
  FUZZ_CHECK(safeTransferFileName(saved) == saved);
  for (const QChar c : saved) FUZZ_CHECK(c.unicode() >= 0x20 && !QStringView(u"\\/:*?\"<>|").contains(c));
  FUZZ_CHECK(!saved.endsWith(u'.') && !saved.endsWith(u' '));
  FUZZ_CHECK(isExecutableFileName(name + u'.') == isExecutableFileName(name));
  FUZZ_CHECK(isExecutableFileName(name + QStringLiteral(" .")) == isExecutableFileName(name));

  if (net::isSafeWebLink(text)) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    FUZZ_CHECK(url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty());
    FUZZ_CHECK(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 || url.scheme().compare(u"http", Qt::CaseInsensitive) == 0);
  }
  const QUrl avatar(text);
  if (net::isPublicHttpsAddress(avatar)) {
    FUZZ_CHECK(avatar.scheme().toLower() == u"https" && avatar.userInfo().isEmpty());
    FUZZ_CHECK(avatar.host().contains(u'.') || avatar.host().contains(u':'));
  }
  return 0;
}
