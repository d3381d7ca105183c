/*
 * Keeps the query and two name-folded collections and derives the matches from them: a new query
 * or a new list goes through rematch(), which rebuilds both match lists and emits changed(). The
 * filter does not narrow the matches here; it only keeps its own chip showing. Recent searches
 * come in through a database watch, so submit() and clearRecentSearches() write to the database
 * and leave recent_ to the watch.
 */
#include "features/search/presentation/search_screen.h"

#include "common/app_localizations.h"
#include "database/daos/history_dao.h"


namespace tarlo {

SearchSectionLayout searchSectionLayout(int itemCount, bool expanded)
{
    SearchSectionLayout layout;
    layout.visibleRows = expanded ? itemCount : std::min(itemCount, 5);
    // With 7 items: collapsed gives 5 rows and "Show All", expanded gives 7 and "Show Less". With
    // 5 there is no action either way.
    if (itemCount > 5) {
        layout.action = expanded ? QStringLiteral("Show Less") : QStringLiteral("Show All");
    }
    return layout;
}

std::optional<SearchResultType> toggledSearchFilter(std::optional<SearchResultType> current,
                                                    std::optional<SearchResultType> chosen)
{
    if (!chosen || current == chosen) {
        return std::nullopt;
    }
    return chosen;
}

SearchScreenModel::SearchScreenModel(TarloDatabase& database, QObject* parent)
    : QObject(parent)
    , database_(database)
    , recentWatch_(database.historyDao().watchRecentSearches())
{
    Watch<QList<RecentSearchesTableData>>* watch = recentWatch_.get();
    // The raw pointer is good whenever the slot runs: the watch is the sender, and recentWatch_
    // owns it.
    connect(watch, &WatchQuery::updated, this, [this, watch] {
        if (watch->value()) {
            recent_ = *watch->value();
            emit changed();
        }
    });
}

SearchScreenModel::~SearchScreenModel() = default;

void SearchScreenModel::setQuery(const QString& raw)
{
    if (raw == query_) {
        return;
    }
    query_ = raw;
    rematch();
}

void SearchScreenModel::chooseFilter(std::optional<SearchResultType> kind)
{
    // Emits even when nothing changed, as for All while All is chosen; setFilter() does not.
    filter_ = toggledSearchFilter(filter_, kind);
    emit changed();
}

void SearchScreenModel::setFilter(std::optional<SearchResultType> kind)
{
    if (filter_ == kind) {
        return;
    }
    filter_ = kind;
    emit changed();
}

bool SearchScreenModel::showsPlaylistsChip() const
{
    // A chosen filter keeps its chip without matches, so it can still be tapped off.
    return filter_ == SearchResultType::playlists || !matches_.playlists.isEmpty();
}

bool SearchScreenModel::showsRadioChip() const
{
    return filter_ == SearchResultType::radio || !matches_.radioStations.isEmpty();
}

QString SearchScreenModel::noResultsTitle() const
{
    return appLocalizationsEn().noResultsFor(query_.trimmed());
}

QCoro::Task<void> SearchScreenModel::submit(QString raw)
{
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    HistoryDao& history = database_.historyDao();
    co_await history.addRecentSearch(trimmed);
}

QCoro::Task<void> SearchScreenModel::clearRecentSearches()
{
    // clearHistory would also wipe the play history that recommendations
    // and the home screen read.
    HistoryDao& history = database_.historyDao();
    co_await history.clearRecentSearches();
}

void SearchScreenModel::setPlaylists(QList<PlaylistsTableData> playlists)
{
    playlists_ = FoldedCollection<PlaylistsTableData>(std::move(playlists),
                                                      [](const PlaylistsTableData& p) { return p.name; });
    rematch();
}

void SearchScreenModel::setRadioStations(QList<InternetRadioStation> local, QList<InternetRadioStation> server)
{
    local.append(server);
    stations_ = FoldedCollection<InternetRadioStation>(std::move(local),
                                                       [](const InternetRadioStation& s) { return s.name; });
    rematch();
}

void SearchScreenModel::rematch()
{
    // Cleared first, so a blank query leaves no matches of the previous one.
    matches_ = SearchCollectionMatches{};
    if (hasQuery()) {
        matches_.playlists = playlists_.matches(query_);
        matches_.radioStations = stations_.matches(query_);
    }
    emit changed();
}

bool SearchScreenModel::takeFocusRequest(int counter)
{
    if (counter == lastFocusRequest_) {
        return false;
    }
    // Stored even while the player is open, so the same request does not fire after it closes.
    lastFocusRequest_ = counter;
    return !playerExpanded_;
}

} // namespace tarlo
