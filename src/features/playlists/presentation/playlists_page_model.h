#pragma once

#include "common/required_hook.h"
#include "features/home/domain/listenbrainz_discover_model.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/playlists/domain/playlist_library_items.h"
#include "features/playlists/presentation/add_to_playlist_sheet.h"
#include "providers/playlist_providers.h"
#include "providers/library_cells.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// What an editable playlist's menu offers; the menu hands the chosen one
// back to chooseAction.
namespace playlists_page_enums {
Q_NAMESPACE
enum class PlaylistRowAction { edit, remove };
Q_ENUM_NS(PlaylistRowAction)
} // namespace playlists_page_enums
using playlists_page_enums::PlaylistRowAction;

namespace playlists_page_entry_enums {
Q_NAMESPACE
// What one line of the playlists page is.
enum class PlaylistsPageEntryKind { header, playlist, listenBrainz, trending, error };
Q_ENUM_NS(PlaylistsPageEntryKind)
} // namespace playlists_page_entry_enums
using playlists_page_entry_enums::PlaylistsPageEntryKind;

namespace playlists_page_view_enums {
Q_NAMESPACE
// What the playlists page shows.
enum class PlaylistsPageView { shimmer, error, empty, noResults, list };
Q_ENUM_NS(PlaylistsPageView)
} // namespace playlists_page_view_enums
using playlists_page_view_enums::PlaylistsPageView;

// One line of the playlists page: a section title, an entry, or the
// closing error of a failed playlist read.
// The wide form's cards read it as a typed value, under the names the
// list's roles give its key and id.
struct PlaylistsPageEntry {
    Q_GADGET
    Q_PROPERTY(QString entryKey MEMBER key CONSTANT FINAL)
    Q_PROPERTY(tarlo::playlists_page_entry_enums::PlaylistsPageEntryKind kind MEMBER kind CONSTANT FINAL)
    Q_PROPERTY(QString entryId MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(QStringList mosaic MEMBER mosaic CONSTANT FINAL)
    Q_PROPERTY(QString image MEMBER image CONSTANT FINAL)
    Q_PROPERTY(bool editable MEMBER editable CONSTANT FINAL)
    Q_PROPERTY(bool opens MEMBER opens CONSTANT FINAL)

public:
    using Kind = PlaylistsPageEntryKind;
    Kind kind = Kind::playlist;
    // Unique in the page: the entry's id, "header-<section>" or "error".
    QString key;
    // What openEntry() takes: the playlist id or the virtual id.
    QString id;
    QString title;
    QString subtitle;
    QString coverArt;
    // Two to four covers draw a mosaic, one fills the tile.
    QStringList mosaic;
    // A ListenBrainz playlist's own picture (an absolute http(s) address).
    QString image;
    bool editable = false;
    // False for a ListenBrainz playlist without source patch: a tap does nothing.
    bool opens = true;
    bool operator==(const PlaylistsPageEntry&) const = default;
};

// One grid of the wide form; its title is empty when the page has no
// section titles.
struct PlaylistsGridSection {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::PlaylistsPageEntry> entries MEMBER entries CONSTANT FINAL)

public:
    QString key;
    QString title;
    QList<PlaylistsPageEntry> entries;
    bool operator==(const PlaylistsGridSection&) const = default;
};

// The entry's id: the row id, "virtual:trending:deezer" or
// "virtual:listenbrainz:" and the source patch (else the playlist id).
QString playlistLibraryItemId(const PlaylistLibraryItem& item);
QString playlistLibraryItemTitle(const PlaylistLibraryItem& item);
// "3 tracks available, matching" while matching, then "3 of 50 available".
QString trendingMatchSummary(int available, int total, bool matching);

struct PlaylistsPageRowInputs {
    std::optional<QString> viewer;
    PlaylistCoverArtMap deviceCovers;
    bool serverPlaylistsFailed = false;
};

// The page's lines for the filtered items: section titles only when the
// items span two sections or more, then the error line when the stored
// playlists could not be read.
QList<PlaylistsPageEntry> playlistsPageEntries(const QList<PlaylistLibraryItem>& items,
                                               const PlaylistsPageRowInputs& inputs);
// The items whose title holds the query (folded), in their order.
QList<PlaylistLibraryItem> filterPlaylistLibraryItems(const QList<PlaylistLibraryItem>& items, const QString& query);

// The playlists page of the library: its lines as a keyed list model, the
// view to show, the header refresh while the page lives, and the filter
// from the library screen's typed keys.
class PlaylistsPageModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(tarlo::playlists_page_view_enums::PlaylistsPageView view READ view NOTIFY viewChanged)
    Q_PROPERTY(QString noResultsTitle READ noResultsTitle NOTIFY viewChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY viewChanged)
    // The lines as grid sections for the wide form.
    Q_PROPERTY(QList<tarlo::PlaylistsGridSection> gridSections READ gridSections NOTIFY viewChanged)
    // The lines end with the error of a failed playlist read.
    Q_PROPERTY(bool serverPlaylistsFailed READ serverPlaylistsFailed NOTIFY viewChanged)
    // The pull-to-refresh of the page's lists; set by whoever builds it.
    Q_PROPERTY(QObject* refreshState READ refreshState CONSTANT)
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole,
        IdRole,
        TitleRole,
        SubtitleRole,
        CoverArtRole,
        MosaicRole,
        EditableRole,
        ImageRole,
        OpensRole
    };

    // What the page lists.
    struct SourceInputs {
        PlaylistCells* cells = nullptr;
        RequiredHook<std::optional<QString>()> viewer;
        // The weekly ListenBrainz playlists, when the graph has them.
        StreamCell<ListenBrainzDiscoverPlaylists>* listenBrainz = nullptr;
        // The catalogue's chart may show (its feature allowed, an account
        // signed in); its entry then stands without matched tracks.
        RequiredHook<bool()> trendingShown;
        // The chart matched to the library, when the graph has it.
        StreamCell<QList<ResolvedArtistTopTrack>>* trending = nullptr;
        // Calls `changed` whenever the viewer or whether the chart may show
        // changes (a sign-in, the integration settings), until `context`
        // is gone: the sections follow at once.
        RequiredHook<void(QObject* context, std::function<void()> changed)> watchSources;
    };

    struct Inputs {
        SourceInputs sources;
        RequiredHook<void(const QString& id)> open;
        RequiredHook<void()> createPlaylist;
        RequiredHook<void(const PlaylistNotice&)> showNotice;
        // The row actions of an editable playlist.
        RequiredHook<void(const PlaylistsTableData&)> edit;
        RequiredHook<void(const PlaylistsTableData&)> remove;
    };

    explicit PlaylistsPageModel(Inputs inputs, QObject* parent = nullptr);
    ~PlaylistsPageModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    PlaylistsPageView view() const { return view_; }
    QString noResultsTitle() const;
    bool syncing() const;
    const QList<PlaylistsPageEntry>& entries() const { return rows_; }

    // The library screen's typed keys.
    Q_INVOKABLE void setTypeFilter(const QString& text);
    Q_INVOKABLE void openEntry(const QString& id);
    Q_INVOKABLE void createPlaylist();
    // The error view's retry: the header refresh again.
    Q_INVOKABLE void retry();
    // The closing error line's retry: the stored list and the refresh.
    Q_INVOKABLE void retryServerPlaylists();
    // Pull-to-refresh: the header refresh again, waited for; its failure
    // reaches the caller (the notice tells the user).
    QCoro::Task<void> refresh();
    QObject* refreshState() const { return refreshState_; }
    void setRefreshState(QObject* state) { refreshState_ = state; }
    // An editable row's actions as menu entries ([{text, value, objectName,
    // destructive}], value a PlaylistRowAction); none for any other line.
    Q_INVOKABLE QVariantList actionEntries(const QString& id) const;
    Q_INVOKABLE void chooseAction(const QString& id, tarlo::playlists_page_enums::PlaylistRowAction action);

    QList<PlaylistsGridSection> gridSections() const;
    bool serverPlaylistsFailed() const
    {
        return !rows_.isEmpty() && rows_.back().kind == PlaylistsPageEntry::Kind::error;
    }

signals:
    void viewChanged();

private:
    void rebuild();
    void syncChanged();

    Inputs in_;
    std::shared_ptr<PlaylistCells::RefreshCell> sync_;
    QObject* refreshState_ = nullptr;
    QList<PlaylistLibraryItem> lastItems_;
    // The playlist rows behind the lines, by id.
    QHash<QString, PlaylistsTableData> playlists_;
    QList<PlaylistsPageEntry> rows_;
    QString typeFilter_;
    PlaylistsPageView view_ = PlaylistsPageView::shimmer;
    bool syncFailed_ = false;
};

} // namespace tarlo
