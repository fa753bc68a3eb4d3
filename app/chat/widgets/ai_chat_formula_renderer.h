#pragma once
// Formula pictures for the chat's Markdown view. One hidden KaTeX page (platform WebFormulaPage) lays a
// formula out, started by the first formula asked for; the display list that comes back is painted
// here with KaTeX's own fonts. Each (formula, style, size, colour, pixel ratio) is painted once into an
// LRU cache (512 entries, 32 MiB); a formula KaTeX cannot read is remembered as such.
//
// lookup() answers at once: the picture, "pending" (asked for, the delimited source stands in until
// formulasReady) or "failed". Layouts go to the page a batch at a time; a batch's answer is read and
// its pictures painted on a worker thread (pure work on the answer's text), so many new formulas
// never hold the window up.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <list>
#include <memory>

#include "kit/formula_page.h"

namespace veltro::chat {

struct AiChatFormulaKey {
  QString tex;
  bool display = false;
  int pixelSize = 16;
  QRgb color = 0xff000000;
  qreal pixelRatio = 1.0;

  [[nodiscard]] QString id() const;
  bool operator==(const AiChatFormulaKey &) const = default;
};

struct AiChatFormulaPicture {
  enum class State { Pending, Ready, Failed, Unavailable };
  State state = State::Pending;
  QImage image;      // Ready: device pixels, its pixel ratio set
  int baseline = 0;  // Ready: from the top, logical pixels
};

class AiChatFormulaRenderer : public QObject {
  Q_OBJECT

 public:
  // The one renderer of the program (one page, one cache).
  static AiChatFormulaRenderer &shared();

  explicit AiChatFormulaRenderer(QObject *parent = nullptr);
  ~AiChatFormulaRenderer() override;

  [[nodiscard]] AiChatFormulaPicture lookup(const AiChatFormulaKey &key);

  void setLimits(qsizetype entries, qsizetype bytes);
  [[nodiscard]] qsizetype cachedCount() const { return qsizetype(m_order.size()); }
  [[nodiscard]] qsizetype cachedBytes() const { return m_bytes; }
  [[nodiscard]] bool contains(const AiChatFormulaKey &key) const { return m_entries.contains(key.id()); }
  [[nodiscard]] qsizetype pendingCount() const { return m_queue.size() + m_inFlight.size() + m_painting; }
  // How often the page was asked, the page's time for the last batch and KaTeX's own part of it
  // (benchmarks).
  [[nodiscard]] int pageCalls() const { return m_pageCalls; }
  [[nodiscard]] double lastPageMs() const { return m_lastPageMs; }
  [[nodiscard]] double lastKatexMs() const { return m_lastKatexMs; }
  [[nodiscard]] bool pageStarted() const { return m_page != nullptr; }

  // Paints one display list (the page's result for one formula); null image when it is not one.
  [[nodiscard]] static AiChatFormulaPicture paint(const QByteArray &json, qreal pixelRatio);
  [[nodiscard]] static AiChatFormulaPicture paint(const QJsonObject &list, qreal pixelRatio);

  // A batch's answer from the page read and painted, one picture per formula in order (Failed where
  // the answer holds an error or nothing). Safe on any thread.
  struct PaintedBatch {
    QList<AiChatFormulaPicture> pictures;
    double pageMs = 0;
    double katexMs = 0;
  };
  [[nodiscard]] static PaintedBatch paintBatch(const QString &answer, const QList<qreal> &pixelRatios);

 Q_SIGNALS:
  // Some pictures came (or failed): views with pending formulas look them up again.
  void formulasReady();

 private:
  struct Entry {
    AiChatFormulaPicture picture;
    std::list<QString>::iterator place;
  };

  void startPage();
  void sendNext();
  void take(const QList<AiChatFormulaKey> &keys, const QString &result);
  void painted(const QList<AiChatFormulaKey> &keys, const PaintedBatch &batch);
  void failAll(AiChatFormulaPicture::State state);
  void insert(const QString &id, AiChatFormulaPicture picture);
  void trim();

  kit::FormulaPage *m_page = nullptr;
  QHash<QString, Entry> m_entries;
  std::list<QString> m_order;  // most recently used first
  qsizetype m_bytes = 0;
  qsizetype m_maxEntries = 512;
  qsizetype m_maxBytes = 32 * 1024 * 1024;
  QList<AiChatFormulaKey> m_queue;
  QHash<QString, bool> m_queued;  // ids queued or in flight
  QList<AiChatFormulaKey> m_inFlight;
  qsizetype m_painting = 0;  // laid out, being painted on a worker
  int m_generation = 0;      // a failure reset makes the batches under way stale
  bool m_unavailable = false;
  int m_pageCalls = 0;
  double m_lastPageMs = 0;
  double m_lastKatexMs = 0;
};

}  // namespace veltro::chat
