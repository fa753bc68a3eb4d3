#pragma once
// Removes the update files that can no longer be used: installers, partial files and job folders
// (each up to 2 GiB) of other builds. Only the installer that the current feed offers is worth
// keeping; everything of another installer goes once a newer installer was verified, and
// everything goes once the feed offers nothing newer than the running build.

#include <QString>
#include <QStringList>

namespace veltro::update {

// Removes from `directory` the files of every installer whose file name ("<sha256>.exe") is not
// `keepFileName` (the installer, ".part", ".part.json", ".lock", ".windows-attempt",
// ".windows-state.json") and every job folder "windows-install-*" that the kept installer's attempt
// marker does not name. An empty `keepFileName` keeps nothing. The files of an installer whose lock
// another process holds are left alone; links are removed as links, never followed. Answers the
// names removed.
QStringList removeOtherUpdateFiles(const QString &directory, const QString &keepFileName);

}  // namespace veltro::update
