/*
 * Turns two sources into display texts: the counted metadata gaps and the progress of the backfill
 * run. Each change of a source, and each tick of the countdown, ends in the single changed signal,
 * after which the getters compute their values anew from the current state. follow is the one
 * place that stores progress; it also runs the countdown and asks for a new count when a run ends.
 * backfillNow starts a run, whose effects come back through the progress cell.
 */
#include "features/downloads/presentation/download_missing_section_model.h"

#include "common/detached_task.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/presentation/download_screen_texts.h"
#include "features/downloads/data/downloads_screen_actions.h"
#include "providers/async_value.h"
#include "providers/download_cells.h"

namespace tarlo {

// The count is requested through deps_, not deps, because deps has been moved from by then; deps_
// must therefore stay declared before gapsCell_. An empty clock falls back to the current UTC
// time.
DownloadMissingSectionModel::DownloadMissingSectionModel(Deps deps, Clock now, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , gapsCell_(deps_.downloads.downloadMetadataGaps())
{
    // One tick a second makes the view read blockedText again, so the remaining time counts down
    // without new progress arriving.
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &DownloadMissingSectionModel::changed);
    connect(gapsCell_.get(), &StateCell::changed, this, &DownloadMissingSectionModel::changed);
    connect(&deps_.subsonicApiCell, &StateCell::changed, this, &DownloadMissingSectionModel::changed);
    auto& backfill = deps_.downloads.downloadBackfillProgress();
    connect(&backfill, &StateCell::changed, this, [this, &backfill] {
        // A failed stream counts as idle.
        follow(backfill.state().hasError() ? BackfillProgress{} : backfill.state().value.value_or(BackfillProgress{}));
    });
    // Takes over a run that is already under way when the section opens, including its rate limit
    // wait, instead of waiting for the next change.
    follow(backfill.state().value.value_or(BackfillProgress{}));
}

DownloadMissingSectionModel::~DownloadMissingSectionModel() = default;

void DownloadMissingSectionModel::follow(const BackfillProgress& next)
{
    // The new progress is stored before anything is signalled, so getters called from a signal see
    // it, and the old phase is kept to detect the end of a run.
    const BackfillProgress previous = std::exchange(progress_, next);
    if (next.blockedReason == BackfillBlockedReason::rateLimited && next.retryAt) {
        // A running timer is left alone: restarting it on each progress update would push the next
        // tick back and make the countdown stall.
        if (!countdown_.isActive()) {
            countdown_.start();
        }
    } else {
        countdown_.stop();
    }
    // Count again after each run.
    if (previous.phase != BackfillPhase::idle && next.phase == BackfillPhase::idle) {
        gapsCell_->start();
    }
    emit changed();
}

const DownloadMetadataGaps* DownloadMissingSectionModel::gaps() const
{
    // The pointer leads into the cell's state, so use it at once and don't keep it across a change
    // of the cell.
    const auto& state = gapsCell_->state();
    return state.value ? &*state.value : nullptr;
}

bool DownloadMissingSectionModel::loading() const
{
    return gapsCell_->state().loading;
}

bool DownloadMissingSectionModel::failed() const
{
    const auto& state = gapsCell_->state();
    // An error left from an earlier count is not reported while a new one is loading.
    return !state.loading && state.hasError();
}

bool DownloadMissingSectionModel::nothingMissing() const
{
    // True only for a count that is known and empty. With a failed or missing count it stays
    // false, so the view doesn't claim that all is complete.
    const DownloadMetadataGaps* known = failed() ? nullptr : gaps();
    return known && known->songsMissingLyrics.isEmpty() && known->albumsMissingArtwork.isEmpty();
}

QString DownloadMissingSectionModel::lyricsText() const
{
    const DownloadMetadataGaps* known = failed() ? nullptr : gaps();
    if (!known || known->songsMissingLyrics.isEmpty()) {
        return {};
    }
    // The qualifier is needed: the member countText would hide the free function of the same name.
    return tarlo::countText(known->songsMissingLyrics.size(), QStringLiteral("1 song without lyrics"),
                            QStringLiteral("%1 songs without lyrics"));
}

QString DownloadMissingSectionModel::artworkText() const
{
    const DownloadMetadataGaps* known = failed() ? nullptr : gaps();
    if (!known || known->albumsMissingArtwork.isEmpty()) {
        return {};
    }
    return tarlo::countText(known->albumsMissingArtwork.size(), QStringLiteral("1 album without artwork"),
                            QStringLiteral("%1 albums without artwork"));
}

bool DownloadMissingSectionModel::backfillEnabled() const
{
    // A blocked reason does not disable the action by itself, so a run that went idle while
    // offline can be tried again.
    return progress_.phase == BackfillPhase::idle && deps_.subsonicApi() != nullptr;
}

QString DownloadMissingSectionModel::phaseText() const
{
    if (!running()) {
        return {};
    }
    // Any running phase other than lyrics reads as artwork, so a new phase needs its own text
    // here.
    return progress_.phase == BackfillPhase::lyrics ? QStringLiteral("Finding lyrics") : QStringLiteral("Finding artwork");
}

QString DownloadMissingSectionModel::countText() const
{
    return running() ? QStringLiteral("%1 of %2").arg(progress_.done).arg(progress_.total) : QString();
}

double DownloadMissingSectionModel::progress() const
{
    // The check avoids dividing by a total of 0, when indeterminate() is true as well. 3 of 12
    // gives 0.25, and a done count above the total stays at 1.
    return progress_.total < 1 ? 0.0 : std::clamp(double(progress_.done) / double(progress_.total), 0.0, 1.0);
}

QString DownloadMissingSectionModel::blockedText() const
{
    switch (progress_.blockedReason) {
    case BackfillBlockedReason::none:
        return {};
    case BackfillBlockedReason::offline:
        return QStringLiteral("Offline. Connect to the server and try again.");
    case BackfillBlockedReason::wifiOnly:
        return QStringLiteral("Waiting for Wi-Fi.");
    case BackfillBlockedReason::rateLimited:
        // The wait is worked out against the clock at each read, which is why countdown_ has to
        // keep signalling while this reason holds.
        return QStringLiteral("Lyrics paused, resuming in ") + backfillRemainingText(progress_.retryAt, now_());
    }
    return {};
}

QString DownloadMissingSectionModel::lastResultText() const
{
    const BackfillLastResult& last = progress_.lastResult;
    // One positive count is enough: 3 lyrics and no artwork read "Last run found 3 lyrics and 0
    // covers."
    if (running() || (last.lyricsResolved <= 0 && last.artworkStored <= 0)) {
        return {};
    }
    return QStringLiteral("Last run found %1 lyrics and %2 covers.").arg(last.lyricsResolved).arg(last.artworkStored);
}

QList<DownloadMissingEntry> DownloadMissingSectionModel::songsWithoutLyrics() const
{
    QList<DownloadMissingEntry> rows;
    // Without a known count the page is simply empty.
    if (const DownloadMetadataGaps* known = gaps()) {
        for (const DownloadedTrackSummary& song : known->songsMissingLyrics) {
            rows << DownloadMissingEntry{.title = song.title, .subtitle = song.artist.value_or(QString())};
        }
    }
    return rows;
}

QList<DownloadMissingEntry> DownloadMissingSectionModel::albumsWithoutArtwork() const
{
    QList<DownloadMissingEntry> rows;
    if (const DownloadMetadataGaps* known = gaps()) {
        for (const MissingArtworkAlbum& album : known->albumsMissingArtwork) {
            rows << DownloadMissingEntry{.title = album.name, .subtitle = album.artist};
        }
    }
    return rows;
}

void DownloadMissingSectionModel::backfillNow()
{
    // Checked again here because the state may have changed since the view last read
    // backfillEnabled.
    if (!backfillEnabled()) {
        return;
    }
    // The run outlives the section; the service joins a second tap to it.
    launchDetached(deps_.downloads.downloadService().backfillNow(), QStringLiteral("Backfill now"));
}

} // namespace tarlo
