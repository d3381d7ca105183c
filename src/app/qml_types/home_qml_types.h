/*
 * Registers the home feature's types with QML: models as uncreatable object types, shelf and slide
 * data as value types, and groups of enumerations as namespaces. Each wrapper only ties a foreign
 * C++ type to a QML name. The models reach the views as finished objects from C++, value types
 * travel through properties as copies, and the enumeration namespaces give views named members to
 * compare with instead of bare numbers.
 */
#pragma once

// The home view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/home/presentation/desktop_showcase_pages.h"
#include "features/home/presentation/home_action_row_model.h"
#include "features/home/presentation/home_screen_model.h"
#include "features/home/presentation/home_section_list_model.h"
#include "features/home/presentation/home_shelf_items.h"
#include "features/home/presentation/home_showcase_slide.h"
#include "features/home/presentation/home_sync_logo.h"
#include "features/home/presentation/home_update_tile_model.h"
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"
#include "features/home/presentation/trending_detail_view_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

// The reason text is what QML reports when a view tries to create the type, so it points to the
// pager as the place to get one from.
struct DesktopShowcasePageModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::DesktopShowcasePageModel)
    QML_NAMED_ELEMENT(DesktopShowcasePageModel)
    QML_UNCREATABLE("Made by the pager")
};

struct HomeActionRowModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeActionRowModel)
    QML_NAMED_ELEMENT(HomeActionRowModel)
    QML_UNCREATABLE("Made by a screen")
};

struct HomeSyncLogoPullQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeSyncLogoPull)
    QML_VALUE_TYPE(homeSyncLogoPull)
};

struct HomeShelfMeasuresQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeShelfMeasures)
    QML_VALUE_TYPE(homeShelfMeasures)
};

struct HomeAlbumItemQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeAlbumItem)
    QML_VALUE_TYPE(homeAlbumItem)
};

struct HomeNewReleaseItemQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeNewReleaseItem)
    QML_VALUE_TYPE(homeNewReleaseItem)
};

// The slide is a value, so a view holds a copy of it. The enumerations for what it shows are under
// the separate name HomeShowcase below.
struct HomeShowcaseSlideQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeShowcaseSlide)
    QML_VALUE_TYPE(homeShowcaseSlide)
};

// What a showcase slide shows: HomeShowcase.HomeShowcaseKind.<member>.
namespace HomeShowcaseQmlType {
// The C++ namespace begins with a lower-case letter, which a QML element name may not do, so the
// name is given here explicitly.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::home_showcase_enums)
QML_NAMED_ELEMENT(HomeShowcase)
} // namespace HomeShowcaseQmlType

struct HomeScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeScreenModel)
    QML_NAMED_ELEMENT(HomeScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

struct HomeSectionListModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeSectionListModel)
    QML_NAMED_ELEMENT(HomeSectionListModel)
    QML_UNCREATABLE("Made by a screen")
};

struct HomeUpdateTileModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::HomeUpdateTileModel)
    QML_NAMED_ELEMENT(HomeUpdateTileModel)
    QML_UNCREATABLE("Made by a screen")
};

// A page hands out this model and ListenBrainzSongListModel, while the detail view-model after
// them is made by a screen.
struct ListenBrainzRecommendationRowsModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ListenBrainzRecommendationRowsModel)
    QML_NAMED_ELEMENT(ListenBrainzRecommendationRowsModel)
    QML_UNCREATABLE("Made by a page")
};

struct ListenBrainzSongListModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ListenBrainzSongListModel)
    QML_NAMED_ELEMENT(ListenBrainzSongListModel)
    QML_UNCREATABLE("Made by a page")
};

struct ListenBrainzWeeklyDetailViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ListenBrainzWeeklyDetailViewModel)
    QML_NAMED_ELEMENT(ListenBrainzWeeklyDetailViewModel)
    QML_UNCREATABLE("Made by a screen")
};

struct TrendingDetailViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::TrendingDetailViewModel)
    QML_NAMED_ELEMENT(TrendingDetailViewModel)
    QML_UNCREATABLE("Made by a screen")
};

// The weekly playlist page's body: WeeklyScreen.WeeklyScreenBody.<member>.
namespace WeeklyScreenQmlType {
// WeeklyScreen holds enumerations only; the page's data comes from a model object. Renaming an
// enumeration in weekly_screen_enums also breaks views, since they spell its name out.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::weekly_screen_enums)
QML_NAMED_ELEMENT(WeeklyScreen)
} // namespace WeeklyScreenQmlType

// A home section's body, layout and feed: HomeSections.HomeSectionBody.<member>,
// ...HomeSectionTemplate.<member>, ...HomeSectionContent.<member>.
namespace HomeSectionsQmlType {
// One QML name covers three enumerations, so the enumeration's name in the middle tells their
// members apart.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::home_section_enums)
QML_NAMED_ELEMENT(HomeSections)
} // namespace HomeSectionsQmlType

// The home logo's sync ring: SyncLogo.HomeSyncRing.<member>.
namespace SyncLogoQmlType {
// SyncLogo carries the ring's states; the value type homeSyncLogoPull above is registered on its
// own.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::home_sync_logo_enums)
QML_NAMED_ELEMENT(SyncLogo)
} // namespace SyncLogoQmlType

// The home radio button's icon: HomeRadio.HomeRadioIcon.<member>.
namespace HomeRadioQmlType {
// An enumeration added to home_radio_enums appears under HomeRadio once it is marked with
// Q_ENUM_NS; nothing has to be added here.
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::home_radio_enums)
QML_NAMED_ELEMENT(HomeRadio)
} // namespace HomeRadioQmlType

} // namespace tarlo
