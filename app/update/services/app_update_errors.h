#pragma once
// Failures of the self-update. Every one carries the Chinese text the update flow records or shows;
// the kind says what went wrong so that callers and tests can tell a format error from a time-out.

#include <QString>
#include <stdexcept>

namespace veltro::update {

class NativeAppUpdateError : public std::runtime_error {
 public:
  enum class Kind {
    Format,      // a feed, a record or an answer that breaks the rules
    Http,        // a status outside the accepted set, a bad redirect, a transport failure
    FileSystem,  // folders, files, links, locks, free space
    Timeout,     // a bounded wait ran out
    Cancelled,   // the service was disposed
    HandOver,    // the host or the helper refused or failed the hand-over
  };

  NativeAppUpdateError(Kind kind, const QString &text);

  [[nodiscard]] Kind kind() const { return m_kind; }
  [[nodiscard]] const QString &text() const { return m_text; }

 private:
  Kind m_kind;
  QString m_text;
};

// A download stopped because its service was disposed. Its partial file stays for the next attempt.
class NativeAppUpdateCancelled : public NativeAppUpdateError {
 public:
  static constexpr char16_t kText[] = u"更新下载已取消";
  NativeAppUpdateCancelled();
};

}  // namespace veltro::update
