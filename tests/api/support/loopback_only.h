#pragma once

#include "api/external_http_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo::test {

// Every outside-service request of these binaries, redirect hops included,
// must go to 127.0.0.1 (or "localhost", its name): anything else fails the
// test and the request.
class LoopbackOnlyEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ExternalHttpClient::setAddressCheckForTests([](const QUrl& url) {
            if (url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost")) {
                ADD_FAILURE() << "request off the loopback host: " << url.host().toStdString();
                throw std::runtime_error("request off the loopback host");
            }
        });
    }
    void TearDown() override { ExternalHttpClient::setAddressCheckForTests({}); }
};
inline ::testing::Environment* const kLoopbackOnly =
    ::testing::AddGlobalTestEnvironment(new LoopbackOnlyEnvironment);

} // namespace tarlo::test
