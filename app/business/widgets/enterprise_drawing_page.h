#pragma once
// The full-screen drawing page and the drawing information editor of the layout drawings.
//
// EnterpriseDrawingPage: a bar with the back control ("drawing-exit-fullscreen", "返回") and the
// title, the scene view below; registered with the window chrome while it exists, so the title
// bar's back and close button pops the page first.
//
// EnterpriseDrawingMetadataEditor "图纸信息": the drawing block's title, number, date, scale, north
// angle and legend, checked on save; a failed check keeps every field as typed. Keys of the block
// it does not know come back unchanged. A changed block is asked about ("修改尚未保存") before the
// dialog or the window closes. Element keys: "drawing-meta-<key>" (inputs),
// "drawing-meta-<key>-error", "drawing-meta-cancel", "drawing-meta-save".

#include "foundation/json/json.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace veltro::shell {
class DesktopWindowChrome;
}

namespace veltro::business {

// The date check: blank passes; else exactly YYYY-MM-DD of a day that exists.
[[nodiscard]] std::optional<QString> enterpriseDrawingDateError(const QString &text);
// The angle check: blank passes; else a finite number with 0 <= value < 360.
[[nodiscard]] std::optional<QString> enterpriseDrawingAngleError(const QString &text);
// The block saved from the editor's texts (checks already passed), starting from `initial`.
[[nodiscard]] Json enterpriseDrawingBlock(const Json &initial, const QString &title, const QString &number,
                                          const QString &date, const QString &scale, const QString &northAngle,
                                          const QString &legend);

class EnterpriseDrawingPage : public QWidget {
  Q_OBJECT

 public:
  // The view's inset from the window's sides and bottom, the bar's own right margin.
  static constexpr int kMargin = 16;

  // `chrome`: the window chrome to register with; none looks for the window frame around the page.
  EnterpriseDrawingPage(QString title, QWidget *view, shell::DesktopWindowChrome *chrome = nullptr, QWidget *parent = nullptr);
  ~EnterpriseDrawingPage() override;

  [[nodiscard]] QWidget *view() const { return m_view; }
  // Pops the page's route when it may be popped.
  void closePage();

 protected:
  void showEvent(QShowEvent *event) override;
  // Escape leaves the page, once the view inside has not used it (to close its card).
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void registerWith(shell::DesktopWindowChrome *chrome);

  QWidget *m_view = nullptr;
  QPointer<shell::DesktopWindowChrome> m_chrome;
};

class EnterpriseDrawingMetadataEditor : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseDrawingMetadataEditor(Json initial, QWidget *parent = nullptr);

  // Runs the checks and shows their errors; the block when they pass.
  [[nodiscard]] std::optional<Json> save();
  // Whether a text differs from the block the editor opened with.
  [[nodiscard]] bool isChanged() const;

  // The texts as typed, and a copy of them brought back (the local copy of unsent input).
  [[nodiscard]] Json typed() const;
  void restoreTyped(const Json &kept);

  // Shows the editor as the dialog "图纸信息"; the new block, or none when cancelled. With a
  // `copyKey`, the texts are kept locally until the caller drops the copy once the service took the
  // block (a failed save keeps them), and a kept copy is offered when the dialog opens again.
  static QCoro::Task<std::optional<Json>> edit(QWidget *from, Json initial, QString copyKey = {});

 Q_SIGNALS:
  void edited();

 private:
  Json m_initial;
  QLineEdit *m_title = nullptr;
  QLineEdit *m_number = nullptr;
  QLineEdit *m_date = nullptr;
  QLineEdit *m_scale = nullptr;
  QLineEdit *m_angle = nullptr;
  QPlainTextEdit *m_legend = nullptr;
  QLabel *m_dateError = nullptr;
  QLabel *m_angleError = nullptr;
  QStringList m_loadedTexts;

  [[nodiscard]] QStringList texts() const;
};

}  // namespace veltro::business
