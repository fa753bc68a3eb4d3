#pragma once
// Inputs and expected results of the cleaning rules of the archive and knowledge-base submissions.
// Kept apart from the test class: moc does not read every literal form these need.

#include "foundation/json/json.h"

#include <QString>
#include <tuple>
#include <vector>

std::vector<std::tuple<const char *, QString, QString>> archiveTextCases();
std::vector<std::pair<QString, bool>> forbiddenKeyCases();
std::vector<std::pair<QString, bool>> sensitiveKeyCases();
veltro::Json archiveMapInput();
QString archiveMapExpected();
veltro::Json sourceRefInput();
QString sourceRefExpected();
