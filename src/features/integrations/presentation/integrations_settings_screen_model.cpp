/*
 * Turns the stored integration settings into rows, texts and flags for the settings screen, and
 * turns presses into writes. The switches are not copied here: groups, mix modes and update
 * sources are worked out from shared cells when asked for, and a change in a cell raises a signal
 * that tells the view to ask again. Writes run as tasks that may outlive the model, so their code
 * takes what it needs before waiting and checks a QPointer before it touches members. The two
 * credential fields do live here, with their error texts and busy flags.
 */
#include "features/integrations/presentation/integrations_settings_screen_model.h"

#include "api/external_http_client.h"
#include "api/listenbrainz_api_client.h"
#include "common/app_logger.h"
#include "common/desktop_links.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "features/integrations/data/integration_guard_interceptor.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/integrations/domain/integration_settings_port.h"
#include "features/integrations/domain/update_source.h"
#include "features/server/data/secure_credential_store.h"
#include "features/server/domain/listenbrainz_token_port.h"
#include "providers/app_settings_cell.h"
#include "providers/async_value.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"

#include <QMetaEnum>
#include <QPointer>

namespace tarlo {

namespace {

// One heading of the screen and the services under it. The id becomes part of the group's object
// name, as in "integrations-group-history".
struct ServiceGroup {
    const char* id;
    const char* label;
    QList<IntegrationService> services;
};

// The order here is the order of the built list. groups() walks this table and not the full list
// of services, so a new service gets no section until it is entered here.
const QList<ServiceGroup>& serviceGroups()
{
    static const QList<ServiceGroup> groups = {
        {"discovery", "Discovery", {IntegrationService::deezer, IntegrationService::lastFm}},
        {"history", "Listening History", {IntegrationService::listenBrainz}},
        {"now-playing", "Now Playing",
         {IntegrationService::lrclib, IntegrationService::radioMetadata, IntegrationService::serverLinkedArtwork}},
        {"app", "App", {IntegrationService::updates, IntegrationService::autoEq}},
    };
    return groups;
}

// Gives the enumerator's spelling through Qt's meta-object system, so E must be registered there.
// Object names are built from it, and renaming an enumerator changes them. A number without an
// enumerator gives an empty string.
template <typename E>
QString nameOf(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// A settings or keyring failure: its text and the stack where it was caught.
void logFailure(const char* what, const std::exception_ptr& error)
{
    AppLogger::error(QString::fromLatin1(what), errorText(error), captureStackTrace());
}

// The key itself is never logged: the failure's type name only.
void logKeyFailure(const char* what, const std::exception_ptr& error)
{
    AppLogger::error(QString::fromLatin1(what), typeNameOf(error));
}

constexpr auto kLastFmWebSite = "https://www.last.fm";
constexpr auto kListenBrainzWebSite = "https://listenbrainz.org";

} // namespace

// The switch has no default, which lets a compiler warn here when a service is added. A number
// outside the enum drops out of the switch and gives an empty string; the text functions for
// descriptions, feature titles and subtitles work the same way.
QString integrationServiceTitle(IntegrationService service)
{
    switch (service) {
    case IntegrationService::deezer:
        return QStringLiteral("Deezer");
    case IntegrationService::lastFm:
        return QStringLiteral("Last.fm");
    case IntegrationService::listenBrainz:
        return QStringLiteral("ListenBrainz");
    case IntegrationService::lrclib:
        return QStringLiteral("LRCLIB");
    case IntegrationService::updates:
        return QStringLiteral("Updates");
    case IntegrationService::autoEq:
        return QStringLiteral("AutoEQ");
    case IntegrationService::radioMetadata:
        return QStringLiteral("Internet Radio");
    case IntegrationService::serverLinkedArtwork:
        return QStringLiteral("Artwork");
    }
    return {};
}

// Most texts put host in place of %1. Radio and artwork ignore it, because the server they contact
// depends on the station or on the image link and there is no single name to show.
QString integrationServiceDescription(IntegrationService service, const QString& host)
{
    switch (service) {
    case IntegrationService::deezer:
        return QStringLiteral("Sends artist, album and track names, and what you type in Search, to %1 and loads "
                              "images from Deezer's image servers.")
            .arg(host);
    case IntegrationService::lastFm:
        return QStringLiteral("Sends track and artist names to %1, using your own API key.").arg(host);
    case IntegrationService::listenBrainz:
        return QStringLiteral("Sends your listens and likes to %1.").arg(host);
    case IntegrationService::lrclib:
        return QStringLiteral("Sends track title, artist, album and duration to %1.").arg(host);
    case IntegrationService::updates:
        return QStringLiteral("Sends an app version check to %1.").arg(host);
    case IntegrationService::autoEq:
        return QStringLiteral("Downloads headphone profiles from %1, only when you ask.").arg(host);
    case IntegrationService::radioMetadata:
        return QStringLiteral("Reads now-playing info from the station's server.");
    case IntegrationService::serverLinkedArtwork:
        return QStringLiteral("Loads images your server links from other sites, such as artist photos.");
    }
    return {};
}

// Titles are not unique: Deezer and Last.fm both have a "Top Songs". Tell rows apart by feature or
// object name, not by this text.
QString integrationFeatureTitle(IntegrationFeature feature)
{
    switch (feature) {
    case IntegrationFeature::deezerTopSongs: return QStringLiteral("Top Songs");
    case IntegrationFeature::deezerArtistImages: return QStringLiteral("Artist Photos");
    case IntegrationFeature::deezerSimilarArtists: return QStringLiteral("Fans Also Like");
    case IntegrationFeature::deezerMissingAlbums: return QStringLiteral("Missing Albums");
    case IntegrationFeature::deezerNewReleases: return QStringLiteral("New Releases");
    case IntegrationFeature::deezerTrending: return QStringLiteral("Trending");
    case IntegrationFeature::deezerSearchRanking: return QStringLiteral("Rank search results by popularity");
    case IntegrationFeature::deezerSameVibes: return QStringLiteral("Same Vibes through Deezer");
    case IntegrationFeature::deezerRadio: return QStringLiteral("Personal Radio through Deezer");
    case IntegrationFeature::lastFmSameVibes: return QStringLiteral("Same Vibes through Last.fm");
    case IntegrationFeature::lastFmRadio: return QStringLiteral("Instant Radio");
    case IntegrationFeature::lastFmTopSongs: return QStringLiteral("Top Songs");
    case IntegrationFeature::listenBrainzScrobbling: return QStringLiteral("Scrobbling");
    case IntegrationFeature::listenBrainzFeedback: return QStringLiteral("Likes");
    case IntegrationFeature::listenBrainzWeeklyPlaylists: return QStringLiteral("Weekly Playlists");
    case IntegrationFeature::lrclibLyrics: return QStringLiteral("Synced Lyrics");
    case IntegrationFeature::updatesAutomatic: return QStringLiteral("Check Automatically");
    case IntegrationFeature::autoEqCatalogue: return QStringLiteral("Headphone Profiles");
    case IntegrationFeature::radioNowPlaying: return QStringLiteral("Now Playing");
    case IntegrationFeature::artworkServerLinked: return QStringLiteral("Linked Images");
    }
    return {};
}

// The normal second line of a feature row. serviceSection shows a lock reason in its place while
// the feature is locked.
QString integrationFeatureSubtitle(IntegrationFeature feature)
{
    switch (feature) {
    case IntegrationFeature::deezerTopSongs: return QStringLiteral("Popular songs on artist pages.");
    case IntegrationFeature::deezerArtistImages: return QStringLiteral("Header photo and fan count on artist pages.");
    case IntegrationFeature::deezerSimilarArtists: return QStringLiteral("Related artists on artist pages.");
    case IntegrationFeature::deezerMissingAlbums: return QStringLiteral("An artist's albums that aren't on your server.");
    case IntegrationFeature::deezerNewReleases: return QStringLiteral("New releases from your artists on Home.");
    case IntegrationFeature::deezerTrending: return QStringLiteral("Deezer's chart in You Might Like and your playlists.");
    case IntegrationFeature::deezerSearchRanking:
        return QStringLiteral("Puts the most popular matches first and shows Top Results. Sends what you type in "
                              "Search to Deezer.");
    case IntegrationFeature::deezerSameVibes: return QStringLiteral("Lets Instant Mix find similar songs through Deezer.");
    case IntegrationFeature::deezerRadio:
        return QStringLiteral("Lets Personal Radio add songs by artists related to the one playing, found through Deezer.");
    case IntegrationFeature::lastFmSameVibes:
        return QStringLiteral("Lets Instant Mix find similar songs through Last.fm when you choose it under Instant Mix.");
    case IntegrationFeature::lastFmRadio:
        return QStringLiteral("Adds similar songs from Last.fm when your server's suggestions run short.");
    case IntegrationFeature::lastFmTopSongs: return QStringLiteral("Popular songs on artist pages when Deezer has none.");
    case IntegrationFeature::listenBrainzScrobbling: return QStringLiteral("Sends the songs you play.");
    case IntegrationFeature::listenBrainzFeedback: return QStringLiteral("Sends the songs you like as loved.");
    case IntegrationFeature::listenBrainzWeeklyPlaylists:
        return QStringLiteral("Your weekly ListenBrainz playlists on Home and in Library.");
    case IntegrationFeature::lrclibLyrics:
        return QStringLiteral("Server lyrics first; LRCLIB adds synced lyrics when the server has none or only plain text.");
    case IntegrationFeature::updatesAutomatic:
        return QStringLiteral("Looks for a new version when Tarlo starts. Check now is in About.");
    case IntegrationFeature::autoEqCatalogue:
        return QStringLiteral("Refresh the catalogue and download profiles in the equalizer.");
    case IntegrationFeature::radioNowPlaying: return QStringLiteral("Song and artwork from the station while you listen.");
    case IntegrationFeature::artworkServerLinked:
        return QStringLiteral("Artist photos and other images hosted outside your server.");
    }
    return {};
}

// Explains why a switch can't be used. The first two reasons return their text directly;
// notVerified leaves the switch, and the service's kind of verification picks the wording.
// Whatever is not verified by a ListenBrainz token gets the Last.fm text, so another kind of
// verification would need its own branch at the end. name is used for serviceOff alone, as in
// "Deezer is off."
QString lockReasonText(IntegrationLockReason reason, IntegrationService service, const QString& name)
{
    switch (reason) {
    case IntegrationLockReason::masterOff:
        return QStringLiteral("Online services are off.");
    case IntegrationLockReason::serviceOff:
        return QStringLiteral("%1 is off.").arg(name);
    case IntegrationLockReason::notVerified:
        break;
    }
    return integrationServiceVerification(service) == IntegrationVerification::listenBrainzToken
               ? QStringLiteral("Needs a verified ListenBrainz token.")
               : QStringLiteral("Needs a verified Last.fm API key.");
}

// Rethrows the failure so that the catch clauses can choose a text by type. A clause that doesn't
// return, such as an HTTP failure with no block inside it, leaves the try block and reaches the
// general text at the end. error must hold an exception, as std::rethrow_exception does not accept
// a null pointer.
QString describeListenBrainzError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const IntegrationBlockedException&) {
        return QStringLiteral("Online services is switched off. Turn it on before connecting to ListenBrainz.");
    } catch (const ExternalHttpException& http) {
        // A blocked request can also arrive wrapped in the HTTP client's exception. Without this
        // look inside, the user would be told to check the connection when the cause is their own
        // switch.
        if (innerErrorAs<IntegrationBlockedException>(http)) {
            return QStringLiteral("Online services is switched off. Turn it on before connecting to ListenBrainz.");
        }
    } catch (const ListenBrainzInvalidTokenException&) {
        return QStringLiteral("Invalid ListenBrainz token.");
    } catch (const ListenBrainzRateLimitedException&) {
        return QStringLiteral("ListenBrainz is limiting requests right now. Your token was not rejected. Try again later.");
    } catch (const ListenBrainzUnavailableException& unavailable) {
        // With status 503 the text says "(HTTP 503)". Without a status there is no number to show,
        // and the general text is used.
        if (unavailable.statusCode()) {
            return QStringLiteral("ListenBrainz isn't accepting connections right now (HTTP %1). This is on their "
                                  "side; your token wasn't rejected. Try again later.")
                .arg(*unavailable.statusCode());
        }
    } catch (const CredentialStorageException&) {
        // The keyring, not ListenBrainz, failed.
        return QStringLiteral("Couldn't use the system keyring to store your token. Unlock the keyring and try again.");
    } catch (...) {
    }
    return QStringLiteral("ListenBrainz is unavailable right now. Your token was not rejected. Check your connection or "
                          "try again later.");
}

// Picks the message for a key that was not accepted. The known codes are tested before the
// service's own message, so error code 10 gives "Invalid Last.fm API key." even if the reply
// carried text. Status 500 with the message "Try later" gives "Try later", and with an empty or
// missing message the last line applies.
QString lastFmValidationMessage(const LastFmApiKeyValidationResult& result)
{
    if (result.errorCode == 10 || result.statusCode == 403) {
        return QStringLiteral("Invalid Last.fm API key.");
    }
    if (result.statusCode == 429) {
        return QStringLiteral("Last.fm is rate limiting validation. Try again later.");
    }
    if (result.message && !result.message->isEmpty()) {
        return *result.message;
    }
    return QStringLiteral("Could not validate this Last.fm API key.");
}

IntegrationsSettingsScreenModel::IntegrationsSettingsScreenModel(Deps deps, Options options, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , options_(std::move(options))
{
    // The settings cell feeds the switches and both credential panels, so it has its own handler.
    // The cells in the loop below affect rows and options, and settingsChanged is enough for them.
    connect(&deps_.appSettings, &StateCell::changed, this, &IntegrationsSettingsScreenModel::followSettings);
    IntegrationCells& integrations = deps_.integrations;
    for (StateCell* cell : std::initializer_list<StateCell*>{&integrations.policy(), &integrations.preferredMixMode(),
                                                             &deps_.updates.effectiveUpdateSource(),
                                                             &deps_.updates.updateSourceAvailability()}) {
        connect(cell, &StateCell::changed, this, &IntegrationsSettingsScreenModel::settingsChanged);
    }
    // The settings may have been loaded before this model was made, in which case no change signal
    // would come to fill the fields.
    followSettings();
}

IntegrationsSettingsScreenModel::~IntegrationsSettingsScreenModel() = default;

// Since work can go on without the model, it must not use a bare this after a wait; it should
// capture a QPointer or the dependencies themselves.
void IntegrationsSettingsScreenModel::run(std::function<QCoro::Task<void>()> work, const QString& what)
{
    // Runs to its end after the screen has gone.
    tasks_.start(std::move(work), what);
}

void IntegrationsSettingsScreenModel::runMember(QCoro::Task<void> (IntegrationsSettingsScreenModel::*body)(),
                                                const QString& what)
{
    // The body starts only while the screen's model lives; it checks again
    // after its own waits.
    QPointer<IntegrationsSettingsScreenModel> self(this);
    run(
        [self, body]() -> QCoro::Task<void> {
            if (self) {
                // The member coroutine holds a plain this. That is why the bodies below make their
                // own QPointer and take references out of deps_ before their first wait.
                co_await (self.data()->*body)();
            }
        },
        what);
}

// Runs on each change of the settings cell and once from the constructor. The fields are filled
// the first time a settings model is there and not again, so a later change to some other setting
// does not overwrite what the user is typing.
void IntegrationsSettingsScreenModel::followSettings()
{
    emit settingsChanged();
    emit lastFmChanged();
    emit listenBrainzChanged();
    if (!fieldsFilled_ && deps_.appSettings.hasModel()) {
        // Set before the task starts, because another settings change during the keyring read
        // would otherwise start a second fill.
        fieldsFilled_ = true;
        runMember(&IntegrationsSettingsScreenModel::fillFields, QStringLiteral("Integrations fields"));
    }
}

// Fills both credential fields from what is stored. The Last.fm key comes from the loaded settings
// and is shown at once; the ListenBrainz token follows after the keyring read. The caller has
// checked that the settings model exists.
QCoro::Task<void> IntegrationsSettingsScreenModel::fillFields()
{
    QPointer<IntegrationsSettingsScreenModel> self(this);
    const QString key = deps_.appSettings.model().lastFmApiKey().value_or(QString());
    lastFmKey_ = key;
    // A stored key made of spaces counts as not saved, the same way a save trims the field before
    // it decides whether there is a key.
    lastFmSaved_ = !key.trimmed().isEmpty();
    emit lastFmChanged();
    const ListenBrainzTokenPort& credentials = deps_.listenBrainzToken;
    std::optional<QString> token;
    // Just the read failure is absorbed. Another kind of exception leaves the coroutine, and the
    // token field stays as it was.
    try {
        token = co_await credentials.readListenBrainzToken();
    } catch (const CredentialReadException&) {
        // A token that cannot be read counts as none.
    }
    if (self) {
        token_ = token.value_or(QString());
        emit listenBrainzChanged();
    }
}

bool IntegrationsSettingsScreenModel::loaded() const
{
    return deps_.appSettings.hasModel();
}

// An error counts as a failed load only while there is no model. If settings are already there, a
// later error does not make the page report a failed load.
bool IntegrationsSettingsScreenModel::loadFailed() const
{
    return !deps_.appSettings.hasModel() && deps_.appSettings.error();
}

void IntegrationsSettingsScreenModel::retryLoad()
{
    deps_.appSettings.refresh();
}

// Call this once loaded() is true; the model is read here without a check.
bool IntegrationsSettingsScreenModel::master() const
{
    return deps_.appSettings.model().externalIntegrationsEnabled();
}

// Runs one settings write and reports its failure. change is called inside the task, so an
// exception from starting the write is caught along with one from the write itself. hold keeps a
// provisional policy in place for the duration; without one, the screen shows the new value when
// the cells change.
void IntegrationsSettingsScreenModel::applySetting(std::function<QCoro::Task<void>()> change,
                                                   std::shared_ptr<void> hold)
{
    QPointer<IntegrationsSettingsScreenModel> self(this);
    run(
        [change, self, hold]() mutable -> QCoro::Task<void> {
            std::exception_ptr failure;
            try {
                co_await change();
            } catch (...) {
                failure = std::current_exception();
            }
            // Released after success and failure alike, and before the signal below: a view that
            // reads the policy again on that signal must get the stored value and not the held
            // choice. The lambda is mutable because of this reset.
            hold.reset();
            if (failure) {
                logFailure("Integration switch could not be saved", failure);
                // The failure is logged even if the screen has gone; the notice needs a living
                // model.
                if (self) {
                    emit self->noticeRequested(QStringLiteral("Couldn't save this change. Try again."),
                                               QStringLiteral("error"));
                    // Back to what is stored.
                    emit self->settingsChanged();
                }
            }
        },
        QStringLiteral("Integration setting"));
}

// Turns all online services on or off. The two directions differ: off is held as the policy while
// the write runs, but on waits for the write, so a failed write never leaves services allowed that
// are stored as off.
void IntegrationsSettingsScreenModel::setMaster(bool on)
{
    IntegrationSettingsPort* repository = &deps_.settings;
    // Off counts from the press, before the write reaches the stream.
    std::shared_ptr<void> hold;
    if (!on) {
        // A copy of the current policy with one field changed, so the other switches keep their
        // state while the choice is held.
        IntegrationPolicy choice = deps_.integrations.policy().value();
        choice.master = false;
        hold = deps_.integrations.holdPolicyChoice(std::move(choice));
    }
    // The lambda takes a plain pointer to the port and not this, because it can run after the
    // model has gone. The port must outlive the task.
    applySetting([repository, on]() { return repository->setExternalIntegrationsEnabled(on); }, std::move(hold));
}

// Shared path for service and feature switches, which differ just in their key. The key is not
// checked here; setServiceSwitch and setFeatureSwitch let known values through and build it. As
// with the master switch, off is held during the write and on is not.
void IntegrationsSettingsScreenModel::setSwitch(const QString& key, bool enabled)
{
    IntegrationSettingsPort* repository = &deps_.settings;
    std::shared_ptr<void> hold;
    if (!enabled) {
        IntegrationPolicy choice = deps_.integrations.policy().value();
        choice.disabled.insert(key);
        hold = deps_.integrations.holdPolicyChoice(std::move(choice));
    }
    applySetting([repository, key, enabled]() { return repository->setIntegrationFeatureEnabled(key, enabled); },
                 std::move(hold));
}

void IntegrationsSettingsScreenModel::setServiceSwitch(IntegrationService service, bool enabled)
{
    // A view can pass a number that is no service. It is dropped here without a write or a notice,
    // before a key is made from it.
    if (allIntegrationServices().contains(service)) {
        setSwitch(integrationServiceKey(service), enabled);
    }
}

void IntegrationsSettingsScreenModel::setFeatureSwitch(IntegrationFeature feature, bool enabled)
{
    // Same check as for services: an unknown feature writes nothing.
    if (allIntegrationFeatures().contains(feature)) {
        setSwitch(integrationFeatureKey(feature), enabled);
    }
}

// Stores the mode the user picked for mixes. No provisional value is held, so the selected row
// moves when the preferred mode cell changes and not at the press.
void IntegrationsSettingsScreenModel::chooseMixMode(PreferredMixMode mode)
{
    // A number no mode has, as a view could still pass, chooses nothing.
    if (!QMetaEnum::fromType<PreferredMixMode>().valueToKey(static_cast<int>(mode))) {
        return;
    }
    // The rows are the rule for what may be pressed. With online services off the listed rows are
    // all disabled, so pressing one stores nothing.
    for (const IntegrationMixOption& option : mixOptions()) {
        if (option.mode == mode && !option.enabled) {
            return;
        }
    }
    IntegrationSettingsPort* repository = &deps_.settings;
    applySetting([repository, mode]() { return repository->setPreferredMixMode(mode); });
}

// Lists the Deezer and server modes, with Last.fm between them once its key is verified. A row is
// enabled when online services are on and its feature is allowed. Being selected is separate from
// that: the current mode stays marked on a disabled row.
QList<IntegrationMixOption> IntegrationsSettingsScreenModel::mixOptions() const
{
    const IntegrationPolicy policy = deps_.integrations.policy().value();
    const PreferredMixMode selected = deps_.integrations.preferredMixMode().value();
    struct Option {
        PreferredMixMode mode;
        const char* label;
        std::optional<IntegrationFeature> feature;
    };
    QList<Option> options{{PreferredMixMode::sameVibesDeezer, "Same Vibes (Deezer)", IntegrationFeature::deezerSameVibes}};
    if (policy.lastFmVerified) {
        options.append({PreferredMixMode::sameVibesLastFm, "Same Vibes (Last.fm)", IntegrationFeature::lastFmSameVibes});
    }
    // The server's own mix has no integration feature behind it, so the master switch alone
    // decides whether it is enabled.
    options.append({PreferredMixMode::legacyInstantMix, "Server Mix", std::nullopt});
    QList<IntegrationMixOption> list;
    for (const Option& option : options) {
        const bool available = !option.feature || policy.allowsFeature(*option.feature);
        QString subtitle;
        // With online services off the subtitle stays empty, and the rows do not each repeat that
        // reason. An option that is not available has a feature, since one without a feature
        // counts as available, so the dereferences below are valid.
        if (policy.master && !available) {
            const IntegrationService service = integrationFeatureService(*option.feature);
            const auto lock = policy.lockReasonForFeature(*option.feature);
            // A lock has its own text. Without a lock, the feature's own switch is what is off,
            // and the text points to the section that holds it, as in "Switched off under Deezer
            // below."
            subtitle = lock ? lockReasonText(*lock, service, integrationServiceDisplayName(service))
                            : QStringLiteral("Switched off under %1 below.").arg(integrationServiceDisplayName(service));
        }
        list << IntegrationMixOption{.mode = option.mode,
                                     .objectName = QStringLiteral("integrations-mix-mode-") + nameOf(option.mode),
                                     .label = QString::fromLatin1(option.label),
                                     .enabled = policy.master && available,
                                     .selected = option.mode == selected,
                                     .subtitle = subtitle};
    }
    return list;
}

// Builds a service's switch and the feature rows under it from one copy of the policy, so the
// parts agree with each other. In both, value is the position shown and enabled says whether it
// can be pressed.
IntegrationServiceSection IntegrationsSettingsScreenModel::serviceSection(IntegrationService service) const
{
    const IntegrationPolicy policy = deps_.integrations.policy().value();
    const QString title = integrationServiceTitle(service);
    // An unverified service and its features are shown as off even when their switches are stored
    // as on. The stored choice is not changed, so it shows again once the key or token is
    // verified.
    const bool verified = policy.isVerified(service);
    const auto serviceLock = policy.lockReasonForService(service);
    QString accessible = QStringLiteral("Use ") + title;
    // The reason is added to the spoken label, because a disabled switch alone does not tell why.
    // With the master switch off, ListenBrainz gives "Use ListenBrainz • Online services are off."
    if (serviceLock) {
        accessible += QString::fromUtf8(" \u2022 ") + lockReasonText(*serviceLock, service, title);
    }
    QList<IntegrationFeatureRow> features;
    for (const IntegrationFeature feature : allIntegrationFeatures()) {
        if (integrationFeatureService(feature) != service) {
            continue;
        }
        // Asked for each feature and not taken from serviceLock, because a feature can be locked
        // by its service being off while the service's own switch can still be pressed.
        const auto lock = policy.lockReasonForFeature(feature);
        features << IntegrationFeatureRow{
            .feature = feature,
            .objectName = QStringLiteral("integrations-feature-") + integrationFeatureKey(feature),
            .title = integrationFeatureTitle(feature),
            .subtitle = lock ? lockReasonText(*lock, service, title) : integrationFeatureSubtitle(feature),
            .value = verified && policy.isFeatureEnabled(feature),
            .enabled = !lock.has_value()};
    }
    // These are the services this model has further controls for: the update source, the Last.fm
    // key and the ListenBrainz token.
    const bool panel = service == IntegrationService::updates || service == IntegrationService::lastFm
        || service == IntegrationService::listenBrainz;
    // The effective source is passed in so that the Updates description names the host in use and
    // follows a change of source.
    const QString host = serviceHostLabel(service, deps_.updates.effectiveUpdateSource().value());
    return {.service = service,
            .objectName = QStringLiteral("integrations-service-") + integrationServiceKey(service),
            .title = title,
            .description = integrationServiceDescription(service, host),
            .panel = panel,
            .value = verified && policy.isFeatureEnabled(service),
            .enabled = !serviceLock.has_value(),
            .accessibleLabel = accessible,
            .features = features};
}

// Rebuilds the whole tree of groups, services and features on each call. Nothing is cached, so the
// result matches the cells at that moment.
QList<IntegrationServiceGroup> IntegrationsSettingsScreenModel::groups() const
{
    QList<IntegrationServiceGroup> list;
    for (const ServiceGroup& group : serviceGroups()) {
        QList<IntegrationServiceSection> services;
        for (const IntegrationService service : group.services) {
            services << serviceSection(service);
        }
        list << IntegrationServiceGroup{
            .objectName = QStringLiteral("integrations-group-") + QString::fromLatin1(group.id),
            .label = QString::fromLatin1(group.label),
            .services = services};
    }
    return list;
}

// False while availability has no value yet, and for values other than the two named here. The
// functions below read that value without a check, so they must call this first and stop when it
// is false.
bool IntegrationsSettingsScreenModel::updateSourceVisible() const
{
    const auto& state = deps_.updates.updateSourceAvailability().state();
    return state.value
        && (*state.value == UpdateSourceAvailability::available || *state.value == UpdateSourceAvailability::devChannel);
}

// Gives the two sources as rows, or an empty list while they are hidden. On the dev channel the
// rows are shown but disabled, and updateSourceFootnote gives the reason.
QList<IntegrationUpdateSourceOption> IntegrationsSettingsScreenModel::updateSourceOptions() const
{
    if (!updateSourceVisible()) {
        return {};
    }
    const IntegrationHosts& hosts = IntegrationHosts::defaults();
    const bool dev = *deps_.updates.updateSourceAvailability().state().value == UpdateSourceAvailability::devChannel;
    // One flag for both rows; chooseUpdateSource relies on that when it looks at the first row
    // alone. A lock on automatic checks also locks the choice of source.
    const bool enabled =
        !dev && !deps_.integrations.policy().value().lockReasonForFeature(IntegrationFeature::updatesAutomatic);
    // The mark shows the source in force, which on a channel other than "stable" can differ from
    // the one the user chose.
    const UpdateSource current = deps_.updates.effectiveUpdateSource().value();
    QList<IntegrationUpdateSourceOption> list;
    for (const auto& [source, label] :
         {std::pair{UpdateSource::quillmarsh, QStringLiteral("Quillmarsh Downloads (%1)").arg(hosts.updateDownloadHost)},
          std::pair{UpdateSource::github, QStringLiteral("GitHub (%1)").arg(hosts.codeWebHost)}}) {
        list << IntegrationUpdateSourceOption{
            .source = source,
            .objectName = QStringLiteral("integrations-update-source-") + nameOf(source),
            .label = label,
            .enabled = enabled,
            .selected = source == current};
    }
    return list;
}

QString IntegrationsSettingsScreenModel::updateSourceFootnote() const
{
    if (!updateSourceVisible()) {
        return {};
    }
    if (*deps_.updates.updateSourceAvailability().state().value == UpdateSourceAvailability::devChannel) {
        return QStringLiteral("Dev builds always update from %1.").arg(IntegrationHosts::defaults().updateDownloadHost);
    }
    return QStringLiteral("GitHub can lag behind slightly. Updates are verified the same way.");
}

// Stores another update source. A press does nothing if the number is no source, the rows are
// hidden or disabled, or the source is already in force. The test for an empty list has to come
// before first(), which needs an element.
void IntegrationsSettingsScreenModel::chooseUpdateSource(UpdateSource source)
{
    const QList<IntegrationUpdateSourceOption> options = updateSourceOptions();
    if (!QMetaEnum::fromType<UpdateSource>().valueToKey(static_cast<int>(source)) || options.isEmpty()
        || !options.first().enabled
        || source == deps_.updates.effectiveUpdateSource().value()) {
        return;
    }
    IntegrationSettingsPort* repository = &deps_.settings;
    UpdateCells* updates = &deps_.updates;
    // Unlike the other settings, this write goes through the update cells, which are handed the
    // port. The lambda captures both as plain pointers, so both must outlive the task.
    applySetting([updates, repository, source]() { return updates->selectUpdateSource(source, *repository); });
}

// ---- Last.fm ----

bool IntegrationsSettingsScreenModel::lastFmKeyIncluded() const
{
    return deps_.integrations.lastFmBundledKey();
}

void IntegrationsSettingsScreenModel::setLastFmKey(const QString& key)
{
    // Signalling just on a real change lets a two-way binding settle: a text field that writes
    // back the value it was given causes no further signal. The other field setters do the same.
    if (key != lastFmKey_) {
        lastFmKey_ = key;
        emit lastFmChanged();
    }
}

void IntegrationsSettingsScreenModel::setLastFmKeyHidden(bool hidden)
{
    if (hidden != lastFmKeyHidden_) {
        lastFmKeyHidden_ = hidden;
        emit lastFmChanged();
    }
}

// Starts a save unless one is running. The flag goes up here, before the task begins, so a quick
// second press is turned away; the body must lower it on each path where the model still lives.
void IntegrationsSettingsScreenModel::saveLastFmKey()
{
    if (lastFmSaving_) {
        return;
    }
    lastFmSaving_ = true;
    emit lastFmChanged();
    runMember(&IntegrationsSettingsScreenModel::saveLastFmKeyBody, QStringLiteral("Last.fm key save"));
}

// Validates the key in the field and stores it. It ends in one of three ways: stored with a
// success notice, refused with a text kept in lastFmError_, or failed with an error notice. An
// empty key skips validation and is stored as no value, which removes the key.
QCoro::Task<void> IntegrationsSettingsScreenModel::saveLastFmKeyBody()
{
    QPointer<IntegrationsSettingsScreenModel> self(this);
    // Taken once, before the waits. The user may go on typing meanwhile, and the key that is
    // stored must be the one that was validated.
    const QString key = lastFmKey_.trimmed();
    IntegrationCells& integrations = deps_.integrations;
    IntegrationSettingsPort& repository = deps_.settings;
    std::optional<QString> invalid;
    bool failed = false;
    try {
        if (!key.isEmpty()) {
            // The client is owned by this coroutine and stays alive until the reply has been read.
            std::unique_ptr<LastFmApiClient> client = integrations.makeLastFmApiClient(key);
            const LastFmApiKeyValidationResult result = co_await client->validateApiKey();
            if (!result.valid) {
                invalid = lastFmValidationMessage(result);
            }
        }
        // A refused key is not written, so a key stored earlier stays in place. validateBody
        // differs here: it clears the stored token on a refusal.
        if (!invalid) {
            // Named before the wait: a temporary inside co_await is destroyed twice by g++ 12.
            std::optional<QString> stored;
            if (!key.isEmpty()) {
                stored = key;
            }
            co_await repository.setLastFmApiKey(stored);
        }
    } catch (...) {
        logKeyFailure("Last.fm API key could not be saved", std::current_exception());
        failed = true;
    }
    // The write has already finished or failed, so all that is skipped is feedback on a screen
    // that no longer exists.
    if (!self) {
        co_return;
    }
    if (failed) {
        emit noticeRequested(QStringLiteral("Failed to save. Please try again."), QStringLiteral("error"));
    } else if (invalid) {
        // lastFmSaved_ is left alone, because the earlier key, if there was one, is still stored.
        lastFmError_ = *invalid;
    } else {
        lastFmError_.clear();
        lastFmSaved_ = !key.isEmpty();
        emit noticeRequested(key.isEmpty() ? QStringLiteral("Last.fm API key removed.")
                                           : QStringLiteral("Last.fm API key saved."),
                             QStringLiteral("success"));
    }
    lastFmSaving_ = false;
    emit lastFmChanged();
}

// Removing the key is a save of an empty field. The field has to be emptied first, since the save
// body reads the key from it.
void IntegrationsSettingsScreenModel::clearLastFmKey()
{
    setLastFmKey(QString());
    saveLastFmKey();
}

void IntegrationsSettingsScreenModel::openLastFmKeyPage()
{
    options_.openLink(QString::fromLatin1(kLastFmWebSite) + QStringLiteral("/api/accounts"));
}

// ---- ListenBrainz ----

void IntegrationsSettingsScreenModel::setListenBrainzToken(const QString& token)
{
    if (token != token_) {
        token_ = token;
        emit listenBrainzChanged();
    }
}

void IntegrationsSettingsScreenModel::setListenBrainzTokenHidden(bool hidden)
{
    if (hidden != tokenHidden_) {
        tokenHidden_ = hidden;
        emit listenBrainzChanged();
    }
}

// Whether a connection is shown and its text come from the same function in deps_, called afresh
// each time.
bool IntegrationsSettingsScreenModel::listenBrainzConnected() const
{
    return deps_.listenBrainzConnection().shown;
}

QString IntegrationsSettingsScreenModel::listenBrainzConnectedText() const
{
    return deps_.listenBrainzConnection().subtitle;
}

void IntegrationsSettingsScreenModel::validateListenBrainz()
{
    if (validating_) {
        return;
    }
    // A field that is empty or holds just spaces is answered here, without a request and without
    // raising the busy flag.
    if (token_.trimmed().isEmpty()) {
        listenBrainzError_ = QStringLiteral("Enter a ListenBrainz user token.");
        emit listenBrainzChanged();
        return;
    }
    // Raised before the task starts to turn away a second press; validateBody lowers it. The old
    // error goes too, so it does not stand beside a running check.
    validating_ = true;
    listenBrainzError_.clear();
    emit listenBrainzChanged();
    runMember(&IntegrationsSettingsScreenModel::validateBody, QStringLiteral("ListenBrainz token check"));
}

// Checks the token with ListenBrainz and brings the keyring and the settings in line with the
// answer. An accepted token is saved in both, a refused one is cleared from both. If the check
// itself throws, as it may without a connection, neither store is touched and a token that worked
// before stays.
QCoro::Task<void> IntegrationsSettingsScreenModel::validateBody()
{
    QPointer<IntegrationsSettingsScreenModel> self(this);
    const QString token = token_.trimmed();
    IntegrationCells& integrations = deps_.integrations;
    IntegrationSettingsPort& repository = deps_.settings;
    const ListenBrainzTokenPort& credentials = deps_.listenBrainzToken;
    std::optional<QString> error;
    bool validToken = false;
    try {
        // There is no way to cancel the check. It goes on after the screen is closed, and its
        // answer is still stored.
        const std::optional<CancellationToken> noCancel;
        const ListenBrainzTokenDetails details =
            co_await integrations.listenBrainzApiClient().validateToken(token, noCancel, true);
        if (!details.valid) {
            // Whatever was stored goes too, even a token that worked before:
            // the page shows one token, and it was refused.
            co_await credentials.clearListenBrainzToken();
            co_await repository.setListenBrainzScrobbling(false, false);
            error = QStringLiteral("Invalid ListenBrainz token.");
        } else {
            // Read before the writes below, which overwrite the flag that tells a first connection
            // from a repeated check.
            const StoredListenBrainzScrobbling current = co_await repository.loadListenBrainzScrobbling();
            // The keyring comes before the settings. If it throws, the settings are not marked as
            // having a valid token that was never stored.
            co_await credentials.saveListenBrainzToken(token);
            // A first connection turns scrobbling on, and a repeated check keeps the user's
            // choice. Stored as valid and off, it stays off; stored as not valid and off, it
            // becomes on.
            const bool enabled = current.tokenValid ? current.enabled : true;
            co_await repository.setListenBrainzScrobbling(enabled, true, details.userName);
            validToken = true;
        }
    } catch (...) {
        error = describeListenBrainzError(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    // validToken is set after both writes, so the playlists are refreshed when the token is
    // already in the keyring.
    if (validToken) {
        integrations.refreshWeeklyPlaylistsAfterTokenValidation();
    }
    // Without an error this is an empty string, which clears the text.
    listenBrainzError_ = error.value_or(QString());
    validating_ = false;
    emit listenBrainzChanged();
}

// Empties the field and its error at once and leaves the stores to the task. If the removal fails,
// a notice says so and the field stays empty.
void IntegrationsSettingsScreenModel::clearListenBrainz()
{
    setListenBrainzToken(QString());
    listenBrainzError_.clear();
    emit listenBrainzChanged();
    runMember(&IntegrationsSettingsScreenModel::clearTokenBody, QStringLiteral("ListenBrainz token removal"));
}

QCoro::Task<void> IntegrationsSettingsScreenModel::clearTokenBody()
{
    QPointer<IntegrationsSettingsScreenModel> self(this);
    const ListenBrainzTokenPort& credentials = deps_.listenBrainzToken;
    IntegrationSettingsPort& repository = deps_.settings;
    bool failed = false;
    try {
        // The token goes first. If that throws, the settings write is skipped, and the settings do
        // not say the token is gone while it may still be in the keyring.
        co_await credentials.clearListenBrainzToken();
        co_await repository.setListenBrainzScrobbling(false, false);
    } catch (...) {
        logFailure("ListenBrainz token could not be cleared", std::current_exception());
        failed = true;
    }
    // Success gives no notice. A failure was logged above in either case, and the notice needs the
    // model to be alive.
    if (self && failed) {
        emit noticeRequested(QStringLiteral("Couldn't remove the ListenBrainz token. Try again."), QStringLiteral("error"));
    }
}

void IntegrationsSettingsScreenModel::openListenBrainzTokenPage()
{
    options_.openLink(QString::fromLatin1(kListenBrainzWebSite) + QStringLiteral("/settings/"));
}

} // namespace tarlo
