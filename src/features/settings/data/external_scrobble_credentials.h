#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class SecureCredentialStore;

inline const QString kListenBrainzTokenKey = QStringLiteral("tarlo.external_scrobble.listenbrainz.token");

// The ListenBrainz user token. It lives only in secure storage: never in
// the database, a log line or a copy in memory.
class ExternalScrobbleCredentialStore {
public:
    virtual ~ExternalScrobbleCredentialStore() = default;
    // None when no token is stored; fails with CredentialReadException.
    virtual QCoro::Task<std::optional<QString>> readListenBrainzToken() const = 0;
    virtual QCoro::Task<void> saveListenBrainzToken(QString token) const = 0;
    virtual QCoro::Task<void> clearListenBrainzToken() const = 0;
};

class SecureExternalScrobbleCredentialStore : public ExternalScrobbleCredentialStore {
public:
    explicit SecureExternalScrobbleCredentialStore(SecureCredentialStore& storage);

    QCoro::Task<std::optional<QString>> readListenBrainzToken() const override;
    QCoro::Task<void> saveListenBrainzToken(QString token) const override;
    QCoro::Task<void> clearListenBrainzToken() const override;

private:
    SecureCredentialStore& storage_;
};

} // namespace tarlo
