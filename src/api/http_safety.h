#pragma once

#include <QNetworkRequest>
#include <QUrl>

class QNetworkReply;

namespace tarlo {

// A redirect hop is followed only to http(s) with a host, and never from
// https down to http.
bool isAllowedRedirect(const QUrl& from, const QUrl& to);

// Asks the reply to stop at every redirect and lets it on only when the hop
// is allowed; a refused hop aborts the reply.
void checkRedirects(QNetworkRequest& request);
void followAllowedRedirects(QNetworkReply* reply);

} // namespace tarlo
