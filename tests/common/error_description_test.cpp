/*
 * Checks the type name and the text derived from an exception_ptr, with one table row for each
 * kind of error. Errors that implement NamedError supply their own name, others go by a standard
 * class, and a thrown non-exception or a null pointer gets a fixed word.
 */
#include <gtest/gtest.h>

#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/timeout_exception.h"

#include <filesystem>
#include <stdexcept>

namespace tarlo {
namespace {

// A family of the program's own: the derived class names itself, even though
// its standard base is one that has a name of its own too.
class ProbeFamilyError : public std::invalid_argument, public NamedError {
public:
    using std::invalid_argument::invalid_argument;
    const char* typeName() const override { return "ProbeFamilyError"; }
};
class ProbeLeafError : public ProbeFamilyError {
public:
    using ProbeFamilyError::ProbeFamilyError;
    // Without this override a leaf error would be reported under its parent's name,
    // ProbeFamilyError.
    const char* typeName() const override { return "ProbeLeafError"; }
};
// Not one of ours: known by its standard family.
struct ThirdPartyError : std::out_of_range {
    ThirdPartyError()
        : std::out_of_range("index")
    {
    }
};

TEST(ErrorDescription, TypeNamesAndTexts)
{
    // A null text means that only the name is compared, as for std::bad_alloc, whose message is
    // left to the library. Several rows depend on the order of recognition: filesystem_error is
    // also a std::runtime_error, so the more derived class has to be tried first.
    const struct {
        std::exception_ptr error;
        const char* typeName;
        const char* text;
    } cases[] = {
        {std::make_exception_ptr(FileSystemException(QStringLiteral("Private startup storage unavailable"))),
         "FileSystemException", "FileSystemException: Private startup storage unavailable"},
        {std::make_exception_ptr(TimeoutException(std::chrono::milliseconds(5))), "TimeoutException", nullptr},
        {std::make_exception_ptr(std::runtime_error("boom")), "std::runtime_error", "std::runtime_error: boom"},
        {std::make_exception_ptr(42), "UnknownError", "UnknownError"},
        {std::make_exception_ptr(ProbeLeafError("bad")), "ProbeLeafError", "ProbeLeafError: bad"},
        {std::make_exception_ptr(ProbeFamilyError("bad")), "ProbeFamilyError", nullptr},
        {std::make_exception_ptr(ThirdPartyError()), "std::out_of_range", "std::out_of_range: index"},
        {std::make_exception_ptr(std::filesystem::filesystem_error("copy", std::error_code())),
         "std::filesystem::filesystem_error", nullptr},
        {std::make_exception_ptr(std::bad_alloc()), "std::bad_alloc", nullptr},
        {std::exception_ptr(), "null", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(typeNameOf(c.error), QLatin1String(c.typeName));
        if (c.text) {
            // The text is the name, a colon and the message, as in "std::runtime_error: boom". The
            // int 42 and the null pointer carry no message, so their text is the name alone.
            EXPECT_EQ(errorText(c.error), QLatin1String(c.text));
        }
    }
}

} // namespace
} // namespace tarlo
