#pragma once

#include "common/completer.h"
#include "audio/player_interface/player_messages.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace tarlo {

class LibmpvPlayer;

// Reads and watches ICY properties on the player's mpv instance; answers ""
// without one.
class NativeIcyPropertySource {
public:
    explicit NativeIcyPropertySource(LibmpvPlayer* player);
    QString get(const QString& name) const;
    void observe(const QString& name, std::function<void(QString)> listener);
    void unobserve(const QString& name);

private:
    QPointer<LibmpvPlayer> player_;
};

// Announces the stream title (with station name and address) of the file
// mpv is playing; only a change of title is announced.
class IcyMetadataObserver {
public:
    using OnChange = std::function<void(const std::optional<IcyMetadataMessage>&)>;

    IcyMetadataObserver(NativeIcyPropertySource source, OnChange onChange);

    QCoro::Task<void> start();
    void reset(const std::optional<QString>& path);
    QCoro::Task<void> refresh();
    QCoro::Task<void> dispose();

    const std::optional<IcyMetadataMessage>& current() const { return current_; }
    const std::optional<QString>& expectedPath() const { return expectedPath_; }

private:
    QCoro::Task<void> runStart();

    NativeIcyPropertySource source_;
    OnChange onChange_;
    QStringList observed_;
    std::optional<IcyMetadataMessage> current_;
    std::optional<QString> expectedPath_;
    quint64 generation_ = 0;
    bool disposed_ = false;
    std::optional<Completer<Unit>> started_;
};

} // namespace tarlo
