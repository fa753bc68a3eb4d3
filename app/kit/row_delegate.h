#pragma once
// The base of the kit's painted rows (ListView). A subclass measures and paints a row's content;
// the base draws what every row shares from the theme: hover, selection and the current row's ring
// (the style draws no focus rectangle, see FocusRingStyle), and keeps the measures.
//
// Measuring is in two steps, each cached by the row's key (KeyRole): the natural size, without a
// width, once per content change; then the height at the list's width, again only when the width
// or the row changes. A change of a role that does not change the size (measuredRoles) repaints
// the row without measuring it.
//
// Lines drawn with drawLine() are elided at the right, and a line that did not fit shows in full
// as the tooltip over it. Accessible names come from the model: Qt::AccessibleTextRole, else the
// display text.

#include "kit/theme.h"

#include <QAbstractItemDelegate>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

#include <array>
#include <optional>

namespace veltro::kit {

class RowDelegate : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  explicit RowDelegate(QObject *parent = nullptr);

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const final;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const final;
  bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                 const QModelIndex &index) override;

  // The roles whose change changes a row's size; empty (the default) means every role.
  [[nodiscard]] virtual QList<int> measuredRoles() const { return {}; }
  // Forgets the measures of one row (its content changed) or of all rows.
  void forget(const QString &key);
  void forgetAll();
  // The key the measures of a row are kept under: its KeyRole, else its row number.
  [[nodiscard]] static QString keyOf(const QModelIndex &index);
  // Whether a change of `roles` (empty: all) changes the size.
  [[nodiscard]] bool changesSize(const QList<int> &roles) const;

  // Spacing around the content of every row: the highlight's inset and the content's padding.
  static constexpr int kInsetH = 4;
  static constexpr int kInsetV = 2;
  static constexpr int kPaddingH = 12;
  static constexpr int kPaddingV = 8;

 protected:
  // The content's size without a width limit (its widest line, its height on the fewest lines).
  [[nodiscard]] virtual QSize naturalSize(const QModelIndex &index) const = 0;
  // The content's height at `width`; the default keeps the natural height (lines elide).
  [[nodiscard]] virtual int heightForWidth(const QModelIndex &index, QSize natural, int width) const;
  // Paints the content into `content` (the row less its padding). `option.state` says whether the
  // row is selected, hovered or disabled.
  virtual void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const = 0;

  // One line of text, elided at the right; the full text becomes the tooltip over it when it did
  // not fit. Call from paintContent.
  void drawLine(QPainter *painter, const QRect &rect, const QString &text, TextRole role, const QColor &color) const;
  // `text` wrapped to `width` on at most `maxLines` lines, the last elided.
  [[nodiscard]] QStringList wrappedLines(const QString &text, TextRole role, int width, int maxLines) const;
  // Those lines from the top of `rect`, each one line of `role` high; the full text becomes the
  // tooltip when it was cut. Returns the height drawn.
  int drawWrapped(QPainter *painter, const QRect &rect, const QString &text, TextRole role, const QColor &color,
                  int maxLines) const;
  // The theme's font and its metrics for a text role, made once.
  [[nodiscard]] const QFont &font(TextRole role) const;
  [[nodiscard]] const QFontMetrics &metrics(TextRole role) const;

 private:
  struct Measure {
    QSize natural;
    int width = -1;  // the content width `height` belongs to
    int height = 0;
  };
  struct Elided {
    QRect rect;  // relative to the row
    QString text;
  };

  [[nodiscard]] static int contentWidth(const QStyleOptionViewItem &option);

  mutable QHash<QString, Measure> m_measures;
  mutable QHash<QString, QList<Elided>> m_elided;  // the lines that did not fit, as last painted
  mutable QString m_paintingKey;
  mutable QPoint m_paintingOrigin;
  struct FontCache {
    QFont font;
    QFontMetrics metrics{QFont()};
  };
  mutable std::array<std::optional<FontCache>, 15> m_fonts;
};

}  // namespace veltro::kit
