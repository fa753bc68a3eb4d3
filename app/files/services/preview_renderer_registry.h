#pragma once
// Which preview renderer shows a file, and which office family its extension belongs to.

#include <QString>
#include <QStringView>
#include <optional>

namespace veltro::files {

enum class PreviewRendererId { veltroOffice, nativePdf, csvTable, image, markdown, text, unsupported };
enum class OfficeDocumentFamily { writer, spreadsheet, presentation };

// "PreviewRendererId." / "OfficeDocumentFamily." followed by the value's name.
[[nodiscard]] QString previewRendererIdText(PreviewRendererId id);
[[nodiscard]] QString officeDocumentFamilyText(OfficeDocumentFamily family);

struct PreviewRendererResolution {
  PreviewRendererId rendererId = PreviewRendererId::unsupported;
  friend bool operator==(const PreviewRendererResolution &, const PreviewRendererResolution &) = default;
};

class PreviewRendererRegistry {
 public:
  [[nodiscard]] PreviewRendererResolution resolve(QStringView extension) const;
  [[nodiscard]] static std::optional<OfficeDocumentFamily> familyForExtension(QStringView extension);
};

}  // namespace veltro::files
