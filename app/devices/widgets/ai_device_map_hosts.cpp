/*
 * Shows the device map either as a static preview or as a web page in an embedded view, and turns
 * the page's messages into a loading, ready or failed status. The container picks the view from
 * its inputs and hands the HTML to the desktop view, which writes it to a file in a private
 * temporary folder and loads that file. Messages travel back from the web host through mapMessage
 * to handleMapMessage(). Each desktop view owns at most one page file and removes it when the HTML
 * changes or the view is destroyed; leftovers of earlier runs are swept once per process.
 */
#include "devices/widgets/ai_device_map_hosts.h"

#include "foundation/config/build_config.h"
#include "devices/models/ai_device_map_document.h"
#include "devices/widgets/ai_device_map_static_preview.h"
#include "kit/web_view_host.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcDeviceMap, "veltro.devices.map")

namespace veltro::devices {

namespace {

constexpr QFile::Permissions kFolderPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFilePermissions = QFile::ReadOwner | QFile::WriteOwner;

// Files older than this run belong to a run that ended without cleaning up.
const QDateTime kRunStart = QDateTime::currentDateTimeUtc();
// Set when the first map view is built, so later views don't scan the folder again.
bool g_swept = false;

bool ownedByMe(const QFileInfo &info) {
#ifdef Q_OS_UNIX
  return info.ownerId() == ::getuid();
#else
  Q_UNUSED(info);
  return true;  // the temporary folder is the user's own
#endif
}

// Returns the path, or an empty string if nothing usable was written. The milliseconds are scaled
// by 1000, so the attempts 0 to 15 fill the free last digits and stay apart from names made in
// another millisecond.
QString writePageFile(const QString &folder, const QString &html) {
  const QByteArray bytes = html.toUtf8();
  const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString path = folder + QStringLiteral("/map_%1.html").arg(micros + attempt);
    QFile file(path);
    // NewOnly: never write through a file (or link) someone else put there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFilePermissions)) continue;
    // A short write or failed flush removes the partial file, so the view never loads half a page.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
      file.close();
      QFile::remove(path);
      return {};
    }
    return path;
  }
  return {};
}

}  // namespace

// The path, query, fragment and user info are cut from the script address, which leaves scheme,
// host and port. Tile hosts t0 to t7 follow.
QStringList mapProviderHosts() {
  // The script's own origin as it is (a development build serves it over plain http); the tile
  // hosts over https only.
  const QUrl script(BuildConfig::mapScriptEndpoint());
  QStringList hosts{script.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                        .toString()};
  for (int i = 0; i < 8; ++i) hosts << QStringLiteral("t%1.tianditu.gov.cn").arg(i);
  return hosts;
}

// The folder has a fixed name in the temporary directory, so it may exist already and belong to
// someone else. A link, a plain file or another user's folder is refused with an empty result,
// which callers must treat as having no folder.
QString mapPageFolder() {
  const QString path = QDir::tempPath() + QStringLiteral("/veltro-map");
  QFileInfo info(path);
  if (!info.exists() && !QDir().mkdir(path, kFolderPermissions)) return {};
  // Read again because QFileInfo caches, and the first object may still describe the path from
  // before mkdir.
  info = QFileInfo(path);
  if (info.isSymLink() || !info.isDir() || !ownedByMe(info)) {
    qCWarning(lcDeviceMap) << "map page folder refused";
    return {};
  }
  // Qt can report the current user's rights as User bits beside the Owner bits, so those are
  // masked out too. What remains is access for group or others, which is then taken away.
  if ((QFile::permissions(path) & ~(kFolderPermissions | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)) != 0) {
    QFile::setPermissions(path, kFolderPermissions);
  }
  return path;
}

// Returns how many files were really deleted. Called with the start time of this run, it leaves
// the pages of views that are open now alone.
int sweepStaleMapPages(const QString &folder, const QDateTime &before) {
  if (folder.isEmpty()) return 0;
  int removed = 0;
  QDirIterator it(folder, {QStringLiteral("map_*.html")}, QDir::Files | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (info.lastModified().toUTC() < before && QFile::remove(info.filePath())) ++removed;
  }
  return removed;
}

TiandituMapDesktop::TiandituMapDesktop(QWidget *parent, std::chrono::milliseconds loadTimeout) : QWidget(parent) {
  if (!g_swept) {
    g_swept = true;
    const int removed = sweepStaleMapPages(mapPageFolder(), kRunStart);
    if (removed > 0) qCInfo(lcDeviceMap) << "removed" << removed << "stale map pages";
  }
  kit::WebViewSettings settings;
  settings.feature = QStringLiteral("map_webview2");
  settings.allowedHosts = mapProviderHosts();
  settings.loadTimeout = loadTimeout;
  settings.failureText = QStringLiteral("地图暂时无法加载");
  // A slow script still shows the map when it arrives; locating asks the user, nothing else is granted.
  settings.readyAfterTimeout = true;
  settings.askedPermissions = {platform::WebPermission::Geolocation};
  m_host = new kit::WebViewHost(settings, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_host);
  connect(m_host, &kit::WebViewHost::eventReceived, this, [this](const QString &name, const Json &payload) {
    if (name == u"map-event") Q_EMIT mapMessage(json::dumpCompactText(payload));
  });
  // The time limit and a failed page load are the host's own "error"; one the page reported has
  // reached the owner already.
  connect(m_host, &kit::WebViewHost::failed, this, [this](const kit::WebViewFailure &failure) {
    if (failure.kind == kit::WebViewFailure::Kind::PageError) return;
    // Uses the same JSON form as a message from the page, so the receiver needs only one way to
    // learn of a failure.
    Q_EMIT mapMessage(QStringLiteral(R"({"bridgeId":null,"type":"error"})"));
  });
}

TiandituMapDesktop::~TiandituMapDesktop() { removePageFile(); }

void TiandituMapDesktop::removePageFile() {
  if (!m_pageFile.isEmpty()) QFile::remove(m_pageFile);
  m_pageFile.clear();
}

// Unchanged HTML doesn't reload the page, which would lose the user's place on the map. After a
// failed write m_pageFile is empty, so the same HTML is tried again on the next call.
void TiandituMapDesktop::setHtml(const QString &html) {
  if (html == m_html && !m_pageFile.isEmpty()) return;
  m_html = html;
  removePageFile();
  const QString folder = mapPageFolder();
  m_pageFile = folder.isEmpty() ? QString() : writePageFile(folder, html);
  if (m_pageFile.isEmpty()) {
    // The host then fails on the missing file and shows the failure with "重试".
    qCWarning(lcDeviceMap) << "map page file could not be written";
    m_host->loadPageFile(folder + QStringLiteral("/map_unwritten.html"));
    return;
  }
  m_host->loadPageFile(m_pageFile);
}

AiDeviceMapContainer::AiDeviceMapContainer(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai-device-map-container"));
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_preview = new AiDeviceMapStaticPreview(this);
  m_stack->addWidget(m_preview);
}

// Gives null while the preview is in front.
TiandituMapDesktop *AiDeviceMapContainer::desktop() const {
  return m_desktop && m_stack->currentWidget() == m_desktop ? m_desktop : nullptr;
}

// The preview receives its inputs even when the web view is used, so it is current whenever the
// container falls back to it. While loading, without a configured map or with the test variable
// set, the web view is dropped and later built anew.
void AiDeviceMapContainer::setInputs(const monitoring::AiDeviceMapConfig &config,
                                     const QList<monitoring::AiDeviceMapPoint> &points, const QString &html,
                                     const std::optional<QString> &message, bool loading) {
  m_preview->setInputs(config, points, message, loading);
  const bool useDesktop = !loading && config.configured && !qEnvironmentVariableIsSet(kMapTestModeVariable);
  if (!useDesktop) {
    m_stack->setCurrentWidget(m_preview);
    if (m_desktop) {
      // The page file goes with the view.
      m_desktop->deleteLater();
      m_desktop = nullptr;
    }
  }
  // Only a first call, new HTML or a changed configured flag starts a new load. The status returns
  // to Loading before the page is handed over, because mark() accepts a result only in that state.
  if (!m_started || html != m_html || config.configured != m_configured) {
    m_started = true;
    m_html = html;
    m_configured = config.configured;
    if (m_status != Status::Loading) {
      m_status = Status::Loading;
      Q_EMIT statusChanged();
    }
  }
  if (!useDesktop) return;
  if (!m_desktop) {
    m_desktop = new TiandituMapDesktop(this);
    m_desktop->setObjectName(QStringLiteral("ai-device-map-desktop"));
    m_stack->addWidget(m_desktop);
    connect(m_desktop, &TiandituMapDesktop::mapMessage, this, &AiDeviceMapContainer::handleMapMessage);
  }
  m_stack->setCurrentWidget(m_desktop);
  m_desktop->setHtml(html);
}

// Ready, error and view messages are used up here, text that can't be read is dropped, and the
// remaining known types go to the owner as the unchanged text.
void AiDeviceMapContainer::handleMapMessage(const QString &text) {
  const std::optional<AiDeviceMapEvent> event = readMapEvent(text);
  if (!event) return;
  switch (event->type) {
    case AiDeviceMapEvent::Type::Ready: mark(Status::Ready); break;
    case AiDeviceMapEvent::Type::Error: mark(Status::Failed); break;
    case AiDeviceMapEvent::Type::View: m_view = MapView{event->lng, event->lat, event->zoom}; break;
    case AiDeviceMapEvent::Type::Other: break;
    default: Q_EMIT mapEvent(text); break;
  }
}

// The first result after Loading stands until setInputs() starts another load, and results that
// arrive while the container is hidden are ignored.
void AiDeviceMapContainer::mark(Status status) {
  if (!isVisible() || m_status != Status::Loading || m_status == status) return;
  m_status = status;
  Q_EMIT statusChanged();
}

}  // namespace veltro::devices
