#pragma once

#include "common/tracked_tasks.h"

#include "features/downloads/domain/permanent_download_import.h"
#include "features/downloads/presentation/download_missing_section_model.h"
#include "features/downloads/presentation/download_reconciliation_model.h"
#include "features/settings/domain/settings_enums.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class DownloadCells;
class DownloadsScreenActions;
class TarloDatabase;

// One entry of the download quality drop-down: ask, the original, or a
// transcode to its bit rate (0 for the other two).
struct DownloadQualityEntry {
    Q_GADGET
    Q_PROPERTY(tarlo::SettingsEnums::DownloadQualityMode mode MEMBER mode CONSTANT FINAL)
    Q_PROPERTY(int maxBitRate MEMBER maxBitRate CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(bool selected MEMBER selected CONSTANT FINAL)

public:
    DownloadQualityMode mode = DownloadQualityMode::ask;
    int maxBitRate = 0;
    QString label;
    bool selected = false;
    bool operator==(const DownloadQualityEntry&) const = default;
};

// One transcode format; the format is the word stored and sent to the server.
struct DownloadFormatEntry {
    Q_GADGET
    Q_PROPERTY(QString format MEMBER format CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)

public:
    QString format;
    QString label;
    bool operator==(const DownloadFormatEntry&) const = default;
};

// The Settings tab of the downloads screen: quality, concurrency, liked
// downloads, the custom folder with its rescan and manual matching, the
// storage used, the missing artwork and lyrics, and removing everything.
class DownloadSettingsTabModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)

    Q_PROPERTY(QString qualityModeValue READ qualityModeValue NOTIFY changed)
    Q_PROPERTY(QList<tarlo::DownloadQualityEntry> qualityEntries READ qualityEntries NOTIFY changed)
    Q_PROPERTY(QString formatValue READ formatValue NOTIFY changed)
    Q_PROPERTY(QList<tarlo::DownloadFormatEntry> formatEntries READ formatEntries CONSTANT)
    Q_PROPERTY(bool formatEnabled READ formatEnabled NOTIFY changed)

    Q_PROPERTY(int sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(QString concurrencyText READ concurrencyText NOTIFY changed)

    Q_PROPERTY(bool autoDownloadLiked READ autoDownloadLiked NOTIFY changed)
    Q_PROPERTY(bool filesAppVisible READ filesAppVisible CONSTANT)
    Q_PROPERTY(bool customFolderEnabled READ customFolderEnabled NOTIFY changed)
    Q_PROPERTY(QString customFolderText READ customFolderText NOTIFY changed)
    Q_PROPERTY(QString chooseFolderText READ chooseFolderText NOTIFY changed)
    Q_PROPERTY(QString manualMatchingText READ manualMatchingText NOTIFY changed)
    Q_PROPERTY(int manualMatchingCount READ manualMatchingCount NOTIFY changed)
    Q_PROPERTY(bool manualMatchingEnabled READ manualMatchingEnabled NOTIFY changed)

    Q_PROPERTY(bool storageLoading READ storageLoading NOTIFY changed)
    Q_PROPERTY(bool storageVisible READ storageVisible NOTIFY changed)
    Q_PROPERTY(QString storageBytesText READ storageBytesText NOTIFY changed)
    Q_PROPERTY(QString storageCountText READ storageCountText NOTIFY changed)

    Q_PROPERTY(tarlo::DownloadMissingSectionModel* missing READ missing CONSTANT)

public:
    struct Deps {
        TarloDatabase& database;
        DownloadCells& downloads;
        DownloadMissingSectionModel::Deps missing;
        DownloadReconciliationModel::Deps review;
    };

    DownloadSettingsTabModel(Deps deps, std::shared_ptr<DownloadsScreenActions> actions, QObject* parent = nullptr);
    ~DownloadSettingsTabModel() override;

    bool progressVisible() const { return removing_ || folderBusy(); }
    QString progressText() const;

    // "ask", "original" or the bit rate, for the drop-down's name.
    QString qualityModeValue() const;
    QList<DownloadQualityEntry> qualityEntries() const;
    QString formatValue() const;
    QList<DownloadFormatEntry> formatEntries() const;
    bool formatEnabled() const;
    // Writes only a changed value. The bit rate counts for a transcode only
    // and is one the drop-down offers.
    Q_INVOKABLE void selectQualityMode(tarlo::SettingsEnums::DownloadQualityMode mode, int maxBitRate = 0);
    Q_INVOKABLE void selectFormat(const QString& value);

    int sliderValue() const;
    QString concurrencyText() const;
    // While dragging: the shown number; the setting changes on release.
    Q_INVOKABLE void dragSlider(double value);
    Q_INVOKABLE void releaseSlider();

    bool autoDownloadLiked() const;
    Q_INVOKABLE void setAutoDownloadLiked(bool enabled);

    // The Files-app tile of phones; never here.
    bool filesAppVisible() const { return false; }
    bool customFolderEnabled() const;
    QString customFolderText() const;
    QString chooseFolderText() const;
    QString manualMatchingText() const;
    int manualMatchingCount() const;
    bool manualMatchingEnabled() const;
    // On: the folder chooser (folderChooserRequested). Off: asks first
    // when a path is set.
    Q_INVOKABLE void setCustomFolderEnabled(bool enabled);
    Q_INVOKABLE void chooseFolder();
    // The chooser's answer: a "file" URL or a path; anything else is no folder.
    Q_INVOKABLE void folderChosen(const QString& answer);
    Q_INVOKABLE void rescan();
    // Opens the review screen (reviewRequested) over the last scan; the
    // review belongs to this tab.
    Q_INVOKABLE void openManualMatching();
    // The review screen's answer: relative path to song id.
    Q_INVOKABLE void importManualMatches(const QVariantMap& choices);

    bool storageLoading() const;
    bool storageVisible() const;
    QString storageBytesText() const;
    QString storageCountText() const;

    Q_INVOKABLE void askRemoveAllDownloads();
    void confirm(const QString& key);
    void decline(const QString& key);

    DownloadMissingSectionModel* missing() const { return missing_; }
    bool idle() const { return tasks_.count() == 0; }

signals:
    void changed();
    void noticeRequested(const QString& message, const QString& level);
    // A success that first dismisses the notice showing (an error one too).
    void successReplacingRequested(const QString& message);
    // confirmId names the confirm button (empty: the dialog's own name);
    // destructive gives it the error colours.
    void confirmationRequested(const QString& key, const QString& title, const QString& message,
                               const QString& confirmLabel, const QString& confirmId, bool destructive);
    void folderChooserRequested();
    void reviewRequested(tarlo::DownloadReconciliationModel* review);

private:
    bool folderBusy() const;
    void run(std::function<QCoro::Task<void>()> work, const QString& what);
    void notice(const QString& message, const QString& level = QStringLiteral("success"));
    void applyCustomFolderChange(bool enable, QString path);
    QCoro::Task<void> askLikedDownloads();

    Deps deps_;
    std::shared_ptr<DownloadsScreenActions> actions_;
    // The review while it is shown; one at a time.
    QPointer<DownloadReconciliationModel> review_;
    DownloadMissingSectionModel* missing_;
    std::optional<double> dragValue_;
    bool removing_ = false;
    bool importingMatches_ = false;
    bool updatingAutoDownload_ = false;
    TrackedTasks tasks_;
};

} // namespace tarlo
