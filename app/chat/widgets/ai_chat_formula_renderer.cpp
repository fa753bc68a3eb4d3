/*
 * Turns TeX formulas into images without blocking the caller. lookup() answers from a cache or
 * queues the key; sendNext() passes a batch to a web page that lays it out; take() gives the
 * page's JSON to a worker that paints it; painted() stores the pictures and emits formulasReady().
 * One batch at a time is in the page, and the number of formulas being painted holds back the next
 * one. Members are touched outside the worker, which gets copies, and a generation counter
 * discards paintings started before a failure.
 */
#include "chat/widgets/ai_chat_formula_renderer.h"

#include "foundation/async/worker.h"
#include "chat/widgets/chat_widgets_log.h"
#include "kit/formula_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QtMath>

#include <cmath>

namespace veltro::chat {

namespace {

constexpr int kBatch = 16;
// Checked before a batch is sent, not after: with 31 formulas painting, another 16 may still go
// out, so up to 47 can be painting at once.
constexpr int kMaxPainting = 2 * kBatch;  // painting lags: no more layouts until it catches up
// At four bytes per pixel, this caps one picture at 64 MiB.
constexpr qint64 kMaxPixels = 16LL * 1024 * 1024;

// The static initializer runs once, and C++ makes a second thread wait until it is done, so calls
// from both the worker and the main thread register the fonts a single time.
void registerFonts() {
  static const bool done = [] {
    const QDir folder(QStringLiteral(":/katex/fonts"));
    for (const QString &name : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
      QFontDatabase::addApplicationFont(folder.filePath(name));
    }
    return true;
  }();
  Q_UNUSED(done);
}

// A number of the list, finite and within [low, high]; the page is ours, but what it lays out is not.
qreal bounded(const QJsonValue &value, qreal low, qreal high, qreal fallback = 0) {
  // A value that is not a number gives the fallback. The finite test has to come before the clamp,
  // because NaN passes through std::clamp unchanged. With the range 0 to 255, 300 becomes 255.
  const qreal number = value.toDouble(fallback);
  if (!std::isfinite(number)) return fallback;
  return std::clamp(number, low, high);
}

qreal field(const QJsonObject &object, QLatin1StringView key, qreal fallback = 0) {
  return bounded(object.value(key), -100000, 100000, fallback);
}

// Expects red, green and blue from 0 to 255 and an optional alpha from 0 to 1. A missing alpha
// means opaque; [255, 0, 0, 0.5] gets alpha 128. Fewer than three entries give black.
QColor colorOf(const QJsonValue &value) {
  const QJsonArray c = value.toArray();
  if (c.size() < 3) return Qt::black;
  return QColor(qRound(bounded(c.at(0), 0, 255)), qRound(bounded(c.at(1), 0, 255)), qRound(bounded(c.at(2), 0, 255)),
                qRound(bounded(c.at(3), 0, 1, 1) * 255));
}

// SVG path data ("M 0 0 l 5 5 c ... z") as a painter path; what cannot be read ends the path there.
QPainterPath pathOf(const QString &d) {
  QPainterPath path;
  qsizetype i = 0;
  const qsizetype n = d.size();
  auto skip = [&] {
    while (i < n && (d.at(i).isSpace() || d.at(i) == u',')) ++i;
  };
  // Reads one number and leaves i right behind it. A sign counts only at the start or after an
  // exponent, and a second dot ends the number, so the compact forms work: "10-5" reads as 10 and
  // -5, and "1.5.2" as 1.5 and .2.
  auto number = [&](bool &ok) -> qreal {
    skip();
    const qsizetype start = i;
    if (i < n && (d.at(i) == u'-' || d.at(i) == u'+')) ++i;
    bool dot = false, digits = false;
    while (i < n) {
      const QChar c = d.at(i);
      if (c.isDigit()) {
        digits = true;
      } else if (c == u'.' && !dot) {
        dot = true;
      } else if ((c == u'e' || c == u'E') && digits) {
        ++i;
        if (i < n && (d.at(i) == u'-' || d.at(i) == u'+')) ++i;
        continue;
      } else {
        break;
      }
      ++i;
    }
    ok = digits;
    const qreal value = ok ? QStringView(d).sliced(start, i - start).toDouble(&ok) : 0.0;
    // Refuses huge values as well, so that later sums and transforms stay in a range the painter
    // can handle.
    ok = ok && std::isfinite(value) && std::abs(value) < 1e7;
    return ok ? value : 0.0;
  };
  QChar command;
  QPointF current, start, lastControl;
  QChar lastCommand;
  while (true) {
    skip();
    if (i >= n) break;
    // The letter is optional: without one the previous command repeats, so "l 1 1 2 2" draws two
    // lines.
    if (d.at(i).isLetter()) command = d.at(i++);
    if (command.isNull()) break;
    const bool relative = command.isLower();
    // Fixed before any point is read, so all points of a relative curve are measured from where
    // the command began, not from each other.
    const QPointF origin = relative ? current : QPointF();
    bool ok = true;
    auto point = [&] {
      const qreal x = number(ok);
      const qreal y = ok ? number(ok) : 0;
      return QPointF(x, y) + origin;
    };
    switch (command.toLower().unicode()) {
      case 'm': {
        const QPointF p = point();
        if (!ok) return path;
        path.moveTo(p);
        current = start = p;
        command = relative ? QChar(u'l') : QChar(u'L');  // further pairs are lines
        break;
      }
      case 'l': {
        const QPointF p = point();
        if (!ok) return path;
        path.lineTo(p);
        current = p;
        break;
      }
      case 'h': {
        const qreal x = number(ok);
        if (!ok) return path;
        current.setX(relative ? current.x() + x : x);
        path.lineTo(current);
        break;
      }
      case 'v': {
        const qreal y = number(ok);
        if (!ok) return path;
        current.setY(relative ? current.y() + y : y);
        path.lineTo(current);
        break;
      }
      case 'c': {
        // The declarators are evaluated from left to right, which matters because each point()
        // consumes input. After a failed read the others are skipped, and the path built so far is
        // returned.
        const QPointF c1 = point(), c2 = ok ? point() : QPointF(), p = ok ? point() : QPointF();
        if (!ok) return path;
        path.cubicTo(c1, c2, p);
        lastControl = c2;
        current = p;
        break;
      }
      case 's': {
        const QPointF c2 = point(), p = ok ? point() : QPointF();
        if (!ok) return path;
        const bool smooth = lastCommand.toLower() == u'c' || lastCommand.toLower() == u's';
        // Mirrors the previous control point about the current point to continue the curve
        // smoothly: with the current point (10, 0) and the last control (8, 3), the new one is
        // (12, -3). After anything but a cubic curve, the current point itself is used.
        const QPointF c1 = smooth ? 2 * current - lastControl : current;
        path.cubicTo(c1, c2, p);
        lastControl = c2;
        current = p;
        break;
      }
      case 'q': {
        const QPointF c = point(), p = ok ? point() : QPointF();
        if (!ok) return path;
        path.quadTo(c, p);
        lastControl = c;
        current = p;
        break;
      }
      case 't': {
        const QPointF p = point();
        if (!ok) return path;
        const bool smooth = lastCommand.toLower() == u'q' || lastCommand.toLower() == u't';
        const QPointF c = smooth ? 2 * current - lastControl : current;
        path.quadTo(c, p);
        // The mirrored point is stored too, so a chain of t commands keeps reflecting from the
        // control point just used.
        lastControl = c;
        current = p;
        break;
      }
      case 'z':
        path.closeSubpath();
        current = start;
        command = QChar();  // a new command letter must follow
        // Set here because the continue below skips the assignment at the end of the loop.
        lastCommand = u'z';
        continue;
      default:
        return path;  // arcs and unknown commands: KaTeX's shapes have none
    }
    lastCommand = command;
  }
  return path;
}

}  // namespace

QString AiChatFormulaKey::id() const {
  // The formula text comes last, after four numeric fields, so a bar inside it cannot be mistaken
  // for a separator. It is appended rather than passed to arg(), which keeps its percent signs out
  // of the placeholder handling. Example: "1|16|ff000000|2|x^2".
  return QStringLiteral("%1|%2|%3|%4|").arg(display ? 1 : 0).arg(pixelSize).arg(color, 8, 16, QChar(u'0')).arg(pixelRatio) + tex;
}

AiChatFormulaRenderer &AiChatFormulaRenderer::shared() {
  // The renderer is a child of the application object and dies with it. The QPointer then turns
  // null, so a later call creates a new one instead of returning a dangling reference.
  static QPointer<AiChatFormulaRenderer> renderer;
  if (!renderer) renderer = new AiChatFormulaRenderer(QCoreApplication::instance());
  return *renderer;
}

AiChatFormulaRenderer::AiChatFormulaRenderer(QObject *parent) : QObject(parent) {}

AiChatFormulaRenderer::~AiChatFormulaRenderer() = default;

// Both limits are at least 1, and lowering them evicts at once rather than on the next insert.
void AiChatFormulaRenderer::setLimits(qsizetype entries, qsizetype bytes) {
  m_maxEntries = std::max<qsizetype>(entries, 1);
  m_maxBytes = std::max<qsizetype>(bytes, 1);
  trim();
}

AiChatFormulaPicture AiChatFormulaRenderer::lookup(const AiChatFormulaKey &key) {
  const QString id = key.id();
  if (const auto found = m_entries.find(id); found != m_entries.end()) {
    // Moves the entry to the front as the most recently used. splice keeps list iterators valid,
    // so the stored place needs no update. Failed pictures are found here too, so an unreadable
    // formula is not laid out again while it stays cached.
    m_order.splice(m_order.begin(), m_order, found->place);
    return found->picture;
  }
  // Comes after the cache search, so pictures painted before a failure are still served.
  if (m_unavailable) return {AiChatFormulaPicture::State::Unavailable, {}, 0};
  // An id stays in m_queued from here until painted() stores its picture, so repeated lookups
  // during rendering do not lay out the same formula twice.
  if (!m_queued.contains(id)) {
    m_queued.insert(id, true);
    m_queue.append(key);
    // The zero timer runs once control is back in the event loop, so formulas looked up in one go
    // collect into a shared batch instead of the first one leaving alone.
    if (!m_page) startPage();
    else QTimer::singleShot(0, this, &AiChatFormulaRenderer::sendNext);
    // startPage() can fail before it returns. The caller then learns it now, not from a later
    // lookup.
    if (m_unavailable) return {AiChatFormulaPicture::State::Unavailable, {}, 0};
  }
  return {};
}

void AiChatFormulaRenderer::startPage() {
  if (!kit::formulaPageAvailable()) {
    qCWarning(lcChatWidgets) << "formulas: no web engine or no KaTeX files; sources stand in";
    failAll(AiChatFormulaPicture::State::Unavailable);
    return;
  }
  registerFonts();  // here, before a worker paints with them
  m_page = new kit::FormulaPage(this);
  connect(m_page, &kit::FormulaPage::stateChanged, this, [this](kit::FormulaPage::State state) {
    if (state == kit::FormulaPage::State::Ready) {
      sendNext();
    } else if (state == kit::FormulaPage::State::Failed) {
      qCWarning(lcChatWidgets) << "formulas: the formula page failed; sources stand in";
      failAll(AiChatFormulaPicture::State::Unavailable);
    }
  });
  // The page may have failed while it was being constructed, before the connection existed, so its
  // state is also checked directly.
  if (m_page->state() == kit::FormulaPage::State::Failed) failAll(AiChatFormulaPicture::State::Unavailable);
}

// Drops all pending work but keeps the cached pictures. Emptying m_inFlight makes a late page
// answer fail the comparison in take(), and the new generation does the same for batches still on
// a worker. The signal comes last, so that listeners who look up again see the finished state.
void AiChatFormulaRenderer::failAll(AiChatFormulaPicture::State state) {
  m_unavailable = state == AiChatFormulaPicture::State::Unavailable;
  m_queue.clear();
  m_inFlight.clear();
  m_painting = 0;
  ++m_generation;
  m_queued.clear();
  Q_EMIT formulasReady();
}

// May be called at any time and does nothing unless the page is ready and idle and the queue has
// work. Whatever stops it here is followed by another call: from the Ready state, from take() when
// the page answers, or from painted() when painting catches up.
void AiChatFormulaRenderer::sendNext() {
  if (!m_page || m_page->state() != kit::FormulaPage::State::Ready || !m_inFlight.isEmpty() || m_queue.isEmpty()) return;
  if (m_painting >= kMaxPainting) return;
  m_inFlight = m_queue.mid(0, kBatch);
  m_queue.remove(0, m_inFlight.size());
  QJsonArray jobs;
  for (const AiChatFormulaKey &key : std::as_const(m_inFlight)) {
    const QColor color = QColor::fromRgba(key.color);
    jobs.append(QJsonObject{{QStringLiteral("tex"), key.tex},
                            {QStringLiteral("display"), key.display},
                            {QStringLiteral("px"), key.pixelSize},
                            {QStringLiteral("color"), color.name(QColor::HexRgb)}});
  }
  ++m_pageCalls;
  // The copy travels with the request, so take() can tell whether the answer still belongs to the
  // batch in flight.
  const QList<AiChatFormulaKey> keys = m_inFlight;
  m_page->layout(QString::fromUtf8(QJsonDocument(jobs).toJson(QJsonDocument::Compact)),
                 [this, keys](const QString &result) { take(keys, result); });
}

void AiChatFormulaRenderer::take(const QList<AiChatFormulaKey> &keys, const QString &result) {
  if (m_inFlight != keys) return;  // answered after a failure reset
  m_inFlight.clear();
  // Reading the answer (tens of KB of JSON) and painting are pure work on its text: a worker does
  // them while the page lays out the next batch.
  QList<qreal> ratios;
  ratios.reserve(keys.size());
  for (const AiChatFormulaKey &key : keys) ratios.append(key.pixelRatio);
  m_painting += keys.size();
  const int generation = m_generation;
  auto *watcher = new QFutureWatcher<PaintedBatch>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, keys, generation] {
    watcher->deleteLater();
    // Has to come before the subtraction: failAll() already set m_painting to zero, and
    // subtracting an old batch would make it negative.
    if (generation != m_generation) return;  // a failure reset came first
    m_painting -= keys.size();
    painted(keys, watcher->result());
  });
  // Set after the connection, so the finished signal cannot be missed. The lambda captures copies
  // of the text and the ratios and uses no member, which keeps the renderer's state off the worker
  // thread.
  watcher->setFuture(async::onWorkerThread([result, ratios] { return paintBatch(result, ratios); }));
  sendNext();
}

void AiChatFormulaRenderer::painted(const QList<AiChatFormulaKey> &keys, const PaintedBatch &batch) {
  m_lastPageMs = batch.pageMs;
  m_lastKatexMs = batch.katexMs;
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const QString id = keys.at(i).id();
    m_queued.remove(id);
    // A batch with fewer pictures than keys still settles every key, as Failed, so none stays
    // queued forever.
    insert(id, i < batch.pictures.size() ? batch.pictures.at(i) : AiChatFormulaPicture{AiChatFormulaPicture::State::Failed, {}, 0});
  }
  // Emitted before the next send, so formulas that a directly connected slot looks up now can
  // still join that batch.
  Q_EMIT formulasReady();
  sendNext();
}

// Results are matched to formulas by position. The list returned always has one picture per ratio:
// an unreadable answer, a missing result or one with an error becomes Failed without affecting its
// neighbours.
AiChatFormulaRenderer::PaintedBatch AiChatFormulaRenderer::paintBatch(const QString &answer, const QList<qreal> &pixelRatios) {
  PaintedBatch batch;
  const QJsonObject object = QJsonDocument::fromJson(answer.toUtf8()).object();
  const QJsonArray results = object.value(QStringLiteral("results")).toArray();
  batch.pageMs = object.value(QStringLiteral("ms")).toDouble();
  batch.katexMs = object.value(QStringLiteral("katex")).toDouble();
  batch.pictures.reserve(pixelRatios.size());
  for (qsizetype i = 0; i < pixelRatios.size(); ++i) {
    const QJsonObject one = i < results.size() ? results.at(i).toObject() : QJsonObject();
    if (one.isEmpty() || one.contains(QStringLiteral("error"))) {
      if (!one.isEmpty()) qCDebug(lcChatWidgets) << "formula not readable:" << one.value(QStringLiteral("error")).toString().left(120);
      batch.pictures.append({AiChatFormulaPicture::State::Failed, {}, 0});
    } else {
      batch.pictures.append(paint(one, pixelRatios.at(i)));
    }
  }
  return batch;
}

void AiChatFormulaRenderer::insert(const QString &id, AiChatFormulaPicture picture) {
  // Removes an older picture with the same id first, so its bytes are not counted twice and its
  // place does not linger in the order list.
  if (const auto found = m_entries.find(id); found != m_entries.end()) {
    m_bytes -= found->picture.image.sizeInBytes();
    m_order.erase(found->place);
    m_entries.erase(found);
  }
  m_order.push_front(id);
  m_bytes += picture.image.sizeInBytes();
  m_entries.insert(id, Entry{std::move(picture), m_order.begin()});
  trim();
}

// Evicts from the back, the least recently used end, until both limits hold. Failed pictures take
// no bytes but count as entries. m_order and m_entries must hold the same ids, which is why
// insert() and this loop change them together.
void AiChatFormulaRenderer::trim() {
  while (!m_order.empty() && (qsizetype(m_order.size()) > m_maxEntries || m_bytes > m_maxBytes)) {
    const QString id = m_order.back();
    m_order.pop_back();
    if (const auto found = m_entries.find(id); found != m_entries.end()) {
      m_bytes -= found->picture.image.sizeInBytes();
      m_entries.erase(found);
    }
  }
}

AiChatFormulaPicture AiChatFormulaRenderer::paint(const QByteArray &json, qreal pixelRatio) {
  return paint(QJsonDocument::fromJson(json).object(), pixelRatio);
}

AiChatFormulaPicture AiChatFormulaRenderer::paint(const QJsonObject &list, qreal pixelRatio) {
  AiChatFormulaPicture failed{AiChatFormulaPicture::State::Failed, {}, 0};
  const qreal width = field(list, QLatin1StringView("w"));
  const qreal height = field(list, QLatin1StringView("h"));
  pixelRatio = std::clamp<qreal>(pixelRatio, 0.5, 4.0);
  // Written as a negated comparison so that zero, negative and missing sizes are refused alike.
  // The pixel check below is still needed: 8192 by 8192 passes here but has about 67 million
  // pixels, four times the limit.
  if (!(width > 0) || !(height > 0) || width > 8192 || height > 8192) return failed;
  const QSize size(qCeil(width * pixelRatio), qCeil(height * pixelRatio));
  if (qint64(size.width()) * size.height() > kMaxPixels) return failed;
  registerFonts();

  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return failed;
  // QImage leaves new pixels uninitialized, so the background has to be cleared before drawing.
  image.fill(Qt::transparent);
  // 72 dots per inch: a font's point size is then its CSS pixel size.
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2835);
  // From here the painter works in the page's own units: a 100 by 40 formula at ratio 2 is drawn
  // with coordinates up to 100 and 40 into 200 by 80 pixels.
  image.setDevicePixelRatio(pixelRatio);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  for (const QJsonValue &value : list.value(QStringLiteral("items")).toArray()) {
    const QJsonObject item = value.toObject();
    const QString kind = item.value(QStringLiteral("k")).toString();
    const QRectF box(field(item, QLatin1StringView("x")), field(item, QLatin1StringView("y")),
                     field(item, QLatin1StringView("w")), field(item, QLatin1StringView("h")));
    if (kind == u"t") {
      QFont font(item.value(QStringLiteral("f")).toString());
      font.setPointSizeF(bounded(item.value(QStringLiteral("px")), 1, 512, 16));
      font.setItalic(item.value(QStringLiteral("i")).toBool());
      font.setBold(item.value(QStringLiteral("b")).toBool());
      painter.setFont(font);
      painter.setPen(colorOf(item.value(QStringLiteral("c"))));
      // Measured against the image, so the metrics use its resolution and not the screen's.
      const QFontMetricsF metrics(font, &image);
      // drawText() takes the baseline, so the font's ascent and descent are centred in the box
      // first. With a height of 20, ascent 12 and descent 4, the baseline lies 2 + 12 = 14 below
      // the top.
      const qreal baseline = box.top() + (box.height() - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
      painter.drawText(QPointF(box.left(), baseline), item.value(QStringLiteral("s")).toString());
    } else if (kind == u"r") {
      painter.fillRect(box, colorOf(item.value(QStringLiteral("c"))));
    } else if (kind == u"s") {
      painter.save();
      // Shapes may be larger than their visible part, so drawing is limited to the overlap of both
      // rectangles. The surrounding save and restore keep this clip from affecting later items.
      painter.setClipRect(QRectF(field(item, QLatin1StringView("cx")), field(item, QLatin1StringView("cy")),
                                 field(item, QLatin1StringView("cw")), field(item, QLatin1StringView("ch")))
                              .intersected(box));
      for (const QJsonValue &shapeValue : item.value(QStringLiteral("p")).toArray()) {
        const QJsonObject shape = shapeValue.toObject();
        const QJsonArray m = shape.value(QStringLiteral("m")).toArray();
        if (m.size() != 6) continue;
        const QTransform transform(bounded(m.at(0), -1000, 1000), bounded(m.at(1), -1000, 1000),
                                   bounded(m.at(2), -1000, 1000), bounded(m.at(3), -1000, 1000),
                                   bounded(m.at(4), -100000, 100000), bounded(m.at(5), -100000, 100000));
        const QPainterPath path = transform.map(pathOf(shape.value(QStringLiteral("d")).toString()));
        const QColor color = colorOf(shape.value(QStringLiteral("c")));
        if (const qreal stroke = bounded(shape.value(QStringLiteral("sw")), 0, 100); stroke > 0) {
          // The path is already transformed, so the pen width has to be scaled by hand. The root
          // of the determinant is the mean scale: doubling both axes gives determinant 4 and
          // factor 2, and a stroke of 1.5 becomes 3.
          painter.strokePath(path, QPen(color, stroke * std::sqrt(std::abs(transform.determinant()))));
        } else {
          painter.fillPath(path, color);
        }
      }
      painter.restore();
    }
  }
  // The painter must let go of the image before it is moved into the result.
  painter.end();
  return {AiChatFormulaPicture::State::Ready, std::move(image), qRound(bounded(list.value(QStringLiteral("base")), 0, height))};
}

}  // namespace veltro::chat
