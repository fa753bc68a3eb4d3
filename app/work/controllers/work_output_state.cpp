// The work session screen's outputs: fetching, previewing, saving and downloading them, taking
// one into the business, and the file panel.

#include "work/controllers/work_output_state.h"

#include "work/controllers/work_session_screen_state.h"
#include "work/services/work_session_service.h"

namespace veltro::work {

namespace {

// Fetches a session's output files and hands the bytes to the host for previewing or saving,
// offers an output to the business the screen was opened from, and controls the file panel. The
// download actions run inside the state's _execute and go through fetchFile and then _saveFile,
// which chooses between the host's transfers and a save dialog. The host and the service are
// awaited, so the life guard is checked before state is used again, and most actions also compare
// the scope and session.
const Json *field(const Json &object, const char *key) {
  return object.is_object() ? json::find(object, key) : nullptr;
}

}  // namespace

// Scope digest and session id together keep the baselines of different sessions apart.
QString WorkOutputState::_reportBaselineKey() const {
  return QStringLiteral("report-baseline:") + m_state.scopeDigest() + u':' + m_state.m_sessionId.value_or(QString());
}

// The title falls back to the file name when the screen has none. The path is present only if a
// source file was passed in.
Json WorkOutputState::sourceDescriptor(const std::optional<Json> &sourceFile, const QString &name) const {
  const WorkSessionScreenParams &params = m_state.m_params;
  Json source{{"kind", "work"},
              {"sessionId", m_state.m_sessionId.value_or(QString()).toStdString()},
              {"scopeKey", params.scopeKey.toStdString()},
              {"title", params.title.value_or(name).toStdString()},
              {"resultFirst", params.resultFirst}};
  if (sourceFile) source["path"] = workFilePath(*sourceFile).toStdString();
  return source;
}

// The last part stands for the file's version: its sha256, or the modified value if the digest is
// missing or null, or nothing if both are missing. A report whose digest changes therefore gets a
// new key and no longer equals m_savedReportKey.
QString WorkOutputState::reportDownloadKey(const Json &file) const {
  const Json *digest = json::find(file, "sha256");
  const Json *modified = json::find(file, "modified");
  const QString version = digest != nullptr && !digest->is_null() ? json::textOf(*digest)
                          : modified != nullptr                   ? json::textOf(*modified)
                                                                  : QString();
  return m_state.m_params.scopeKey + u':' + m_state.m_sessionId.value_or(QString()) + u':' + workFilePath(file) + u':' +
         version;
}

QCoro::Task<QByteArray> WorkOutputState::fetchFile(Json file) {
  WorkSessionScreenState &s = m_state;
  const auto c = s.capture();
  if (!s.m_sessionId) throw WorkRequestException(QStringLiteral("成果引用不完整"));
  const Json *digest = field(file, "sha256");
  // Only a digest given as a string leads to the verified download; a missing or null one falls
  // back to fetching by path.
  if (digest != nullptr && digest->is_string()) co_return co_await c.service->downloadVerified(*s.m_sessionId, file);
  co_return co_await c.service->download(*s.m_sessionId, workFilePath(file));
}

QCoro::Task<> WorkOutputState::_saveFile(QByteArray bytes, QString name, bool showSnackBar,
                                         std::optional<Json> sourceFile) {
  const WorkSessionScreenHost &host = m_state.m_host;
  const auto guard = m_state.m_life.guard();
  // Without bound transfers the bytes go to the save dialog, if the host has one, with no source
  // descriptor and no message afterwards.
  if (!host.transfersBound || !host.transfersBound()) {
    if (host.saveDialog) co_await host.saveDialog(bytes, name);
    co_return;
  }
  co_await host.saveBytes(bytes, name, sourceDescriptor(sourceFile, name));
  // host refers into the state, so the guard has to be tested before it is read again after the
  // wait.
  if (guard && showSnackBar && host.snack) host.snack(QStringLiteral("已保存到本机"), true);
}

QCoro::Task<> WorkOutputState::_previewFile(Json file) {
  co_await m_state._execute([this, file]() -> QCoro::Task<> {
    WorkSessionScreenState &s = m_state;
    // The file type is checked before fetching, so an output that cannot be previewed is not
    // downloaded.
    if (!s.m_sessionId || !canPreviewWorkOutput(workFilePath(file))) co_return;
    const auto c = s.capture();
    const std::optional<QString> session = s.m_sessionId;
    const auto guard = s.m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    if (!guard || !s.current(c) || s.m_sessionId != session || !s.m_host.preview) co_return;
    // Handed to the host, which can ask during the preview whether the session is still the one
    // shown. It captures by value, so it does not depend on this coroutine's locals.
    auto isCurrent = [this, guard, c, session] {
      return guard && m_state.current(c) && m_state.m_sessionId == session;
    };
    co_await s.m_host.preview(file, bytes, isCurrent);
  });
}

QCoro::Task<> WorkOutputState::downloadFile(Json file, bool panel) {
  co_await m_state._execute([this, file, panel]() -> QCoro::Task<> {
    const auto guard = m_state.m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    if (!guard) co_return;
    const QString path = workFilePath(file);
    // For the path out/a.docx with the name Report.docx, the panel saves Report.docx and other
    // callers save a.docx. An empty name falls back to the path's last segment.
    const QString name = panel && !workText(file, "name").isEmpty() ? workText(file, "name") : workLastSegment(path);
    co_await _saveFile(bytes, name);
  });
}

QCoro::Task<> WorkOutputState::downloadDialogueOutput(Json file) {
  co_await m_state._execute([this, file]() -> QCoro::Task<> {
    WorkSessionScreenState &s = m_state;
    const auto c = s.capture();
    const std::optional<QString> session = s.m_sessionId;
    const auto guard = s.m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    if (!guard || !s.current(c) || s.m_sessionId != session) co_return;
    const QString name =
        workText(file, "name").isEmpty() ? workLastSegment(workFilePath(file)) : workText(file, "name");
    // The file is passed along so that the descriptor carries its path, which downloadFile leaves
    // out.
    co_await _saveFile(bytes, name, true, file);
  });
}

QCoro::Task<> WorkOutputState::downloadReport(Json file) {
  co_await m_state._execute([this, file]() -> QCoro::Task<> {
    WorkSessionScreenState &s = m_state;
    const auto c = s.capture();
    const std::optional<QString> session = s.m_sessionId;
    const auto guard = s.m_life.guard();
    const QByteArray bytes = co_await fetchFile(file);
    if (!guard || !s.current(c) || s.m_sessionId != session) co_return;
    // Read before saving, as it describes the route this save takes. Only a save through the
    // host's transfers marks the report as saved; the dialog route returns no outcome here.
    const bool bound = s.m_host.transfersBound && s.m_host.transfersBound();
    co_await _saveFile(bytes, workFileDisplayName(file), false, file);
    if (!guard || !bound || !s.current(c) || s.m_sessionId != session) co_return;
    m_savedReportKey = reportDownloadKey(file);
    s.notify();
  });
}

QCoro::Task<bool> WorkOutputState::retainOutput(Json file) {
  WorkSessionScreenState &s = m_state;
  if (!s.m_params.onRetainOutput) co_return false;
  const auto c = s.capture();
  const auto guard = s.m_life.guard();
  // A copy of the callback keeps it alive while its task is awaited, whatever happens to the
  // screen's parameters.
  const auto retain = s.m_params.onRetainOutput;
  const bool done = co_await retain(file);
  // A change of scope only suppresses the message; the caller still gets the real outcome.
  if (done && guard && s.current(c) && s.m_host.snack) s.m_host.snack(QStringLiteral("成果已加入来源业务"), false);
  co_return done;
}

// In the wide layout the call toggles the panel, so a second call closes it. Otherwise it always
// opens, and the sheet is requested only after the refresh has ended and if the state still
// exists.
QCoro::Task<> WorkOutputState::_openFiles(bool wide) {
  m_filesOpen = wide ? !m_filesOpen : true;
  m_state.notify();
  const auto guard = m_state.m_life.guard();
  co_await m_state._execute([this]() { return m_state._refresh(); });
  if (!guard || wide) co_return;
  Q_EMIT fileSheetRequested();
}

// In the narrow layout this is what clears the flag, since _openFiles only ever sets it there.
void WorkOutputState::closeFiles() {
  m_filesOpen = false;
  m_state.notify();
}

}  // namespace veltro::work
