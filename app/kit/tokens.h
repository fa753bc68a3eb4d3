#pragma once
// Design tokens of the application: every radius, spacing, size and duration the kit and the pages
// share. Colours come from the theme (theme.h); the few fixed colours of the look live here too.

#include <QRgb>

#include <chrono>

namespace veltro::kit::tokens {

// Seed and fixed colours of the application look (ARGB).
inline constexpr QRgb kSeedColor = 0xFF0F766E;
inline constexpr QRgb kPageBackground = 0xFFF4F7F9;
inline constexpr QRgb kInputBorder = 0xFFE0E0E0;
inline constexpr QRgb kInputFocusBorder = 0xFF0F766E;
inline constexpr QRgb kCardBackground = 0xFFFFFFFF;
inline constexpr QRgb kChipBackground = 0xFFEEEEEE;
inline constexpr QRgb kChipSelected = 0xFF0F766E;
inline constexpr QRgb kChipBorder = 0xFFBDBDBD;
inline constexpr QRgb kChipLabel = 0xFF424242;
inline constexpr QRgb kSuccessColor = 0xFF4CAF50;

// Opacities (0..255) used on top of theme colours.
inline constexpr int kScrimAlpha = 0x8A;         // modal barrier, 54 %
inline constexpr int kHoverAlpha = 0x14;         // 8 %
inline constexpr int kPressedAlpha = 0x1F;       // 12 %
inline constexpr int kDisabledAlpha = 0x61;      // 38 %
inline constexpr int kNavigationIndicatorAlpha = 0x24;  // 14 %

// Corner radii (px).
inline constexpr int kRadiusCard = 18;
inline constexpr int kRadiusDialog = 15;
inline constexpr int kRadiusSheet = 16;
inline constexpr int kRadiusInput = 12;
inline constexpr int kRadiusChip = 16;
inline constexpr int kRadiusMenu = 16;
inline constexpr int kRadiusTextButton = 8;
inline constexpr int kRadiusElevatedButton = 10;
inline constexpr int kRadiusFilledButton = 10;
inline constexpr int kRadiusSegment = 20;
inline constexpr int kRadiusSnackBar = 4;
inline constexpr int kRadiusDragHandle = 2;
inline constexpr int kRadiusNavigationIndicator = 16;  // the pill behind a selected rail or bottom bar icon
inline constexpr int kRadiusDrawer = 16;                // the drawer's open edge

// Spacing scale (px): the margins and spacings of every layout.
inline constexpr int kSpace1 = 1;  // between rows that a hairline separates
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
inline constexpr int kLinearProgressThinHeight = 3;  // the busy bar of a work panel
inline constexpr int kLogoDialog = 56;           // the logo at the top of the account dialogs
inline constexpr int kLogoDrawer = 40;
inline constexpr int kLogoAbout = 64;
inline constexpr int kStateViewIconSize = 40;
inline constexpr int kSegmentHeight = 40;
inline constexpr int kChipHeight = 32;
inline constexpr int kChipPaddingH = 10;
inline constexpr int kChipPaddingV = 6;
inline constexpr int kChipIconSize = 18;
inline constexpr int kChipSpacing = 8;
inline constexpr int kChipRunSpacing = 8;
inline constexpr int kIconSize = 24;
inline constexpr int kSmallIconSize = 18;
inline constexpr int kTextButtonPaddingH = 16;
inline constexpr int kTextButtonPaddingV = 10;
inline constexpr int kElevatedButtonPaddingH = 20;
inline constexpr int kElevatedButtonPaddingV = 12;
inline constexpr int kInputPaddingH = 12;
inline constexpr int kInputPaddingV = 10;
inline constexpr int kCardMarginH = 4;
inline constexpr int kCardMarginV = 6;
inline constexpr int kDialogInsetH = 40;
inline constexpr int kDialogInsetV = 24;
inline constexpr int kDialogPadding = 24;
inline constexpr int kDialogMinWidth = 280;
inline constexpr int kDialogMaxWidth = 560;
inline constexpr int kSheetMaxWidth = 640;
inline constexpr int kDragHandleWidth = 32;
inline constexpr int kDragHandleHeight = 4;
inline constexpr int kSnackBarMargin = 16;
inline constexpr int kSnackBarMinHeight = 48;
inline constexpr int kSnackBarMaxWidth = 640;
// Shell: tabs, navigation rail, bottom bar, drawer.
inline constexpr int kTabBarHeight = 48;
inline constexpr int kTabPaddingH = 16;
inline constexpr int kTabMaxWidth = 264;          // a longer label is elided (full text in the tooltip)
inline constexpr int kTabIndicatorHeight = 3;
inline constexpr int kTabIconGap = 8;
inline constexpr int kTabScrollButtonWidth = 32;  // the arrows at the ends of a tab bar that overflows
inline constexpr int kNavigationRailWidth = 88;
inline constexpr int kNavigationRailItemHeight = 64;
inline constexpr int kNavigationIndicatorWidth = 56;
inline constexpr int kNavigationIndicatorHeight = 32;
inline constexpr int kBottomBarItemMinWidth = 72;
inline constexpr int kBadgeHeight = 16;
inline constexpr int kDrawerMaxWidth = 360;
inline constexpr int kDrawerScrimMinWidth = 56;   // scrim left beside an open drawer, to click it closed
// Sizes the pages share.
inline constexpr int kListIconSize = 20;           // the icon at the head of a list row
inline constexpr int kAvatarSmallSize = 32;
inline constexpr int kIconBadgeSize = 36;          // a glyph on a tinted round or square ground
inline constexpr int kIconButtonCompactSize = 36;
inline constexpr int kIconButtonSmallSize = 40;
inline constexpr int kIconButtonSize = 48;
inline constexpr int kToolbarHeight = 52;          // a page's own bar of actions
inline constexpr int kChatTopBarHeight = 56;
inline constexpr int kLinearProgressSlimHeight = 2;  // the busy bar under a list's header
inline constexpr int kTextEditFramePadding = 16;   // a text edit's height beyond its lines
inline constexpr int kLineClampSlack = 2;          // a label clamped to some lines, beyond them
inline constexpr int kLineClampSlackWide = 4;
inline constexpr int kAccountDialogMinWidth = 360;
// Widest a page's column grows, by what it shows.
inline constexpr int kFormColumnMaxWidth = 560;
inline constexpr int kReadingColumnMaxWidth = 760;  // messages, a composer, an editor
inline constexpr int kReportColumnMaxWidth = 840;
inline constexpr int kReviewColumnMaxWidth = 880;
inline constexpr int kListColumnMaxWidth = 1080;

// Width breakpoints (px): compact < 600 <= medium < 840 <= expanded < 1200 <= large.
inline constexpr int kCompactMaxWidth = 600;
inline constexpr int kMediumMaxWidth = 840;
inline constexpr int kExpandedMaxWidth = 1200;
// Window width from which the navigation rail replaces the bottom bar.
inline constexpr int kNavigationRailMinWidth = 1000;

// Durations.
inline constexpr std::chrono::milliseconds kSnackBarDuration{4000};
// A snack bar with an action gives way to the next one no sooner than this.
inline constexpr std::chrono::milliseconds kSnackBarActionMinimum{10000};
inline constexpr std::chrono::milliseconds kThemeAnimation{200};
inline constexpr std::chrono::milliseconds kSheetEnterAnimation{250};
inline constexpr std::chrono::milliseconds kSheetExitAnimation{200};

}  // namespace veltro::kit::tokens
