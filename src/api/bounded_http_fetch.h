#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarlo {

struct BoundedFetchLimits {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds receiveTimeout{30000};
    qint64 maxBodyBytes = 20971520;
};

struct BoundedFetchResult {
    // 0 when no answer arrived.
    int status = 0;
    QByteArray body;
    // The body grew past the limit; reading stopped there.
    bool tooLarge = false;
    // Transport failure (redacted), none when an answer was read whole.
    std::optional<QString> error;
    // The kind of failure for a log line: the network error's name (say
    // "TimeoutError" or "InternalServerError"); empty when none.
    QString errorType;
};

// What counts as news besides the reply's head and its end.
enum class ReplyNews { bytes, requestSent };

// Waits until the reply has news (its head, bytes or the request gone out as
// `news` says, or its end) or the time is up; false on time-out.
QCoro::Task<bool> waitForReplyNews(QNetworkReply* reply, std::chrono::milliseconds timeout,
                                   ReplyNews news = ReplyNews::bytes);

// One GET whose body is read in pieces and cut off at the limit, with a
// time-out for the answer head and one for each silence while reading;
// redirects only to http(s), never down from https.
QCoro::Task<BoundedFetchResult> boundedGet(QNetworkAccessManager& network, QUrl url, QByteArray userAgent,
                                           BoundedFetchLimits limits = {});

} // namespace tarlo
