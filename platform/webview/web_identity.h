#pragma once
// Whom the web pages are opened for: the signed-in account and its identity context. Every web view
// made while one is current gets that identity's own engine profile (web_profiles.h), so a page
// opened as one identity never reads the cookies or storage that a page of another one set. Nothing
// here starts the engine: the composition root sets it on every change of the session.

#include <QString>
#include <functional>

namespace veltro::platform {

// An empty account: signed out. A change of account (signing out among them) ends every profile of
// the last one: a page opened afterwards, for whichever identity, starts with nothing.
void setWebProfileIdentity(const QString &account, const QString &context);

// The key of the current identity's profiles: the account, the context and how many accounts have
// ended before (so the same account signed in again is a new key). Empty while signed out.
[[nodiscard]] QString webProfileKey();

// The part of the key that names the account (and how many ended before): profiles of another scope
// are ended, those of the account's other contexts are kept.
[[nodiscard]] QString webProfileScope();

// Told after every change (web_profiles.cpp ends the profiles of keys no longer current).
void setWebProfileIdentityListener(std::function<void()> listener);

}  // namespace veltro::platform
