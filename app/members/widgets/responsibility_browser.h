#pragma once
// The responsibility browser of the people panel: responsibility rows grouped by the business object
// they concern, six objects a page, each object a card that opens into one card per responsibility.
// Its search text, page and open cards belong to the panel (every browser on screen shares them);
// the browser keeps its own search field, so typing rebuilds only the cards.

#include "foundation/json/json.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace veltro::kit {
class AppInlineSearch;
}

namespace veltro::members {

struct ResponsibilityGroup {
  QString key;  // objectType ":" objectId ("enterprise" without an id)
  QList<Json> rows;
  QString title;
  QString subtitle;
  QStringList tags;         // the distinct business labels, in order of first appearance
  QStringList searchTexts;  // one a row, lower-cased
};

// The groups of the rows in order of first appearance, titled with the picker texts of the object
// list made of the configuration's "assets", the groups' first rows and `objects`.
[[nodiscard]] QList<ResponsibilityGroup> responsibilityGroups(const QList<Json> &rows, const Json &config,
                                                              const QList<Json> &objects);
// Vacant: no member that can receive tasks is its primary member.
[[nodiscard]] bool responsibilityVacant(const Json &row, const QList<Json> &members);
// "查看", "维护规则" …; a word without a label unchanged.
[[nodiscard]] QString responsibilityPermissionLabel(const QString &permission);
// The indexes of the groups matching the trimmed, lower-cased query (all for an empty one).
[[nodiscard]] QList<int> matchingResponsibilityGroups(const QList<ResponsibilityGroup> &groups, const QString &query);

// What the browsers of one panel share.
struct ResponsibilityBrowserState {
  QString query;
  int page = 0;
  QSet<QString> open;  // selection key "|" group key
};

class ResponsibilityBrowser : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 6;

  struct Context {
    Json config;
    QList<Json> objects;
    bool canManage = false;
    QString selectionKey;  // the panel's selection, for the open cards
    std::function<void(Json row)> onEdit;
    // The shared query or page changed: the panel refreshes every browser.
    std::function<void()> onChanged;
  };

  ResponsibilityBrowser(const QList<Json> &rows, Context context, ResponsibilityBrowserState *state, const QString &name,
                        QWidget *parent = nullptr);

  // Rebuilds the cards from the shared state; the search field stays.
  void refresh();
  void toggleGroup(const QString &groupKey);
  [[nodiscard]] const QList<ResponsibilityGroup> &groups() const { return m_groups; }
  [[nodiscard]] int shownPage() const { return m_shownPage; }
  [[nodiscard]] int pageCount() const { return m_pageCount; }

 private:
  QWidget *groupCard(const ResponsibilityGroup &group);
  QWidget *responsibilityCard(const Json &row, const QString &name);

  QList<ResponsibilityGroup> m_groups;
  qsizetype m_rowCount = 0;
  Context m_context;
  ResponsibilityBrowserState *m_state;
  QList<Json> m_members;
  kit::AppInlineSearch *m_search = nullptr;
  QWidget *m_body = nullptr;
  int m_shownPage = 0;
  int m_pageCount = 1;
};

}  // namespace veltro::members
