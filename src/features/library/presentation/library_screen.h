#pragma once

#include "common/required_hook.h"
#include "providers/preference_cells.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace tarlo {

QString librarySectionLabel(LibrarySection section);

// The library screen's frame: which pages show as tabs, the selected page
// kept in step with the shell's cell and the "/library" location, the
// scroll-to-top answer and the downloaded-only mirror. Writes that arise
// while the view builds wait for the next turn of the event loop.
class LibraryScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList sections READ sectionNames NOTIFY sectionsChanged)
    Q_PROPERTY(QStringList labels READ labels NOTIFY sectionsChanged)
    Q_PROPERTY(bool hasPages READ hasPages NOTIFY sectionsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString currentSection READ currentSectionName NOTIFY currentIndexChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentIndexChanged)
    Q_PROPERTY(bool swipeEnabled READ swipeEnabled NOTIFY swipeEnabledChanged)
    Q_PROPERTY(bool downloadedOnly READ downloadedOnly NOTIFY downloadedOnlyChanged)
    Q_PROPERTY(QString typeFilterText READ typeFilterText WRITE setTypeFilterText NOTIFY queriesChanged)
public:
    struct Cells {
        ValueCell<QList<LibrarySection>>& visibleSections;
        ValueCell<LibrarySection>& selectedSection;
        ValueCell<bool>& downloadedOnlyFilter;
    };
    struct Hooks {
        // The router's current location, and the move to a page's location.
        RequiredHook<QString()> currentLocation;
        RequiredHook<void(const QString& sectionName)> goToSection;
        int scrollToTopRequest = 0;
    };
    enum class Rail { artists, albumYears, genres };
    Q_ENUM(Rail)

    LibraryScreen(Cells cells, Hooks hooks, QObject* parent = nullptr);

    QList<LibrarySection> sections() const { return sections_; }
    QStringList sectionNames() const;
    QStringList labels() const;
    bool hasPages() const { return !sections_.isEmpty(); }
    // The tab shown; -1 without pages.
    int currentIndex() const { return currentIndex_; }
    std::optional<LibrarySection> currentSection() const;
    QString currentSectionName() const;
    QString title() const;
    bool swipeEnabled() const { return !railDragging_[0] && !railDragging_[1] && !railDragging_[2]; }
    bool downloadedOnly() const { return downloadedOnly_; }

    // The listener moved the tabs.
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void setRailDragging(Rail rail, bool dragging);
    // The shell's scroll-to-top counter; only a change of it matters.
    Q_INVOKABLE void onScrollToTopRequest(int value);
    // The pages' "Downloaded" chips; writes the cell only on a change.
    Q_INVOKABLE void updateDownloadedOnly(bool on);

    // ---- filters shared by the pages ----
    enum class Field { albums, artists, liked };
    Q_ENUM(Field)
    QString typeFilterText() const { return typeFilterText_; }
    // The screen's typed text (type-to-filter); it overrides the fields.
    void setTypeFilterText(const QString& text);
    Q_INVOKABLE void setFieldText(Field field, const QString& text);
    QString fieldText(Field field) const { return fieldTexts_[int(field)]; }
    // The typed text when it filters anything, else the field's; trimmed.
    Q_INVOKABLE QString effectiveQuery(Field field) const;
    QString typedQuery() const;
    bool artistsLikedOnly() const { return artistsLikedOnly_; }
    Q_INVOKABLE void setArtistsLikedOnly(bool on);
    // "Show All" is offered while any of the filters it clears is on.
    struct ShowAll {
        bool albumsText = false;
        bool artistsText = false;
        bool likedOnly = false;
    };
    bool showAllAvailable(ShowAll includes) const;
    void showAll(ShowAll includes);

    // ---- scroll diagnostics ----
    // The Albums grid and the Liked list say when their scroll view is up.
    Q_INVOKABLE void setScrollViewMounted(tarlo::library_section_enums::LibrarySection section, bool mounted);
    // Answers a request: it runs on the shown page's scroll view, which
    // must be the Albums or Liked one and mounted.
    void answerScrollDiagnostics(const LibraryScrollDiagnosticsRequest& request) const;

signals:
    void sectionsChanged();
    void currentIndexChanged();
    void swipeEnabledChanged();
    void downloadedOnlyChanged();
    // The page should go back to its start (after the frame).
    void scrollPageToTop(const QString& sectionName);
    void queriesChanged();
    void artistsLikedOnlyChanged();

private:
    void reconcile();
    void queueSectionSelection(LibrarySection section);
    void syncLibraryLocation(LibrarySection section);

    Cells cells_;
    Hooks hooks_;
    QList<LibrarySection> sections_;
    int currentIndex_ = -1;
    std::optional<LibrarySection> pendingSection_;
    int lastScrollToTopRequest_ = 0;
    bool downloadedOnly_ = false;
    bool railDragging_[3] = {false, false, false};
    QString typeFilterText_;
    QString fieldTexts_[3];
    bool artistsLikedOnly_ = false;
    QSet<LibrarySection> mountedScrollViews_;
};

} // namespace tarlo
