#pragma once
// The client of the AI service's artifact workflows: list, job, retry, cancel, confirm and the
// download of a generated file. Made over a client core (its session token) and the request scope
// of its owner. Failed answers become ArtifactWorkflowApiException with the server's message or a
// fixed text by status; arguments are checked before anything is sent (api::ArgumentError).
//
// Downloads are streamed and stop past 128 MiB; the declared length, the artifact's size and its
// SHA-256 (when the job lists them) must match what arrived.

#include "chat/models/artifact_workflow.h"
#include "api/api_exception.h"
#include "api/api_service.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::chat {

class ArtifactWorkflowApiException : public api::ApiException {
 public:
  ArtifactWorkflowApiException(QString message, int statusCode, QString code);
  [[nodiscard]] int statusCode() const { return int(errorCode()); }
  [[nodiscard]] QString code() const { return errorKey().value_or(QString()); }
  [[nodiscard]] const char *typeName() const override { return "ArtifactWorkflowApiException"; }
  [[noreturn]] void raise() const override { throw *this; }
};

class ArtifactWorkflowApiService {
 public:
  static constexpr qint64 kMaxDownloadBytes = qint64(128) << 20;

  // An empty token (after trimming) throws ArgumentError("token", "登录凭证不能为空").
  ArtifactWorkflowApiService(api::ApiService core, net::RequestScope &scope);

  [[nodiscard]] QCoro::Task<ArtifactWorkflowPage> list(QString chatSessionId, QString contextId, int limit,
                                                       qint64 offset) const;
  [[nodiscard]] QCoro::Task<ArtifactWorkflow> getJob(QString contextId, QString jobId) const;
  [[nodiscard]] QCoro::Task<ArtifactWorkflow> retry(QString clientRequestId, QString contextId, qint64 expectedVersion,
                                                    QString jobId) const;
  [[nodiscard]] QCoro::Task<ArtifactWorkflow> cancel(QString clientRequestId, QString contextId, qint64 expectedVersion,
                                                     QString jobId) const;
  [[nodiscard]] QCoro::Task<ArtifactWorkflow> confirmPresentation(QString confirmationToken, QString contextId,
                                                                  QString jobId) const;
  // `expectedSize` and `expectedSha256` are the artifact's as the job listed them (0 / empty: unknown).
  [[nodiscard]] QCoro::Task<ArtifactWorkflowDownload> downloadArtifact(QString artifactId, QString contextId,
                                                                       QString fileName, QString jobId, QString mimeType,
                                                                       qint64 expectedSize = 0,
                                                                       QString expectedSha256 = {}) const;

  // The base address: the AI API base, trimmed, one trailing "/" removed.
  [[nodiscard]] static QString baseUrl();
  // The message of a failed answer (server text, else a fixed text by status).
  [[nodiscard]] static QString _errorMessage(int status, const QByteArray &body);
  [[nodiscard]] static ArtifactWorkflowApiException _error(int status, const QByteArray &body);

 private:
  [[nodiscard]] net::HttpHeaders headers(const QString &contextId, bool download = false) const;
  [[nodiscard]] QCoro::Task<Json> jsonRequest(QByteArray method, QString path, api::QueryParameters query, Json body,
                                              QString contextId, std::chrono::milliseconds timeout) const;
  [[nodiscard]] QCoro::Task<ArtifactWorkflow> jobRequest(QByteArray method, QString path, api::QueryParameters query,
                                                         Json body, QString contextId,
                                                         std::chrono::milliseconds timeout) const;

  api::ApiService m_core;
  QString m_token;
};

}  // namespace veltro::chat
