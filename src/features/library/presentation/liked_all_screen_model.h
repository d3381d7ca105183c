#pragma once

#include "common/required_hook.h"
#include "features/library/presentation/library_albums_page.h"
#include "features/library/presentation/library_page_models.h"
#include "features/library/presentation/library_sync_status_banner.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class DownloadCells;
class LibraryCells;
class LibrarySyncCells;
class PreferenceCells;

// The full liked albums or liked artists ("See All" of the Liked page): the
// whole liked list as a grid, narrowed by the downloaded-only filter and
// the typed text, with the sync banner above it.
class LikedAllScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool artists READ artists CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY contentChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY contentChanged)
    Q_PROPERTY(QString errorTitle READ errorTitle CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY contentChanged)
    Q_PROPERTY(bool noResults READ noResults NOTIFY contentChanged)
    Q_PROPERTY(QString query READ query NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY contentChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY contentChanged)
    Q_PROPERTY(tarlo::LibrarySyncStatusBanner* banner READ banner CONSTANT)
    Q_PROPERTY(QObject* typeFilter READ typeFilter CONSTANT)
    Q_PROPERTY(QObject* refreshState READ refreshState CONSTANT)
public:
    enum class Kind { albums, artists };
    struct Deps {
        LibraryCells& library;
        LibrarySyncCells& librarySync;
        DownloadCells& downloads;
        PreferenceCells& preferences;
    };
    struct Hooks {
        RequiredHook<void(const QString& albumId, const QString& heroTag)> openAlbum;
        RequiredHook<void(const QString& artistId)> openArtist;
        RequiredHook<void()> clearTypeFilter;
    };

    LikedAllScreenModel(Deps deps, Kind kind, Hooks hooks, QObject* parent = nullptr);

    bool artists() const { return kind_ == Kind::artists; }
    QString title() const { return artists() ? QStringLiteral("Liked Artists") : QStringLiteral("Liked Albums"); }
    int count() const { return int(artists() ? shownArtists_.size() : shownAlbums_.size()); }
    bool loading() const;
    bool failed() const;
    QString errorTitle() const
    {
        return artists() ? QStringLiteral("Could Not Load Artists") : QStringLiteral("Could Not Load Albums");
    }
    bool empty() const { return !loading() && !failed() && count() == 0; }
    // The query emptied a list that has items.
    bool noResults() const { return empty() && !query_.isEmpty() && baseCount_ > 0; }
    QString query() const { return query_; }
    QString emptyTitle() const;
    QString emptyMessage() const;
    QString emptyIcon() const;
    LibrarySyncStatusBanner* banner() { return &banner_; }
    QObject* typeFilter() const { return typeFilter_; }
    void setTypeFilter(QObject* filter) { typeFilter_ = filter; }
    // The pull-to-refresh over the grid; set once by the wiring.
    QObject* refreshState() const { return refreshState_; }
    void setRefreshState(QObject* state) { refreshState_ = state; }
    // Completes when the library's refresh has ended.
    QCoro::Task<void> refreshLibrary();

    // The typed text (already normalised for its emptiness).
    Q_INVOKABLE void setQuery(const QString& query);
    // A shown card of the page's kind; empty in the other page mode.
    Q_INVOKABLE tarlo::ArtistCard artistAt(int index) const;
    Q_INVOKABLE tarlo::AlbumCard albumAt(int index) const;
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void clearFilter();
    Q_INVOKABLE void refresh();

signals:
    void contentChanged();

private:
    void rebuild();

    Deps deps_;
    Kind kind_;
    Hooks hooks_;
    LibrarySyncStatusBanner banner_;
    QString query_;
    int baseCount_ = 0;
    QList<AlbumsTableData> shownAlbums_;
    QList<ArtistsTableData> shownArtists_;
    QPointer<QObject> typeFilter_;
    QObject* refreshState_ = nullptr;
};

} // namespace tarlo
