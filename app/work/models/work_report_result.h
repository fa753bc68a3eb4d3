#pragma once
// The report files of a document or presentation work session: which file under "outputs/" is the
// report of the latest answer (or the one kept from an earlier answer), which are its other formats,
// which are earlier report files and which are other work files. Built in one step from the
// session's file entries, its messages and the baseline saved when the prompt was sent.

#include "foundation/json/json.h"

#include <QList>
#include <QString>
#include <optional>

namespace veltro::work {

class WorkReportResult {
 public:
  // `baseline`: {"messageId", "files": {path: sha256}, "lastReport"}; `presentation` prefers "pptx"
  // over "docx".
  WorkReportResult(const QList<Json> &files, const QList<Json> &messages, const std::optional<Json> &baseline,
                   bool presentation);

  [[nodiscard]] const QString &answer() const { return m_answer; }
  [[nodiscard]] const std::optional<Json> &current() const { return m_current; }
  [[nodiscard]] const std::optional<Json> &retained() const { return m_retained; }
  [[nodiscard]] const QList<Json> &formats() const { return m_formats; }
  [[nodiscard]] const QList<Json> &previous() const { return m_previous; }
  [[nodiscard]] const QList<Json> &other() const { return m_other; }
  // "info"."time"."completed" of the answer that produced the report, as the message gives it.
  [[nodiscard]] const std::optional<Json> &completedAt() const { return m_completedAt; }
  // `current`, else `retained`.
  [[nodiscard]] const std::optional<Json> &report() const { return m_current ? m_current : m_retained; }
  // N of a report named "..._vN.ext" ("-", "_" or a blank before the "v", any case).
  [[nodiscard]] std::optional<qint64> fileRevision() const;

  // Text searched for file references: "&amp;" as "&", backslash escapes of "[]() _" undone and
  // percent-escape runs decoded when they are UTF-8.
  [[nodiscard]] static QString normalized(const QString &text);
  // < 0 when `a` comes first by the version mark ("_v3" before "_v2" of the same name), 0 when the
  // rule does not decide.
  [[nodiscard]] static int compareVersions(const QString &a, const QString &b);

 private:
  QString m_answer;
  std::optional<Json> m_current;
  std::optional<Json> m_retained;
  QList<Json> m_formats;
  QList<Json> m_previous;
  QList<Json> m_other;
  std::optional<Json> m_completedAt;
};

}  // namespace veltro::work
