/*
 * Joins the stored server row with the secrets of the credential store into one model, and takes
 * them apart again on saving. Reading goes from the active row through the cleaning of its address
 * to the password and user info. Saving makes its checks before it writes anything, then stores
 * the password, the user info and the row in that order, and clears both secrets if a step after
 * the password fails. Changes to the capabilities text are passed to the DAO as functions of the
 * stored text.
 */
#include "features/server/data/server_config_repository.h"

#include "features/server/data/initial_sync_requirement.h"

#include "api/subsonic_exception.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/server_dao.h"
#include "database/rules/server_config_rules.h"
#include "features/server/data/server_credential_store.h"

#include <qcoro/qcorotask.h>

namespace tarlo {

namespace {

// The row rules check the form; equal addresses are compared here in their
// comparison form, so an explicit default port or letter case is no second address.
std::optional<QString> validateAlternateUrl(const std::optional<QString>& alternateUrl, const QString& primaryUrl)
{
    // The comparison form serves only the test; the value returned is the one from
    // storedAlternateUrl(). Without a second address the test is skipped.
    std::optional<QString> stored = storedAlternateUrl(alternateUrl, primaryUrl);
    if (stored && normalizeServerUrl(*stored) == normalizeServerUrl(primaryUrl)) {
        throw InvalidAlternateUrlException(QStringLiteral("The second address must differ from the first."));
    }
    return stored;
}

// Copies columns only, so the password stays empty and the address has no user info.
// mapRowToModel() adds both, while getRetainedServer() returns the model as it is here.
ServerConfigModel modelOf(const ServerConfigTableData& row)
{
    ServerConfigModel model;
    model.id = row.id;
    model.name = row.name;
    model.url = row.url;
    model.alternateUrl = row.alternateUrl;
    model.alternateIsInternal = row.alternateIsInternal;
    model.username = row.username;
    model.apiVersion = row.apiVersion;
    model.useLegacyAuth = row.useLegacyAuth;
    model.capabilitiesJson = row.capabilities;
    model.lastSynced = row.lastSynced;
    model.lastFullSyncedAt = row.lastFullSynced;
    return model;
}

StoredServerAddresses addressesOf(const ServerConfigTableData& row)
{
    return StoredServerAddresses{row.username, row.url, row.alternateUrl, row.alternateIsInternal};
}

} // namespace

ServerConfigRepository::ServerConfigRepository(TarloDatabase& database, ServerCredentialStore& credentials)
    : database_(database)
    , credentials_(credentials)
{
}

QString ServerConfigRepository::cleanUrl(const QString& url)
{
    return canonicalServerUrl(url);
}

// Moves user info out of an address that still carries it. Once the row is clean this writes
// nothing, so calling it on each read costs only the comparison.
QCoro::Task<ServerConfigTableData> ServerConfigRepository::scrubStoredUrl(ServerConfigTableData row)
{
    const QString clean = cleanUrl(row.url);
    if (clean == row.url) {
        co_return row;
    }
    const QString userInfo = userInfoOf(row.url);
    // The keyring is written before the row: if that fails, the row still holds the user info and
    // the next read tries again. For a signed-out row the user info is dropped with the old
    // address instead of being kept.
    if (!userInfo.isEmpty() && row.isAuthenticated) {
        co_await credentials_.saveUserInfo(userInfo);
    }
    ServerConfigTableCompanion change;
    change.url = clean;
    co_await database_.serverDao().updateServer(row.id, change);
    row.url = clean;
    co_return row;
}

QCoro::Task<std::optional<ServerConfigModel>> ServerConfigRepository::getServerConfig()
{
    co_return co_await mapRowToModel(co_await database_.serverDao().getActiveServer());
}

QCoro::Task<std::optional<ServerConfigModel>>
ServerConfigRepository::mapRowToModel(std::optional<ServerConfigTableData> stored)
{
    // With nobody signed in the result is not needed; the call is made because it cleans the
    // address of the retained row.
    if (!stored) {
        co_await getRetainedServer();
        co_return std::nullopt;
    }
    const ServerConfigTableData row = co_await scrubStoredUrl(*stored);
    const std::optional<QString> password = co_await credentials_.readPassword();
    // Reached only when the store has answered. A readPassword() that throws leaves the method
    // earlier, so a keyring failure does not sign the rows out.
    if (!password || password->isEmpty()) {
        co_await database_.serverDao().markAllSignedOut();
        co_return std::nullopt;
    }
    const std::optional<QString> userInfo = co_await credentials_.readUserInfo();
    ServerConfigModel model = modelOf(row);
    model.url = withUserInfo(row.url, userInfo.value_or(QString()));
    model.password = *password;
    // The model loses legacy authentication when the address would carry the password over
    // insecure remote HTTP; the flag in the row is not changed.
    model.useLegacyAuth = row.useLegacyAuth && !isInsecureRemoteHttp(row.url);
    co_return model;
}

QCoro::Task<std::optional<ServerConfigModel>> ServerConfigRepository::getRetainedServer()
{
    const std::optional<ServerConfigTableData> stored = co_await database_.serverDao().getFirstServer();
    if (!stored) {
        co_return std::nullopt;
    }
    co_return modelOf(co_await scrubStoredUrl(*stored));
}

QCoro::Task<std::optional<ServerConfigModel>> ServerConfigRepository::readFirstServer()
{
    co_return co_await getRetainedServer();
}

QCoro::Task<bool> ServerConfigRepository::readInitialSyncRequired(ServerConfigModel model)
{
    if (!model.id || model.lastSynced) {
        co_return false;
    }
    // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
    InitialSyncModel initial{model.id, model.lastSynced};
    co_return co_await initialSyncRequired(database_, std::move(initial));
}

// Uses the same test as save(), so its answer tells what save() will do with the row: create one
// for none, update it for same, throw for different.
QCoro::Task<RetainedServerMatch> ServerConfigRepository::matchRetainedServer(ServerConfigModel model)
{
    const std::optional<ServerConfigTableData> row = co_await database_.serverDao().getFirstServer();
    if (!row) {
        co_return RetainedServerMatch::none;
    }
    co_return addressCandidates(addressesOf(*row), model) ? RetainedServerMatch::same : RetainedServerMatch::different;
}

QCoro::Task<void> ServerConfigRepository::save(ServerConfigModel model)
{
    if (model.useLegacyAuth && isInsecureRemoteHttp(model.url)) {
        throw SubsonicInsecureLegacyAuthException(QLatin1String(kInsecureLegacyAuthMessage), kInsecureLegacyAuthCode);
    }
    const std::optional<ServerConfigTableData> row = co_await database_.serverDao().getFirstServer();
    // Called for its exception alone, so that a bad second address is refused before the keyring
    // is touched. storeConfiguration() works out the value to store.
    validateAlternateUrl(model.alternateUrl, model.url);
    // From here on a row implies a match, which lets storeConfiguration() dereference match
    // whenever row is set.
    std::optional<AddressCandidate> match;
    if (row) {
        match = addressCandidates(addressesOf(*row), model);
        if (!match) {
            throw RetainedServerMismatchException();
        }
    }
    // Written before the row becomes signed in. In the other order a getServerConfig() running in
    // between would find an active row without a password and sign every row out.
    co_await credentials_.savePassword(model.password);
    std::exception_ptr failure;
    try {
        co_await storeConfiguration(model, row, match);
        co_return;
    } catch (...) {
        // Kept for later because a co_await is not allowed inside a catch handler, and the
        // clean-up below has to wait for the keyring.
        failure = std::current_exception();
    }
    // Nothing of a half-saved sign-in stays in the keyring.
    co_await credentials_.clearUserInfo();
    co_await credentials_.clearPassword();
    std::rethrow_exception(failure);
}

// The parameters are references held across suspensions. That works because save() awaits this
// call directly and keeps the objects in its own frame; do not launch it detached.
QCoro::Task<void> ServerConfigRepository::storeConfiguration(const ServerConfigModel& model,
                                                             const std::optional<ServerConfigTableData>& row,
                                                             const std::optional<AddressCandidate>& match)
{
    const QString cleanMain = cleanUrl(model.url);
    // False when the sign-in used an address other than the stored main one. If the row has A and
    // the model comes with B, the row keeps A as its url, the second address is taken from the
    // match, and the stored user info is left alone because it belongs to A.
    const bool sameAddress = !row || normalizeServerUrl(model.url) == normalizeServerUrl(row->url);
    const std::optional<QString> alternate =
        row ? validateAlternateUrl(match->url, row->url) : validateAlternateUrl(model.alternateUrl, model.url);
    // Without a second address the flag is false, whatever the model or the match says.
    const bool alternateIsInternal = alternate && (row ? match->isInternal : model.alternateIsInternal);

    if (sameAddress) {
        const QString userInfo = userInfoOf(model.url);
        if (!userInfo.isEmpty()) {
            co_await credentials_.saveUserInfo(userInfo);
        } else {
            // An address typed without user info also removes the old one, which getServerConfig()
            // would otherwise put back into the address.
            co_await credentials_.clearUserInfo();
        }
    }
    ServerConfigTableCompanion change;
    change.name = model.name;
    change.alternateUrl = alternate;
    change.alternateIsInternal = alternateIsInternal;
    change.username = model.username.trimmed();
    change.apiVersion = model.apiVersion;
    change.useLegacyAuth = model.useLegacyAuth;
    ServerDao& servers = database_.serverDao();
    // Only a new row takes its sync times and the whole capabilities text from the model. For an
    // existing row no sync times are set, and the capabilities are merged.
    if (!row) {
        change.url = cleanMain;
        change.capabilities = model.capabilitiesJson;
        change.lastSynced = model.lastSynced;
        change.lastFullSynced = model.lastFullSyncedAt;
        // The old row's leases, a sign-out fence among them, go with it
        // (ON DELETE CASCADE): the new server's first sync is not blocked.
        co_await servers.replaceServer(change);
        co_return;
    }
    // This row stays, so its sign-out lease does not disappear by cascade as in the branch above
    // and has to be released here.
    co_await database_.librarySyncDao().releaseSignOutLease(row->id);
    change.url = sameAddress ? cleanMain : row->url;
    change.isAuthenticated = true;
    // Merged with the text stored at the moment of the write: a sync marker
    // written since the row was read above survives.
    const std::optional<QString> incoming = model.capabilitiesJson;
    auto merge = [incoming](const std::optional<QString>& stored) { return mergeCapabilities(stored, incoming); };
    co_await servers.updateServer(row->id, change, merge);
}

// Works on the first stored row, signed in or not, and checks the new address against that row's
// main address. An empty optional removes the second address.
QCoro::Task<void> ServerConfigRepository::updateSecondAddress(std::optional<QString> alternateUrl, bool isInternal)
{
    const std::optional<ServerConfigTableData> row = co_await database_.serverDao().getFirstServer();
    if (!row) {
        throw ServerProfileMissingException();
    }
    const std::optional<QString> stored = validateAlternateUrl(alternateUrl, row->url);
    co_await database_.serverDao().updateServer(row->id, alternateAddressChange(stored, isInternal));
}

QCoro::Task<void> ServerConfigRepository::saveServerFingerprint(ServerFingerprint fingerprint)
{
    // Passed as a function of the stored text, so no copy read earlier can overwrite a newer one.
    // It captures the fingerprint by value.
    auto edit = [fingerprint](const std::optional<QString>& stored) -> std::optional<QString> {
        return writeServerFingerprint(stored, fingerprint);
    };
    co_await database_.serverDao().editActiveCapabilities(edit);
}

QCoro::Task<void> ServerConfigRepository::saveCapabilities(ServerCapabilities capabilities)
{
    // An empty list, which fetchCapabilities() also gives for a server without the extensions
    // call, leaves the stored extensions as they are.
    if (capabilities.extensions.isEmpty()) {
        co_return;
    }
    const OrderedJson extensions = parseOrderedJson(dumpOrderedJson(capabilities.toJson()))[kExtensionsMember];
    auto edit = [extensions](const std::optional<QString>& stored) -> std::optional<QString> {
        OrderedJson object = readCapabilities(stored);
        // Replaces this one member; the others in the stored object, a fingerprint for instance,
        // stay.
        object[kExtensionsMember] = extensions;
        return dumpOrderedJson(object);
    };
    co_await database_.serverDao().editActiveCapabilities(edit);
}

// Touches the keyring only. If the row is still active, the next getServerConfig() finds no
// password and signs all rows out.
QCoro::Task<void> ServerConfigRepository::clearCredentials()
{
    // The store runs its keyring calls one at a time anyway.
    co_await credentials_.clearUserInfo();
    co_await credentials_.clearPassword();
}

QCoro::Task<void> ServerConfigRepository::setLastSynced(QDateTime time)
{
    co_await database_.serverDao().setLastSynced(time);
}

// The time of the full sync comes first. Both parameters have the same type, so swapped arguments
// would compile unnoticed.
QCoro::Task<void> ServerConfigRepository::updateLastSynced(QDateTime lastFullSynced, QDateTime lastSynced)
{
    co_await database_.serverDao().setSyncTimes(lastFullSynced, lastSynced);
}

} // namespace tarlo
