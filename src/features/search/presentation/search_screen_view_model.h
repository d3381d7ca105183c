#pragma once

#include "api/models/browse_models.h"
#include "api/models/song.h"
#include "common/required_hook.h"
#include "database/tables/playlists_table.h"
#include "features/library/domain/entity_context_action.h"
#include "features/player/domain/search_result_type.h"
#include "features/search/presentation/search_result_lines_model.h"
#include "features/search/presentation/search_song_menu.h"
#include "features/search/presentation/search_top_results.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class SearchPipeline;
class SearchScreenModel;
class StateCell;
class TarloDatabase;

// The library's cover of one artist or album id, followed through its cell:
// `cover` reads it now, a change of `cell` means it may have changed.
struct LibraryCoverWatch {
    std::shared_ptr<StateCell> cell;
    std::function<std::optional<QString>()> cover;
};

// What the screen reads of the rest of the app and what its rows do.
struct SearchScreenHooks {
    // The library's playlists, the device's stations and the server's,
    // re-read when their cell changes.
    RequiredHook<std::optional<QList<PlaylistsTableData>>()> playlists;
    RequiredHook<std::optional<QList<InternetRadioStation>>()> localStations;
    RequiredHook<std::optional<QList<InternetRadioStation>>()> stations;
    RequiredHook<std::optional<QString>()> currentStationId;
    // searchIsOfflineProvider.
    RequiredHook<bool()> offline;
    // Cells whose change re-reads the above.
    QList<StateCell*> watched;

    RequiredHook<void(const QString& id, const QString& name)> openArtist;
    // The hero tag names the cover that flies into the album page.
    RequiredHook<void(const QString& id, const QString& name, const std::optional<QString>& artist,
                      const QString& heroTag)>
        openAlbum;
    RequiredHook<void(const QString& key)> openGenre;
    RequiredHook<void(const QString& playlistId)> openPlaylist;
    // Replaces the queue with this one song and plays it.
    RequiredHook<void(const Song& song)> playSong;
    RequiredHook<void(const InternetRadioStation& station, bool current)> toggleStation;
    // The top result card's Play and Shuffle of an artist or an album.
    RequiredHook<void(const QString& artistId, bool shuffle)> playArtist;
    RequiredHook<void(const QString& albumId, bool shuffle)> playAlbum;
    // A search song menu entry was chosen.
    RequiredHook<void(SearchSongAction action, const Song& song)> runSongMenu;
    // The library rows behind a top result without its own cover.
    RequiredHook<LibraryCoverWatch(const QString& artistId)> libraryArtistCover;
    RequiredHook<LibraryCoverWatch(const QString& albumId)> libraryAlbumCover;
    // The seed colour of a cover at a size (ARGB), for the hero card's
    // tint: `seen` is called with what is known now and again on every
    // change, until the returned object is destroyed.
    RequiredHook<std::unique_ptr<QObject>(const QString& coverArtId, int size,
                                          std::function<void(std::optional<quint32>)> seen)>
        watchArtworkSeed;
};

// The song sheet's header of a search song; empty for another line.
// One filter chip: its label, the kind chooseFilter takes (a
// SearchResultType, or -1 for All) and whether it is the chosen one.
struct SearchChip {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(int kind MEMBER kind CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)

public:
    QString label;
    int kind = -1;
    bool selected = false;
    bool operator==(const SearchChip&) const = default;
};

// One entry of a search song's menu or sheet; the menu hands back `value`.
struct SearchSongMenuItem {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)
    Q_PROPERTY(tarlo::search_song_menu_enums::SearchSongAction value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(QString objectName MEMBER objectName CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)

public:
    QString text;
    SearchSongAction value = SearchSongAction::playNext;
    QString objectName;
    QString icon;
    bool operator==(const SearchSongMenuItem&) const = default;
};

struct SearchSongHeader {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString album MEMBER album CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(bool external MEMBER external CONSTANT FINAL)

public:
    QString title;
    QString artist;
    QString album;
    QString coverArt;
    bool external = false;
    bool operator==(const SearchSongHeader&) const = default;
};

// Which menu a row or card opens: an artist's, an album's or a song's, and
// the id; none for lines without one.
struct SearchMenuTarget {
    Q_GADGET
    Q_PROPERTY(tarlo::entity_menu_view_enums::EntityMenuKind kind MEMBER kind CONSTANT FINAL)
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)

public:
    EntityMenuKind kind = EntityMenuKind::none;
    QString id;
    bool operator==(const SearchMenuTarget&) const = default;
};

// What the search page's QML reads: the recent searches, the chips, the
// offline banner and the result lines (top results, then the sections with
// their rows cut to the collapsed or expanded length) as a keyed model.
// Kinds travel as the SearchResultType value, -1 for All.
class SearchScreenViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString query READ query NOTIFY changed)
    Q_PROPERTY(bool hasQuery READ hasQuery NOTIFY changed)
    Q_PROPERTY(bool recentLoaded READ recentLoaded NOTIFY changed)
    Q_PROPERTY(QStringList recentSearches READ recentSearches NOTIFY changed)
    Q_PROPERTY(bool resultsLoading READ resultsLoading NOTIFY changed)
    Q_PROPERTY(bool remoteLoading READ remoteLoading NOTIFY changed)
    Q_PROPERTY(bool showsError READ showsError NOTIFY changed)
    Q_PROPERTY(bool showsNoResults READ showsNoResults NOTIFY changed)
    Q_PROPERTY(bool showsResults READ showsResults NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(QString noResultsTitle READ noResultsTitle NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SearchChip> chips READ chips NOTIFY changed)
    Q_PROPERTY(QObject* lines READ linesObject CONSTANT)
public:
    SearchScreenViewModel(TarloDatabase& database, std::unique_ptr<SearchPipeline> pipeline,
                          SearchScreenHooks hooks, QObject* parent = nullptr);
    ~SearchScreenViewModel() override;

    QString query() const;
    bool hasQuery() const;
    bool recentLoaded() const;
    QStringList recentSearches() const;
    bool resultsLoading() const;
    bool remoteLoading() const;
    bool showsError() const;
    bool showsNoResults() const;
    bool showsResults() const;
    bool offline() const;
    QString noResultsTitle() const;
    QList<SearchChip> chips() const;
    SearchResultLinesModel& lines() { return lines_; }
    QObject* linesObject() { return &lines_; }

    // The field's raw text.
    Q_INVOKABLE void setQuery(const QString& raw);
    // A navigation to search for `query`, with the filter it names
    // ("artists", "albums", ...; none or an unknown name: All).
    void openWith(const QString& query, std::optional<SearchResultType> filter);
    // The chosen filter; none for All.
    std::optional<SearchResultType> filter() const;
    Q_INVOKABLE void submit(const QString& raw);
    Q_INVOKABLE void clearRecentSearches();
    // A chip, or a section's Show All / Show Less: the same kind again is All.
    Q_INVOKABLE void chooseFilter(int kind);
    Q_INVOKABLE void retry();
    // searchIsOfflineProvider changed: the banner follows and the search
    // runs again for the new state.
    void offlineChanged();
    // A tap on a row or a top result card, by its line or card key.
    Q_INVOKABLE void activate(const QString& key);
    // The entries of a song's menu; empty for other keys.
    Q_INVOKABLE QList<tarlo::SearchSongMenuItem> songMenuEntries(const QString& key) const;
    // The bottom sheet's entries (a long press, or no anchor): the menu's
    // with "Go to Album" and "Go to Artist" where the song has the ids.
    Q_INVOKABLE QList<tarlo::SearchSongMenuItem> songSheetEntries(const QString& key) const;
    Q_INVOKABLE tarlo::SearchSongHeader songHeader(const QString& key) const;
    Q_INVOKABLE void chooseSongMenuEntry(const QString& key, tarlo::search_song_menu_enums::SearchSongAction action);
    // The hero card's Play (or Shuffle) of its artist, album or song.
    Q_INVOKABLE void playTop(const QString& key, bool shuffle);
    Q_INVOKABLE tarlo::SearchMenuTarget menuTarget(const QString& key) const;

    // ---- focus and keyboard ----
    // The shell's focus-search counter at creation, then each new value.
    void startFocusRequests(int current);
    void focusRequest(int counter);
    // The now-playing view opened or closed.
    void setPlayerExpanded(bool expanded);
    bool playerExpanded() const;
    // The field's clear button: no query, the filter kept, the field focused.
    Q_INVOKABLE void clearSearch();

signals:
    void changed();
    // The list goes to its top (a new focus request, even while the
    // now-playing view is open).
    void scrollToTopRequested();
    // The field takes the focus; with selectAll its text is selected.
    void focusRequested(bool selectAll);
    // The field lets the keyboard go.
    void keyboardDismissed();

private:
    void reloadCollections();
    void rebuildLines();

    // The artwork of a top result as the library rows give it.
    TopResultView topView(const SearchTopResult& result);
    void watchHeroSeed(const std::optional<QString>& artworkId);

    std::unique_ptr<SearchScreenModel> screen_;
    std::unique_ptr<SearchPipeline> pipeline_;
    SearchScreenHooks hooks_;
    SearchResultLinesModel lines_;
    // What each row and card key stands for, for its actions.
    QHash<QString, Artist> artists_;
    QHash<QString, Album> albums_;
    QHash<QString, Song> songs_;
    QHash<QString, QString> genres_;
    QHash<QString, QString> playlistIds_;
    QHash<QString, InternetRadioStation> stations_;
    bool lastOffline_ = false;
    // The library covers followed for the top results, by "artist:<id>" or
    // "album:<id>".
    struct FollowedCover {
        LibraryCoverWatch watch;
        QMetaObject::Connection changed;
    };
    QHash<QString, FollowedCover> covers_;
    // The hero's artwork whose seed colour tints it, and that colour.
    std::optional<QString> heroArtwork_;
    std::unique_ptr<QObject> heroSeedWatch_;
    std::optional<quint32> heroSeed_;
    bool building_ = false;
};

} // namespace tarlo
