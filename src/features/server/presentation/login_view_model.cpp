/*
 * Holds the state of the sign-in form and runs the connect flow. The property setters do nothing
 * when the value is unchanged, and the field checks return an empty text when a value is fine.
 * connectToServer() starts connectFlow() detached, which validates, sets busy and awaits
 * runConnect(). That sorts the addresses into outside and home, tests the connection, probes the
 * server's identity, settles what happens to a previously stored server and saves last. Exceptions
 * come back to connectFlow() and become notices, except ContextGoneException, which ends the flow
 * without touching the object.
 */
#include "features/server/presentation/login_view_model.h"

#include "api/subsonic_exception.h"
#include "common/detached_task.h"
#include "common/lifetime_guard.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/data/session_lifecycle_service.h"
#include "database/rules/server_config_rules.h"
#include "features/server/data/secure_credential_store.h"

namespace tarlo {

namespace {

const char kSecondAddressUserInfoText[] = "The second address cannot contain a username or password.";

QString hostOf(const QString& address)
{
    const std::optional<QUrl> parsed = parseServerUri(address);
    return parsed ? parsed->host() : QString();
}

bool hasUserInfo(const QString& address)
{
    const std::optional<QUrl> parsed = parseServerUri(address);
    return parsed && !parsed->userInfo().isEmpty();
}

} // namespace

LoginViewModel::LoginViewModel(LoginFlowServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , roleChooser_(new SecondAddressRoleChooser(this))
{
    connect(this, &LoginViewModel::roleChanged, this, &LoginViewModel::followRoleChooser);
    connect(this, &LoginViewModel::busyChanged, this, &LoginViewModel::followRoleChooser);
    // No signal has fired yet, so the first state is pushed by hand.
    followRoleChooser();
}

void LoginViewModel::followRoleChooser()
{
    // While busy the callback stays empty, which leaves the chooser no way to change the role
    // during a connect.
    SecondAddressRoleChooser::OnChanged choose;
    if (!busy_) {
        choose = [this](bool isHome) { chooseSecondAddressRole(isHome); };
    }
    roleChooser_->setState(secondAddressIsHome(), std::move(choose));
}

void LoginViewModel::setUrl(const QString& url)
{
    if (url_ == url) {
        return;
    }
    url_ = url;
    emit urlChanged();
    // The default role of the second address follows the typed address.
    emit roleChanged();
}

void LoginViewModel::setUsername(const QString& username)
{
    if (username_ != username) {
        username_ = username;
        emit usernameChanged();
    }
}

void LoginViewModel::setPassword(const QString& password)
{
    if (password_ != password) {
        password_ = password;
        emit passwordChanged();
    }
}

void LoginViewModel::setSecondAddress(const QString& address)
{
    if (secondAddress_ != address) {
        secondAddress_ = address;
        emit secondAddressChanged();
        setSecondAddressError(QString());
    }
}

void LoginViewModel::setSecondAddressEnabled(bool enabled)
{
    if (secondAddressEnabled_ == enabled) {
        return;
    }
    secondAddressEnabled_ = enabled;
    // Switching the block off discards its text and error, so it starts empty when switched on
    // again. A role chosen earlier stays in roleOverride_.
    if (!enabled) {
        secondAddress_.clear();
        emit secondAddressChanged();
        setSecondAddressError(QString());
    }
    emit secondAddressEnabledChanged();
}

// A chosen role wins, and later edits of the url no longer change it. Without one, the second
// address takes the side opposite to the main one: a main host that is not local makes the second
// the home address, a local one makes it the outside address. A main address that does not parse
// gives false.
bool LoginViewModel::secondAddressIsHome() const
{
    if (roleOverride_) {
        return *roleOverride_;
    }
    const std::optional<QUrl> parsed = parseServerUri(url_);
    return parsed && !isLocalHost(parsed->host());
}

QString LoginViewModel::secondAddressOffer() const
{
    if (!validateServerUrl(url_).isEmpty()) {
        return QString();
    }
    const std::optional<QUrl> parsed = parseServerUri(url_);
    return parsed && isLocalHost(parsed->host())
        ? QStringLiteral("Also reachable from outside your home? Add an outside address")
        : QStringLiteral("Have a faster address at home? Add a home address");
}

void LoginViewModel::chooseSecondAddressRole(bool isHome)
{
    roleOverride_ = isHome;
    emit roleChanged();
}

void LoginViewModel::setPasswordVisible(bool visible)
{
    if (passwordVisible_ != visible) {
        passwordVisible_ = visible;
        emit passwordVisibleChanged();
    }
}

QString LoginViewModel::subtitle() const
{
    return QStringLiteral("Connect to your Subsonic or Navidrome server.");
}

bool LoginViewModel::isPlainHttp(const QString& address)
{
    const std::optional<QUrl> parsed = parseServerUri(address);
    return parsed && parsed->scheme().toLower() == QLatin1String("http");
}

QString LoginViewModel::validateServerUrl(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("Server URL is required.");
    }
    const std::optional<QUrl> parsed = parseServerUri(text);
    // A text that does not parse leaves the scheme empty, which fails both comparisons just as ftp
    // does. HTTPS in capitals passes.
    const QString scheme = parsed ? parsed->scheme().toLower() : QString();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return QStringLiteral("Enter a valid server URL.");
    }
    return QString();
}

QString LoginViewModel::urlError() const
{
    return validateServerUrl(url_);
}

QString LoginViewModel::usernameError() const
{
    return username_.trimmed().isEmpty() ? QStringLiteral("Username is required.") : QString();
}

QString LoginViewModel::passwordError() const
{
    // Trimming serves only the blank test; runConnect() sends the password with its spaces, unlike
    // the user name.
    return password_.trimmed().isEmpty() ? QStringLiteral("Password is required.") : QString();
}

QString LoginViewModel::secondAddressFieldError() const
{
    if (!secondAddressEnabled_) {
        return QString();
    }
    return validateSecondAddress(secondAddress_, url_);
}

bool LoginViewModel::validateForm()
{
    const bool valid = urlError().isEmpty() && usernameError().isEmpty() && passwordError().isEmpty()
        && secondAddressFieldError().isEmpty();
    // The flag flips at the first failed submit and stays set, so the signal fires once at most.
    if (!valid && !validateOnInteraction_) {
        validateOnInteraction_ = true;
        emit validateOnInteractionChanged();
    }
    return valid;
}

void LoginViewModel::setBusy(bool busy)
{
    if (busy_ != busy) {
        busy_ = busy;
        emit busyChanged();
    }
}

void LoginViewModel::setSecondAddressError(const QString& error)
{
    if (secondAddressError_ != error) {
        secondAddressError_ = error;
        emit secondAddressErrorChanged();
    }
}

QCoro::Task<void> LoginViewModel::prefillFromRetainedServer()
{
    if (prefilled_) {
        co_return;
    }
    const std::optional<ServerConfigModel> retained = co_await guardedAwait(this, services_.retainedServer());
    if (!retained) {
        co_return;
    }
    // Set only when a stored server was found, so a call that finds none can be repeated.
    prefilled_ = true;
    // Checked after the await, because the user may have typed meanwhile. One filled field is
    // enough to leave both alone.
    if (url_.isEmpty() && username_.isEmpty()) {
        setUrl(retained->url);
        setUsername(retained->username);
    }
}

void LoginViewModel::connectToServer()
{
    launchDetached(connectFlow(), QStringLiteral("sign-in"));
}

QString LoginViewModel::secondAddressProbeError(AddressProbeStatus status)
{
    return probeStatusWarning(status);
}

// failure must hold an exception, since rethrowing a null pointer is undefined. Handlers are tried
// from top to bottom, so the SubsonicApiException branch, which shows the exception's own text,
// gets only what the branches above did not match.
QString LoginViewModel::connectErrorText(const std::exception_ptr& failure)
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
        return QString::fromUtf8(error.what());
    } catch (const CredentialStorageException&) {
        return QStringLiteral("Tarlo couldn't save your password securely on this device. Try again.");
    } catch (const ServerDataResetIncompleteException&) {
        // The new server is not saved over the old library.
        return QStringLiteral("Could not clear the previous server's data. Try again.");
    } catch (...) {
    }
    return QStringLiteral("Unexpected error while connecting.");
}

QCoro::Task<void> LoginViewModel::connectFlow()
{
    // busy_ is set before the first await, so a second press during a connect ends here.
    if (busy_) {
        co_return;
    }
    if (!validateForm()) {
        co_return;
    }
    setBusy(true);
    setSecondAddressError(QString());
    const QPointer<LoginViewModel> self(this);
    std::exception_ptr failure;
    try {
        // A normal return also covers a second-address error and a declined replacement; neither
        // gives an error notice.
        co_await runConnect();
    } catch (const ContextGoneException&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The object may have been destroyed while runConnect() was suspended, so no member is used
    // before this check.
    if (!self) {
        co_return;
    }
    if (failure) {
        emit noticeShown(connectErrorText(failure), QStringLiteral("error"));
    }
    setBusy(false);
}

QCoro::Task<void> LoginViewModel::runConnect()
{
    // The fields and the role are read into locals before the first await, so edits made while
    // connecting cannot mix into this attempt.
    const QString main = trimServerUrlInput(url_);
    const std::optional<QString> second =
        secondAddressEnabled_ ? std::optional<QString>(trimServerUrlInput(secondAddress_)) : std::nullopt;
    // The stored url is the outside address, alternateUrl the home one.
    QString primary = main;
    std::optional<QString> alternate;
    if (second) {
        // A public main address with a home second one stays primary. A local main address with an
        // outside second one is swapped: the second becomes primary and main the alternate.
        if (secondAddressIsHome()) {
            alternate = second;
        } else {
            primary = *second;
            alternate = main;
        }
    }
    if (alternate && hasUserInfo(*alternate)) {
        setSecondAddressError(QLatin1String(kSecondAddressUserInfoText));
        co_return;
    }
    const QString username = username_.trimmed();
    const QString password = password_;

    QString connected = primary;
    ServerConnectionProbeResult result;
    std::exception_ptr primaryFailure;
    try {
        // Only SubsonicConnectionException leads on to the alternate address; other failures leave
        // runConnect() at once.
        result = co_await guardedAwait(this, services_.connection->testConnection(primary, username, password));
    } catch (const SubsonicConnectionException&) {
        if (!alternate) {
            throw;
        }
        primaryFailure = std::current_exception();
    }
    // C++ allows no co_await inside a handler, so the retry runs after the catch block. If the
    // alternate fails too, its exception is the one reported.
    if (primaryFailure) {
        connected = *alternate;
        result = co_await guardedAwait(this, services_.connection->testConnection(*alternate, username, password));
    }

    const SubsonicAuthConfig auth{username, password, result.apiVersion,
                                  result.useLegacyAuth ? SubsonicAuthType::legacyPassword : SubsonicAuthType::token};
    const bool connectedIsHome = alternate && connected == *alternate;
    const AddressProbeResult identity = co_await guardedAwait(
        this, services_.options.probe(connected, auth, connectedIsHome ? kHomeProbeTimeouts : kOutsideProbeTimeouts,
                              std::nullopt));
    // Stays empty unless the probe succeeded and the fingerprint can identify a server. Without it
    // the check of the alternate is skipped and the capabilities are saved without a fingerprint.
    std::optional<ServerFingerprint> fingerprint;
    if (identity.status == AddressProbeStatus::ok && identity.fingerprint && canIdentifyServer(*identity.fingerprint)) {
        fingerprint = identity.fingerprint;
    }
    // The alternate is probed with the primary's fingerprint as the expected one, and a warning
    // stops the sign-in before anything is cleared or saved. There is no such check when the
    // connection already went through the alternate.
    if (alternate && connected == primary && fingerprint) {
        const AddressProbeResult check =
            co_await guardedAwait(this, services_.options.probe(*alternate, auth, kHomeProbeTimeouts, fingerprint));
        if (const QString error = secondAddressProbeError(check.status); !error.isEmpty()) {
            setSecondAddressError(error);
            co_return;
        }
    }

    ServerConfigModel model;
    const QString host = hostOf(primary);
    model.name = host.isEmpty() ? std::nullopt : std::optional<QString>(host);
    model.url = primary;
    model.alternateUrl = alternate;
    model.alternateIsInternal = alternate.has_value();
    model.username = username;
    model.password = password;
    model.apiVersion = result.apiVersion;
    model.useLegacyAuth = result.useLegacyAuth;
    QString capabilities = dumpOrderedJson(result.capabilities.toJson());
    if (fingerprint) {
        capabilities = writeServerFingerprint(capabilities, *fingerprint);
    }
    model.capabilitiesJson = capabilities;

    try {
        // A running sign-out has to end before the stored server is compared, or the comparison
        // could see data that is about to go.
        co_await guardedAwait(this, services_.waitForSignOut());
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
    }
    const RetainedServerMatch match = co_await guardedAwait(this, services_.matchRetainedServer(model));
    // Declining ends the flow before anything is cleared or saved. Clearing comes before the save,
    // and an exception from it skips the save.
    if (match == RetainedServerMatch::different) {
        const bool confirmed = co_await guardedAwait(this, services_.confirmReplaceLocalData());
        if (!confirmed) {
            co_return;
        }
        co_await guardedAwait(this, services_.signOutClearingServerData());
    }
    co_await guardedAwait(this, services_.saveServer(model));
    emit noticeShown(QStringLiteral("Connected successfully."), QStringLiteral("success"));
    emit navigationRequested(QStringLiteral("/"));
}

} // namespace tarlo
