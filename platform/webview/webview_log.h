#pragma once
// Logging area of the web surfaces.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWebView)
