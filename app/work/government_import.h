#pragma once
// The import readers belong to the file layer, which the upload page shares; the work area keeps
// its names for them.

#include "files/utils/government_import.h"

namespace veltro::work {

using files::FieldCaptureException;
using files::GovernmentImportFile;
using files::ImportFailureReport;
using files::kImportMaxFileBytes;
using files::kImportMaxFiles;
using files::kImportMaxTotalBytes;
using files::readGovernmentImportFolder;
using files::readGovernmentImportFolderNow;
using files::readPickedImportFiles;
using files::readPickedImportFilesNow;

}  // namespace veltro::work
