// The Albums page's list work over 10,000 albums: one typed key (filter
// over the keys computed when the list arrived, then the diff into the grid
// model) next to a bare QAbstractListModel reset over a plain filter of the
// same names, the key cleared again, a key typed as the list arrives (while
// the pool folds its keys) next to a bare fold of the same names and artist
// names, filter and reset, a grown page (60 new rows on 9,940) as a diff
// next to a reset, and a new list without every tenth album (a thousand
// scattered gaps) next to a reset. Each figure is measured in turns with its
// floor; figures are milliseconds per operation, lower is better.
#include "bench_ratio.h"
#include "common/app_localizations.h"
#include "features/library/presentation/library_albums_page.h"
#include "utils/search_text.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <cstdio>

namespace tarlo {
namespace {

constexpr int kAlbums = 10000;
constexpr int kRuns = 7;

QList<AlbumsTableData> generatedAlbums(int count)
{
    QList<AlbumsTableData> albums;
    albums.reserve(count);
    for (int i = 0; i < count; ++i) {
        AlbumsTableData album;
        album.id = QStringLiteral("album-%1").arg(i);
        album.name = QStringLiteral("Generated Album Title %1").arg(i);
        album.artistName = QStringLiteral("Artist Name %1").arg(i % 997);
        album.year = 1960 + i % 60;
        albums.append(album);
    }
    return albums;
}

// The floor: a plain model that is reset with whatever it is given.
class BareModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
    QVariant data(const QModelIndex& index, int) const override { return rows_.at(index.row()); }
    void reset(QStringList rows)
    {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }

private:
    QStringList rows_;
};

double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    using namespace tarlo;
    QCoreApplication app(argc, argv);
    const AppLocalizations& texts = lookupAppLocalizations(QStringLiteral("en"));
    const QList<AlbumsTableData> albums = generatedAlbums(kAlbums);

    bench::RatioLine typed;
    bench::RatioLine cleared;
    bench::RatioLine duringFold;
    bench::RatioLine grown;
    for (int run = 0; run < kRuns; ++run) {
        LibraryAlbumsPage page(texts);
        page.setAlbumCount(kAlbums);
        page.setAlbums(albums);
        // A key is typed once the page shows: by then the pool has folded
        // the list's keys and handed them to the page.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        // "1" matches about half the names, "12" a tenth of them.
        const double typedMs = millisecondsOf([&] { page.setQuery(QStringLiteral("12")); });
        // Clearing it brings nine tenths back, in runs between the kept rows.
        const double clearedMs = millisecondsOf([&] { page.setQuery(QString()); });

        BareModel bare;
        QStringList names;
        for (const auto& album : albums)
            names.append(normalizeSearchText(album.name));
        bare.reset(names);
        typed.addPair(typedMs, millisecondsOf([&] {
            QStringList kept;
            for (const QString& name : names) {
                if (name.contains(QStringLiteral("12")))
                    kept.append(name);
            }
            bare.reset(kept);
        }));
        cleared.addPair(clearedMs, millisecondsOf([&] { bare.reset(names); }));

        // A key typed as the list arrives: the pool has only begun on its
        // keys, so the key waits for them or folds them itself.
        LibraryAlbumsPage arriving(texts);
        arriving.setAlbumCount(kAlbums);
        arriving.setAlbums(albums);
        const double duringFoldMs = millisecondsOf([&] { arriving.setQuery(QStringLiteral("12")); });
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        BareModel bareArriving;
        duringFold.addPair(duringFoldMs, millisecondsOf([&] {
            QStringList kept;
            for (const auto& album : albums) {
                const QString name = normalizeSearchText(album.name);
                if (name.contains(QStringLiteral("12"))
                    || normalizeSearchText(album.artistName.value_or(QString())).contains(QStringLiteral("12")))
                    kept.append(name);
            }
            bareArriving.reset(kept);
        }));

        LibraryAlbumsPage paged(texts);
        paged.setAlbumCount(kAlbums);
        paged.setAlbums(albums.mid(0, kAlbums - 60));
        const double grownMs = millisecondsOf([&] { paged.setAlbums(albums); });
        BareModel bareGrown;
        bareGrown.reset(names.mid(0, kAlbums - 60));
        grown.addPair(grownMs, millisecondsOf([&] { bareGrown.reset(names); }));
    }
    typed.print("typed key over 10k albums", "ms");
    cleared.print("typed key cleared over 10k albums", "ms");
    duringFold.print("typed key during the key fold over 10k albums", "ms");
    grown.print("page grown to 10k albums", "ms");
    bench::RatioLine thinned;
    for (int run = 0; run < kRuns; ++run) {
        QList<AlbumsTableData> kept;
        QStringList names;
        for (int i = 0; i < albums.size(); ++i) {
            if (i % 10 != 0) {
                kept.append(albums.at(i));
                names.append(albums.at(i).name);
            }
        }
        LibraryAlbumsPage page(texts);
        page.setAlbumCount(kAlbums);
        page.setAlbums(albums);
        const double thinnedMs = millisecondsOf([&] { page.setAlbums(kept); });
        BareModel bare;
        thinned.addPair(thinnedMs, millisecondsOf([&] { bare.reset(names); }));
    }
    thinned.print("every tenth album gone from 10k", "ms");
    return 0;
}
