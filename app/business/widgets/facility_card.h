#pragma once
// One facility of the operations panel as a painted card: the semicircular score gauge, the name,
// the status word and, when the current score cannot be trusted, the last verified score with its
// time. The card's values are a pure function of the summary, so the model rows, the delegate and
// the tests share them. Times read in UTC+8 as every business time of the workspace does.

#include "business/controllers/facility_operations_state.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/row_delegate.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <optional>

class QPainter;

namespace veltro::business {

inline constexpr QRgb kFacilityAmber = 0xFFB56900;

// "03-07 09:05" in UTC+8 (a text without a zone as written); "时间未提供" when it does not parse.
[[nodiscard]] QString facilityTimeLabel(const QString &text);
[[nodiscard]] QString facilityTimeLabel(const std::optional<QString> &text);
// Why a facility has no live score.
[[nodiscard]] QString facilityScoreStateLabel(const monitoring::AiFacilitySummary &summary, const QDateTime &now);
// 12.5, 3, 100, 0.05: two decimals without trailing zeros.
[[nodiscard]] QString facilityNumber(double value);

enum class FacilityTone { Muted, Error, Amber, Primary };
[[nodiscard]] QColor facilityToneColor(FacilityTone tone);

struct FacilityCardValues {
  bool live = false;
  bool previous = false;
  std::optional<qint64> score;
  FacilityTone tone = FacilityTone::Muted;
  QString name;
  QString status;
  QString criticalLine;  // "上次发现 N 项严重问题", or empty
  QString timeLine;      // "采样 03-07 09:05" on a previous card, or empty

  friend bool operator==(const FacilityCardValues &, const FacilityCardValues &) = default;
};
[[nodiscard]] FacilityCardValues facilityCardValues(const monitoring::AiFacilitySummary &summary, bool hasError,
                                                    const std::optional<FacilityVerifiedScore> &verified,
                                                    const QDateTime &now);

// The gauge's size at a text scale: width max(52, 2.3 × 24 × scale), height 0.8 × width + 4.
[[nodiscard]] QSizeF facilityGaugeSize(double textScale = 1.0);
// The track over the upper half and the score's arc from the left, clamped to 0..100; a score
// below 1 (or none) draws the track only. The score text is not drawn here.
void paintFacilityGaugeArcs(QPainter &painter, const QRectF &area, std::optional<qint64> score, const QColor &color,
                            const QColor &track);
// The arcs and the score (or "—") at the bottom edge.
void paintFacilityGauge(QPainter &painter, const QRectF &area, std::optional<qint64> score, const QColor &color);

struct FacilityCardEntry {
  QString id;
  FacilityCardValues values;
  bool selected = false;

  friend bool operator==(const FacilityCardEntry &, const FacilityCardEntry &) = default;
};

class FacilityCardModel : public kit::KeyedListModel<FacilityCardEntry> {
  Q_OBJECT

 public:
  enum Role { SelectedRole = Qt::UserRole + 1, StatusRole, ScoreRole };
  explicit FacilityCardModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

class FacilityCardDelegate : public kit::RowDelegate {
  Q_OBJECT

 public:
  explicit FacilityCardDelegate(QObject *parent = nullptr);
  static constexpr int kGap = 12;

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override;
  [[nodiscard]] int heightForWidth(const QModelIndex &index, QSize natural, int width) const override;
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override;

 private:
  // How far a card is into its selected look (0 plain, 1 selected); its colour and border change
  // over kSelectionMs after the selection moved, repainting the view until done.
  [[nodiscard]] qreal selectionMix(const QString &id, bool selected) const;
  static constexpr qint64 kSelectionMs = 200;
  struct Transition {
    bool selected = false;
    qint64 startMs = -1;  // -1: settled
  };
  mutable QHash<QString, Transition> m_transitions;
  QElapsedTimer m_clock;
};

}  // namespace veltro::business
