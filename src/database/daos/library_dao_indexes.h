#pragma once

// Shared by the derived-index files of LibraryDao: the per-instance refresh
// state, and the single-flight wrapper.

#include "common/completer.h"
#include "common/detached_task.h"
#include "common/on_worker.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"

#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo::library_dao_detail {

struct DerivedIndexState {
    std::optional<Completer<int>> songSearchRefresh;
    std::optional<Completer<int>> albumArtistRefresh;
    std::optional<Completer<int>> genreRefresh;
    // Raised inside every commit that changed songs or song_genre_index.
    qint64 genreSourceGeneration = 0;
    // The source generation seen at the start of the last complete rebuild.
    qint64 indexedGenreGeneration = -1;
    // Songs and the index are watched apart, so that the rebuild's own
    // index writes can be told from the others.
    std::unique_ptr<WatchQuery> genreSongsWatch;
    std::unique_ptr<WatchQuery> genreIndexWatch;
    // Set while a rebuild write of the index runs: its notice is its own.
    bool ownGenreIndexWrite = false;
    // Rows whose stored JSON could not be read, logged once each.
    QSet<QString> reportedMalformedRows;
};

using RefreshSlot = std::optional<Completer<int>> DerivedIndexState::*;

using tarlo::onWorker;

// One refresh at a time per instance: callers share the running one. The
// body's failure goes to onError and counts as 0.
QCoro::Task<int> singleFlight(std::shared_ptr<DerivedIndexState> state, RefreshSlot slot,
                              std::function<QCoro::Task<int>()> start,
                              std::function<void(std::exception_ptr)> onError);

// "<prefix>(<type>): <message>", a line break and the stack: the form the
// refresh warnings take.
QString refreshFailureText(const QString& prefix, const std::exception_ptr& error);
// The error's message alone.
QString errorMessage(const std::exception_ptr& error);

} // namespace tarlo::library_dao_detail
