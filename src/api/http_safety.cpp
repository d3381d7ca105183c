/*
 * Puts redirects under the program's control: checkRedirects must mark the request before it is
 * sent, because only then does Qt wait at each hop for the handler connected here to answer.
 */
#include "api/http_safety.h"

#include <QNetworkReply>

namespace tarlo {

bool isAllowedRedirect(const QUrl& from, const QUrl& to)
{
    const QString scheme = to.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || to.host().isEmpty()) {
        return false;
    }
    return !(from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme == QLatin1String("http"));
}

void checkRedirects(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
}

void followAllowedRedirects(QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        // A relative target has no scheme and would be refused, so it is resolved against the
        // reply's address first.
        const QUrl resolved = reply->url().resolved(target);
        if (isAllowedRedirect(reply->url(), resolved)) {
            emit reply->redirectAllowed();
        } else {
            reply->abort();
        }
    });
}

} // namespace tarlo
