/*
 * Builds a material from only an id and a name, and chooses a row's name; an original name of only
 * spaces counts as blank.
 */
#include "projects/models/project_inputs.h"

namespace veltro::projects {

archive::ArchiveMaterial placeholderMaterial(qint64 fileId, const QString &name) {
  return archive::ArchiveMaterial::fromJson(Json{{"fileId", fileId}, {"name", json::str(name)}});
}

QString materialRowName(const archive::ArchiveMaterial &material) {
  return material.originalName.trimmed().isEmpty() ? material.displayName : material.originalName;
}

}  // namespace veltro::projects
