#include "common/application_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QtGlobal>

#include <optional>

namespace tarlo {
namespace {

// Puts TZ back as it was, whatever the test did to it.
class SavedTimeZoneVariable {
public:
    SavedTimeZoneVariable()
    {
        if (qEnvironmentVariableIsSet("TZ")) {
            saved_ = qgetenv("TZ");
        }
    }
    ~SavedTimeZoneVariable()
    {
        if (saved_) {
            qputenv("TZ", *saved_);
        } else {
            qunsetenv("TZ");
        }
    }

private:
    std::optional<QByteArray> saved_;
};

TEST(PinLocalTimeZone, NamesTheSystemZoneOnlyWhenNoneIsSet)
{
    const SavedTimeZoneVariable saved;
    const struct {
        const char* before; // nullptr: unset
        const char* after;
    } cases[] = {
        {nullptr, ":/etc/localtime"},
        {"", ":/etc/localtime"},
        {"Europe/Berlin", "Europe/Berlin"},
        {"UTC", "UTC"},
    };
    for (const auto& c : cases) {
        if (c.before) {
            qputenv("TZ", c.before);
        } else {
            qunsetenv("TZ");
        }
        pinLocalTimeZone();
        EXPECT_EQ(qgetenv("TZ"), QByteArray(c.after)) << (c.before ? c.before : "(unset)");
    }
}

TEST(PinLocalTimeZone, LocalTimesKeepTheSystemsOffset)
{
    const SavedTimeZoneVariable saved;
    qunsetenv("TZ");
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const int unpinnedOffset = instant.offsetFromUtc();
    pinLocalTimeZone();
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(1'700'000'000).offsetFromUtc(), unpinnedOffset);
}

} // namespace
} // namespace tarlo
