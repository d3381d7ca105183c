/*
 * Turns the playback controller's state into a visibility flag and a status line for one artist's
 * page. Nothing is cached here: each read asks the controller again, and its stateChanged signal
 * goes out as changed so that both properties are read afresh.
 */
#include "features/library/presentation/artist_playback_progress_model.h"

#include <QLocale>

namespace tarlo {

QString artistPlaybackProgressText(int loadedAlbums, int totalAlbums)
{
    if (totalAlbums == 0) {
        return QStringLiteral("Loading artist queue");
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Only a total of exactly 1 takes the singular: 1 gives "1 album", 1200 gives "1,200 albums".
    const QString albums = totalAlbums == 1 ? QStringLiteral("1 album")
                                            : english.toString(totalAlbums) + QStringLiteral(" albums");
    return QStringLiteral("Loaded ") + english.toString(loadedAlbums) + QStringLiteral(" of ") + albums;
}

ArtistPlaybackProgressModel::ArtistPlaybackProgressModel(ArtistPlaybackController& controller, QString artistId,
                                                         QObject* parent)
    : QObject(parent)
    , controller_(controller)
    , artistId_(std::move(artistId))
{
    connect(&controller_, &ArtistPlaybackController::stateChanged, this, &ArtistPlaybackProgressModel::changed);
}

bool ArtistPlaybackProgressModel::shown() const
{
    const ArtistPlaybackState& state = controller_.state();
    // The line stays up through committing as well; any other stage hides it, even for this
    // artist.
    const bool running = state.stage == ArtistPlaybackStage::loading || state.stage == ArtistPlaybackStage::committing;
    return running && state.artistId == artistId_;
}

QString ArtistPlaybackProgressModel::statusText() const
{
    const ArtistPlaybackProgress& progress = controller_.state().progress;
    return artistPlaybackProgressText(progress.completedAlbums, progress.totalAlbums);
}

void ArtistPlaybackProgressModel::cancel()
{
    controller_.cancel();
}

} // namespace tarlo
