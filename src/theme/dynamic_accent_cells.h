#pragma once

#include "common/network_type.h"
#include "theme/dynamic_accent_color_cache.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// What the playback snapshot says about the artwork of the playing item.
struct PlayingArtwork {
    std::optional<QString> currentSongId;
    bool isRadioMode = false;
    std::optional<QString> radioArtUrl;
    bool operator==(const PlayingArtwork&) const = default;
};

// The song row of an id as the library family gives it: still loading
// without a row, or the row's cover id.
struct SongCoverLookup {
    bool loading = false;
    std::optional<QString> coverArt;
};

inline const QString kPendingArtworkSource = QStringLiteral("pending");

// The source key of the playing artwork: "url:<art>" for allowed radio art,
// "id:<cover>" for a song with a cover, "pending" while its row loads.
std::optional<QString> playingArtworkSource(const PlayingArtwork& playing,
                                            const std::function<SongCoverLookup(const QString& songId)>& songCover,
                                            const std::function<bool(const QUrl&)>& radioArtAllowed);

// Whether the next cover's colour may be fetched ahead.
bool coverColourFetchAllowed(bool prefetchNextOnMobileData, NetworkType type, std::optional<bool> metered);

// The seed the theme uses: the artwork's seed while the dynamic accent is on
// (the previous one while the next is unknown), else the user's seed; and
// the prefetch of the next item's seed.
class DynamicAccentCells : public QObject {
    Q_OBJECT

public:
    explicit DynamicAccentCells(std::shared_ptr<DynamicAccentColorCache> cache, QObject* parent = nullptr);
    ~DynamicAccentCells() override;

    void setEnabled(bool enabled);
    void setUserSeed(std::optional<qint64> seed);
    void setPlayingSource(std::optional<QString> key);
    void setNextSource(std::optional<QString> key);
    void setFetchAllowed(bool allowed);

    std::optional<QString> source() const { return enabled_ ? playing_ : std::nullopt; }
    bool fetchAllowed() const { return fetchAllowed_; }
    std::optional<qint64> effectiveSeed() const { return effective_; }
    bool dynamicSeedLoading() const { return loading_; }
    DynamicAccentColorCache& cache() { return *cache_; }
    std::shared_ptr<DynamicAccentColorCache> sharedCache() const { return cache_; }

signals:
    void effectiveSeedChanged();
    void fetchAllowedChanged();
    // The client or the cover-art cache the seeds' artwork comes through
    // was replaced: a seed that found nothing may find it now.
    void artworkSourcesChanged();

private:
    void sourceChanged();
    void recompute();
    void maybePrefetch();
    QCoro::Task<void> loadSeed(QString key, quint64 generation);
    QCoro::Task<void> prefetch(QString key);

    std::shared_ptr<DynamicAccentColorCache> cache_;
    bool enabled_ = false;
    std::optional<qint64> userSeed_;
    std::optional<QString> playing_;
    std::optional<QString> next_;
    bool fetchAllowed_ = true;

    std::optional<QString> currentSource_;
    std::optional<Argb> dynamicValue_;
    bool dynamicError_ = false;
    bool loading_ = false;
    quint64 generation_ = 0;
    std::optional<qint64> effective_;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
