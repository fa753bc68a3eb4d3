// The work session screen's materials: picking cloud files and local inputs, removing them, and
// uploading the local ones.

#include "work/controllers/work_material_state.h"

#include "work/controllers/work_session_screen_state.h"
#include "work/services/work_session_service.h"

#include <algorithm>

namespace veltro::work {

namespace {

// Collects the materials for a turn and, in dialogue mode, uploads the local ones to the open
// session. Picking turns chosen files into rows of m_dialogueInputs, and a later upload pass sends
// the rows that have no path yet; a row that has a path is uploaded, and its path is also kept in
// m_boundInputs. The user may remove rows while an upload is waiting, so rows are found again by
// key after each wait, and -1 means that the row is gone.
qsizetype indexOfInput(const QList<DialogueInput> &inputs, const QString &key) {
  for (qsizetype i = 0; i < inputs.size(); ++i) {
    if (inputs[i].key == key) return i;
  }
  return -1;
}

}  // namespace

bool WorkMaterialState::hasCloudPicker() const { return bool(m_state.m_host.pickCloudFiles); }

bool WorkMaterialState::waitingInputs() const {
  return std::any_of(m_dialogueInputs.cbegin(), m_dialogueInputs.cend(),
                     [](const DialogueInput &input) { return !input.path; });
}

// Dialogue mode also refuses while a picker is already open, the page is closing, or the session
// or its project is archived.
bool WorkMaterialState::canPickMaterials() const {
  if (m_state.m_params.dialogueMode) {
    return !m_state.m_archived && !m_state.m_workspaceArchived && !m_state._running() && !m_state.m_loading &&
           !m_state.m_closing && !m_choosingFiles && m_state.m_status != u"offline";
  }
  return !m_state._running() && !m_state.m_loading && m_state.m_status != u"offline";
}

// Pending ids come first, then picked cloud files, each id once. Pending 7, 8 with cloud files 8,
// 9 gives 7, 8, 9; a selection without an id is left out.
QList<qint64> WorkMaterialState::distinctMaterialIds() const {
  QList<qint64> ids;
  for (qint64 id : m_pendingFileIds) {
    if (!ids.contains(id)) ids.append(id);
  }
  for (const auto &selection : m_cloudMaterials) {
    if (selection.item.id && !ids.contains(*selection.item.id)) ids.append(*selection.item.id);
  }
  return ids;
}

// Sends the waiting rows one after another. The first failure ends the pass, but rows already sent
// keep their path, so a retry sends only what remains.
QCoro::Task<> WorkMaterialState::_uploadDialogueInputs() {
  if (!m_state.m_sessionId) co_return;
  const QString session = *m_state.m_sessionId;
  const auto c = m_state.capture();
  const auto guard = m_state.m_life.guard();
  QStringList keys;
  for (const DialogueInput &input : m_dialogueInputs) {
    // A refused file holds no bytes: it is never sent.
    if (!input.path && !input.refused) keys << input.key;
  }
  for (const QString &key : keys) {
    qsizetype index = indexOfInput(m_dialogueInputs, key);
    // An earlier upload in this loop gave the user time to remove this row, so its presence and
    // path are checked again.
    if (index < 0 || m_dialogueInputs[index].path) continue;
    m_dialogueInputs[index].uploading = true;
    m_dialogueInputs[index].error.reset();
    m_state.notify();
    // A copy, because a reference into the list could dangle if rows are added or removed during
    // the upload.
    const DialogueInput input = m_dialogueInputs[index];
    Json reply;
    try {
      reply = co_await c.service->uploadDialogueInput(session, input.name, input.bytes, input.source);
    } catch (...) {
      // An error that belongs to a session no longer shown is dropped instead of being reported on
      // the new one.
      if (!guard || !m_state.current(c) || m_state.m_sessionId != session) co_return;
      const std::exception_ptr error = std::current_exception();
      index = indexOfInput(m_dialogueInputs, key);
      if (index >= 0) {
        m_dialogueInputs[index].uploading = false;
        m_dialogueInputs[index].error = WorkSessionScreenState::_errorMessage(error);
      }
      m_state.notify();
      // Passed on after the row is marked, so the caller learns of the failure and the remaining
      // keys are not sent.
      throw;
    }
    if (!guard || m_state.m_stoppedForUpdate || !m_state._matchesIdentityScope(c.service, c.scopeKey) ||
        m_state.m_sessionId != session)
      co_return;
    index = indexOfInput(m_dialogueInputs, key);
    const QString path = workText(reply, "path");
    if (index >= 0) {
      m_dialogueInputs[index].path = path;
      m_dialogueInputs[index].uploading = false;
    }
    // Runs even if the row was removed meanwhile: the service has taken the file for this session,
    // so its path counts as bound. The check keeps a repeated path from being listed twice.
    if (!m_boundInputs.contains(path)) m_boundInputs.append(path);
    m_state.notify();
  }
}

QCoro::Task<> WorkMaterialState::_pickDialogueFiles(bool folder) {
  if (m_state.m_archived || m_state.m_workspaceArchived || m_state.m_loading || m_state._running() ||
      m_state.m_closing || m_choosingFiles)
    co_return;
  const auto guard = m_state.m_life.guard();
  m_choosingFiles = true;
  m_state.notify();
  // Nothing may escape here, or m_choosingFiles would stay set and block further picks.
  try {
    co_await _chooseDialogueFiles(folder);
  } catch (...) {
  }
  if (!guard) co_return;
  m_choosingFiles = false;
  m_state.notify();
}

// A pick that breaks a limit is refused as a whole: rows gather in a separate list and are
// appended only after the loop has passed every file, so an exception leaves m_dialogueInputs as
// it was.
QCoro::Task<> WorkMaterialState::_chooseDialogueFiles(bool folder) {
  const auto c = m_state.capture();
  if (!m_state.current(c) || !m_state.m_host.chooseInputs) co_return;
  const auto guard = m_state.m_life.guard();
  try {
    const QList<GovernmentImportFile> chosen = co_await m_state.m_host.chooseInputs(folder);
    if (!guard || !m_state.current(c) || chosen.isEmpty()) co_return;
    const int batch = ++m_pickCounter;
    qint64 total = 0;
    // Uploaded rows are already among the bound inputs, so only waiting rows are added. Three
    // bound inputs, one waiting row and one refused row make 4.
    int materials = static_cast<int>(m_boundInputs.size());
    for (const DialogueInput &input : m_dialogueInputs) {
      total += input.bytes.size();
      if (!input.path && !input.refused) ++materials;
    }
    const QString limits = QStringLiteral("最多200份资料、合计96MiB，单份64MiB；请减少本次选择。");
    QList<DialogueInput> accepted;
    QSet<QString> names;
    for (const GovernmentImportFile &file : chosen) {
      // The larger of the reported size and the bytes held, so a file that was not read still
      // counts with its reported size.
      const qint64 size = std::max<qint64>(file.size, file.bytes.size());
      // A file over 64 MiB was never read: it gets a row of its own with the reason, which the
      // user removes; the rest of the pick goes on.
      const bool tooLarge = size > kMaxPickFileBytes && file.bytes.isEmpty();
      // Checked before the file is added. With 80 MiB held, a 20 MiB file would make 100 MiB and
      // exceeds the 96 MiB total; with 198 materials, two more fit and the third finds 198 + 2 and
      // is refused.
      if (!tooLarge && (size > kMaxPickFileBytes || total + size > kMaxPickTotalBytes ||
                        materials + accepted.size() >= kMaxDialogueMaterials)) {
        throw WorkRequestException(limits);
      }
      // No bytes despite a reported size means that reading failed. A file that is really empty,
      // with size 0, passes.
      if (!tooLarge && (file.refusal || (file.bytes.isEmpty() && file.size > 0))) {
        throw WorkRequestException(QStringLiteral("无法读取所选资料，请重新选择。"));
      }
      if (!tooLarge) total += size;
      QString name = QStringLiteral("资料%1/%2").arg(batch).arg(file.relativePath);
      // Equal relative paths in one pick get a numbered part. In batch 3, two files a.txt become
      // 资料3/a.txt and 资料3/来源2/a.txt.
      for (int n = 2; names.contains(name); ++n) {
        name = QStringLiteral("资料%1/来源%2/%3").arg(batch).arg(n).arg(file.relativePath);
      }
      names.insert(name);
      DialogueInput input;
      // The batch number and the position in the batch make the key unique across picks, for
      // example pick-3-0 and pick-3-1.
      input.key = QStringLiteral("pick-%1-%2").arg(batch).arg(accepted.size());
      input.name = name;
      input.bytes = file.bytes;
      input.source = folder ? QStringLiteral("本地文件夹") : QStringLiteral("本地文件");
      if (tooLarge) {
        input.error = QStringLiteral("单份资料不能超过64MiB。");
        input.refused = true;
      }
      accepted.append(input);
    }
    m_dialogueInputs.append(accepted);
    m_state.m_error.reset();
    m_state.notify();
  } catch (...) {
    if (guard && m_state.current(c)) m_state.setError(WorkSessionScreenState::_errorMessage(std::current_exception()));
  }
}

QCoro::Task<> WorkMaterialState::_pickFiles() {
  if (m_state.m_params.dialogueMode) {
    co_await _pickDialogueFiles(false);
    co_return;
  }
  const auto c = m_state.capture();
  if (m_state.m_archived || m_state.m_workspaceArchived || !m_state.current(c) || m_state.m_loading ||
      m_state._running() || !m_state.m_host.pickCloudFiles)
    co_return;
  const auto guard = m_state.m_life.guard();
  // The ids already picked go to the host's picker as exclusions, since the result is appended
  // without a check for duplicates.
  QList<qint64> excluded;
  for (const auto &selection : m_cloudMaterials) {
    if (selection.item.id) excluded.append(*selection.item.id);
  }
  const auto picked = co_await m_state.m_host.pickCloudFiles(excluded);
  if (!guard || !picked || !m_state.current(c)) co_return;
  m_cloudMaterials.append(*picked);
  m_state.notify();
}

void WorkMaterialState::removeCloudMaterial(qint64 fileId) {
  if (m_state.m_loading || m_state._running()) return;
  m_cloudMaterials.removeIf([&](const auto &selection) { return selection.item.id == fileId; });
  m_state.notify();
}

// A row with a path stays, because its file is already bound to the session. A row may go while
// its upload is running; the upload pass copes with the missing key.
void WorkMaterialState::removeDialogueInput(const QString &key) {
  m_dialogueInputs.removeIf([&](const DialogueInput &input) { return input.key == key && !input.path; });
  m_state.notify();
}

QCoro::Task<> WorkMaterialState::retryDialogueInputs() {
  co_await m_state._execute([this]() { return _uploadDialogueInputs(); }, true);
}

}  // namespace veltro::work
