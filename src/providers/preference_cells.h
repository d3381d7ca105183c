#pragma once

#include "features/integrations/domain/integration_feature.h"
#include "features/settings/domain/settings_enums.h"
#include "common/value_cell.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarlo {

class AppGraph;
class AppSettingsModel;
struct IntegrationPolicy;

namespace library_section_enums {
Q_NAMESPACE
// The library's pages, in their default order; each is stored by its name.
enum class LibrarySection { albums, liked, artists, genres, playlists, radio, downloaded };
Q_ENUM_NS(LibrarySection)
} // namespace library_section_enums

using library_section_enums::LibrarySection;

QString librarySectionName(LibrarySection section);
// Every section once: the stored ones in their order (unknown and repeated
// entries skipped), then the rest in declaration order, genres placed right
// after artists.
QList<LibrarySection> libraryPageOrderOf(const std::optional<QStringList>& stored);
// The Downloaded page is hidden by the "!downloaded" entry of the order.
bool showsDownloadedPage(const std::optional<QStringList>& stored);
int homeRecommendationsIntervalOf(std::optional<qint64> seconds);
QString desktopNavbarStyleOf(const QString& stored);
// The mix to start for a settings snapshot.
PreferredMixMode preferredMixModeOf(const AppSettingsModel& settings, bool hasLastFmKey);
// The same under a given policy (the live one, with any choice held closed).
PreferredMixMode preferredMixModeOf(const AppSettingsModel& settings, const IntegrationPolicy& policy);

// A request to the library's scroll diagnostics: which one it is, and
// where its outcome goes (none when it ran, else the error's text).
struct LibraryScrollDiagnosticsRequest {
    qint64 serial = 0;
    std::function<void(const std::optional<QString>& error)> finish;
    bool operator==(const LibraryScrollDiagnosticsRequest& other) const { return serial == other.serial; }
};

// Single layout and view preferences of the shell and the screens.
class PreferenceCells {
public:
    static constexpr int kAlbumPageSize = 60;

    explicit PreferenceCells(AppGraph& graph);

    ValueCell<bool>& tabletMediumSidebar() { return *tabletMediumSidebar_; }
    ValueCell<QString>& desktopNavbarStyle() { return *desktopNavbarStyle_; }
    ValueCell<bool>& desktopNavbarAutohide() { return *desktopNavbarAutohide_; }
    ValueCell<std::optional<QStringList>>& homeSectionOrder() { return *homeSectionOrder_; }
    ValueCell<std::optional<QStringList>>& homeSectionsHidden() { return *homeSectionsHidden_; }
    ValueCell<int>& homeRecommendationsInterval() { return *homeRecommendationsInterval_; }
    ValueCell<bool>& homeRecommendationsAutoAdvance() { return *homeRecommendationsAutoAdvance_; }
    ValueCell<bool>& showPage(LibrarySection section) { return *showPage_[int(section)]; }
    ValueCell<ArtistViewMode>& artistViewMode() { return *artistViewMode_; }
    ValueCell<bool>& albumQueueEnabled() { return *albumQueueEnabled_; }
    ValueCell<bool>& likedQueueEnabled() { return *likedQueueEnabled_; }
    ValueCell<QList<LibrarySection>>& libraryPageOrder() { return *libraryPageOrder_; }
    ValueCell<QList<LibrarySection>>& visibleLibrarySections() { return *visibleLibrarySections_; }
    // Not stored: they hold for the run, across navigation.
    ValueCell<bool>& homeLikedOnlyFilter() { return *homeLikedOnlyFilter_; }
    ValueCell<bool>& downloadedOnlyFilter() { return *downloadedOnlyFilter_; }
    // The library page shown last (albums at first); it outlives the shell.
    ValueCell<LibrarySection>& librarySection() { return *librarySection_; }
    // Diagnostics entry points of the library screen: a text it takes as
    // typed (an empty one clears the typed filter), and scroll requests.
    ValueCell<std::optional<QString>>& libraryTypeFilterDiagnostics() { return *libraryTypeFilterDiagnostics_; }
    ValueCell<std::optional<LibraryScrollDiagnosticsRequest>>& libraryScrollDiagnostics()
    {
        return *libraryScrollDiagnostics_;
    }
    int albumPageSize() const { return kAlbumPageSize; }

private:

    AppGraph& graph_;
    ValueCell<bool>* tabletMediumSidebar_ = nullptr;
    ValueCell<QString>* desktopNavbarStyle_ = nullptr;
    ValueCell<bool>* desktopNavbarAutohide_ = nullptr;
    ValueCell<std::optional<QStringList>>* homeSectionOrder_ = nullptr;
    ValueCell<std::optional<QStringList>>* homeSectionsHidden_ = nullptr;
    ValueCell<int>* homeRecommendationsInterval_ = nullptr;
    ValueCell<bool>* homeRecommendationsAutoAdvance_ = nullptr;
    ValueCell<bool>* showPage_[7] = {};
    ValueCell<ArtistViewMode>* artistViewMode_ = nullptr;
    ValueCell<bool>* albumQueueEnabled_ = nullptr;
    ValueCell<bool>* likedQueueEnabled_ = nullptr;
    ValueCell<QList<LibrarySection>>* libraryPageOrder_ = nullptr;
    ValueCell<QList<LibrarySection>>* visibleLibrarySections_ = nullptr;
    ValueCell<bool>* homeLikedOnlyFilter_ = nullptr;
    ValueCell<bool>* downloadedOnlyFilter_ = nullptr;
    ValueCell<LibrarySection>* librarySection_ = nullptr;
    ValueCell<std::optional<QString>>* libraryTypeFilterDiagnostics_ = nullptr;
    ValueCell<std::optional<LibraryScrollDiagnosticsRequest>>* libraryScrollDiagnostics_ = nullptr;
};

} // namespace tarlo
