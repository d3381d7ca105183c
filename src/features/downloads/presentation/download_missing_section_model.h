#pragma once

#include "common/required_hook.h"
#include "features/downloads/domain/backfill_progress.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tarlo {

class DownloadCells;
class StateCell;
class SubsonicApiClient;
template <typename T>
class AsyncCell;
struct DownloadMetadataGaps;

// One line of a missing section's list page: a song or an album, and its
// artist (empty when the song names none).
struct DownloadMissingEntry {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)

public:
    QString title;
    QString subtitle;
    bool operator==(const DownloadMissingEntry&) const = default;
};

// "Missing Artwork and Lyrics" of the download settings: the counts, their
// list pages, "Backfill Now" and the run's progress with its wait.
class DownloadMissingSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool nothingMissing READ nothingMissing NOTIFY changed)
    Q_PROPERTY(QString lyricsText READ lyricsText NOTIFY changed)
    Q_PROPERTY(QString artworkText READ artworkText NOTIFY changed)
    Q_PROPERTY(bool backfillEnabled READ backfillEnabled NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY changed)
    Q_PROPERTY(QString countText READ countText NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY changed)
    Q_PROPERTY(QString lastResultText READ lastResultText NOTIFY changed)

public:
    using Clock = std::function<QDateTime()>;
    struct Deps {
        DownloadCells& downloads;
        // Changes when the server client comes or goes.
        StateCell& subsonicApiCell;
        // None without a signed-in server: no backfill then.
        RequiredHook<std::shared_ptr<SubsonicApiClient>()> subsonicApi;
    };

    DownloadMissingSectionModel(Deps deps, Clock now = {}, QObject* parent = nullptr);
    ~DownloadMissingSectionModel() override;

    bool loading() const;
    bool failed() const;
    bool nothingMissing() const;
    // Empty while there is nothing of that kind.
    QString lyricsText() const;
    QString artworkText() const;
    bool backfillEnabled() const;
    bool running() const { return progress_.phase != BackfillPhase::idle; }
    QString phaseText() const;
    QString countText() const;
    double progress() const;
    bool indeterminate() const { return progress_.total < 1; }
    QString blockedText() const;
    QString lastResultText() const;

    // The list pages, taken now.
    Q_INVOKABLE QList<tarlo::DownloadMissingEntry> songsWithoutLyrics() const;
    Q_INVOKABLE QList<tarlo::DownloadMissingEntry> albumsWithoutArtwork() const;
    Q_INVOKABLE void backfillNow();

    const QTimer& countdown() const { return countdown_; }

signals:
    void changed();
    void noticeRequested(const QString& message, const QString& level);

private:
    void follow(const BackfillProgress& next);
    const DownloadMetadataGaps* gaps() const;

    Deps deps_;
    Clock now_;
    std::shared_ptr<AsyncCell<DownloadMetadataGaps>> gapsCell_;
    BackfillProgress progress_;
    QTimer countdown_;
};

} // namespace tarlo
