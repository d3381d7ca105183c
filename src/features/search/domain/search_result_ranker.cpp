/*
 * Joins the local library's answer with the server's and narrows a result to one kind. Artists,
 * albums and songs are merged separately by id, and an item found on both sides keeps its local
 * fields apart from the external flag.
 */
#include "features/search/domain/search_result_ranker.h"

namespace tarlo {

namespace {

template <typename Item>
Item withServerFlag(const Item& local, const Item& server)
{
    Item kept = local;
    // An absent server flag says nothing, so the local value stays; a server value of false does
    // replace a local true.
    if (server.isExternal.has_value()) {
        kept.isExternal = server.isExternal;
    }
    return kept;
}

template <typename Item>
QList<Item> mergeById(const QList<Item>& local, const QList<Item>& server)
{
    const auto id = [](const Item& item) { return item.id; };
    // The lambda lets the item type pick the overload, as an overloaded name cannot be passed as a
    // template argument by itself.
    const auto combine = [](const Item& l, const Item& s) { return preferServerExternalFlag(l, s); };
    return mergeSearchItems(local, server, id, combine);
}

} // namespace

Song preferServerExternalFlag(const Song& local, const Song& server)
{
    return withServerFlag(local, server);
}

Album preferServerExternalFlag(const Album& local, const Album& server)
{
    return withServerFlag(local, server);
}

Artist preferServerExternalFlag(const Artist& local, const Artist& server)
{
    return withServerFlag(local, server);
}

SearchResult3 mergeLocalAndServer(const SearchResult3& server, const SearchResult3& local, const QString& query)
{
    SearchResult3 merged;
    merged.artists = mergeById(local.artists, server.artists);
    merged.albums = mergeById(local.albums, server.albums);
    merged.songs = mergeById(local.songs, server.songs);
    // Ranking comes after the merge, so that server-only items are ranked together with the local
    // ones.
    return merged.rankedWith(query);
}

SearchResult3 narrowToFilter(const SearchResult3& result, std::optional<SearchResultType> filter)
{
    if (!filter) {
        return result;
    }
    SearchResult3 narrowed;
    switch (*filter) {
    case SearchResultType::artists:
        narrowed.artists = result.artists;
        break;
    case SearchResultType::albums:
        narrowed.albums = result.albums;
        break;
    case SearchResultType::songs:
        narrowed.songs = result.songs;
        break;
    // These kinds have no list filled here, so the answer is empty, not the unfiltered result.
    case SearchResultType::playlists:
    case SearchResultType::radio:
        break;
    }
    return narrowed;
}

} // namespace tarlo
