/*
 * Works out which newly introduced options are still announced to the user. Small tables give a
 * highlight its release, its page and whether it stands alone, and the enum's declaration order
 * sets the order of the results. pendingSetupHighlightsFor joins the announced release's set with
 * the standalone highlights and drops those already seen; the card's visibility builds on that
 * list. hasNewSetupOptions takes such a list and narrows it by page and current settings. No state
 * is kept here, so the caller supplies the version and the seen records.
 */
#include "features/settings/domain/setup_highlights.h"

#include "utils/semver.h"

#include <QMetaEnum>

#include <algorithm>

namespace tarlo {

QString setupHighlightName(SetupHighlight highlight)
{
    // The text is the enumerator's own name from Qt's meta-object. Renaming an enumerator
    // therefore changes its seen key too, except for albumArtShade, whose key is fixed below.
    return QString::fromLatin1(QMetaEnum::fromType<SetupHighlight>().valueToKey(int(highlight)));
}

QString setupHighlightSeenKey(SetupHighlight highlight)
{
    return highlight == SetupHighlight::albumArtShade ? QStringLiteral("albumArtColoredShade")
                                                      : setupHighlightName(highlight);
}

QString setupHighlightRelease(SetupHighlight highlight)
{
    switch (highlight) {
    case SetupHighlight::loudnessPresets:
        return QStringLiteral("1.5.3");
    case SetupHighlight::genresPage:
        return QStringLiteral("1.5.2");
    // A highlight without a case counts as 1.5.0, so an enumerator added for another release needs
    // its own case.
    default:
        return QStringLiteral("1.5.0");
    }
}

bool setupHighlightStandalone(SetupHighlight highlight)
{
    return highlight == SetupHighlight::genresPage || highlight == SetupHighlight::loudnessPresets;
}

SetupHighlightPage setupHighlightPage(SetupHighlight highlight)
{
    switch (highlight) {
    case SetupHighlight::genresPage:
        return SetupHighlightPage::interface;
    case SetupHighlight::loudnessPresets:
        return SetupHighlightPage::playback;
    default:
        return SetupHighlightPage::themes;
    }
}

QList<SetupHighlight> allSetupHighlights()
{
    QList<SetupHighlight> all;
    const QMetaEnum meta = QMetaEnum::fromType<SetupHighlight>();
    for (int i = 0; i < meta.keyCount(); ++i) {
        all.append(SetupHighlight(meta.value(i)));
    }
    return all;
}

namespace {

bool expired(const SemanticVersion& app, const SemanticVersion& release)
{
    // The patch number plays no part. For release 1.5.3, application 1.6.9 is still in time (6 > 6
    // fails) and 1.7.0 is past it (7 > 6). The lookups below also rule out releases newer than the
    // application.
    return app.major > release.major || app.minor > release.minor + 1;
}

// At least `other` when both parse; a text that does not parse counts as absent.
bool atLeast(const std::optional<QString>& text, const SemanticVersion& other)
{
    const std::optional<SemanticVersion> version = parseSemver(text);
    return version && compareSemver(*version, other) >= 0;
}

} // namespace

bool isReleaseExpired(const QString& appVersion, const QString& release)
{
    const auto app = parseSemver(appVersion);
    const auto rel = parseSemver(release);
    // If either text does not parse, the answer is false, the same as not expired.
    return app && rel && expired(*app, *rel);
}

std::optional<QString> whatsNewReleaseFor(const QString& appVersion)
{
    const std::optional<SemanticVersion> app = parseSemver(appVersion);
    if (!app) {
        return std::nullopt;
    }
    // Keeps the newest release that is not newer than the application. The non-standalone
    // highlights all carry 1.5.0, so 1.4.9 finds none, 1.6.2 gives "1.5.0", and 1.7.0 finds it but
    // drops it as expired.
    std::optional<SemanticVersion> kept;
    QString keptText;
    for (SetupHighlight highlight : allSetupHighlights()) {
        if (setupHighlightStandalone(highlight)) {
            continue;
        }
        const QString text = setupHighlightRelease(highlight);
        const std::optional<SemanticVersion> release = parseSemver(text);
        if (!release || compareSemver(*release, *app) > 0) {
            continue;
        }
        if (!kept || compareSemver(*release, *kept) > 0) {
            kept = release;
            keptText = text;
        }
    }
    // Testing the newest match is enough: when it has expired, the older ones have too.
    if (!kept || expired(*app, *kept)) {
        return std::nullopt;
    }
    return keptText;
}

QList<SetupHighlight> releaseHighlightsOf(const QString& release)
{
    QList<SetupHighlight> out;
    for (SetupHighlight highlight : allSetupHighlights()) {
        // Releases are compared as text, so the argument must be spelled as in the table; "1.5"
        // would match nothing.
        if (!setupHighlightStandalone(highlight) && setupHighlightRelease(highlight) == release) {
            out.append(highlight);
        }
    }
    return out;
}

QList<SetupHighlight> standaloneHighlightsFor(const QString& appVersion)
{
    QList<SetupHighlight> out;
    const std::optional<SemanticVersion> app = parseSemver(appVersion);
    if (!app) {
        return out;
    }
    for (SetupHighlight highlight : allSetupHighlights()) {
        const std::optional<SemanticVersion> release = parseSemver(setupHighlightRelease(highlight));
        // Each highlight is judged by its own release: 1.5.2 gives genresPage alone, 1.6.0 gives
        // both, 1.7.0 neither.
        if (setupHighlightStandalone(highlight) && release && compareSemver(*release, *app) <= 0
            && !expired(*app, *release)) {
            out.append(highlight);
        }
    }
    return out;
}

QList<SetupHighlight> pendingSetupHighlightsFor(const SetupHighlightInputs& inputs)
{
    QList<SetupHighlight> pending;
    // Comparing the optional with false also stops on an unknown state: only a known "not
    // required" goes on.
    if (!inputs.settingsAvailable || !inputs.appVersion || inputs.onboardingRequired != false) {
        return pending;
    }
    QList<SetupHighlight> candidates;
    const std::optional<QString> release = whatsNewReleaseFor(*inputs.appVersion);
    // The dereference relies on whatsNewReleaseFor returning only text that parsed. A seen release
    // at or above this one skips the whole set, but the standalone highlights are still
    // considered.
    if (release && !atLeast(inputs.seenRelease, *parseSemver(*release))) {
        candidates = releaseHighlightsOf(*release);
    }
    candidates.append(standaloneHighlightsFor(*inputs.appVersion));
    for (SetupHighlight highlight : candidates) {
        if (!inputs.seen.contains(setupHighlightSeenKey(highlight)) && !pending.contains(highlight)) {
            pending.append(highlight);
        }
    }
    return pending;
}

bool setupHighlightsCardVisible(const SetupHighlightInputs& inputs)
{
    const std::optional<QString> release = inputs.appVersion ? whatsNewReleaseFor(*inputs.appVersion) : std::nullopt;
    if (!release) {
        return false;
    }
    const QList<SetupHighlight> pending = pendingSetupHighlightsFor(inputs);
    // all_of is true for an empty list, so this hides the card both when nothing is pending and
    // when only standalone highlights are.
    if (std::all_of(pending.begin(), pending.end(), setupHighlightStandalone)) {
        return false;
    }
    // Dismissal holds for this release and older ones; a later release brings the card back.
    return !atLeast(inputs.cardDismissedRelease, *parseSemver(*release));
}

bool hasNewSetupOptions(const QList<SetupHighlight>& pending, const SetupHighlightBadgeContext& context,
                        bool includeStandalone, std::optional<SetupHighlightPage> page)
{
    return std::any_of(pending.begin(), pending.end(), [&](SetupHighlight highlight) {
        if (setupHighlightStandalone(highlight) && !includeStandalone) {
            return false;
        }
        if (page && setupHighlightPage(highlight) != *page) {
            return false;
        }
        // These highlights raise the badge only while the related setting makes them relevant. The
        // list is not changed, so they stay pending meanwhile.
        switch (highlight) {
        case SetupHighlight::oledForAuto:
            return context.themeMode == ThemeMode::system;
        case SetupHighlight::flatAreas:
            return context.flatSurfaces;
        case SetupHighlight::loudnessPresets:
            return context.replayGainMode != ReplayGainMode::off;
        default:
            return true;
        }
    });
}

} // namespace tarlo
