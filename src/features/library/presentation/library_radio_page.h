#pragma once

#include "api/models/browse_models.h"
#include "features/library/data/radio_station_actions.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace tarlo {

// ---- radio page ----

QString radioLoadErrorText(const std::exception_ptr& error);
// Columns of a station section: one below 600, else as many 292 steps
// (tile 280 and spacing 12) as fit.
int radioSectionColumns(double contentWidth);
// The line under a station's name: "Now Playing", else the stream's host
// (none when it has none).
std::optional<QString> radioStationSubtitle(const InternetRadioStation& station, bool current);
QList<InternetRadioStation> filterRadioStations(const QList<InternetRadioStation>& stations, const QString& query);

namespace radio_page_enums {
Q_NAMESPACE
// Why the station lists show nothing.
enum class RadioEmptyKind { none, loading, noMatches, noStations };
Q_ENUM_NS(RadioEmptyKind)
} // namespace radio_page_enums
using radio_page_enums::RadioEmptyKind;

// What the page shows for its two lists.
struct RadioSections {
    QList<InternetRadioStation> device;
    QList<InternetRadioStation> server;
    // The server section's title: "On Your Server" when this device holds
    // stations, else untitled.
    QString serverTitle;
    std::optional<QString> loadError;
    using Empty = RadioEmptyKind;
    Empty empty = Empty::none;
    QString emptyTitle;
    QString emptyMessage;
    QString emptyIcon;
};
// serverStations none: the server list has not arrived.
RadioSections buildRadioSections(const QList<InternetRadioStation>& deviceStations,
                                 const std::optional<QList<InternetRadioStation>>& serverStations,
                                 const QString& query, std::optional<QString> loadError = std::nullopt);

// ---- station editor ----

// The editor dialog's state. Saving goes through the station actions,
// which check and trim what was typed; a field error lands under its field.
class RadioStationEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString streamUrl READ streamUrl WRITE setStreamUrl NOTIFY changed)
    Q_PROPERTY(QString homepage READ homepage WRITE setHomepage NOTIFY changed)
    Q_PROPERTY(bool serverSaveAvailable READ serverSaveAvailable CONSTANT)
    Q_PROPERTY(bool saveOnServer READ saveOnServer WRITE setSaveOnServer NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString streamUrlError READ streamUrlError NOTIFY changed)
    Q_PROPERTY(QString homepageError READ homepageError NOTIFY changed)
public:
    using Save = std::function<QCoro::Task<RadioStationSaveResult>(std::optional<InternetRadioStation> existing,
                                                                  QString homePageUrl, bool isDeviceStation,
                                                                  bool moveToServer, QString name, QString streamUrl)>;

    // The switch is offered to administrators whose server list holds a
    // value, for a new station or one on this device.
    static bool serverSaveOffered(const std::optional<InternetRadioStation>& existing, bool isLocal, bool userIsAdmin,
                                  bool serverListHasValue);

    RadioStationEditor(std::optional<InternetRadioStation> existing, bool isLocal, bool serverSaveAvailable, Save save,
                       QObject* parent = nullptr);

    QString title() const;
    QString name() const { return name_; }
    QString streamUrl() const { return streamUrl_; }
    QString homepage() const { return homepage_; }
    bool serverSaveAvailable() const { return serverSaveAvailable_; }
    bool saveOnServer() const { return saveOnServer_; }
    bool saving() const { return saving_; }
    bool saveFailed() const { return saveFailed_; }
    QString nameError() const { return nameError_; }
    QString streamUrlError() const { return streamUrlError_; }
    QString homepageError() const { return homepageError_; }

    void setName(const QString& text);
    void setStreamUrl(const QString& text);
    void setHomepage(const QString& text);
    void setSaveOnServer(bool on);

    // Ends with the dialog's result (deviceCopyKept) on success, none when
    // the dialog stays open.
    QCoro::Task<std::optional<bool>> save();
    Q_INVOKABLE void requestSave();
    static QString deviceCopyKeptNotice() { return QStringLiteral("Station changed while saving; the device copy was kept"); }

signals:
    void changed();
    void closed(bool deviceCopyKept);

private:
    void edited();

    std::optional<InternetRadioStation> existing_;
    bool isLocal_ = true;
    bool serverSaveAvailable_ = false;
    Save save_;
    QString name_;
    QString streamUrl_;
    QString homepage_;
    bool saveOnServer_ = false;
    bool saving_ = false;
    bool saveFailed_ = false;
    QString nameError_;
    QString streamUrlError_;
    QString homepageError_;
};

} // namespace tarlo
