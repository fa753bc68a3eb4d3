#pragma once
// One Qt logging category per area. The category's name is the area's name, so that Qt's default
// message pattern ("%{if-category}%{category}: %{endif}%{message}") writes "AutoLogin: message",
// and QT_LOGGING_RULES="AutoLogin.debug=false" switches one area.
//
// Never log a token, a password, a full phone number or a response body: see redaction.h.
//
//   // auto_login.h (or the .cpp when only one file logs)
//   VELTRO_DECLARE_LOG_AREA(lcAutoLogin)
//   // auto_login.cpp
//   VELTRO_LOG_AREA(lcAutoLogin, "AutoLogin")
//   qCDebug(lcAutoLogin) << "restored session for" << veltro::redaction::maskPhone(phone);

#include <QLoggingCategory>

#define VELTRO_DECLARE_LOG_AREA(name) Q_DECLARE_LOGGING_CATEGORY(name)
#define VELTRO_LOG_AREA(name, area) Q_LOGGING_CATEGORY(name, area)

// Areas of the shared foundations.
VELTRO_DECLARE_LOG_AREA(lcAsync)
VELTRO_DECLARE_LOG_AREA(lcStore)
