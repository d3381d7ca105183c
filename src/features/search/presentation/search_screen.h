#pragma once

#include "api/models/browse_models.h"
#include "database/tables/playlists_table.h"
#include "database/tables/recent_searches_table.h"
#include "database/tarlo_database.h"
#include "features/player/domain/search_result_type.h"
#include "features/search/domain/search_result_ranker.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

// The matching playlists and radio stations of a query, best first.
struct SearchCollectionMatches {
    QList<PlaylistsTableData> playlists;
    QList<InternetRadioStation> radioStations;
};

// A result section's rows and header action: five rows collapsed, all
// expanded; "Show All" or "Show Less" only with six rows or more.
struct SearchSectionLayout {
    int visibleRows = 0;
    std::optional<QString> action;
    bool operator==(const SearchSectionLayout&) const = default;
};
SearchSectionLayout searchSectionLayout(int itemCount, bool expanded);
// The filter after a chip or a section toggle: the same kind again is All.
std::optional<SearchResultType> toggledSearchFilter(std::optional<SearchResultType> current,
                                                    std::optional<SearchResultType> chosen);

// The decisions of the search screen that do not need a window: the recent
// searches, their recording and clearing, the playlist and station matches
// (each list folded once when it arrives), the chips, and the focus requests
// of the shell.
class SearchScreenModel : public QObject {
    Q_OBJECT
public:
    explicit SearchScreenModel(TarloDatabase& database, QObject* parent = nullptr);
    ~SearchScreenModel() override;

    // ---- query and filter (the field writes the raw text) ----
    void setQuery(const QString& raw);
    const QString& query() const { return query_; }
    bool hasQuery() const { return !query_.trimmed().isEmpty(); }
    void chooseFilter(std::optional<SearchResultType> kind);
    // Sets the filter outright (a navigation that names one), no toggling.
    void setFilter(std::optional<SearchResultType> kind);
    std::optional<SearchResultType> filter() const { return filter_; }
    bool showsPlaylistsChip() const;
    bool showsRadioChip() const;
    // "No results for \"<query>\"".
    QString noResultsTitle() const;

    // ---- recent searches ----
    // Records the trimmed text; blank text records nothing.
    QCoro::Task<void> submit(QString raw);
    // Only the recent searches go; the play history stays.
    QCoro::Task<void> clearRecentSearches();
    // None while the first answer is on its way.
    const std::optional<QList<RecentSearchesTableData>>& recentSearches() const { return recent_; }

    // ---- matches ----
    void setPlaylists(QList<PlaylistsTableData> playlists);
    void setRadioStations(QList<InternetRadioStation> local, QList<InternetRadioStation> server);
    const SearchCollectionMatches& collectionMatches() const { return matches_; }

    // ---- focus ----
    // The counter at creation: a request made before the screen existed
    // does not fire.
    void startFocusRequests(int current) { lastFocusRequest_ = current; }
    int lastFocusRequest() const { return lastFocusRequest_; }
    bool playerExpanded() const { return playerExpanded_; }
    // True when the field is to be focused (and its text selected); a
    // repeated value, or an open now-playing view, focuses nothing.
    bool takeFocusRequest(int counter);
    void setPlayerExpanded(bool expanded) { playerExpanded_ = expanded; }

signals:
    void changed();

private:
    void rematch();

    TarloDatabase& database_;
    QString query_;
    std::optional<SearchResultType> filter_;
    std::optional<QList<RecentSearchesTableData>> recent_;
    std::unique_ptr<Watch<QList<RecentSearchesTableData>>> recentWatch_;
    FoldedCollection<PlaylistsTableData> playlists_;
    FoldedCollection<InternetRadioStation> stations_;
    SearchCollectionMatches matches_;
    int lastFocusRequest_ = 0;
    bool playerExpanded_ = false;
};

} // namespace tarlo
