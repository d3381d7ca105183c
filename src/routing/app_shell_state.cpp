/*
 * Turns playback, preference, network and window signals into what the application shell shows:
 * notices, the offline banner, layout, artwork, tint and confirmations. The constructor settles
 * the shared helpers first, builds the models that point at them, connects the signals, and then
 * runs the queue, current-item and artwork handlers once by hand. Work that must wait goes through
 * afterFrame or a detached coroutine, and most of it compares a key, a generation number or a
 * liveness token before acting, because the selection can change or the shell can go in between.
 * The free functions near the top make their decisions from their arguments alone.
 */
#include "routing/app_shell_state.h"
#include "routing/app_shell_parts.h"
#include "features/player/presentation/media_info_view_model.h"
#include "features/player/presentation/song_server_details.h"

#include "providers/mix_cells.h"
#include "providers/queue_cells.h"

#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_desktop_player_bar.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/shell_notices.h"
#include "features/player/data/tarlo_playback_handler_contract.h"

#include "api/subsonic_api_client.h"
#include "common_widgets/now_playing_backdrop.h"
#include "theme/theme_selection.h"
#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/player/data/scrobble_service.h"
#include "features/player/data/listenbrainz_feedback_service.h"
#include "features/library/data/annotation_sync_dispatcher.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/initial_sync_requirement.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/server_reachability_controller.h"
#include "features/player/data/audio_bootstrap.h"
#include "features/mixes/data/instant_mix_notifier.h"
#include "features/mixes/data/same_vibes_notifier.h"
#include "features/mixes/data/personal_radio_notifier.h"
#include "features/player/data/queue_controller.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"
#include "providers/cover_art_cells.h"
#include "providers/download_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/session_gate_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/preference_cells.h"
#include "routing/app_router.h"
#include "routing/desktop_window_controller.h"
#include "routing/shell_requests.h"
#include "routing/live_playback_progress.h"
#include "routing/app_shell_desktop_workspace.h"
#include "routing/battery_optimization_service.h"

#include <QQmlEngine>

#include <algorithm>
#include <utility>

namespace tarlo {

QString downloadFolderProblemText(DownloadFolderProblem problem)
{
    // There is no default case, so a value outside these four falls through to the empty string at
    // the end.
    switch (problem) {
    case DownloadFolderProblem::unset:
        return QStringLiteral("Downloads are queued. Choose a custom folder or use app storage to continue.");
    case DownloadFolderProblem::missing:
        return QStringLiteral("Downloads are queued because the custom folder is missing. Reconnect the storage, "
                              "choose a folder or use app storage.");
    case DownloadFolderProblem::inaccessible:
        return QStringLiteral("Downloads are queued because Tarlo cannot write to the download folder. Choose an "
                              "accessible folder or use app storage.");
    case DownloadFolderProblem::noSpace:
        return QStringLiteral("Downloads are queued because storage is full. Free some space or choose another "
                              "folder to continue.");
    }
    return {};
}

QString droppedSelectionMessage(const std::optional<QString>& title)
{
    // A title made only of blanks counts as no title. The trimmed copy serves the test alone; the
    // message carries the title exactly as it came.
    if (title && !title->trimmed().isEmpty()) {
        return QStringLiteral("Could not play ") + *title + QStringLiteral(". Try again.");
    }
    return QStringLiteral("Playback action failed. Please try again.");
}

// Decides whether there is artwork to show behind the player and where it comes from. A song needs
// a cover id and a station needs an art address, so a song with an address but no cover id gives
// nothing, while a station with the same address gives a source without a cover id.
std::optional<ShellArtworkSource> shellArtworkSourceOf(bool hasMedia, bool artworkBackground, bool flatNowPlaying,
                                                       const PlaybackSnapshot& snapshot,
                                                       const ShellNowPlayingFacts& facts,
                                                       std::optional<qint64> coverRevision, const QString& platform)
{
    if (!hasMedia || !artworkBackground || flatNowPlaying) {
        return std::nullopt;
    }
    auto blank = [](const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); };
    ShellArtworkSource source;
    // A blank address becomes nullopt, so the station check below and the readers of the source
    // have one form of absence to test for.
    source.artworkUrl = blank(facts.artworkUrl) ? std::nullopt : facts.artworkUrl;
    // A station never takes a cover id, even if the facts hold one. The revision is set only
    // together with the id it belongs to.
    if (!snapshot.radioStation && !blank(facts.coverArt)) {
        source.coverArtId = facts.coverArt->trimmed();
        source.coverRevision = coverRevision;
    }
    if (snapshot.radioStation ? !source.artworkUrl : !source.coverArtId) {
        return std::nullopt;
    }
    // Absent parts leave their place empty: no address, platform "linux" and cover "c1" give
    // "|linux|c1". The revision stays out, so two sources that differ only in revision share a
    // key.
    source.key = source.artworkUrl.value_or(QString()) + QLatin1Char('|') + platform + QLatin1Char('|')
        + source.coverArtId.value_or(QString());
    return source;
}

// Picks the songs whose covers are worth loading ahead: the current one and up to six after it.
// With ten ids and index 6 it looks at positions 6 to 9 and returns at most four; blank ids are
// dropped without being replaced by later ones.
QStringList shellWarmUpWindow(const QStringList& queueIds, std::optional<int> currentIndex)
{
    if (queueIds.isEmpty()) {
        return {};
    }
    // A missing index starts at the front and one past the end lands on the last song. The empty
    // check above has to come first, since std::clamp needs its lower bound not to exceed the
    // upper, and an empty list would make the upper bound -1.
    const int start = std::clamp(currentIndex.value_or(0), 0, int(queueIds.size()) - 1);
    QStringList window;
    for (int i = start; i < std::min(int(queueIds.size()), start + 7); ++i) {
        const QString id = queueIds.at(i).trimmed();
        if (!id.isEmpty()) {
            window.append(id);
        }
    }
    return window;
}

// Keeps a bounded memory of cover keys: the set answers lookups, the queue holds the order of
// arrival. Once over kLimit the key that came first is forgotten, however often it was remembered
// again since.
void WarmedCoverKeys::remember(const QString& key)
{
    // A second copy in the queue would later remove the key from the set while the other copy
    // still waits its turn, so the two containers must hold the same keys, each once.
    if (keys_.contains(key)) {
        return;
    }
    keys_.insert(key);
    order_.enqueue(key);
    while (order_.size() > kLimit) {
        keys_.remove(order_.dequeue());
    }
}

ShellOfflineStatus::ShellOfflineStatus(Deps deps, QObject* parent)
    : QObject(parent)
    , deps_(deps)
{
    connect(&deps_.serverConfig, &ServerConfigNotifier::changed, this, &ShellOfflineStatus::update);
    connect(&deps_.reachability, &ServerReachabilityController::stateChanged, this,
            &ShellOfflineStatus::update);
    // The signals report only later changes, so the state already in force is read here.
    update();
}

void ShellOfflineStatus::update()
{
    const std::optional<ServerConfigModel>& model = deps_.serverConfig.model();
    const ServerReachabilityState& reachability = deps_.reachability.state();
    // Without a server address there is nothing to be offline from, so an unreachable status
    // counts only once a non-blank address is configured.
    const bool offline = model && !model->url.trimmed().isEmpty()
        && reachability.status == ServerReachabilityStatus::offline;
    // onReachability may change the dismissal by itself, so its value is taken before the call and
    // compared after it. One signal then covers a change of either flag, and an update that alters
    // neither stays silent.
    const bool compact = dismissed_.value();
    dismissed_.onReachability(reachability.status, reachability.showRetryBanner);
    if (offline != offline_ || compact != dismissed_.value()) {
        offline_ = offline;
        emit changed();
    }
}

void ShellOfflineStatus::dismiss()
{
    if (!dismissed_.value()) {
        dismissed_.dismiss();
        emit changed();
    }
}

void ShellOfflineStatus::expand()
{
    if (dismissed_.value()) {
        dismissed_.expand();
        emit changed();
    }
}

// The playback object is built from parts_, so parts_ must be declared before playback_ in the
// class: members are initialised in the order of declaration, not of this list.
AppShellState::AppShellState(Deps deps, AppShellParts parts, AppShellPorts ports, AppShellShared shared,
                             AppShellOptions options, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , parts_(std::make_unique<AppShellParts>(std::move(parts)))
    , ports_(std::move(ports))
    , options_(std::move(options))
    , notices_(std::make_unique<AppNoticeController>())
    , playback_(std::make_unique<AppShellPlayback>(parts_->playback()))
    , navigation_(shared.navigation)
{
    // A helper handed in is used but not owned; a missing one is created here and owned by the
    // shell. Writing the pointer back into shared means the code after this meets no null overlay
    // stack.
    if (!shared.overlays) {
        ownOverlays_ = std::make_unique<PlayerOverlayStack>();
        shared.overlays = ownOverlays_.get();
    }
    if (!shared.offline) {
        ownOffline_ = std::make_unique<ShellOfflineStatus>(parts_->offlineStatus());
        shared.offline = ownOffline_.get();
    }
    overlays_ = shared.overlays;
    offline_ = shared.offline;
    // Failed playback actions of every screen arrive here.
    EventStreamCell<PlaybackActionError>& actionErrors = deps_.playbackActionErrors;
    connect(&actionErrors, &StateCell::changed, this, [this, &actionErrors] {
        if (actionErrors.latest()) {
            onPlaybackActionError(actionErrors.latest()->error);
        }
    });
    window_ = shared.window;
    // Runs once overlays_, offline_ and window_ are set, with those helpers also filled in in
    // shared. The search request is settled only afterwards.
    setUpNavigation(shared);
    if (!shared.search) {
        ownSearch_ = std::make_unique<SearchRequest>();
        shared.search = ownSearch_.get();
    }
    search_ = shared.search;
    QuickSearchController::Inputs quick{
        .database = &deps_.database,
        .search = search_,
        .selectDestination =
            [this](int branch) {
                // The hook is looked up at each call, so it may be set after the controller is
                // built; while it is empty the selection does nothing.
                if (selectDestination_) {
                    selectDestination_(branch);
                }
            },
    };
    quickSearch_ = std::make_unique<QuickSearchController>(std::move(quick));
    // The controller holds the open flag; the shell's back chain and its
    // requests follow it, whoever opened or closed the card.
    connect(quickSearch_.get(), &QuickSearchController::openChanged, this, [this] {
        // Listeners hear of the change before the requests object does, and focus returns to the
        // shell root only on closing, so that opening does not pull it away from the card.
        const bool open = quickSearch_->isOpen();
        emit quickSearchOpenChanged();
        requests_->setQuickSearchOverlayVisible(open);
        if (!open) {
            focusShellRoot();
        }
    });
    // Has to be set before registerPreferredMixCallback runs further down, which registers nothing
    // while mix_ is null.
    mix_ = shared.mix;
    // The bar lives inside the shell: `this` outlives every call.
    playerBar_ = std::make_unique<DesktopPlayerBarModel>(
        parts_->transport(), DesktopPlayerBarModel::Inputs{
                    .playback = playback_.get(),
                    .notices = notices_.get(),
                    .window = shared.window,
                    .mix = shared.mix,
                    .onQueuePressed = [this] { toggleQueueOverlay(); },
                    .onLyricsPressed = [this] { toggleDesktopLyricsOverlay(); },
                    .openTitle =
                        [this](const QString& artistId, const QString& artistName, const QString& title,
                               const QString& albumId) {
                            openTitleFromNowPlaying(artistId, artistName, title, albumId, QString());
                        },
                    .openArtist = [this](const QString& artistId,
                                         const QString& artistName) { openArtistFromNowPlaying(artistId, artistName); },
                    .openAlbum =
                        [this](const QString& albumId, const QString& artistId, const QString& artistName) {
                            openAlbumFromNowPlaying(albumId, QString(), artistId, artistName);
                        },
                    .openSearch = [this](const QString& query, SearchResultType filter) { openSearchFor(query, filter); },
                });
    DesktopMiniPlayerModel::Inputs mini{
        .playback = playback_.get(),
        .window = shared.window,
        .equalizerSupported =
            [this] {
                // The handler is fetched at each question because it can arrive or change after
                // the shell is built; until there is one, the equalizer counts as unsupported.
                const auto handler = parts_->audioHandler();
                return handler && handler->equalizerCapabilities().supported;
            },
    };
    miniPlayer_ = std::make_unique<DesktopMiniPlayerModel>(parts_->transport(), std::move(mini));
    // Every handler that arrives runs the preferred mix through this shell.
    connect(&deps_.audioHandlerState, &StateCell::changed, this, &AppShellState::registerPreferredMixCallback);
    // A handler that was there before the connection sends no change signal, so it is registered
    // by hand.
    registerPreferredMixCallback();
    // Each queue change restarts this timer, so a burst of skips ends in one warm-up. The
    // generation is read when the timer fires and is therefore the latest one.
    warmUpTimer_.setSingleShot(true);
    warmUpTimer_.setInterval(kWarmUpDebounce);
    connect(&warmUpTimer_, &QTimer::timeout, this,
            [this] { launchDetached(warmUp(warmUpGeneration_), QStringLiteral("Cover warm-up")); });

    startTrackInfoPrefetch();
    listenForNotices();

    connect(offline_, &ShellOfflineStatus::changed, this, &AppShellState::offlineChanged);
    connect(overlays_, &PlayerOverlayStack::changed, this, &AppShellState::overlaysChanged);
    connect(&deps_.desktopNowPlayingDiagnostics, &StateCell::changed, this, &AppShellState::overlaysChanged);
    PreferenceCells& preferences = deps_.preferences;
    // Known before the first size: the workspace reads it when it first
    // meets the shell, and a navbar that hides itself starts collapsed.
    layout_.autohide = preferences.desktopNavbarAutohide().value();
    for (StateCell* cell : std::initializer_list<StateCell*>{&preferences.desktopNavbarStyle(),
                                                             &preferences.desktopNavbarAutohide(),
                                                             &preferences.tabletMediumSidebar()}) {
        connect(cell, &StateCell::changed, this, &AppShellState::updateLayout);
    }
    if (window_) {
        connect(window_, &DesktopWindowController::changed, this, &AppShellState::updateLayout);
        connect(window_, &DesktopWindowController::changed, this, &AppShellState::windowChanged);
    }

    connect(playback_.get(), &AppShellPlayback::playbackEmptied, this, &AppShellState::onPlaybackEmptied);
    connect(playback_.get(), &AppShellPlayback::queueSelectionChanged, this, &AppShellState::onQueueSelection);
    connect(playback_.get(), &AppShellPlayback::playbackChanged, this, &AppShellState::onCurrentItem);
    connect(playback_.get(), &AppShellPlayback::nowPlayingChanged, this, &AppShellState::updateArtwork);
    connect(playback_.get(), &AppShellPlayback::hasMediaChanged, this, &AppShellState::updateArtwork);
    AppearanceCells& looks = deps_.appearance;
    connect(&looks.nowPlayingBackground(), &StateCell::changed, this, &AppShellState::updateArtwork);
    connect(&looks.flatSurfaces(), &StateCell::changed, this, &AppShellState::updateArtwork);
    connect(&looks.flatAreas(), &StateCell::changed, this, &AppShellState::updateArtwork);
    // The theme's brightness, as the root selects it, keys the tint.
    for (StateCell* input : std::initializer_list<StateCell*>{&looks.themeMode(), &looks.autoThemeSource(),
                                                              &looks.effectiveDark(), &looks.platformBrightnessDark()}) {
        connect(input, &StateCell::changed, this, &AppShellState::updateTint);
    }
    // These calls stand in for the signals that were sent before the connections existed; without
    // them a shell built during playback would have no warm-up, lyrics or artwork until the next
    // change.
    onQueueSelection();
    onCurrentItem();
    updateArtwork();
}

AppShellState::~AppShellState()
{
    // In the order the shell takes itself down: the location listener, the
    // key handler, the warm-up timer.
    if (router_) {
        QObject::disconnect(router_.data(), nullptr, this, nullptr);
    }
    if (keyWindow_) {
        keyWindow_->removeEventFilter(this);
    }
    warmUpTimer_.stop();
    // A confirmation still open when the shell goes answers no.
    for (const Completer<bool>& answer : std::as_const(confirmations_)) {
        // Completing with false releases whoever waits in confirm; a pending queue clearing then
        // ends without touching the queue.
        answer.complete(false);
    }
    confirmations_.clear();
    // So is the tip's sheet; its check then ends without a snooze.
    if (batteryTipClosed_) {
        batteryTipClosed_->complete(false);
    }
}

void AppShellState::startTrackInfoPrefetch()
{
    // mediaInfoPrefetchProvider: Track Info of the current song is ready when
    // asked. It fills the shell's own details cache, so it lives with the
    // shell; the session's services are the graph's (startSessionServices).
    mediaPrefetch_ = std::make_unique<MediaInfoPrefetch>(parts_->mediaInfoPrefetch(), songServerDetails());
}

void AppShellState::listenForNotices()
{
    StreamCell<DownloadFolderProblem>* folder = &deps_.downloadFolderNotice;
    connect(folder, &StateCell::changed, this, [this, folder] {
        if (const auto& problem = folder->state().value) {
            // The text is built now and captured by value, because the problem is a reference into
            // the cell's state, which may have changed by the time the notice is shown.
            const QString text = downloadFolderProblemText(*problem);
            afterFrame([this, text] { notices_->show(text, AppNoticeLevel::error); });
        }
    });

    PlaybackStateCells& playback = deps_.playbackState;
    EventStreamCell<quint64>* radio = &playback.radioStreamError();
    // Starting from the present value keeps an error from before the shell quiet. If 3 is stored,
    // another change with 3 shows nothing and 4 shows one notice. An empty value is stored too, so
    // a 3 that follows it is shown again.
    lastRadioError_ = radio->latest();
    connect(radio, &StateCell::changed, this, [this, radio] {
        const std::optional<quint64> error = radio->latest();
        if (error && error != lastRadioError_) {
            notices_->show(QStringLiteral("Radio stream unavailable."), AppNoticeLevel::error);
        }
        lastRadioError_ = error;
    });

    auto* stalled = &playback.playbackSelectionStalled();
    connect(stalled, &StateCell::changed, this, [this, stalled] {
        if (const auto& dropped = stalled->latest()) {
            notices_->show(droppedSelectionMessage(dropped->title), AppNoticeLevel::error);
        }
    });

    // Instant Mix's one-shot fields: shown once, then cleared. Clearing
    // publishes again, so each field is read afresh before it is shown.
    InstantMixNotifier* instantMix = &deps_.instantMix;
    connect(instantMix, &InstantMixNotifier::stateChanged, this, [this, instantMix] {
        // The text is copied out of the state, since clearSnackbar changes the state it came from.
        // The error below is copied for the same reason.
        if (const std::optional<QString> pending = instantMix->state().pendingSnackbar) {
            notices_->show(mixStartedNoticeText(RecommendationMixKind::instantMix, *pending), AppNoticeLevel::success);
            instantMix->clearSnackbar();
        }
        if (const std::optional<InstantMixError> error = instantMix->state().error) {
            notices_->show(instantMixErrorText(*error == InstantMixError::unsupported ? InstantMixErrorKind::unsupported
                                                                                       : InstantMixErrorKind::networkError),
                           AppNoticeLevel::error);
            instantMix->clearError();
        }
    });

    // Same Vibes against its previous state; all quiet while the legacy
    // Instant Mix is the preferred mix. The notifier publishes a start in
    // two steps in one go (enabled, then refilling), so the start is read
    // against the state before that run of changes, the rest change by
    // change.
    SameVibesNotifier* sameVibes = &deps_.sameVibes;
    // Both records are shared pointers held by the handler, so they last as long as the connection
    // and keep their values between calls.
    auto lastVibes = std::make_shared<SameVibesState>(sameVibes->state());
    auto beforeRun = std::make_shared<std::optional<SameVibesState>>();
    connect(sameVibes, &SameVibesNotifier::stateChanged, this, [this, sameVibes, lastVibes, beforeRun] {
        // Clearing a field further down can publish again and re-enter this handler, which
        // overwrites lastVibes. Working on copies keeps the comparisons of this call steady.
        const SameVibesState previous = *lastVibes;
        *lastVibes = sameVibes->state();
        const SameVibesState now = sameVibes->state();
        if (!*beforeRun) {
            *beforeRun = previous;
            // The reset is queued, so it runs after the changes published in the present turn. For
            // off, then enabled, then enabled and refilling, the last step still compares with off
            // and announces the start, although its direct predecessor was already enabled.
            QMetaObject::invokeMethod(this, [beforeRun] { beforeRun->reset(); }, Qt::QueuedConnection);
        }
        // The return comes after lastVibes was stored, so when the preferred mix changes later,
        // the next comparison starts from the latest state and not from a stale one.
        if (parts_->preferredMixMode() == PreferredMixMode::legacyInstantMix) {
            return;
        }
        if (!(*beforeRun)->enabled && now.enabled && now.refilling) {
            (*beforeRun)->enabled = true; // said once for the run
            notices_->show(QStringLiteral("Same Vibes..."), AppNoticeLevel::info);
        }
        if (now.pendingSnackbar && now.pendingSnackbar != previous.pendingSnackbar) {
            notices_->show(mixStartedNoticeText(RecommendationMixKind::sameVibes, *now.pendingSnackbar),
                           AppNoticeLevel::success);
            sameVibes->clearSnackbar();
        }
        if (now.error && now.error != previous.error) {
            // The network error is the fallback: its case leaves the value as it is, and so would
            // an error that the switch does not name.
            SameVibesErrorKind kind = SameVibesErrorKind::networkError;
            switch (*now.error) {
            case SameVibesError::unsupported:
                kind = SameVibesErrorKind::unsupported;
                break;
            case SameVibesError::invalidKey:
                kind = SameVibesErrorKind::invalidKey;
                break;
            case SameVibesError::rateLimited:
                kind = SameVibesErrorKind::rateLimited;
                break;
            case SameVibesError::networkError:
                break;
            }
            notices_->show(sameVibesErrorText(kind), AppNoticeLevel::error);
            sameVibes->clearError();
        }
        // A stop that carries an error has already been explained by the error notice, so only a
        // plain stop is announced.
        if (previous.enabled && !now.enabled && !now.error) {
            notices_->show(QStringLiteral("Same Vibes stopped."), AppNoticeLevel::info);
        }
    });

    // The personal radio, once running, says when it falls back to the library.
    PersonalRadioNotifier* personalRadio = &deps_.personalRadio;
    auto lastRadio = std::make_shared<PersonalRadioState>(personalRadio->state());
    connect(personalRadio, &PersonalRadioNotifier::stateChanged, this, [this, personalRadio, lastRadio] {
        const PersonalRadioState previous = *lastRadio;
        *lastRadio = personalRadio->state();
        const PersonalRadioState& now = *lastRadio;
        // The radio must have been on before and after the change, so the source chosen at the
        // start gives no notice. Losing the source gives none either.
        if (previous.enabled && now.enabled && now.source && now.source != previous.source) {
            notices_->show(QStringLiteral("Radio is using music from your library."), AppNoticeLevel::info);
        }
    });

    InitialSyncCompletionWarningController* warning = &deps_.initialSyncWarning;
    // The pending flag is asked again when the deferred action runs, so a warning taken back or
    // consumed in the meantime is not shown.
    auto showOnce = [this, warning] {
        afterFrame([this, warning] {
            if (warning->pending()) {
                notices_->show(InitialSyncCompletionWarningController::noticeText(), AppNoticeLevel::info);
                warning->consume();
            }
        });
    };
    connect(warning, &InitialSyncCompletionWarningController::changed, this, [showOnce](bool pending) {
        if (pending) {
            showOnce();
        }
    });
    // A warning raised before the shell was built will not signal again, so it is picked up here.
    if (warning->pending()) {
        showOnce();
    }
}

void AppShellState::dismissOfflineBanner()
{
    offline_->dismiss();
}

// Built at the first request and kept until the shell goes, so repeated calls return the same
// model.
QueueListModel* AppShellState::queueList()
{
    if (!queueList_) {
        AppNoticeController* notices = notices_.get();
        queueList_ = std::make_unique<QueueListModel>(
            parts_->queueList(), [notices](QString message, int durationMs, QString actionLabel, std::function<void()> action) {
                // The model reports a missing action as an empty label, while the notice
                // controller takes nullopt for it.
                notices->show(message, AppNoticeLevel::info, std::chrono::milliseconds(durationMs),
                              actionLabel.isEmpty() ? std::nullopt : std::optional<QString>(actionLabel),
                              std::move(action));
            });
    }
    return queueList_.get();
}

// Splits failures in two: those that need the recovery sheet ask the view to open it, the rest
// become an error notice. While a sheet is showing, further failures of the first kind are
// absorbed without a second sheet or a notice.
void AppShellState::onPlaybackActionError(std::exception_ptr error)
{
    if (opensPlaybackRecoverySheet(error)) {
        if (!recoverySheetShowing_) {
            recoverySheetShowing_ = true;
            emit recoverySheetRequested();
        }
        return;
    }
    notices_->show(playbackErrorMessage(error), AppNoticeLevel::error);
}

// The view has to call this whenever the sheet goes away. Until it does, the flag set in
// onPlaybackActionError holds back every later request for the sheet.
void AppShellState::recoverySheetClosed()
{
    recoverySheetShowing_ = false;
}

// Asks the view for a yes or no and suspends until answerConfirmation brings the answer for this
// id, or the destructor answers no. Several questions can be open at once, told apart by the
// counter, which starts at 1.
QCoro::Task<bool> AppShellState::confirm(QString title, QString message, QString confirmLabel,
                                         ConfirmDialogOptions options)
{
    const int id = ++confirmationCounter_;
    Completer<bool> answer;
    // Stored before the signal goes out, so a view that answers straight from its handler finds
    // the entry.
    confirmations_.insert(id, answer);
    emit confirmationRequested(id, title, message, confirmLabel, options.cancelLabel, options.confirmKey,
                               options.destructive);
    co_return co_await answer.wait();
}

void AppShellState::confirmClearQueue()
{
    // The shell is passed as an argument and not captured: a coroutine copies its parameters into
    // its own frame, whereas the captures live in the lambda object, which is gone when
    // confirmClearQueue returns.
    auto run = [](QPointer<AppShellState> self) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        auto asking = self->confirm(QStringLiteral("Clear Queue?"), QStringLiteral("This will remove all tracks from the queue."),
                                    QStringLiteral("Clear Queue"));
        const bool confirmed = co_await std::move(asking);
        // The shell may have been destroyed while the question was open, so self is tested again
        // before its members are used.
        if (!confirmed || !self) {
            co_return;
        }
        QueueController& controller = self->deps_.queueController;
        controller.runAction([&controller] { return controller.clearQueue(); }, QStringLiteral("replace"));
    };
    launchDetached(run(QPointer<AppShellState>(this)), QStringLiteral("Queue clearing"));
}

// An id that is unknown or already answered is ignored, so a dialog that reports both a button
// press and its own closing counts once, with the first answer.
void AppShellState::answerConfirmation(int id, bool confirmed)
{
    const auto found = confirmations_.find(id);
    if (found == confirmations_.end()) {
        return;
    }
    // The entry is copied and removed before it is completed. Completing can resume the waiting
    // coroutine at once, and that code may open another confirmation and change the map.
    const Completer<bool> answer = found.value();
    confirmations_.erase(found);
    answer.complete(confirmed);
}

bool AppShellState::miniPlayerMode() const
{
    return window_ && window_->mode() == DesktopWindowMode::miniPlayer;
}

void AppShellState::expandOfflineBanner()
{
    offline_->expand();
}

// Runs one reachability check at a time and tells the banner when it starts and ends. The check
// can outlast the shell, so the flag is cleared through a guarded pointer.
void AppShellState::retryOffline()
{
    if (offlineRetrying_) {
        return;
    }
    offlineRetrying_ = true;
    emit offlineChanged();
    QPointer<AppShellState> self = this;
    auto clear = [self] {
        if (self) {
            self->offlineRetrying_ = false;
            emit self->offlineChanged();
        }
    };
    auto check = [](ServerReachabilityController* reachability, std::function<void()> done) -> QCoro::Task<void> {
        try {
            co_await reachability->requestCheck();
        } catch (...) {
            // The flag is cleared on failure too; otherwise the banner would stay in its retrying
            // state and the guard at the top would refuse every later retry.
            done();
            throw; // reported by the launcher, redacted
        }
        done();
    };
    launchDetached(check(&deps_.serverReachability, clear), QStringLiteral("Offline banner retry"));
}

void AppShellState::updateLayout()
{
    // Before the view has reported a size there is nothing to lay out, and layout_ keeps the
    // auto-hide value set by the constructor.
    if (viewSize_.isEmpty()) {
        return;
    }
    PreferenceCells& preferences = deps_.preferences;
    // The desktop presentation is always on in this build.
    const AdaptiveContext context(true, QMarginsF(), viewSize_, preferences.tabletMediumSidebar().value());
    ShellLayoutInputs inputs;
    inputs.size = viewSize_;
    inputs.navbarStyle = preferences.desktopNavbarStyle().value();
    inputs.navbarAutohide = preferences.desktopNavbarAutohide().value();
    inputs.miniMode = window_ && window_->mode() == DesktopWindowMode::miniPlayer;
    const ShellLayout layout = shellLayoutFor(context, inputs);
    // Only a difference in these four values is announced. The new layout is stored in any case,
    // and before the signal, so listeners read the current one.
    const bool changed = layout.navbarStyle != layout_.navbarStyle || layout.sidebarWidth != layout_.sidebarWidth
        || layout.autohide != layout_.autohide || layout.showLibrarySections != layout_.showLibrarySections;
    layout_ = layout;
    if (changed) {
        emit layoutChanged();
    }
}

// A shell without a window controller is treated as a desktop window that can hold the desktop
// view, with no transition running or requested.
WindowTransitionGateContent AppShellState::transitionGate() const
{
    const DesktopWindowMode mode = window_ ? window_->mode() : DesktopWindowMode::desktop;
    return windowTransitionGateContent(mode, !window_ || window_->canHoldDesktopView(),
                                       window_ && window_->transitioning(),
                                       window_ && window_->pendingTransitionRequest().has_value());
}

// Writes the opposite of the auto-hide value now in layout_ to the database and leaves layout_
// alone. The layout follows when the preference cell reports a change and updateLayout runs.
void AppShellState::toggleNavbarAutohide()
{
    const bool next = !layout_.autohide;
    launchDetached(
        [](TarloDatabase& database, bool value) -> QCoro::Task<void> {
            co_await database.appSettingsDao().setDesktopNavbarAutohide(value);
        }(deps_.database, next),
        QStringLiteral("Navbar auto-hide setting"));
}

void AppShellState::acceptWindowTransition()
{
    if (window_) {
        window_->resolveTransitionRequest(true);
    }
}

void AppShellState::declineWindowTransition()
{
    if (window_) {
        window_->resolveTransitionRequest(false);
    }
}

RailSidebarLayout AppShellState::railLayout(double height, NavbarStyle style, bool sectionsAllowed, int sections,
                                            bool scrollWhenShort, double textScale) const
{
    RailSidebarInputs inputs;
    inputs.height = height;
    inputs.style = style;
    inputs.sections = sections;
    inputs.sectionsAllowed = sectionsAllowed;
    inputs.scrollWhenShort = scrollWhenShort;
    inputs.textScale = textScale;
    return railSidebarLayout(inputs);
}

double AppShellState::playerBarHeight(double timeWidth, double timeHeight, double windowHeight, double textScale) const
{
    return desktopPlayerBarHeight(QSizeF(timeWidth, timeHeight), desktopHeightClassFor(windowHeight), textScale);
}

LivePlaybackProgress* AppShellState::createLiveProgress(QObject* owner)
{
    auto* progress = new LivePlaybackProgress(parts_->livePlaybackProgress(), owner);
    // Marks the object as belonging to C++, so the QML engine's garbage collector will not delete
    // it. The owner is its QObject parent and deletes it, which means a null owner would leave
    // nobody to do so.
    QQmlEngine::setObjectOwnership(progress, QQmlEngine::CppOwnership);
    return progress;
}

// The size has two readers with separate memories: viewSize_ drives the layout at once,
// reportedSize_ keeps the window from being told the same size twice. The window hears of it one
// event-loop turn later, outside the view's own resize handling.
void AppShellState::reportViewSize(double width, double height)
{
    const QSizeF size(width, height);
    if (size != viewSize_) {
        viewSize_ = size;
        updateLayout();
    }
    if (!window_ || size == reportedSize_) {
        return;
    }
    reportedSize_ = size;
    afterFrame([this, size] {
        if (window_) {
            window_->observeViewportSize(size);
        }
    });
}

void AppShellState::handleSheetProgress(double progress)
{
    const double value = std::clamp(progress, 0.0, 1.0);
    // Steps of 0.001 or less are dropped, measured from the last accepted value, so slow movement
    // still adds up: after 0.5, a report of 0.5006 is dropped and 0.5012 is taken. Exactly 0 and 1
    // pass regardless, so a sheet that settles from 0.9995 does reach 1.
    if (std::abs(value - sheetProgress_) <= 0.001 && value != 0.0 && value != 1.0) {
        return;
    }
    setSheetProgress(value);
}

void AppShellState::setSheetProgress(double progress)
{
    if (progress != sheetProgress_) {
        sheetProgress_ = progress;
        emit sheetProgressChanged();
    }
}

namespace {

// Starts or toggles the mix for a seed song on behalf of the playback handler. The shell is tested
// first because the handler may call after it has gone; the task then ends without touching the
// mix pointer.
QCoro::Task<void> runShellMix(QPointer<AppShellState> shell, PreferredMixPort* mix, QString seedSongId, bool toggle)
{
    if (!shell) {
        co_return;
    }
    QCoro::Task<void> running =
        toggle ? mix->togglePreferredMixFor(std::move(seedSongId)) : mix->startPreferredMixFor(std::move(seedSongId));
    co_await std::move(running);
}

} // namespace

// Runs in the constructor and at each change of the handler. The callbacks are stored in the
// handler, which may outlive the shell, so they hold a guarded pointer instead of this.
void AppShellState::registerPreferredMixCallback()
{
    const std::shared_ptr<TarloPlaybackHandler> handler = parts_->audioHandler();
    if (!handler || !mix_) {
        return;
    }
    const QPointer<AppShellState> self(this);
    PreferredMixPort* mix = mix_;
    handler->setPreferredMixCallbacks(
        [self, mix](QString seed) { return runShellMix(self, mix, std::move(seed), false); },
        [self, mix](QString seed) { return runShellMix(self, mix, std::move(seed), true); });
}

void AppShellState::onPlaybackEmptied()
{
    warmUpTimer_.stop();
    // Stopping the timer prevents only a warm-up that has not begun. Raising the generation ends
    // one that is already waiting on a cover, at its next check.
    ++warmUpGeneration_;
    setSheetProgress(0.0);
    overlays_->clear();
    // Nothing left that the now-playing views could intercept.
    backInterceptor_.reset();
    backInterceptorOwner_ = nullptr;
    requests_->clearBackToExitStamp();
}

void AppShellState::onQueueSelection()
{
    const PlaybackSnapshot& snapshot = playback_->snapshot();
    // The timer is stopped ahead of the return, so switching to a station or an empty queue also
    // cancels a warm-up still pending for the earlier queue.
    warmUpTimer_.stop();
    if (snapshot.radioStation || snapshot.queueSongIds.isEmpty()) {
        return;
    }
    ++warmUpGeneration_;
    warmUpTimer_.start();
}

// Loads the covers of the coming songs into the image cache, one after another. After each wait it
// checks that the shell still exists, and almost everywhere that no newer queue change has
// replaced this run. A replaced run normally ends without warmUpFinished, while a run with nothing
// to do does send it.
QCoro::Task<void> AppShellState::warmUp(quint64 generation)
{
    const std::weak_ptr<void> live = alive_;
    // The liveness test must stand first: when it fails, the short circuit keeps
    // warmUpGeneration_, a member of the shell, from being read after the shell is gone.
    auto current = [&] { return !live.expired() && generation == warmUpGeneration_; };
    if (!current()) {
        co_return;
    }
    // Copies: the shell may go while a task waits, and nothing of it is
    // touched then before the liveness check.
    const auto coverCached = ports_.coverCached;
    const auto downloadCover = ports_.downloadCover;
    const PlaybackSnapshot snapshot = deps_.playbackState.playerState().value();
    const std::shared_ptr<SubsonicApiClient> client = parts_->subsonicApi();
    const QStringList ids = shellWarmUpWindow(snapshot.queueSongIds, snapshot.currentIndex);
    // Nothing is fetched for a station, an empty window, on a cellular connection or without a
    // client; the signal still tells listeners that this run is over.
    if (snapshot.radioStation || ids.isEmpty() || deps_.networkType.value() == NetworkType::cellular || !client) {
        emit warmUpFinished(generation);
        co_return;
    }
    LibraryDao& dao = deps_.database.libraryDao();
    const QList<SongsTableData> rows = co_await dao.getSongsByIds(ids);
    if (!current()) {
        co_return;
    }
    for (const SongsTableData& row : rows) {
        if (!current()) {
            co_return;
        }
        const QString cover = row.coverArt.value_or(QString()).trimmed();
        if (cover.isEmpty()) {
            continue;
        }
        // The key holds the cover id and size, so songs that share a cover cost one lookup: the
        // first remembers the key and the others are skipped here.
        const QString key = coverArtImageCacheKey(cover, kShellArtworkSize);
        if (warmed_.contains(key)) {
            continue;
        }
        const bool cached = co_await coverCached(key);
        if (!current()) {
            co_return;
        }
        // A cover already stored on the device is only noted, so later runs need not ask the cache
        // again.
        if (cached) {
            warmed_.remember(key);
            continue;
        }
        bool loaded = false;
        const QUrl address = client->coverArtUrl(cover, kShellArtworkSize);
        try {
            co_await downloadCover(address, key);
            loaded = true;
        } catch (...) {
            // A cover that does not load now is tried again by a later queue change.
        }
        // Only the shell's existence is checked here, not the generation. A cover that did arrive
        // is worth remembering even if the queue has moved on; the test at the head of the loop
        // ends a replaced run after that.
        if (live.expired()) {
            co_return;
        }
        if (loaded) {
            warmed_.remember(key);
        }
    }
    if (!live.expired()) {
        emit warmUpFinished(generation);
    }
}

void AppShellState::onCurrentItem()
{
    const PlaybackSnapshot& snapshot = playback_->snapshot();
    const std::optional<QString> id =
        playback_->hasMedia() && !snapshot.radioStation ? snapshot.currentSongId : std::nullopt;
    // The playback signal also fires when the song is the same, so the id decides. A station or no
    // media gives nullopt, which forgets the last song, and returning to it resolves its lyrics
    // again.
    if (id == currentItemId_) {
        return;
    }
    currentItemId_ = id;
    if (!id) {
        return;
    }
    afterFrame([this, songId = *id] {
        // If the song goes from A to B to C within one turn, three actions run but only the one
        // for C passes, so songs that were merely skipped over do not ask for lyrics.
        if (currentItemId_ != songId) {
            return;
        }
        // The member resolves (and stores) the lyrics; failures stay in it.
        lyricsCell_ = deps_.playbackState.lyrics(songId);
        lyricsSongId_ = songId;
    });
}

void AppShellState::updateTint()
{
    // The backdrops' own inputs: the cover of a song's row, the art address
    // of a station or an item, and the theme's brightness.
    auto text = [](const std::optional<QString>& value) {
        return value && !value->trimmed().isEmpty() ? *value : QString();
    };
    AppearanceCells& looks = deps_.appearance;
    ThemeSelectionInputs theme;
    theme.themeMode = looks.themeMode().value();
    theme.autoThemeSource = looks.autoThemeSource().value();
    theme.effectiveDark = looks.effectiveDark().value();
    theme.oledForAuto = looks.oledForAuto().value();
    theme.platformDark = looks.platformBrightnessDark().value();
    const bool dark = selectTheme(theme).dark;
    const ShellNowPlayingFacts& facts = playback_->nowPlaying();
    // A station is tinted from its art address alone; a cover id in the facts is left out, as it
    // is in shellArtworkSourceOf.
    const QString cover = playback_->snapshot().radioStation ? QString() : text(facts.coverArt);
    const QString artUrl = text(facts.artworkUrl);
    const std::optional<QString> key
        = playback_->hasMedia() ? nowPlayingTintKey(artUrl, dark, cover) : std::nullopt;
    // Many inputs lead here and most changes leave the key as it was. Comparing it avoids warming
    // the same tint again, and forgetting it when nothing plays lets the next start warm it anew.
    if (key == tintKey_) {
        return;
    }
    tintKey_ = key;
    if (!key) {
        return;
    }
    afterFrame([this, key = *key, artUrl, cover, dark] {
        // Only the action whose key is still the wanted one goes on, so quick changes of song or
        // theme cost one warm-up for the last of them.
        if (tintKey_ == key) {
            launchDetached(ports_.prewarmTint(artUrl, cover, dark), QStringLiteral("Now-playing tint warm-up"));
        }
    });
}

void AppShellState::updateArtwork()
{
    // The tint has its own inputs and its own key, so it must be updated before the returns below:
    // it can change while the artwork source stays the same, or when there is no artwork at all.
    updateTint();
    AppearanceCells& looks = deps_.appearance;
    const bool flatNowPlaying = looks.flatSurfaces().value() && looks.flatAreas().value().nowPlaying;
    const ShellNowPlayingFacts& facts = playback_->nowPlaying();
    const std::optional<ShellArtworkSource> source = shellArtworkSourceOf(
        playback_->hasMedia(), looks.nowPlayingBackground().value() == NowPlayingBackground::artwork, flatNowPlaying,
        playback_->snapshot(), facts, facts.coverArtRevision, options_.platform);
    if (source == artwork_) {
        return;
    }
    // Worked out before artwork_ is overwritten on the next line. A source that changed while its
    // key did not skips the precache but still gets the blurred warm-up.
    const bool keyChanged = source && (!artwork_ || artwork_->key != source->key);
    artwork_ = source;
    // Raised even when the artwork disappears, so a prewarm still waiting for the earlier image
    // stops at its generation check.
    const quint64 generation = ++artworkGeneration_;
    if (!source) {
        return;
    }
    if (keyChanged) {
        afterFrame([this, source = *source] {
            if (artwork_ && artwork_->key == source.key) {
                ports_.precacheArtwork(source.artworkUrl, options_.platform, source.coverArtId);
            }
        });
    }
    launchDetached(prewarm(*source, generation), QStringLiteral("Now-playing artwork warm-up"));
}

// Prepares the blurred backdrop for one artwork source. The ports are copied before the first
// wait, so nothing of the shell is read afterwards until the liveness token has been checked.
QCoro::Task<void> AppShellState::prewarm(ShellArtworkSource source, quint64 generation)
{
    const std::weak_ptr<void> live = alive_;
    const auto imageSource = ports_.coverImageSource;
    const auto prewarmArtwork = ports_.prewarmArtwork;
    std::optional<QString> cacheKey;
    std::optional<QString> coverSource;
    // A station has no cover id and skips this block, leaving both values empty; its backdrop is
    // built from the art address alone.
    if (source.coverArtId) {
        // A cover with no image to load (signed out, no stored copy) has nothing to blur.
        const std::optional<QString> image
            = co_await imageSource(*source.coverArtId, kShellArtworkSize, source.coverRevision);
        if (!image) {
            co_return;
        }
        // The key the download waits for its lease under: the request's id
        // and size (the address has no revision), so the interest holds it.
        cacheKey = coverArtImageCacheKey(*source.coverArtId, kShellArtworkSize);
        coverSource = image;
    }
    // Liveness comes first, because artworkGeneration_ belongs to the shell. A newer call to
    // updateArtwork has raised the number, and this run then gives way to the one started there.
    if (live.expired() || generation != artworkGeneration_) {
        co_return;
    }
    // The backdrops' own source and key: the warm-up fills the entry they read.
    const std::optional<NowPlayingArtworkSource> blurred = nowPlayingArtworkSourceOf(
        source.artworkUrl.value_or(QString()), source.coverArtId.value_or(QString()), source.coverRevision.value_or(0),
        coverSource);
    if (!blurred) {
        co_return;
    }
    NowPlayingArtworkPrewarm request{blurred->key, blurred->sourceKey, cacheKey};
    co_await prewarmArtwork(std::move(request));
}

// A zero timer fires on a later turn of the event loop, once the current handler and the signals
// nested in it have returned. It is not tied to a drawn frame.
void AppShellState::afterFrame(std::function<void()> action)
{
    // Context `this`: the action is dropped when the shell goes first.
    QTimer::singleShot(0, this, std::move(action));
}

} // namespace tarlo
