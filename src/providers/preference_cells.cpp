/*
 * Turns the stored app settings into one observable cell per layout or view preference, and adds
 * the cells that hold for the run without being stored. Free functions first normalise raw stored
 * values, so that readers get a complete page order, an allowed interval and a known navbar style.
 * The constructor registers the cells with the graph and keeps raw pointers to them. The list of
 * visible pages is derived by a binding over the page order and the per-page switches. The
 * functions for the mix mode stand apart and work on a settings snapshot.
 */
#include "providers/preference_cells.h"

#include "features/integrations/domain/integration_policy.h"
#include "features/settings/domain/app_settings.h"
#include "providers/app_graph.h"
#include "providers/settings_value_cell.h"

#include <QMetaEnum>

namespace tarlo {

namespace {

// Has to name every LibrarySection: one left out would be ignored in stored orders and never
// appended to the result. Artists must stay ahead of genres, as libraryPageOrderOf relies on it.
constexpr LibrarySection kSections[] = {LibrarySection::albums,    LibrarySection::liked, LibrarySection::artists,
                                        LibrarySection::genres,    LibrarySection::playlists,
                                        LibrarySection::radio,     LibrarySection::downloaded};

// Matches no section name, so libraryPageOrderOf skips it and it can share the stored list with
// the real entries.
const QString kHiddenDownloadedEntry = QStringLiteral("!downloaded");

} // namespace

// The text comes from the enumerator itself, so renaming an enumerator makes entries stored under
// the old name unknown.
QString librarySectionName(LibrarySection section)
{
    return QString::fromLatin1(QMetaEnum::fromType<LibrarySection>().valueToKey(static_cast<int>(section)));
}

// An unset or empty list gives the default order. With "artists", "albums" stored, the first loop
// yields artists, albums; the second appends liked, inserts genres at index 1, then appends
// playlists, radio and downloaded: artists, genres, albums, liked, playlists, radio, downloaded.
QList<LibrarySection> libraryPageOrderOf(const std::optional<QStringList>& stored)
{
    QList<LibrarySection> order;
    if (stored) {
        for (const QString& entry : *stored) {
            for (LibrarySection section : kSections) {
                // The contains test makes the first of several equal entries decide the position.
                if (entry == librarySectionName(section) && !order.contains(section)) {
                    order.append(section);
                    break;
                }
            }
        }
    }
    for (LibrarySection section : kSections) {
        if (order.contains(section)) {
            continue;
        }
        // By the time genres comes up, artists is in the list, either stored or appended a step
        // earlier in this loop, so a missing genres lands right behind it.
        const qsizetype artists = order.indexOf(LibrarySection::artists);
        if (section == LibrarySection::genres && artists >= 0) {
            order.insert(artists + 1, section);
        } else {
            order.append(section);
        }
    }
    return order;
}

// An unset list shows the page; only the explicit entry hides it.
bool showsDownloadedPage(const std::optional<QStringList>& stored)
{
    return !(stored && stored->contains(kHiddenDownloadedEntry));
}

int homeRecommendationsIntervalOf(std::optional<qint64> seconds)
{
    // The comparison runs on the 64-bit value, before the narrowing to int, so a huge number
    // cannot wrap into an allowed one. Unset or other values, such as 10, become 8.
    if (seconds && (*seconds == 3 || *seconds == 5 || *seconds == 8 || *seconds == 12)) {
        return int(*seconds);
    }
    return 8;
}

QString desktopNavbarStyleOf(const QString& stored)
{
    if (stored == QLatin1String("comfortable") || stored == QLatin1String("icons")) {
        return stored;
    }
    // Covers "compact" itself as well as an empty or unknown text.
    return QStringLiteral("compact");
}

PreferredMixMode preferredMixModeOf(const AppSettingsModel& settings, bool hasLastFmKey)
{
    // Builds the policy from the snapshot alone and leaves the decision to the other overload, so
    // both give the same answer for equal policies. Several arguments are plain flags matched by
    // position, so their order matters.
    const IntegrationPolicy policy = IntegrationPolicy::fromSettings(
        settings.disabledIntegrations(), hasLastFmKey, settings.listenBrainzScrobblingEnabled(),
        settings.listenBrainzTokenValid(), settings.externalIntegrationsEnabled(), settings.updateCheckEnabled(),
        settings.useLrclib());
    return preferredMixModeOf(settings, policy);
}

PreferredMixMode preferredMixModeOf(const AppSettingsModel& settings, const IntegrationPolicy& policy)
{
    const bool lastFmChosen = decodeDisabledIntegrations(settings.disabledIntegrations())
                                  .contains(QStringLiteral("sameVibes.source.lastfm"));
    return policy.preferredMixMode(lastFmChosen, settings.legacyInstantMixEnabled());
}

// Each settings cell gets a name, a default and a reader for the model. The defaults for navbar
// style, interval and page order equal what the normalising functions return for unset values, so
// the two agree.
PreferenceCells::PreferenceCells(AppGraph& graph)
    : graph_(graph)
{
    using M = AppSettingsModel;
    tabletMediumSidebar_ = addSettingsValueCell<bool>(graph_, "tabletMediumSidebarProvider", false,
                                        [](const M& m) { return m.tabletMediumSidebar(); });
    desktopNavbarStyle_ = addSettingsValueCell<QString>(graph_, "desktopNavbarStyleProvider", QStringLiteral("compact"),
                                          [](const M& m) { return desktopNavbarStyleOf(m.desktopNavbarStyle()); });
    desktopNavbarAutohide_ = addSettingsValueCell<bool>(
        graph_, "desktopNavbarAutohideProvider", false, [](const M& m) { return m.desktopNavbarAutohide(); });
    homeSectionOrder_ = addSettingsValueCell<std::optional<QStringList>>(
        graph_, "homeSectionOrderProvider", std::nullopt, [](const M& m) { return m.homeSectionOrder(); });
    homeSectionsHidden_ = addSettingsValueCell<std::optional<QStringList>>(
        graph_, "homeSectionsHiddenProvider", std::nullopt, [](const M& m) { return m.homeSectionsHidden(); });
    homeRecommendationsInterval_ = addSettingsValueCell<int>(graph_, "homeRecommendationsIntervalProvider", 8,
        [](const M& m) { return homeRecommendationsIntervalOf(m.homeRecommendationsIntervalSeconds()); });
    homeRecommendationsAutoAdvance_ = addSettingsValueCell<bool>(graph_, "homeRecommendationsAutoAdvanceProvider",
        false, [](const M& m) { return m.homeRecommendationsAutoAdvance(); });
    // The slots are indexed by the enum's value. Each of the seven must be filled, because
    // showPage() and the binding below dereference them unchecked.
    showPage_[int(LibrarySection::albums)] = addSettingsValueCell<bool>(
        graph_, "showAlbumsPageProvider", true, [](const M& m) { return m.showAlbumsPage(); });
    showPage_[int(LibrarySection::liked)] = addSettingsValueCell<bool>(
        graph_, "showLikedPageProvider", true, [](const M& m) { return m.showLikedPage(); });
    showPage_[int(LibrarySection::artists)] = addSettingsValueCell<bool>(
        graph_, "showArtistsPageProvider", true, [](const M& m) { return m.showArtistsPage(); });
    showPage_[int(LibrarySection::genres)] = addSettingsValueCell<bool>(
        graph_, "showGenresPageProvider", true, [](const M& m) { return m.showGenresPage(); });
    showPage_[int(LibrarySection::playlists)] = addSettingsValueCell<bool>(
        graph_, "showPlaylistsPageProvider", true, [](const M& m) { return m.showPlaylistsPage(); });
    showPage_[int(LibrarySection::radio)] = addSettingsValueCell<bool>(
        graph_, "showRadioPageProvider", true, [](const M& m) { return m.showRadioPage(); });
    // This switch has no flag of its own; it is read from the same stored list as the page order,
    // so a change to that list can move both cells.
    showPage_[int(LibrarySection::downloaded)] = addSettingsValueCell<bool>(graph_, "showDownloadedPageProvider", true,
        [](const M& m) { return showsDownloadedPage(m.libraryPageOrder()); });
    artistViewMode_ = addSettingsValueCell<ArtistViewMode>(
        graph_, "artistViewModeProvider", ArtistViewMode::grid, [](const M& m) { return m.artistViewMode(); });
    albumQueueEnabled_ = addSettingsValueCell<bool>(
        graph_, "albumQueueEnabledProvider", true, [](const M& m) { return m.albumQueueEnabled(); });
    likedQueueEnabled_ = addSettingsValueCell<bool>(
        graph_, "likedQueueEnabledProvider", true, [](const M& m) { return m.likedQueueEnabled(); });
    libraryPageOrder_ = addSettingsValueCell<QList<LibrarySection>>(graph_, "libraryPageOrderProvider",
        libraryPageOrderOf(std::nullopt), [](const M& m) { return libraryPageOrderOf(m.libraryPageOrder()); });

    visibleLibrarySections_ = graph_.add(
        std::make_unique<ValueCell<QList<LibrarySection>>>(QStringLiteral("visibleLibrarySectionsProvider")));
    // Set after libraryPageOrder_ and showPage_ are filled, since it dereferences them. Reading
    // through bindable() registers each value as a dependency, so a change of order or of a switch
    // re-evaluates the list. With liked switched off, the default order gives albums, artists,
    // genres and so on; with all switched off the list is empty. The binding captures this object,
    // which must live as long as it can run.
    visibleLibrarySections_->setBinding([this] {
        QList<LibrarySection> visible;
        for (LibrarySection section : libraryPageOrder_->bindable().value()) {
            if (showPage_[int(section)]->bindable().value()) {
                visible.append(section);
            }
        }
        return visible;
    });
    // From here on the cells have no settings reader, so changes to them are not taken from or
    // written to the settings here.
    librarySection_ = graph_.add(
        std::make_unique<ValueCell<LibrarySection>>(QStringLiteral("librarySectionProvider"), LibrarySection::albums));
    homeLikedOnlyFilter_ =
        graph_.add(std::make_unique<ValueCell<bool>>(QStringLiteral("homeLikedOnlyFilterProvider"), false));
    downloadedOnlyFilter_ =
        graph_.add(std::make_unique<ValueCell<bool>>(QStringLiteral("downloadedOnlyFilterProvider"), false));
    libraryTypeFilterDiagnostics_ = graph_.add(std::make_unique<ValueCell<std::optional<QString>>>(
        QStringLiteral("libraryTypeFilterDiagnosticsProvider")));
    libraryScrollDiagnostics_ = graph_.add(std::make_unique<ValueCell<std::optional<LibraryScrollDiagnosticsRequest>>>(
        QStringLiteral("libraryScrollDiagnosticsProvider")));
}

} // namespace tarlo
