/*
 * Finds the Deezer id of a library artist. An id already contained in the library id is returned
 * at once; otherwise callers with the same key share one running lookup, which tries the cache and
 * then searches by name. Where the name alone does not settle it, the candidates' albums are
 * compared with the titles from the caller's loader. Conclusive answers are cached, including "no
 * such artist"; an answer that rests on a failed album list is returned but not stored. The
 * in-flight map ties this together, and its entry must be gone before waiters resume.
 */
#include "features/integrations/data/deezer_artist_resolver.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_dao.h"
#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

// The stored exception is rethrown to learn its type, so the pointer must not be null. Among HTTP
// errors only the cancel kind counts.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExternalHttpException& http) {
        return http.kind() == ExternalHttpException::Kind::cancel;
    } catch (const OperationCancelledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The loader is taken by value: a loader that is a coroutine lambda keeps its captures in the
// function object, which must live until the titles arrive. Titles without a key are dropped, and
// titles with equal keys count once.
QCoro::Task<QSet<QString>> albumTitleKeys(DeezerArtistResolver::AlbumTitleLoader loader)
{
    QCoro::Task<QStringList> pending = loader();
    const QStringList titles = co_await std::move(pending);
    QSet<QString> keys;
    for (const QString& title : titles) {
        const QString key = titleMatchKey(title);
        if (!key.isEmpty()) {
            keys.insert(key);
        }
    }
    co_return keys;
}

} // namespace

// Client and cache are held by reference and must outlive the resolver. The scope becomes part of
// each cache key, which keeps the answers of different accounts apart.
DeezerArtistResolver::DeezerArtistResolver(DeezerApiClient& client, OutsideServiceCache& cache, QString accountScope,
                                           DebugSink debug)
    : client_(client)
    , cache_(cache)
    , accountScope_(accountScope.isEmpty() ? QStringLiteral("signed-out") : std::move(accountScope))
    , debug_(debug ? std::move(debug) : DebugSink([](const QString& line) { AppLogger::debug(line); }))
{
}

// Most fans first, an unknown count read as 0. The stable sort leaves ties in the order of the
// search results: 10, none, 10, 25 becomes 25, 10, 10, none.
void DeezerArtistResolver::sortByRank(QList<DeezerArtist>& artists)
{
    std::stable_sort(artists.begin(), artists.end(), [](const DeezerArtist& a, const DeezerArtist& b) {
        return a.fanCount.value_or(0) > b.fanCount.value_or(0);
    });
}

// Encoding the parts as a JSON array keeps their borders: "a b" with "c" and "a" with "b c" give
// different keys, which plain joining with a space would not.
QString DeezerArtistResolver::lookupKey(const QString& libraryArtistId, const QString& nameKey) const
{
    return dumpOrderedJson(OrderedJson::array({accountScope_.toStdString(), libraryArtistId.trimmed().toStdString(),
                                               nameKey.toStdString()}));
}

// Only the id is passed on, so a caller who must know whether it is conclusive needs
// resolveArtist().
QCoro::Task<std::optional<qint64>> DeezerArtistResolver::resolveArtistId(QString libraryArtistId,
                                                                         CancellationToken cancelToken,
                                                                         QString artistName, AlbumTitleLoader loader,
                                                                         bool background, bool retryQuota)
{
    QCoro::Task<DeezerArtistResolution> pending =
        resolveArtist(libraryArtistId, background, cancelToken, artistName, loader, retryQuota);
    const DeezerArtistResolution resolution = co_await std::move(pending);
    co_return resolution.id;
}

Completer<DeezerArtistResolution> DeezerArtistResolver::startLookup(const QString& key, const QString& nameKey,
                                                                    const QString& artistName,
                                                                    const AlbumTitleLoader& loader, bool background,
                                                                    bool retryQuota,
                                                                    const CancellationToken& cancelToken)
{
    // The entry goes into the map before the work starts. A QCoro task runs at once up to its
    // first suspension, so a cache hit can finish within this call; inserted afterwards, its entry
    // would never be removed.
    Completer<DeezerArtistResolution> completer;
    inFlight_.insert(key, completer);
    // The lookup leaves the in-flight map the moment it ends, before anyone
    // waiting for it resumes, so a caller handed a failure never finds it again.
    [](DeezerArtistResolver* self, QCoro::Task<DeezerArtistResolution> work, QString key,
       Completer<DeezerArtistResolution> out) -> QCoro::Task<void> {
        // All state comes in as parameters, which live in the coroutine's frame; lambda captures
        // would die with the temporary lambda at the end of the statement.
        std::optional<DeezerArtistResolution> result;
        std::exception_ptr error;
        try {
            result = co_await std::move(work);
        } catch (...) {
            error = std::current_exception();
        }
        const auto held = self->inFlight_.constFind(key);
        // The entry may belong to someone else by now. When a shared lookup is cancelled, two
        // waiters can each start their own under the same key, the second replacing the first; the
        // first must not remove the second's entry when it ends.
        if (held != self->inFlight_.constEnd() && *held == out) {
            self->inFlight_.erase(held);
        }
        if (error) {
            out.completeError(error);
        } else {
            out.complete(*result);
        }
    }(this, lookup(key, nameKey, artistName, loader, background, retryQuota, cancelToken), key, completer);
    return completer;
}

QCoro::Task<DeezerArtistResolution> DeezerArtistResolver::resolveArtist(QString libraryArtistId, bool background,
                                                                        CancellationToken cancelToken,
                                                                        QString artistName, AlbumTitleLoader loader,
                                                                        bool retryQuota)
{
    static const QRegularExpression libraryForm(QStringLiteral("^ext-deezer-artist-(\\d+)$"));
    const QRegularExpressionMatch direct = libraryForm.match(libraryArtistId.trimmed().toLower());
    if (direct.hasMatch()) {
        bool ok = false;
        const qint64 id = direct.captured(1).toLongLong(&ok);
        // "ext-deezer-artist-27" gives 27 without cache or network. Digits too large for 64 bits
        // fail the conversion and fall through to the search by name.
        if (ok) {
            co_return DeezerArtistResolution{true, id};
        }
    }
    const QString nameKey = titleMatchKey(artistName);
    // Without a name key no candidate could be compared, so the answer is a conclusive none.
    if (nameKey.isEmpty()) {
        co_return DeezerArtistResolution{true, std::nullopt};
    }
    const QString key = lookupKey(libraryArtistId, nameKey);
    if (const auto held = inFlight_.constFind(key); held != inFlight_.constEnd()) {
        // Copied out of the map, because the entry is erased before this waiter resumes. A joiner
        // gets the result of the first caller's lookup; its own loader, options and token play no
        // part in it.
        const Completer<DeezerArtistResolution> shared = *held;
        std::exception_ptr error;
        try {
            QCoro::Task<DeezerArtistResolution> waiting = shared.wait();
            const DeezerArtistResolution resolution = co_await std::move(waiting);
            co_return resolution;
        } catch (...) {
            // Kept for after the handler, since co_await is not allowed inside a catch block and
            // the fallback below needs it.
            error = std::current_exception();
        }
        // The caller who started it gave up: this one asks on its own.
        if (!isCancellation(error) || cancelToken.isCancelled()) {
            // Other failures reach every waiter unchanged, and so does a cancellation if this
            // caller's own token is cancelled too.
            std::rethrow_exception(error);
        }
    }
    const Completer<DeezerArtistResolution> mine =
        startLookup(key, nameKey, artistName, loader, background, retryQuota, cancelToken);
    QCoro::Task<DeezerArtistResolution> waiting = mine.wait();
    const DeezerArtistResolution resolution = co_await std::move(waiting);
    co_return resolution;
}

QCoro::Task<DeezerArtistResolution> DeezerArtistResolver::lookup(QString key, QString nameKey, QString artistName,
                                                                 AlbumTitleLoader loader, bool background,
                                                                 bool retryQuota, CancellationToken cancelToken)
{
    if (const auto hit = cache_.read(kNamespace, key); hit && hit->value.is_object()) {
        const OrderedJson& value = hit->value;
        const auto idMember = value.find("id");
        std::optional<qint64> id;
        if (idMember != value.end() && idMember->is_number()) {
            id = idMember->is_number_integer() ? idMember->get<qint64>() : qint64(idMember->get<double>());
        }
        const auto version = value.find("v");
        // A stored id is accepted whatever its version, but a stored "none" only with version 2.
        // So {"id": null} leads to a new search, while {"id": null, "v": 2} ends here without an
        // id.
        if (id || (version != value.end() && *version == 2)) {
            co_return DeezerArtistResolution{true, id};
        }
    }

    QCoro::Task<QList<DeezerArtist>> searching =
        client_.searchArtists(artistName, DeezerCallOptions{background, retryQuota, cancelToken});
    const QList<DeezerArtist> results = co_await std::move(searching);
    QList<DeezerArtist> exact;
    for (const DeezerArtist& candidate : results) {
        if (titleMatchKey(candidate.name) == nameKey) {
            exact.append(candidate);
        }
    }
    sortByRank(exact);

    // This stands if nothing below replaces it: no candidate at all is a conclusive none.
    DeezerArtistResolution resolution{true, std::nullopt};
    if (exact.isEmpty()) {
        QList<DeezerArtist> fuzzy;
        for (const DeezerArtist& candidate : results) {
            if (namesMatch(candidate.name, artistName, true)) {
                fuzzy.append(candidate);
            }
        }
        // A loose name match alone never yields an id. Without a loader or any library titles the
        // answer stays none.
        if (!fuzzy.isEmpty() && loader) {
            QCoro::Task<QSet<QString>> loading = albumTitleKeys(loader);
            const QSet<QString> library = co_await std::move(loading);
            if (!library.isEmpty()) {
                sortByRank(fuzzy);
                // The minimum of 1 demands at least one album in common before a loosely matching
                // artist is accepted.
                QCoro::Task<Overlap> comparing = bestAlbumOverlap(fuzzy, library, 1, background, cancelToken);
                const Overlap overlap = co_await std::move(comparing);
                resolution = {overlap.conclusive, overlap.best ? std::optional<qint64>(overlap.best->id) : std::nullopt};
            }
        }
    } else if (exact.size() == 1 || !loader) {
        // With a single exact match, or nothing to compare by, the one with the most fans wins.
        resolution = {true, exact.first().id};
    } else {
        QCoro::Task<QSet<QString>> loading = albumTitleKeys(loader);
        const QSet<QString> library = co_await std::move(loading);
        if (library.isEmpty()) {
            resolution = {true, exact.first().id};
        } else {
            // With a minimum of 0 even a candidate without common albums can win, so best is empty
            // only when an album list failed. The top-ranked match is then returned, marked not
            // conclusive.
            QCoro::Task<Overlap> comparing = bestAlbumOverlap(exact, library, 0, background, cancelToken);
            const Overlap overlap = co_await std::move(comparing);
            resolution = {overlap.conclusive, overlap.best ? overlap.best->id : exact.first().id};
        }
    }

    // An id is kept for 2592000 s (30 days), a none for 604800 s (7 days), so an artist who
    // appears on the service later is found sooner.
    if (resolution.conclusive) {
        OrderedJson value = OrderedJson::object();
        value["id"] = resolution.id ? OrderedJson(*resolution.id) : OrderedJson(nullptr);
        value["v"] = 2;
        cache_.write(kNamespace, key, value,
                     resolution.id ? std::chrono::milliseconds(2592000s) : std::chrono::milliseconds(604800s));
    }
    co_return resolution;
}

QCoro::Task<DeezerArtistResolver::Overlap> DeezerArtistResolver::bestAlbumOverlap(QList<DeezerArtist> candidates,
                                                                                  QSet<QString> library, int minimum,
                                                                                  bool background,
                                                                                  CancellationToken cancelToken)
{
    Overlap result;
    // A candidate must beat the bar strictly, so ties go to the higher-ranked one. With minimum 1
    // and 2, 4 and 4 common albums, the bar goes from 0 to 2 to 4 and the second candidate wins.
    int bar = minimum - 1;
    // At most three candidates are examined, each costing one album request, so the list has to
    // arrive sorted by rank.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, candidates.size()); ++i) {
        const DeezerArtist& candidate = candidates[i];
        QList<DeezerAlbum> albums;
        std::exception_ptr error;
        try {
            QCoro::Task<QList<DeezerAlbum>> listing =
                client_.artistAlbums(candidate.id, DeezerCallOptions{background, true, cancelToken});
            albums = co_await std::move(listing);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // A cancellation ends the whole lookup as an error instead of passing for an
            // inconclusive answer.
            if (isCancellation(error) || cancelToken.isCancelled()) {
                std::rethrow_exception(error);
            }
            debug_(QStringLiteral("DeezerArtistResolver: albums of %1 failed, not caching the resolution: %2")
                       .arg(candidate.id)
                       .arg(errorText(error)));
            // A best found so far is dropped as well, since the candidate whose list failed might
            // have had more in common.
            co_return Overlap{std::nullopt, false};
        }
        // Counting distinct keys keeps several editions with the same key from adding up. Empty
        // keys never count, as the library set holds none.
        QSet<QString> keys;
        for (const DeezerAlbum& album : albums) {
            const QString key = titleMatchKey(album.title);
            if (library.contains(key)) {
                keys.insert(key);
            }
        }
        if (keys.size() > bar) {
            bar = int(keys.size());
            result.best = candidate;
        }
    }
    co_return result;
}

// The loader keeps a reference to the library, which must outlive it, and its own copy of the id.
// Nothing is read until the loader is called, so answers from the cache cost no database access.
DeezerArtistResolver::AlbumTitleLoader artistAlbumTitlesLoader(LibraryDao& library, QString libraryArtistId)
{
    return [&library, libraryArtistId]() -> QCoro::Task<QStringList> {
        QStringList titles;
        if (libraryArtistId.trimmed().isEmpty()) {
            co_return titles;
        }
        QCoro::Task<std::optional<ArtistsTableData>> reading = library.getArtistById(libraryArtistId);
        const std::optional<ArtistsTableData> artist = co_await std::move(reading);
        // An artist without a stored row is still looked up by id, just without a name.
        QCoro::Task<ArtistAlbumBuckets> loading = library.loadArtistAlbumBuckets(
            libraryArtistId, artist ? std::optional<QString>(artist->name) : std::nullopt);
        const ArtistAlbumBuckets buckets = co_await std::move(loading);
        for (const AlbumsTableData& album : buckets.albums) {
            titles.append(album.name);
        }
        co_return titles;
    };
}

} // namespace tarlo
