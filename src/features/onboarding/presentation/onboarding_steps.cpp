// The four step pages of the onboarding flow: what each row shows and how
// a change edits the pending settings.

#include "features/onboarding/presentation/onboarding_screen.h"

#include "features/settings/presentation/color_preview_tools.h"
#include "features/settings/presentation/listenbrainz_connection_status.h"
#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/integrations/domain/update_source.h"
#include "features/integrations/presentation/integrations_settings_screen_model.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/settings_enums.h"
#include "features/settings/presentation/appearance_option_set.h"
#include "features/settings/presentation/appearance_option_texts.h"

#include <QLocale>
#include <QQmlEngine>

#include <QVariantMap>

#include <algorithm>

namespace tarlo {

namespace {

// The order is the order of the rows in the quality list, where "Server Default" comes first, so
// 320 sits at index 1 and 96 at index 5. A change here moves the indexes that chooseQualityEntry
// receives, but both sides build the list from this one array.
constexpr qint64 kBitRates[] = {320, 256, 192, 128, 96};

// An unset setting becomes a null QVariant, which is also the value of the "Server Default" entry.
// That lets indexOfChoice find the right row without a reserved number such as 0 or -1.
QVariant nullable(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant nullable(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// The place of the entry holding the value; null matches "Server Default".
int indexOfChoice(const QList<OnboardingChoice>& choices, const QVariant& value)
{
    // The null test runs first so that an unset value matches only the null entry, and a set value
    // is compared only with entries that hold one. The first match wins, and -1 means that no row
    // is selected.
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].value.isNull() ? value.isNull() : choices[i].value == value) {
            return i;
        }
    }
    return -1;
}

// The second field of each entry is the string kept in the settings; the first is only display
// text. listening() finds the selected row by that string and chooseCrossfadeTypeEntry() picks by
// position, so both have to read this same list.
QList<OnboardingChoice> crossfadeTypeChoices()
{
    return {{QStringLiteral("Normal"), QVariant(QStringLiteral("normal"))},
            {QStringLiteral("Smart — only between different albums"), QVariant(QStringLiteral("smart"))}};
}

// A key made only of whitespace counts as no key. The answer decides whether the user has to
// supply a key: with one built in, lastFmPanelVisible() keeps the key panel hidden.
bool buildHasLastFmKey()
{
    return !QString::fromLatin1(kBuildLastFmApiKey).trimmed().isEmpty();
}

// Last.fm counts as having a key when the build carries one or the pending settings hold a
// non-blank one. A key that is merely typed into the field does not count, because it reaches the
// pending settings only after runLastFmCheck() accepts it.
IntegrationPolicy pendingPolicy(const AppSettingsModel& pending)
{
    return pending.integrationPolicy(buildHasLastFmKey()
                                     || !pending.lastFmApiKey().value_or(QString()).trimmed().isEmpty());
}

// The order of this array is the order of the rows on the integrations page, since
// integrationRows() walks it from front to back.
constexpr IntegrationService kStepServices[] = {
    IntegrationService::deezer,  IntegrationService::lastFm,  IntegrationService::listenBrainz,
    IntegrationService::lrclib,  IntegrationService::updates, IntegrationService::autoEq,
    IntegrationService::radioMetadata, IntegrationService::serverLinkedArtwork};

// Returns why a row's switch can't be used, or nothing when it is free. integrationRows() uses it
// to grey out the row and explain why, and setServiceEnabled() uses it to refuse the change, so
// the two can't disagree.
std::optional<IntegrationLockReason> stepLock(IntegrationService service, const IntegrationPolicy& policy)
{
    // The master switch is tested first, so with it off each service reports masterOff, even one
    // that also lacks a key.
    if (!policy.master) {
        return IntegrationLockReason::masterOff;
    }
    // ListenBrainz stays switchable without a valid token because its token panel appears only
    // once the service is enabled. A lock here would leave the user no way to reach the field
    // where the token is entered.
    if (service == IntegrationService::listenBrainz) {
        return std::nullopt;
    }
    const IntegrationVerification needs = integrationServiceVerification(service);
    if ((needs == IntegrationVerification::lastFmApiKey && !policy.lastFmVerified)
        || (needs == IntegrationVerification::listenBrainzToken && !policy.listenBrainzVerified)) {
        return IntegrationLockReason::notVerified;
    }
    return std::nullopt;
}

// The option kinds below the "More Appearance Options" fold and the
// highlights that mark them new.
struct MoreOption {
    // Compared as text in onboardingMoreAppearanceInitiallyOpen(), where "oledForAuto" gets
    // special treatment, so renaming that entry has to be done in both places.
    const char* kind;
    // May be empty, as for density: such an option belongs to the group but can't open it.
    QList<SetupHighlight> highlights;
};
const QList<MoreOption>& moreOptions()
{
    // Built on the first call and then kept for the life of the program, so the returned reference
    // stays valid for callers.
    static const QList<MoreOption> options = {
        {"oledForAuto", {SetupHighlight::oledForAuto}},
        {"colorTuning", {SetupHighlight::colorTuning}},
        {"flatSurfaces", {SetupHighlight::flatSurfaces, SetupHighlight::flatAreas}},
        {"cornerStyle", {SetupHighlight::cornerStyle}},
        {"density", {}},
        {"nowPlayingBackground", {SetupHighlight::nowPlayingBackground}},
    };
    return options;
}

} // namespace

// Builds the quality rows for one network, and adds a row when the stored rate is not a standard
// one. With 160 stored, the six usual rows are followed by "160 kbps" at index 6, so the current
// setting can still be shown as selected. With 192 or nothing stored, the list has just the six
// rows.
QList<OnboardingChoice> onboardingQualityChoices(std::optional<qint64> stored)
{
    QList<OnboardingChoice> choices{{QStringLiteral("Server Default"), QVariant()}};
    // Starting at true for an unset value also protects the dereference in the loop: the right
    // side of the "or" is skipped once listed is true, so an empty optional is never read.
    bool listed = !stored;
    for (qint64 rate : kBitRates) {
        choices.append({QStringLiteral("%1 kbps").arg(rate), QVariant(rate)});
        listed = listed || *stored == rate;
    }
    if (!listed) {
        choices.append({QStringLiteral("%1 kbps").arg(*stored), QVariant(*stored)});
    }
    return choices;
}

// Works like the quality list: a null entry for the server's choice, the known formats, then the
// stored format if it is none of them. A stored "flac" is shown as "FLAC" at index 4 while its
// value stays "flac", so picking that row again writes back the same string.
QList<OnboardingChoice> onboardingFormatChoices(const std::optional<QString>& stored)
{
    QList<OnboardingChoice> choices{{QStringLiteral("Server Default"), QVariant()},
                                    {QStringLiteral("MP3"), QVariant(QStringLiteral("mp3"))},
                                    {QStringLiteral("AAC"), QVariant(QStringLiteral("aac"))},
                                    {QStringLiteral("Opus"), QVariant(QStringLiteral("opus"))}};
    if (stored && *stored != QLatin1String("mp3") && *stored != QLatin1String("aac")
        && *stored != QLatin1String("opus")) {
        // Shown as stored: a format the list does not know keeps its own name.
        choices.append({stored->toUpper(), QVariant(*stored)});
    }
    return choices;
}

// Works out how previews should look under the pending theme. With the system mode, oledForAuto on
// and a light platform, both flags are false; if the platform turns dark, both become true.
// look(), stylePreviews() and tuningBasis() share this result so that their previews agree.
OnboardingPreviewSelection onboardingPreviewSelection(const AppSettingsModel& pending, bool platformDark)
{
    const ThemeMode mode = pending.themeMode();
    OnboardingPreviewSelection selection;
    if (mode == ThemeMode::light) {
        selection.dark = false;
    } else if (mode == ThemeMode::system) {
        selection.dark = platformDark;
    } else {
        // Both remaining cases, the dark and the OLED mode, are dark whatever the platform uses.
        selection.dark = true;
    }
    const bool oledNow = mode == ThemeMode::oled || (mode == ThemeMode::system && pending.oledForAuto() && platformDark);
    // OLED is a variant of dark, so oled is never true while dark is false. Code that reads the
    // selection can rely on that.
    selection.oled = selection.dark && oledNow;
    return selection;
}

// Decides whether the fold starts open, so that an option marked new is not hidden below it. It
// opens for the first highlight of this visit whose option can be seen under the pending settings.
bool onboardingMoreAppearanceInitiallyOpen(const QSet<SetupHighlight>& visitHighlights,
                                           const AppSettingsModel& pending)
{
    // The flat areas show up only while flat surfaces are on, so their highlight opens the group
    // only in that case. With flat surfaces off, opening the fold would reveal nothing new.
    if (visitHighlights.contains(SetupHighlight::flatAreas) && pending.flatSurfaces()) {
        return true;
    }
    for (const MoreOption& option : moreOptions()) {
        // The OLED-for-auto option matters only while the theme follows the system. In a fixed
        // light or dark mode its highlight is skipped, so it can't open the fold by itself.
        const bool systemOnly = QLatin1String(option.kind) == QLatin1String("oledForAuto");
        if (systemOnly && pending.themeMode() != ThemeMode::system) {
            continue;
        }
        for (SetupHighlight highlight : option.highlights) {
            // The flat-areas option sits under flat surfaces: it opens the
            // group only through the rule above.
            if (highlight == SetupHighlight::flatAreas) {
                continue;
            }
            if (visitHighlights.contains(highlight)) {
                return true;
            }
        }
    }
    return false;
}

// ---- Listening and queue ----

OnboardingListening OnboardingScreenModel::listening() const
{
    // Without pending settings there is nothing to show, so the page gets a default-constructed
    // value instead of a partly filled one.
    if (!pending_) {
        return {};
    }
    const AppSettingsModel& p = *pending_;
    const bool smart = p.crossfadeType() == QLatin1String("smart");
    OnboardingListening v;
    // The options are built from the same stored value that is then looked up in them. Since an
    // unusual rate or format gets its own row, the index found here is never -1.
    v.wifiQualityOptions = onboardingQualityChoices(p.wifiMaxBitRate());
    v.wifiQualityIndex = indexOfChoice(v.wifiQualityOptions, nullable(p.wifiMaxBitRate()));
    v.wifiFormatOptions = onboardingFormatChoices(p.wifiFormat());
    v.wifiFormatIndex = indexOfChoice(v.wifiFormatOptions, nullable(p.wifiFormat()));
    v.cellularQualityOptions = onboardingQualityChoices(p.cellularMaxBitRate());
    v.cellularQualityIndex = indexOfChoice(v.cellularQualityOptions, nullable(p.cellularMaxBitRate()));
    v.cellularFormatOptions = onboardingFormatChoices(p.cellularFormat());
    v.cellularFormatIndex = indexOfChoice(v.cellularFormatOptions, nullable(p.cellularFormat()));
    v.cachedPlaybackFirst = p.cachedPlaybackFirst();
    v.scrobbleEnabled = p.scrobbleEnabled();
    v.gaplessEnabled = p.gaplessEnabled();
    // Crossfade is offered only while gapless playback is on, and its duration and type only when
    // both are on. setListeningSwitch() keeps the values themselves in line with this.
    v.crossfadeVisible = p.gaplessEnabled();
    v.crossfadeEnabled = p.crossfadeEnabled();
    v.crossfadeDetailsVisible = p.gaplessEnabled() && p.crossfadeEnabled();
    v.crossfadeDurationSeconds = int(p.crossfadeDurationSeconds());
    // The label is looked up in English whatever the system locale is, which matches the English
    // literals used for the other texts on this page.
    v.crossfadeDurationLabel =
        lookupAppLocalizations(QStringLiteral("en")).crossfadeDuration(p.crossfadeDurationSeconds());
    v.crossfadeType = p.crossfadeType();
    v.crossfadeTypeOptions = crossfadeTypeChoices();
    v.crossfadeTypeIndex = indexOfChoice(v.crossfadeTypeOptions, QVariant(p.crossfadeType()));
    v.crossfadeNote = smart ? QStringLiteral("Smart avoids blending tracks from the same album.")
                            : QStringLiteral("Normal blends every eligible track transition.");
    v.albumQueueEnabled = p.albumQueueEnabled();
    v.likedQueueEnabled = p.likedQueueEnabled();
    // The liked-queue switch depends on album queueing. The subtitle changes with the same
    // condition, so a disabled switch also tells the user how to enable it.
    v.likedQueueChangeable = p.albumQueueEnabled();
    v.likedQueueSubtitle = p.albumQueueEnabled() ? QStringLiteral("On the Liked page, start from the selected song.")
                                                 : QStringLiteral("Enable album queueing to use this option.");
    v.wifiOnlyDownloads = p.wifiOnlyDownloads();
    return v;
}

// Null or invalid means "Server Default". It needs a clear flag of its own because a field left
// unset in Changes means "leave this setting alone", so an empty bit rate could not express a
// removal.
void OnboardingScreenModel::chooseQuality(Network network, const QVariant& value)
{
    const bool wifi = network == Network::wifi;
    AppSettingsModel::Changes changes;
    if (value.isNull() || !value.isValid()) {
        (wifi ? changes.clearWifiBitRate : changes.clearCellularBitRate) = true;
    } else {
        (wifi ? changes.wifiMaxBitRate : changes.cellularMaxBitRate) = value.toLongLong();
    }
    changePending(changes);
}

// Follows the same rule as chooseQuality(): a null value raises the clear flag for that network,
// and any other value is stored as its string.
void OnboardingScreenModel::chooseFormat(Network network, const QVariant& value)
{
    const bool wifi = network == Network::wifi;
    AppSettingsModel::Changes changes;
    if (value.isNull() || !value.isValid()) {
        (wifi ? changes.clearWifiFormat : changes.clearCellularFormat) = true;
    } else {
        (wifi ? changes.wifiFormat : changes.cellularFormat) = value.toString();
    }
    changePending(changes);
}

// Applies one switch together with the switches that depend on it. All of them go into a single
// Changes object, so the pending settings never pass through a state such as crossfade on with
// gapless off.
void OnboardingScreenModel::setListeningSwitch(ListeningSwitch name, bool on)
{
    if (!pending_) {
        return;
    }
    AppSettingsModel::Changes changes;
    if (name == ListeningSwitch::cachedPlaybackFirst) {
        changes.cachedPlaybackFirst = on;
    } else if (name == ListeningSwitch::scrobbleEnabled) {
        changes.scrobbleEnabled = on;
    } else if (name == ListeningSwitch::gaplessEnabled) {
        changes.gaplessEnabled = on;
        // Crossfade needs gapless playback, so turning gapless off takes crossfade with it.
        // Turning gapless back on does not restore crossfade; the user has to choose it again.
        if (!on) {
            changes.crossfadeEnabled = false;
        }
    } else if (name == ListeningSwitch::crossfadeEnabled) {
        changes.crossfadeEnabled = on;
        // The same dependency from the other side: enabling crossfade brings gapless along, while
        // disabling crossfade leaves gapless as it was.
        if (on) {
            changes.gaplessEnabled = true;
        }
    } else if (name == ListeningSwitch::albumQueueEnabled) {
        changes.albumQueueEnabled = on;
        if (!on) {
            changes.likedQueueEnabled = false;
        }
    } else if (name == ListeningSwitch::likedQueueEnabled) {
        // Unlike crossfade, the liked queue does not switch on what it depends on. The request is
        // dropped while album queueing is off, in line with the disabled row that listening()
        // describes.
        if (!pending_->albumQueueEnabled()) {
            return;
        }
        changes.likedQueueEnabled = on;
    } else if (name == ListeningSwitch::wifiOnlyDownloads) {
        changes.wifiOnlyDownloads = on;
    } else {
        return;
    }
    changePending(changes);
}

void OnboardingScreenModel::setCrossfadeDuration(double seconds)
{
    AppSettingsModel::Changes changes;
    // Rounds to whole seconds first and then limits the result to 1 to 12. A slider value of 7.6
    // becomes 8, 0.3 rounds to 0 and is raised to 1, and 15 is lowered to 12.
    changes.crossfadeDurationSeconds = std::clamp<qint64>(qRound64(seconds), 1, 12);
    changePending(changes);
}

// Turns a row index from the page into a value. The list is rebuilt from the current pending rate,
// just as listening() built it, so index 3 means 192 kbps in both. An index outside the list, such
// as -1 for no selection, is ignored.
void OnboardingScreenModel::chooseQualityEntry(Network network, int index)
{
    if (!pending_) {
        return;
    }
    const bool wifi = network == Network::wifi;
    const auto choices = onboardingQualityChoices(wifi ? pending_->wifiMaxBitRate() : pending_->cellularMaxBitRate());
    if (index >= 0 && index < choices.size()) {
        chooseQuality(network, choices[index].value);
    }
}

void OnboardingScreenModel::chooseFormatEntry(Network network, int index)
{
    if (!pending_) {
        return;
    }
    const bool wifi = network == Network::wifi;
    // Rebuilt with the stored format, so the extra row for an unknown format can be picked here
    // too.
    const auto choices = onboardingFormatChoices(wifi ? pending_->wifiFormat() : pending_->cellularFormat());
    if (index >= 0 && index < choices.size()) {
        chooseFormat(network, choices[index].value);
    }
}

void OnboardingScreenModel::chooseCrossfadeTypeEntry(int index)
{
    const auto choices = crossfadeTypeChoices();
    if (index >= 0 && index < choices.size()) {
        chooseCrossfadeType(choices[index].value);
    }
}

void OnboardingScreenModel::chooseCrossfadeType(const QVariant& type)
{
    // A crossfade type has no "Server Default" and no clear flag, so a null value is ignored here
    // instead of resetting the setting.
    if (type.isNull() || !type.isValid()) {
        return;
    }
    AppSettingsModel::Changes changes;
    changes.crossfadeType = type.toString();
    changePending(changes);
}

// ---- Integrations ----

bool OnboardingScreenModel::master() const
{
    return pending_ && pending_->externalIntegrationsEnabled();
}

// Builds one row per service from the pending settings. The policy is worked out once for the
// whole list, so a change to the master switch or to a key affects each row in the same pass.
QList<OnboardingIntegrationRow> OnboardingScreenModel::integrationRows() const
{
    QList<OnboardingIntegrationRow> rows;
    if (!pending_) {
        return rows;
    }
    const IntegrationPolicy policy = pendingPolicy(*pending_);
    for (IntegrationService service : kStepServices) {
        const QString key = integrationServiceKey(service);
        const std::optional<IntegrationLockReason> lock = stepLock(service, policy);
        bool value = policy.isFeatureEnabled(service);
        // A service that still lacks its key or token is shown as off even if the settings have it
        // enabled. ListenBrainz is the exception: it has to show as on while its panel waits for a
        // token.
        if (service != IntegrationService::listenBrainz && !policy.isVerified(service)) {
            value = false;
        }
        const QString title = integrationServiceTitle(service);
        // A locked row explains its lock in place of the usual description, so the reason stands
        // right next to the disabled switch.
        const QString subtitle =
            lock ? lockReasonText(*lock, service, title)
                 : integrationServiceDescription(service, serviceHostLabel(service, UpdateSource::quillmarsh));
        // Names the panel to show under this row and is empty for no panel. Only Last.fm and
        // ListenBrainz have one, and each reuses the service key as its name.
        QString panel;
        if (service == IntegrationService::lastFm && lastFmPanelVisible()) {
            panel = key;
        } else if (service == IntegrationService::listenBrainz && listenBrainzPanelVisible()) {
            panel = key;
        }
        rows << OnboardingIntegrationRow{.key = key,
                                         .objectName = QStringLiteral("onboarding-integrations-service-") + key,
                                         .blockName = QStringLiteral("onboarding-integration-") + key,
                                         .title = title,
                                         .subtitle = subtitle,
                                         .value = value,
                                         .enabled = !lock.has_value(),
                                         .panel = panel};
    }
    return rows;
}

// The argument says whether services are on, while the member stores the opposite. Both checks
// test this member before they contact a service; the pending master switch set on this page does
// not change it.
void OnboardingScreenModel::setStoredMaster(bool on)
{
    if (onlineServicesOff_ == !on) {
        return;
    }
    onlineServicesOff_ = !on;
    emit changed();
}

// Offers the key field only when the build has no key of its own and both the master switch and
// Last.fm are enabled in the pending settings.
bool OnboardingScreenModel::lastFmPanelVisible() const
{
    return pending_ && !buildHasLastFmKey() && pending_->externalIntegrationsEnabled()
           && pendingPolicy(*pending_).isFeatureEnabled(IntegrationService::lastFm);
}

bool OnboardingScreenModel::listenBrainzPanelVisible() const
{
    return pending_ && pending_->externalIntegrationsEnabled()
           && pendingPolicy(*pending_).isFeatureEnabled(IntegrationService::listenBrainz);
}

// Holds the text as typed, without trimming or storing it in the pending settings;
// runLastFmCheck() does that later. Emitting only on a real change keeps a text field bound to
// this value from triggering itself again.
void OnboardingScreenModel::setLastFmKey(const QString& key)
{
    if (key != lastFmKey_) {
        lastFmKey_ = key;
        emit changed();
    }
}

void OnboardingScreenModel::setListenBrainzToken(const QString& token)
{
    if (token != listenBrainzToken_) {
        listenBrainzToken_ = token;
        emit changed();
    }
}

void OnboardingScreenModel::setObscureLastFmKey(bool obscure)
{
    if (obscure != obscureLastFmKey_) {
        obscureLastFmKey_ = obscure;
        emit changed();
    }
}

void OnboardingScreenModel::setObscureListenBrainzToken(bool obscure)
{
    if (obscure != obscureListenBrainzToken_) {
        obscureListenBrainzToken_ = obscure;
        emit changed();
    }
}

// An unset name and missing pending settings both give an empty string, so the page needs only one
// test.
QString OnboardingScreenModel::listenBrainzUserName() const
{
    return pending_ ? pending_->listenBrainzUserName().value_or(QString()) : QString();
}

QString OnboardingScreenModel::listenBrainzConnectedText() const
{
    return pending_ ? listenBrainzConnectionSubtitle(*pending_) : QString();
}

void OnboardingScreenModel::setMaster(bool on)
{
    AppSettingsModel::Changes changes;
    changes.externalIntegrationsEnabled = on;
    changePending(changes);
}

// Switches one service by editing the stored list of disabled keys. Unknown keys and locked
// services are ignored, so a call that gets past the disabled switch on the page still changes
// nothing.
void OnboardingScreenModel::setServiceEnabled(const QString& key, bool on)
{
    if (!pending_) {
        return;
    }
    const std::optional<IntegrationService> service = integrationServiceByKey(key);
    if (!service || stepLock(*service, pendingPolicy(*pending_))) {
        return;
    }
    // The setting lists what is off, so turning a service on means removing its key. The key is
    // removed in both cases and added again only for off, which prevents duplicates when a service
    // is switched off twice. Sorting on encode gives the same text for the same set, whatever the
    // order of the clicks.
    QStringList keys = decodeDisabledIntegrations(pending_->disabledIntegrations());
    keys.removeAll(key);
    if (!on) {
        keys.append(key);
    }
    AppSettingsModel::Changes changes;
    changes.disabledIntegrations = encodeSortedKeys(keys);
    changePending(changes);
}

// Returns without waiting for the answer. The page follows the check through the validating flag
// and the error text, both announced by changed().
void OnboardingScreenModel::validateListenBrainz()
{
    launchDetached(runListenBrainzCheck(), QStringLiteral("onboarding ListenBrainz check"));
}

void OnboardingScreenModel::validateLastFmKey()
{
    launchDetached(runLastFmCheck(), QStringLiteral("onboarding Last.fm check"));
}

void OnboardingScreenModel::openListenBrainzTokenPage()
{
    services_.checks.openLink(QStringLiteral("https://listenbrainz.org/settings/"));
}

void OnboardingScreenModel::openLastFmKeyPage()
{
    services_.checks.openLink(QStringLiteral("https://www.last.fm/api/account/create"));
}

// Checks the typed token, saves it to the credential store and only then marks ListenBrainz as
// connected in the pending settings. The screen can be destroyed at each co_await, so the guarded
// pointer is tested after each one before any member is touched.
QCoro::Task<void> OnboardingScreenModel::runListenBrainzCheck()
{
    // Copied before the first suspension, so the token that is checked is also the one that gets
    // saved, even if the user edits the field in the meantime.
    const QString token = listenBrainzToken_.trimmed();
    // The validating flag also turns away a second click while a check is running, so two checks
    // can't overlap.
    if (!pending_ || listenBrainzValidating_ || onlineServicesOff_) {
        co_return;
    }
    if (token.isEmpty()) {
        listenBrainzError_ = QStringLiteral("Enter a ListenBrainz user token.");
        emit changed();
        co_return;
    }
    listenBrainzValidating_ = true;
    listenBrainzError_.reset();
    emit changed();

    // Becomes null when the screen is destroyed, while the raw this pointer would be left dangling
    // in the suspended coroutine.
    QPointer<OnboardingScreenModel> self(this);
    // Taken as a local copy along with the credentials pointer, so that neither is read through
    // the screen after a suspension.
    const auto validate = services_.checks.validateListenBrainzToken;
    const ExternalScrobbleCredentialStore* credentials = services_.checks.credentials;
    std::optional<QString> error;
    try {
        // Thrown inside the try block so that a missing store ends like any other failure, with an
        // error text and the validating flag reset.
        if (!credentials) {
            throw std::runtime_error("ListenBrainz check not available");
        }
        const ListenBrainzTokenDetails details = co_await validate(token);
        if (!self) {
            co_return;
        }
        if (!details.valid) {
            error = QStringLiteral("Invalid ListenBrainz token.");
        } else {
            // The save comes before the settings change on purpose. If it throws, the pending
            // settings are left as they were and never claim a valid token that was not stored.
            co_await credentials->saveListenBrainzToken(token);
            if (self) {
                AppSettingsModel::Changes changes;
                changes.listenBrainzUserName = details.userName;
                changes.listenBrainzScrobblingEnabled = true;
                changes.listenBrainzTokenValid = true;
                self->changePending(changes);
            }
        }
    } catch (...) {
        // A keyring that refuses the write says so (describeListenBrainzError
        // knows the storage failure), not that ListenBrainz is away.
        error = describeListenBrainzError(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    // On success error is still empty, so this assignment also clears the message. Success, a
    // rejected token and an exception all come through here, which keeps the validating flag from
    // staying on while the screen exists.
    listenBrainzError_ = error;
    listenBrainzValidating_ = false;
    emit changed();
}

// Checks the typed key and puts it into the pending settings if it is accepted. Unlike the
// ListenBrainz token, the key is kept in the settings themselves and not in the credential store.
QCoro::Task<void> OnboardingScreenModel::runLastFmCheck()
{
    const QString key = lastFmKey_.trimmed();
    if (!pending_ || lastFmValidating_ || onlineServicesOff_) {
        co_return;
    }
    lastFmValidating_ = true;
    lastFmError_.reset();
    emit changed();

    QPointer<OnboardingScreenModel> self(this);
    const auto validate = services_.checks.validateLastFmKey;
    try {
        std::optional<QString> invalid;
        // An empty field is a valid request to remove the key, so it skips the network check and
        // goes on to the clear flag below. A rejected key leaves the previously stored one in
        // place.
        if (!key.isEmpty()) {
            const LastFmApiKeyValidationResult result = co_await validate(key);
            if (!self) {
                co_return;
            }
            if (!result.valid) {
                invalid = lastFmValidationMessage(result);
            }
        }
        if (invalid) {
            lastFmError_ = invalid;
        } else {
            AppSettingsModel::Changes changes;
            if (key.isEmpty()) {
                changes.clearLastFmApiKey = true;
            } else {
                changes.lastFmApiKey = key;
            }
            changePending(changes);
        }
    } catch (...) {
        // The logger's redaction hides an api_key a request text may carry.
        AppLogger::warning(QStringLiteral("Last.fm key validation failed. ") + errorText(std::current_exception())
                           + QLatin1Char('\n') + captureStackTrace());
        // The log entry above is written even if the screen is gone, since it uses no members.
        // Only the message for the page needs the screen to exist.
        if (self) {
            lastFmError_ = QStringLiteral("Could not validate this Last.fm API key.");
        }
    }
    if (!self) {
        co_return;
    }
    lastFmValidating_ = false;
    emit changed();
}

// ---- Look ----

OnboardingLook OnboardingScreenModel::look() const
{
    if (!pending_) {
        return {};
    }
    const AppSettingsModel& p = *pending_;
    // All values below come from one snapshot of the pending settings and one preview selection,
    // so labels, summaries and previews describe the same state.
    const OnboardingPreviewSelection preview = onboardingPreviewSelection(p, platformDark_);
    const ColorTuning tuning = ColorTuning::fromSettings(p);
    const TarloColorStyle style = parseTarloColorStyle(p.colorStyle());
    const NightSchedule night{p.nightScheduleEnabled(), p.nightScheduleStartMinutes(), p.nightScheduleEndMinutes()};
    // Decided once and used for both labels and the page's time picker flag, so start and end
    // can't appear in different clock formats.
    const bool use24 = localeUses24Hour(QLocale());
    const QString start = minuteOfDayText(night.startMinutes, QLocale(), use24);
    const QString end = minuteOfDayText(night.endMinutes, QLocale(), use24);
    const QTime clock = services_.options.now().time();
    // Minutes since midnight, the same unit as the schedule's start and end: 21:05 gives 21 * 60 +
    // 5 = 1265.
    const int minuteNow = clock.hour() * 60 + clock.minute();
    // Filled only with the two flat settings, which are the inputs set here for the two questions
    // asked of it below: whether the album art shade is available and whether the Now Playing
    // background is flattened.
    AppearanceOptionSet options;
    options.flatSurfaces = p.flatSurfaces();
    options.flatAreas = p.flatAreas();
    OnboardingLook v;
    v.themeMode = p.themeMode();
    // Parsed and then named again, not copied, so the page gets a name the style enum knows
    // instead of the raw stored text.
    v.colorStyle = storedName(parseTarloColorStyle(p.colorStyle()));
    v.oledForAuto = p.oledForAuto();
    v.autoTheme = p.themeMode() == ThemeMode::system;
    v.nightScheduleEnabled = p.nightScheduleEnabled();
    v.nightScheduleStartMinutes = int(p.nightScheduleStartMinutes());
    v.nightScheduleEndMinutes = int(p.nightScheduleEndMinutes());
    v.flatSurfaces = p.flatSurfaces();
    v.flatAreas = p.flatAreas().bits();
    v.albumArtShade = p.albumArtShade();
    v.albumArtColoredShade = p.albumArtColoredShade();
    v.cornerStyle = p.cornerStyle();
    v.density = p.density();
    v.nowPlayingBackground = p.nowPlayingBackground();
    v.accent = nullable(p.colorSchemeSeed());
    v.dark = preview.dark;
    v.oledNow = preview.oled;
    v.vividness = tuning.vividness();
    v.lightDepth = tuning.lightDepth();
    v.darkDepth = tuning.darkDepth();
    v.lightTint = tuning.lightTint();
    v.darkTint = tuning.darkTint();
    v.controls = storedName(tuning.controls());
    v.flatAreaSurfaces = p.flatAreas().surfaces;
    v.flatAreaNowPlaying = p.flatAreas().nowPlaying;
    v.flatAreaArtworkText = p.flatAreas().artworkText;
    // The glow goes away only when flat surfaces are on and also cover the surfaces area. Flat
    // surfaces limited to other areas, such as Now Playing, leave it in place.
    v.chipGlow = !(p.flatSurfaces() && p.flatAreas().surfaces);
    v.albumArtShadeAvailable = options.albumArtShadeEnabled();
    v.use24Hour = use24;
    v.nightStartLabel = QStringLiteral("Starts at ") + start;
    v.nightEndLabel = QStringLiteral("Ends at ") + end;
    v.nightScheduleSubtitle = nightScheduleSubtitle(night, style, start, end).value_or(QString());
    v.nightScheduleSwitchEnabled = nightScheduleSwitchEnabled(night, style);
    v.nightScheduleNotes = nightScheduleNotes(night, style, minuteNow, end);
    v.colorTuningSummary = colorTuningSummary(tuning, preview.dark);
    v.cornerStyleDescription = cornerStyleDescription(p.cornerStyle());
    v.nowPlayingBackgroundDescription = nowPlayingBackgroundDescription(p.nowPlayingBackground());
    v.nowPlayingBackgroundFootnote =
        nowPlayingBackgroundFootnote(preview.oled, options.nowPlayingBackgroundFlattened()).value_or(QString());
    return v;
}

QList<ColorStylePreviewTile> OnboardingScreenModel::stylePreviews() const
{
    if (!pending_) {
        return {};
    }
    const AppSettingsModel& p = *pending_;
    const TarloColorStyle selected = parseTarloColorStyle(p.colorStyle());
    const OnboardingPreviewSelection preview = onboardingPreviewSelection(p, platformDark_);
    // Without a chosen accent the tiles are drawn from kNoSeedColor, the same fallback that
    // tuningBasis() uses, so both previews start from the same colour.
    const quint32 seed = quint32(p.colorSchemeSeed().value_or(kNoSeedColor));
    const ColorTuning tuning = ColorTuning::fromSettings(p);
    return colorStylePreviewTiles(services_.previews, selected, tuning, preview.dark, seed, preview.oled);
}

void OnboardingScreenModel::setFlatArea(FlatArea area, bool on)
{
    if (!pending_) {
        return;
    }
    AppSettingsModel::Changes pendingChanges;
    // Starts from the current areas and changes one of them, because the setting is written as a
    // whole and the other areas would otherwise be lost.
    pendingChanges.flatAreas = pending_->flatAreas().with(area, on);
    changePending(pendingChanges);
}

bool OnboardingScreenModel::themeModeUsesRadioList(double width, double inset, const QList<double>& labelWidths)
{
    // The namespace prefix is needed: without it the name would resolve to this member function,
    // which would then call itself without end.
    return tarlo::themeModeUsesRadioList(width, inset, labelWidths);
}

// Passes the accent and the presets to the grid, then updates the tint function that colours its
// chips. The inputs are set in any case, while the tint needs both pending settings and the
// preview tools.
void OnboardingScreenModel::refreshAccentGrid()
{
    // Dynamic album colour plays no part here.
    grid_.setInputs({pending_ ? pending_->colorSchemeSeed() : std::nullopt, customPresets_, false});
    // Chips preview the accent their colour makes under the pending style
    // and tuning, as on the themes page; untouched, they show the colour.
    if (!pending_ || !services_.previews) {
        return;
    }
    const TarloColorStyle style = parseTarloColorStyle(pending_->colorStyle());
    const ColorTuning tuning = ColorTuning::fromSettings(*pending_);
    // The tint depends only on style and tuning, so it is replaced only when one of them differs
    // from the last pair used. Picking another accent changes neither and keeps the current
    // function.
    if (gridTintStyle_ == style && gridTintTuning_ == tuning) {
        return;
    }
    gridTintStyle_ = style;
    gridTintTuning_ = tuning;
    // The neutral style with default tuning counts as untouched, and an empty function removes the
    // tint. The remembered pair is updated before this point, so the next call sees that nothing
    // has changed.
    if (style == TarloColorStyle::neutral && tuning == ColorTuning()) {
        grid_.setTint({});
        return;
    }
    const auto scheme = services_.previews.scheme;
    // Captures copies and not this, so the function does not read the screen or the pending
    // settings when the grid calls it later. A new style or tuning therefore reaches the chips
    // only through another setTint().
    grid_.setTint([scheme, tuning, style](quint32 colour) { return scheme(tuning, true, colour, style, false).primary; });
}

// The colour becomes the accent in either case; save only decides whether it also joins the custom
// presets.
void OnboardingScreenModel::customColorPicked(qint64 value, bool save)
{
    selectAccent(QVariant(value));
    if (save) {
        saveCustomPreset(value);
    }
}

CustomColorPickerModel* OnboardingScreenModel::createColorPicker(QObject* dialog, const QColor& initial)
{
    // The engine owns it: the dialog destroys the last one when it opens again.
    return new CustomColorPickerModel(initial, dialog ? dialog : this);
}

// Describes the theme that the tuning panel previews against. oledInDark leaves out the platform's
// current state: with the system mode, oledForAuto on and a light platform, oledNow is false but
// oledInDark is true, so a dark preview can still be drawn as OLED.
ColorTuningBasis OnboardingScreenModel::tuningBasis() const
{
    if (!pending_) {
        return {};
    }
    const AppSettingsModel& p = *pending_;
    const OnboardingPreviewSelection preview = onboardingPreviewSelection(p, platformDark_);
    const ThemeMode mode = p.themeMode();
    return ColorTuningBasis{
        .seed = quint32(p.colorSchemeSeed().value_or(kNoSeedColor)),
        .style = parseTarloColorStyle(p.colorStyle()),
        .dark = preview.dark,
        .oledNow = preview.oled,
        .oledInDark = mode == ThemeMode::oled || (mode == ThemeMode::system && p.oledForAuto())};
}

// Creates the panel's model and links it both ways: its edits go to applyColorTuning(), and each
// changed() from this screen sends the pending tuning and basis back to it. Without pending
// settings it starts from the default tuning.
ColorTuningPanelModel* OnboardingScreenModel::createColorTuningPanel(QObject* panel)
{
    const ColorTuning start = pending_ ? ColorTuning::fromSettings(*pending_) : ColorTuning();
    // The callbacks live in the panel's model, whose parent may be another object than this
    // screen. The guarded pointer turns a late callback into a no-op once the screen is gone.
    const QPointer<OnboardingScreenModel> self(this);
    // One apply for both a change and a commit: the page previews through
    // the pending settings only, so there is no preview to end.
    const auto apply = [self](const ColorTuning& tuning) {
        if (self) {
            self->applyColorTuning(tuning.vividness(), tuning.lightDepth(), tuning.darkDepth(), tuning.lightTint(),
                                   tuning.darkTint(), storedName(tuning.controls()));
        }
    };
    ColorTuningPanelModel::Callbacks callbacks;
    callbacks.commit = apply;
    callbacks.preview = apply;
    auto* model = new ColorTuningPanelModel(start, tuningBasis(), std::move(callbacks), false, panel ? panel : this);
    if (services_.previews) {
        model->setPreviewTools(services_.previews);
    }
    const QPointer<ColorTuningPanelModel> made(model);
    // The model is the context object, so Qt drops the connection when the model is destroyed. The
    // tuning goes first and the basis second, both read from the same pending settings.
    connect(this, &OnboardingScreenModel::changed, model, [self, made] {
        if (self && made && self->pending_) {
            made->tuningChanged(ColorTuning::fromSettings(*self->pending_));
            made->basisChanged(self->tuningBasis());
        }
    });
    // Keeps the QML engine from garbage collecting the model when it is handed to QML. Its
    // lifetime belongs to the parent set above: the panel, or this screen if no panel was given.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

// The platform's brightness affects the previews only in the system theme mode, but the flag is
// kept in every mode so that a later switch to system starts out right.
void OnboardingScreenModel::setPlatformDark(bool dark)
{
    if (dark == platformDark_) {
        return;
    }
    platformDark_ = dark;
    emit changed();
    refreshPreviewTheme();
}

void OnboardingScreenModel::addVisitHighlights(const QSet<SetupHighlight>& pending)
{
    // Replaced on every call, while visit_ absorbs the set. The two serve different questions:
    // highlightIsNew() asks visit_, and highlightVisibility() passes this current set on.
    pendingHighlights_ = pending;
    if (visit_.absorb(pending)) {
        emit changed();
    }
}

namespace {

// Free and by value: the screen may be gone before the write ends.
QCoro::Task<void> recordHighlightSeen(SetupHighlightsService* service, SetupHighlight highlight, QString warning)
{
    // A failed write ends as a log line. No exception leaves the coroutine, so losing a "seen"
    // mark never disturbs the onboarding flow.
    try {
        co_await service->markHighlightSeen(highlight);
    } catch (...) {
        AppLogger::warning(warning + errorText(std::current_exception()));
    }
}

} // namespace

void OnboardingScreenModel::highlightVisibility(SetupHighlight highlight, double visibleFraction)
{
    // Each highlight gets one tracker, created on first use from the highlight itself and kept
    // between calls. try_emplace leaves an existing tracker alone, so whatever it has recorded so
    // far is not reset.
    HighlightedAppearanceOption& option = highlightOptions_.try_emplace(highlight, highlight).first->second;
    // The tracker is asked first, so it hears about the visibility even when there is no service
    // to record the highlight.
    if (!option.onVisibility(visibleFraction, true, pendingHighlights_) || !services_.highlights) {
        return;
    }
    // Built now because the detached write must not reach back into the tracker, which belongs to
    // this screen.
    const QString warning = option.failureWarning(QString());
    launchDetached(recordHighlightSeen(services_.highlights, highlight, warning),
                   QStringLiteral("onboarding highlight seen"));
}

bool OnboardingScreenModel::highlightIsNew(SetupHighlight highlight) const
{
    return visit_.isNew(highlight);
}

bool OnboardingScreenModel::moreAppearanceInitiallyOpen() const
{
    // Uses the highlights gathered for this visit and not the pending set, the same source that
    // highlightIsNew() uses for the marks.
    return pending_ && onboardingMoreAppearanceInitiallyOpen(visit_.visit(), *pending_);
}

// Takes untyped values from the page and converts each to the type of its setting. Enum values are
// checked for membership, switches are read as bool, and a name not listed here ends without a
// change.
void OnboardingScreenModel::setLookValue(LookValue name, const QVariant& value)
{
    AppSettingsModel::Changes changes;
    if (name == LookValue::themeMode) {
        // A value no mode has changes nothing.
        changes.themeMode = memberOfValue<ThemeMode>(value);
    } else if (name == LookValue::colorStyle) {
        // A value no member has changes nothing, here and below.
        if (const auto style = memberOfValue<TarloColorStyle>(value)) {
            changes.colorStyle = storedName(*style);
        }
    } else if (name == LookValue::oledForAuto) {
        changes.oledForAuto = value.toBool();
    } else if (name == LookValue::flatSurfaces) {
        changes.flatSurfaces = value.toBool();
    } else if (name == LookValue::flatAreas) {
        // Limited to the range, not masked: 9 becomes 7, which is the largest value, and -1
        // becomes 0. A value that is not a number converts to 0.
        changes.flatAreas = FlatAreas::fromBits(qBound(0, value.toInt(), 7));
    } else if (name == LookValue::albumArtShade) {
        changes.albumArtShade = value.toBool();
    } else if (name == LookValue::albumArtColoredShade) {
        changes.albumArtColoredShade = value.toBool();
    } else if (name == LookValue::cornerStyle) {
        changes.cornerStyle = memberOfValue<TarloCornerStyle>(value);
    } else if (name == LookValue::density) {
        changes.density = memberOfValue<TarloDensity>(value);
    } else if (name == LookValue::nowPlayingBackground) {
        changes.nowPlayingBackground = memberOfValue<NowPlayingBackground>(value);
    } else {
        return;
    }
    changePending(changes);
}

// Writes all three values together, so a control that changes one of them has to pass the other
// two as they stand.
void OnboardingScreenModel::setNightSchedule(bool enabled, int startMinutes, int endMinutes)
{
    AppSettingsModel::Changes changes;
    changes.nightScheduleEnabled = enabled;
    changes.nightScheduleStartMinutes = startMinutes;
    changes.nightScheduleEndMinutes = endMinutes;
    changePending(changes);
}

void OnboardingScreenModel::selectAccent(const QVariant& colour)
{
    AppSettingsModel::Changes changes;
    // Null means "no accent of my own" and needs the clear flag, because an unset seed in Changes
    // would leave the old colour in place.
    if (colour.isNull() || !colour.isValid()) {
        changes.clearColorSchemeSeed = true;
    } else {
        changes.colorSchemeSeed = colour.toLongLong();
    }
    changePending(changes);
}

void OnboardingScreenModel::saveCustomPreset(qint64 colour)
{
    // A colour already among the presets is not added again, so saving the same one twice keeps a
    // single chip in its old position.
    if (customPresets_.contains(colour)) {
        return;
    }
    QList<qint64> presets = customPresets_;
    presets.append(colour);
    setCustomPresets(presets);
}

// Removes the preset and, if it is the accent in use, the accent as well, so the selection does
// not point to a colour that was just deleted.
void OnboardingScreenModel::deleteCustomPreset(qint64 colour)
{
    QList<qint64> presets = customPresets_;
    presets.removeAll(colour);
    customPresets_ = presets;
    // An unset seed never equals a colour, so with no accent chosen only the list changes. The
    // list is already shortened here, so code that reacts to the settings change reads the new
    // one.
    if (pending_ && pending_->colorSchemeSeed() == colour) {
        AppSettingsModel::Changes changes;
        changes.clearColorSchemeSeed = true;
        changePending(changes);
        return;
    }
    emit changed();
}

void OnboardingScreenModel::applyColorTuning(int vividness, int lightDepth, int darkDepth, int lightTint,
                                             int darkTint, const QString& controls)
{
    // The values go through ColorTuning and are read back from it, so the settings receive what
    // that class made of them and not the raw arguments. The control colour's name likewise passes
    // through its parser before it is stored.
    const ColorTuning tuning(vividness, lightDepth, darkDepth, lightTint, darkTint,
                             parseTarloControlColor(controls));
    AppSettingsModel::Changes changes;
    changes.colorVividness = tuning.vividness();
    changes.surfaceDepthLight = tuning.lightDepth();
    changes.surfaceDepthDark = tuning.darkDepth();
    changes.surfaceTintLight = tuning.lightTint();
    changes.surfaceTintDark = tuning.darkTint();
    changes.controlColor = storedName(tuning.controls());
    changePending(changes);
}

} // namespace tarlo
