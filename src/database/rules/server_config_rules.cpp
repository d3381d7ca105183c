/*
 * Defines how the server configuration row's addresses and capabilities text are brought into
 * stored form and read back; no statement is run here. Addresses go through canonicalServerUrl,
 * which works on the text itself so that the remaining parts stay as given, and the legacy
 * authentication checks build on isInsecureRemoteHttp. Capabilities are a JSON object kept as
 * text: readers and marker changes start from readCapabilities, which turns unusable text into an
 * empty object, and marker changes end in storedObject, which turns an empty object into NULL.
 */
#include "database/rules/server_config_rules.h"

#include "common/credential_redaction.h"

#include <QHostAddress>
#include <QUrl>

namespace tarlo {

namespace {

// Compares the name alone, percent-decoded first, so "%70=x" is recognised as "p". A pair without
// "=" is taken whole as the name.
bool isAuthenticationParameter(QStringView pair)
{
    const qsizetype equals = pair.indexOf(QLatin1Char('='));
    return isCredentialQueryKey(QUrl::fromPercentEncoding((equals < 0 ? pair : pair.left(equals)).toUtf8()));
}

QString stripUserInfo(const QString& url)
{
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0) {
        return url;
    }
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = url.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, authorityStart);
        if (at >= 0 && at < authorityEnd) {
            authorityEnd = at;
        }
    }
    // Takes the last "@" of the authority, so a password that itself contains an "@" is removed
    // whole.
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at < authorityStart) {
        return url;
    }
    return url.left(authorityStart) + url.mid(at + 1);
}

bool isBlank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

std::optional<QString> storedObject(const OrderedJson& object)
{
    if (object.empty()) {
        return std::nullopt;
    }
    return dumpOrderedJson(object);
}

QString utcIsoText(const QDateTime& time)
{
    // The closing Z is plain text in the pattern and converts nothing, hence toUTC first: 14:30 at
    // UTC+2 is written as 12:30:00.000Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace

QString canonicalServerUrl(const QString& url)
{
    QString text = stripUserInfo(url);
    // The fragment is split off first, so a "?" inside it is not taken for the start of a query.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const QString fragment = hash < 0 ? QString() : text.mid(hash);
    QString beforeFragment = hash < 0 ? text : text.left(hash);
    const qsizetype question = beforeFragment.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return beforeFragment + fragment;
    }
    const QString base = beforeFragment.left(question);
    QStringList kept;
    for (const QString& pair : beforeFragment.mid(question + 1).split(QLatin1Char('&'))) {
        if (!pair.isEmpty() && !isAuthenticationParameter(pair)) {
            kept.append(pair);
        }
    }
    return kept.isEmpty() ? base + fragment : base + QLatin1Char('?') + kept.join(QLatin1Char('&')) + fragment;
}

bool isCanonicalServerUrl(const QString& url)
{
    return canonicalServerUrl(url) == url;
}

bool isInsecureRemoteHttp(const QString& url)
{
    QString text = url.trimmed();
    if (text.endsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    const QUrl parsed(text);
    // An address naming no host reaches no machine: the password cannot
    // leave on it, and its first request reports what is wrong with it.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        return false;
    }
    if (parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0) {
        return false;
    }
    const QString host = parsed.host().toLower();
    if (host == QLatin1String("localhost")) {
        return false;
    }
    const QHostAddress address(host);
    return address.isNull() || !address.isLoopback();
}

std::optional<QString> insecureLegacyAuthAddress(const QString& url, const std::optional<QString>& alternateUrl,
                                                 bool useLegacyAuth)
{
    if (!useLegacyAuth) {
        return std::nullopt;
    }
    if (isInsecureRemoteHttp(url)) {
        return url;
    }
    if (alternateUrl && isInsecureRemoteHttp(*alternateUrl)) {
        return alternateUrl;
    }
    return std::nullopt;
}

bool effectiveUseLegacyAuth(const ServerConfigTableData& row)
{
    // Leaves the stored flag as it is; the answer is worked out from both addresses at each call.
    return row.useLegacyAuth && !insecureLegacyAuthAddress(row.url, row.alternateUrl, true);
}

std::optional<QString> storedAlternateUrl(const std::optional<QString>& alternateUrl, const QString& primaryUrl)
{
    if (isBlank(alternateUrl)) {
        return std::nullopt;
    }
    const QString given = alternateUrl->trimmed();
    const QUrl parsed(given, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || parsed.host().isEmpty()) {
        throw InvalidAlternateUrlException(QStringLiteral("The second address needs an http or https scheme and a host."));
    }
    // Must come before canonicalServerUrl, which would strip the user information silently instead
    // of refusing it.
    if (!parsed.userInfo().isEmpty()) {
        throw InvalidAlternateUrlException(QStringLiteral("The second address cannot contain credentials."));
    }
    QString canonical = canonicalServerUrl(given);
    while (canonical.endsWith(QLatin1Char('/'))) {
        canonical.chop(1);
    }
    QString primary = canonicalServerUrl(primaryUrl.trimmed());
    while (primary.endsWith(QLatin1Char('/'))) {
        primary.chop(1);
    }
    if (canonical.compare(primary, Qt::CaseInsensitive) == 0) {
        throw InvalidAlternateUrlException(QStringLiteral("The second address must differ from the first."));
    }
    return canonical;
}

ServerConfigTableCompanion alternateAddressChange(const std::optional<QString>& storedAlternate, bool isInternal)
{
    ServerConfigTableCompanion change;
    change.alternateUrl = storedAlternate;
    change.alternateIsInternal = storedAlternate.has_value() && isInternal;
    return change;
}

ServerConfigTableCompanion signOutChange(const ServerConfigTableData& row)
{
    ServerConfigTableCompanion change;
    change.url = canonicalServerUrl(row.url);
    change.isAuthenticated = false;
    return change;
}

// The result is an object in every case, so callers can use find and erase without checking the
// type.
OrderedJson readCapabilities(const std::optional<QString>& text)
{
    if (!isBlank(text)) {
        if (std::optional<OrderedJson> parsed = tryParseOrderedJson(*text); parsed && parsed->is_object()) {
            return std::move(*parsed);
        }
    }
    return OrderedJson::object();
}

std::optional<QString> mergeCapabilities(const std::optional<QString>& stored, const std::optional<QString>& incoming)
{
    if (isBlank(stored)) {
        return incoming;
    }
    if (isBlank(incoming)) {
        return stored;
    }
    const std::optional<OrderedJson> old = tryParseOrderedJson(*stored);
    std::optional<OrderedJson> merged = tryParseOrderedJson(*incoming);
    // If either text is not a JSON object there is nothing to merge, and the incoming text is
    // taken unchanged.
    if (!old || !merged || !old->is_object() || !merged->is_object()) {
        return incoming;
    }
    // Only values count: a stored null does not wipe the incoming markers,
    // and an incoming null fingerprint does not hide the stored one.
    const auto present = [](const OrderedJson& object, const char* member) {
        const auto found = object.find(member);
        return found != object.end() && !found->is_null() ? &*found : nullptr;
    };
    // The two members follow opposite rules: stored markers replace incoming ones, while a stored
    // fingerprint only fills a gap. Stored markers A and fingerprint X merged with incoming
    // markers B and fingerprint Y give A and Y.
    if (const OrderedJson* markers = present(*old, kSyncMarkersMember)) {
        (*merged)[kSyncMarkersMember] = *markers;
    }
    if (!present(*merged, kServerFingerprintMember)) {
        if (const OrderedJson* fingerprint = present(*old, kServerFingerprintMember)) {
            (*merged)[kServerFingerprintMember] = *fingerprint;
        }
    }
    return dumpOrderedJson(*merged);
}

std::optional<QString> applySyncMarkerChanges(const std::optional<QString>& capabilities,
                                              const QMap<QString, SyncMarkerValue>& changes)
{
    // QMap iterates in ascending key order, so new markers are appended sorted by name whatever
    // order the caller inserted them in.
    QList<std::pair<QString, SyncMarkerValue>> ordered;
    for (auto change = changes.cbegin(); change != changes.cend(); ++change) {
        ordered.append({change.key(), change.value()});
    }
    return applySyncMarkerUpdates(capabilities, ordered);
}

std::optional<QString> applySyncMarkerUpdates(const std::optional<QString>& capabilities,
                                              const QList<std::pair<QString, SyncMarkerValue>>& changes)
{
    OrderedJson object = readCapabilities(capabilities);
    OrderedJson markers = OrderedJson::object();
    // A "tarlo" member that is not an object is ignored here and then replaced or removed below.
    if (const auto it = object.find(kSyncMarkersMember); it != object.end() && it->is_object()) {
        markers = *it;
    }
    for (const auto& [key, value] : changes) {
        const std::string name = key.toStdString();
        if (std::holds_alternative<std::monostate>(value)) {
            markers.erase(name);
        } else if (const auto* time = std::get_if<QDateTime>(&value)) {
            markers[name] = jsonString(utcIsoText(*time));
        } else if (const auto* text = std::get_if<QString>(&value)) {
            markers[name] = jsonString(*text);
        } else {
            // Written as text because syncMarker returns strings only; a JSON number would read as
            // a missing marker.
            markers[name] = std::to_string(std::get<qint64>(value));
        }
    }
    // Removing the empty member gives "no markers" a single stored form and lets storedObject
    // return NULL when nothing else is left.
    if (markers.empty()) {
        object.erase(kSyncMarkersMember);
    } else {
        object[kSyncMarkersMember] = std::move(markers);
    }
    return storedObject(object);
}

std::optional<QString> withoutSyncMarkers(const std::optional<QString>& capabilities)
{
    // Text that is not a JSON object reads as empty here and therefore comes back as NULL, not
    // unchanged.
    OrderedJson object = readCapabilities(capabilities);
    object.erase(kSyncMarkersMember);
    return storedObject(object);
}

std::optional<QString> syncMarker(const std::optional<QString>& capabilities, const QString& name)
{
    const OrderedJson object = readCapabilities(capabilities);
    const auto markers = object.find(kSyncMarkersMember);
    if (markers == object.end() || !markers->is_object()) {
        return std::nullopt;
    }
    const auto value = markers->find(name.toStdString());
    if (value == markers->end() || !value->is_string()) {
        return std::nullopt;
    }
    return qStringOf(*value);
}

} // namespace tarlo
