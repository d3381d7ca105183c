/*
 * Feeds the album grid and the year list from lists handed in by a source, and asks that source
 * again through sourceChanged when the limit, order or extent it needs has changed. A received
 * list goes through setAlbums to refilter, which passes the grid the full list plus the row
 * numbers to show; year sections go through setYearSections to rebuildYears. Both filter over
 * search keys kept by album id in keys_, which pool folds and the page's own thread both extend,
 * with keysRevision_ telling whether a fold began from the current cache. Filtering switches the
 * page from paged lists to the whole list, so the list before the current one is kept with its
 * keys.
 */
#include "features/library/presentation/library_albums_page.h"

#include "common/app_localizations.h"
#include "providers/library_cells.h"
#include "utils/search_text.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tarlo {

QString albumPageSortLabel(AlbumPageSort sort)
{
    switch (sort) {
    case AlbumPageSort::recentlyAdded: return QStringLiteral("Recently Added");
    case AlbumPageSort::newest: return QStringLiteral("Newest (Year)");
    case AlbumPageSort::name: return QStringLiteral("Name");
    case AlbumPageSort::artist: return QStringLiteral("Artist");
    case AlbumPageSort::byYear: return QStringLiteral("By Year");
    }
    // Reached only by a value outside the enum, such as a bad cast; the switch has no default, so
    // a compiler can warn about a sort left out.
    return {};
}

AlbumSortOrder albumOrderOf(AlbumPageSort sort)
{
    switch (sort) {
    case AlbumPageSort::recentlyAdded: return AlbumSortOrder::recentlyAdded;
    case AlbumPageSort::name: return AlbumSortOrder::name;
    case AlbumPageSort::artist: return AlbumSortOrder::artist;
    case AlbumPageSort::newest:
    case AlbumPageSort::byYear: return AlbumSortOrder::newest;
    }
    return AlbumSortOrder::recentlyAdded;
}

// The page keeps a reference to texts, which must outlive it. Both models are members as well as
// children of the page: they are destroyed before the QObject base and leave its child list then,
// so they are not deleted twice.
LibraryAlbumsPage::LibraryAlbumsPage(const AppLocalizations& texts, QObject* parent)
    : QObject(parent), texts_(texts), grid_(this), years_(this)
{
}

LibraryAlbumsPage::~LibraryAlbumsPage()
{
    sourceKeys_.drop();
    previousKeys_.drop();
}

QStringList LibraryAlbumsPage::sortLabels() const
{
    QStringList labels;
    // Same order as the enum, so a label's position is the value setSort takes: "Artist" is at 3,
    // and AlbumPageSort::artist is 3.
    for (const auto sort : {AlbumPageSort::recentlyAdded, AlbumPageSort::newest, AlbumPageSort::name,
                            AlbumPageSort::artist, AlbumPageSort::byYear})
        labels.append(albumPageSortLabel(sort));
    return labels;
}

// The key is folded again only when the name or artist differs from the texts it was made of. The
// reference points into the cache and may dangle after the next insert, so callers copy the key at
// once.
const SearchKey& LibraryAlbumsPage::searchKeyIn(KeyCache& cache, const AlbumsTableData& album)
{
    auto found = cache.find(album.id);
    if (found == cache.end())
        found = cache.insert(album.id, CachedKey{album.name, album.artistName, albumSearchKey(album)});
    else if (found->name != album.name || found->artistName != album.artistName)
        *found = CachedKey{album.name, album.artistName, albumSearchKey(album)};
    return found->key;
}

// Works on its arguments alone and touches no member, which lets it run on a pool thread as well
// as in keysOf. The keys come out in the order of albums, one for each row.
LibraryAlbumsPage::FoldedKeys LibraryAlbumsPage::foldKeys(const QList<AlbumsTableData>& albums, KeyCache cache,
                                                         bool wholeCatalogue)
{
    FoldedKeys folded;
    cache.reserve(albums.size());
    folded.keys.reserve(albums.size());
    for (const AlbumsTableData& album : albums)
        folded.keys.append(searchKeyIn(cache, album));
    // The loop above put every album in the cache, so a larger cache must hold ids that are gone:
    // with 1000 entries and 990 distinct albums, 10 are left behind here. A paged list must not do
    // this, since it would lose the keys of albums beyond its pages.
    if (wholeCatalogue && cache.size() > albums.size()) {
        KeyCache kept;
        kept.reserve(albums.size());
        for (const AlbumsTableData& album : albums)
            kept.insert(album.id, cache.value(album.id));
        cache = std::move(kept);
    }
    folded.cache = std::move(cache);
    return folded;
}

void LibraryAlbumsPage::ListKeys::drop()
{
    if (pending) {
        // Keys nobody will read: not folded when the pool has not started.
        pending->drop();
    }
    pending.reset();
    keys.reset();
    wholeCatalogue = false;
}

// Runs from a queued call, so the list may have been dropped, moved to previousKeys_ or already
// folded by keysOf. Matching by pointer finds where it is now, or ignores it. The queued call
// holds the fold, so no newer one can have the same address.
void LibraryAlbumsPage::takeFoldedKeys(const PendingKeys* pending)
{
    if (sourceKeys_.pending.get() == pending)
        keysOf(sourceKeys_, source_);
    else if (previousKeys_.pending.get() == pending)
        keysOf(previousKeys_, previousSource_);
}

const QList<SearchKey>& LibraryAlbumsPage::keysOf(ListKeys& list, const QList<AlbumsTableData>& albums)
{
    if (list.keys)
        return *list.keys;
    FoldedKeys folded;
    // A pool result is used if there is one; otherwise the keys are folded here, on the caller's
    // thread.
    if (std::optional<FoldedKeys> pooled = list.pending ? list.pending->take() : std::nullopt) {
        folded = std::move(*pooled);
        // The keys still fit their list, but the fold's cache lacks what came since. Begun at
        // revision 3 with keysRevision_ now 4, it gives its keys and its cache is let go.
        if (list.baseRevision != keysRevision_)
            folded.cache = keys_; // keys_ changed meanwhile: it stays as it is
    } else {
        // The cache is moved out rather than copied, so the fold can add to it without detaching a
        // shared hash; it comes back just below.
        folded = foldKeys(albums, std::exchange(keys_, {}), list.wholeCatalogue);
    }
    keys_ = std::move(folded.cache);
    ++keysRevision_;
    list.pending.reset();
    list.keys = std::move(folded.keys);
    return *list.keys;
}

void LibraryAlbumsPage::setAlbums(QList<AlbumsTableData> albums)
{
    // A list sharing its data with source_ is the same list, so its keys and any running fold are
    // kept. The counters and refilter below still run, as an answer has arrived.
    if (!albums.isSharedWith(source_)) {
        ListKeys keys;
        // Going from pages to the whole list and back brings the first list again; its keys are
        // taken over, even when still being folded.
        if (albums.isSharedWith(previousSource_)) {
            keys = std::exchange(previousKeys_, {});
        } else if (albums.isEmpty()) {
            keys.keys.emplace();
        } else {
            keys.wholeCatalogue = wantsWholeList();
            // A typed filter reads them at once: folded here then.
            if (normalizedQuery_.isEmpty()) {
                // The page takes the keys once folded, so that the next list
                // finds them by id.
                auto fold = [albums, cache = keys_, whole = keys.wholeCatalogue]() mutable {
                    return foldKeys(albums, std::move(cache), whole);
                };
                auto folded = [this](const std::shared_ptr<PendingKeys>& pending) {
                    QMetaObject::invokeMethod(this, [this, pending] { takeFoldedKeys(pending.get()); },
                                              Qt::QueuedConnection);
                };
                keys.pending = PendingKeys::start(std::move(fold), std::move(folded));
                keys.baseRevision = keysRevision_;
            }
        }
        previousKeys_.drop();
        // The keys must move together with their list, as keys are read by row number.
        previousSource_ = std::exchange(source_, std::move(albums));
        previousKeys_ = std::exchange(sourceKeys_, std::move(keys));
    }
    received_ = true;
    ++listsReceived_;
    refilter();
}

void LibraryAlbumsPage::setAlbumCount(std::optional<qint64> count)
{
    albumCount_ = count;
    emit contentChanged();
}

void LibraryAlbumsPage::setSourceFailed(bool failed)
{
    if (failed == sourceFailed_)
        return;
    sourceFailed_ = failed;
    emit contentChanged();
}

void LibraryAlbumsPage::setYearSections(QList<AlbumYearSection> sections)
{
    // yearKeys_ runs parallel to sections: entry [s][a] is the key of album a in section s. Both
    // are replaced together, before rebuildYears reads them.
    yearKeys_.clear();
    yearKeys_.reserve(sections.size());
    for (const auto& section : sections) {
        QList<SearchKey> keys;
        keys.reserve(section.albums.size());
        for (const auto& album : section.albums)
            keys.append(searchKeyIn(keys_, album));
        yearKeys_.append(std::move(keys));
    }
    // Makes a fold already under way keep its cache to itself, so the keys added here are not
    // overwritten.
    ++keysRevision_;
    yearSections_ = std::move(sections);
    yearsReceived_ = true;
    rebuildYears();
}

void LibraryAlbumsPage::setQuery(const QString& effectiveQuery)
{
    const QString normalized = normalizeSearchText(effectiveQuery);
    // The raw text counts too, because emptyState shows it in the title even when the normalized
    // form is unchanged.
    if (effectiveQuery == query_ && normalized == normalizedQuery_)
        return;
    const bool wasFiltering = filterActive();
    query_ = effectiveQuery;
    normalizedQuery_ = normalized;
    // A source asked again may answer at once (a list it holds): then the
    // grid filters that list only, not the one it replaces first.
    const quint64 received = listsReceived_;
    // Only turning filtering on or off changes what the source must give. From "a" to "ab" the
    // whole list is already wanted, so the list at hand is just filtered again.
    if (wasFiltering != filterActive())
        emit sourceChanged();
    if (listsReceived_ == received)
        refilter();
    rebuildYears();
}

void LibraryAlbumsPage::setDownloadedOnly(bool on)
{
    if (on == downloadedOnly_)
        return;
    downloadedOnly_ = on;
    // After three pages the limit is 180; it goes back to 60, so the paged list starts over when
    // the filter goes off.
    resetPaging();
    refilter();
    emit sourceChanged();
}

void LibraryAlbumsPage::setDownloadedAlbumIds(std::optional<QSet<QString>> ids)
{
    downloadedIds_ = std::move(ids);
    if (downloadedOnly_)
        refilter();
}

void LibraryAlbumsPage::setSort(int sort)
{
    // The value comes in as a plain int, so it is checked before the cast. byYear must stay the
    // last enumerator for this bound to hold.
    if (sort < 0 || sort > int(AlbumPageSort::byYear))
        return;
    sort_ = AlbumPageSort(sort);
    resetPaging();
    // The old order's rows are no use in the new one.
    source_.clear();
    // Only the per-row keys go. keys_ stays, so the same albums in another order find theirs by
    // id.
    sourceKeys_.drop();
    previousSource_.clear();
    previousKeys_.drop();
    // With the received flags cleared, loading() holds until the new view's list or year sections
    // arrive.
    received_ = false;
    sourceFailed_ = false;
    yearsReceived_ = false;
    if (grid_.setAlbums({}, {}))
        emit cardsChanged();
    emit sortChanged();
    emit sourceChanged();
    emit scrollToTopRequested();
    emit contentChanged();
}

void LibraryAlbumsPage::resetPaging() { pagesLoaded_ = 1; }

bool LibraryAlbumsPage::passes(qsizetype row, const QList<SearchKey>* keys) const
{
    // Unknown ids and an id not among them both hide the row.
    if (downloadedOnly_ && !(downloadedIds_ && downloadedIds_->contains(source_.at(row).id)))
        return false;
    return !keys || keys->at(row).matches(normalizedQuery_);
}

void LibraryAlbumsPage::refilter()
{
    // Keys only for a typed filter: without one the list shows before they
    // are folded.
    const QList<SearchKey>* keys = normalizedQuery_.isEmpty() ? nullptr : &keysOf(sourceKeys_, source_);
    QList<int> shown;
    shown.reserve(source_.size());
    for (qsizetype row = 0; row < source_.size(); ++row) {
        if (passes(row, keys))
            shown.append(int(row));
    }
    // The grid gets the whole list and row numbers into it, so shown must be built from this same
    // source_.
    const bool changed = grid_.setAlbums(source_, shown);
    reportWanted();
    if (changed)
        emit cardsChanged();
    emit contentChanged();
}

void LibraryAlbumsPage::reportWanted()
{
    if (sort_ == AlbumPageSort::byYear || grid_.rowCount() == 0)
        return;
    QStringList ids;
    for (int row = 0; row < grid_.rowCount() && row < kWantedReportSize; ++row) {
        const QString& id = grid_.albumAt(row)->id;
        if (!id.isEmpty())
            ids.append(id);
    }
    const QString signature = ids.join(QLatin1Char('|'));
    // Only the first 24 rows count: a change at row 30 sends nothing, and neither does the same
    // list filtered again.
    if (signature == albumPrefetchSignature_)
        return;
    albumPrefetchSignature_ = signature;
    QTimer::singleShot(0, this, [this, ids] { emit albumsWanted(ids); });
}

void LibraryAlbumsPage::rebuildYears()
{
    QList<AlbumYearSection> kept;
    kept.reserve(yearSections_.size());
    for (qsizetype s = 0; s < yearSections_.size(); ++s) {
        AlbumYearSection section = yearSections_.at(s);
        if (!normalizedQuery_.isEmpty()) {
            QList<AlbumsTableData> matching;
            for (qsizetype a = 0; a < section.albums.size(); ++a) {
                if (yearKeys_.at(s).at(a).matches(normalizedQuery_))
                    matching.append(section.albums.at(a));
            }
            // A section without a match is left out entirely, so its heading does not stand over
            // nothing.
            if (matching.isEmpty())
                continue;
            section.albums = std::move(matching);
        }
        kept.append(std::move(section));
    }
    yearItems_ = buildYearListItems(kept);
    years_.setItems(yearItems_.items);
    // The label stays while it is still a decade, else the first decade
    // (none without any).
    std::optional<QString> selected = selectedYearLabel_;
    if (!selected || !yearItems_.targetOf(*selected)) {
        const QStringList labels = yearItems_.railLabels();
        selected = labels.isEmpty() ? std::nullopt : std::optional<QString>(labels.first());
    }
    if (selected != selectedYearLabel_) {
        selectedYearLabel_ = selected;
        emit selectedYearLabelChanged();
    }
    emit contentChanged();
}

void LibraryAlbumsPage::onNearEnd()
{
    if (sort_ == AlbumPageSort::byYear || filterActive() || !received_ || !albumCount_)
        return;
    const qsizetype received = source_.size();
    // Fewer albums than the limit means the last request is still unanswered, so repeated calls do
    // not pile up pages. With 120 of 300 received at a limit of 120, the limit becomes 180; with
    // 300 of 300 nothing more is asked.
    if (received < requestedLimit() || received >= *albumCount_)
        return;
    ++pagesLoaded_;
    emit sourceChanged();
}

qint64 LibraryAlbumsPage::total() const
{
    if (filterActive())
        return grid_.rowCount();
    // Without a count the loaded size stands in, so morePages() is false and no footer shows.
    return albumCount_.value_or(source_.size());
}

bool LibraryAlbumsPage::morePages() const { return !filterActive() && source_.size() < total(); }

QString LibraryAlbumsPage::footerText() const
{
    if (sort_ == AlbumPageSort::byYear || !morePages())
        return {};
    return texts_.loadedOfAlbums(source_.size(), total());
}

LibraryEmptyState LibraryAlbumsPage::emptyState() const
{
    if (sort_ == AlbumPageSort::byYear) {
        if (!normalizedQuery_.isEmpty())
            return {texts_.noResultsFor(query_), QStringLiteral("Try a different search"), QStringLiteral("search_off")};
        return {QStringLiteral("No Albums with Year Data"),
                QStringLiteral("Sync more metadata or change filters to browse by year."), QStringLiteral("calendar_today")};
    }
    // The typed query is tested before the downloaded filter, so with both on the message names
    // the search.
    if (!normalizedQuery_.isEmpty())
        return {texts_.noResultsFor(query_), {}, QStringLiteral("search_off")};
    if (downloadedOnly_)
        return {QStringLiteral("No Downloaded Content"), QStringLiteral("Download albums or tracks to see them here."),
                QStringLiteral("download_done")};
    return {QStringLiteral("No Albums Found"), QStringLiteral("Run a sync to populate your library."),
            QStringLiteral("album")};
}

int LibraryAlbumsPage::scrollToYearDecade(const QString& label)
{
    if (selectedYearLabel_ != label) {
        selectedYearLabel_ = label;
        emit selectedYearLabelChanged();
    }
    // Gives -1 when the label has no row. The label is selected even then, until rebuildYears
    // finds no target for it and picks another.
    return yearItems_.targetOf(label).value_or(-1);
}

void LibraryAlbumsPage::onYearTopIndexChanged(int index, bool railDragging)
{
    if (yearItems_.items.isEmpty())
        return;
    // Kept within the rows, as the index may come from a longer list: 14 with 10 items becomes 9.
    yearTopIndex_ = std::clamp(index, 0, int(yearItems_.items.size()) - 1);
    // During a drag the rail sets the label through its own choice; following the rows as well
    // would change it under the finger. The top row is still remembered for yearStartIndex().
    if (railDragging)
        return;
    const auto label = decadeLabelAbove(yearItems_, yearTopIndex_);
    if (label && label != selectedYearLabel_) {
        selectedYearLabel_ = label;
        emit selectedYearLabelChanged();
    }
}

} // namespace tarlo
