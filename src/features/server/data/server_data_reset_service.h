#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class TarloDatabase;

// The paths that stand for the user's own download folder: as configured
// (normalised) and, when it could be resolved, with links followed.
struct UserDownloadFolder {
    QString path;
    std::optional<QString> realPath;

    bool operator==(const UserDownloadFolder&) const = default;
};

// True when `path`, compared by whole components, lies inside `folder`
// (the folder itself included): "/m/dl" holds "/m/dl/x" but not "/m/dl2/x".
bool isPathInsideFolder(const QString& path, const QString& folder);

// Empties everything that belongs to the signed-in server's library and
// queues, then deletes the audio files the app stored for it, sparing the
// user's own download folder, then clears the stored cover art.
class ServerDataResetService {
public:
    using CoverArtReset = std::function<QCoro::Task<void>()>;
    using Clock = std::function<QDateTime()>;

    // `audioRoots`: the folders the app writes audio to; a stored path that
    // leads elsewhere is never deleted.
    ServerDataResetService(TarloDatabase& database, QStringList audioRoots, CoverArtReset coverArtReset = {},
                           Clock clock = {});

    // Fails only when reading the cached tracks or the settings, or the
    // transaction, fails; nothing after that point runs then.
    QCoro::Task<void> reset();
    QCoro::Task<std::optional<UserDownloadFolder>> resolveUserFolder();

    // The tables emptied, in this order.
    static const QStringList& resetTables();

private:
    TarloDatabase& database_;
    QStringList audioRoots_;
    CoverArtReset coverArtReset_;
    Clock clock_;
};

} // namespace tarlo
