#pragma once
// Fetching the native update feed and downloading the chosen installer into the private update
// folder: resumable (Range), bounded redirects to trusted addresses only, free-space checks, link
// checks, an exclusive lock per artifact across processes, cancellation, and a streamed SHA-256
// check before a file is handed on.
//
// Files in the folder, per artifact: the installer "<sha256>.exe", its partial file ".part", the
// partial's identity ".part.json" and the lock file ".lock".

#include "foundation/async/clock.h"
#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "update/services/app_update_manifest.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace veltro::async {
template <typename T>
class SharedTask;
}

namespace veltro::update {

namespace update_text {
inline constexpr char16_t kManifestTooLarge[] = u"更新清单过大";
inline constexpr char16_t kRedirectInvalid[] = u"更新下载跳转无效";
inline constexpr char16_t kTooManyRedirects[] = u"更新下载跳转次数过多";
inline constexpr char16_t kHttpFailedPrefix[] = u"更新下载失败：HTTP ";
inline constexpr char16_t kNetworkFailed[] = u"更新下载失败：网络连接异常";
inline constexpr char16_t kHeadTimeout[] = u"更新下载等待响应超时";
inline constexpr char16_t kFragmentTimeout[] = u"更新包传输超时，请重试以继续下载";
inline constexpr char16_t kManifestTimeout[] = u"更新清单读取超时";
inline constexpr char16_t kFolderIsLink[] = u"更新目录不能是符号链接";
inline constexpr char16_t kFolderUnavailable[] = u"无法创建更新目录";
inline constexpr char16_t kCacheIsLink[] = u"更新缓存不能是符号链接";
inline constexpr char16_t kLockFailed[] = u"无法锁定更新缓存";
inline constexpr char16_t kLockBusy[] = u"另一个程序正在下载此更新，请稍后重试";
inline constexpr char16_t kNoSpaceForDownload[] = u"空间不足，无法下载更新";
inline constexpr char16_t kBadEncoding[] = u"更新包传输编码无效";
inline constexpr char16_t kBadRange[] = u"更新包续传范围与发布清单不符";
inline constexpr char16_t kSizeMismatch[] = u"更新包大小与发布清单不符";
inline constexpr char16_t kTooLarge[] = u"更新包超过发布大小";
inline constexpr char16_t kInterrupted[] = u"更新包传输中断，请重试以继续下载";
inline constexpr char16_t kVerifyFailed[] = u"更新包校验失败，请重新下载";
inline constexpr char16_t kWriteFailed[] = u"更新包写入失败，请检查磁盘空间";
inline constexpr char16_t kSaveFailed[] = u"无法保存更新包";
}  // namespace update_text

struct NativeAppUpdateServiceOptions {
  // Trusted addresses; by default the build settings' hosts.
  std::optional<UpdateOriginPolicy> origins;
  // The update folder; by default "native_app_updates" under the application support folder.
  QString directory;
  // Free bytes on a folder's volume; by default "availableBytes" on the native update channel.
  std::function<QCoro::Task<qint64>(QString folder)> availableBytes;
  async::Clock *clock = nullptr;  // by default the system clock
  std::chrono::milliseconds headTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds manifestFragmentTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds downloadFragmentTimeout{std::chrono::seconds(60)};
  // Another process holding an artifact's lock is waited for this long, polling every lockPoll.
  std::chrono::milliseconds lockWait{std::chrono::seconds(30)};
  std::chrono::milliseconds lockPoll{std::chrono::milliseconds(200)};
};

class NativeAppUpdateService {
 public:
  using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
  using AvailableBytes = std::function<QCoro::Task<qint64>(QString folder)>;

  using Options = NativeAppUpdateServiceOptions;

  static constexpr qint64 kDownloadSpaceMargin = 67108864;  // 64 MiB
  static constexpr int kMaxRequests = 4;                     // so at most 3 redirects

  explicit NativeAppUpdateService(Options options = {});
  // Disposes.
  ~NativeAppUpdateService();
  NativeAppUpdateService(const NativeAppUpdateService &) = delete;
  NativeAppUpdateService &operator=(const NativeAppUpdateService &) = delete;

  [[nodiscard]] QCoro::Task<NativeAppUpdateManifest> fetchManifest(QUrl address);
  // The verified installer's path. Downloads of one identity that overlap share one operation.
  [[nodiscard]] QCoro::Task<QString> download(NativeAppUpdateArtifact artifact, ProgressCallback onProgress = {});
  // False for a link, a missing file or a wrong size; otherwise whether the SHA-256 matches. Reads
  // the file as a stream, returning to the event loop between fragments.
  [[nodiscard]] static QCoro::Task<bool> isVerified(QString file, NativeAppUpdateArtifact artifact);
  // Cancels every running download (its partial file stays) and every request of the service.
  void dispose();
  [[nodiscard]] bool isDisposed() const { return m_disposed; }

  [[nodiscard]] const QString &directory() const { return m_directory; }
  [[nodiscard]] QString finalPath(const NativeAppUpdateArtifact &artifact) const;
  [[nodiscard]] const UpdateOriginPolicy &origins() const { return m_origins; }

  struct Job;

 private:
  static QCoro::Task<QString> runTracked(std::shared_ptr<Job> job, NativeAppUpdateService *self, async::Guard guard);

  UpdateOriginPolicy m_origins;
  QString m_directory;
  Options m_options;
  std::unique_ptr<net::RequestScope> m_scope;
  QHash<QString, std::shared_ptr<async::SharedTask<QString>>> m_running;
  QHash<QString, std::shared_ptr<net::RequestScope>> m_cancels;
  bool m_disposed = false;
  // Its guards die with the service: a download that ends later leaves the service alone.
  async::Generation m_life;
};

}  // namespace veltro::update
