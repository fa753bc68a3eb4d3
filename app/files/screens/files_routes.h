#pragma once
// Names under which the composition root registers what the file pages open in other areas.

namespace veltro::files::routes {

// The transfer center "传输与本地文件".
inline constexpr char16_t kTransferCenter[] = u"files.transfer-center";
// The cloud drive (argument: the start-with-upload flag) and my files.
inline constexpr char16_t kCloudDrive[] = u"files.cloud-drive";
inline constexpr char16_t kMyFiles[] = u"files.my-files";
// The intelligent upload page (files into the environmental archive).
inline constexpr char16_t kIntelligentUpload[] = u"files.intelligent-upload";
// The work session a saved output came from, opened again (argument: the transfer's business source
// as JSON text, "kind" "work" with "sessionId", "scopeKey", "title", "resultFirst").
inline constexpr char16_t kWorkSource[] = u"files.work-source";
// The placement that shows CSV text as a table (property "csvText" of the placed widget).
inline constexpr char16_t kCsvTable[] = u"files.csv-table";

}  // namespace veltro::files::routes
