#pragma once

#include "common/required_hook.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class LibraryDao;
class ListenBrainzApiClient;
class ListenBrainzFeedbackDao;

// A ListenBrainz user token, trimmed and never empty.
struct ListenBrainzFeedbackCredentials {
    QString token;
    bool operator==(const ListenBrainzFeedbackCredentials&) const = default;
};

// Likes and unlikes go to ListenBrainz as recording feedback (score 1 or 0)
// through the feedback queue; only the newest request per song is kept.
class ListenBrainzFeedbackService : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    struct Inputs {
        ListenBrainzFeedbackDao* dao = nullptr;
        LibraryDao* library = nullptr;
        // None when the policy does not allow feedback or no token is
        // stored; may fail with CredentialReadException.
        RequiredHook<QCoro::Task<std::optional<ListenBrainzFeedbackCredentials>>()> credentials;
        RequiredHook<ListenBrainzApiClient*()> listenBrainzClient;
        // Not offline.
        RequiredHook<bool()> online;
        // ListenBrainz refused the token: marked invalid, ListenBrainz
        // switched off, the user name forgotten.
        RequiredHook<QCoro::Task<void>()> onInvalidToken;
        Options options;
    };


    explicit ListenBrainzFeedbackService(Inputs inputs, QObject* parent = nullptr);

    // Completes once the request is queued; the flush it starts runs on.
    QCoro::Task<void> submitFeedback(QString songId, bool loved);
    QCoro::Task<void> flushQueue();
    QCoro::Task<std::optional<ListenBrainzFeedbackCredentials>> readCredentials();

private:
    QCoro::Task<void> flushRows();
    QCoro::Task<std::optional<QString>> resolveRecordingMbid(ListenBrainzApiClient* client, qint64 rowId,
                                                             QString songId, std::optional<QString> recordingMbid,
                                                             QString title, QString artist,
                                                             std::optional<QString> album, QString token);
    // The client as the getter gives it now; none at shutdown.
    ListenBrainzApiClient* currentClient() const;
    QDateTime now() const;
    bool online() const;

    Inputs inputs_;
    bool flushing_ = false;
};

} // namespace tarlo
