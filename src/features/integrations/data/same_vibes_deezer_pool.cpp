/*
 * Gathers Deezer data around one seed song: the seed artist's radio, the radios and top lists of
 * related artists, and track details. A prepare call stores the seed, resolves its artist, then
 * loads the radio and fills the related slots side by side within a time budget. A refill later
 * works through the remaining gaps one background step at a time. Both paths write the same
 * fields, where a set id or slot counts as done, so a later run asks just for what is absent.
 * Loads that both may want share one flight per key, and the Deezer requests go through the
 * injected leg runner.
 */
#include "features/integrations/data/same_vibes_deezer_pool.h"

#include "common/operation_cancelled_exception.h"
#include "common/task_timeout.h"
#include "utils/metadata_normalization.h"

#include <QRegularExpression>

#include <memory>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

struct PlanEntry {
    bool isTop;
    // Position in relatedIds_ and in the two slot arrays alike, so a new plan entry must stay
    // within the arrays.
    int index;
};
// Radios first, top lists woven in: R0, R1, T0, R2, R3, T1, R4, R5, T2..T5.
constexpr PlanEntry kFetchPlan[] = {{false, 0}, {false, 1}, {true, 0}, {false, 2}, {false, 3}, {true, 1},
                                    {false, 4}, {false, 5}, {true, 2}, {true, 3},  {true, 4},  {true, 5}};

// Decides whether a failed background step ends the whole run. Cancellation in either form and
// Deezer's quota error do, since the next request would meet the same refusal. Other failures,
// such as an HTTP error of another kind, cost just their own step.
bool endsWarmUp(const std::exception_ptr& error)
{
    // Rethrowing is the way to get at the type inside an exception_ptr; a null pointer must not
    // reach this point, which guardedStep ensures by testing it first.
    try {
        std::rethrow_exception(error);
    } catch (const ExternalHttpException& http) {
        return http.kind() == ExternalHttpException::Kind::cancel;
    } catch (const DeezerApiException& deezer) {
        return deezer.code() == DeezerApiException::kQuotaCode;
    } catch (const OperationCancelledException&) {
        // The session ended: every later step would fail the same way.
        return true;
    } catch (...) {
        return false;
    }
}

// Runs the task to its end whoever waits, keeping its outcome.
Completer<Unit> started(QCoro::Task<void> task)
{
    return share(std::move(task));
}

} // namespace

SameVibesDeezerPool::SameVibesDeezerPool(DeezerCatalog& catalog, DeezerApiClient& client,
                                         DeezerArtistResolver::AlbumTitleLoader albumTitles,
                                         DeezerArtistResolver& resolver, LegRunner legRunner, ElapsedSource elapsed,
                                         Delay delay)
    : catalog_(catalog)
    , client_(client)
    , albumTitles_(std::move(albumTitles))
    , resolver_(resolver)
    , legRunner_(std::move(legRunner))
    , elapsed_(std::move(elapsed))
    , delay_(std::move(delay))
{
    stopwatch_.start();
    if (!elapsed_) {
        // Readings are used as differences, so the zero point does not matter. The lambda keeps
        // the address of this pool, which therefore has to stay where it was built.
        elapsed_ = [this] { return std::chrono::milliseconds(stopwatch_.elapsed()); };
    }
    if (!delay_) {
        delay_ = [](std::chrono::milliseconds duration) -> QCoro::Task<void> {
            QCoro::Task<bool> sleeping = sleepUnlessCancelled(duration, std::nullopt);
            co_await std::move(sleeping);
        };
    }
}

// Reads the Deezer id out of a song id, ignoring case and outer spaces: " EXT-Deezer-Song-42 "
// gives 42, while "ext-deezer-song-" and "ext-deezer-song-4a" give nothing.
std::optional<qint64> SameVibesDeezerPool::deezerTrackIdOf(const QString& songId)
{
    static const QRegularExpression form(QStringLiteral("^ext-deezer-song-(\\d+)$"));
    const QRegularExpressionMatch match = form.match(songId.trimmed().toLower());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = match.captured(1).toLongLong(&ok);
    // The pattern accepts digits of any length, so a number too large for qint64 is caught here
    // and treated as no id.
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// An empty result has two meanings: the track was not looked up yet, or it was looked up and not
// found. warmUp tells them apart with features_.contains.
std::optional<DeezerTrack> SameVibesDeezerPool::featuresOf(qint64 trackId) const
{
    return features_.value(trackId, std::nullopt);
}

// A snapshot by slot position. Unfilled slots are included as empty optionals, which differ from a
// slot filled with an empty list.
QList<SameVibesSlot> SameVibesDeezerPool::relatedSlots() const
{
    QList<SameVibesSlot> out;
    for (int i = 0; i < kSlotCount; ++i) {
        out.append({relatedRadios_[std::size_t(i)], relatedTops_[std::size_t(i)]});
    }
    return out;
}

// Runs body at most once at a time per key. Callers that arrive during a flight wait for its
// outcome and their own body is dropped, so a foreground caller may join a request that was begun
// as a background one. Nothing is cached here: once the flight ends, the same key runs again, and
// callers must check the stored result themselves.
QCoro::Task<void> SameVibesDeezerPool::singleFlight(QString key, std::function<QCoro::Task<void>()> body)
{
    if (const auto held = inFlight_.constFind(key); held != inFlight_.constEnd()) {
        QCoro::Task<Unit> waiting = held->wait();
        co_await std::move(waiting);
        co_return;
    }
    Completer<Unit> flight;
    inFlight_.insert(key, flight);
    // The work runs in its own coroutine, so it goes on even if the first caller stops waiting.
    // Everything it needs is passed as a parameter because parameters live in the coroutine frame,
    // while captures would die with this temporary lambda. That also keeps body, and the captures
    // its task reads, alive until the end.
    [](SameVibesDeezerPool* self, QString key, std::function<QCoro::Task<void>()> body,
       Completer<Unit> out) -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            QCoro::Task<void> running = body();
            co_await std::move(running);
        } catch (...) {
            error = std::current_exception();
        }
        // The entry goes before the waiters are told, so one that resumes and asks again starts a
        // new flight instead of joining a finished one. The comparison keeps a different flight
        // under the same key untouched.
        if (const auto held = self->inFlight_.constFind(key); held != self->inFlight_.constEnd() && *held == out) {
            self->inFlight_.erase(held);
        }
        if (error) {
            out.completeError(error);
        } else {
            out.complete();
        }
    }(this, key, std::move(body), flight);
    QCoro::Task<Unit> waiting = flight.wait();
    co_await std::move(waiting);
}

// Returns whether the warm-up may go on: true after success and after an ordinary failure, false
// when the error is one that endsWarmUp recognises. The error itself is not passed on.
QCoro::Task<bool> SameVibesDeezerPool::guardedStep(std::function<QCoro::Task<void>()> body)
{
    std::exception_ptr error;
    try {
        QCoro::Task<void> running = body();
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    co_return !error || !endsWarmUp(error);
}

// Finds the Deezer artist of the stored seed, once. An artist that was not found is not
// remembered, so the next call asks again; without a seed the result is empty and no request is
// made.
QCoro::Task<std::optional<qint64>> SameVibesDeezerPool::resolveSeedArtist(bool background)
{
    if (seedArtistId_ || !seed_) {
        co_return seedArtistId_;
    }
    std::function<QCoro::Task<void>()> body = [this, background]() -> QCoro::Task<void> {
        // A copy, because prepare may replace seed_ while this coroutine is suspended.
        const SameVibesPoolSeed seed = *seed_;
        std::optional<qint64> id;
        LegBody leg = [this, seed, background, &id](CancellationToken token) -> QCoro::Task<void> {
            QCoro::Task<std::optional<qint64>> resolving = resolver_.resolveArtistId(
                seed.libraryArtistId.value_or(QString()), token, seed.artist.value_or(QString()), albumTitles_,
                background, false);
            id = co_await std::move(resolving);
        };
        QCoro::Task<void> running = legRunner_(std::move(leg), !background);
        co_await std::move(running);
        if (id) {
            seedArtistId_ = id;
            // Overwrites an existing entry, whereas loadRelated keeps one, so the seed artist wins
            // over a related artist with the same name key.
            artistIdsByName_.insert(articleFreeKey(seed.artist.value_or(QString())), *id);
        }
    };
    QCoro::Task<void> flight = singleFlight(QStringLiteral("resolve"), std::move(body));
    co_await std::move(flight);
    co_return seedArtistId_;
}

// Needs the seed artist and does nothing without it. A failed request throws before relatedIds_ is
// set, so it can be tried again.
QCoro::Task<void> SameVibesDeezerPool::loadRelated(bool background)
{
    if (!seedArtistId_ || relatedIds_) {
        co_return;
    }
    std::function<QCoro::Task<void>()> body = [this, background]() -> QCoro::Task<void> {
        const qint64 artistId = *seedArtistId_;
        QList<DeezerArtist> related;
        LegBody leg = [this, artistId, background, &related](CancellationToken token) -> QCoro::Task<void> {
            QCoro::Task<QList<DeezerArtist>> fetching = catalog_.relatedArtists(artistId, token, background, false);
            related = co_await std::move(fetching);
        };
        QCoro::Task<void> running = legRunner_(std::move(leg), !background);
        co_await std::move(running);
        QList<qint64> ids;
        for (const DeezerArtist& artist : related) {
            ids.append(artist.id);
            const QString key = articleFreeKey(artist.name);
            if (!artistIdsByName_.contains(key)) {
                artistIdsByName_.insert(key, artist.id);
            }
        }
        // An empty answer is stored too and counts as loaded: no slot is then fillable and the
        // list is not requested again.
        relatedIds_ = ids;
    };
    QCoro::Task<void> flight = singleFlight(QStringLiteral("related"), std::move(body));
    co_await std::move(flight);
}

// Fetches one radio without storing or sharing it; that is left to the caller. The leg flag is
// separate from background because likedInputs sets both, while the slot fills set one or the
// other.
QCoro::Task<QList<DeezerTrack>> SameVibesDeezerPool::artistRadio(qint64 artistId, int limit, bool background, bool leg)
{
    QList<DeezerTrack> radio;
    LegBody body = [this, artistId, limit, background, &radio](CancellationToken token) -> QCoro::Task<void> {
        QCoro::Task<QList<DeezerTrack>> fetching = client_.artistRadio(artistId, limit, background, token);
        radio = co_await std::move(fetching);
    };
    QCoro::Task<void> running = legRunner_(std::move(body), leg);
    co_await std::move(running);
    co_return radio;
}

// Loads one radio or top list for the related artist at index and stores it. It does not look
// whether the slot is already filled, so callers test that first. With four related artists,
// indexes 4 and 5 return without a request.
QCoro::Task<void> SameVibesDeezerPool::fillSlot(bool isTop, int index, bool background)
{
    if (!relatedIds_ || index >= relatedIds_->size()) {
        co_return;
    }
    const qint64 artistId = (*relatedIds_)[index];
    std::function<QCoro::Task<void>()> body = [this, isTop, index, artistId, background]() -> QCoro::Task<void> {
        if (isTop) {
            QList<DeezerTrack> top;
            LegBody leg = [this, artistId, background, &top](CancellationToken token) -> QCoro::Task<void> {
                QCoro::Task<QList<DeezerTrack>> fetching = catalog_.artistTop5(artistId, background, token);
                top = co_await std::move(fetching);
            };
            QCoro::Task<void> running = legRunner_(std::move(leg), !background);
            co_await std::move(running);
            relatedTops_[std::size_t(index)] = top;
        } else {
            QCoro::Task<QList<DeezerTrack>> fetching = artistRadio(artistId, 25, background, !background);
            const QList<DeezerTrack> radio = co_await std::move(fetching);
            relatedRadios_[std::size_t(index)] = radio;
        }
    };
    // The kind is part of the key, so "top:2" and "radio:2" can run together while two fills of
    // the same slot share one request.
    QCoro::Task<void> flight =
        singleFlight((isTop ? QStringLiteral("top:") : QStringLiteral("radio:")) + QString::number(index), std::move(body));
    co_await std::move(flight);
}

QCoro::Task<std::optional<DeezerTrack>> SameVibesDeezerPool::trackDetails(qint64 trackId)
{
    std::optional<DeezerTrack> track;
    LegBody body = [this, trackId, &track](CancellationToken token) -> QCoro::Task<void> {
        QCoro::Task<std::optional<DeezerTrack>> fetching = catalog_.track(trackId, token);
        track = co_await std::move(fetching);
    };
    QCoro::Task<void> running = legRunner_(std::move(body), false);
    co_await std::move(running);
    co_return track;
}

// Finds the seed's own Deezer track. A song id that carries a Deezer id is used directly;
// otherwise a search by artist and title has to supply it.
QCoro::Task<void> SameVibesDeezerPool::loadSeedTrack()
{
    if (!seed_ || !seedArtistId_) {
        co_return;
    }
    std::function<QCoro::Task<void>()> body = [this]() -> QCoro::Task<void> {
        const SameVibesPoolSeed seed = *seed_;
        const qint64 artistId = *seedArtistId_;
        std::optional<qint64> trackId = deezerTrackIdOf(seed.songId);
        if (!trackId) {
            QList<DeezerTrack> found;
            const QString query = seed.artist.value_or(QString()) + u' ' + seed.title.value_or(QString());
            LegBody search = [this, query, &found](CancellationToken token) -> QCoro::Task<void> {
                QCoro::Task<QList<DeezerTrack>> fetching = catalog_.searchTracks(query, token, true, false);
                found = co_await std::move(fetching);
            };
            QCoro::Task<void> running = legRunner_(std::move(search), false);
            co_await std::move(running);
            const QString titleKey = sameVibesTitleKey(seed.title.value_or(QString()));
            for (const DeezerTrack& candidate : found) {
                // Both the artist id and the title key must agree, so a cover by someone else is
                // passed over. The first hit that fits wins.
                if (candidate.artist.id == artistId && sameVibesTitleKey(candidate.title) == titleKey) {
                    trackId = candidate.id;
                    break;
                }
            }
        }
        std::optional<DeezerTrack> track;
        if (trackId) {
            QCoro::Task<std::optional<DeezerTrack>> fetching = trackDetails(*trackId);
            track = co_await std::move(fetching);
        }
        if (!track) {
            // Set for a seed without a match and for one whose details came back empty, and stops
            // warmUp from searching again. A thrown error skips this line, which leaves a later
            // retry open.
            seedTrackMissing_ = true;
        } else {
            seedTrack_ = track;
            features_.insert(track->id, track);
        }
    };
    QCoro::Task<void> flight = singleFlight(QStringLiteral("seedTrack"), std::move(body));
    co_await std::move(flight);
}

// Foreground load for a ranking. Returns nothing when the artist is unknown or its radio is empty,
// and throws when the radio request fails; lost related artists or slots merely make the result
// thinner.
QCoro::Task<std::optional<SameVibesPoolInputs>> SameVibesDeezerPool::prepare(SameVibesPoolSeed seed)
{
    // Just the seed is replaced. An artist id, related ids and slots from earlier calls stay and
    // are reused below.
    seed_ = seed;
    const auto start = elapsed_();
    QCoro::Task<std::optional<qint64>> resolving = resolveSeedArtist(false);
    const std::optional<qint64> artistId = co_await std::move(resolving);
    if (!artistId) {
        co_return std::nullopt;
    }

    // The seed radio and the related artists leave together.
    const Completer<Unit> related = started(loadRelated(false));
    // A QCoro task starts running when it is called, so this request is already under way beside
    // the related one before either is awaited.
    QCoro::Task<QList<DeezerTrack>> radioTask = artistRadio(*artistId, 40, false, true);
    std::exception_ptr radioError;
    QList<DeezerTrack> radio;
    try {
        radio = co_await std::move(radioTask);
    } catch (...) {
        // The error is held back until the related load has ended, since co_await is not allowed
        // inside a handler.
        radioError = std::current_exception();
    }
    try {
        QCoro::Task<Unit> waiting = related.wait();
        co_await std::move(waiting);
    } catch (...) {
        // Without related artists the ranking works from the seed radio.
    }
    if (radioError) {
        std::rethrow_exception(radioError);
    }
    if (radio.isEmpty()) {
        co_return std::nullopt;
    }
    seedRadio_ = radio;

    // The slot fills that are still missing, raced against what is left of the budget.
    auto remaining = std::make_shared<int>(0);
    Completer<bool> gate; // true: all fills ended first
    for (const PlanEntry& entry : kFetchPlan) {
        if (!relatedIds_ || entry.index >= relatedIds_->size()) {
            continue;
        }
        const auto& slot = entry.isTop ? relatedTops_[std::size_t(entry.index)] : relatedRadios_[std::size_t(entry.index)];
        if (slot) {
            continue;
        }
        *remaining += 1;
        // The count is raised before this call because fillSlot starts at once and may end before
        // the next entry is reached. Fills are not cancelled when the budget runs out; they go on
        // and store their slots for later use.
        [](QCoro::Task<void> fill, std::shared_ptr<int> left, Completer<bool> done) -> QCoro::Task<void> {
            try {
                co_await std::move(fill);
            } catch (...) {
                // The slot stays empty; a later refill tries again.
            }
            if (--*left == 0) {
                done.complete(true);
            }
        }(fillSlot(entry.isTop, entry.index, false), remaining, gate);
    }
    budgetExpired_ = false;
    if (*remaining > 0 && !gate.isCompleted()) {
        // Measured from the start of prepare, so time spent on the artist, the seed radio and the
        // related list leaves less for the slots. With nothing left, the fills still run but are
        // not waited for.
        const auto budget = kPrepareBudget - (elapsed_() - start);
        if (budget > 0ms) {
            [](Delay delay, std::chrono::milliseconds wait, Completer<bool> done) -> QCoro::Task<void> {
                QCoro::Task<void> sleeping = delay(wait);
                co_await std::move(sleeping);
                done.complete(false);
            }(delay_, budget, gate);
            QCoro::Task<bool> waiting = gate.wait();
            budgetExpired_ = !(co_await std::move(waiting));
        } else {
            budgetExpired_ = true;
        }
    }
    fetchTimeMs_ = (elapsed_() - start).count();
    // Slots are read at this moment; one that fills later shows up in a later relatedSlots call,
    // not in this result.
    co_return SameVibesPoolInputs{*artistId, relatedIds_.value_or(QList<qint64>{}), seedRadio_, relatedSlots()};
}

// Loads the seed radio and the radios of the first two liked artists together. It relies on the
// seed from an earlier prepare, and the result follows the order of likedArtistIds, not the order
// of arrival.
QCoro::Task<std::optional<SameVibesLikedInputs>> SameVibesDeezerPool::likedInputs(QList<qint64> likedArtistIds)
{
    QCoro::Task<std::optional<qint64>> resolving = resolveSeedArtist(true);
    const std::optional<qint64> artistId = co_await std::move(resolving);
    if (!artistId) {
        co_return std::nullopt;
    }
    QCoro::Task<QList<DeezerTrack>> seedTask = artistRadio(*artistId, 40, true, true);
    QList<Completer<QList<DeezerTrack>>> liked;
    for (const qint64 id : likedArtistIds.mid(0, 2)) {
        // share keeps each outcome until the loop below asks for it, so a radio that fails early
        // does not disturb the others.
        liked.append(share(artistRadio(id, 25, true, true)));
    }
    std::exception_ptr seedError;
    QList<DeezerTrack> seedRadio;
    try {
        seedRadio = co_await std::move(seedTask);
    } catch (...) {
        seedError = std::current_exception();
    }
    QList<QList<DeezerTrack>> likedRadios;
    for (const auto& radio : liked) {
        try {
            QCoro::Task<QList<DeezerTrack>> waiting = radio.wait();
            QList<DeezerTrack> tracks = co_await std::move(waiting);
            if (!tracks.isEmpty()) {
                likedRadios.append(tracks);
            }
        } catch (...) {
            // A liked artist whose radio fails is left out.
        }
    }
    if (seedError) {
        std::rethrow_exception(seedError);
    }
    if (seedRadio.isEmpty()) {
        co_return std::nullopt;
    }
    seedRadio_ = seedRadio;
    co_return SameVibesLikedInputs{likedRadios, seedRadio};
}

// Fills what is missing, one awaited step after another, in the order artist, related list, slots,
// seed track, track details. An ordinary failure leaves its gap for the next run; an ending one
// stops here and keeps what was already stored.
QCoro::Task<void> SameVibesDeezerPool::warmUp(QList<qint64> topIds)
{
    if (!seedArtistId_) {
        std::function<QCoro::Task<void>()> step = [this]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<qint64>> resolving = resolveSeedArtist(true);
            co_await std::move(resolving);
        };
        QCoro::Task<bool> guarded = guardedStep(std::move(step));
        if (!co_await std::move(guarded)) {
            co_return;
        }
    }
    if (!seedArtistId_) {
        co_return;
    }
    if (!relatedIds_) {
        std::function<QCoro::Task<void>()> step = [this]() { return loadRelated(true); };
        QCoro::Task<bool> guarded = guardedStep(std::move(step));
        if (!co_await std::move(guarded)) {
            co_return;
        }
    }
    for (const PlanEntry& entry : kFetchPlan) {
        if (!relatedIds_ || entry.index >= relatedIds_->size()) {
            continue;
        }
        const auto& slot = entry.isTop ? relatedTops_[std::size_t(entry.index)] : relatedRadios_[std::size_t(entry.index)];
        if (slot) {
            continue;
        }
        std::function<QCoro::Task<void>()> step = [this, entry]() { return fillSlot(entry.isTop, entry.index, true); };
        QCoro::Task<bool> guarded = guardedStep(std::move(step));
        if (!co_await std::move(guarded)) {
            co_return;
        }
    }
    if (!seedTrack_ && !seedTrackMissing_) {
        std::function<QCoro::Task<void>()> step = [this]() { return loadSeedTrack(); };
        QCoro::Task<bool> guarded = guardedStep(std::move(step));
        if (!co_await std::move(guarded)) {
            co_return;
        }
    }
    // Details of other tracks are not fetched while the seed's own track is absent.
    if (!seedTrack_) {
        co_return;
    }
    int fetched = 0;
    for (const qint64 id : topIds) {
        if (fetched == kFeatureFetchLimit) {
            break;
        }
        // Ids looked up before are skipped without using up the limit, even those with an empty
        // result. A lookup that throws does use it up, but stores nothing and may be repeated in a
        // later run.
        if (features_.contains(id)) {
            continue;
        }
        ++fetched;
        std::function<QCoro::Task<void>()> step = [this, id]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<DeezerTrack>> fetching = trackDetails(id);
            const std::optional<DeezerTrack> track = co_await std::move(fetching);
            features_.insert(id, track);
        };
        QCoro::Task<bool> guarded = guardedStep(std::move(step));
        if (!co_await std::move(guarded)) {
            co_return;
        }
    }
}

// Queues a warm-up behind the previous one and returns when it has ended, whatever its outcome.
QCoro::Task<void> SameVibesDeezerPool::refill(QList<qint64> topIds)
{
    const std::optional<Completer<Unit>> previous = lastRefill_;
    Completer<Unit> mine;
    // Replaced before the first suspension, so calls form a chain: of three quick calls, the third
    // waits for the second, which waits for the first.
    lastRefill_ = mine;
    [](SameVibesDeezerPool* self, std::optional<Completer<Unit>> before, QList<qint64> ids,
       Completer<Unit> done) -> QCoro::Task<void> {
        if (before) {
            try {
                QCoro::Task<Unit> waiting = before->wait();
                co_await std::move(waiting);
            } catch (...) {
            }
        }
        try {
            QCoro::Task<void> warming = self->warmUp(ids);
            co_await std::move(warming);
        } catch (...) {
            // A warm-up never fails its caller.
        }
        // Reached after failures as well, because both waits above swallow their errors; otherwise
        // the next refill in the chain would wait forever.
        done.complete();
    }(this, previous, topIds, mine);
    QCoro::Task<Unit> waiting = mine.wait();
    co_await std::move(waiting);
}

} // namespace tarlo
