#pragma once

#include "features/server/domain/listenbrainz_token_port.h"

#include <QString>

namespace tarlo {

class SecureCredentialStore;

inline const QString kListenBrainzTokenKey = QStringLiteral("tarlo.external_scrobble.listenbrainz.token");

// The ListenBrainz user token. It lives only in secure storage: never in
// the database, a log line or a copy in memory. Its three operations are
// those of the token port, through which sign-out, the listens and the
// integrations page reach it.
class ExternalScrobbleCredentialStore : public ListenBrainzTokenPort {};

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
