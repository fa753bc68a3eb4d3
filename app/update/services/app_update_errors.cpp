/*
 * Builds the update exceptions so that what() gives the text as UTF-8 while text() keeps the
 * QString.
 */
#include "update/services/app_update_errors.h"

namespace veltro::update {

NativeAppUpdateError::NativeAppUpdateError(Kind kind, const QString &text)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text) {}

NativeAppUpdateCancelled::NativeAppUpdateCancelled()
    : NativeAppUpdateError(Kind::Cancelled, QString::fromUtf16(kText)) {}

}  // namespace veltro::update
