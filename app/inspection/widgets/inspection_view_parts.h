#pragma once
// Small pieces the node views share: a wrapped label, a collapsed tile whose open state is kept
// per context and record, one evidence reference (the quoted excerpt and the button that opens the
// file at its page), the row of links to the business objects an entry or finding refers to, and
// the attachment list of a monitoring plan or report.

#include "archive/models/environmental_archive_models.h"
#include "kit/app_style.h"

#include <QFrame>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace veltro::kit {
class Button;
}

namespace veltro::inspection {

using archive::ArchiveMaterial;

[[nodiscard]] QLabel *inspectionLabel(QWidget *parent, const QString &name, kit::TextRole role,
                                      const QString &color = {});

// A title with a chevron that shows or hides its body; closed until the user opens it, then kept
// open under `stateKey` in the view state store.
class InspectionTile : public QFrame {
  Q_OBJECT

 public:
  InspectionTile(const QString &name, const QString &title, const QString &stateKey, QWidget *body,
                 QWidget *parent = nullptr);
  [[nodiscard]] bool isOpen() const;
  void setOpen(bool open);
  [[nodiscard]] kit::Button *toggle() const { return m_toggle; }
  [[nodiscard]] QWidget *body() const { return m_body; }

 private:
  QString m_stateKey;
  kit::Button *m_toggle = nullptr;
  QWidget *m_body = nullptr;
};

// "<state key parts joined by '/'>": the key a tile keeps its state under.
[[nodiscard]] QString inspectionTileKey(const QStringList &parts);

// One evidence reference, indented behind a thin line: the excerpt (selectable), then the file
// button (named `name`; the view "<name>-view"), enabled only for a file id of 1 or more.
class InspectionReferenceView : public QFrame {
  Q_OBJECT

 public:
  InspectionReferenceView(const QString &name, const Json &ref, std::function<void(const ArchiveMaterial &)> open,
                          QWidget *parent = nullptr);
  [[nodiscard]] kit::Button *button() const { return m_button; }

 private:
  kit::Button *m_button = nullptr;
};

// The wrapping row of object links for `refs` (one per kind and id); null when there is none to
// show (also on the facilities, operations and monitoring nodes).
[[nodiscard]] QWidget *inspectionObjectLinks(const QString &name, const Json &refs, const Json &context,
                                             const QString &selectedKey, std::function<void(const Json &)> open,
                                             QWidget *parent);

// "附件 · N份" and one row per attachment ("inspection-attachment-<id>"), or "暂无关联附件".
class InspectionAttachmentList : public QFrame {
  Q_OBJECT

 public:
  InspectionAttachmentList(const QList<ArchiveMaterial> &attachments, std::function<void(const ArchiveMaterial &)> open,
                           QWidget *parent = nullptr);
};

}  // namespace veltro::inspection
