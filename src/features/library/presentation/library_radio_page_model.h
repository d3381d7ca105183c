#pragma once

#include "common/required_hook.h"
#include "features/library/presentation/library_radio_page.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/async_value.h"
#include "providers/radio_menu_view_model.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tarlo {

class LibraryCells;
class PlaybackStateCells;

// One station card of the Radio page.
struct RadioStationCard {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    // The station playing now.
    Q_PROPERTY(bool current MEMBER current CONSTANT FINAL)
    Q_PROPERTY(bool isLocal MEMBER isLocal CONSTANT FINAL)

public:
    QString id;
    QString name;
    QString subtitle;
    bool current = false;
    bool isLocal = false;
    bool operator==(const RadioStationCard&) const = default;
};

// View-model of the Radio page: the stations on this device and on the
// server, filtered by the typed text, the play and stop of a station, the
// station menu with its delete confirmation, and the station editor.
class LibraryRadioPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<tarlo::RadioStationCard> deviceStations READ deviceStations NOTIFY contentChanged)
    Q_PROPERTY(QList<tarlo::RadioStationCard> serverStations READ serverStations NOTIFY contentChanged)
    Q_PROPERTY(QString serverTitle READ serverTitle NOTIFY contentChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY contentChanged)
    Q_PROPERTY(bool fullPageError READ fullPageError NOTIFY contentChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
    Q_PROPERTY(tarlo::radio_page_enums::RadioEmptyKind emptyKind READ emptyKind NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY contentChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY contentChanged)
    Q_PROPERTY(bool serverActions READ serverActions NOTIFY contentChanged)
    Q_PROPERTY(tarlo::RadioStationMenuViewModel* menu READ menu CONSTANT)
    Q_PROPERTY(QList<tarlo::RadioStationMenuEntry> menuEntries READ menuEntries NOTIFY menuChanged)
    Q_PROPERTY(QObject* editor READ editor NOTIFY editorChanged)
public:
    struct Deps {
        LibraryCells& library;
        AsyncCell<bool>& serverUserIsAdmin;
        PlaybackStateCells& playbackState;
        // The station actions, made when a station is first changed.
        RequiredHook<RadioStationActions&()> radioStationActions;
        CollectionPlaybackDeps playback;
    };
    struct Hooks {
        RequiredHook<void(const QString& message)> notifyError;
        RequiredHook<void(const QString& message)> notifyInfo;
        // The desktop shows popup menus at the pointer.
        RequiredHook<bool()> usesPointerMenus;
    };

    LibraryRadioPageModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~LibraryRadioPageModel() override;

    QList<RadioStationCard> deviceStations() const;
    QList<RadioStationCard> serverStations() const;
    QString serverTitle() const { return sections_.serverTitle; }
    QString loadError() const { return fullPageError() ? QString() : sections_.loadError.value_or(QString()); }
    bool fullPageError() const;
    QString errorText() const { return sections_.loadError.value_or(QString()); }
    RadioEmptyKind emptyKind() const { return sections_.empty; }
    QString emptyTitle() const { return sections_.emptyTitle; }
    QString emptyMessage() const { return sections_.emptyMessage; }
    QString emptyIcon() const { return sections_.emptyIcon; }
    bool serverActions() const;
    RadioStationMenuViewModel* menu() { return &menu_; }
    QList<RadioStationMenuEntry> menuEntries() const { return menu_.menuEntries(); }
    QObject* editor() const { return editor_; }
    const RadioSections& sections() const { return sections_; }

    void setQuery(const QString& query);

    // The page was shown: the server's stations are read again once.
    Q_INVOKABLE void pageShown();
    // Reads the server's stations again; completes once that read ended.
    QCoro::Task<void> refreshStations();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggle(const QString& stationId);
    // A card's long press or secondary click; no anchor opens a sheet.
    Q_INVOKABLE void openActions(const QString& stationId, bool isLocal, double x, double y, bool anchored);
    // Opens the editor for a new station (empty id) or a known one.
    Q_INVOKABLE void openEditor(const QString& stationId, bool isLocal);
    Q_INVOKABLE void closeEditor();

signals:
    void contentChanged();
    void menuChanged();
    void editorChanged();

private:
    void rebuild();
    std::optional<InternetRadioStation> stationById(const QString& id, bool* isLocal = nullptr) const;

    Deps deps_;
    Hooks hooks_;
    RadioStationMenuViewModel menu_;
    RadioSections sections_;
    QString query_;
    QPointer<RadioStationEditor> editor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
