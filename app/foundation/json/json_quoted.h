#pragma once
// A JSON string written straight from UTF-16 text, for writers of large bodies that would
// otherwise make a Json string (a UTF-8 copy) only to write it out again.

#include <QByteArray>
#include <QStringView>
#include <string>

namespace veltro::json {

// Appends the compact text of str(text): the same bytes dumpCompact(str(text)) gives.
void appendQuoted(std::string &out, QStringView text);
void appendQuoted(QByteArray &out, QStringView text);

}  // namespace veltro::json
