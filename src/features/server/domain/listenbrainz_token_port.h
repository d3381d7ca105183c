#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

// The ListenBrainz user token in the secure storage, as sign-out, the
// listens and the integrations page reach it. The settings' scrobble
// credential store answers it.
class ListenBrainzTokenPort {
public:
    virtual ~ListenBrainzTokenPort() = default;
    // None when no token is stored; fails with CredentialReadException.
    virtual QCoro::Task<std::optional<QString>> readListenBrainzToken() const = 0;
    virtual QCoro::Task<void> saveListenBrainzToken(QString token) const = 0;
    virtual QCoro::Task<void> clearListenBrainzToken() const = 0;
};

} // namespace tarlo
