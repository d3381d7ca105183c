/*
 * Turns a song's like, download and rating data into what its controls show, and carries presses
 * on to the library and download actions. Free functions hold the display rules, and the QObject
 * classes expose them to QML. SongHeartState and SongDownloadStatusState each take a cell from the
 * shared SongStatusSource, listen to it and read it again on each change, so a press alters the
 * display only through the cell. The source runs the resulting work as detached tasks.
 * RatingWidgetModel and DesktopSongActionsModel need no source and answer from their own
 * properties.
 */
#include "common_widgets/song_status_controls.h"

#include "common/detached_task.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/progress_ring.h"
#include "routing/app_notice_scope.h"
#include "utils/catalog_source.h"

#include <qqml.h>

#include <cmath>

namespace tarlo {

namespace {

const QString kLikeFailed = QStringLiteral("Could not update like status.");

} // namespace

bool songHeartIsRemote(const QString& songId, bool forceRemote)
{
    return forceRemote || isExternalCatalogItem(songId);
}

QString songHeartKey(const QString& keyPrefix, const QString& songId)
{
    return keyPrefix + QStringLiteral("-heart-") + songId;
}

QString songHeartTooltip(bool liked, bool remote)
{
    // Remote is tested first, so a liked remote song gets the unavailable text, in step with
    // filled(), which hides its like.
    return remote ? QStringLiteral("Like unavailable for remote songs")
           : liked ? QStringLiteral("Liked")
                   : QStringLiteral("Like");
}

SongDownloadStatusView songDownloadStatusView(const SongDownloadState& state)
{
    // Fields that a case leaves alone keep their defaults: queued and downloading stay non-buttons
    // without an icon, none and cached stay without a glyph.
    SongDownloadStatusView view;
    view.status = state.status;
    switch (state.status) {
    case SongDownloadStatus::none:
        view.isButton = true;
        view.tooltip = QStringLiteral("Download");
        view.icon = QStringLiteral("download_outlined");
        break;
    case SongDownloadStatus::cached:
        view.isButton = true;
        view.tooltip = QStringLiteral("Cached — tap to download");
        view.icon = QStringLiteral("schedule");
        break;
    case SongDownloadStatus::queued:
        view.tooltip = QStringLiteral("Queued for download");
        view.glyphShown = true;
        view.glyphLabel = view.tooltip;
        view.glyphKey = QStringLiteral("song-download-status-queued");
        break;
    case SongDownloadStatus::downloading:
        view.tooltip = QStringLiteral("Downloading…");
        view.glyphShown = true;
        view.glyphLabel = view.tooltip;
        // Rounded half away from zero: 0.455 is "46%".
        view.glyphValue = QString::number(std::lround(std::clamp(state.progress, 0.0, 1.0) * 100)) + QLatin1Char('%');
        view.glyphKey = QStringLiteral("song-download-status-ring");
        break;
    case SongDownloadStatus::downloaded:
        // The one status that is both button and glyph: the tooltip names what a press does, the
        // glyph label names the state.
        view.isButton = true;
        view.tooltip = QStringLiteral("Delete Download");
        view.icon = QStringLiteral("check_circle");
        view.glyphShown = true;
        view.glyphLabel = QStringLiteral("Downloaded");
        break;
    }
    return view;
}

QString ratingStarLabel(int star)
{
    return star == 1 ? QStringLiteral("Rate 1 star") : QStringLiteral("Rate %1 stars").arg(star);
}

double DesktopSongActionsShape::width() const
{
    return kDesktopSongActionSize * ((heart ? 1 : 0) + (download ? 1 : 0) + (more ? 1 : 0)) + spacerWidth;
}

DesktopSongActionsShape desktopSongActionsShape(std::optional<TrackRowMode> rowMode, double windowWidth,
                                                bool isRemote)
{
    const bool inRow = rowMode.has_value();
    DesktopSongActionsShape shape;
    // Inside a row only its mode counts and windowWidth is ignored; outside one, a width of
    // exactly 1100 is already inline.
    shape.inlineActions = inRow ? *rowMode == TrackRowMode::wide : windowWidth >= kDesktopSongActionsInlineWidth;
    if (isRemote) {
        // No "More": the menu's entries do not apply to a song the server lacks.
        shape.heart = shape.inlineActions;
        // The spacer makes a remote row as wide as a local one: wide is 48 for the heart + 96 =
        // 144, the same as three buttons, and otherwise 48 stands in for "More". Outside a row
        // there are no columns to align.
        shape.spacerWidth = !inRow ? 0 : shape.inlineActions ? 96 : 48;
        return shape;
    }
    shape.heart = shape.inlineActions;
    shape.download = shape.inlineActions;
    shape.more = true;
    return shape;
}

// ---- SongStatusSource ----

SongStatusSource::SongStatusSource(EntityMenuSources sources, EntityMenuActions* actions, QObject* parent)
    : QObject(parent)
    , sources_(std::move(sources))
    , actions_(actions)
{
}

void SongStatusSource::setNotices(AppNoticeController* notices)
{
    if (notices_ != notices) {
        notices_ = notices;
        emit noticesChanged();
    }
}

void SongStatusSource::setScreen(QObject* screen)
{
    if (screen_ != screen) {
        screen_ = screen;
        emit screenChanged();
    }
}

std::shared_ptr<LibraryCells::StarredCell> SongStatusSource::starred(const QString& songId) const
{
    // Null without a library or a song id; SongHeartState then shows the song as not liked.
    return sources_.library && !songId.isEmpty() ? sources_.library->songStarred(songId) : nullptr;
}

std::shared_ptr<ValueCell<SongDownloadState>> SongStatusSource::downloadState(const QString& songId) const
{
    return sources_.songDownloadState && !songId.isEmpty() ? sources_.songDownloadState(songId) : nullptr;
}

AppNoticeController* SongStatusSource::noticesFor(QObject* control) const
{
    // QPointer turns null when the controller is destroyed, so the lookup falls back to the
    // control's scope instead of using a dangling pointer.
    return notices_ ? notices_.data() : appNoticeControllerOf(control);
}

QObject* SongStatusSource::contextFor(QObject* control) const
{
    return screen_ ? screen_.data() : control;
}

void SongStatusSource::toggleLike(QObject* control, const QString& songId)
{
    // No forced flag reaches this point, so a caller that forces remote has to check before
    // calling, as SongHeartState::press does.
    if (songHeartIsRemote(songId, false)) {
        showRemoteUnavailable(control);
        return;
    }
    // The notices are looked up now, while the pressed control exists; the task never gets the
    // control itself.
    launchDetached(toggleLikeTask(noticesFor(control), songId), QStringLiteral("Song like"));
}

// The id is taken by value because the coroutine can outlive the caller's string; a reference
// would dangle after the wait.
QCoro::Task<void> SongStatusSource::toggleLikeTask(QPointer<AppNoticeController> notices, QString songId)
{
    // Taken before the wait, since this object may be destroyed during it. After the co_await only
    // these guarded locals are used, no members.
    QPointer<SongStatusSource> self(this);
    QPointer<EntityMenuActions> actions = actions_;
    if (!actions) {
        co_return;
    }
    try {
        // Nothing changed (the store refused the song) is no failure: no notice.
        co_await actions->toggleSongStar(songId);
    } catch (...) {
        // The screen, not the delegate that was pressed, decides: a reused
        // row may show another song by now, and the failure is still this one's.
        if (self && notices) {
            showAppNotice(notices, kLikeFailed, AppNoticeLevel::error);
        }
    }
}

void SongStatusSource::showRemoteUnavailable(QObject* control)
{
    showRemoteTrackUnavailableNotice(noticesFor(control));
}

void SongStatusSource::startDownload(QObject* control, const QString& songId, const QString& albumId)
{
    // An empty id stops here without a notice, so this check has to precede the remote one, which
    // would count it as remote.
    if (!actions_ || songId.isEmpty()) {
        return;
    }
    if (isExternalCatalogItem(songId)) {
        showRemoteUnavailable(control);
        return;
    }
    // An empty albumId is passed on as no album, not as an empty id.
    launchDetached(actions_->downloadSong(contextFor(control), songId,
                                          albumId.isEmpty() ? std::nullopt : std::optional<QString>(albumId)),
                   QStringLiteral("Song download"));
}

void SongStatusSource::confirmRemoveDownload(QObject* control, const QString& songId)
{
    if (!actions_ || songId.isEmpty()) {
        return;
    }
    launchDetached(actions_->confirmRemoveSongDownload(contextFor(control), songId),
                   QStringLiteral("Song download removal"));
}

// ---- SongHeartState ----

void SongHeartState::setSource(SongStatusSource* source)
{
    if (source_ != source) {
        source_ = source;
        // Runs before the signal, so handlers of inputsChanged already read the like from the new
        // source.
        follow();
        emit inputsChanged();
    }
}

void SongHeartState::setSongId(const QString& songId)
{
    if (songId_ != songId) {
        songId_ = songId;
        follow();
        emit inputsChanged();
        // read() signals only when the like itself flips, but filled and tooltip also depend on
        // whether the id is remote. Going from an unliked local song to an unliked remote one
        // would otherwise leave the old tooltip.
        emit stateChanged();
    }
}

void SongHeartState::setKeyPrefix(const QString& prefix)
{
    if (keyPrefix_ != prefix) {
        keyPrefix_ = prefix;
        emit inputsChanged();
    }
}

void SongHeartState::setForceRemote(bool force)
{
    if (forceRemote_ != force) {
        // No follow() is needed: the cell depends on the source and id alone. filled and tooltip
        // do change with the flag, hence both signals.
        forceRemote_ = force;
        emit inputsChanged();
        emit stateChanged();
    }
}

void SongHeartState::follow()
{
    // The old cell may live on through other owners, so without this its changes would still
    // trigger read() on a reused delegate.
    disconnect(connection_);
    // A reused delegate follows its new song at once; the old one's like is gone.
    cell_ = source_ ? source_->starred(songId_) : nullptr;
    if (cell_) {
        connection_ = connect(cell_.get(), &StateCell::changed, this, &SongHeartState::read);
    }
    // The connection reports later changes only; the value the cell holds now has to be fetched
    // here.
    read();
}

void SongHeartState::read()
{
    // No cell, or a cell whose value is not there yet, counts as not liked.
    const bool liked = cell_ && cell_->state().value.value_or(false);
    if (liked != liked_) {
        liked_ = liked;
        emit stateChanged();
    }
}

void SongHeartState::press(QObject* control)
{
    if (!source_) {
        return;
    }
    // Checked here because remote() includes forceRemote, which toggleLike cannot see.
    if (remote()) {
        source_->showRemoteUnavailable(control);
        return;
    }
    source_->toggleLike(control, songId_);
}

// ---- SongDownloadStatusState ----

void SongDownloadStatusState::setSource(SongStatusSource* source)
{
    if (source_ != source) {
        source_ = source;
        follow();
        emit inputsChanged();
    }
}

void SongDownloadStatusState::setSongId(const QString& songId)
{
    if (songId_ != songId) {
        songId_ = songId;
        follow();
        emit inputsChanged();
    }
}

void SongDownloadStatusState::follow()
{
    disconnect(connection_);
    cell_ = source_ ? source_->downloadState(songId_) : nullptr;
    if (cell_) {
        connection_ = connect(cell_.get(), &StateCell::changed, this, &SongDownloadStatusState::read);
    }
    // Also runs without a cell, which resets the display to the default state instead of keeping
    // the previous song's progress.
    read();
}

void SongDownloadStatusState::read()
{
    const SongDownloadState state = cell_ ? cell_->value() : SongDownloadState{};
    // The whole state is compared, so a change of progress alone also rebuilds the view and its
    // percentage. The initial view_ is built from a default state and so matches state_ before the
    // first read.
    if (state != state_) {
        state_ = state;
        view_ = songDownloadStatusView(state_);
        emit stateChanged();
    }
}

void SongDownloadStatusState::removeDownload(QObject* control)
{
    // Songs with status none or cached are buttons too, but their presses must not open the
    // removal question.
    if (source_ && state_.status == SongDownloadStatus::downloaded) {
        source_->confirmRemoveDownload(control, songId_);
    }
}

// ---- RatingWidgetModel ----

void RatingWidgetModel::setRating(int rating)
{
    if (rating_ != rating) {
        rating_ = rating;
        emit changed();
    }
}

void RatingWidgetModel::setCompact(bool compact)
{
    if (compact_ != compact) {
        compact_ = compact;
        emit changed();
    }
}

void RatingWidgetModel::setDense(bool dense)
{
    if (dense_ != dense) {
        dense_ = dense;
        emit changed();
    }
}

int RatingWidgetModel::ratingForTap(int star) const
{
    // Any negative rating is passed as no rating, while 0 is passed as a real value. rating_ stays
    // as it is; the caller has to store the result and set it again.
    return nextSongRating(rating_ < 0 ? std::nullopt : std::optional<int>(rating_), star);
}

// ---- DesktopSongActionsModel ----

void DesktopSongActionsModel::setInRow(bool inRow)
{
    if (inRow_ != inRow) {
        inRow_ = inRow;
        update();
    }
}

void DesktopSongActionsModel::setRowMode(TrackRowMode mode)
{
    if (rowMode_ != mode) {
        rowMode_ = mode;
        update();
    }
}

void DesktopSongActionsModel::setWindowWidth(double width)
{
    if (windowWidth_ != width) {
        windowWidth_ = width;
        update();
    }
}

void DesktopSongActionsModel::setIsRemote(bool remote)
{
    if (isRemote_ != remote) {
        isRemote_ = remote;
        update();
    }
}

void DesktopSongActionsModel::update()
{
    // rowMode_ is kept while outside a row but has no effect until inRow_ is set. Only a different
    // shape is signalled: outside a row, widening from 1000 to 1200 crosses 1100 and emits, 1200
    // to 1300 does not.
    const DesktopSongActionsShape shape =
        desktopSongActionsShape(inRow_ ? std::optional(rowMode_) : std::nullopt, windowWidth_, isRemote_);
    if (shape != shape_) {
        shape_ = shape;
        emit changed();
    }
}

} // namespace tarlo
