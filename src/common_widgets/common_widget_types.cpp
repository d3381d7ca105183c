/*
 * Makes the shared C++ components known to the QML type system under one module name and version.
 * Each call picks how QML may use a type: create it, only refer to it, or reach a single shared
 * object. Types that come in groups are left to their own register functions, called at the end,
 * so one call from the application covers them too.
 */
#include "common_widgets/common_widget_types.h"

#include "common_widgets/album_card_hub.h"
#include "common_widgets/card_shadow.h"
#include "common_widgets/content_grid_rows.h"
#include "common_widgets/content_shelf.h"
#include "common_widgets/cover_art_image_controller.h"
#include "common_widgets/ahead_range_track.h"
#include "common_widgets/dashed_ring.h"
#include "common_widgets/entity_menu_view_model.h"
#include "common_widgets/external_artwork_image_controller.h"
#include "common_widgets/genre_chips_model.h"
#include "common_widgets/hero_chrome_registry.h"
#include "common_widgets/hero_flight.h"
#include "common_widgets/library_filter_layout.h"
#include "common_widgets/lyrics_display_state.h"
#include "common_widgets/marquee_scroller.h"
#include "common_widgets/popover_layout.h"
#include "common_widgets/preset_picker_model.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/shared_controls.h"
#include "common_widgets/song_playback_indicator.h"
#include "common_widgets/song_status_controls.h"
#include "common_widgets/tarlo_haptics.h"
#include "common_widgets/text_entry_dialog_state.h"
#include "common_widgets/track_row_layout.h"
#include "common_widgets/version_keeping_line.h"

#include <qqml.h>

namespace tarlo {

// Has to run before QML that uses these types is loaded, since the engine resolves type names
// while it compiles a document. A new type also needs its header included above, because the
// templates need the complete class.
void registerCommonWidgetTypes()
{
    // Types registered this way can be written as elements in QML, so they need a constructor that
    // works without arguments; the engine calls it and sets the properties afterwards.
    qmlRegisterType<MarqueeScroller>("Tarlo", 1, 0, "MarqueeScroller");
    qmlRegisterType<DashedRing>("Tarlo", 1, 0, "DashedRing");
    // QML can name this type, for instance for a property or its enums, but cannot create one. The
    // string is the error reported when a document tries; instances have to come from C++.
    qmlRegisterUncreatableType<EntityMenuViewModel>("Tarlo", 1, 0, "EntityMenuViewModel",
                                                    QStringLiteral("Made by the screen's state"));
    qmlRegisterType<AheadRangeTrack>("Tarlo", 1, 0, "AheadRangeTrack");
    // The provider runs when an engine first needs the singleton, once for each engine. The engine
    // takes ownership of the returned object and deletes it, so it is made with plain `new` and
    // must not be a shared or static instance.
    qmlRegisterSingletonType<PopoverGeometry>("Tarlo", 1, 0, "PopoverGeometry",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new PopoverGeometry; });
    qmlRegisterSingletonType<ContentShelfGeometry>(
        "Tarlo", 1, 0, "ContentShelfGeometry", [](QQmlEngine*, QJSEngine*) -> QObject* { return new ContentShelfGeometry; });
    qmlRegisterUncreatableType<TextEntryDialogState>("Tarlo", 1, 0, "TextEntryDialogState",
                                                     QStringLiteral("Made by the dialog's host"));
    qmlRegisterType<CoverArtImageController>("Tarlo", 1, 0, "CoverArtImageController");
    qmlRegisterType<ExternalArtworkImageController>("Tarlo", 1, 0, "ExternalArtworkImageController");
    qmlRegisterSingletonType<HeroChromeRegistry>("Tarlo", 1, 0, "HeroChromeRegistry",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new HeroChromeRegistry; });
    // The QML name differs from the class here: documents write `Haptics`, so renaming the class
    // leaves them untouched.
    qmlRegisterSingletonType<HapticsBridge>("Tarlo", 1, 0, "Haptics",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new HapticsBridge; });
    qmlRegisterSingletonType<LibraryFilterGeometry>(
        "Tarlo", 1, 0, "LibraryFilterGeometry", [](QQmlEngine*, QJSEngine*) -> QObject* { return new LibraryFilterGeometry; });
    qmlRegisterUncreatableType<PresetPickerModel>("Tarlo", 1, 0, "PresetPickerModel",
                                                  QStringLiteral("Made by the picker's host"));
    qmlRegisterUncreatableType<GenreChipsModel>("Tarlo", 1, 0, "GenreChipsModel", QStringLiteral("Made by the page"));
    qmlRegisterType<RefreshIndicatorState>("Tarlo", 1, 0, "RefreshIndicatorState");
    qmlRegisterType<VersionKeepingLineModel>("Tarlo", 1, 0, "VersionKeepingLineModel");
    qmlRegisterType<AdaptiveTrackRowModel>("Tarlo", 1, 0, "AdaptiveTrackRowModel");
    qmlRegisterType<AdaptiveTrackHeaderModel>("Tarlo", 1, 0, "AdaptiveTrackHeaderModel");
    qmlRegisterType<PlaybackIndicatorSource>("Tarlo", 1, 0, "PlaybackIndicatorSource");
    qmlRegisterType<SongPlaybackIndicator>("Tarlo", 1, 0, "SongPlaybackIndicator");
    qmlRegisterType<CardShadow>("Tarlo", 1, 0, "CardShadow");
    qmlRegisterType<RoundedCoverImage>("Tarlo", 1, 0, "RoundedCoverImage");
    qmlRegisterSingletonType<HeroFlightRules>("Tarlo", 1, 0, "HeroFlightRules",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new HeroFlightRules; });
    qmlRegisterType<ContentGridRows>("Tarlo", 1, 0, "ContentGridRows");
    qmlRegisterType<OutsidePressFocusRelease>("Tarlo", 1, 0, "OutsidePressFocusRelease");
    qmlRegisterSingletonType<SheetLayoutRules>("Tarlo", 1, 0, "SheetLayoutRules",
                                               [](QQmlEngine*, QJSEngine*) -> QObject* { return new SheetLayoutRules; });
    // These add further types; dropping a call would leave QML that names them unable to load.
    registerAlbumCardTypes();
    registerLyricsDisplayTypes();
    registerSongStatusControlTypes();
}

} // namespace tarlo
