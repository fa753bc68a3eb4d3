/*
 * Chooses an icon for a file name by its extension and draws it as vector shapes at any size. A
 * name goes through fileIconStyle, which looks its extension up in a table and answers kind, label
 * and accent; paintFileTypeIcon then draws the kind in that accent with a short-lived Shapes
 * helper working in design coordinates. FileTypeIcon wraps the two for use as a widget, while
 * other painting code can call them directly. A new kind needs table entries, a name in
 * fileIconKindText and a case in the painting switch.
 */
#include "files/widgets/file_type_icon.h"
#include "kit/tokens.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace veltro::files {

namespace {

struct Row {
  FileIconKind kind;
  const char16_t *label;
  QRgb accent;
};

const QHash<QString, Row> &table() {
  // Built on the first call and shared from then on. The labels point at string literals, which
  // live as long as the program.
  static const QHash<QString, Row> rows = [] {
    QHash<QString, Row> out;
    const auto add = [&out](std::initializer_list<const char *> extensions, Row row) {
      // The extensions must be in lower case, as fileIconStyle lowers its own before the lookup.
      // insert() replaces, so an extension listed twice would take the later row.
      for (const char *extension : extensions) out.insert(QString::fromLatin1(extension), row);
    };
    add({"doc", "docx", "docm", "dotx", "odt", "rtf"}, {FileIconKind::document, u"Word文档", 0x3478F6});
    add({"xls", "xlsx", "xlsm", "csv", "tsv", "ods"}, {FileIconKind::spreadsheet, u"表格", 0x16AD65});
    add({"ppt", "pptx", "pptm", "odp"}, {FileIconKind::presentation, u"幻灯片", 0xF5A400});
    add({"pdf"}, {FileIconKind::pdf, u"PDF文档", 0xEF4755});
    add({"md", "markdown"}, {FileIconKind::markdown, u"Markdown文档", 0x7161E8});
    add({"txt", "log"}, {FileIconKind::text, u"文本文件", 0x71839D});
    add({"jpg", "jpeg", "png", "gif", "webp", "bmp", "svg", "tif", "tiff"}, {FileIconKind::image, u"图片", 0xF4517B});
    add({"zip", "rar", "7z", "tar", "gz"}, {FileIconKind::archive, u"压缩文件", 0xC79236});
    add({"mp4", "mov", "avi", "mkv", "webm"}, {FileIconKind::video, u"视频", 0x7965F7});
    add({"mp3", "wav", "flac", "m4a", "ogg"}, {FileIconKind::audio, u"音频", 0x13A5A5});
    add({"json", "xml", "yaml", "yml", "html", "htm"}, {FileIconKind::code, u"代码文件", 0x4787B5});
    return out;
  }();
  return rows;
}

QColor mixTowardWhite(const QColor &color, qreal amount) {
  // Moves each channel the given share of its way to 1: with 0.18 a channel of 0.2 becomes 0.344.
  return QColor::fromRgbF(color.redF() + (1 - color.redF()) * amount, color.greenF() + (1 - color.greenF()) * amount,
                          color.blueF() + (1 - color.blueF()) * amount);
}

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(opacity);
  return color;
}

// Shapes are given in the 36 x 40 design box; the painter is already scaled.
class Shapes {
 public:
  // The gradient spans the design box and not the single shape, so faces of different sizes are
  // lit alike. The painter is held by reference and must outlive this object.
  Shapes(QPainter &painter, const QColor &accent) : m_p(painter), m_accent(accent) {
    m_light = mixTowardWhite(accent, 0.18);
    QLinearGradient gradient(QPointF(2, 4), QPointF(34, 36));
    gradient.setColorAt(0, m_light);
    gradient.setColorAt(1, accent);
    m_face = QBrush(gradient);
  }

  void fill(const QPainterPath &path, const QBrush &brush) {
    m_p.setPen(Qt::NoPen);
    m_p.setBrush(brush);
    m_p.drawPath(path);
  }
  static QPainterPath card(qreal l, qreal t, qreal r, qreal b, qreal c) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(l, t), QPointF(r, b)), c, c);
    return path;
  }
  void face(qreal l, qreal t, qreal r, qreal b, qreal c) { fill(card(l, t, r, b, c), m_face); }
  void shade(qreal l, qreal t, qreal r, qreal b, qreal c) { fill(card(l, t, r, b, c), withOpacity(m_accent, 0.25)); }
  // Holds for all later strokes until it is set again; fill() does not look at it.
  void opacity(qreal value) { m_strokeOpacity = value; }
  void stroke(const QPainterPath &path) {
    // The width is in design units and scales with the icon: in a 30 x 33 box the stroke is about
    // 1.67 pixels wide.
    QPen pen(withOpacity(Qt::white, m_strokeOpacity), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    m_p.setPen(pen);
    m_p.setBrush(Qt::NoBrush);
    m_p.drawPath(path);
  }
  void line(qreal x1, qreal y1, qreal x2, qreal y2) {
    QPainterPath path(QPointF(x1, y1));
    path.lineTo(x2, y2);
    stroke(path);
  }
  void polyline(std::initializer_list<QPointF> points) {
    // Reads the first point without a check, so the list must not be empty.
    QPainterPath path(*points.begin());
    for (auto it = points.begin() + 1; it != points.end(); ++it) path.lineTo(*it);
    stroke(path);
  }

  QPainter &m_p;
  QColor m_accent;
  QColor m_light;
  QBrush m_face;
  qreal m_strokeOpacity = 1;
};

// The top right corner is cut along the diagonal from (21, 4) to (30, 13), and the fold fills the
// corner just inside that cut. It is white at 35 percent, so the face shines through, and it has
// to be filled after the page.
void paintPage(Shapes &s) {
  QPainterPath page(QPointF(9, 4));
  page.lineTo(21, 4);
  page.lineTo(30, 13);
  page.lineTo(30, 33);
  page.quadTo(30, 36, 27, 36);
  page.lineTo(9, 36);
  page.quadTo(6, 36, 6, 33);
  page.lineTo(6, 7);
  page.quadTo(6, 4, 9, 4);
  s.fill(page, s.m_face);
  QPainterPath fold(QPointF(21, 4));
  fold.lineTo(21, 10);
  fold.quadTo(21, 13, 24, 13);
  fold.lineTo(30, 13);
  fold.closeSubpath();
  s.fill(fold, withOpacity(Qt::white, 0.35));
  s.opacity(1);
  s.line(12, 21, 24, 21);
  s.opacity(0.82);
  s.line(12, 26, 24, 26);
  s.opacity(0.65);
  s.line(12, 31, 19, 31);
}

}  // namespace

QString fileIconKindText(FileIconKind kind) {
  static const char *const names[] = {"document", "spreadsheet", "presentation", "pdf",   "markdown", "text",
                                      "image",    "archive",     "video",        "audio", "code",     "file"};
  // The enum's number is the index, with no range check, so the names must stand in the order of
  // FileIconKind.
  return QStringLiteral("FileIconKind.") + QString::fromLatin1(names[static_cast<int>(kind)]);
}

FileIconStyle fileIconStyle(const QString &name) {
  // Path and case do not matter: " C:\docs\Report.PDF " is trimmed, its backslashes become
  // slashes, "Report.PDF" remains and gives "pdf". The last dot counts, so "a.tar.gz" gives "gz"
  // and ".log" gives "log". "README" and "name." have no extension and end as the general file
  // kind.
  QString last = name.trimmed();
  last.replace(u'\\', u'/');
  last = last.mid(last.lastIndexOf(u'/') + 1);
  const qsizetype dot = last.lastIndexOf(u'.');
  const QString extension = dot < 0 ? QString() : last.mid(dot + 1).toLower();
  const auto it = table().constFind(extension);
  if (extension.isEmpty() || it == table().cend())
    return {QColor(kit::tokens::kFileTypeIconOther), QStringLiteral("文件"), FileIconKind::file};
  // The table's accents carry no alpha; fromRgb ignores that byte and gives an opaque colour.
  return {QColor::fromRgb(it->accent), QString::fromUtf16(it->label), it->kind};
}

void paintFileTypeIcon(QPainter &painter, const QRectF &box, FileIconKind kind, const QColor &accent) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  // Maps the 36 x 40 design box onto `box`: 30 x 33 scales by 0.833 and 0.825. A box of another
  // proportion stretches the icon.
  painter.scale(box.width() / 36.0, box.height() / 40.0);
  Shapes s(painter, accent);
  // Later shapes cover earlier ones, so within a case the shade comes before the face and the
  // white marks come last. There is no default: a kind without a case would paint nothing.
  switch (kind) {
    case FileIconKind::document:
    case FileIconKind::file:
      paintPage(s);
      break;
    case FileIconKind::spreadsheet:
      s.shade(7, 10, 34, 34, 5);
      s.face(2, 7, 31, 32, 5);
      s.stroke(Shapes::card(8, 13, 25, 26, 1.5));
      s.line(8, 18, 25, 18);
      s.line(14, 13, 14, 26);
      break;
    case FileIconKind::presentation: {
      QPainterPath back(QPointF(7, 7));
      back.lineTo(26, 3);
      back.quadTo(30, 3, 31, 7);
      back.lineTo(34, 28);
      back.quadTo(34, 32, 30, 33);
      back.lineTo(11, 36);
      back.closeSubpath();
      s.fill(back, withOpacity(accent, 0.25));
      s.face(3, 8, 31, 32, 5);
      s.stroke(Shapes::card(8, 13, 26, 25, 1.7));
      s.opacity(0.75);
      s.line(14, 28, 20, 28);
      break;
    }
    case FileIconKind::pdf: {
      s.shade(3, 8, 30, 37, 7);
      s.face(7, 4, 34, 33, 7);
      QPainterPath curve(QPointF(12, 25));
      curve.cubicTo(15, 20, 17, 15, 18, 11);
      curve.cubicTo(19, 8, 21, 11, 20, 15);
      curve.cubicTo(20, 19, 23, 23, 28, 24);
      curve.cubicTo(32, 24, 27, 19, 22, 21);
      curve.cubicTo(18, 22, 11, 23, 12, 27);
      s.stroke(curve);
      break;
    }
    case FileIconKind::markdown:
      s.shade(3, 8, 29, 36, 7);
      s.face(7, 4, 33, 32, 7);
      s.line(13, 12, 27, 12);
      s.opacity(0.75);
      s.line(13, 17, 21, 17);
      // Back to full strength, or the remaining strokes would keep the 0.75 of the line above.
      s.opacity(1);
      s.line(13, 24, 19, 24);
      s.line(26, 20, 26, 27);
      s.polyline({QPointF(23, 24), QPointF(26, 27), QPointF(29, 24)});
      break;
    case FileIconKind::text:
      s.face(5, 5, 31, 35, 6);
      s.line(11, 13, 25, 13);
      s.opacity(0.85);
      s.line(11, 19, 25, 19);
      s.opacity(0.65);
      s.line(11, 25, 20, 25);
      break;
    case FileIconKind::image: {
      s.shade(2, 9, 30, 36, 7);
      s.face(6, 5, 34, 32, 7);
      QPainterPath sun;
      sun.addEllipse(QPointF(24, 13), 2.1, 2.1);
      s.fill(sun, withOpacity(Qt::white, 0.85));
      s.polyline({QPointF(11, 25), QPointF(16, 17), QPointF(21, 23), QPointF(25, 19), QPointF(29, 25)});
      break;
    }
    case FileIconKind::archive:
      s.face(5, 9, 31, 35, 5);
      // The lid reaches from 5 to 13 and so covers the body's top edge at 9; it must be filled
      // after the body.
      s.fill(Shapes::card(3, 5, 33, 13, 3), s.m_light);
      s.line(16, 16, 20, 16);
      s.line(16, 21, 20, 21);
      s.stroke(Shapes::card(16, 25, 20, 30, 1));
      break;
    case FileIconKind::video: {
      s.shade(2, 9, 27, 33, 7);
      // The middle of three stacked cards: 25 percent behind, 50 percent here, then the full face
      // in front.
      s.fill(Shapes::card(6, 6, 31, 33, 7), withOpacity(accent, 0.5));
      s.face(11, 4, 34, 34, 7);
      QPainterPath play(QPointF(19, 13));
      play.lineTo(27, 19);
      play.lineTo(19, 25);
      play.closeSubpath();
      s.fill(play, Qt::white);
      break;
    }
    case FileIconKind::audio:
      s.face(3, 6, 33, 34, 9);
      s.opacity(0.7);
      s.line(10, 17, 10, 23);
      s.opacity(1);
      s.line(15, 12, 15, 28);
      s.line(21, 15, 21, 25);
      s.opacity(0.7);
      s.line(26, 17, 26, 23);
      break;
    case FileIconKind::code:
      s.face(3, 6, 33, 34, 7);
      s.polyline({QPointF(13, 14), QPointF(8, 20), QPointF(13, 26)});
      s.polyline({QPointF(23, 14), QPointF(28, 20), QPointF(23, 26)});
      s.line(20, 13, 16, 27);
      break;
  }
  painter.restore();
}

FileTypeIcon::FileTypeIcon(const QString &name, std::optional<QString> preferredName, int size, QWidget *parent)
    : QWidget(parent), m_size(size) {
  setObjectName(QStringLiteral("file-type-icon"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setName(name, std::move(preferredName));
}

void FileTypeIcon::setName(const QString &name, std::optional<QString> preferredName) {
  // A preferred name that is missing or blank falls back to `name`.
  const QString source = preferredName && !preferredName->trimmed().isEmpty() ? *preferredName : name;
  FileIconStyle next = fileIconStyle(source);
  setAccessibleName(next.label);
  // Repainted only when what is drawn changes.
  const bool same = next.kind == m_style.kind && next.accent == m_style.accent && m_style.accent.isValid();
  // The old style is replaced only after the comparison above, and `next.label` has been read
  // before the move. Going from "a.xlsx" to "b.csv" keeps kind and accent, so no repaint is asked
  // for.
  m_style = std::move(next);
  if (!same) update();
}

// Keeps the proportion of the design box: a width of 36 gives 40, and 30 gives 33.3, rounded to
// 33.
QSize FileTypeIcon::sizeHint() const { return QSize(m_size, qRound(m_size * 40.0 / 36.0)); }

void FileTypeIcon::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Drawn at the hinted size from the top left, whatever size the widget was given, so the icon is
  // not stretched.
  const QSize box = sizeHint();
  paintFileTypeIcon(painter, QRectF(QPointF(0, 0), QSizeF(box)), m_style.kind, m_style.accent);
}

}  // namespace veltro::files
