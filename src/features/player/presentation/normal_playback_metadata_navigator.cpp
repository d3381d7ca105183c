/*
 * Works out where a press on the playing title, artist or album leads, and opens that place
 * through the input hooks. The navigator joins the caller's arguments with the current queue item
 * and passes them to a resolver, which tries ids first, then names, and falls back to a filtered
 * search. Within each lookup the song row outranks the arguments, and the arguments outrank the
 * queue item. The lookups are coroutines, so the asking view or the navigator itself may be gone
 * before an answer arrives; the result is dropped when the view is.
 */
#include "features/player/presentation/normal_playback_metadata_navigator.h"

#include "database/daos/library_artist_name_index_cache.h"
#include "database/daos/library_dao.h"
#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <initializer_list>

namespace tarlo {

namespace {

using Destination = NormalPlaybackMetadataDestination;
using DestinationType = NormalPlaybackMetadataDestinationType;

// The order of the list is the order of preference. Blank text counts as missing, and the winner
// is returned trimmed: {nullopt, "  ", " a1 "} gives "a1".
std::optional<QString> firstUsable(std::initializer_list<std::optional<QString>> values)
{
    for (const std::optional<QString>& value : values) {
        if (value) {
            const QString trimmed = value->trimmed();
            if (!trimmed.isEmpty()) {
                return trimmed;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> extra(const NormalPlaybackMetadataContext& c, const QString& key)
{
    if (!c.queueItem) {
        return std::nullopt;
    }
    const QVariant value = c.queueItem->extras.value(key);
    // A missing key yields an invalid QVariant and ends here too. Values of other types are
    // skipped, not converted: a numeric id is not turned into text.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

// A blank id in the song row does not block the others; firstUsable moves on to the argument and
// then to the queue item's extras.
std::optional<QString> artistIdOf(const NormalPlaybackMetadataContext& c)
{
    return firstUsable({c.song ? c.song->artistId : std::nullopt, c.artistId, extra(c, QStringLiteral("artistId"))});
}

std::optional<QString> artistNameOf(const NormalPlaybackMetadataContext& c)
{
    return firstUsable({c.song ? c.song->artistName : std::nullopt, c.artistName,
                        c.queueItem ? c.queueItem->artist : std::nullopt});
}

std::optional<QString> albumNameOf(const NormalPlaybackMetadataContext& c)
{
    return firstUsable({c.song ? c.song->albumName : std::nullopt, c.albumName,
                        c.queueItem ? c.queueItem->album : std::nullopt});
}

std::optional<QString> titleOf(const NormalPlaybackMetadataContext& c)
{
    return firstUsable({c.song ? std::optional(c.song->title) : std::nullopt, c.title,
                        c.queueItem ? std::optional(c.queueItem->title) : std::nullopt});
}

// Arguments over a context holding only the queue item: given values replace.
NormalPlaybackMetadataContext withArguments(std::optional<PlaybackQueueItem> item,
                                            const NormalPlaybackMetadataContext& arguments)
{
    NormalPlaybackMetadataContext context = arguments;
    // Replaces whatever queue item the arguments carried, even when the current one is nullopt.
    context.queueItem = std::move(item);
    return context;
}

} // namespace

// The name is taken by value so that it lives in the coroutine frame and stays valid across the
// wait for the index.
QCoro::Task<std::optional<QString>> NormalPlaybackMetadataNavigationResolver::findArtistIdByName(QString name)
{
    // A name that leaves no match key cannot identify an artist, so the index is not even awaited.
    if (titleMatchKey(name).isEmpty()) {
        co_return std::nullopt;
    }
    const ArtistNameIndexPtr index = co_await dao_.artistNameIndex().current();
    if (!index) {
        co_return std::nullopt;
    }
    const QList<ArtistsTableData> filed = index->rowsByKey.value(normalizeMetadata(name));
    if (filed.size() == 1) {
        co_return filed.first().id;
    }
    // Several artists share the key. Picking one would be a guess, so the search ends here without
    // trying resolveName, and resolveArtist falls back to a filtered search.
    if (filed.size() > 1) {
        co_return std::nullopt;
    }
    // Reached only when nothing is filed under the normalized name.
    if (const std::optional<ArtistsTableData> row = index->resolveName(name, true)) {
        co_return row->id;
    }
    co_return std::nullopt;
}

// Gives nullopt only when no id leads to a library row and no usable name exists. With a name
// there is always a destination, if need be the artist search.
QCoro::Task<std::optional<Destination>> NormalPlaybackMetadataNavigationResolver::resolveArtist(
    NormalPlaybackMetadataContext c)
{
    if (const std::optional<QString> id = artistIdOf(c)) {
        // An id can be known without the library having its row. The lookup then continues by name
        // instead of giving up.
        if (const auto artist = co_await dao_.getArtistById(*id)) {
            co_return Destination{.type = DestinationType::artist, .id = artist->id};
        }
    }
    const std::optional<QString> name = artistNameOf(c);
    if (!name) {
        co_return std::nullopt;
    }
    if (const std::optional<QString> matched = co_await findArtistIdByName(*name)) {
        co_return Destination{.type = DestinationType::artist, .id = *matched};
    }
    co_return Destination{.type = DestinationType::filteredSearch, .query = *name, .filter = SearchResultType::artists};
}

// Takes a reference although it suspends. That works because both callers await it at once and
// keep the context in their own frame until it finishes.
QCoro::Task<std::optional<Destination>> NormalPlaybackMetadataNavigationResolver::albumById(
    const NormalPlaybackMetadataContext& c)
{
    const std::optional<QString> id
        = firstUsable({c.song ? c.song->albumId : std::nullopt, c.albumId, extra(c, QStringLiteral("albumId"))});
    if (id) {
        if (const auto album = co_await dao_.getAlbumById(*id)) {
            co_return Destination{.type = DestinationType::album, .id = album->id};
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Destination>> NormalPlaybackMetadataNavigationResolver::resolveAlbum(
    NormalPlaybackMetadataContext c)
{
    if (auto byId = co_await albumById(c)) {
        co_return byId;
    }
    const std::optional<QString> albumName = albumNameOf(c);
    if (!albumName) {
        co_return std::nullopt;
    }
    // The artist's id and name go along with the album name; either may be nullopt.
    if (const auto album = co_await dao_.findAlbumForMetadata(*albumName, artistIdOf(c), artistNameOf(c))) {
        co_return Destination{.type = DestinationType::album, .id = album->id};
    }
    co_return Destination{.type = DestinationType::filteredSearch, .query = *albumName, .filter = SearchResultType::albums};
}

// A title leads to an album, not to a song: first the known album id, then the album of a song
// found by title, and last a song search for the title.
QCoro::Task<std::optional<Destination>> NormalPlaybackMetadataNavigationResolver::resolveTitle(
    NormalPlaybackMetadataContext c)
{
    if (auto byId = co_await albumById(c)) {
        co_return byId;
    }
    const std::optional<QString> title = titleOf(c);
    if (!title) {
        co_return std::nullopt;
    }
    const auto song = co_await dao_.findSongForMetadata(*title, albumNameOf(c), artistIdOf(c), artistNameOf(c));
    // A matched song may have no album id or a blank one. Both skip the album lookup and end in
    // the search below.
    if (song && song->albumId && !song->albumId->trimmed().isEmpty()) {
        if (const auto album = co_await dao_.getAlbumById(*song->albumId)) {
            co_return Destination{.type = DestinationType::album, .id = album->id};
        }
    }
    co_return Destination{.type = DestinationType::filteredSearch, .query = *title, .filter = SearchResultType::songs};
}

QCoro::Task<void> NormalPlaybackMetadataNavigator::openArtist(QPointer<QObject> host,
                                                              NormalPlaybackMetadataContext arguments)
{
    // Not a coroutine itself; it hands run's task straight to the caller, as the two methods below
    // do.
    return run(Target::artist, host, std::move(arguments));
}

QCoro::Task<void> NormalPlaybackMetadataNavigator::openAlbum(QPointer<QObject> host,
                                                             NormalPlaybackMetadataContext arguments)
{
    return run(Target::album, host, std::move(arguments));
}

QCoro::Task<void> NormalPlaybackMetadataNavigator::openTitle(QPointer<QObject> host,
                                                             NormalPlaybackMetadataContext arguments)
{
    return run(Target::title, host, std::move(arguments));
}

QCoro::Task<void> NormalPlaybackMetadataNavigator::run(Target target, QPointer<QObject> host,
                                                       NormalPlaybackMetadataContext arguments)
{
    // Copied: the navigator may go while the lookup runs.
    const Inputs inputs = inputs_;
    // Read before the first co_await, so the whole lookup stays with the item that was current at
    // its start, even if the track changes meanwhile.
    const std::optional<PlaybackQueueItem> item = inputs.currentQueueItem();
    // The resolver keeps only a reference to the DAO, which has to stay alive until the lookup has
    // finished.
    NormalPlaybackMetadataNavigationResolver resolver(inputs.libraryDao());
    const NormalPlaybackMetadataContext context = withArguments(item, arguments);
    std::optional<Destination> destination;
    switch (target) {
    case Target::artist:
        destination = co_await resolver.resolveArtist(context);
        break;
    case Target::album:
        destination = co_await resolver.resolveAlbum(context);
        break;
    case Target::title:
        destination = co_await resolver.resolveTitle(context);
        break;
    }
    // The host is checked after the lookup because it can be destroyed while that runs; QPointer
    // then reads as null.
    if (!destination || !host) {
        co_return;
    }
    switch (destination->type) {
    case DestinationType::artist:
        inputs.openArtist(destination->id);
        break;
    case DestinationType::album:
        inputs.openAlbum(destination->id);
        break;
    case DestinationType::filteredSearch:
        inputs.openSearch(destination->query, destination->filter);
        break;
    }
}

} // namespace tarlo
