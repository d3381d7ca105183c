// Internet radio: one live station on the main deck, shown as a single
// queue item.
#include "features/player/data/tarlo_audio_handler_radio.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/tarlo_audio_handler_diagnostics.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/radio_metadata_service.h"

#include "api/external_http_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"
#include "common/uncaught_error_report.h"
#include "utils/hosted_http_uri.h"

#include <stdexcept>

namespace tarlo {

namespace {
// Starts, shows and stops a live station and keeps its now-playing item current. The engine
// methods at the end open a queue load, take its generation number and enqueue startWork or
// stopWork on the main lane. Those works compare that number with the current one between their
// steps, so a newer command ends them quietly. station_ is the shared state: metadata updates are
// merged into it, and the visible queue item is rebuilt from it. The metadata service is bound to
// one deck, so it is recreated for a new main deck, and its lookups need a station to be set
// first.
QString text(const char* s) { return QString::fromUtf8(s); }
} // namespace

InternetRadio::InternetRadio(Deps deps)
    : deps_(std::move(deps))
{
}

InternetRadio::~InternetRadio() = default;

// ---------------------------------------------------------------- the station item

PlaybackQueueItem InternetRadio::stationItem(const RadioStationMetadata& station)
{
    PlaybackQueueItem item;
    // The id depends on the station alone, so it stays the same while tracks change. diagnostics()
    // builds the same string to recognise the item.
    item.id = QStringLiteral("radio:") + station.stationId;
    // The station name fills whichever field is missing: with name "Jazz FM", title "Blue" and no
    // artist, the item reads "Blue" by "Jazz FM"; with neither, both fields read "Jazz FM".
    item.title = station.title.value_or(station.stationName);
    item.artist = station.artist.value_or(station.stationName);
    if (station.artUrl) {
        item.artUri = QUrl(*station.artUrl);
    }
    item.playable = true;
    item.extras.set(QStringLiteral("isRadio"), true);
    return item;
}

void InternetRadio::showStationItem()
{
    if (!station_) {
        return;
    }
    deps_.showSingleItem(stationItem(*station_));
}

// The metadata service is stopped but kept, because startMetadata does nothing without a service
// object and the next station uses the same one.
void InternetRadio::clearStation()
{
    stopMetadata();
    station_.reset();
}

// ---------------------------------------------------------------- metadata service

void InternetRadio::createMetadataService()
{
    // The service's callbacks may run after this object is gone; the guarded pointer turns them
    // into no-ops, and the permission check then answers false.
    const QPointer<InternetRadio> self(this);
    // The deck pointer is read once, here. A service made before the main deck was replaced still
    // refers to the old deck, which is why restartMetadata builds a new one.
    RadioMetadataServiceInputs in{
        .updateNowPlaying =
            [self](std::optional<QString> title, std::optional<QString> artist, std::optional<QString> artUrl,
                   bool replace) {
                if (self) {
                    self->updateNowPlaying(std::move(title), std::move(artist), std::move(artUrl), replace);
                }
            },
        .player = deps_.mainDeck(),
        .allowed =
            [self] {
                return self && self->deps_.isRadioNowPlayingAllowed();
            },
    };
    in.http = deps_.createRadioMetadataClient();
    metadata_ = std::make_unique<RadioMetadataService>(std::move(in));
}

void InternetRadio::startMetadata(RadioMetadataSource initialSource)
{
    // Both are needed: without a station there is no stream URL to look up, and after a
    // construction without createMetadataService there is nothing to start.
    if (!station_ || !metadata_) {
        return;
    }
    // The base URL and the short name come from the same match on the stream URL, so the service
    // receives both or neither.
    const auto azura = azuraCastStationOf(station_->streamUrl);
    metadata_->start(azura ? std::optional<QString>(azura->baseUrl) : std::nullopt, station_->stationId,
                          azura ? std::optional<QString>(azura->shortName) : std::nullopt, initialSource);
}

void InternetRadio::stopMetadata()
{
    if (metadata_) {
        metadata_->stop();
    }
}

void InternetRadio::disposeMetadata()
{
    if (metadata_) {
        metadata_->dispose();
    }
}

void InternetRadio::restartMetadata()
{
    // The source is read before the old service is disposed and replaced, so the new one can carry
    // on from it. Without an old service it starts from none.
    const RadioMetadataSource source = metadata_ ? metadata_->source() : RadioMetadataSource::none;
    disposeMetadata();
    createMetadataService();
    // Without a station the new service is left idle until startWork starts it.
    if (station_) {
        startMetadata(source);
    }
}


// ---------------------------------------------------------------- now playing

void InternetRadio::updateNowPlaying(std::optional<QString> title, std::optional<QString> artist,
                                     std::optional<QString> artUrl, bool replaceMetadata)
{
    // A partial update, such as refreshNowPlaying with three empty fields, also makes the service
    // reconsider its state, and does so even when no station is set. A full replacement skips
    // this.
    if (!replaceMetadata && metadata_) {
        metadata_->reevaluate();
    }
    if (!station_) {
        return;
    }
    const RadioStationMetadata& current = *station_;
    // Merging happens before the artwork check, so a kept URL is tested again. A refresh with no
    // new values can therefore still remove artwork whose host has stopped being allowed.
    if (!replaceMetadata) {
        title = title ? title : current.title;
        artist = artist ? artist : current.artist;
        artUrl = artUrl ? artUrl : current.artUrl;
    }
    if (artUrl) {
        const QUrl url(*artUrl);
        const bool allowed = deps_.isArtworkUrlAllowed(url);
        // Artwork that fails a test is dropped on its own; title and artist are still applied.
        if (!url.isValid() || !isHostedHttpUri(url) || !allowed) {
            artUrl.reset();
        }
    }
    // Unchanged metadata ends here, so repeated identical reports neither update the shown item
    // nor publish a snapshot.
    if (title == current.title && artist == current.artist && artUrl == current.artUrl) {
        return;
    }
    // The change is made on a copy because current refers to the value inside station_ and would
    // change along with it.
    RadioStationMetadata next = current;
    next.title = title;
    next.artist = artist;
    next.artUrl = artUrl;
    station_ = next;
    deps_.showNowPlaying(stationItem(next));
    deps_.publishSnapshot();
}

// ---------------------------------------------------------------- start and stop work

QCoro::Task<void> InternetRadio::startWork(OperationToken token, int generation, RadioStationMetadata station)
{
    const QPointer<InternetRadio> self(this);
    auto superseded = [&] {
        // self has to be tested first: the remaining terms read deps_, which is a member of the
        // object that may be gone after an await.
        return !self || deps_.isDisposed() || token.isCancelled() || generation != deps_.loadGeneration();
    };
    try {
        co_await deps_.awaitReady();
        if (superseded()) {
            throw OperationCancelledException();
        }
        const QUrl url(station.streamUrl);
        // Checked before anything is touched, so a bad URL leaves a station that is already
        // playing in place.
        if (!url.isValid() || !isHostedHttpUri(url)) {
            throw std::invalid_argument("Radio streams require a hosted HTTP(S) URL.");
        }
        // When switching stations, the old stream is stopped first, as a timed operation with the
        // shorter of the steps' own labels and the deck command limit.
        if (station_) {
            PlaybackDeck* deck = deps_.mainDeck();
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            co_await deps_.runPlayerOperation(std::move(stopDeck), generation, text("radio stop before switch"),
                                              deps_.timeouts.deckCommand);
            if (superseded()) {
                throw OperationCancelledException();
            }
        }
        // updateNowPlaying writes into whichever station is set, without comparing ids. Lookups
        // for the old station must therefore end before station_ is replaced, or a late answer
        // could put its track on the new station.
        stopMetadata();
        station_ = station;
        co_await deps_.syncAdjustments();
        if (superseded()) {
            throw OperationCancelledException();
        }
        co_await deps_.clearQueueForStation();
        if (superseded()) {
            throw OperationCancelledException();
        }
        deps_.endCurrentPlay();
        const PlaybackQueueItem item = stationItem(station);
        PlaybackDeck* deck = deps_.mainDeck();
        IndexedSourceList sources;
        sources << AudioSource::uri(url, std::nullopt, true, Micros(0), QVariant::fromValue(item));
        // The error is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and giving the deck back has to be awaited.
        std::exception_ptr failure;
        try {
            std::function<QCoro::Task<void>()> apply = [deck, sources] {
                return deck->setAudioSources(sources, 0, Micros(0), true);
            };
            co_await deps_.runPlayerOperation(std::move(apply), generation, text("radio source apply"),
                                              deps_.timeouts.playerOperation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A load that broke because a newer command took over is a cancellation, not a dead
            // stream, so this is decided before logging or abandoning.
            if (superseded()) {
                throw OperationCancelledException();
            }
            // The log names the host and the error type, not the full stream URL.
            AppLogger::error(text("Failed to start radio stream on host=") + url.host(), typeNameOf(failure),
                             captureStackTrace());
            // Rethrowing is how the stored exception is sorted by type. Just a load timeout marks
            // the queue load as failed; other errors end it as not failed.
            bool timedOut = false;
            try {
                std::rethrow_exception(failure);
            } catch (const PlaybackLoadTimeoutException&) {
                timedOut = true;
            } catch (...) {
            }
            deps_.finishQueueLoad(generation, timedOut);
            // Errors while giving the deck back are swallowed so that the caller still receives
            // the radio error below.
            try {
                co_await deps_.abandonStation(token);
            } catch (...) {
            }
            throw RadioPlaybackUnavailableException(text("The radio stream could not be started."));
        }
        if (superseded()) {
            throw OperationCancelledException();
        }
        // The item is shown after the deck has accepted the source, and the lookups start after
        // that, so their updates find the station already on show.
        showStationItem();
        startMetadata();
        // Playback is launched detached, so the lane work can finish without waiting for it.
        launchDetached(deps_.playWithFocus(), text("Radio start"));
        deps_.finishQueueLoad(generation, false);
    } catch (const RadioPlaybackUnavailableException&) {
        // The load was already finished before this was thrown, so it passes through without
        // finishing it again.
        throw;
    } catch (const OperationCancelledException&) {
        // The cancellation is absorbed here. Passing this start's own generation tells
        // finishQueueLoad which load is meant, since a newer one may be running.
        if (self) {
            deps_.finishQueueLoad(generation, false);
        }
    } catch (...) {
        // If a newer command has taken over, the error is dropped, because it concerns a start
        // that no longer counts.
        if (self && !token.isCancelled() && generation == deps_.loadGeneration()) {
            deps_.finishQueueLoad(generation, false);
            throw;
        }
    }
}

// With no station set, or when already superseded, the deck is left alone and just the load is
// finished.
QCoro::Task<void> InternetRadio::stopWork(OperationToken token, int generation)
{
    const QPointer<InternetRadio> self(this);
    auto superseded = [&] {
        return !self || deps_.isDisposed() || token.isCancelled() || generation != deps_.loadGeneration();
    };
    std::exception_ptr failure;
    try {
        co_await deps_.awaitReady();
        if (!superseded() && station_) {
            // The station is cleared before the deck is touched, so isPlaying() is already false
            // while the stop and the reset are awaited.
            clearStation();
            deps_.forgetRecovery();
            co_await deps_.syncAdjustments();
            if (superseded()) {
                throw OperationCancelledException();
            }
            PlaybackDeck* deck = deps_.mainDeck();
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            co_await deps_.runPlayerOperation(std::move(stopDeck), generation, text("stop radio stop"),
                                              deps_.timeouts.deckCommand);
            if (superseded()) {
                throw OperationCancelledException();
            }
            std::function<QCoro::Task<void>()> reset = [deck] {
                return deck->setAudioSources({}, std::nullopt, Micros(0), false);
            };
            co_await deps_.runPlayerOperation(std::move(reset), generation, text("stop radio reset"),
                                              deps_.timeouts.deckCommand);
            if (superseded()) {
                throw OperationCancelledException();
            }
            // The empty item is shown last, once the deck has both stopped and dropped its source.
            deps_.showSingleItem(std::nullopt);
        }
    } catch (const OperationCancelledException&) {
    } catch (...) {
        // Kept until the load has been finished, so an error from the deck does not leave the load
        // open.
        failure = std::current_exception();
    }
    if (self) {
        deps_.finishQueueLoad(generation, false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> InternetRadio::leaveDeck(OperationToken token)
{
    const QPointer<InternetRadio> self(this);
    auto check = [&] {
        // Unlike startWork and stopWork, this checks cancellation and not the generation; the deck
        // calls below read the generation current at that moment.
        if (!self || deps_.isDisposed() || token.isCancelled()) {
            throw OperationCancelledException();
        }
    };
    co_await deps_.syncAdjustments();
    check();
    // The saved queue comes back even when the dead stream will not let go
    // of the deck.
    PlaybackDeck* deck = deps_.mainDeck();
    // Stop and reset share one try block: if the stop fails, the reset is skipped and the code
    // carries on with the restore.
    try {
        std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
        co_await deps_.runPlayerOperation(std::move(stopDeck), deps_.loadGeneration(), text("radio abandon stop"),
                                          deps_.timeouts.deckCommand);
        check();
        std::function<QCoro::Task<void>()> reset = [deck] {
            return deck->setAudioSources({}, std::nullopt, Micros(0), false);
        };
        co_await deps_.runPlayerOperation(std::move(reset), deps_.loadGeneration(), text("radio abandon reset"),
                                          deps_.timeouts.deckCommand);
    } catch (const OperationCancelledException&) {
        // Cancellation must not be treated as a deck error, or the restore would go on for a
        // caller that gave up.
        throw;
    } catch (...) {
        if (!self) {
            throw OperationCancelledException();
        }
        AppLogger::debug(text("Radio deck reset failed: ") + errorText(std::current_exception()));
    }
    // Checked once more because a deck error caught above may have arrived after the token was
    // cancelled.
    check();
    deps_.showSingleItem(std::nullopt);
    deps_.publishSnapshot();
    co_await deps_.restoreSavedQueueIfEmpty(token, text("radio stream error"));
}

// ---------------------------------------------------------------- diagnostics

QVariant InternetRadio::diagnostics(const std::optional<PlaybackQueueItem>& currentItem) const
{
    if (!station_) {
        return {};
    }
    const RadioStationMetadata& station = *station_;
    // Yields a host, or an empty variant when the URL is missing, fails strict parsing or has no
    // host.
    auto hostOf = [](const std::optional<QString>& url) -> QVariant {
        if (!url) {
            return {};
        }
        const QUrl parsed(*url, QUrl::StrictMode);
        return parsed.isValid() && !parsed.host().isEmpty() ? QVariant(parsed.host()) : QVariant();
    };
    std::optional<QString> published;
    // The published artwork is reported when the current item is this station's own; a song's
    // artwork would otherwise appear under the radio. Comparing it with the now-playing fields
    // shows whether the item on show is up to date.
    if (currentItem && currentItem->id == QStringLiteral("radio:") + station.stationId && currentItem->artUri) {
        published = currentItem->artUri->toString(QUrl::FullyEncoded);
    }
    const RadioMetadataSource source = metadata_ ? metadata_->source() : RadioMetadataSource::none;
    return QVariantMap{
        {QStringLiteral("stationId"), station.stationId},
        {QStringLiteral("stationName"), station.stationName},
        {QStringLiteral("streamHost"), hostOf(station.streamUrl)},
        {QStringLiteral("metadataSource"), radioMetadataSourceText(source).section(QLatin1Char('.'), -1)},
        {QStringLiteral("nowPlayingTitle"), station.title ? QVariant(*station.title) : QVariant()},
        {QStringLiteral("nowPlayingArtist"), station.artist ? QVariant(*station.artist) : QVariant()},
        {QStringLiteral("nowPlayingArtHost"), hostOf(station.artUrl)},
        {QStringLiteral("nowPlayingArtHash"), PlaybackDiagnostics::artworkHash(station.artUrl)},
        {QStringLiteral("publishedArtHost"), hostOf(published)},
        {QStringLiteral("publishedArtHash"), PlaybackDiagnostics::artworkHash(published)},
    };
}

// ---------------------------------------------------------------- the engine's start and stop

QCoro::Task<void> TarloAudioHandler::playRadioStation(std::optional<QString> homePageUrl, QString stationId,
                                                      QString stationName, QString streamUrl)
{
    transport_.countUserCommand();
    const QUrl url(streamUrl);
    // The host check comes before the transport and the queue load are touched, so a refused
    // station does not interrupt what is playing. The user command is counted even then.
    if (!inputs_.isStationUrlAllowed(url)) {
        throw RadioPlaybackBlockedException(text("The radio stream's host is not allowed."));
    }
    persistence_.clearPendingRestore();
    prepareTransport(false, true);
    recovery_.cancelStallTimers();
    // The generation is taken before the work is enqueued; any load begun while it waits in the
    // lane makes startWork give up.
    const int generation = beginQueueLoad(true);
    RadioStationMetadata station;
    station.stationId = stationId;
    station.stationName = stationName;
    station.streamUrl = streamUrl;
    station.homePageUrl = homePageUrl;
    // The station is captured by value, as the work may run later than this point in the lane.
    auto work = lanes_.main().enqueueNavigation([this, generation, station](OperationToken token) -> QCoro::Task<void> {
        return radio_.startWork(token, generation, station);
    });
    co_await work.wait();
}

void TarloAudioHandler::clearRadioStation()
{
    radio_.clearStation();
    recovery_.clearPendingRadioRecovery();
}

// Waits for the stop, then enqueues the restore, and rethrows a stop error last so that the
// restore is enqueued in either case.
QCoro::Task<void> TarloAudioHandler::stopRadio()
{
    prepareTransport(false, false);
    const int generation = beginQueueLoad(false);
    auto work = lanes_.main().enqueueNavigation([this, generation](OperationToken token) -> QCoro::Task<void> {
        return radio_.stopWork(token, generation);
    });
    const QPointer<TarloAudioHandler> self(this);
    std::exception_ptr failure;
    try {
        co_await work.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The saved queue comes back in a work of its own, whatever the stop did.
    // It cancels nothing: a command the user gave meanwhile outranks it.
    auto restore = [this, generation](OperationToken token) -> QCoro::Task<void> {
        // A newer load, a cancelled lane or a disposed engine turns the restore into an already
        // finished task, leaving the newer queue alone.
        if (token.isCancelled() || generation != loading_.generation() || disposed_) {
            return []() -> QCoro::Task<void> { co_return; }();
        }
        return persistence_.restoreSavedQueueIfEmpty(token, text("radio stop"));
    };
    lanes_.main().enqueueFill(restore);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tarlo
