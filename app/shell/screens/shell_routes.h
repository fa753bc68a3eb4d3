#pragma once
// What the shell opens and places from the areas above it, by name: the composition root registers
// the update area's settings page and update host under these names with the context.

#include <QString>

namespace veltro::shell::routes {

// The settings page "应用偏好", pushed on the navigator of the page that opens it.
inline const QString kSettings = QStringLiteral("settings");
// The update host, placed around the signed-in home's content once the workspace is settled.
inline const QString kUpdateHost = QStringLiteral("update-host");
// The transfer center button of the file viewer page's bar (a page made by the files area; none
// while the download transfer service is not bound to an account).
inline const QString kTransferCenterButton = QStringLiteral("files.transfer-center-button");
// The member messages shell, placed around the window frame for the life of the root view.
inline const QString kMemberMessagesShell = QStringLiteral("member-messages-shell");
// The AI expert page of "/ai_expert" (AppContext::registerPage), made with {"source": "appHome" or
// "officialWeb", "backUrl"}; without it the route shows its placeholder.
inline const QString kAiExpertPage = QStringLiteral("expert.page");
// The EIA review page of "/eia_review", made with {"tab": "upload" or "projects", "routeName"};
// without it the route shows its placeholder.
inline const QString kEiaReviewPage = QStringLiteral("eia.review");
// The external authorizations workspace of "/external_authorization_workspace" (no arguments);
// without it the route shows its placeholder.
inline const QString kExternalAuthorizationWorkspacePage = QStringLiteral("eia.external-authorizations");

// The business dialogue with the work agent (AppContext::openScreen), for pages below the business
// area; arguments as business::businessDialogueRequestOf reads them.
inline const QString kBusinessDialogue = QStringLiteral("business.dialogue");

}  // namespace veltro::shell::routes
