/*
 * Turns the stored server configuration, the address in use and the sign-out progress into rows
 * and texts, and runs the page's long tasks. testConnection() and signOut() raise a flag, emit
 * changed() and launch a free coroutine that knows the page through a QPointer. The coroutine
 * reports back through a finish method, which lowers the flag and emits changed() again. busy()
 * joins both flags, so a test and a sign-out cannot overlap on one page. Rows and texts are worked
 * out afresh on each read, so changed() is all the page has to follow.
 */
#include "features/settings/presentation/server_settings_view_model.h"

#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "common/detached_task.h"
#include "database/rules/server_config_rules.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/domain/server_address_role.h"
#include "features/server/domain/server_config_model.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/settings/presentation/second_address_form.h"
#include "features/settings/presentation/server_address_checks.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

QString connectionTestSuccessText(const QString& apiVersion)
{
    return QStringLiteral("Connection successful (API ") + apiVersion + QStringLiteral(").");
}

// Rethrows the stored exception to choose the text by its type, so `failure` must not be null.
// Handlers are tried from top to bottom and the first match wins, so a more general type belongs
// below a more specific one.
QString connectionTestErrorText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SubsonicInsecureLegacyAuthException&) {
        return QLatin1String(kInsecureLegacyAuthMessage);
    } catch (const SubsonicAuthException&) {
        return QStringLiteral("Authentication failed. Check your credentials.");
    } catch (const SubsonicConnectionException&) {
        return QStringLiteral("Could not reach server. Check URL and network.");
    } catch (const SubsonicApiException& error) {
        // The one branch that shows the exception's own text, and so the one that has to redact.
        return redactServerAddresses(redactCredentials(QString::fromUtf8(error.what())));
    } catch (...) {
    }
    return QStringLiteral("Unexpected error while connecting.");
}

QString sessionTransitionLabel(SessionTransition transition)
{
    // Without a default label a compiler can warn about a new transition that has no text here;
    // idle leaves the switch and gives an empty string.
    switch (transition) {
    case SessionTransition::stoppingSync:
        return QStringLiteral("Stopping sync\u2026");
    case SessionTransition::clearingData:
        return QStringLiteral("Clearing data\u2026");
    case SessionTransition::finishing:
        return QStringLiteral("Signing out\u2026");
    case SessionTransition::idle:
        break;
    }
    return QString();
}

namespace {

ServerInfoRow infoRow(const QString& label, const QString& value, bool inUse = false, QList<ServerInfoChip> chips = {})
{
    return {label, value, inUse, std::move(chips)};
}

ServerInfoChip chip(const QString& label, bool error, bool inUse, const QString& icon)
{
    return {label, error, inUse, icon};
}

// Reachable shows a check, every failed probe the error mark.
QString addressStatusChipIcon(AddressProbeStatus status)
{
    return status == AddressProbeStatus::ok ? QStringLiteral("check") : QStringLiteral("error");
}

// Probes both addresses and files each status under its role. With alternateIsInternal true,
// pair.second is stored as internal and pair.first as external; with false it is the other way
// round. The model is taken by value, so the coroutine keeps its own copy while it waits.
QCoro::Task<void> runAddressTest(ServerConfigNotifier* notifier, ServerConfigModel model,
                                 QPointer<ServerSettingsViewModel> page)
{
    const ServerAddressRole secondRole =
        model.alternateIsInternal ? ServerAddressRole::internal : ServerAddressRole::external;
    const ServerAddressRole firstRole =
        secondRole == ServerAddressRole::internal ? ServerAddressRole::external : ServerAddressRole::internal;
    // Captures the notifier and not the page, so a fingerprint found by the first probe is still
    // handed over for saving when the page has closed meanwhile.
    std::function<QCoro::Task<void>(ServerFingerprint)> save = [notifier](ServerFingerprint fingerprint) {
        return notifier->saveServerFingerprint(std::move(fingerprint));
    };
    QHash<ServerAddressRole, AddressProbeStatus> statuses;
    // Set only when something throws; an address that merely fails its probe comes back as a
    // status and ends as a chip, not as a notice.
    std::optional<QString> failure;
    try {
        const QString second = model.alternateUrl.value_or(QString());
        const AddressProbePair pair = co_await probeBothAddresses(model, second, secondRole, save);
        statuses.insert(firstRole, pair.first.status);
        statuses.insert(secondRole, pair.second.status);
    } catch (...) {
        failure = connectionTestErrorText(std::current_exception());
    }
    // Checked after the last co_await, because the page can be destroyed during any suspension;
    // the QPointer is then null.
    if (!page) {
        co_return;
    }
    if (failure) {
        page->finishTest(*failure, QStringLiteral("error"));
    } else {
        page->finishAddressTest(statuses);
    }
}

// Free, with copies: the page may go while the server answers.
QCoro::Task<void> runConnectionTest(std::shared_ptr<ServerConnectionService> connection, QString url, QString username,
                                    QString password, QPointer<ServerSettingsViewModel> page)
{
    QString message;
    QString level;
    try {
        const ServerConnectionProbeResult result =
            co_await connection->testConnection(std::move(url), std::move(username), std::move(password));
        message = connectionTestSuccessText(result.apiVersion);
        level = QStringLiteral("success");
    } catch (...) {
        message = connectionTestErrorText(std::current_exception());
        level = QStringLiteral("error");
    }
    if (page) {
        page->finishTest(message, level);
    }
}

// Free: the sign-out outlives the page that asked for it.
QCoro::Task<void> runSignOut(SignOutService* service, ServerConfigNotifier* notifier, bool clearLocalData,
                             QPointer<ServerSettingsViewModel> page)
{
    bool ok = true;
    try {
        co_await service->signOut(clearLocalData);
        // Read again only after the sign-out succeeded. It shares the try block, so a failed
        // reload also counts as an incomplete sign-out and the page does not move to the login.
        co_await notifier->reload();
    } catch (...) {
        ok = false;
        // Logged before the page check, so a failure leaves a trace even when the page is gone.
        AppLogger::warning(QStringLiteral("Sign out from the server page failed: ") +
                           errorText(std::current_exception()));
    }
    if (!page) {
        co_return;
    }
    if (!ok) {
        page->finishSignOut(QStringLiteral("Could not complete sign out. Try again."), QStringLiteral("error"), false);
    } else {
        page->finishSignOut(clearLocalData ? QStringLiteral("Signed out and local data cleared.")
                                           : QStringLiteral("Signed out. Local data was preserved."),
                            QStringLiteral("info"), true);
    }
}

} // namespace

// The objects referenced by `deps` must outlive this one. All three sources feed the same
// changed() signal, so a change in any of them makes bound properties be read again.
ServerSettingsViewModel::ServerSettingsViewModel(Deps deps, std::shared_ptr<ServerConnectionService> connection,
                                                 QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , connection_(std::move(connection))
{
    connect(&deps_.serverConfig, &ServerConfigNotifier::changed, this, &ServerSettingsViewModel::changed);
    connect(&deps_.activeServerAddress, &ActiveServerAddress::roleChanged, this, &ServerSettingsViewModel::changed);
    connect(&deps_.sessionTransitions, &SessionTransitionController::changed, this, &ServerSettingsViewModel::changed);
}

ServerSettingsViewModel::~ServerSettingsViewModel() = default;

// The order matters: an error wins over the loaded flag, and a missing model means "none stored"
// only once loading is done.
ServerSettingsState ServerSettingsViewModel::state() const
{
    const ServerConfigNotifier& config = deps_.serverConfig;
    if (config.error()) {
        return ServerSettingsState::error;
    }
    if (!config.isLoaded()) {
        return ServerSettingsState::loading;
    }
    return config.model() ? ServerSettingsState::config : ServerSettingsState::none;
}

QList<ServerInfoRow> ServerSettingsViewModel::rows() const
{
    const std::optional<ServerConfigModel>& model = deps_.serverConfig.model();
    if (!model) {
        return {};
    }
    QList<ServerInfoRow> rows;
    // An absent and an empty second address count as the same. secondAddressText() and
    // testConnection() use the same test; if one differed, the rows, the button text and the kind
    // of test would disagree.
    if (!model->alternateUrl || model->alternateUrl->isEmpty()) {
        rows.append(infoRow(QStringLiteral("URL"), model->url));
    } else {
        const ServerAddressRole inUse = deps_.activeServerAddress.role();
        for (const ServerAddressRole role : {ServerAddressRole::internal, ServerAddressRole::external}) {
            QList<ServerInfoChip> chips;
            if (inUse == role) {
                chips.append(chip(QStringLiteral("In use"), false, true, QStringLiteral("link")));
            }
            // Without a stored status there is no probe chip. A tested address that is in use gets
            // two chips, "In use" first.
            if (const auto status = addressStatus(role)) {
                chips.append(chip(addressStatusChipText(*status), addressStatusChipIsError(*status), false,
                                  addressStatusChipIcon(*status)));
            }
            rows.append(infoRow(role == ServerAddressRole::internal ? QStringLiteral("Home network")
                                                                    : QStringLiteral("Outside address"),
                                model->urlForRole(role), inUse == role, chips));
        }
    }
    rows.append(infoRow(QStringLiteral("Username"), model->username));
    if (model->name && !model->name->isEmpty()) {
        rows.append(infoRow(QStringLiteral("Name"), *model->name));
    }
    rows.append(infoRow(QStringLiteral("API Version"), model->apiVersion));
    rows.append(infoRow(QStringLiteral("Auth Mode"),
                        model->useLegacyAuth ? QStringLiteral("Legacy Password") : QStringLiteral("Token")));
    return rows;
}

QString ServerSettingsViewModel::httpWarning() const
{
    const std::optional<ServerConfigModel>& model = deps_.serverConfig.model();
    if (!model || !isInsecureRemoteHttp(model->url)) {
        return {};
    }
    return model->useLegacyAuth ? QStringLiteral("This server uses HTTP and your password is sent in readable form. "
                                                 "Switch the server to HTTPS.")
                                : QStringLiteral("This server uses HTTP. HTTPS is safer.");
}

QString ServerSettingsViewModel::secondAddressText() const
{
    const std::optional<ServerConfigModel>& model = deps_.serverConfig.model();
    return model && model->alternateUrl && !model->alternateUrl->isEmpty() ? QStringLiteral("Edit second address")
                                                                           : QStringLiteral("Add a home or outside address");
}

// Depends on signingOut_, so a transition that this page did not start puts no label on its
// button.
QString ServerSettingsViewModel::signOutLabel() const
{
    return signingOut_ ? sessionTransitionLabel(deps_.sessionTransitions.state()) : QString();
}

void ServerSettingsViewModel::signOut(bool clearLocalData)
{
    if (busy()) {
        return;
    }
    // Set before the launch: a coroutine may finish before launchDetached() returns, and raising
    // the flag afterwards would then leave the page busy for good.
    signingOut_ = true;
    emit changed();
    SignOutService* service = &deps_.signOut();
    launchDetached(runSignOut(service, &deps_.serverConfig, clearLocalData, QPointer<ServerSettingsViewModel>(this)),
                   QStringLiteral("Sign out"));
}

// Lowers the flag before the signals, so a slot that reads busy() already finds the page idle.
// After a failure the page stays where it is and signOut() can be called again.
void ServerSettingsViewModel::finishSignOut(const QString& message, const QString& level, bool signedOut)
{
    signingOut_ = false;
    emit changed();
    emit noticeRequested(message, level);
    if (signedOut) {
        emit openLocation(QStringLiteral("/login"));
    }
}

SecondAddressFormModel* ServerSettingsViewModel::createSecondAddressForm(QObject* dialog)
{
    const std::optional<ServerConfigModel>& model = deps_.serverConfig.model();
    if (busy() || !model) {
        return nullptr;
    }
    auto* form = new SecondAddressFormModel(deps_.serverConfig, *model, dialog);
    // Keeps the QML engine from collecting the form; its QObject parent `dialog` deletes it.
    QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    QPointer<ServerSettingsViewModel> self(this);
    connect(form, &SecondAddressFormModel::closeRequested, this, [self](bool changed) {
        // The chips belonged to the old addresses.
        if (self && changed) {
            self->clearAddressStatuses();
        }
    });
    return form;
}

void ServerSettingsViewModel::testConnection()
{
    const std::optional<ServerConfigModel>& model = deps_.serverConfig.model();
    if (busy() || !model) {
        return;
    }
    testing_ = true;
    emit changed();
    // Two addresses end in finishAddressTest() and chips, a single one in finishTest() and a
    // notice.
    if (model->alternateUrl && !model->alternateUrl->isEmpty()) {
        launchDetached(runAddressTest(&deps_.serverConfig, *model, QPointer<ServerSettingsViewModel>(this)),
                       QStringLiteral("Connection test"));
        return;
    }
    // The strings are copied into the coroutine's parameters, since `model` refers to the
    // notifier's own value, which may change during the test.
    launchDetached(runConnectionTest(connection_, model->url, model->username, model->password,
                                     QPointer<ServerSettingsViewModel>(this)),
                   QStringLiteral("Connection test"));
}

// Replaces the whole set, so no status of an earlier test is left over.
void ServerSettingsViewModel::finishAddressTest(QHash<ServerAddressRole, AddressProbeStatus> statuses)
{
    testing_ = false;
    statuses_ = std::move(statuses);
    emit changed();
}

void ServerSettingsViewModel::clearAddressStatuses()
{
    statuses_.clear();
    emit changed();
}

std::optional<AddressProbeStatus> ServerSettingsViewModel::addressStatus(ServerAddressRole role) const
{
    const auto it = statuses_.constFind(role);
    return it == statuses_.constEnd() ? std::nullopt : std::optional<AddressProbeStatus>(*it);
}

// Leaves statuses_ alone, so chips from an earlier test stay when a later one ends in a notice.
void ServerSettingsViewModel::finishTest(const QString& message, const QString& level)
{
    testing_ = false;
    emit changed();
    emit noticeRequested(message, level);
}

} // namespace tarlo
