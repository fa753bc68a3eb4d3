// The kit's lists against plain Qt in the same run, interleaved in every iteration, with medians
// (and for frames the longest) and their ratio as counters, in thread CPU time:
//   - KeyedListModel::setEntries of 5,000 keyed rows of which 100 changed (budget 4 ms): content
//     only, and a mix of changed, removed, added and moved rows; against a QStandardItemModel
//     rebuilt with the same rows;
//   - a scroll step of a 10,000-row ListView painted by a two-line RowDelegate (budget 16 ms for
//     every frame): the scroll bar moved and the viewport repainted, against a QListView over a
//     QStringListModel of the same texts (two lines each), spaced to show as many rows;
//   - with rows of different heights, one row changed and the 10,000 rows laid out again, against
//     the same plain QListView.

#include "interleaved.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/list_view.h"
#include "kit/row_delegate.h"
#include "kit/theme.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <string>
#include <vector>

using namespace veltro;

namespace {

enum Role { SubtitleRole = Qt::UserRole + 1 };

struct Entry {
  QString key;
  QString title;
  QString subtitle;
  friend bool operator==(const Entry &, const Entry &) = default;
};

class EntryModel : public kit::KeyedListModel<Entry> {
 public:
  EntryModel() : KeyedListModel([](const Entry &e) { return e.key; }) {}

  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry &e = entry(index.row());
    switch (role) {
      case Qt::DisplayRole: return e.title;
      case SubtitleRole: return e.subtitle;
      default: return KeyedListModel::data(index, role);
    }
  }

  void replace(int row, const Entry &e) { replaceEntry(row, e); }

 protected:
  [[nodiscard]] QList<int> rolesChanged(const Entry &before, const Entry &after) const override {
    QList<int> roles;
    if (before.title != after.title) roles << Qt::DisplayRole;
    if (before.subtitle != after.subtitle) roles << SubtitleRole;
    return roles;
  }
};

QList<Entry> entries(int count) {
  QList<Entry> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    out.append({QStringLiteral("record-%1").arg(i), QStringLiteral("排污许可执行报告 %1 · 第二生产车间").arg(i),
                QStringLiteral("2026-03-%1 · 待审核 · 张工").arg(1 + i % 28, 2, 10, QLatin1Char('0'))});
  }
  return out;
}

// 100 rows of `base` changed in content, spread over the list.
QList<Entry> changedContent(const QList<Entry> &base) {
  QList<Entry> out = base;
  for (int i = 25; i < out.size(); i += out.size() / 100) out[i].subtitle += QStringLiteral(" · 已更新");
  return out;
}

// 100 edits: 40 rows changed, 20 removed, 20 added and 20 moved.
QList<Entry> mixedEdits(const QList<Entry> &base) {
  QList<Entry> out = base;
  const int step = static_cast<int>(out.size()) / 100;
  for (int n = 0; n < 40; ++n) out[7 + n * step].title += QStringLiteral("（改）");
  for (int n = 0; n < 20; ++n) out.removeAt(40 + n * step * 2);
  for (int n = 0; n < 20; ++n) {
    out.insert(60 + n * step * 2, {QStringLiteral("new-%1").arg(n), QStringLiteral("新记录 %1").arg(n), QStringLiteral("刚刚")});
  }
  for (int n = 0; n < 20; ++n) out.move(90 + n * step * 2, 10 + n * step * 2);
  return out;
}

// Thread CPU time: the machine is shared with other builds, and the work of a frame or an update
// is done on this thread alone (the offscreen raster paints here too). Frames also get their worst
// cases.
template <class Ours, class Reference>
void interleaved(benchmark::State &state, Ours ours, Reference reference, const char *referenceName, bool frames) {
  using namespace veltro::bench;
  const Samples samples = veltro::bench::interleaved(state, ours, reference, referenceName, threadSeconds);
  if (!frames || !samples.completed) return;
  const std::vector<double> &a = samples.ours, &b = samples.reference;
  const double xa = *std::max_element(a.begin(), a.end()), xb = *std::max_element(b.begin(), b.end());
  state.counters["ours_max_ms"] = xa * 1e3;
  state.counters[std::string(referenceName) + "_max_ms"] = xb * 1e3;
  state.counters["ours_p99_ms"] = quantile(a, 0.99) * 1e3;
  state.counters[std::string(referenceName) + "_p99_ms"] = quantile(b, 0.99) * 1e3;
  state.counters["frames_over_16ms"] = double(std::count_if(a.begin(), a.end(), [](double t) { return t > 0.016; }));
}

QStandardItemModel *standardRebuilt(QStandardItemModel *model, const QList<Entry> &list) {
  model->clear();
  QList<QStandardItem *> items;
  items.reserve(list.size());
  for (const Entry &e : list) {
    auto *item = new QStandardItem(e.title);
    item->setData(e.subtitle, SubtitleRole);
    item->setData(e.key, kit::KeyRole);
    items.append(item);
  }
  model->invisibleRootItem()->appendRows(items);
  return model;
}

void setEntries(benchmark::State &state, const QList<Entry> &(*next)()) {
  static const QList<Entry> base = entries(5000);
  const QList<Entry> &other = next();
  EntryModel model;
  model.setEntries(base);
  QStandardItemModel standard;
  bool toOther = true;
  bool standardToOther = true;
  interleaved(
      state,
      [&] {
        model.setEntries(toOther ? other : base);
        toOther = !toOther;
      },
      [&] {
        standardRebuilt(&standard, standardToOther ? other : base);
        standardToOther = !standardToOther;
      },
      "standard_rebuild", false);
}

void BM_SetEntriesContent(benchmark::State &state) {
  setEntries(state, []() -> const QList<Entry> & {
    static const QList<Entry> list = changedContent(entries(5000));
    return list;
  });
}

void BM_SetEntriesMixed(benchmark::State &state) {
  setEntries(state, []() -> const QList<Entry> & {
    static const QList<Entry> list = mixedEdits(entries(5000));
    return list;
  });
}

// Two lines: the title over the subtitle, both elided.
class TwoLineDelegate : public kit::RowDelegate {
 public:
  using RowDelegate::RowDelegate;

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override {
    const QFontMetrics &title = metrics(kit::TextRole::BodyLarge);
    return {title.horizontalAdvance(index.data().toString()), title.height() + metrics(kit::TextRole::BodySmall).height()};
  }
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &, const QModelIndex &index) const override {
    const kit::ColorScheme &c = kit::Theme::current().colors();
    const int titleHeight = metrics(kit::TextRole::BodyLarge).height();
    drawLine(painter, QRect(content.left(), content.top(), content.width(), titleHeight), index.data().toString(),
             kit::TextRole::BodyLarge, c.onSurface);
    drawLine(painter, QRect(content.left(), content.top() + titleHeight, content.width(), content.height() - titleHeight),
             index.data(SubtitleRole).toString(), kit::TextRole::BodySmall, c.onSurfaceVariant);
  }
};

// The subtitle on as many lines as it has: rows of different heights.
class WrappedDelegate : public TwoLineDelegate {
 public:
  using TwoLineDelegate::TwoLineDelegate;

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override {
    const QFontMetrics &title = metrics(kit::TextRole::BodyLarge);
    const QStringList lines = index.data(SubtitleRole).toString().split(u'\n');
    int width = title.horizontalAdvance(index.data().toString());
    for (const QString &line : lines) width = std::max(width, metrics(kit::TextRole::BodySmall).horizontalAdvance(line));
    return {width, title.height() + metrics(kit::TextRole::BodySmall).height() * int(lines.size())};
  }
};

void BM_ScrollFrame(benchmark::State &state) {
  const QList<Entry> list = entries(10000);
  EntryModel model;
  model.setEntries(list);
  kit::ListView ours;
  ours.setItemDelegate(new TwoLineDelegate(&ours));
  ours.setUniformItemSizes(true);
  ours.setModel(&model);
  ours.resize(800, 600);
  ours.show();

  QStringList texts;
  texts.reserve(list.size());
  for (const Entry &e : list) texts << e.title + u'\n' + e.subtitle;
  QStringListModel plainModel(texts);
  QListView plain;
  plain.setUniformItemSizes(true);
  plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  plain.setModel(&plainModel);
  plain.resize(800, 600);
  plain.show();
  QCoreApplication::processEvents();
  ours.doItemsLayout();
  plain.doItemsLayout();
  // As many rows in view on both sides: the plain rows are spaced to our rows' pitch.
  const auto pitchOf = [](QAbstractItemView &view) {
    return view.visualRect(view.model()->index(1, 0)).top() - view.visualRect(view.model()->index(0, 0)).top();
  };
  const int pitch = pitchOf(ours);
  for (int spacing = 0; spacing < pitch; ++spacing) {
    plain.setSpacing(spacing);
    plain.doItemsLayout();
    if (pitchOf(plain) >= pitch) break;
  }
  QCoreApplication::processEvents();

  // Each frame jumps about a screen and a half, so every frame paints rows not painted before.
  const auto frame = [](QAbstractItemView &view, int &at) {
    QScrollBar *bar = view.verticalScrollBar();
    at += 917;
    if (at > bar->maximum()) at = 0;
    bar->setValue(at);
    view.viewport()->repaint();
  };
  int oursAt = 0, plainAt = 0;
  interleaved(
      state, [&] { frame(ours, oursAt); }, [&] { frame(plain, plainAt); }, "plain_list_view", true);
  state.counters["ours_rows_in_view"] = double(ours.viewport()->height()) / pitch;
  state.counters["plain_rows_in_view"] = double(plain.viewport()->height()) / pitchOf(plain);
}

// Rows of different heights: one row changes and the whole list is laid out again. The delegate
// measures that row only and reads the other 9,999 from its cache; the plain list's delegate
// measures every row's text again.
void BM_RelayoutAfterOneChange(benchmark::State &state) {
  QList<Entry> list = entries(10000);
  for (qsizetype i = 0; i < list.size(); i += 3) list[i].subtitle += QStringLiteral("\n另有附件");
  EntryModel model;
  model.setEntries(list);
  kit::ListView ours;
  ours.setItemDelegate(new WrappedDelegate(&ours));
  ours.setModel(&model);
  ours.resize(800, 600);
  ours.show();

  QStringList texts;
  texts.reserve(list.size());
  for (const Entry &e : list) texts << e.title + u'\n' + e.subtitle;
  QStringListModel plainModel(texts);
  QListView plain;
  plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  plain.setModel(&plainModel);
  plain.resize(800, 600);
  plain.show();
  QCoreApplication::processEvents();
  ours.doItemsLayout();
  plain.doItemsLayout();

  int n = 0;
  interleaved(
      state,
      [&] {
        Entry changed = list.at(5000);
        changed.title += QString::number(++n);
        model.replace(5000, changed);
        ours.doItemsLayout();
      },
      [&] {
        plainModel.setData(plainModel.index(5000), texts.at(5000) + QString::number(n));
        plain.doItemsLayout();
      },
      "plain_list_view", false);
}

}  // namespace

BENCHMARK(BM_SetEntriesContent)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetEntriesMixed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
// The plain list takes about half a second a layout: a few rounds say enough.
BENCHMARK(BM_RelayoutAfterOneChange)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
