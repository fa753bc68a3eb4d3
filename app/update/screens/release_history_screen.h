#pragma once
// The release history page "更新日志": every published release, newest first, with its grouped
// notes, the installed version marked; the stored copy when the feed cannot be read.

#include "update/services/release_history.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QModelIndex;
class QVBoxLayout;

namespace veltro::kit {
class ModelRowView;
class StateView;
}

namespace veltro::update {

class ReleaseListModel;

class ReleaseHistoryScreen : public QWidget {
  Q_OBJECT

 public:
  // The installed version and build number, as texts.
  ReleaseHistoryScreen(QString version, QString buildNumber, QWidget *parent = nullptr,
                       ReleaseHistoryService *service = nullptr);

  // Whether the card of `fullVersion` is expanded (false when there is no such card).
  [[nodiscard]] bool isExpanded(const QString &fullVersion) const;
  // Whether a release is the installed one: same version, not web-only, and no build number or the
  // installed build number.
  // The releases shown, one card each.
  [[nodiscard]] ReleaseListModel *releasesModel() const { return m_releases; }
  [[nodiscard]] static bool isInstalledRelease(const AppRelease &release, const QString &version,
                                               const QString &buildNumber);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  QCoro::Task<> load();
  void showHistory(const ReleaseHistory &history);
  QWidget *buildCard(const QModelIndex &index, QWidget *parent);
  static void updateCard(QWidget *card, const QModelIndex &index);

  QString m_version;
  QString m_buildNumber;
  QPointer<ReleaseHistoryService> m_service;
  kit::StateView *m_state = nullptr;
  QWidget *m_listHolder = nullptr;
  QVBoxLayout *m_list = nullptr;
  ReleaseListModel *m_releases = nullptr;
  kit::ModelRowView *m_cards = nullptr;
  // Expanded state per card while the page lives, keyed "release-<fullVersion>".
  QHash<QString, bool> m_expanded;
  bool m_started = false;
  bool m_loadingNow = false;
};

}  // namespace veltro::update
