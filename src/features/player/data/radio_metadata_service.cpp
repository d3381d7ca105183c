/*
 * Reports what a radio station plays through the updateNowPlaying hook, taking it from a polled
 * JSON answer or from the ICY title of the deck's stream. start() clears the former station, and
 * reevaluate() begins or ends polling as the allowed hook answers. poll() hands a good answer to
 * checkDeadStream() and then to the hook, while bad answers go to countFailure(), which can fall
 * back to applyIcy(). An existing pollTimer_ means that polling is in charge, so ICY changes are
 * then remembered but not reported. generation_ is raised whenever polling is ended, so an answer
 * still on its way is recognised as outdated and dropped.
 */
#include "features/player/data/radio_metadata_service.h"

#include "api/external_http_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "features/player/data/playback_deck.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarlo {

namespace {

// An answer whose members are not of the types read.
class NowPlayingShapeError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    const char* typeName() const override { return "NowPlayingShapeError"; }
};

// The member when it is there; a member of another type fails the answer.
std::optional<QJsonValue> typedField(const QJsonObject& object, const char* key, bool (QJsonValue::*isType)() const,
                                     const char* noun)
{
    const QJsonValue v = object.value(QLatin1String(key));
    // JSON null counts as missing: "art": null gives no art, while "art": 5 throws below.
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!(v.*isType)()) {
        throw NowPlayingShapeError(std::string("\"") + key + "\" is not " + noun);
    }
    return v;
}

std::optional<QString> textField(const QJsonObject& object, const char* key)
{
    const auto v = typedField(object, key, &QJsonValue::isString, "a text");
    return v ? std::optional(v->toString()) : std::nullopt;
}

// The member as an object; none when it is missing.
std::optional<QJsonObject> objectField(const QJsonObject& object, const char* key)
{
    const auto v = typedField(object, key, &QJsonValue::isObject, "an object");
    return v ? std::optional(v->toObject()) : std::nullopt;
}

struct NowPlayingSong {
    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> art;
};

// None when the answer has no song; throws for an answer of another shape.
std::optional<NowPlayingSong> readNowPlaying(const QByteArray& body)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        throw NowPlayingShapeError(("not JSON: " + parse.errorString()).toStdString());
    }
    if (!document.isObject()) {
        throw NowPlayingShapeError("the answer is not a JSON object");
    }
    const auto nowPlaying = objectField(document.object(), "now_playing");
    // A missing song is not a shape error, yet poll() counts both as a failed fetch.
    if (!nowPlaying) {
        return std::nullopt;
    }
    const auto song = objectField(*nowPlaying, "song");
    if (!song) {
        return std::nullopt;
    }
    // A song object with none of these members still yields a song, so the poll counts as a
    // success with three missing values.
    return NowPlayingSong{textField(*song, "title"), textField(*song, "artist"), textField(*song, "art")};
}

// A short name is one path segment: never empty, never "." or "..".
bool usableShortName(const QString& name)
{
    // Percent-encoding leaves dots as they are, so these two names would still act as path steps
    // in the request URL.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// player_ is filled from inputs_ because the parameter has been moved from by then; this needs
// inputs_ to be declared before player_ in the class.
RadioMetadataService::RadioMetadataService(RadioMetadataServiceInputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , player_(inputs_.player)
{
}

ExternalHttpOptions RadioMetadataService::httpOptions()
{
    ExternalHttpOptions options;
    options.connectTimeout = std::chrono::seconds(10);
    options.sendTimeout = std::chrono::seconds(5);
    options.receiveTimeout = std::chrono::seconds(10);
    options.maxBodyBytes = kRadioNowPlayingBodyLimit;
    return options;
}

RadioMetadataService::~RadioMetadataService()
{
    disposed_ = true;
    disconnect(icySubscription_);
}

std::optional<std::chrono::milliseconds> RadioMetadataService::pollPeriod() const
{
    if (!pollTimer_ || !pollTimer_->isActive()) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(pollTimer_->interval());
}

std::optional<IcyMetadata> RadioMetadataService::playerIcy() const
{
    if (!player_) {
        return std::nullopt;
    }
    return player_->playbackEvent().icyMetadata;
}

void RadioMetadataService::start(std::optional<QString> baseUrl, QString stationId, std::optional<QString> shortName,
                                 RadioMetadataSource initialMetadataSource)
{
    if (disposed_) {
        return;
    }
    // Drops the former station's timer, subscription and counters, so start() may be called again
    // without a stop() in between.
    stop();
    stationId_ = stationId;
    source_ = initialMetadataSource;
    if (baseUrl && shortName && !baseUrl->isEmpty() && usableShortName(*shortName)) {
        QString base = *baseUrl;
        // poll() appends a path that begins with a slash, so one at the end of the base would be
        // doubled.
        if (base.endsWith(QLatin1Char('/'))) {
            base.chop(1);
        }
        baseUrl_ = base;
        shortName_ = *shortName;
        // Runs before the ICY part below, which looks at pollTimer_ to learn whether polling took
        // over.
        reevaluate();
    }
    if (player_) {
        // Seeded with the current value so that the subscription reacts to later changes; the
        // current one is applied at the end of start().
        lastSeenIcy_ = playerIcy();
        icySubscription_ = connect(player_, &PlaybackDeck::playbackEventChanged, this, [this](const PlaybackEvent& e) {
            // Repeated values are left out.
            if (e.icyMetadata == lastSeenIcy_) {
                return;
            }
            lastSeenIcy_ = e.icyMetadata;
            if (!stationId_) {
                return;
            }
            // Remembered even while polling, so that giving up or losing permission can fall back
            // to the newest title at once.
            latestIcy_ = e.icyMetadata;
            if (!pollTimer_) {
                applyIcy(e.icyMetadata);
            }
        });
    }
    if (!pollTimer_) {
        if (const auto icy = playerIcy()) {
            applyIcy(icy);
        }
    }
}

void RadioMetadataService::reevaluate()
{
    if (!stationId_ || disposed_) {
        return;
    }
    const bool allowed = inputs_.allowed();
    if (!allowed) {
        // After giving up there is no timer and the source is already ICY or none, so the text is
        // not reported a second time.
        const bool wasPolling = pollTimer_ || source_ == RadioMetadataSource::azuracast;
        ++generation_;
        pollTimer_.reset();
        if (wasPolling) {
            // latestIcy_ holds only changes seen since start(); a title that was there before
            // comes from the deck.
            applyIcy(latestIcy_ ? latestIcy_ : playerIcy());
        }
        return;
    }
    // gaveUp_ lasts until stop(), so allowing lookups again does not revive an endpoint that
    // failed from the beginning.
    if (!pollTimer_ && !gaveUp_ && baseUrl_ && shortName_) {
        failures_ = 0;
        dead_ = false;
        repeatCount_ = 0;
        startPolling(inputs_.pollInterval);
        // The timer first fires after a full interval, 5 s by default, so the first request is
        // sent right away.
        launchDetached(poll(), QStringLiteral("Radio now-playing poll"));
    }
}

// Also changes the period of running polling: assigning the new timer destroys the old one, so two
// never tick together.
void RadioMetadataService::startPolling(std::chrono::milliseconds period)
{
    pollTimer_ = std::make_unique<QTimer>();
    pollTimer_->setInterval(int(period.count()));
    connect(pollTimer_.get(), &QTimer::timeout, this,
            [this] { launchDetached(poll(), QStringLiteral("Radio now-playing poll")); });
    pollTimer_->start();
}

QCoro::Task<void> RadioMetadataService::poll()
{
    // Taken before the wait, to tell afterwards whether polling was ended in the meantime.
    const int g = generation_;
    if (!baseUrl_ || !stationId_ || !shortName_ || disposed_ || !inputs_.http) {
        co_return;
    }
    // A tick that finds lookups forbidden lets reevaluate() take the polling down.
    if (!(inputs_.allowed())) {
        reevaluate();
        co_return;
    }
    // A slow request can outlast the interval; ticks of the same generation are skipped until it
    // ends. A newer generation may send its own request beside an outdated one.
    if (requestGeneration_ == g) {
        co_return;
    }
    requestGeneration_ = g;
    const QPointer<RadioMetadataService> self(this);
    // Copied because stop() can clear shortName_ during the wait.
    const QString name = *shortName_;
    // The short name goes into the path as one encoded segment: a "/" or
    // "?" in it never reaches another endpoint.
    QUrl url(*baseUrl_);
    // With base path "/radio" and name "a/b" the path becomes "/radio/api/nowplaying/a%2Fb".
    // TolerantMode keeps the escapes, where DecodedMode would encode the percent sign again.
    url.setPath(url.path(QUrl::FullyEncoded) + QStringLiteral("/api/nowplaying/")
                    + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                QUrl::TolerantMode);
    ExternalRequest request;
    request.url = url;
    // No status is refused here; the check for 200 below decides, so that other statuses are
    // counted as failures.
    request.acceptStatus = [](int) { return true; };
    std::optional<ExternalResponse> response;
    std::exception_ptr failure;
    bool httpFailure = false;
    try {
        response = co_await inputs_.http->send(std::move(request));
    } catch (const ExternalHttpException& e) {
        httpFailure = true;
        failure = std::current_exception();
        AppLogger::debug(QStringLiteral("Azuracast metadata fetch failed: ") + e.message());
    } catch (...) {
        failure = std::current_exception();
    }
    // The service may be destroyed during the wait, so self is tested before any member is read.
    if (!self || disposed_) {
        co_return;
    }
    // An outdated answer counts neither as success nor as failure.
    const bool current = generation_ == g && inputs_.allowed();
    if (failure) {
        if (!httpFailure) {
            AppLogger::debug(QStringLiteral("Azuracast metadata fetch failed: ") + errorTextWithStackTrace(failure));
        }
        if (current) {
            countFailure(g);
        }
    } else if (current) {
        if (response->statusCode != 200 || response->body.isEmpty()) {
            AppLogger::debug(QStringLiteral("Azuracast metadata fetch returned %1 for %2").arg(response->statusCode).arg(name));
            countFailure(g);
        } else {
            std::optional<NowPlayingSong> song;
            try {
                song = readNowPlaying(response->body);
            } catch (...) {
                AppLogger::debug(QStringLiteral("Azuracast metadata fetch failed: ")
                                 + errorTextWithStackTrace(std::current_exception()));
            }
            if (!song) {
                countFailure(g);
            } else {
                const auto& [title, artist, art] = *song;
                source_ = RadioMetadataSource::azuracast;
                succeededOnce_ = true;
                failures_ = 0;
                checkDeadStream(title);
                if (stationId_) {
                    // The last argument is replaceMetadata: false for polled values, true for ICY
                    // ones.
                    inputs_.updateNowPlaying(title, artist, art, false);
                }
            }
        }
    }
    // The mark is released only by the request that set it; clearing a newer generation's mark
    // would let two of its requests overlap.
    if (self && requestGeneration_ == g) {
        requestGeneration_.reset();
    }
}

// Before the first success, the second failure in a row ends polling until the next stop() or
// start(). After one success failures are ignored and polling goes on.
void RadioMetadataService::countFailure(int)
{
    if (succeededOnce_) {
        return;
    }
    if (++failures_ >= 2) {
        pollTimer_.reset();
        gaveUp_ = true;
        ++generation_;
        applyIcy(latestIcy_ ? latestIcy_ : playerIcy());
    }
}

void RadioMetadataService::checkDeadStream(const std::optional<QString>& title)
{
    // The outer optional tells whether an answer was seen, the inner one whether it had a title,
    // so repeated answers without a title count as repeats too.
    if (lastTitle_ && *lastTitle_ == title) {
        ++repeatCount_;
        // The first answer sets the title, the second to fifth raise the count to 4, and the sixth
        // makes it 5 and slows polling down. dead_ keeps later repeats from restarting the timer.
        if (repeatCount_ > 4 && !dead_) {
            dead_ = true;
            AppLogger::debug(QStringLiteral("RadioMetadataService: Dead stream detected for %1 — reducing polling to %2s.")
                                 .arg(shortName_.value_or(QString()), QString::number(30)));
            startPolling(inputs_.deadStreamInterval);
        }
        return;
    }
    lastTitle_ = title;
    repeatCount_ = 0;
    if (dead_) {
        dead_ = false;
        AppLogger::debug(QStringLiteral("RadioMetadataService: Stream for %1 is live again — restoring normal polling.")
                             .arg(shortName_.value_or(QString())));
        startPolling(inputs_.pollInterval);
    }
}

void RadioMetadataService::applyIcy(const std::optional<IcyMetadata>& metadata)
{
    QString text;
    if (metadata && metadata->info && metadata->info->title) {
        text = metadata->info->title->trimmed();
    }
    // A missing or blank title clears the shown values instead of leaving the last ones in place.
    if (text.isEmpty()) {
        source_ = RadioMetadataSource::none;
        inputs_.updateNowPlaying(std::nullopt, std::nullopt, std::nullopt, true);
        return;
    }
    std::optional<QString> artist;
    QString title = text;
    // The first separator splits: "A - B - C" gives artist "A" and title "B - C". Without one the
    // whole text is the title. As the text is trimmed beforehand, neither side can come out empty.
    const int dash = int(text.indexOf(QStringLiteral(" - ")));
    if (dash >= 0) {
        artist = text.left(dash).trimmed();
        title = text.mid(dash + 3).trimmed();
    }
    source_ = RadioMetadataSource::icy;
    inputs_.updateNowPlaying(title, artist, std::nullopt, true);
}

void RadioMetadataService::stop()
{
    // An answer still on its way now fails the generation check in poll(). The hook is not called
    // from here.
    ++generation_;
    source_ = RadioMetadataSource::none;
    failures_ = 0;
    gaveUp_ = false;
    succeededOnce_ = false;
    shortName_.reset();
    latestIcy_.reset();
    pollTimer_.reset();
    disconnect(icySubscription_);
    stationId_.reset();
    baseUrl_.reset();
    lastTitle_.reset();
    repeatCount_ = 0;
    dead_ = false;
}

void RadioMetadataService::dispose()
{
    stop();
    // Set before the client is closed, so a poll resumed by the closing finds it and leaves. From
    // here on start() and reevaluate() do nothing.
    disposed_ = true;
    if (inputs_.http) {
        inputs_.http->close();
    }
}

} // namespace tarlo
