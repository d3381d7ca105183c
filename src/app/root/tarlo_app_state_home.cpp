// The home screen's part of the root view's state.

#include "app/root/tarlo_app_state.h"

#include "common_widgets/cover_colour_field_painter.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/app_notices.h"
#include "routing/app_shell_state.h"
#include "providers/app_graph.h"
#include "routing/nav_service.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

void TarloAppState::showShowcaseCover(QQuickItem* wash, const QString& coverArtId, qint64 revision,
                                      const QColor& base)
{
    auto* item = qobject_cast<ShowcaseColourWash*>(wash);
    if (!item || graph_.isDisposed()) {
        return;
    }
    // The colour style sets the veil (desktop's stronger one) and how the
    // cover's colours are adapted; reduced motion switches at once.
    const TarloColorStyleData style = theme_ ? theme_->theme().styleData : TarloColorStyleData::defaults(false);
    item->setVeilOpacity(style.showcaseWashOpacity(true));
    item->setReducedMotion(reduceMotion());
    item->setArtColourAdapter([style](quint32 colour) { return quint32(style.adaptArtColor(Argb(colour))); });
    item->setBaseColour(base);
    item->showCover(&graph_.home(), coverArtId.isEmpty() ? std::nullopt : std::optional<QString>(coverArtId),
                    revision);
}

} // namespace tarlo
