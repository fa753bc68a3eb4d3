#pragma once
// The work session screen's materials, owned by its state: the inputs bound to the session, the
// file ids the host handed in, the cloud files picked for the next turn, and (in dialogue mode)
// the local files and folders read for upload, with their limits and uploads.

#include "files/models/file_space_models.h"
#include "work/models/dialogue_input.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace veltro::work {

class WorkSessionScreenState;

class WorkMaterialState {
 public:
  static constexpr qint64 kMaxPickFileBytes = 67108864;
  static constexpr qint64 kMaxPickTotalBytes = 100663296;
  static constexpr int kMaxDialogueMaterials = 200;
  static constexpr int kMaxWorkMaterials = 20;

  explicit WorkMaterialState(WorkSessionScreenState &state) : m_state(state) {}
  WorkMaterialState(const WorkMaterialState &) = delete;
  WorkMaterialState &operator=(const WorkMaterialState &) = delete;

  [[nodiscard]] const QStringList &boundInputs() const { return m_boundInputs; }
  [[nodiscard]] const QList<qint64> &pendingFileIds() const { return m_pendingFileIds; }
  [[nodiscard]] const QList<files::FileSpaceAttachmentSelection> &cloudMaterials() const { return m_cloudMaterials; }
  [[nodiscard]] const QList<DialogueInput> &dialogueInputs() const { return m_dialogueInputs; }
  [[nodiscard]] bool choosingFiles() const { return m_choosingFiles; }
  [[nodiscard]] bool canPickMaterials() const;
  [[nodiscard]] bool hasCloudPicker() const;

  QCoro::Task<> _pickDialogueFiles(bool folder);
  QCoro::Task<> _pickFiles();
  void removeCloudMaterial(qint64 fileId);
  void removeDialogueInput(const QString &key);
  QCoro::Task<> retryDialogueInputs();
  QCoro::Task<> _uploadDialogueInputs();

 private:
  friend class WorkSessionScreenState;
  friend class WorkComposerState;
  friend class WorkApprovalState;

  QCoro::Task<> _chooseDialogueFiles(bool folder);
  // Local inputs not yet uploaded (a refused file never is): they keep the page from closing.
  [[nodiscard]] bool waitingInputs() const;
  [[nodiscard]] QList<qint64> distinctMaterialIds() const;

  WorkSessionScreenState &m_state;
  QStringList m_boundInputs;
  QList<qint64> m_pendingFileIds;
  QList<files::FileSpaceAttachmentSelection> m_cloudMaterials;
  QList<DialogueInput> m_dialogueInputs;
  bool m_choosingFiles = false;
  int m_pickCounter = 0;
};

}  // namespace veltro::work
