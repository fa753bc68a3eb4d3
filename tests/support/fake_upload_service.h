#pragma once
// The server side of uploads on the fake service: the four steps of the resumable upload
// ("upload_session_start", "upload_session_chunk", "upload_session_complete",
// "upload_session_cancel") with sessions that remember their chunks (so a repeated start answers
// only the missing ones), the files they make, and the upload history over them with processing
// states, processing retries ("handle_feedback.php") and file details.
//
//   FakeService service; service.start();
//   FakeUploadService uploads(service);      // installs its routes
//   uploads.completeStatus = "processing";   // new files still have to be processed
//   ... upload ...
//   uploads.setStatus(fileId, "completed");  // the server finished it

#include "fake_service.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

namespace veltro::test {

class FakeUploadService {
 public:
  struct Session {
    QString id;
    QString name;
    QString contextId;
    qint64 size = 0;
    qint64 chunkSize = 0;
    QSet<qint64> received;
    [[nodiscard]] qint64 chunkCount() const { return chunkSize > 0 ? (size + chunkSize - 1) / chunkSize : 0; }
    [[nodiscard]] qint64 receivedBytes() const;
  };
  struct File {
    qint64 id = 0;
    QString name;
    QString contextId;
    QString status;          // "processing", "completed", "failed", "deleted", ...
    int progressPercent = 0;
    QString error;
    QString createdAt;       // "yyyy-MM-dd HH:mm:ss"
  };

  explicit FakeUploadService(FakeService &service);

  // The chunk size the server asks for.
  qint64 chunkSize = 262144;
  // The status of a completed session's new file: "completed" or "processing".
  QString completeStatus = QStringLiteral("completed");
  // Chunk answers wait this long (keeps uploads running for tests that look at them meanwhile).
  std::chrono::milliseconds chunkDelay{0};
  // Chunks after this many accepted ones (over all sessions) are dropped without an answer; -1: never.
  int dropChunksAfter = -1;
  // Rows the history answers (newest first); the real server's page is 50.
  int historyLimit = 50;
  // Answers of the history endpoint, used up in order before the real one (failures on demand).
  QList<ServerReply> historyOverrides;

  // Every chunk accepted, as (session id, chunk index), in order of arrival.
  [[nodiscard]] const QList<std::pair<QString, qint64>> &chunkLog() const { return m_chunkLog; }
  [[nodiscard]] const QStringList &steps() const { return m_steps; }  // start, complete, cancel actions in order
  [[nodiscard]] int startCount() const { return m_steps.count(QStringLiteral("upload_session_start")); }
  [[nodiscard]] int historyRequests() const { return m_historyRequests; }
  [[nodiscard]] const QList<nlohmann::ordered_json> &feedback() const { return m_feedback; }
  [[nodiscard]] QList<File> &files() { return m_files; }
  [[nodiscard]] const Session *session(const QString &id) const;

  // A file that is already on the server (history rows of other clients).
  qint64 addFile(const QString &contextId, const QString &name, const QString &status, int progress = 0,
                 const QString &createdAt = {});
  void setStatus(qint64 fileId, const QString &status, int progress = -1, const QString &error = {});

 private:
  ServerReply upload(const ServerRequest &request);
  ServerReply history(const ServerRequest &request);
  ServerReply feedbackStep(const ServerRequest &request);
  ServerReply detail(const ServerRequest &request);
  [[nodiscard]] nlohmann::ordered_json rowOf(const File &file) const;
  File *findFile(qint64 id);

  QHash<QString, Session> m_sessions;
  QList<File> m_files;
  qint64 m_nextId = 101;
  int m_clock = 0;
  QList<std::pair<QString, qint64>> m_chunkLog;
  QStringList m_steps;
  int m_historyRequests = 0;
  QList<nlohmann::ordered_json> m_feedback;
};

}  // namespace veltro::test
