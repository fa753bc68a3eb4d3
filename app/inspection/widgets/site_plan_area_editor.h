#pragma once
// The site plan's dialogs. "补充图上对象": the dialog that adds one area, facility or discharge outlet to a site plan, with
// its name and its position and size in the plan's canvas units (not metres). Every field is
// checked when "保存" is pressed; an object that would stick out of the canvas is refused with a
// transient message and the dialog stays open with what was typed.

#include "foundation/json/json.h"
#include "kit/dialog.h"

#include <QHash>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::kit {
class AppDropdownButtonFormField;
class FormField;
}  // namespace veltro::kit

namespace veltro::inspection {

// What the fields hold, as typed.
struct SitePlanAreaInput {
  QString name;
  QString kind = QStringLiteral("area");  // "area", "facility" or "outlet"
  QString x = QStringLiteral("0");
  QString y = QStringLiteral("0");
  QString width = QStringLiteral("160");
  QString height = QStringLiteral("100");
  QString diameter = QStringLiteral("8");
};

struct SitePlanAreaCheck {
  // Field key ("name", "diameter", "x", "y", "width", "height") to its message.
  QHash<QString, QString> errors;
  // "对象超出画布，请调整位置或大小。" when the fields pass but the object leaves the canvas.
  QString message;
  // The new object when everything passed.
  std::optional<Json> object;
};

inline constexpr char16_t kSitePlanAreaOutsideText[] = u"对象超出画布，请调整位置或大小。";

// The checks of "保存" on a canvas of the given size; the object's keys in the order the plan reads.
[[nodiscard]] SitePlanAreaCheck checkSitePlanArea(const SitePlanAreaInput &input, double canvasWidth,
                                                  double canvasHeight);

class SitePlanAreaEditor : public kit::Dialog {
  Q_OBJECT

 public:
  SitePlanAreaEditor(double canvasWidth, double canvasHeight, const QString &kind, QWidget *parent = nullptr);

  // Shows the dialog over `from`; the new object, or none when cancelled.
  static QCoro::Task<std::optional<Json>> ask(QWidget *from, double canvasWidth, double canvasHeight, QString kind);

  [[nodiscard]] SitePlanAreaInput input() const;
  [[nodiscard]] const std::optional<Json> &object() const { return m_object; }
  // Runs the checks; closes the dialog with the object when they pass.
  void save();

 private:
  void setKind(const QString &kind);

  double m_canvasWidth;
  double m_canvasHeight;
  QString m_kind;
  std::optional<Json> m_object;
  QHash<QString, kit::FormField *> m_fields;
  kit::AppDropdownButtonFormField *m_kindField = nullptr;
};

// "识别哪一页平面图？": the page of a PDF drawing to recognise. "开始识别" closes with the page only
// for a whole number above 0 and otherwise does nothing; "取消" closes without one.
class SitePlanPageDialog : public kit::Dialog {
  Q_OBJECT

 public:
  explicit SitePlanPageDialog(QWidget *parent = nullptr);

  static QCoro::Task<std::optional<int>> ask(QWidget *from);

  [[nodiscard]] const std::optional<int> &page() const { return m_page; }
  void start();

 private:
  kit::FormField *m_field = nullptr;
  std::optional<int> m_page;
};

// The page typed: a whole number above 0 after trimming, else none.
[[nodiscard]] std::optional<int> sitePlanPageNumber(const QString &text);

}  // namespace veltro::inspection
