#pragma once

#include "features/settings/presentation/setup_highlight_tags.h"
#include "providers/preference_cells.h"

#include <QObject>
#include <QTimer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

#include <memory>
#include <optional>

namespace tarlo {

class AppSettingsCell;
class HomeSectionRules;
class AppearanceCells;
class SetupHighlightCells;
class TarloDatabase;
class TrackedTasks;

// The stored form of the library page order: the names in order, then
// "!downloaded" when the Downloaded page is hidden, as JSON.
QString encodeLibraryPageOrder(const QList<LibrarySection>& order, bool hideDownloaded);
// The hidden home sections after a visibility change, and whether the
// shown order must be saved with them: a section hidden by default that
// the saved order never named would otherwise still count as hidden.
struct HomeSectionVisibilityWrite {
    QStringList hidden;
    std::optional<QStringList> order;
    bool operator==(const HomeSectionVisibilityWrite&) const = default;
};
HomeSectionVisibilityWrite homeSectionVisibilityWrite(const HomeSectionRules& rules, const QStringList& shownOrder,
                                                      const QStringList& hidden,
                                                      const std::optional<QStringList>& savedOrder, const QString& id,
                                                      bool visible);

// One row of the home section or library page order: the section's id or
// the page's name, and how the row shows.
struct InterfaceOrderRow {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString description MEMBER description CONSTANT FINAL)
    Q_PROPERTY(bool visible MEMBER visible CONSTANT FINAL)
    Q_PROPERTY(bool highlighted MEMBER highlighted CONSTANT FINAL)
    Q_PROPERTY(bool isNew MEMBER isNew CONSTANT FINAL)

public:
    QString key;
    QString title;
    QString description;
    bool visible = false;
    bool highlighted = false;
    bool isNew = false;
    bool operator==(const InterfaceOrderRow&) const = default;
};

// The "Home & Library" page. Every control writes one column; the page
// redraws from the settings stream once the write is stored.
class InterfaceSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool keepTitleVersionVisible READ keepTitleVersionVisible NOTIFY changed)
    Q_PROPERTY(bool autoAdvance READ autoAdvance NOTIFY changed)
    Q_PROPERTY(int intervalSeconds READ intervalSeconds NOTIFY changed)
    Q_PROPERTY(QList<tarlo::InterfaceOrderRow> homeSections READ homeSections NOTIFY changed)
    Q_PROPERTY(QList<tarlo::InterfaceOrderRow> libraryPages READ libraryPages NOTIFY changed)
    Q_PROPERTY(QString navbarStyle READ navbarStyle NOTIFY changed)
    Q_PROPERTY(bool tabletMediumSidebar READ tabletMediumSidebar NOTIFY changed)
    Q_PROPERTY(bool pageVisibilityNew READ pageVisibilityNew NOTIFY changed)
    Q_PROPERTY(bool highlightGenres READ highlightGenres NOTIFY changed)
    Q_PROPERTY(bool focusLibraryPages READ focusLibraryPages CONSTANT)
    Q_PROPERTY(bool showLanguage READ showLanguage CONSTANT)
    Q_PROPERTY(QString localeText READ localeText NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kHighlightDuration{2500};

    struct Inputs {
        bool focusLibraryPages = false;
        // The build flag; off unless the build sets it.
        bool showLanguage = false;
    };

    struct Deps {
        TarloDatabase& database;
        PreferenceCells& preferences;
        AppearanceCells& appearance;
        AppSettingsCell& settings;
        ValueCell<std::optional<QString>>& appLocale;
        SetupHighlightCells& setupHighlights;
        // The home screen's reading of the saved section order and hidden set.
        const HomeSectionRules& homeSectionRules;
        // Writes that may outlive the page; the exit awaits them.
        TrackedTasks& settingsWrites;
    };

    InterfaceSettingsViewModel(Deps deps, Inputs inputs, QObject* parent = nullptr);
    ~InterfaceSettingsViewModel() override;

    bool keepTitleVersionVisible() const;
    bool autoAdvance() const;
    int intervalSeconds() const;
    // Keyed by the section id, in the shown order.
    QList<InterfaceOrderRow> homeSections() const;
    // Keyed by the page name, in the page order.
    QList<InterfaceOrderRow> libraryPages() const;
    QString navbarStyle() const;
    bool tabletMediumSidebar() const;
    bool pageVisibilityNew() const { return visit_.isNew(SetupHighlight::genresPage); }
    bool highlightGenres() const { return highlight_; }
    bool focusLibraryPages() const { return inputs_.focusLibraryPages; }
    bool showLanguage() const { return inputs_.showLanguage; }
    QString localeText() const;
    QStringList shownHomeOrder() const;
    QStringList hiddenHomeSections() const;

    Q_INVOKABLE void setKeepTitleVersionVisible(bool on);
    Q_INVOKABLE void setAutoAdvance(bool on);
    Q_INVOKABLE void setIntervalSeconds(int seconds);
    Q_INVOKABLE void reorderHomeSections(const QStringList& order);
    // A dropped row: the row moves at once in the shown order (the new
    // index counted after the removal), then the whole order is stored.
    // Shown until the stored order comes back; a failed write shows the
    // stored order again and an error notice.
    Q_INVOKABLE void moveHomeSection(int from, int to);
    Q_INVOKABLE void moveLibraryPage(int from, int to);
    Q_INVOKABLE void setHomeSectionVisible(const QString& id, bool visible);
    Q_INVOKABLE void setLibraryPageVisible(const QString& name, bool visible);
    Q_INVOKABLE void setNavbarStyle(const QString& style);
    Q_INVOKABLE void setTabletMediumSidebar(bool on);
    // The page scrolled to "Page Visibility": Genres is highlighted for a
    // moment.
    Q_INVOKABLE void focusScrollDone();
    // The Genres page tag's detector reports.
    Q_INVOKABLE void pageVisibilityVisible(double fraction);
    bool highlightTimerActive() const;

signals:
    void changed();
    // level: "error" (an order or visibility write that failed).
    void noticeRequested(const QString& message, const QString& level);

private:
    void write(std::function<QCoro::Task<void>()> work, const QString& what);
    // As write(); on failure the local orders are dropped and the error
    // notice shown, then the failure goes on to be logged.
    void writeShown(std::function<QCoro::Task<void>()> work, const QString& what);
    QList<LibrarySection> shownPageOrder() const;
    void storeLibraryPageOrder(const QList<LibrarySection>& order);
    void absorbPending();

    Deps deps_;
    Inputs inputs_;
    AppearanceVisitScope visit_;
    HighlightedAppearanceOption genresOption_{SetupHighlight::genresPage};
    bool highlight_ = false;
    std::unique_ptr<QTimer> highlightTimer_;
    // The orders dropped rows put on screen until the stored ones follow.
    std::optional<QStringList> localHomeOrder_;
    std::optional<QList<LibrarySection>> localPageOrder_;
    // The stored orders last seen, to tell a new one from a repeat.
    std::optional<QStringList> storedHomeOrder_;
    QList<LibrarySection> storedPageOrder_;
};

} // namespace tarlo
