/*
 * Queries the Last.fm web service and turns its JSON replies into result structs. A similar-track
 * lookup tries the cache, then the track itself, then a cleaned title, then top tracks of similar
 * artists, and its final result goes back to the cache if it is of a kind that may be kept. The
 * requests share one pattern: build the query, await the HTTP client, parse the body, check for an
 * "error" member, then read fields through tolerant JSON helpers. The coroutines use the client's
 * members after suspending, so the client must outlive its unfinished tasks.
 */
#include "api/lastfm_api_client.h"

#include "common/app_logger.h"
#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarlo {

namespace {

using namespace std::chrono_literals;

// Works only for enums registered with Q_ENUM or Q_ENUM_NS, because the names come from the
// meta-object. enumName() gives the bare enum name without its namespace.
template <typename E>
QString enumText(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.enumName()) + u'.' + QString::fromLatin1(meta.valueToKey(int(value)));
}

// Lets nested lookups be chained without checks: a missing or wrongly typed level becomes an empty
// object, whose own lookups then yield undefined values.
QJsonObject asJsonMap(const QJsonValue& value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

// Accepts both shapes a repeated element can take: an array of objects, or a lone object, which
// becomes a list of one. Array elements that are not objects are dropped, and any other value
// gives an empty list.
QList<QJsonObject> asJsonList(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (element.isObject()) {
                out.append(element.toObject());
            }
        }
    } else if (value.isObject()) {
        out.append(value.toObject());
    }
    return out;
}

// Reads a number sent either as a JSON number or as text, so 0.85 and " 0.85 " give the same
// value. Anything else gives no value, which callers can tell apart from a real 0.
std::optional<double> numberOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        // Qt also parses texts such as "inf" and "nan" successfully, so the finite check is needed
        // to keep them out of scores and sorting.
        if (ok && std::isfinite(parsed)) {
            return parsed;
        }
    }
    return std::nullopt;
}

// Fractions are handled by type: the JSON number 3.9 is cut to 3, while the text "3.9" is not a
// whole number and gives no value.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The bound lies just below 2^53 (about 9.007e15), up to which a double holds every whole
        // number exactly. It also keeps the cast well inside the range of qint64.
        if (std::isfinite(number) && std::abs(number) < 9.0e15) {
            return static_cast<qint64>(std::trunc(number));
        }
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(parsed) : std::nullopt;
    }
    return std::nullopt;
}

// A missing, non-string or blank name comes back as an empty string, so callers need a single
// isEmpty() test to reject an entry.
QString nameOf(const QJsonObject& object)
{
    const QJsonValue name = object.value(QStringLiteral("name"));
    return name.isString() ? name.toString().trimmed() : QString();
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Folds case and turns each run of whitespace into one space, so "Daft  Punk" and "daft punk"
// share a cache entry. It does not trim; similarTracks does that before building the key.
QString normalisedForKey(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.toLower().replace(whitespace, QStringLiteral(" "));
}

// The body as a JSON object; none when it is empty; throws for malformed JSON.
struct Parsed {
    bool empty = false; // no body, or an empty object
    QJsonObject object;
    bool blank = false; // no body at all
};

// Thrown by parseBody and caught by type in each coroutine that calls it. It does not derive from
// std::exception, so a handler for that type would miss it.
struct MalformedJson {
    QString error;
};

Parsed parseBody(const QByteArray& body)
{
    // Must come before the parser, which reports an empty document as an error; a blank body would
    // then be taken for malformed JSON.
    if (body.trimmed().isEmpty()) {
        return {true, {}, true};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw MalformedJson{QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset)};
    }
    if (!document.isObject()) {
        return {false, {}};
    }
    // A body of {} counts as empty but not as blank. getArtistTopTracks tests only blank, so there
    // {} passes that check and ends as a reply without tracks.
    return {document.object().isEmpty(), document.object()};
}

// An error object in a failed request's response, when there is one.
std::optional<QJsonObject> lastFmErrorBody(const ExternalHttpException& error)
{
    // Some failures carry no response at all. Those, and bodies that are not a JSON object with an
    // "error" member, give no value, and the caller then reports a transport failure instead of a
    // service error.
    if (!error.response()) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(error.response()->body);
    if (document.isObject() && document.object().contains(QStringLiteral("error"))) {
        return document.object();
    }
    return std::nullopt;
}

// Gives the label used in the network error log line. The labels are fixed text and need not equal
// the enumerator: connectTimeout is logged as "connectionTimeout".
QString kindName(ExternalHttpException::Kind kind)
{
    switch (kind) {
    case ExternalHttpException::Kind::connectTimeout:
        return QStringLiteral("connectionTimeout");
    case ExternalHttpException::Kind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case ExternalHttpException::Kind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case ExternalHttpException::Kind::connectionError:
        return QStringLiteral("connectionError");
    case ExternalHttpException::Kind::cancel:
        return QStringLiteral("cancel");
    case ExternalHttpException::Kind::badResponse:
        return QStringLiteral("badResponse");
    default:
        return QStringLiteral("unknown");
    }
}

// Error code 6 is kept like an answer without results. Network errors, parse errors and other
// service errors are not cached, so the next lookup asks the service again.
bool cacheable(const LastFmTrackFetchResult& result)
{
    return result.outcome == LastFmFetchOutcome::success || result.outcome == LastFmFetchOutcome::noResults ||
           (result.outcome == LastFmFetchOutcome::apiError && result.errorCode == 6);
}

// Tells whether a wider search is worth trying. Success needs none, and after a network, parse or
// other service error the lookup stops rather than sending more requests.
bool retryable(const LastFmTrackFetchResult& result)
{
    return result.outcome == LastFmFetchOutcome::noResults ||
           (result.outcome == LastFmFetchOutcome::apiError && result.errorCode == 6);
}

} // namespace

QString toString(LastFmFetchOutcome outcome)
{
    return enumText(outcome);
}

QString toString(LastFmSimilarSource source)
{
    return enumText(source);
}

// Builds a failed validation result: valid keeps its default of false. The error code may be a
// number or decimal text; when it is neither, errorCode stays unset and only the message explains
// the failure.
LastFmApiKeyValidationResult LastFmApiKeyValidationResult::fromErrorBody(const QJsonObject& body,
                                                                         std::optional<int> statusCode)
{
    LastFmApiKeyValidationResult result;
    result.statusCode = statusCode;
    const QJsonValue error = body.value(QString::fromLatin1("error"));
    if (error.isDouble()) {
        result.errorCode = static_cast<qint64>(std::trunc(error.toDouble()));
    } else if (error.isString()) {
        bool ok = false;
        // The whole text must be a decimal integer: "10" gives 10, while "10x" leaves the code
        // unset.
        const qint64 code = error.toString().toLongLong(&ok, 10);
        if (ok) {
            result.errorCode = code;
        }
    }
    const QJsonValue message = body.value(QString::fromLatin1("message"));
    // Only a missing or null message gets the default text. Any other type is turned into text,
    // with arrays and objects written as compact JSON, so the user still sees what the service
    // sent.
    if (message.isUndefined() || message.isNull()) {
        result.message = QString::fromLatin1("Last.fm rejected this key.");
    } else if (message.isString()) {
        result.message = message.toString();
    } else if (message.isDouble()) {
        result.message = QString::number(message.toDouble());
    } else if (message.isBool()) {
        result.message = message.toBool() ? QString::fromLatin1("true") : QString::fromLatin1("false");
    } else {
        result.message = QString::fromUtf8(
            message.isArray() ? QJsonDocument(message.toArray()).toJson(QJsonDocument::Compact)
                              : QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact));
    }
    return result;
}

// These options are for building the HTTP client that is passed to the constructor; the
// constructor itself does not apply them.
ExternalHttpOptions LastFmApiClient::baseOptions(const QUrl& baseUrl)
{
    ExternalHttpOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = 10s;
    options.receiveTimeout = 15s;
    options.sendTimeout = 10s;
    options.usageCategory = NetworkUsageCategory::recommendations;
    return options;
}

// Takes ownership of the HTTP client but only borrows the cache, which must stay alive as long as
// this object. The key is trimmed here, so a key of spaces counts as not configured. Without a
// debug sink, lines go to AppLogger, so debug_ can be called without a check.
LastFmApiClient::LastFmApiClient(std::unique_ptr<ExternalHttpClient> http, QString apiKey, OutsideServiceCache* cache,
                                 DebugSink debug)
    : http_(std::move(http))
    , apiKey_(apiKey.trimmed())
    , cache_(cache)
    , debug_(debug ? std::move(debug) : DebugSink([](const QString& line) { AppLogger::debug(line); }))
{
    if (!http_) {
        throw std::invalid_argument("LastFmApiClient needs an HTTP client from the factory");
    }
}

// Puts the method parameter first and then the extra pairs in the order given. The API key is not
// added here; each caller passes it.
ExternalRequest LastFmApiClient::request(const QString& method, QueryParams extra) const
{
    ExternalRequest request;
    request.query = {{QStringLiteral("method"), method}};
    for (const auto& pair : extra) {
        request.query.append(pair);
    }
    return request;
}

// Decides whether a reply is about the artist that was asked for. One key may contain the other,
// so the keys "abba" and "abba gold" match.
bool LastFmApiClient::artistNamesMatch(const QString& a, const QString& b)
{
    const QString ka = titleMatchKey(a);
    const QString kb = titleMatchKey(b);
    // Both keys must be non-empty because every string contains the empty string; otherwise an
    // artist with an empty key would match any name. Such names are compared as trimmed,
    // lower-case text instead.
    if (!ka.isEmpty() && !kb.isEmpty()) {
        return ka == kb || ka.contains(kb) || kb.contains(ka);
    }
    return a.trimmed().toLower() == b.trimmed().toLower();
}

// Encoding the two parts as a JSON array keeps their boundary: artist "a b" with title "c" gets a
// different key from artist "a" with title "b c".
QString LastFmApiClient::similarTracksCacheKey(const QString& artist, const QString& title)
{
    OrderedJson key = OrderedJson::array({normalisedForKey(artist).toStdString(), normalisedForKey(title).toStdString()});
    return dumpOrderedJson(key);
}

// Widens the search step by step and stops at the first success. With nothing cached, one call can
// send up to eight requests: the track, the cleaned title, the similar artists and top tracks for
// five of them.
QCoro::Task<LastFmTrackFetchResult> LastFmApiClient::similarTracks(QString artist, QString title,
                                                                   std::optional<CancellationToken> cancelToken)
{
    artist = artist.trimmed();
    title = title.trimmed();
    // A blank artist or title also ends here, with the default outcome notConfigured, so that
    // outcome does not always mean that the key is missing. The cache is not consulted either.
    if (apiKey_.isEmpty() || artist.isEmpty() || title.isEmpty()) {
        debug_(QStringLiteral("LastFm diagnostics: request skipped configured=%1 artistEmpty=%2 trackEmpty=%3 limit=%4")
                   .arg(flag(!apiKey_.isEmpty()), flag(artist.isEmpty()), flag(title.isEmpty()))
                   .arg(kSimilarLimit));
        co_return LastFmTrackFetchResult{};
    }
    const QString key = similarTracksCacheKey(artist, title);
    if (auto cached = readCachedSimilarTracks(key)) {
        co_return *cached;
    }
    QCoro::Task<LastFmTrackFetchResult> similarRequest = requestSimilarTracks(artist, title, cancelToken);
    LastFmTrackFetchResult result = co_await std::move(similarRequest);
    if (retryable(result)) {
        const QString simplified = cleanLookupTitle(title);
        // When cleaning changes nothing but letter case, the second request would only repeat the
        // first, so it is skipped.
        if (simplified.compare(title, Qt::CaseInsensitive) != 0) {
            QCoro::Task<LastFmTrackFetchResult> simplifiedRequest =
                requestSimilarTracks(artist, simplified, cancelToken);
            LastFmTrackFetchResult second = co_await std::move(simplifiedRequest);
            // Only a success replaces the first result. If the second try fails, say on the
            // network, the first result stays, and since it is still retryable the artist fallback
            // runs next.
            if (second.outcome == LastFmFetchOutcome::success) {
                result = second;
            }
        }
    }
    if (retryable(result)) {
        QCoro::Task<QList<LastFmTrackRecommendation>> fallbackRequest = artistLevelFallbackTracks(artist, cancelToken);
        const QList<LastFmTrackRecommendation> fallback = co_await std::move(fallbackRequest);
        if (!fallback.isEmpty()) {
            debug_(QStringLiteral("LastFm diagnostics: artist-level fallback tracks=%1 artist=\"%2\"")
                       .arg(fallback.size())
                       .arg(artist));
            // The fallback made several requests, so there is no single status to pass on; 200 is
            // filled in, as it is for cache hits.
            result = LastFmTrackFetchResult{LastFmFetchOutcome::success, LastFmSimilarSource::artistSimilar, fallback,
                                            200, std::nullopt, std::nullopt};
        }
    }
    // Stored under the key of the original title even if the cleaned title or the fallback
    // supplied the tracks, so the next identical lookup skips all those steps.
    storeSimilarTracks(key, result);
    co_return result;
}

// Shared by both ways a service error arrives: in the body of a failed HTTP request, or in a reply
// that succeeded at HTTP level.
LastFmTrackFetchResult LastFmApiClient::apiErrorResult(const QJsonObject& body, std::optional<int> status,
                                                       const QString& artist, const QString& title)
{
    const QJsonValue error = body.value(QStringLiteral("error"));
    // Only a numeric code is taken. A code sent as text leaves errorCode unset, and the result is
    // then neither retried nor cached, even if the text is "6".
    const std::optional<qint64> code = error.isDouble() ? integerOf(error) : std::nullopt;
    const QJsonValue messageValue = body.value(QStringLiteral("message"));
    const std::optional<QString> message =
        messageValue.isString() ? std::optional<QString>(messageValue.toString()) : std::nullopt;
    debug_(QStringLiteral("LastFm diagnostics: api error code=%1 message=%2 artist=\"%3\" track=\"%4\"")
               .arg(code ? QString::number(*code) : QStringLiteral("null"), message.value_or(QStringLiteral("null")),
                    artist, title));
    return {LastFmFetchOutcome::apiError, LastFmSimilarSource::track, {}, status, code, message};
}

// Makes one track lookup with no cache access and no retry. Failures are told apart by outcome,
// because similarTracks uses the outcome, and for service errors the code, to decide whether to
// search further and whether to store.
QCoro::Task<LastFmTrackFetchResult> LastFmApiClient::requestSimilarTracks(QString artist, QString title,
                                                                          std::optional<CancellationToken> cancelToken)
{
    ExternalRequest call = request(QStringLiteral("track.getsimilar"),
                                   {{QStringLiteral("artist"), artist},
                                    {QStringLiteral("track"), title},
                                    {QStringLiteral("api_key"), apiKey_},
                                    {QStringLiteral("format"), QStringLiteral("json")},
                                    {QStringLiteral("autocorrect"), QStringLiteral("1")},
                                    {QStringLiteral("limit"), QString::number(kSimilarLimit)}});
    call.cancelToken = cancelToken;
    ExternalResponse response;
    try {
        QCoro::Task<ExternalResponse> reply = http_->send(call);
        response = co_await std::move(reply);
    } catch (const ExternalHttpException& error) {
        // The error body is checked first because the service's own code matters: code 6 lets the
        // search go on, whereas a networkError outcome ends it.
        if (const auto body = lastFmErrorBody(error)) {
            co_return apiErrorResult(*body, error.statusCode(), artist, title);
        }
        debug_(QStringLiteral("LastFm diagnostics: network error type=%1 status=%2 artist=\"%3\" track=\"%4\"")
                   .arg(kindName(error.kind()),
                        error.statusCode() ? QString::number(*error.statusCode()) : QStringLiteral("null"), artist,
                        title));
        co_return LastFmTrackFetchResult{LastFmFetchOutcome::networkError, LastFmSimilarSource::track, {},
                                         error.statusCode(), std::nullopt, error.message()};
    }
    Parsed parsed;
    try {
        parsed = parseBody(response.body);
    } catch (const MalformedJson&) {
        debug_(QStringLiteral("LastFm diagnostics: parse error artist=\"%1\" track=\"%2\"").arg(artist, title));
        co_return LastFmTrackFetchResult{LastFmFetchOutcome::parseError, LastFmSimilarSource::track, {}, std::nullopt,
                                         std::nullopt, std::nullopt};
    }
    if (parsed.empty) {
        debug_(QStringLiteral("LastFm diagnostics: empty payload artist=\"%1\" track=\"%2\"").arg(artist, title));
        co_return LastFmTrackFetchResult{LastFmFetchOutcome::parseError, LastFmSimilarSource::track, {},
                                         response.statusCode, std::nullopt, QStringLiteral("empty payload")};
    }
    // An HTTP success can still carry an error object, so this check has to come before the track
    // list is read. Otherwise the error would look like an answer without tracks.
    if (parsed.object.contains(QStringLiteral("error"))) {
        co_return apiErrorResult(parsed.object, response.statusCode, artist, title);
    }
    // If either level is missing, the helpers give an empty list, which is reported as noResults
    // just below.
    const QList<QJsonObject> elements =
        asJsonList(asJsonMap(parsed.object.value(QStringLiteral("similartracks"))).value(QStringLiteral("track")));
    if (elements.isEmpty()) {
        debug_(QStringLiteral("LastFm diagnostics: no similar tracks artist=\"%1\" track=\"%2\"").arg(artist, title));
        co_return LastFmTrackFetchResult{LastFmFetchOutcome::noResults, LastFmSimilarSource::track, {},
                                         response.statusCode, std::nullopt, std::nullopt};
    }
    QList<LastFmTrackRecommendation> tracks;
    for (const QJsonObject& element : elements) {
        const QString trackTitle = nameOf(element);
        const QString trackArtist = nameOf(asJsonMap(element.value(QStringLiteral("artist"))));
        if (trackTitle.isEmpty() || trackArtist.isEmpty()) {
            continue;
        }
        // A missing match stays unset here, unlike in requestSimilarArtists, because track results
        // are neither sorted nor scaled by it.
        tracks.append({trackArtist, trackTitle, numberOf(element.value(QStringLiteral("match")))});
        // The limit is enforced here as well as requested, so a longer reply cannot exceed it.
        if (tracks.size() == kSimilarLimit) {
            break;
        }
    }
    debug_(QStringLiteral("LastFm diagnostics: recommendations=%1 artist=\"%2\" track=\"%3\"")
               .arg(tracks.size())
               .arg(artist, title));
    co_return LastFmTrackFetchResult{LastFmFetchOutcome::success, LastFmSimilarSource::track, tracks,
                                     response.statusCode, std::nullopt, std::nullopt};
}

// Network failures, malformed or empty bodies and service errors all end as an empty list, so a
// caller cannot tell them from an artist without similar artists.
QCoro::Task<QList<LastFmSimilarArtist>> LastFmApiClient::requestSimilarArtists(QString artist,
                                                                              std::optional<CancellationToken> cancelToken)
{
    ExternalRequest call = request(QStringLiteral("artist.getsimilar"),
                                   {{QStringLiteral("artist"), artist},
                                    {QStringLiteral("api_key"), apiKey_},
                                    {QStringLiteral("format"), QStringLiteral("json")},
                                    {QStringLiteral("autocorrect"), QStringLiteral("1")},
                                    {QStringLiteral("limit"), QStringLiteral("10")}});
    call.cancelToken = cancelToken;
    ExternalResponse response;
    try {
        QCoro::Task<ExternalResponse> reply = http_->send(call);
        response = co_await std::move(reply);
    } catch (const ExternalHttpException&) {
        co_return QList<LastFmSimilarArtist>{};
    }
    Parsed parsed;
    try {
        parsed = parseBody(response.body);
    } catch (const MalformedJson&) {
        co_return QList<LastFmSimilarArtist>{};
    }
    if (parsed.empty || parsed.object.contains(QStringLiteral("error"))) {
        co_return QList<LastFmSimilarArtist>{};
    }
    const QString seedKey = titleMatchKey(artist);
    QList<LastFmSimilarArtist> similar;
    for (const QJsonObject& element :
         asJsonList(asJsonMap(parsed.object.value(QStringLiteral("similarartists"))).value(QStringLiteral("artist")))) {
        const QString name = nameOf(element);
        // Leaves out the artist that was searched for, compared by match key. With an empty seed
        // key the comparison is off, since it would drop every name whose key is also empty.
        if (name.isEmpty() || (!seedKey.isEmpty() && titleMatchKey(name) == seedKey)) {
            continue;
        }
        // A missing match becomes 0.5, because the sort below and the scoring in
        // artistLevelFallbackTracks both need a number.
        similar.append({numberOf(element.value(QStringLiteral("match"))).value_or(0.5), name});
    }
    // Strongest match first. The stable sort keeps the service's order among equal values,
    // including those that got the default.
    std::stable_sort(similar.begin(), similar.end(),
                     [](const LastFmSimilarArtist& a, const LastFmSimilarArtist& b) { return a.match > b.match; });
    co_return similar;
}

// Builds recommendations from the top tracks of similar artists. Failures further down arrive as
// empty lists, so an empty return means that nothing usable was found.
QCoro::Task<QList<LastFmTrackRecommendation>> LastFmApiClient::artistLevelFallbackTracks(
    QString artist, std::optional<CancellationToken> cancelToken)
{
    QCoro::Task<QList<LastFmSimilarArtist>> similarArtistsRequest = requestSimilarArtists(artist, cancelToken);
    QList<LastFmSimilarArtist> similar = co_await std::move(similarArtistsRequest);
    // The list is sorted by match, so this keeps the five strongest artists and limits the number
    // of requests that follow.
    similar = similar.mid(0, 5);
    // All top-track requests leave at once and are joined before interleaving.
    std::vector<QCoro::Task<QList<LastFmArtistTopTrack>>> pending;
    pending.reserve(std::size_t(similar.size()));
    for (const auto& entry : similar) {
        pending.push_back(getArtistTopTracks(entry.name, 3, cancelToken));
    }
    QList<QList<LastFmArtistTopTrack>> topTracks;
    // Awaiting in creation order keeps topTracks[i] paired with similar[i], whichever reply
    // arrives first. A failed request adds an empty list, so the indexes stay aligned.
    for (auto& task : pending) {
        QList<LastFmArtistTopTrack> tracks = co_await std::move(task);
        topTracks.append(tracks);
    }
    QList<LastFmTrackRecommendation> out;
    // Goes through positions first and artists second, so every artist's best track comes before
    // anyone's second. The result is therefore not sorted by score: a second track at 0.54 follows
    // a first track at 0.5.
    for (int position = 0; position < 3; ++position) {
        for (qsizetype i = 0; i < similar.size(); ++i) {
            if (position < topTracks[i].size()) {
                const auto& track = topTracks[i][position];
                // Each step down an artist's list multiplies the score by 0.6, so an artist with
                // match 0.8 gives 0.8, 0.48 and 0.288.
                out.append({track.artist, track.title, similar[i].match * std::pow(0.6, position)});
            }
        }
    }
    // Five artists with three tracks each give at most 15 entries, so this cut takes effect only
    // if those numbers or kSimilarLimit change.
    co_return out.mid(0, kSimilarLimit);
}

// Returns the artist's top tracks, or an empty list on any failure; the reason for a failed
// request or a rejected reply goes only to the debug sink. The limit is sent to the service but
// not enforced on the reply, so callers bound their own reads.
QCoro::Task<QList<LastFmArtistTopTrack>> LastFmApiClient::getArtistTopTracks(QString artist, int limit,
                                                                            std::optional<CancellationToken> cancelToken)
{
    artist = artist.trimmed();
    if (apiKey_.isEmpty() || artist.isEmpty() || limit < 1) {
        co_return QList<LastFmArtistTopTrack>{};
    }
    // Autocorrect is off here, unlike in the similarity requests, which fits the artist name
    // checks below: tracks of a different artist are unwanted.
    ExternalRequest call = request(QStringLiteral("artist.getTopTracks"),
                                   {{QStringLiteral("artist"), artist},
                                    {QStringLiteral("api_key"), apiKey_},
                                    {QStringLiteral("format"), QStringLiteral("json")},
                                    {QStringLiteral("autocorrect"), QStringLiteral("0")},
                                    {QStringLiteral("limit"), QString::number(limit)}});
    call.cancelToken = cancelToken;
    ExternalResponse response;
    try {
        QCoro::Task<ExternalResponse> reply = http_->send(call);
        response = co_await std::move(reply);
    } catch (const ExternalHttpException& error) {
        debug_(QStringLiteral("LastFm getArtistTopTracks: network error for artist=\"%1\": %2").arg(artist, error.message()));
        co_return QList<LastFmArtistTopTrack>{};
    }
    Parsed parsed;
    try {
        parsed = parseBody(response.body);
    } catch (const MalformedJson& malformed) {
        debug_(QStringLiteral("LastFm getArtistTopTracks: parse error for artist=\"%1\": %2").arg(artist, malformed.error));
        co_return QList<LastFmArtistTopTrack>{};
    }
    if (parsed.blank || parsed.object.contains(QStringLiteral("error"))) {
        debug_(QStringLiteral("LastFm getArtistTopTracks: api error or empty payload for artist=\"%1\"").arg(artist));
        co_return QList<LastFmArtistTopTrack>{};
    }
    const QJsonObject top = asJsonMap(parsed.object.value(QStringLiteral("toptracks")));
    const QJsonValue resolvedValue = asJsonMap(top.value(QStringLiteral("@attr"))).value(QStringLiteral("artist"));
    const QString resolved = resolvedValue.isString() ? resolvedValue.toString().trimmed() : QString();
    // The reply names the artist it was resolved to. If that is a different one, the whole list is
    // dropped; a reply without the name is judged track by track instead.
    if (!resolved.isEmpty() && !artistNamesMatch(artist, resolved)) {
        debug_(QStringLiteral("LastFm getArtistTopTracks: resolved artist mismatch — requested=\"%1\" resolved=\"%2\" — discarding")
                   .arg(artist, resolved));
        co_return QList<LastFmArtistTopTrack>{};
    }
    const QJsonValue trackValue = top.value(QStringLiteral("track"));
    if (!trackValue.isArray() && !trackValue.isObject()) {
        co_return QList<LastFmArtistTopTrack>{};
    }
    QList<LastFmArtistTopTrack> out;
    for (const QJsonObject& element : asJsonList(trackValue)) {
        const QString title = nameOf(element);
        QString trackArtist = nameOf(asJsonMap(element.value(QStringLiteral("artist"))));
        // A track without an artist is credited to the requested one and so passes the name check
        // below.
        if (trackArtist.isEmpty()) {
            trackArtist = artist;
        }
        const QJsonValue rankValue = asJsonMap(element.value(QStringLiteral("@attr"))).value(QStringLiteral("rank"));
        // A missing or unreadable rank becomes 0, and the check below then drops the track.
        const qint64 rank = integerOf(rankValue).value_or(0);
        if (title.isEmpty() || rank <= 0) {
            continue;
        }
        if (!artistNamesMatch(artist, trackArtist)) {
            debug_(QStringLiteral("LastFm getArtistTopTracks: skipping track \"%1\" — track artist=\"%2\" does not match requested=\"%3\"")
                       .arg(title, trackArtist, artist));
            continue;
        }
        // Ranks are renumbered from 1 over the tracks that were kept: if the service's rank 2 is
        // skipped, its rank 3 is returned as 2. The order is that of the reply.
        out.append({int(out.size()) + 1, title, trackArtist, integerOf(element.value(QStringLiteral("listeners")))});
    }
    debug_(QStringLiteral("LastFm getArtistTopTracks: fetched %1 tracks for artist=\"%2\"").arg(out.size()).arg(artist));
    co_return out;
}

// Rebuilds a result from the cache. An entry of an unexpected shape counts as a miss, while a
// single bad track inside a good entry is just skipped.
std::optional<LastFmTrackFetchResult> LastFmApiClient::readCachedSimilarTracks(const QString& key)
{
    if (!cache_) {
        return std::nullopt;
    }
    const auto hit = cache_->read(kSimilarTracksNamespace, key);
    if (!hit || !hit->value.is_object()) {
        return std::nullopt;
    }
    const OrderedJson& value = hit->value;
    const auto limit = value.find("limit");
    const auto tracks = value.find("tracks");
    // An entry stored under a smaller limit may lack tracks, so it counts as a miss. If
    // kSimilarLimit went from 20 to 50, entries saved with 20 would be fetched again.
    if (limit == value.end() || !limit->is_number_integer() || limit->get<qint64>() < kSimilarLimit ||
        tracks == value.end() || !tracks->is_array()) {
        return std::nullopt;
    }
    LastFmTrackFetchResult result;
    for (const OrderedJson& entry : *tracks) {
        if (!entry.is_object()) {
            continue;
        }
        const auto text = [&entry](const char* name) {
            const auto found = entry.find(name);
            return found != entry.end() && found->is_string() ? qStringOf(*found) : QString();
        };
        const QString artist = text("artist");
        const QString title = text("title");
        if (artist.trimmed().isEmpty() || title.trimmed().isEmpty()) {
            continue;
        }
        const auto match = entry.find("match");
        result.tracks.append({artist, title,
                              match != entry.end() && match->is_number() ? std::optional<double>(match->get<double>())
                                                                         : std::nullopt});
        if (result.tracks.size() == kSimilarLimit) {
            break;
        }
    }
    // The outcome is not stored but worked out from the tracks, so a cached error with code 6
    // comes back as noResults without its code or message.
    result.outcome = result.tracks.isEmpty() ? LastFmFetchOutcome::noResults : LastFmFetchOutcome::success;
    const auto source = value.find("source");
    result.source = source != value.end() && source->is_string() && qStringOf(*source) == QLatin1String("artistSimilar")
                        ? LastFmSimilarSource::artistSimilar
                        : LastFmSimilarSource::track;
    result.statusCode = 200;
    return result;
}

// Writes the fields that readCachedSimilarTracks expects, so names and types must be changed in
// both places together.
void LastFmApiClient::storeSimilarTracks(const QString& key, const LastFmTrackFetchResult& result)
{
    if (!cache_ || !cacheable(result)) {
        return;
    }
    OrderedJson value = OrderedJson::object();
    value["limit"] = kSimilarLimit;
    value["source"] = result.source == LastFmSimilarSource::artistSimilar ? "artistSimilar" : "track";
    OrderedJson tracks = OrderedJson::array();
    for (const auto& track : result.tracks) {
        OrderedJson entry = OrderedJson::object();
        entry["artist"] = jsonString(track.artist);
        entry["title"] = jsonString(track.title);
        // A missing match is written as null, which the reader turns back into no value rather
        // than 0.
        entry["match"] = track.match ? OrderedJson(*track.match) : OrderedJson(nullptr);
        tracks.push_back(std::move(entry));
    }
    value["tracks"] = std::move(tracks);
    // Found tracks are kept for 86400 s (24 hours). Empty answers last only 600 s (10 minutes), so
    // tracks that appear later are picked up soon.
    cache_->write(kSimilarTracksNamespace, key, value,
                  result.outcome == LastFmFetchOutcome::success ? std::chrono::milliseconds(86400s)
                                                                : std::chrono::milliseconds(600s));
}

// Checks the key with a live request and does not use the cache. A service error, whether in a
// failed or a successful HTTP reply, goes through fromErrorBody, so both give the same kind of
// message.
QCoro::Task<LastFmApiKeyValidationResult> LastFmApiClient::validateApiKey()
{
    if (apiKey_.isEmpty()) {
        co_return LastFmApiKeyValidationResult{false, QStringLiteral("Enter a Last.fm API key."), std::nullopt,
                                               std::nullopt};
    }
    // This request needs no artist or title, so the key is the only input being tested, and a
    // limit of 1 keeps the reply small.
    ExternalRequest call = request(QStringLiteral("chart.getTopArtists"),
                                   {{QStringLiteral("api_key"), apiKey_},
                                    {QStringLiteral("format"), QStringLiteral("json")},
                                    {QStringLiteral("limit"), QStringLiteral("1")}});
    call.extras.insert(kUserInitiatedExtra, true);
    ExternalResponse response;
    try {
        QCoro::Task<ExternalResponse> reply = http_->send(call);
        response = co_await std::move(reply);
    } catch (const ExternalHttpException& error) {
        if (const auto body = lastFmErrorBody(error)) {
            co_return LastFmApiKeyValidationResult::fromErrorBody(*body, error.statusCode());
        }
        // Reached when the failure has no Last.fm error body. errorCode stays unset, so the user
        // is told about rate limiting or availability rather than that the key was rejected.
        co_return LastFmApiKeyValidationResult{
            false,
            error.statusCode() == 429 ? QStringLiteral("Last.fm is rate limiting validation. Try again later.")
                                      : QStringLiteral("Last.fm is unavailable. Check your connection and try again."),
            std::nullopt, error.statusCode()};
    }
    Parsed parsed;
    try {
        parsed = parseBody(response.body);
    } catch (const MalformedJson&) {
        co_return LastFmApiKeyValidationResult{false, QStringLiteral("Last.fm returned an unreadable response."),
                                               std::nullopt, response.statusCode};
    }
    if (parsed.empty) {
        co_return LastFmApiKeyValidationResult{false, QStringLiteral("Last.fm returned an empty response."),
                                               std::nullopt, response.statusCode};
    }
    if (parsed.object.contains(QStringLiteral("error"))) {
        co_return LastFmApiKeyValidationResult::fromErrorBody(parsed.object, response.statusCode);
    }
    co_return LastFmApiKeyValidationResult{true, std::nullopt, std::nullopt, response.statusCode};
}

} // namespace tarlo
