#pragma once
// The small views every enterprise page is made of: a titled card (`EnterpriseSection`), a status
// chip (`EnterpriseStatus`), a caption over a selectable value (`EnterpriseFact`) and a list of
// dated events (`EnterpriseTimeline`). They hold no state: each is drawn from its inputs and the
// current theme, and a page builds a new one when an input changes.

#include "foundation/json/json.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace veltro::business {

// Padding of enterprise pages and sections: 24 in windows at least 600 wide, 16 below.
inline constexpr int kEnterpriseCompactBelow = 600;
[[nodiscard]] int enterprisePadding(int windowWidth);
// What a page lays itself out for: the business detail surface it is in (a sheet narrower than the
// window), else its window.
[[nodiscard]] QWidget *enterpriseMediaWidget(const QWidget *widget);
[[nodiscard]] int enterpriseMediaWidth(const QWidget *widget);

class EnterpriseSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRadius = 20;

  // Takes ownership of `child` and `trailing`.
  EnterpriseSection(const QString &title, QWidget *child, const std::optional<QString> &subtitle = std::nullopt,
                    QWidget *trailing = nullptr, QWidget *parent = nullptr);

  [[nodiscard]] int padding() const { return m_padding; }
  [[nodiscard]] QLabel *titleLabel() const { return m_title; }
  [[nodiscard]] QLabel *subtitleLabel() const { return m_subtitle; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void updatePadding();

  QVBoxLayout *m_layout = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QPointer<QWidget> m_window;
  int m_padding = 24;
};

class EnterpriseStatus : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kWarningBackground = 0xFFFFF3DD;
  static constexpr QRgb kWarningText = 0xFF895200;
  static constexpr QRgb kNormalBackground = 0xFFEEF5F4;
  static constexpr QRgb kNormalText = 0xFF426661;

  // With `color` given, `warning` is not looked at.
  explicit EnterpriseStatus(const QString &label, bool warning = false, const std::optional<QColor> &color = std::nullopt,
                            QWidget *parent = nullptr);

  [[nodiscard]] QString label() const { return m_label; }
  [[nodiscard]] QColor background() const { return m_background; }
  [[nodiscard]] QColor textColor() const { return m_text; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString m_label;
  QColor m_background;
  QColor m_text;
};

class EnterpriseFact : public QWidget {
  Q_OBJECT

 public:
  // An empty value shows "未记录"; a value of blanks is shown as it is.
  EnterpriseFact(const QString &label, const QString &value, QWidget *parent = nullptr);

  [[nodiscard]] QLabel *valueLabel() const { return m_value; }

 private:
  QLabel *m_value = nullptr;
};

// A tile that folds its body away under a header of a title and a subtitle with an expand mark.
// The header is one button (Enter or Space folds); the tile holds its own folded state, and the
// owner may fold it. Element keys: the tile's own, "<key>-header", "<key>-title", "<key>-subtitle",
// "<key>-body".
class EnterpriseFoldingTile : public QWidget {
  Q_OBJECT

 public:
  // Takes ownership of `body`. `titleLines` above 0 cuts the title to that many lines with an ellipsis.
  EnterpriseFoldingTile(const QString &key, QWidget *body, bool expanded, int titleLines = 0, QWidget *parent = nullptr);

  void setTitle(const QString &title, const QString &tooltip = {});
  void setSubtitle(const QString &subtitle);
  void setExpanded(bool expanded);
  [[nodiscard]] bool isExpanded() const { return m_expanded; }
  [[nodiscard]] QWidget *body() const { return m_body; }
  [[nodiscard]] QAbstractButton *header() const;
  [[nodiscard]] QString title() const;

 Q_SIGNALS:
  // The user or the owner folded or unfolded it.
  void expandedChanged(bool expanded);

 private:
  void apply();

  QAbstractButton *m_header = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QLabel *m_mark = nullptr;
  QWidget *m_body = nullptr;
  bool m_expanded = false;
};

// Facts in columns: two when the width is at least 280 and 14 × the text scale is below 24, else
// one; each (width − 16 × (columns − 1)) / columns wide, 16 apart.
[[nodiscard]] int enterpriseFactColumns(int width, qreal textScale = 1.0);
class EnterpriseFactGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 16;
  explicit EnterpriseFactGrid(QList<std::pair<QString, QString>> facts, qreal textScale = 1.0, QWidget *parent = nullptr);

  [[nodiscard]] int columns() const { return m_columns; }
  [[nodiscard]] QList<QWidget *> factViews() const { return m_views; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  [[nodiscard]] int arrangeFor(int width, bool place) const;

  QList<QWidget *> m_views;
  qreal m_textScale = 1.0;
  mutable int m_columns = 1;
};

// One event of a timeline, in the caller's order.
struct EnterpriseTimelineEvent {
  QString name;
  // Orders the events and, without `displayDate`, gives the date line: a text, a number or nothing
  // (null), as the row holds it.
  Json date;
  std::optional<QString> displayDate;
  std::optional<QString> description;
  std::function<void()> onTap;
  // Shown under the event; the timeline takes ownership.
  QWidget *extra = nullptr;
  // With `onTap`: an expand or collapse mark follows the name.
  std::optional<bool> expanded;
};

// The order a timeline shows its events in (indexes into `events`): bare dates (2024, 2024-03,
// 2024-03-05) compare as texts, other dates as business instants, undated ones and dates that do not
// read as a time last; ties keep the given order.
[[nodiscard]] QList<int> enterpriseTimelineOrder(const QList<EnterpriseTimelineEvent> &events);
// The date line of an event.
[[nodiscard]] QString enterpriseTimelineDateLine(const EnterpriseTimelineEvent &event);
[[nodiscard]] bool enterpriseTimelineIsDated(const EnterpriseTimelineEvent &event);

class EnterpriseTimeline : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMinColumnWidth = 180;

  // Takes ownership of the events' `extra` views.
  explicit EnterpriseTimeline(QList<EnterpriseTimelineEvent> events, QWidget *parent = nullptr);

  // Side by side: no event has `extra`, 2 to 4 events, at least 180 per event.
  [[nodiscard]] static bool sideBySide(const QList<EnterpriseTimelineEvent> &events, int width, qreal textScale = 1.0);
  [[nodiscard]] bool isSideBySide() const { return m_sideBySide; }
  // The event views in shown order (their objectName is "enterprise-timeline-event").
  [[nodiscard]] QList<QWidget *> eventViews() const { return m_views; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void arrange(int width);

  QList<EnterpriseTimelineEvent> m_events;
  QList<QWidget *> m_views;
  bool m_sideBySide = false;
  bool m_arranged = false;
};

}  // namespace veltro::business
