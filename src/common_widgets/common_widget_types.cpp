#include "common_widgets/common_widget_types.h"

#include "common_widgets/lyrics_display_state.h"
#include "common_widgets/marquee_scroller.h"
#include "common_widgets/popover_layout.h"

#include <qqml.h>

namespace tarlo {

void registerCommonWidgetTypes()
{
    qmlRegisterType<MarqueeScroller>("Tarlo", 1, 0, "MarqueeScroller");
    qmlRegisterSingletonType<PopoverGeometry>("Tarlo", 1, 0, "PopoverGeometry",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new PopoverGeometry; });
    registerLyricsDisplayTypes();
}

} // namespace tarlo
