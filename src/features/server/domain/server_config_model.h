#pragma once

#include "api/models/browse_models.h"
#include "common/network_type.h"
#include "common/ordered_json.h"

#include <QDateTime>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace tarlo {

namespace server_roles {
Q_NAMESPACE
enum class ServerAddressRole { internal, external };
Q_ENUM_NS(ServerAddressRole)
enum class RetainedServerMatch { none, same, different };
Q_ENUM_NS(RetainedServerMatch)
} // namespace server_roles
using server_roles::RetainedServerMatch;
using server_roles::ServerAddressRole;

// The signed-in server's configuration. `url` may carry the user info kept in
// secure storage; the text and JSON forms never show it, nor the password.
struct ServerConfigModel {
    std::optional<qint64> id;
    std::optional<QString> name;
    QString url;
    std::optional<QString> alternateUrl;
    bool alternateIsInternal = false;
    QString username;
    QString password;
    QString apiVersion;
    bool useLegacyAuth = false;
    std::optional<QString> capabilitiesJson;
    std::optional<QDateTime> lastSynced;
    std::optional<QDateTime> lastFullSyncedAt;

    bool operator==(const ServerConfigModel&) const = default;
    std::size_t hash() const;
    QString toString() const;
    OrderedJson toJson() const;

    // `url` first, then the second address when set.
    QStringList candidateUrls() const;
    QString urlForRole(ServerAddressRole role) const;
    // 32 hex characters identifying the account however the address was typed.
    QString accountKey() const;

    // Probes an address of the given role; true when it answers as this server.
    using AddressProbe = std::function<QCoro::Task<bool>(QString address, ServerAddressRole role)>;
    // Without a second address the main one, unprobed; otherwise the roles in
    // the order the network calls for, each probed in turn: the first that
    // answers, or none. A VPN lets the home address come first on cellular.
    QCoro::Task<std::optional<QString>> resolveReachableAddress(NetworkType networkType, AddressProbe probe,
                                                                bool vpnActive) const;
};

QString retainedServerMatchName(RetainedServerMatch match); // "RetainedServerMatch.same"

// ---- addresses ----

// Trimmed, one trailing "/" removed.
QString trimServerUrlInput(const QString& text);
// An address with a scheme and a host, else none.
std::optional<QUrl> parseServerUri(const QString& text);
// The comparison form: lower-case scheme and host, default port dropped, no
// trailing slashes, no user info, query or fragment.
QString normalizeServerUrl(const QString& text);
// Names without a dot, .local/.lan/.home.arpa/.internal, loopback, link-local
// and private ranges.
bool isLocalHost(QString host);
// The check of a typed second address against the first: the message to
// show, or an empty text when it may be saved.
QString validateSecondAddress(const QString& text, const QString& firstAddress);
// The address shown in text forms: no user info.
QString withoutUserInfo(const QString& url);
// The text before "@" in the authority, empty when there is none.
QString userInfoOf(const QString& url);
// The address with the user info replaced (an empty text removes it).
QString withUserInfo(const QString& url, const QString& userInfo);

// The second address to keep when the model describes the stored account, or
// none for a different account. `isInternal` is the role of that address.
struct AddressCandidate {
    bool isInternal = false;
    std::optional<QString> url;
    bool operator==(const AddressCandidate&) const = default;
};
struct StoredServerAddresses {
    QString username;
    QString url;
    std::optional<QString> alternateUrl;
    bool alternateIsInternal = false;
};
std::optional<AddressCandidate> addressCandidates(const StoredServerAddresses& row, const ServerConfigModel& model);

// ---- fingerprints inside the capabilities text ----

// A type, a server version, or both an API version and an error.
bool canIdentifyServer(const ServerFingerprint& fingerprint);
ServerFingerprint serverFingerprintFromEnvelope(const QJsonObject& envelope);
OrderedJson serverFingerprintJson(const ServerFingerprint& fingerprint);
// Sets "serverFingerprint" and keeps every other member; a text that is not
// a JSON object starts from an empty object.
QString writeServerFingerprint(const std::optional<QString>& capabilitiesJson, const ServerFingerprint& fingerprint);
std::optional<ServerFingerprint> decodeServerFingerprint(const std::optional<QString>& capabilitiesJson);

} // namespace tarlo
