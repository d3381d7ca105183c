#include "common_widgets/common_widget_types.h"

#include "common_widgets/content_shelf.h"
#include "common_widgets/cover_art_image_controller.h"
#include "common_widgets/ahead_range_track.h"
#include "common_widgets/dashed_ring.h"
#include "common_widgets/external_artwork_image_controller.h"
#include "common_widgets/hero_chrome_registry.h"
#include "common_widgets/lyrics_display_state.h"
#include "common_widgets/marquee_scroller.h"
#include "common_widgets/popover_layout.h"
#include "common_widgets/tarlo_haptics.h"
#include "common_widgets/text_entry_dialog_state.h"

#include <qqml.h>

namespace tarlo {

void registerCommonWidgetTypes()
{
    qmlRegisterType<MarqueeScroller>("Tarlo", 1, 0, "MarqueeScroller");
    qmlRegisterType<DashedRing>("Tarlo", 1, 0, "DashedRing");
    qmlRegisterType<AheadRangeTrack>("Tarlo", 1, 0, "AheadRangeTrack");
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
    qmlRegisterSingletonType<HapticsBridge>("Tarlo", 1, 0, "Haptics",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new HapticsBridge; });
    registerLyricsDisplayTypes();
}

} // namespace tarlo
