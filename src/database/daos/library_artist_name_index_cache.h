#pragma once

#include "common/completer.h"
#include "database/tables/artists_table.h"
#include "utils/metadata_normalization.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace tarlo {

class TarloDatabase;
class WatchQuery;

using ArtistNameIndex = LibraryArtistNameIndex<ArtistsTableData>;
using ArtistNameIndexPtr = std::shared_ptr<const ArtistNameIndex>;

// Of two artist rows with the same title key: the one not external, else
// the one with more albums (none counts as 0), else the smaller id.
bool isPreferredArtistRow(const ArtistsTableData& row, const ArtistsTableData& current);

// The index over these rows, in their order. The keys of more than 64
// names are computed on a pool thread, which gets the names and gives the
// keys back and shares nothing else.
QCoro::Task<ArtistNameIndexPtr> buildLibraryArtistNameIndex(QList<ArtistsTableData> rows);

// One index of the library's artists, kept until the artists table changes.
// Callers of current() share one build per generation; a failed build
// reaches them all and is not kept. A caller holding an older index keeps
// using it: an index never changes once built.
class LibraryArtistNameIndexCache {
public:
    using Loader = std::function<QCoro::Task<QList<ArtistsTableData>>()>;

    static constexpr int kNamesOnCallingThread = 64;

    // With a database, every announced change of its artists table
    // invalidates the index.
    explicit LibraryArtistNameIndexCache(Loader loader, TarloDatabase* database = nullptr);
    ~LibraryArtistNameIndexCache();
    LibraryArtistNameIndexCache(const LibraryArtistNameIndexCache&) = delete;
    LibraryArtistNameIndexCache& operator=(const LibraryArtistNameIndexCache&) = delete;

    QCoro::Task<ArtistNameIndexPtr> current();
    // Gives the generation before the increment.
    qint64 invalidate();
    qint64 generation() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<WatchQuery> artistsWatch_;
};

} // namespace tarlo
