/*
 * Builds two watch functions for the now-playing backdrop, one for a cover's average colour and
 * one for its image source. Each call takes a shared cell, connects a callback to its changes,
 * reports the current state at once and returns a handle. The handle keeps the cell alive and ends
 * the reports when it is let go.
 */
#include "app/root/now_playing_field_colour.h"

#include "common_widgets/cover_art_image_provider.h"
#include "common_widgets/cover_art_image_source_cells.h"
#include "providers/home_cells.h"

#include <QPointer>

namespace tarlo {

namespace {

// Colours with zero alpha are skipped and the others count equally, however faint they are. The
// division drops fractions: reds of 10 and 15 give 25 / 2 = 12.
std::optional<QColor> meanOfField(const std::optional<CoverColourField>& field)
{
    if (!field) {
        return std::nullopt;
    }
    int red = 0;
    int green = 0;
    int blue = 0;
    int count = 0;
    for (const quint32 colour : field->colours) {
        if (qAlpha(colour) > 0) {
            red += qRed(colour);
            green += qGreen(colour);
            blue += qBlue(colour);
            ++count;
        }
    }
    // A field with no visible colour has no mean, and stopping here also avoids dividing by zero.
    if (count == 0) {
        return std::nullopt;
    }
    return QColor(red / count, green / count, blue / count);
}

} // namespace

NowPlayingBackdropModel::WatchFieldColour nowPlayingFieldColourWatch(HomeCells& home)
{
    HomeCells* cells = &home;
    return [cells](QString coverArtId, qint64 revision,
                   std::function<void(std::optional<QColor>)> onColour) -> std::shared_ptr<void> {
        std::shared_ptr<CoverColourFieldCell> cell
            = cells->coverColourField(coverArtId, revision, CoverArtLoadPriority::background);
        CoverColourFieldCell* watched = cell.get();
        // While the cell has no field yet, the one the shared cache holds
        // for the cover (any revision) stands in.
        auto report = [cells, watched, coverArtId, onColour] {
            const std::optional<CoverColourField>& field = watched->value();
            onColour(meanOfField(field ? field : cells->coverColourFieldCache().peek(coverArtId)));
        };
        auto link = std::make_shared<QMetaObject::Connection>(
            QObject::connect(watched, &StateCell::changed, watched, report));
        // The cell signals only later changes, so the present colour is reported here, before the
        // caller has its handle.
        report();
        // The handle holds the cell; letting it go ends the watch.
        return std::shared_ptr<void>(watched, [cell, link](void*) { QObject::disconnect(*link); });
    };
}

NowPlayingBackdropModel::WatchImageSource nowPlayingImageSourceWatch(CoverArtImageHub* hub)
{
    QPointer<CoverArtImageHub> owner(hub);
    return [owner](QString coverArtId, int size, qint64 revision,
                   std::function<void(bool, std::optional<QString>)> onSource) -> std::shared_ptr<void> {
        // With the hub gone there is nothing to watch: the caller hears "not loading, no source"
        // once and gets an empty handle.
        if (!owner) {
            onSource(false, std::nullopt);
            return nullptr;
        }
        std::shared_ptr<CoverArtImageSourceCells::Cell> cell
            = owner->imageSources().source(CoverArtSourceKey{coverArtId, size, revision});
        CoverArtImageSourceCells::Cell* watched = cell.get();
        auto report = [watched, onSource] {
            const auto& state = watched->state();
            std::optional<QString> source;
            // There are two levels of absence here: the cell may hold no value yet, or a value
            // that says there is no source. Both reach the caller as nothing, and the loading flag
            // goes with them.
            if (state.value && state.value->has_value()) {
                source = **state.value;
            }
            onSource(state.loading, source);
        };
        auto link = std::make_shared<QMetaObject::Connection>(
            QObject::connect(watched, &StateCell::changed, watched, report));
        report();
        // The deleter does not delete the pointer, it only disconnects. The cell captured in it is
        // let go afterwards, and other holders may keep that cell alive without this callback
        // being run again.
        return std::shared_ptr<void>(watched, [cell, link](void*) { QObject::disconnect(*link); });
    };
}

} // namespace tarlo
