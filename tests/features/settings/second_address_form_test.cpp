// The second-address form's starting role and the check of a typed address.

#include "features/settings/presentation/second_address_form.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(SecondAddressFormTest, TheRoleStartsOppositeToTheFirstAddressUnlessOneIsStored)
{
    struct Case {
        const char* first;
        std::optional<bool> storedIsHome;
        bool isHome;
    };
    const Case cases[] = {
        {"http://10.0.0.8:4533", std::nullopt, false},
        {"https://nas.lan", std::nullopt, false},
        {"http://192.168.1.20", std::nullopt, false},
        {"https://music.example.com", std::nullopt, true},
        {"https://203.0.113.9", std::nullopt, true},
        // An unreadable first address counts as local.
        {"not an address", std::nullopt, false},
        {"https://music.example.com", false, false},
        {"http://10.0.0.8:4533", true, true},
    };
    for (const Case& c : cases) {
        ServerConfigModel model;
        model.url = QString::fromLatin1(c.first);
        if (c.storedIsHome) {
            model.alternateUrl = QStringLiteral("https://second.example.org");
            model.alternateIsInternal = *c.storedIsHome;
        }
        EXPECT_EQ(initialSecondAddressIsHome(model), c.isHome) << c.first;
    }
}

TEST(SecondAddressFormTest, ATypedAddressIsCheckedAgainstTheFirst)
{
    const QString first = QStringLiteral("https://music.example.com");
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "Server URL is required."},
        {"   ", "Server URL is required."},
        {"music.example.com", "Enter a valid server URL."},
        {"ftp://music.example.com", "Enter a valid server URL."},
        {"https://bob:secret@home.example.com", "The second address cannot contain a username or password."},
        {"https://bob@home.example.com", "The second address cannot contain a username or password."},
        {"https://music.example.com/", "The second address must differ from the first."},
        {"https://MUSIC.example.com:443", "The second address must differ from the first."},
        {"http://music.example.com", ""},
        {"https://music.example.com:8443", ""},
        {"https://192.168.1.20:4533", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validateSecondAddress(QString::fromLatin1(c.text), first), QString::fromLatin1(c.message)) << c.text;
    }
}

TEST(SecondAddressFormTest, OnlyStatusesThatMeanAnotherAnswerStopTheSave)
{
    EXPECT_EQ(secondAddressProbeMessage(AddressProbeStatus::authFailed),
              QStringLiteral("This address did not accept your username and password."));
    EXPECT_EQ(secondAddressProbeMessage(AddressProbeStatus::insecureLegacy),
              QStringLiteral("This server requires legacy authentication. Use HTTPS to protect your password."));
    EXPECT_EQ(secondAddressProbeMessage(AddressProbeStatus::differentServer),
              QStringLiteral("This address answers as a different server."));
    for (const AddressProbeStatus status :
         {AddressProbeStatus::ok, AddressProbeStatus::unreachable, AddressProbeStatus::unverified}) {
        EXPECT_TRUE(secondAddressProbeMessage(status).isEmpty());
    }
}

} // namespace
} // namespace tarlo
