#pragma once
// The release notes views: a list of note groups, and the notes block of the update dialogs, which
// shows the notes of one version from the release history and falls back to the plain text of the
// version feed.

#include "update/services/release_history.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace veltro::update {

// The groups one under another: the title (when not empty) in the accent colour and bold, then one
// row per item, "•  " and the text.
class ReleaseNotesContent : public QWidget {
  Q_OBJECT

 public:
  explicit ReleaseNotesContent(QList<ReleaseNoteGroup> groups = {}, QWidget *parent = nullptr);

  void setGroups(QList<ReleaseNoteGroup> groups);
  [[nodiscard]] const QList<ReleaseNoteGroup> &groups() const { return m_groups; }

 private:
  QVBoxLayout *m_layout = nullptr;
  QList<ReleaseNoteGroup> m_groups;
};

class AppReleaseNotes : public QWidget {
  Q_OBJECT

 public:
  // `version`: "4.2.6", "v4.2.6" or "4.2.6+8251"; `notes`: the plain release-notes text.
  AppReleaseNotes(QString version, QString notes, QWidget *parent = nullptr,
                  ReleaseHistoryService *service = nullptr);

  [[nodiscard]] const QList<ReleaseNoteGroup> &groups() const;
  // Whether the groups shown come from the release history.
  [[nodiscard]] bool showsHistory() const { return m_fromHistory; }
  // The release of `version` in `releases` (web-only releases skipped), if any.
  [[nodiscard]] static const AppRelease *findRelease(const QList<AppRelease> &releases, const QString &version);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  QCoro::Task<> load();

  QString m_version;
  QPointer<ReleaseHistoryService> m_service;
  ReleaseNotesContent *m_content = nullptr;
  bool m_started = false;
  bool m_fromHistory = false;
};

// The notes block of the update dialogs: the notes of one version in a box of the theme's lowest
// surface with its input corners, padded from its edges; long notes scroll inside the padding.
class ReleaseNotesBox : public QFrame {
  Q_OBJECT

 public:
  ReleaseNotesBox(QString version, QString notes, QWidget *parent = nullptr, ReleaseHistoryService *service = nullptr);

  [[nodiscard]] AppReleaseNotes *notes() const { return m_notes; }
  [[nodiscard]] QScrollArea *scrollArea() const { return m_scroll; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QScrollArea *m_scroll = nullptr;
  AppReleaseNotes *m_notes = nullptr;
};

}  // namespace veltro::update
