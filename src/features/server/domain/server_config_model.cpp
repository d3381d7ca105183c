/*
 * Holds the rules for a stored server configuration: how it is printed without its password, how
 * its addresses are compared, and which one answers. normalizeServerUrl is the common ground for
 * comparison; the account key, the second-address check and the matching against a stored row all
 * go through it. resolveReachableAddress takes its order from ServerTransportConfig and probes one
 * address after another. The last functions write the server's fingerprint into the capabilities
 * JSON and read it back through the same reader that handles live answers.
 */
#include "features/server/domain/server_config_model.h"

#include "features/server/domain/server_address_role.h"

#include "api/subsonic_api_client.h"
#include "database/rules/server_config_rules.h"
#include "utils/value_hash.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMetaEnum>

namespace tarlo {

namespace {

OrderedJson optionalText(const std::optional<QString>& text)
{
    return text ? jsonString(*text) : OrderedJson(nullptr);
}

// Converted to UTC first, so the same instant gives the same text whatever time zone the value
// carries.
OrderedJson optionalTime(const std::optional<QDateTime>& time)
{
    return time ? jsonString(time->toUTC().toString(Qt::ISODateWithMs)) : OrderedJson(nullptr);
}

QString optionalForm(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

QString boolForm(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

std::size_t ServerConfigModel::hash() const
{
    return combinedHash(id, name, url, alternateUrl, alternateIsInternal, username, password, apiVersion,
                        useLegacyAuth, capabilitiesJson, lastSynced, lastFullSyncedAt);
}

// The addresses are shown without user info: it may hold a password.
QString ServerConfigModel::toString() const
{
    const auto time = [](const std::optional<QDateTime>& value) {
        return value ? value->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("null");
    };
    const std::optional<QString> alternate =
        alternateUrl ? std::optional<QString>(canonicalServerUrl(*alternateUrl)) : std::nullopt;
    // The first arg call fills %1 to %9 and the second the markers left, %10 and %11, so the
    // values must stay in the order of the numbers. The password is never an argument; its word is
    // part of the format text.
    return QStringLiteral("ServerConfigModel(id: %1, name: %2, url: %3, alternateUrl: %4, alternateIsInternal: %5, "
                          "username: %6, password: REDACTED, apiVersion: %7, useLegacyAuth: %8, "
                          "capabilitiesJson: %9, lastSynced: %10, lastFullSyncedAt: %11)")
        .arg(id ? QString::number(*id) : QStringLiteral("null"), optionalForm(name), canonicalServerUrl(url),
             optionalForm(alternate), boolForm(alternateIsInternal), username, apiVersion, boolForm(useLegacyAuth),
             optionalForm(capabilitiesJson))
        .arg(time(lastSynced), time(lastFullSyncedAt));
}

// Meant for showing, not for restoring: the password is a fixed word and the addresses go through
// canonicalServerUrl. Missing values are written as null, so every key is present each time.
OrderedJson ServerConfigModel::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["id"] = id ? OrderedJson(*id) : OrderedJson(nullptr);
    json["name"] = optionalText(name);
    json["url"] = jsonString(canonicalServerUrl(url));
    json["alternateUrl"] = alternateUrl ? jsonString(canonicalServerUrl(*alternateUrl)) : OrderedJson(nullptr);
    json["alternateIsInternal"] = alternateIsInternal;
    json["username"] = jsonString(username);
    json["password"] = "REDACTED";
    json["apiVersion"] = jsonString(apiVersion);
    json["useLegacyAuth"] = useLegacyAuth;
    json["capabilitiesJson"] = optionalText(capabilitiesJson);
    json["lastSynced"] = optionalTime(lastSynced);
    json["lastFullSyncedAt"] = optionalTime(lastFullSyncedAt);
    return json;
}

QStringList ServerConfigModel::candidateUrls() const
{
    QStringList urls{url};
    if (alternateUrl) {
        urls.append(*alternateUrl);
    }
    return urls;
}

// Returns the stored text as it is, without a pass through QUrl. With alternateIsInternal set,
// internal gives the second address and external the main one; without it, the other way round.
QString ServerConfigModel::urlForRole(ServerAddressRole role) const
{
    if (!alternateUrl) {
        return url;
    }
    if (role == ServerAddressRole::internal) {
        return alternateIsInternal ? *alternateUrl : url;
    }
    return alternateIsInternal ? url : *alternateUrl;
}

// The coroutine reads this object again after each probe, so the model must outlive the task.
QCoro::Task<std::optional<QString>> ServerConfigModel::resolveReachableAddress(NetworkType networkType,
                                                                               AddressProbe probe,
                                                                               bool vpnActive) const
{
    // With a single address there is nothing to choose, so it is returned without a probe and says
    // nothing about reachability.
    if (!alternateUrl || alternateUrl->isEmpty()) {
        co_return url;
    }
    const std::optional<ServerTransportConfig> transport = serverTransportConfigOf(*this);
    if (!transport) {
        co_return std::nullopt;
    }
    // Probes run strictly in turn and the first success ends the loop. On mobile data without a
    // VPN the outside address is asked first, and home only if that fails. Legacy authentication
    // can empty the list, which ends in nullopt without any probe.
    for (const ServerAddressRole role : transport->addressOrder(networkType, vpnActive)) {
        const QString address = urlForRole(role);
        if (co_await probe(address, role)) {
            co_return address;
        }
    }
    co_return std::nullopt;
}

// Built from the main address and the user name only, so swapping the two addresses gives another
// key while a trailing slash or a default port does not. The 32 hex digits kept are the first 16
// bytes of the hash. Any change to normalizeServerUrl changes the keys as well.
QString ServerConfigModel::accountKey() const
{
    const QByteArray key = (normalizeServerUrl(url) + QLatin1Char('|') + username.trimmed()).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

QString retainedServerMatchName(RetainedServerMatch match)
{
    return QStringLiteral("RetainedServerMatch.")
        + QString::fromLatin1(QMetaEnum::fromType<RetainedServerMatch>().valueToKey(static_cast<int>(match)));
}

QString trimServerUrlInput(const QString& text)
{
    QString trimmed = text.trimmed();
    // Takes off one slash at most, whereas normalizeServerUrl removes every trailing one.
    if (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    return trimmed;
}

std::optional<QUrl> parseServerUri(const QString& text)
{
    const QUrl parsed(trimServerUrlInput(text), QUrl::StrictMode);
    // Text such as "nas:4533" parses with "nas" as the scheme and no host, so a valid QUrl alone
    // is not enough.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        return std::nullopt;
    }
    return parsed;
}

// Gives a form for comparing, not for connecting: user info, query and fragment are dropped.
// Scheme HTTPS, host Music.Lan, port 443 and path /Sub// become https, music.lan, no port and
// /Sub; the path keeps its case.
QString normalizeServerUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl parsed(trimmed, QUrl::StrictMode);
    // Text without a scheme or host cannot be taken apart, so it only loses its outer spaces and
    // trailing slashes and keeps its case.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        QString plain = trimmed;
        while (plain.endsWith(QLatin1Char('/'))) {
            plain.chop(1);
        }
        return plain;
    }
    const QString scheme = parsed.scheme().toLower();
    QString result = scheme + QStringLiteral("://") + parsed.host(QUrl::FullyEncoded).toLower();
    const int port = parsed.port();
    // A port is dropped only with its own scheme: 443 on http stays in the result. QUrl gives -1
    // when the address names no port.
    const bool defaultPort = (port == 443 && scheme == QLatin1String("https"))
        || (port == 80 && scheme == QLatin1String("http"));
    if (port >= 0 && !defaultPort) {
        result += QLatin1Char(':') + QString::number(port);
    }
    QString path = parsed.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return result + path;
}

// Returns the message to show, or an empty string when the address is accepted.
QString validateSecondAddress(const QString& text, const QString& firstAddress)
{
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("Server URL is required.");
    }
    const std::optional<QUrl> parsed = parseServerUri(text);
    // A failed parse yields an empty scheme, so it ends in the same message as a foreign scheme,
    // and parsed holds a value in the checks after that.
    const QString scheme = parsed ? parsed->scheme().toLower() : QString();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return QStringLiteral("Enter a valid server URL.");
    }
    if (!parsed->userInfo().isEmpty()) {
        return QStringLiteral("The second address cannot contain a username or password.");
    }
    // Addresses that differ only in host case, default port, trailing slashes or user info count
    // as the same one.
    if (normalizeServerUrl(text) == normalizeServerUrl(firstAddress)) {
        return QStringLiteral("The second address must differ from the first.");
    }
    return QString();
}

// Judges by the text alone; no name is looked up.
bool isLocalHost(QString host)
{
    host = host.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    host = host.toLower();
    const QHostAddress address(host);
    // Not an IP address, so the name decides: one without a dot, such as "nas", is local. The
    // suffixes carry their leading dot, so "music.lan" matches and "mylan.org" does not.
    if (address.isNull()) {
        if (!host.contains(QLatin1Char('.'))) {
            return true;
        }
        for (const char* suffix : {".local", ".lan", ".home.arpa", ".internal"}) {
            if (host.endsWith(QLatin1String(suffix))) {
                return true;
            }
        }
        return false;
    }
    if (address.isLoopback() || address.isLinkLocal()) {
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        // The private IPv4 ranges. The prefix of 12 takes in 172.16 through 172.31, but not
        // 172.32.
        for (const auto& [network, prefix] : {std::pair{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}}) {
            if (address.isInSubnet(QHostAddress(QLatin1String(network)), prefix)) {
                return true;
            }
        }
        return false;
    }
    // The IPv6 unique local range; a prefix of 7 covers addresses starting with fc as well as fd.
    return address.isInSubnet(QHostAddress(QStringLiteral("fc00::")), 7);
}

QString withoutUserInfo(const QString& url)
{
    return withUserInfo(url, QString());
}

namespace {

// [start of the authority, start of the host); both -1 without "://".
std::pair<qsizetype, qsizetype> userInfoSpan(const QString& url)
{
    const qsizetype schemeEnd = url.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0) {
        return {-1, -1};
    }
    const qsizetype start = schemeEnd + 3;
    qsizetype end = url.size();
    // The authority ends at the first of these characters, so an @ further on, in the path or
    // query, is not taken for the end of the user info.
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, start);
        if (at >= 0 && at < end) {
            end = at;
        }
    }
    // The last @ counts, because a password may hold one unescaped: in "ann:p@q@nas" the host
    // starts at "nas". Without an @ the two positions are equal, which callers read as no user
    // info.
    const qsizetype at = end > start ? url.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    return {start, at >= start ? at + 1 : start};
}

} // namespace

QString userInfoOf(const QString& url)
{
    const auto [start, hostStart] = userInfoSpan(url);
    // The extra 1 leaves out the @ itself.
    return hostStart > start ? url.mid(start, hostStart - start - 1) : QString();
}

// Cuts and joins the text instead of rebuilding it from a QUrl, so everything outside the user
// info stays character for character. An empty userInfo removes the old one with its @; text
// without "://" comes back unchanged.
QString withUserInfo(const QString& url, const QString& userInfo)
{
    const auto [start, hostStart] = userInfoSpan(url);
    if (start < 0) {
        return url;
    }
    const QString prefix = userInfo.isEmpty() ? QString() : userInfo + QLatin1Char('@');
    return url.left(start) + prefix + url.mid(hostStart);
}

// Works out which second address, and which home flag, a stored row would have once it is matched
// with the model. Row A without a second address and a model with main B and second home address A
// give B, marked as not home. None means the two share neither user name nor address.
std::optional<AddressCandidate> addressCandidates(const StoredServerAddresses& row, const ServerConfigModel& model)
{
    if (row.username.trimmed() != model.username.trimmed()) {
        return std::nullopt;
    }
    struct Address {
        QString normalized;
        QString url;
        std::optional<bool> isHome;
    };
    // The main address is home exactly when the second is not. With a single address nothing
    // tells, so isHome stays empty.
    QList<Address> addresses{{normalizeServerUrl(model.url), model.url,
                              model.alternateUrl ? std::optional<bool>(!model.alternateIsInternal) : std::nullopt}};
    if (model.alternateUrl) {
        addresses.append({normalizeServerUrl(*model.alternateUrl), *model.alternateUrl, model.alternateIsInternal});
    }
    const QString rowPrimary = normalizeServerUrl(row.url);
    const std::optional<QString> rowSecond =
        row.alternateUrl ? std::optional<QString>(normalizeServerUrl(*row.alternateUrl)) : std::nullopt;
    const auto contains = [&addresses](const QString& normalized) {
        return std::any_of(addresses.cbegin(), addresses.cend(),
                           [&normalized](const Address& address) { return address.normalized == normalized; });
    };
    if (contains(rowPrimary)) {
        for (const Address& address : addresses) {
            if (address.normalized != rowPrimary) {
                // A row that already has a second address keeps its own flag, even though the
                // address now comes from the model. Otherwise the model's flag applies.
                const bool home = row.alternateUrl ? row.alternateIsInternal : address.isHome.value_or(false);
                return AddressCandidate{home, address.url};
            }
        }
        // The model brings no address besides the row's main one, so the row keeps its own second
        // address, which may be none.
        return AddressCandidate{row.alternateIsInternal, row.alternateUrl};
    }
    // Only the row's second address is known to the model; the row's pair stands and the model's
    // other address is not taken over.
    if (rowSecond && contains(*rowSecond)) {
        return AddressCandidate{row.alternateIsInternal, row.alternateUrl};
    }
    return std::nullopt;
}

// A version on its own is not enough; it counts only together with an error.
bool canIdentifyServer(const ServerFingerprint& fingerprint)
{
    return fingerprint.type || fingerprint.serverVersion || (fingerprint.version && fingerprint.error);
}

ServerFingerprint serverFingerprintFromEnvelope(const QJsonObject& envelope)
{
    return SubsonicApiClient::readServerFingerprint(envelope);
}

OrderedJson serverFingerprintJson(const ServerFingerprint& fingerprint)
{
    OrderedJson json = OrderedJson::object();
    json["type"] = optionalText(fingerprint.type);
    json["serverVersion"] = optionalText(fingerprint.serverVersion);
    json["openSubsonic"] = fingerprint.openSubsonic;
    if (fingerprint.version) {
        json["version"] = jsonString(*fingerprint.version);
    }
    if (fingerprint.error) {
        // The error is held as code and message in one text, split at the first colon so that the
        // message may contain more: "40:Wrong: user" gives "40" and "Wrong: user". Without a colon
        // the whole text is the code.
        const qsizetype colon = fingerprint.error->indexOf(QLatin1Char(':'));
        OrderedJson error = OrderedJson::object();
        error["code"] = jsonString(colon < 0 ? *fingerprint.error : fingerprint.error->left(colon));
        error["message"] = jsonString(colon < 0 ? QString() : fingerprint.error->mid(colon + 1));
        json["error"] = std::move(error);
    }
    return json;
}

QString writeServerFingerprint(const std::optional<QString>& capabilitiesJson, const ServerFingerprint& fingerprint)
{
    // Starts from the capabilities already stored, so that only the fingerprint member is
    // replaced.
    OrderedJson object = readCapabilities(capabilitiesJson);
    object[kServerFingerprintMember] = serverFingerprintJson(fingerprint);
    return dumpOrderedJson(object);
}

std::optional<ServerFingerprint> decodeServerFingerprint(const std::optional<QString>& capabilitiesJson)
{
    if (!capabilitiesJson || capabilitiesJson->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const OrderedJson object = readCapabilities(capabilitiesJson);
    const auto stored = object.find(kServerFingerprintMember);
    if (stored == object.end() || !stored->is_object()) {
        return std::nullopt;
    }
    // The stored object goes through the reader for live answers, so serverFingerprintJson must
    // keep the member names and the nested error that reader expects.
    const ServerFingerprint fingerprint = serverFingerprintFromEnvelope(qJsonFromOrderedJson(*stored).toObject());
    // A stored object that names nothing usable is treated like no fingerprint at all.
    if (!canIdentifyServer(fingerprint)) {
        return std::nullopt;
    }
    return fingerprint;
}

} // namespace tarlo
