#pragma once

#include <QObject>

#include <memory>

namespace tarlo {

class IntegrationCells;
class UpdateCells;
class UpdateCheckActions;
class UpdateCheckStore;

// "Check for Updates" outside the About page (the sign-in screen): shown
// only while update checks are allowed; one check at a time, answered with a
// notice or the update dialog.
class CheckForUpdatesButtonModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    struct Deps {
        UpdateCells& updates;
        IntegrationCells& integrations;
    };

    explicit CheckForUpdatesButtonModel(Deps deps, QObject* parent = nullptr);
    ~CheckForUpdatesButtonModel() override;

    bool shown() const;
    bool checking() const;
    Q_INVOKABLE void check();

signals:
    void shownChanged();
    void checkingChanged();
    // level: "info" or "error".
    void noticeRequested(const QString& message, const QString& level);
    // An UpdateDownloadDialogModel for the button's screen to show.
    void updateDialogRequested(QObject* dialog);

private:
    Deps deps_;
    std::unique_ptr<UpdateCheckStore> ownStore_;
    std::unique_ptr<UpdateCheckActions> checks_;
};

} // namespace tarlo
