/*
 * Feeds texts to readJsonEvents and compares the order and content of the events it raises.
 * TraceHandler turns each event into a token and returns true to continue, so one string shows the
 * whole reading; a derived handler that returns false shows how a pass is cut short. The table
 * covers what strict JSON permits, which number event is chosen and which texts are refused.
 */
#include <gtest/gtest.h>

#include "api/json_event_reader.h"

#include <cstdint>
#include <string>

namespace tarlo {
namespace {

// Writes each event as a short token, so a reading is one string.
struct TraceHandler {
    std::string trace;
    bool null() { return add("null"); }
    bool boolean(bool value) { return add(value ? "true" : "false"); }
    bool number_integer(std::int64_t value) { return add("i:" + std::to_string(value)); }
    bool number_unsigned(std::uint64_t value) { return add("u:" + std::to_string(value)); }
    // Keeps the literal, not the double, so the expected text is free of rounding and shows that
    // the source spelling is handed over.
    bool number_float(double value, const std::string& literal) { return add("f:" + literal); }
    bool string(std::string& value) { return add("s:" + value); }
    bool key(std::string& value) { return add("k:" + value); }
    bool start_object(std::size_t) { return add("{"); }
    bool end_object() { return add("}"); }
    bool start_array(std::size_t) { return add("["); }
    bool end_array() { return add("]"); }
    bool add(const std::string& token)
    {
        trace += (trace.empty() ? "" : " ") + token;
        return true;
    }
};

TEST(JsonEventReader, ReadsStrictJsonAndRefusesTheRest)
{
    // Whole numbers go to the unsigned event without a minus sign and to the signed one with it,
    // so -0 arrives as i:0. Beyond 64 bits they become floats: 18446744073709551615 still fits,
    // and one more gives f: with its literal. 1e400 is refused because no finite double can hold
    // it.
    const struct {
        std::string text;
        bool read;
        std::string trace; // when read
    } cases[] = {
        {R"({"a":[1,-2,3.5,true,false,null],"b":{}})", true, "{ k:a [ u:1 i:-2 f:3.5 true false null ] k:b { } }"},
        {" \t\r\n[ ] \n", true, "[ ]"},
        {"\xEF\xBB\xBF{}", true, "{ }"},
        {R"("a\"b\\c\/d\b\f\n\r\t")", true, "s:a\"b\\c/d\b\f\n\r\t"},
        {R"("\u00e9\u20ac\ud83d\ude00")", true, "s:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", true, "s:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"-0", true, "i:0"},
        {"-9223372036854775808", true, "i:-9223372036854775808"},
        {"-9223372036854775809", true, "f:-9223372036854775809"},
        {"18446744073709551615", true, "u:18446744073709551615"},
        {"18446744073709551616", true, "f:18446744073709551616"},
        {"1e5", true, "f:1e5"},
        {"0.5E-3", true, "f:0.5E-3"},
        // Refused: bad syntax, bad strings, numbers out of range, trailing text.
        {"", false, ""},
        {"{} x", false, ""},
        {"[1,]", false, ""},
        {"{\"a\" 1}", false, ""},
        {"{\"a\":1,}", false, ""},
        {"{1:2}", false, ""},
        {"01", false, ""},
        {"-", false, ""},
        {"1.", false, ""},
        {".5", false, ""},
        {"1e", false, ""},
        {"+1", false, ""},
        {"1e400", false, ""},
        {"tru", false, ""},
        {"nul", false, ""},
        {"\"open", false, ""},
        {"\"a\tb\"", false, ""},
        {R"("\x")", false, ""},
        {R"("\u12")", false, ""},
        {R"("\udc00")", false, ""},
        {R"("\ud800")", false, ""},
        {R"("\ud800\u0041")", false, ""},
        {"\"\xC0\xAF\"", false, ""},       // overlong
        {"\"\xED\xA0\x80\"", false, ""},   // a surrogate in UTF-8
        {"\"\xF4\x90\x80\x80\"", false, ""}, // past U+10FFFF
        {"\"\xE2\x82\"", false, ""},       // cut short
        {"\"\x80\"", false, ""},
        {"'a'", false, ""},
    };
    for (const auto& c : cases) {
        TraceHandler handler;
        const bool read = readJsonEvents(c.text.data(), c.text.data() + c.text.size(), handler);
        EXPECT_EQ(read, c.read) << c.text;
        // A refused text may have raised events before the error was met, so its trace is left
        // unchecked.
        if (c.read) {
            EXPECT_EQ(handler.trace, c.trace) << c.text;
        }
    }
}

TEST(JsonEventReader, AHandlerThatSaysNoEndsThePass)
{
    struct Refusing : TraceHandler {
        // This hides the base key rather than overriding it, so it takes effect only because the
        // handler is passed by its own type. "stop" is turned down before it is added, which is
        // why the trace ends at u:1.
        bool key(std::string& value) { return value != "stop" && TraceHandler::key(value); }
    } handler;
    const std::string text = R"({"go":1,"stop":2,"never":3})";
    EXPECT_FALSE(readJsonEvents(text.data(), text.data() + text.size(), handler));
    EXPECT_EQ(handler.trace, "{ k:go u:1");
}

} // namespace
} // namespace tarlo
