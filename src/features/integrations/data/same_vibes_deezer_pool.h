#pragma once

#include "api/deezer_api_client.h"
#include "common/completer.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/domain/same_vibes_ranking.h"

#include <QElapsedTimer>
#include <QHash>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <optional>

namespace tarlo {

struct SameVibesPoolSeed {
    QString songId;
    std::optional<QString> libraryArtistId;
    std::optional<QString> artist;
    std::optional<QString> title;
    bool operator==(const SameVibesPoolSeed&) const = default;
};

struct SameVibesPoolInputs {
    qint64 artistId = 0;
    QList<qint64> relatedIds;
    QList<DeezerTrack> seedRadio;
    QList<SameVibesSlot> relatedSlots; // "slots" is a Qt keyword
    bool operator==(const SameVibesPoolInputs&) const = default;
};

struct SameVibesLikedInputs {
    QList<QList<DeezerTrack>> likedRadios;
    QList<DeezerTrack> seedRadio;
    bool operator==(const SameVibesLikedInputs&) const = default;
};

// The Deezer material around one Same Vibes seed: the seed artist's id, its
// related artists and radio, the radios and top tracks of up to six related
// artists and the details of the best candidates. Each distinct fetch runs
// once at a time and, once answered, not again during the pool's life.
class SameVibesDeezerPool {
public:
    using LegBody = std::function<QCoro::Task<void>(CancellationToken)>;
    // Runs the body with a token of the notifier's session (cancelled also
    // with the current Deezer leg when `leg` is true).
    using LegRunner = std::function<QCoro::Task<void>(LegBody body, bool leg)>;
    using ElapsedSource = std::function<std::chrono::milliseconds()>;
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    static constexpr int kSlotCount = 6;
    static constexpr std::chrono::milliseconds kPrepareBudget{2500};
    static constexpr int kFeatureFetchLimit = 24;

    SameVibesDeezerPool(DeezerCatalog& catalog, DeezerApiClient& client,
                        DeezerArtistResolver::AlbumTitleLoader albumTitles, DeezerArtistResolver& resolver,
                        LegRunner legRunner, ElapsedSource elapsed = {}, Delay delay = {});

    QCoro::Task<std::optional<SameVibesPoolInputs>> prepare(SameVibesPoolSeed seed);
    QCoro::Task<std::optional<SameVibesLikedInputs>> likedInputs(QList<qint64> likedArtistIds);
    // Ends when this refill's warm-up ended; never fails. Warm-ups run one
    // after the other in the order asked for.
    QCoro::Task<void> refill(QList<qint64> topIds);
    std::optional<DeezerTrack> featuresOf(qint64 trackId) const;
    QList<SameVibesSlot> relatedSlots() const;

    const QHash<QString, qint64>& artistIdsByName() const { return artistIdsByName_; }
    std::optional<qint64> seedArtistId() const { return seedArtistId_; }
    const std::optional<QList<qint64>>& relatedIds() const { return relatedIds_; }
    const QList<DeezerTrack>& seedRadio() const { return seedRadio_; }
    const std::optional<DeezerTrack>& seedTrack() const { return seedTrack_; }
    bool budgetExpired() const { return budgetExpired_; }
    qint64 fetchTimeMs() const { return fetchTimeMs_; }

    // The Deezer track id of an "ext-deezer-song-<digits>" song id.
    static std::optional<qint64> deezerTrackIdOf(const QString& songId);

private:
    QCoro::Task<void> singleFlight(QString key, std::function<QCoro::Task<void>()> body);
    QCoro::Task<bool> guardedStep(std::function<QCoro::Task<void>()> body);
    QCoro::Task<std::optional<qint64>> resolveSeedArtist(bool background);
    QCoro::Task<void> loadRelated(bool background);
    QCoro::Task<void> fillSlot(bool isTop, int index, bool background);
    QCoro::Task<QList<DeezerTrack>> artistRadio(qint64 artistId, int limit, bool background, bool leg);
    QCoro::Task<void> loadSeedTrack();
    QCoro::Task<std::optional<DeezerTrack>> trackDetails(qint64 trackId);
    QCoro::Task<void> warmUp(QList<qint64> topIds);

    DeezerCatalog& catalog_;
    DeezerApiClient& client_;
    DeezerArtistResolver::AlbumTitleLoader albumTitles_;
    DeezerArtistResolver& resolver_;
    LegRunner legRunner_;
    ElapsedSource elapsed_;
    Delay delay_;
    QElapsedTimer stopwatch_;

    std::optional<SameVibesPoolSeed> seed_;
    std::optional<qint64> seedArtistId_;
    std::optional<QList<qint64>> relatedIds_;
    QList<DeezerTrack> seedRadio_;
    std::array<std::optional<QList<DeezerTrack>>, kSlotCount> relatedRadios_;
    std::array<std::optional<QList<DeezerTrack>>, kSlotCount> relatedTops_;
    QHash<QString, qint64> artistIdsByName_;
    std::optional<DeezerTrack> seedTrack_;
    bool seedTrackMissing_ = false;
    QHash<qint64, std::optional<DeezerTrack>> features_;
    QHash<QString, Completer<Unit>> inFlight_;
    std::optional<Completer<Unit>> lastRefill_;
    bool budgetExpired_ = false;
    qint64 fetchTimeMs_ = 0;
};

} // namespace tarlo
