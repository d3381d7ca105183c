// Whether a write that got no whole answer may have been carried out: only
// a failure before any connection says it was not.

#include "api/network_reply_support.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(WriteOutcomeTest, OnlyAFailureBeforeAnyConnectionSaysTheWriteWasNotMade)
{
    using E = QNetworkReply::NetworkError;
    const struct {
        E error;
        bool sent;
        bool mayHaveReached;
    } cases[] = {
        // The connection ended after it was made, reported sent or not.
        {E::RemoteHostClosedError, false, true},
        {E::RemoteHostClosedError, true, true},
        {E::OperationCanceledError, false, true}, // the idle limit, waiting for the answer
        {E::TemporaryNetworkFailureError, false, true},
        {E::UnknownNetworkError, false, true},
        {E::ProtocolFailure, false, true},
        {E::ContentReSendError, false, true},
        // Never connected.
        {E::ConnectionRefusedError, false, false},
        {E::HostNotFoundError, false, false},
        {E::TimeoutError, false, false},
        {E::SslHandshakeFailedError, false, false},
        {E::ProxyConnectionRefusedError, false, false},
        {E::ProxyNotFoundError, false, false},
        // Qt saw the request go out: that settles it.
        {E::ConnectionRefusedError, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeMayHaveReachedServer(c.error, c.sent), c.mayHaveReached) << int(c.error) << " sent " << c.sent;
    }
}

} // namespace
} // namespace tarlo
