#pragma once
// The card of a file an answer refers to (a file marker or a generated file): name, type and size,
// or, for a picture, the picture itself. objectName "embedded_file_card_<id>". The card only shows;
// opening and loading are the callbacks of whoever made it (the chat's embedded files).

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;

namespace veltro::kit {
class ProgressRing;
}

namespace veltro::chat {

struct EmbeddedFileCardData {
  qint64 fileId = 0;
  QString fileName;
  std::optional<QString> mimeType;
  qint64 fileSize = 0;
  QString status = QStringLiteral("ready");
  bool unavailable = false;
  std::function<void()> onTap;
  // The decoded picture; an empty image or an exception shows the plain file card.
  std::function<QCoro::Task<QImage>()> loadPreview;
};

class EmbeddedFileCard : public QWidget {
  Q_OBJECT

 public:
  explicit EmbeddedFileCard(EmbeddedFileCardData data, QWidget *parent = nullptr);
  ~EmbeddedFileCard() override;

  // A rebuild: another id or name loads the picture again; the same keeps what was loaded.
  void setData(EmbeddedFileCardData data);
  [[nodiscard]] const EmbeddedFileCardData &data() const { return m_data; }

  [[nodiscard]] bool isDisabled() const { return m_data.unavailable || !m_data.onTap; }
  [[nodiscard]] QString title() const;
  [[nodiscard]] QString metaText() const;
  [[nodiscard]] bool isLoadingPreview() const { return m_previewPending; }
  [[nodiscard]] bool showsPicture() const { return !m_picture.isNull(); }
  [[nodiscard]] int previewLoads() const { return m_previewLoads; }

  [[nodiscard]] static QString _formatFileSize(qint64 bytes);

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void previewSettled();

 protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void startPreview();
  QCoro::Task<> loadPreview(std::function<QCoro::Task<QImage>()> loader, quint64 generation);
  void refresh();
  void activate();

  EmbeddedFileCardData m_data;
  QWidget *m_content = nullptr;
  QLabel *m_icon = nullptr;
  QLabel *m_name = nullptr;
  QLabel *m_meta = nullptr;
  QLabel *m_open = nullptr;
  QWidget *m_spinner = nullptr;
  QImage m_picture;
  bool m_previewPending = false;
  quint64 m_generation = 0;
  int m_previewLoads = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace veltro::chat
