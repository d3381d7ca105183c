#pragma once

#include "common/error_description.h"
#include "common/ordered_json.h"
#include "database/tables/server_config_table.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

namespace tarlo {

// The stored forms and invariants of the one server configuration row. The
// password and the user information of an address never reach the row: they
// live in secure storage, and every address is stored canonical.

inline constexpr char kInsecureLegacyAuthMessage[] =
    "This server requires legacy authentication. Use HTTPS to protect your password.";
inline constexpr int kInsecureLegacyAuthCode = 41;

// A second address that cannot be stored.
class InvalidAlternateUrlException : public std::invalid_argument, public NamedError {
public:
    explicit InvalidAlternateUrlException(const QString& message)
        : std::invalid_argument(message.toStdString())
    {
    }
    const char* typeName() const override { return "InvalidAlternateUrlException"; }
};

// The address without user information, without the authentication query
// parameters u, t, s, p, apiKey and api_key (any case), and without a "?"
// left at the end or right before the "#". Everything else is kept as given.
QString canonicalServerUrl(const QString& url);
bool isCanonicalServerUrl(const QString& url);

// A plain http address whose host is neither localhost nor a loopback
// address: legacy authentication would send the password readable on it.
// An address that does not parse or names no host is not one.
bool isInsecureRemoteHttp(const QString& url);
// The address of the row that legacy authentication may not use: the first
// address, else the second one; none when the row may keep its flag. The
// client may connect through either address, so both are checked.
std::optional<QString> insecureLegacyAuthAddress(const QString& url, const std::optional<QString>& alternateUrl,
                                                 bool useLegacyAuth);
// The flag as a reader may use it: false for a row refused above.
bool effectiveUseLegacyAuth(const ServerConfigTableData& row);

// The second address as stored: none for a blank text, otherwise canonical
// without trailing slashes. Fails with InvalidAlternateUrlException unless it
// is an http or https address with a host, without user information and
// different from the (canonical) first address.
std::optional<QString> storedAlternateUrl(const std::optional<QString>& alternateUrl, const QString& primaryUrl);
// The change that sets the second address: only those two columns, the home
// flag false whenever there is no second address.
ServerConfigTableCompanion alternateAddressChange(const std::optional<QString>& storedAlternate, bool isInternal);
// Signing out keeps the row: canonical url, not signed in.
ServerConfigTableCompanion signOutChange(const ServerConfigTableData& row);

// Statements without WHERE: they apply to every row.
inline constexpr char kSetLastSyncedSql[] = "UPDATE server_config SET last_synced = ?";
inline constexpr char kSetFullSyncedSql[] = "UPDATE server_config SET last_synced = ?, last_full_synced = ?";
inline constexpr char kClearSyncTimesSql[] = "UPDATE server_config SET last_synced = NULL, last_full_synced = NULL";
inline constexpr char kSignOutAllSql[] = "UPDATE server_config SET is_authenticated = 0";

// ---- capabilities ----

inline constexpr char kSyncMarkersMember[] = "tarlo";
inline constexpr char kServerFingerprintMember[] = "serverFingerprint";
inline constexpr char kExtensionsMember[] = "extensions";

// NULL, blank and non-object texts read as an empty object.
OrderedJson readCapabilities(const std::optional<QString>& text);
// A sign-in over the stored row: the new object keeps the stored sync markers
// and, when it has none of its own, the stored fingerprint.
std::optional<QString> mergeCapabilities(const std::optional<QString>& stored, const std::optional<QString>& incoming);

// One sync-marker change: nothing removes the marker.
using SyncMarkerValue = std::variant<std::monostate, QDateTime, QString, qint64>;
// Merges the changes into the "tarlo" object: times as ISO-8601 text in UTC,
// counts as decimal text. An empty "tarlo" object is removed, and an empty
// capabilities object is stored as NULL.
std::optional<QString> applySyncMarkerChanges(const std::optional<QString>& capabilities,
                                              const QMap<QString, SyncMarkerValue>& changes);
// The same with the changes applied in the order given: new markers are
// appended in that order.
std::optional<QString> applySyncMarkerUpdates(const std::optional<QString>& capabilities,
                                              const QList<std::pair<QString, SyncMarkerValue>>& changes);
// Drops the whole "tarlo" member (NULL when nothing else remains).
std::optional<QString> withoutSyncMarkers(const std::optional<QString>& capabilities);
std::optional<QString> syncMarker(const std::optional<QString>& capabilities, const QString& name);

} // namespace tarlo
