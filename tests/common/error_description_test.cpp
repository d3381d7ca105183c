#include <gtest/gtest.h>

#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/timeout_exception.h"

#include <stdexcept>

namespace tarlo {
namespace {

TEST(ErrorDescription, TypeNamesAndTexts)
{
    const struct {
        std::exception_ptr error;
        const char* typeName;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(FileSystemException(QStringLiteral("Private startup storage unavailable"))),
         FileSystemException::typeName(), "FileSystemException: Private startup storage unavailable"},
        {std::make_exception_ptr(TimeoutException(std::chrono::milliseconds(5))), TimeoutException::typeName(), nullptr},
        {std::make_exception_ptr(std::runtime_error("boom")), "std::runtime_error", "std::runtime_error: boom"},
        {std::make_exception_ptr(42), "int", "int"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorTypeName(c.error), QLatin1String(c.typeName));
        if (c.text) {
            EXPECT_EQ(errorText(c.error), QLatin1String(c.text));
        }
    }
}

} // namespace
} // namespace tarlo
