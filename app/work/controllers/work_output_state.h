#pragma once
// The work session screen's outputs, owned by its state: the session's files, the file panel,
// fetching an output, previewing, saving and downloading it (into the transfers when they are
// bound, else through the save dialog), taking it into the source business, and the report's
// download key and version baseline.

#include "foundation/json/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::work {

class WorkSessionScreenState;

class WorkOutputState : public QObject {
  Q_OBJECT

 public:
  explicit WorkOutputState(WorkSessionScreenState &state) : m_state(state) {}

  [[nodiscard]] const QList<Json> &files() const { return m_files; }
  [[nodiscard]] bool filesOpen() const { return m_filesOpen; }
  [[nodiscard]] const std::optional<QString> &savedReportKey() const { return m_savedReportKey; }
  [[nodiscard]] const std::optional<Json> &reportBaseline() const { return m_reportBaseline; }
  [[nodiscard]] QString _reportBaselineKey() const;
  [[nodiscard]] Json sourceDescriptor(const std::optional<Json> &sourceFile, const QString &name) const;
  [[nodiscard]] QString reportDownloadKey(const Json &file) const;

  QCoro::Task<QByteArray> fetchFile(Json file);
  QCoro::Task<> _saveFile(QByteArray bytes, QString name, bool showSnackBar = true,
                          std::optional<Json> sourceFile = std::nullopt);
  QCoro::Task<> _previewFile(Json file);
  QCoro::Task<> downloadFile(Json file, bool panel = false);
  QCoro::Task<> downloadDialogueOutput(Json file);
  QCoro::Task<> downloadReport(Json file);
  QCoro::Task<bool> retainOutput(Json file);
  QCoro::Task<> _openFiles(bool wide);
  void closeFiles();

 Q_SIGNALS:
  // The page should show the file panel as a sheet (narrow layout).
  void fileSheetRequested();

 private:
  friend class WorkSessionScreenState;
  friend class WorkComposerState;

  WorkSessionScreenState &m_state;
  QList<Json> m_files;
  bool m_filesOpen = false;
  std::optional<QString> m_savedReportKey;
  std::optional<Json> m_reportBaseline;
};

}  // namespace veltro::work
