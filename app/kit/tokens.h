/*
 * Supplies compile-time values for colours, opacities, radii, spacings, sizes, width limits and
 * times; nothing here runs or keeps state, so no order of calls matters. A colour is a QRgb with
 * its alpha in the top byte, an opacity is a separate int to be applied to some other colour, a
 * length is a plain int, and a time is a typed millisecond duration. The constants are inline, so
 * the whole program shares one definition of each, and a changed value takes effect once the files
 * that include this header are rebuilt. Equal values are written out separately, not derived from
 * one another, so changing one leaves its twins as they were. All names share one namespace, which
 * is why an area's constant carries the name of its component as a prefix.
 */
#pragma once
// Design tokens of the application: every radius, spacing, size and duration the kit and the pages
// use. Colours come from the theme (theme.h); the fixed colours of the look live here too. Screens
// and area widgets write no size or colour as a number (the area check refuses it): a size they share
// stands among the shared ones, a component's own under the file that builds it.

#include <QRgb>

#include <chrono>

namespace veltro::kit::tokens {

// Seed and fixed colours of the application look (ARGB).
inline constexpr QRgb kSeedColor = 0xFF0F766E;
// A shade darker than the white of kCardBackground. Give both the same value and a card is told
// from the page only by its border or shadow.
inline constexpr QRgb kPageBackground = 0xFFF4F7F9;
inline constexpr QRgb kInputBorder = 0xFFE0E0E0;
// Holds the same teal as kSeedColor and kChipSelected, but as its own literal. A new brand colour
// has to be entered in all three, or focused inputs and selected chips stay on the old one.
inline constexpr QRgb kInputFocusBorder = 0xFF0F766E;
inline constexpr QRgb kCardBackground = 0xFFFFFFFF;
inline constexpr QRgb kChipBackground = 0xFFEEEEEE;
inline constexpr QRgb kChipSelected = 0xFF0F766E;
inline constexpr QRgb kChipBorder = 0xFFBDBDBD;
// This dark grey reads well on kChipBackground, at a contrast of roughly 8.7:1. On the teal of
// kChipSelected it would fall below 2:1, so a selected chip needs a lighter label colour.
inline constexpr QRgb kChipLabel = 0xFF424242;
// The lightest of the shared greens. On white it reaches a contrast of only about 2.8:1, against
// about 5.1:1 for kSuccessGreen, so it suits a filled shape or a large mark better than small
// text.
inline constexpr QRgb kSuccessColor = 0xFF4CAF50;
// Colours of states the pages share.
inline constexpr QRgb kErrorInk = 0xFFBA1A1A;  // a form's error text
inline constexpr QRgb kErrorRed = 0xFFB3261E;  // a failed item's text and mark
// Close to kErrorInk and kErrorRed but not equal to either (B42318, BA1A1A, B3261E). Swapping one
// for another is hard to spot by eye, so go by the role and not by the look.
inline constexpr QRgb kCriticalInk = 0xFFB42318;
inline constexpr QRgb kWarningInk = 0xFFB06000;
inline constexpr QRgb kGoodInk = 0xFF1E8E3E;
inline constexpr QRgb kSuccessGreen = 0xFF2E7D32;
inline constexpr QRgb kMutedInk = 0xFF667487;
inline constexpr QRgb kIconInk = 0xFF3C4043;  // the glyph of a small icon button on a light ground
inline constexpr QRgb kInfoBlue = 0xFF1A73E8;

// Colours of the areas' own components (ARGB), under the file that paints each.
// business/screens/enterprise_business_screen.cpp
inline constexpr QRgb kEnterpriseBusinessIssueInk = 0xFF895200;
// business/widgets/enterprise_drawing_page.cpp
inline constexpr QRgb kEnterpriseDrawingPageLegendDefault = 0xFF536763;
// business/widgets/enterprise_layout_2d_view.cpp
inline constexpr QRgb kEnterpriseLayout2dLine = 0xFF408C87;
inline constexpr QRgb kEnterpriseLayout2dLineHighlighted = 0xFF00695C;
// The top byte is alpha: 0xDE is 222 of 255, or 87 % black. Over white that gives 255 - 222 = 33,
// the grey 0x212121, and over a coloured ground the colour shows through. Building a QColor
// straight from a QRgb drops the alpha and makes it opaque; QColor::fromRgba keeps it. The same
// goes for the other colours here whose top byte is not FF.
inline constexpr QRgb kEnterpriseLayout2dAlertIcon = 0xDE000000;
inline constexpr QRgb kEnterpriseLayout2dLabelInk = 0xFF174B75;
// business/widgets/enterprise_record_type_icon.cpp
inline constexpr QRgb kEnterpriseRecordTypeIconFold = 0x59FFFFFF;  // white at 35 %
// business/widgets/facility_card.cpp
inline constexpr QRgb kFacilityCardBorderBase = 0xFFE0E0E0;
// charts/widgets/chart_plot_view.cpp
inline constexpr QRgb kChartPlotViewScaleGreen = 0xFF34A853;
inline constexpr QRgb kChartPlotViewScaleYellow = 0xFFF9AB00;
// chat/screens/ai_chat_attachment_queue.cpp
inline constexpr QRgb kAiChatAttachmentQueueTileGround = 0xFFF1F3F4;
inline constexpr QRgb kAiChatAttachmentQueueTileIcon = 0xFF80868B;
// chat/screens/ai_chat_voice_views.cpp
inline constexpr QRgb kAiChatVoiceViewsShadow = 0x1C000000;
inline constexpr QRgb kAiChatVoiceViewsFill = 0xFFF1F3F5;
inline constexpr QRgb kAiChatVoiceViewsBorder = 0xFFDADCE0;
// devices/screens/smart_scene_canvas.cpp
inline constexpr QRgb kSmartSceneCanvasLine = 0xFF34454F;
// A halo shows only where it reaches past the line, so it has to be painted first and wider than
// the line it surrounds.
inline constexpr QRgb kSmartSceneCanvasHalo = 0xFFFFFFFF;
inline constexpr QRgb kSmartSceneCanvasTrigger = 0xFFA65300;
inline constexpr QRgb kSmartSceneCanvasExecute = 0xFF00796B;
// devices/widgets/ai_device_detail_dialog.cpp
inline constexpr QRgb kAiDeviceDetailDialogOffline = 0xFF6B7280;
// devices/widgets/device_view_elements.cpp
inline constexpr QRgb kDeviceViewElementsSelectedBorder = 0xFF81C995;
inline constexpr QRgb kDeviceViewElementsSelectedLabel = 0xFF0D652D;
// The same value as kExternalAuthorizationActiveTint, yet the two are independent: one marks a
// selection and the other a state, and either can change alone.
inline constexpr QRgb kDeviceViewElementsSelectedFill = 0xFFE6F4EA;
// devices/widgets/facility_dashboard_cards.cpp
inline constexpr QRgb kFacilityDashboardCardsCriticalFill = 0xFFFEE4E2;
// Critical, warning and clear each pair a pale fill with a stronger border of the same hue. Change
// the two together, or the border stops looking like the edge of its own card.
inline constexpr QRgb kFacilityDashboardCardsCriticalBorder = 0xFFFECACA;
inline constexpr QRgb kFacilityDashboardCardsWarningFill = 0xFFFFF4E5;
inline constexpr QRgb kFacilityDashboardCardsWarningBorder = 0xFFFCD9A6;
inline constexpr QRgb kFacilityDashboardCardsClearFill = 0xFFEAF7ED;
inline constexpr QRgb kFacilityDashboardCardsClearBorder = 0xFFBDE3C5;
inline constexpr QRgb kFacilityDashboardCardsPassInk = 0xFF693B05;
// eia/screens/external_authorization_workspace_screen.cpp
inline constexpr QRgb kExternalAuthorizationActiveInk = 0xFF047857;
inline constexpr QRgb kExternalAuthorizationActiveTint = 0xFFE6F4EA;
inline constexpr QRgb kExternalAuthorizationPendingInk = 0xFFB45309;
inline constexpr QRgb kExternalAuthorizationPendingTint = 0xFFFFF4E5;
// Active and pending have an ink beside their tint, while this state has a tint alone. Text laid
// on it takes its colour from some other constant or from the theme.
inline constexpr QRgb kExternalAuthorizationEndedTint = 0xFFFFE8E8;
// files/screens/in_app_file_preview_page.cpp
inline constexpr QRgb kInAppFilePreviewPageCurrentMatch = 0x6EFF8C00;
// Both match colours are translucent so that the page stays readable through the highlight. This
// one has alpha 0x5A, 90 of 255 or 35 %; the current match has 0x6E, 110 of 255 or 43 %, and is
// orange instead of yellow. The current match therefore differs in hue as well as strength, and
// stays easy to find among many.
inline constexpr QRgb kInAppFilePreviewPageMatch = 0x5AFFDC00;
// files/screens/intelligent_upload_page.cpp
inline constexpr QRgb kIntelligentUploadPageGrey = 0xFF757575;
inline constexpr QRgb kIntelligentUploadPageAmber = 0xFFB28500;
inline constexpr QRgb kIntelligentUploadPageRed = 0xFFC62828;
inline constexpr QRgb kIntelligentUploadPageDeepOrange = 0xFFD84315;
inline constexpr QRgb kIntelligentUploadPageBlue = 0xFF1565C0;
inline constexpr QRgb kIntelligentUploadPageOrange = 0xFFEF6C00;
// files/widgets/file_row_delegate.cpp
inline constexpr QRgb kFileRowDelegateFolder = 0xFFF5B041;
// files/widgets/file_type_icon.cpp
inline constexpr QRgb kFileTypeIconOther = 0xFF8290A2;
// inspection/widgets/environmental_inspection_layout.cpp
inline constexpr QRgb kEnvironmentalInspectionLayoutSitePlanCard = 0xFFFFFFFF;
// inspection/widgets/inspection_node_views.h
inline constexpr QRgb kInspectionNodeViewsWarningAmber = 0xFF9A5B00;
inline constexpr QRgb kInspectionNodeViewsSuccessTeal = 0xFF007C75;
inline constexpr QRgb kInspectionNodeViewsAttentionOrange = 0xFFA86809;
inline constexpr QRgb kInspectionNodeViewsSuggestionTeal = 0xFF006B65;
// inspection/widgets/site_plan_area_editor.cpp
inline constexpr QRgb kSitePlanAreaEditorAreaColor = 0xFFE3EAF2;  // written into the saved plan
// members/screens/member_call_host.cpp
inline constexpr QRgb kMemberCallHostShadow = 0x46000000;
// members/screens/member_messages_screen.cpp
inline constexpr QRgb kMemberMessagesReadOnceGround = 0xFF17212B;
// A light red, because the ground above is nearly black. It reaches a contrast of about 9.6:1
// there, where the dark kErrorInk used on light pages would manage only about 2.5:1.
inline constexpr QRgb kMemberMessagesReadOnceError = 0xFFFFB4AB;
// members/screens/work_organization_screen.cpp
inline constexpr QRgb kWorkOrganizationOnline = 0xFF2E9D5B;
// members/widgets/management_views.cpp
inline constexpr QRgb kManagementViewsWarningGround = 0xFFFFF3D6;
inline constexpr QRgb kManagementViewsWarningInk = 0xFF7A4B00;
// shell/widgets/app_update_closing_overlay.cpp
inline constexpr QRgb kAppUpdateClosingOverlayScrim = 0x61000000;  // black at 38 %
// workspace/screens/enterprise_board_workspace.cpp
inline constexpr QRgb kEnterpriseBoardWorkspaceBlue = 0xFF1E6FD9;
inline constexpr QRgb kEnterpriseBoardWorkspacePurple = 0xFF7B4BC4;
inline constexpr QRgb kEnterpriseBoardWorkspaceAmber = 0xFFB26A00;

// Opacities (0..255) used on top of theme colours.
inline constexpr int kScrimAlpha = 0x8A;         // modal barrier, 54 %
// An alpha on the 0..255 scale, as QColor::setAlpha takes it: 0x14 is 20, and 20 / 255 is 7.8 %.
// QColor::setAlphaF expects 0..1, so the value must be divided by 255 before it goes there.
inline constexpr int kHoverAlpha = 0x14;         // 8 %
// Has to stay above kHoverAlpha. A pointer normally hovers over a control before pressing it, and
// with equal alphas of the same colour the press would bring no visible change.
inline constexpr int kPressedAlpha = 0x1F;       // 12 %
inline constexpr int kDisabledAlpha = 0x61;      // 38 %
inline constexpr int kNavigationIndicatorAlpha = 0x24;  // 14 %

// Corner radii (px).
inline constexpr int kRadiusCard = 18;
inline constexpr int kRadiusDialog = 15;
inline constexpr int kRadiusSheet = 16;
inline constexpr int kRadiusInput = 12;
// Half of kChipHeight (32 / 2), which turns the ends of a chip into full half circles. A taller
// chip needs a larger radius to keep that shape: at a height of 40 it would be 20.
inline constexpr int kRadiusChip = 16;
inline constexpr int kRadiusMenu = 16;
inline constexpr int kRadiusTextButton = 8;
inline constexpr int kRadiusElevatedButton = 10;
inline constexpr int kRadiusFilledButton = 10;
// Half of kSegmentHeight (40 / 2), so the ends are fully round. The two values must move together
// to keep the shape.
inline constexpr int kRadiusSegment = 20;
inline constexpr int kRadiusSnackBar = 4;
// Half of kDragHandleHeight (4 / 2), which makes the handle a small pill.
inline constexpr int kRadiusDragHandle = 2;
// Half of kNavigationIndicatorHeight (32 / 2). With a larger height and this radius the pill would
// become a rounded rectangle.
inline constexpr int kRadiusNavigationIndicator = 16;  // the pill behind a selected rail or bottom bar icon
inline constexpr int kRadiusDrawer = 16;                // the drawer's open edge

// Spacing scale (px): the margins and spacings of every layout.
inline constexpr int kSpace1 = 1;  // between rows that a hairline separates
// Each name on this scale states its value. Changing the number behind a name would make every use
// misleading, so a different spacing means using another step or adding one.
inline constexpr int kSpace2 = 2;
inline constexpr int kSpace4 = 4;
inline constexpr int kSpace6 = 6;
inline constexpr int kSpace8 = 8;
inline constexpr int kSpace10 = 10;
inline constexpr int kSpace12 = 12;
inline constexpr int kSpace14 = 14;
inline constexpr int kSpace16 = 16;
inline constexpr int kSpace18 = 18;
inline constexpr int kSpace20 = 20;
inline constexpr int kSpace24 = 24;
inline constexpr int kSpace32 = 32;
inline constexpr int kSpace36 = 36;

// Component sizes (px).
inline constexpr int kTitleBarHeight = 36;
inline constexpr int kAppBarHeight = 64;
inline constexpr int kNavigationBarHeight = 64;
inline constexpr int kButtonMinHeight = 40;      // a medium button
// The heights of the small, medium and large button are 8 px apart: 32, 40, 48. An 18 px icon
// centred in the small one keeps 7 px above and below.
inline constexpr int kButtonSmallHeight = 32;
inline constexpr int kButtonLargeHeight = 48;
inline constexpr int kButtonIconGap = 8;         // between a button's icon and its label
inline constexpr int kButtonIconSize = 18;
inline constexpr int kInputHeight = 44;          // a single-line input field
inline constexpr int kSendCodeButtonWidth = 112;
inline constexpr int kCheckBoxSize = 18;
inline constexpr int kCheckBoxGap = 8;
inline constexpr int kFocusRingWidth = 2;
inline constexpr int kDividerThickness = 1;          // a hairline between parts of a page
inline constexpr int kLinearProgressHeight = 4;      // a page's busy bar
// One of three bar heights: 4 for a page, 3 for a work panel, and 2 (kLinearProgressSlimHeight)
// under a list's header. They step down with the size of the part that is busy.
inline constexpr int kLinearProgressThinHeight = 3;  // the busy bar of a work panel
inline constexpr int kLogoDialog = 56;           // the logo at the top of the account dialogs
inline constexpr int kLogoDrawer = 40;
inline constexpr int kLogoAbout = 64;
inline constexpr int kStateViewIconSize = 40;
inline constexpr int kSegmentHeight = 40;
inline constexpr int kChipHeight = 32;
inline constexpr int kChipPaddingH = 10;
// Padding above and below leaves 32 - 2 * 6 = 20 px of a chip's height, enough for the 18 px chip
// icon. More than 7 px here would no longer fit that icon into kChipHeight.
inline constexpr int kChipPaddingV = 6;
inline constexpr int kChipIconSize = 18;
inline constexpr int kChipSpacing = 8;
inline constexpr int kChipRunSpacing = 8;
inline constexpr int kIconSize = 24;
inline constexpr int kSmallIconSize = 18;
inline constexpr int kTextButtonPaddingH = 16;
inline constexpr int kTextButtonPaddingV = 10;
inline constexpr int kElevatedButtonPaddingH = 20;
// With an 18 px icon this padding gives 18 + 2 * 12 = 42 px, more than kButtonMinHeight. The text
// button's 10 px gives 38, so there the minimum of 40 decides. A change to the padding therefore
// alters the height of one kind of button but may leave the other as it was.
inline constexpr int kElevatedButtonPaddingV = 12;
inline constexpr int kInputPaddingH = 12;
// Of the 44 px of kInputHeight, 2 * 10 go to padding and 24 remain for the line of text and any
// frame. A larger font needs a taller field or less padding, or its letters are clipped.
inline constexpr int kInputPaddingV = 10;
inline constexpr int kCardMarginH = 4;
inline constexpr int kCardMarginV = 6;
inline constexpr int kDialogInsetH = 40;
inline constexpr int kDialogInsetV = 24;
inline constexpr int kDialogPadding = 24;
inline constexpr int kDialogMinWidth = 280;
// With kDialogInsetH kept free on both sides, a dialog reaches this width in a window of 560 + 2 *
// 40 = 640 px. In a window of 500 px the insets leave 420, and below 360 they leave less than
// kDialogMinWidth.
inline constexpr int kDialogMaxWidth = 560;
inline constexpr int kSheetMaxWidth = 640;
inline constexpr int kDragHandleWidth = 32;
inline constexpr int kDragHandleHeight = 4;
inline constexpr int kSnackBarMargin = 16;
inline constexpr int kSnackBarMinHeight = 48;
// With kSnackBarMargin on both sides, the full width needs a window of at least 640 + 2 * 16 = 672
// px; below that the margins set the width.
inline constexpr int kSnackBarMaxWidth = 640;
// Shell: tabs, navigation rail, bottom bar, drawer.
inline constexpr int kTabBarHeight = 48;
inline constexpr int kTabPaddingH = 16;
// The limit is for the whole tab. With kTabPaddingH on both sides, 264 - 32 = 232 px remain for
// the icon, its gap and the label.
inline constexpr int kTabMaxWidth = 264;          // a longer label is elided (full text in the tooltip)
inline constexpr int kTabIndicatorHeight = 3;
inline constexpr int kTabIconGap = 8;
inline constexpr int kTabScrollButtonWidth = 32;  // the arrows at the ends of a tab bar that overflows
inline constexpr int kNavigationRailWidth = 88;
inline constexpr int kNavigationRailItemHeight = 64;
// Centred in the 88 px rail, the pill keeps (88 - 56) / 2 = 16 px on each side. In a bottom bar
// item of the minimum width, 72 px, it keeps 8.
inline constexpr int kNavigationIndicatorWidth = 56;
inline constexpr int kNavigationIndicatorHeight = 32;
// A lower limit, so it bounds how many items fit: a window 360 px wide holds exactly five (5 * 72
// = 360), and a sixth would need 432.
inline constexpr int kBottomBarItemMinWidth = 72;
inline constexpr int kBadgeHeight = 16;
inline constexpr int kDrawerMaxWidth = 360;
// Together with kDrawerMaxWidth this asks for 360 + 56 = 416 px. In a narrower window the drawer
// has to give way, not the scrim: at 400 px it may take 344. Otherwise there would be little or
// nothing left beside it to click.
inline constexpr int kDrawerScrimMinWidth = 56;   // scrim left beside an open drawer, to click it closed
// Sizes the pages share.
inline constexpr int kListIconSize = 20;  // the icon at the head of a list row
inline constexpr int kAvatarSmallSize = 32;
inline constexpr int kIconBadgeSize = 36;  // a glyph on a tinted round or square ground
inline constexpr int kIconButtonCompactSize = 36;
inline constexpr int kIconButtonSmallSize = 40;
// Around a 24 px icon this leaves 12 px on every side, the small size leaves 8 and the compact one
// 6. The difference is clickable area, not a larger glyph.
inline constexpr int kIconButtonSize = 48;
inline constexpr int kToolbarHeight = 52;  // a page's own bar of actions
inline constexpr int kChatTopBarHeight = 56;
inline constexpr int kChatTopBarHostedHeight = 44;   // only the branch switch, in a host with its own header
inline constexpr int kLinearProgressSlimHeight = 2;  // the busy bar under a list's header
// Added once for the whole edit, not once per line: three lines of 20 px give 3 * 20 + 16 = 76.
inline constexpr int kTextEditFramePadding = 16;     // a text edit's height beyond its lines
// Part of a scroll area's size goes to its frame, so an area exactly as large as its content's
// hint can show a scroll bar for a pixel or two. With this slack a hint of 100 px gives 108.
inline constexpr int kScrollHintSlack = 8;           // a scroll area's size beyond its content's hint
// Also added once per label: two lines of 20 px give 42, or 44 with the wide slack. It must stay
// well below the height of a line, or the top of the next line would show.
inline constexpr int kLineClampSlack = 2;            // a label clamped to some lines, beyond them
inline constexpr int kLineClampSlackWide = 4;
inline constexpr int kAccountDialogMinWidth = 360;
// Widest a page's column grows, by what it shows.
inline constexpr int kFormColumnMaxWidth = 560;
inline constexpr int kReadingColumnMaxWidth = 760;  // messages, a composer, an editor
inline constexpr int kReportColumnMaxWidth = 840;
inline constexpr int kReviewColumnMaxWidth = 880;
// An upper limit and not a fixed width: in a narrower window the column simply takes what there
// is. The limits rise from 560 for forms through 760, 840 and 880 to 1080 for lists.
inline constexpr int kListColumnMaxWidth = 1080;

// Width breakpoints (px): compact < 600 <= medium < 840 <= expanded < 1200 <= large.
inline constexpr int kCompactMaxWidth = 600;
// The Max in these names is exclusive, so compare with < and not <=. A width of 599 is compact and
// 600 already medium; 839 is medium and 840 expanded.
inline constexpr int kMediumMaxWidth = 840;
// The switch to the navigation rail, at 1000, falls inside the expanded range. At 900 px a window
// is expanded but still has the bottom bar, so the size class alone does not tell which navigation
// is shown.
inline constexpr int kExpandedMaxWidth = 1200;
// Window width from which the navigation rail replaces the bottom bar.
inline constexpr int kNavigationRailMinWidth = 1000;

// Sizes of the areas' own components (px), under the file that builds each. A size two areas share
// moves up to the shared sizes above.
// account/screens/enterprise_product_gate.cpp
inline constexpr int kEnterpriseProductGateIconSize = 48;
inline constexpr int kEnterpriseProductGateInitializeMinHeight = 44;
// account/screens/login_dialog.cpp
inline constexpr int kLoginDialogBodyMinHeight = 240;
// account/widgets/account_identity_card.cpp
inline constexpr int kAccountIdentityCardIconSize = 22;
// account/widgets/current_identity_context_header.cpp
inline constexpr int kCurrentIdentityContextHeaderIconSize = 17;
// archive/screens/environmental_archive_workspace_screen.cpp
inline constexpr int kEnvironmentalArchiveWorkspaceLabelMinWidth = 40;
inline constexpr int kEnvironmentalArchiveWorkspaceSelectorMinHeight = 40;
inline constexpr int kEnvironmentalArchiveWorkspaceLoadingBoxHeight = 320;
inline constexpr int kEnvironmentalArchiveWorkspaceCrumbScrollHeight = 44;
inline constexpr int kEnvironmentalArchiveWorkspaceSizeWidth = 100;
inline constexpr int kEnvironmentalArchiveWorkspaceTimeWidth = 140;
// A floor for a limit that is worked out from the space at hand: a result of 90 would be raised to
// 120, while 300 stays 300. It keeps a cramped window from shrinking the panel to nothing.
inline constexpr int kEnvironmentalArchiveWorkspacePanelMaxSizeFloor = 120;
// archive/screens/my_files_screen.cpp
inline constexpr int kMyFilesBodyMaxWidth = 1180;
inline constexpr int kMyFilesColumnLineMarginLeft = 58;
inline constexpr int kMyFilesContentMaxWidth = 620;
inline constexpr int kMyFilesLabelWidth = 76;
// archive/widgets/ai_cloud_file_picker_sheet.cpp
inline constexpr int kAiCloudFilePickerSheetListMinHeight = 96;
// archive/widgets/archive_rows.cpp
inline constexpr int kArchiveRowsLabelMinWidth = 40;
inline constexpr int kArchiveRowMinHeight = 58;
// archive/widgets/inspection_archive_picker.cpp
inline constexpr int kInspectionArchivePickerRowMinHeight = 52;
// business/screens/enterprise_business_entry_screen.cpp
inline constexpr int kEnterpriseBusinessEntryDateWidth = 160;
inline constexpr int kEnterpriseBusinessEntryChipMaxWidth = 400;
inline constexpr int kEnterpriseBusinessEntrySaveMinWidth = 180;
// business/screens/enterprise_case_screen.cpp
inline constexpr int kEnterpriseCaseDividerHeight = 24;
// business/screens/enterprise_operating_record_screen.cpp
inline constexpr int kEnterpriseOperatingRecordDeviceGapHeight = 16;
// business/screens/enterprise_record_screen.cpp
inline constexpr int kEnterpriseRecordEditExtraLines = 2;
inline constexpr int kEnterpriseRecordDocumentTopMaxHeight = 280;
// A cap on a minimum width. The minimum may follow the available space up to 760 and no further:
// 600 stays 600, 900 becomes 760. Without the cap a wide window would force an equally wide
// minimum.
inline constexpr int kEnterpriseRecordRevisionMinWidthCap = 760;
// business/widgets/enterprise_device_runtime_detail.cpp
inline constexpr int kEnterpriseDeviceRuntimeDetailBrowserMinHeight = 240;
// business/widgets/enterprise_drawing_page.cpp
inline constexpr int kEnterpriseDrawingPageDialogWidth = 480;
// business/widgets/enterprise_layout_scene_view.cpp
inline constexpr int kEnterpriseLayoutSceneViewContentMinHeightInset = 56;
inline constexpr int kEnterpriseLayoutSceneViewContentWidth = 280;
// Less the inset of 56, a height of 216 px gives exactly this floor. Anything lower would give
// less than 160, and there the floor decides.
inline constexpr int kEnterpriseLayoutSceneViewContentMinHeightFloor = 160;
// business/widgets/enterprise_object_picker.cpp
inline constexpr int kEnterpriseObjectPickerMaxHeightFloor = 200;
// business/widgets/enterprise_record_browser.cpp
inline constexpr int kEnterpriseRecordBrowserHeaderMarginExtra = 38;
inline constexpr int kEnterpriseRecordBrowserHeadMinWidth = 10;
inline constexpr int kEnterpriseRecordBrowserOutletListMaxMinWidth = 420;
inline constexpr int kEnterpriseRecordBrowserOutletListMinSide = 240;
inline constexpr int kEnterpriseRecordBrowserOutletListInset = 80;
// business/widgets/enterprise_record_fields.cpp
inline constexpr int kEnterpriseRecordFieldsMenuMinWidth = 160;
inline constexpr int kEnterpriseRecordFieldsColumnSpacing = 5;
inline constexpr int kEnterpriseRecordFieldsButtonMinHeight = 56;
// business/widgets/enterprise_record_form_actions.cpp
inline constexpr int kEnterpriseRecordFormActionsSubmitMinWidth = 140;
// business/widgets/facility_detail.cpp
inline constexpr int kFacilityDetailParameterTableMaxWidth = 620;
// business/widgets/operation_delivery420.cpp
inline constexpr int kOperationDelivery420ListHeight = 240;
inline constexpr int kOperationDelivery420DialogMinWidthFloor = 320;
// With this inset taken off the window's width, the floor of 320 is reached at 368 px. In narrower
// windows the floor wins and the space around the dialog shrinks instead.
inline constexpr int kOperationDelivery420WindowInset = 48;
// business/widgets/work_business_automatic_records.cpp
inline constexpr int kWorkBusinessAutomaticRecordsBodyMaxWidth = 1120;
// charts/widgets/ai_chart_card.cpp
inline constexpr int kAiChartCardRowMarginV = 9;
// charts/widgets/chart_card_elements.cpp
inline constexpr int kChartIconTileSize = 36;
// charts/widgets/chart_plot_view.cpp
inline constexpr int kChartPlotMinHeight = 120;
// chat/screens/ai_chat_attachment_queue.cpp
inline constexpr int kAiChatAttachmentQueueImagesScrollHeight = 136;
inline constexpr int kAiChatAttachmentQueueGapHeight = 6;
inline constexpr int kAiChatAttachmentQueueTileWidth = 132;
inline constexpr int kAiChatAttachmentQueueStatusSize = 22;
// chat/screens/ai_chat_message_item.cpp
inline constexpr int kAiChatBrandBadgeSize = 30;
inline constexpr int kAiChatMessageItemChipMaxWidth = 300;
inline constexpr int kAiChatInlineEditorMaxWidth = 680;
inline constexpr int kAiChatMessageItemRetainedSpacing = 7;
// chat/screens/ai_chat_screen.cpp
inline constexpr int kAiChatTitleMinHeight = 48;
// chat/screens/ai_chat_secondary_kb_dialogs.cpp
inline constexpr int kAiChatSecondaryKbDialogsScrollMinHeightCap = 420;
// chat/screens/ai_chat_voice_views.cpp
inline constexpr int kAiChatPressToTalkButtonSize = 88;
// Half of kAiChatPressToTalkButtonSize (88 / 2). It is a minimum, so content that needs more
// height can still make the bar grow.
inline constexpr int kAiChatPressToTalkBarMinHeight = 44;
inline constexpr int kAiChatVoiceViewsStatusSurfaceMinHeightExtra = 12;
inline constexpr int kAiChatVoiceViewsBrandCompactSize = 56;
inline constexpr int kAiChatVoiceViewsBrandSize = 64;
// chat/screens/ai_chat_workflow_views.cpp
inline constexpr int kAiChatWorkflowViewsFieldMinHeight = 96;
inline constexpr int kAiChatWorkflowViewsFieldMinWidth = 280;
// chat/widgets/ai_chat_answer_sections.cpp
inline constexpr int kAiChatAnswerSectionsChipMaxWidth = 360;
// chat/widgets/ai_chat_workflow_result_dialog.cpp
inline constexpr int kAiChatWorkflowResultDialogBoxMaxWidth = 320;
inline constexpr int kAiChatWorkflowResultDialogBoxMinHeight = 220;
inline constexpr int kAiChatWorkflowResultDialogToolMinWidth = 44;
inline constexpr int kAiChatWorkflowResultDialogToolMinHeight = 32;
inline constexpr int kAiChatWorkflowResultDialogActionMinHeight = 36;
// devices/screens/ai_device_map_content.cpp
inline constexpr int kAiDeviceMapContentNameMinWidth = 40;
// devices/screens/smart_device_detail.cpp
inline constexpr int kSmartDeviceDetailSensorMinHeight = 48;
inline constexpr int kSmartDeviceDetailSensorWidth = 240;
inline constexpr int kSmartDeviceDetailWindowMinHeight = 48;
inline constexpr int kSmartDeviceDetailWindowWidth = 160;
// devices/screens/smart_devices_screen.cpp
inline constexpr int kSmartDevicesSegmentButtonMaxWidth = 520;
// devices/screens/smart_scene_maps_screen.cpp
// devices/screens/smart_scene_rules_overlay.cpp
inline constexpr int kSmartSceneRulesOverlayHeightExtra = 2;
// devices/widgets/ai_device_detail_dialog.cpp
inline constexpr int kAiDeviceDetailDialogBodyMinWidth = 560;
inline constexpr int kAiDeviceDetailDialogScrollMinHeight = 240;
inline constexpr int kAiDeviceDetailDialogTrendEmptyHeight = 150;
inline constexpr int kAiDeviceDetailDialogChartHeight = 160;
inline constexpr int kAiDeviceDetailDialogTileMinWidth = 184;
inline constexpr int kAiDeviceDetailDialogTileCompactMinWidth = 116;
inline constexpr int kAiDeviceDetailDialogTileMaxWidth = 320;
// The compact tile's range, 116 to 168, ends below the 184 where the regular one begins, so the
// two never meet at the same width. In the 560 px body three regular tiles at their minimum take
// 552 px, which leaves 8 px in all for the gaps.
inline constexpr int kAiDeviceDetailDialogTileCompactMaxWidth = 168;
// devices/widgets/ai_device_map_static_preview.cpp
inline constexpr int kAiDeviceMapStaticPreviewMinHeight = 220;
// devices/widgets/ai_device_panes.cpp
inline constexpr int kAiDevicePanesSingleAreaHeight = 220;
inline constexpr int kAiDevicePanesStatusMinHeight = 40;
// A QLabel without a minimum of its own asks for the full width of its unwrapped text, and one
// long text can then keep a row from getting narrower. A small explicit minimum lifts that demand.
// The 40 px label, name and title minimums in this header allow the same.
inline constexpr int kAiDevicePanesStatusTextMinWidth = 24;
inline constexpr int kAiDevicePanesMetaMaxWidth = 360;
inline constexpr int kAiDevicePanesCompareAreaHeight = 238;
// devices/widgets/device_view_elements.cpp
inline constexpr int kDeviceEmptyBoxMinHeight = 64;
// devices/widgets/facility_dashboard_cards.cpp
inline constexpr int kFacilityDashboardCardsNameMinWidth = 40;
// devices/widgets/hj212_device_monitoring_section.cpp
inline constexpr int kHj212DeviceMonitoringSectionChartAreaHeight = 230;
inline constexpr int kHj212DeviceMonitoringSectionTableMinWidth = 460;
inline constexpr int kHj212DeviceMonitoringSectionTableHeightExtra = 4;
inline constexpr int kHj212DeviceMonitoringSectionSelectorHintHeightExtra = 16;
// devices/widgets/hj212_map_device_dialog.cpp
inline constexpr int kHj212MapDeviceDialogScrollMinWidth = 560;
inline constexpr int kHj212MapDeviceDialogScrollMinHeight = 200;
inline constexpr int kHj212MapDeviceDialogScrollMaxWidth = 720;
// The four limits describe a range from 560 x 200 to 720 x 620. Each minimum has to stay at or
// below its maximum; where they cross, a maximum can no longer be kept.
inline constexpr int kHj212MapDeviceDialogScrollMaxHeight = 620;
// eia/screens/eia_review_result_page.cpp
inline constexpr int kEiaReviewResultPageTitleLabelMinWidth = 40;
// eia/screens/external_authorization_workspace_screen.cpp
inline constexpr int kExternalAuthorizationWorkspaceHandleWidth = 40;
inline constexpr int kExternalAuthorizationWorkspaceHandleHeight = 6;
// eia/screens/secure_read_once_screen.cpp
inline constexpr int kSecureReadOnceColumnMaxWidth = 720;
// expert/screens/ai_expert_screen.cpp
inline constexpr int kAiExpertButtonSize = 33;
inline constexpr int kAiExpertInputHeightExtra = 24;
inline constexpr int kAiExpertContentMinHeightFloor = 160;
// expert/widgets/ai_expert_message_view.cpp
inline constexpr int kAiExpertMessageViewBubbleMaxWidthFloor = 120;
// Counts lines, not pixels, although it stands among sizes. It must not be added to a height or
// passed on as one.
inline constexpr int kAiExpertMessageViewStandInMaxLines = 400;
// files/screens/cloud_drive_screen.cpp
inline constexpr int kCloudDriveCrumbScrollHeightExtra = 4;
inline constexpr int kCloudDriveColumnLineMarginExtra = 42;
inline constexpr int kCloudDriveListHeightExtra = 8;
inline constexpr int kCloudDriveListMaxHeight = 420;
// files/screens/in_app_file_preview_page.cpp
inline constexpr int kInAppFilePreviewPageTitleMinWidth = 40;
inline constexpr int kInAppFilePreviewPageLoadingMaxWidth = 360;
inline constexpr int kInAppFilePreviewPageProgressBarMaxHeight = 6;
inline constexpr int kInAppFilePreviewPageErrorMaxWidth = 520;
inline constexpr int kInAppFilePreviewPagePdfPageLabelMinWidth = 72;
inline constexpr int kInAppFilePreviewPageSheetMinHeightInset = 40;
// files/screens/intelligent_upload_page.cpp
inline constexpr int kIntelligentUploadResultLabelWidth = 80;
// files/screens/transfer_center_screen.cpp
inline constexpr int kTransferCenterBodyMaxWidth = 1480;
// files/widgets/file_options_sheet.cpp
inline constexpr int kFileOptionsSheetCodeSize = 160;
// inspection/screens/enterprise_report_share_screen.cpp
inline constexpr int kEnterpriseReportShareLabelMinWidth = 40;
// inspection/widgets/environmental_inspection_workbench.cpp
inline constexpr int kInspectionNavigationRowMinHeight = 56;
// inspection/widgets/inspection_node_views.cpp
inline constexpr int kInspectionMaterialRowMinHeight = 48;
// inspection/widgets/inspection_view_parts.cpp
inline constexpr int kInspectionViewPartsLabelMinWidth = 40;
inline constexpr int kInspectionViewPartsRuleWidth = 2;
inline constexpr int kInspectionAttachmentRowMinHeight = 44;
// inspection/widgets/site_plan_area_editor.cpp
inline constexpr int kSitePlanAreaEditorWidth = 420;
// members/screens/enterprise_configuration_screen.cpp
inline constexpr int kEnterpriseConfigurationScrollHeightExtra = 4;
// members/screens/enterprise_organization_screen.cpp
inline constexpr int kEnterpriseOrganizationTabBarMaxWidth = 600;
// members/screens/member_call_screen.cpp
inline constexpr int kMemberCallMediaSizeFloor = 160;
// members/screens/member_messages_screen.cpp
inline constexpr int kMemberMessagesChipsScrollMaxHeight = 112;
inline constexpr int kMemberMessagesInputHeightFloor = 44;
inline constexpr int kMemberMessagesSendWidth = 48;
// Equal to kMemberMessagesInputHeightFloor, so the button lines up with the input while that is at
// its lowest. Change both together.
inline constexpr int kMemberMessagesSendHeight = 44;
inline constexpr int kMemberMessagesActionsScrollHeightExtra = 4;
// members/screens/member_pickers.cpp
inline constexpr int kMemberPickersMinHeightInset = 24;
// members/screens/organization_dialogs.cpp
inline constexpr int kOrganizationDialogsContentMinWidth = 320;
inline constexpr int kOrganizationDialogsIntroductionHeightExtra = 20;
inline constexpr int kOrganizationDialogsAnnouncementHeightExtra = 20;
// members/widgets/configuration_form_controls.cpp
inline constexpr int kConfigurationFormControlsMultiHeightExtra = 4;
inline constexpr int kConfigurationFormControlsMarkSize = 19;
// members/widgets/enterprise_people_panel.cpp
inline constexpr int kEnterprisePeoplePanelTreeMinHeight = 280;
// members/widgets/management_views.cpp
inline constexpr int kManagementViewsNameWidth = 92;
// members/widgets/member_chat_views.cpp
inline constexpr int kMemberChatViewsTitleMinWidth = 40;
// members/widgets/member_presence_views.cpp
inline constexpr int kMemberPresenceViewsRowSpacing = 3;
inline constexpr int kMemberPresenceViewsIconSize = 13;
// members/widgets/member_profile_card.cpp
inline constexpr int kMemberProfileCardScrollWidth = 400;
inline constexpr int kMemberProfileCardScrollMinHeightFloor = 200;
// With this inset taken off the window's height, the scroll area's floor of 200 takes over below
// 320 px: a window of 300 would leave 180.
inline constexpr int kMemberProfileCardWindowInset = 120;
// projects/screens/asset_editor_screen.cpp
inline constexpr int kAssetEditorScrollMinWidth = 360;
inline constexpr int kAssetEditorScrollMinHeightCap = 360;
// projects/screens/project_editor_screen.cpp
inline constexpr int kProjectEditorScrollMinWidth = 420;
inline constexpr int kProjectEditorScrollMinHeightCap = 480;
// projects/widgets/smart_create_review.cpp
inline constexpr int kSmartCreateReviewScrollMinWidth = 480;
inline constexpr int kSmartCreateReviewAddMinWidth = 200;
inline constexpr int kSmartCreateReviewScrollMinHeightCap = 460;
// rules/widgets/form_template_preview.cpp
inline constexpr int kFormTemplatePreviewScrollMinWidth = 480;
inline constexpr int kFormTemplatePreviewScrollMinHeight = 360;
// rules/widgets/templates_panel.cpp
inline constexpr int kTemplatesPanelScrollMinWidth = 360;
// shell/screens/enterprise_welcome_screen.cpp
inline constexpr int kEnterpriseWelcomeMarginV = 7;
inline constexpr int kEnterpriseWelcomeLoginButtonMinHeight = 56;
inline constexpr int kEnterpriseWelcomeLoginWidth = 272;
inline constexpr int kEnterpriseWelcomeWideSpacing = 72;
// shell/screens/neighbour_screens.cpp
inline constexpr int kNeighbourScreensCardMaxWidth = 1000;
// shell/widgets/app_update_closing_overlay.cpp
inline constexpr int kAppUpdateClosingProgressSize = 28;
// shell/widgets/organization_page_elements.cpp
inline constexpr int kOrganizationPageElementsColumnMargin = 13;
// Not a step of the shared spacing scale, which goes from 4 to 6. That is why it stands here under
// its own name and not as a kSpace constant.
inline constexpr int kOrganizationPageElementsColumnSpacing = 5;
// shell/widgets/veltro_app_bar.cpp
inline constexpr int kVeltroAppBarLeadingAreaWidth = 56;
// shell/widgets/windows_business_header.cpp
inline constexpr int kWindowsBusinessHeaderAccountMenuMinHeight = 48;
inline constexpr int kWindowsBusinessHeaderHeightExtra = 1;
inline constexpr int kWindowsBusinessHeaderDividerWidth = 1;
inline constexpr int kWindowsBusinessHeaderDividerHeight = 24;
inline constexpr int kWindowsBusinessHeaderUnitMaxWidth = 480;
inline constexpr int kWindowsBusinessHeaderAccountCompactWidth = 136;
// Used in place of the compact 136 where there is room; the difference of 88 px is what the header
// gains for its other parts when it goes compact.
inline constexpr int kWindowsBusinessHeaderAccountWidth = 224;
// update/screens/app_update_dialogs.cpp
inline constexpr int kAppUpdateDialogsBoxMaxHeight = 260;
// update/screens/release_history_screen.cpp
inline constexpr int kReleaseHistoryHeaderMinHeight = 52;
// update/screens/settings_screen.cpp
inline constexpr int kSettingsBodyWidth = 640;
inline constexpr int kSettingsBodyMinHeight = 360;
// work/screens/ai_chat_host_page.cpp
inline constexpr int kAiChatHostPageHistoryPaneWidth = 300;
// work/screens/enterprise_conversations_screen.cpp
inline constexpr int kEnterpriseConversationsSidebarWidthFloor = 300;
// work/screens/work_session_screen.cpp
inline constexpr int kWorkSessionBarHeight = 2;
inline constexpr int kWorkSessionFullMaxHeight = 160;
inline constexpr int kWorkSessionCompactResultScrollMinHeightInset = 280;
inline constexpr int kWorkSessionDeliverablesMaxHeight = 144;
inline constexpr int kWorkSessionDeliveryTitleMinWidth = 40;
inline constexpr int kWorkSessionChipScrollHeight = 40;
inline constexpr int kWorkSessionClipMinWidth = 64;
inline constexpr int kWorkSessionClipMinHeight = 36;
inline constexpr int kWorkSessionSkillMenuFaceMinHeight = 44;
inline constexpr int kWorkSessionSkillMenuFaceMaxWidth = 220;
inline constexpr int kWorkSessionSkillPickerMaxWidth = 260;
inline constexpr int kWorkSessionPermissionScrollMaxHeightFloor = 120;
inline constexpr int kWorkSessionChipMaxWidth = 220;
inline constexpr int kWorkSessionCompactPermissionScrollMaxHeight = 180;
inline constexpr int kWorkSessionLocationMaxWidth = 240;
// Less than half of the regular 240. A text that fits the regular width may not fit here, so it
// has to cope with being shortened.
inline constexpr int kWorkSessionLocationCompactMaxWidth = 100;
// work/widgets/chat_history_archive_list.cpp
inline constexpr int kChatHistoryArchiveListIconSize = 17;
// work/widgets/work_bound_components.cpp
inline constexpr int kWorkBoundComponentsTableMinHeight = 240;
// work/widgets/work_output_preview.cpp
inline constexpr int kWorkOutputPreviewOfficeHeight = 560;
// Equal to the office preview's height but set separately. Change both if the page should keep its
// height when the kind of file changes.
inline constexpr int kWorkOutputPreviewPdfHeight = 560;
// A limit in lines, not pixels. It bounds how much text has to be laid out, however long the file
// is.
inline constexpr int kWorkOutputPreviewPlainMaxLines = 400;
inline constexpr int kWorkOutputPreviewLoadingViewMinHeight = 80;
inline constexpr int kWorkLocationButtonMinHeight = 36;
// work/widgets/work_session_lists.cpp
inline constexpr int kWorkSessionListsHeaderMinHeight = 36;
// workspace/screens/enterprise_board_workspace.cpp
inline constexpr int kEnterpriseBoardIconSquareSize = 38;
inline constexpr int kEnterpriseBoardWorkspaceLineMaxWidth = 360;
inline constexpr int kEnterpriseBoardWorkspaceSearchWidth = 340;
// Equals the 38 px icon square plus 12 px. The sum is written out, so a new square size does not
// move this margin by itself, and a list meant to start level with the text beside the square
// would drift out of line.
inline constexpr int kEnterpriseBoardWorkspaceListMarginLeft = 50;
// A threshold for the available width, not the width of a widget. It is twice
// kEnterpriseBoardWorkspaceSearchWidth: from 680 up, a search field of 340 takes at most half of
// the row. At exactly 680 the field keeps its fixed width, since the name says below.
inline constexpr int kEnterpriseBoardWorkspaceSearchFullWidthBelow = 680;
// workspace/screens/enterprise_employee_workbench.cpp
inline constexpr int kEnterpriseEmployeeWorkbenchTileMinHeight = 64;
inline constexpr int kEnterpriseEmployeeWorkbenchTileMinHeightFloor = 64;
inline constexpr int kEnterpriseEmployeeWorkbenchDutyCardWideMinWidth = 340;
inline constexpr int kEnterpriseEmployeeWorkbenchScopeToggleMaxWidthFloor = 200;
// With this inset taken off the available width, the floor of 200 is reached at 232 px; below that
// the toggle stops shrinking.
inline constexpr int kEnterpriseEmployeeWorkbenchScopeToggleInset = 32;
// workspace/screens/enterprise_home_screen.cpp
inline constexpr int kEnterpriseHomeDotSize = 8;

// devices/screens/smart_scene_canvas.cpp
inline constexpr int kSmartSceneCanvasDefaultSceneWidth = 1200;
// Together with the width this gives a scene of 3:2. Keep the ratio in mind when changing one of
// them, since a default scene would otherwise fit its view differently.
inline constexpr int kSmartSceneCanvasDefaultSceneHeight = 800;
// chat/widgets/ai_chat_workflow_card.cpp
inline constexpr int kAiChatWorkflowCardTextSlack = 2;
inline constexpr int kAiChatWorkflowCardTextMaxWidth = 240;
// chat/screens/ai_chat_composer.cpp
inline constexpr int kAiChatComposerToolsPaddingH = 22;
inline constexpr int kAiChatComposerToolsMinHeight = 40;
// business/screens/enterprise_case_create_screen.cpp
inline constexpr int kEnterpriseCaseCreateRepairLines = 2;
// A number of text lines, like the repair count above. To get a height, multiply by the line
// height and add the frame: four lines of 20 px with kTextEditFramePadding come to 96.
inline constexpr int kEnterpriseCaseCreateRequirementLines = 4;
// business/screens/enterprise_business_screen.cpp
inline constexpr int kEnterpriseBusinessTableMinHeightCap = 320;
// Takes its share of the table's height before any row does: of the 320 px cap above, 280 remain
// for rows.
inline constexpr int kEnterpriseBusinessTableHeaderHeight = 40;

// Durations.
inline constexpr std::chrono::milliseconds kSnackBarDuration{4000};
// A snack bar with an action gives way to the next one no sooner than this.
inline constexpr std::chrono::milliseconds kSnackBarActionMinimum{10000};
// Typed as milliseconds, so it cannot be mistaken for a pixel size or for seconds. QTimer takes
// such a value directly, while QPropertyAnimation::setDuration wants an int and needs count().
inline constexpr std::chrono::milliseconds kThemeAnimation{200};
inline constexpr std::chrono::milliseconds kSheetEnterAnimation{250};
// Shorter than the 250 ms of the entry, so a dismissed sheet clears the page sooner than it came.
// Code that waits for a sheet to be gone must use this value and not the entry's.
inline constexpr std::chrono::milliseconds kSheetExitAnimation{200};

}  // namespace veltro::kit::tokens
