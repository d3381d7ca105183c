#pragma once

#include "database/daos/library_dao.h"
#include "features/library/presentation/library_page_models.h"
#include "features/library/presentation/library_page_rows.h"
#include "common/pool_fold.h"
#include "providers/library_cells.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <memory>
#include <optional>

namespace tarlo {

class AppLocalizations;

namespace album_sort_enums {
Q_NAMESPACE
enum class AlbumPageSort { recentlyAdded, newest, name, artist, byYear };
Q_ENUM_NS(AlbumPageSort)
} // namespace album_sort_enums
using album_sort_enums::AlbumPageSort;

QString albumPageSortLabel(AlbumPageSort sort);
// "By Year" asks for the newest order where one list is needed.
AlbumSortOrder albumOrderOf(AlbumPageSort sort);

// The empty state of a library page: title, optional message, icon name.
struct LibraryEmptyState {
    QString title;
    QString message;
    QString icon;
};

// View-model of the Albums page. The source lists arrive whole (a page grown
// or a watch re-run) and are filtered here over keys computed once per
// album; the grid and the year list take the result as a diff by id.
class LibraryAlbumsPage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* gridModel READ gridModel CONSTANT)
    Q_PROPERTY(QObject* yearModel READ yearModel CONSTANT)
    Q_PROPERTY(int sort READ sortValue NOTIFY sortChanged)
    Q_PROPERTY(QStringList sortLabels READ sortLabels CONSTANT)
    Q_PROPERTY(QString footerText READ footerText NOTIFY contentChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY contentChanged)
    // No list has arrived yet for the current view (placeholders show).
    Q_PROPERTY(bool loading READ loading NOTIFY contentChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY contentChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY contentChanged)
    Q_PROPERTY(bool showAllAvailable READ showAllAvailable NOTIFY contentChanged)
    Q_PROPERTY(QStringList railLabels READ railLabels NOTIFY contentChanged)
    Q_PROPERTY(QString selectedYearLabel READ selectedYearLabel NOTIFY selectedYearLabelChanged)
public:
    static constexpr int kPageSize = 60;
    static constexpr int kWantedReportSize = 24;

    explicit LibraryAlbumsPage(const AppLocalizations& texts, QObject* parent = nullptr);
    ~LibraryAlbumsPage() override;

    AlbumGridModel* grid() { return &grid_; }
    const AlbumGridModel* grid() const { return &grid_; }
    YearRowsModel* years() { return &years_; }
    QObject* gridModel() { return &grid_; }
    QObject* yearModel() { return &years_; }

    // ---- inputs ----
    // The list of the current source (paged, or whole while a filter is on).
    void setAlbums(QList<AlbumsTableData> albums);
    void setAlbumCount(std::optional<qint64> count);
    // The album source failed to read; shown only while no list has come.
    void setSourceFailed(bool failed);
    void setYearSections(QList<AlbumYearSection> sections);
    void setQuery(const QString& effectiveQuery);
    void setDownloadedOnly(bool on);
    // None while the downloaded ids are not known yet: then nothing passes.
    void setDownloadedAlbumIds(std::optional<QSet<QString>> ids);
    Q_INVOKABLE void setSort(int sort);

    // ---- what the page asks of its source ----
    AlbumPageSort sort() const { return sort_; }
    int sortValue() const { return int(sort_); }
    QStringList sortLabels() const;
    bool filterActive() const { return downloadedOnly_ || !normalizedQuery_.isEmpty(); }
    // Whole sorted list while filtering, else the first limit albums.
    bool wantsWholeList() const { return filterActive(); }
    int requestedLimit() const { return pagesLoaded_ * kPageSize; }
    int pagesLoaded() const { return pagesLoaded_; }

    // The grid came near its end (less than a viewport left below).
    Q_INVOKABLE void onNearEnd();

    // ---- outputs ----
    qint64 total() const;
    bool morePages() const;
    QString footerText() const;
    bool empty() const { return grid_.rowCount() == 0; }
    bool loading() const { return sort_ == AlbumPageSort::byYear ? !yearsReceived_ : !received_ && !failed(); }
    bool failed() const { return sort_ != AlbumPageSort::byYear && sourceFailed_ && !received_; }
    LibraryEmptyState emptyState() const;
    QString emptyTitle() const { return emptyState().title; }
    QString emptyMessage() const { return emptyState().message; }
    QString emptyIcon() const { return emptyState().icon; }
    bool showAllAvailable() const { return filterActive(); }
    QStringList railLabels() const { return yearItems_.railLabels(); }
    QString selectedYearLabel() const { return selectedYearLabel_.value_or(QString()); }
    const YearListItems& yearItems() const { return yearItems_; }

    // The year rail chose a label: the row to jump to, if any.
    Q_INVOKABLE int scrollToYearDecade(const QString& label);
    // The top visible row of the year list changed.
    Q_INVOKABLE void onYearTopIndexChanged(int index, bool railDragging);
    int yearTopIndex() const { return yearTopIndex_; }
    // Where a year list made again starts: the last top row, within the rows.
    Q_INVOKABLE int yearStartIndex() const
    {
        return yearItems_.items.isEmpty() ? 0 : std::clamp(yearTopIndex_, 0, int(yearItems_.items.size()) - 1);
    }

signals:
    void sortChanged();
    void contentChanged();
    // The grid's shown albums changed (rows went, came, moved or changed):
    // its cards read their album again.
    void cardsChanged();
    void selectedYearLabelChanged();
    // The source has to be asked again (new limit, order or whole list).
    void sourceChanged();
    // The view should jump to the top (a new sort).
    void scrollToTopRequested();
    // The first albums the grid shows changed: worth fetching first. Sent
    // on the next turn of the event loop, never while the view builds.
    void albumsWanted(const QStringList& albumIds);

private:
    // An album's search key and the texts it was made of.
    struct CachedKey {
        QString name;
        std::optional<QString> artistName;
        SearchKey key;
    };
    using KeyCache = QHash<QString, CachedKey>;
    struct FoldedKeys {
        QList<SearchKey> keys;
        KeyCache cache;
    };
    static const SearchKey& searchKeyIn(KeyCache& cache, const AlbumsTableData& album);
    // The keys of the albums, from and into the cache; the whole catalogue
    // drops the keys of albums gone from it.
    static FoldedKeys foldKeys(const QList<AlbumsTableData>& albums, KeyCache cache, bool wholeCatalogue);
    using PendingKeys = PoolFold<FoldedKeys>;
    // The keys of one received list: folded on a pool thread as it arrives,
    // since only a typed filter reads them.
    struct ListKeys {
        std::shared_ptr<PendingKeys> pending;
        // keys_'s revision when the pool's fold began from it.
        quint64 baseRevision = 0;
        std::optional<QList<SearchKey>> keys;
        // The list is the whole catalogue (see foldKeys).
        bool wholeCatalogue = false;
        void drop();
    };
    const QList<SearchKey>& keysOf(ListKeys& list, const QList<AlbumsTableData>& albums);
    // A fold of the pool is done: its keys join the list and the cache.
    void takeFoldedKeys(const PendingKeys* pending);
    void refilter();
    void rebuildYears();
    void resetPaging();
    bool passes(qsizetype row, const QList<SearchKey>* keys) const;
    void reportWanted();

    const AppLocalizations& texts_;
    AlbumGridModel grid_;
    YearRowsModel years_;
    QList<AlbumsTableData> source_;
    // The key of each row of source_.
    ListKeys sourceKeys_;
    // The list before source_ and its keys: the pages and the whole list
    // take turns as the filter goes on and off, each published again as it is.
    QList<AlbumsTableData> previousSource_;
    ListKeys previousKeys_;
    // Keys by album id across lists: a grown page, a watch re-run and the
    // switch between the pages and the whole list find most of them here.
    KeyCache keys_;
    // Counts changes of keys_: a fold that began from an older one does not
    // replace it.
    quint64 keysRevision_ = 0;
    // Lists received; a source asked again may answer at once.
    quint64 listsReceived_ = 0;
    bool received_ = false;
    bool sourceFailed_ = false;
    bool yearsReceived_ = false;
    std::optional<qint64> albumCount_;
    QList<AlbumYearSection> yearSections_;
    QList<QList<SearchKey>> yearKeys_;
    YearListItems yearItems_;
    QString query_;
    QString normalizedQuery_;
    bool downloadedOnly_ = false;
    std::optional<QSet<QString>> downloadedIds_;
    AlbumPageSort sort_ = AlbumPageSort::recentlyAdded;
    int pagesLoaded_ = 1;
    std::optional<QString> selectedYearLabel_;
    int yearTopIndex_ = 0;
    // The ids of the first shown albums at the last wanted report.
    QString albumPrefetchSignature_;
};

} // namespace tarlo
