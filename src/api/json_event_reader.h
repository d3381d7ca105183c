/*
 * Recursive descent over one contiguous buffer: readJsonEvents builds an EventReader, whose
 * readDocument drives a single forward cursor through the value, object and array readers, calling
 * the handler as each token completes. No tree is built; strings, keys and the source text of
 * floating-point numbers pass through reused buffers. A false from a step or a handler call
 * unwinds the whole recursion. Events already delivered are not taken back, so the handler may
 * have seen the first part of a text that is then rejected.
 */
#pragma once

// A strict JSON reader that hands each value to a handler as it meets it,
// with the handler calls nlohmann's SAX interface uses (null, boolean,
// number_integer, number_unsigned, number_float, string, start_object, key,
// end_object, start_array, end_array). It reads one JSON text (RFC 8259)
// with UTF-8 strings, an optional byte order mark before it and nothing
// after it but white space.
//
// It exists for the hot answers of the library sync: strings are copied in
// runs between escapes rather than byte by byte. Anything it does not take
// (bad syntax, bad UTF-8, lone surrogates, numbers out of range) ends the
// pass with false; the caller then falls back to the general reader.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace tarlo {

namespace json_event_detail {

inline bool isSpace(char c)
{
    // JSON knows only these four; std::isspace would also take vertical tab and form feed.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline bool inRange(unsigned char c, unsigned char low, unsigned char high)
{
    return c >= low && c <= high;
}

// Length of the well-formed UTF-8 sequence at p (its first byte at least
// 0x80), or 0 when it is not one.
inline std::size_t utf8SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char lead = p[0];
    const std::ptrdiff_t left = end - p;
    // The bound is tested first, so a sequence cut short by the end of the buffer is refused
    // without reading past it.
    auto continuation = [&](std::ptrdiff_t i) { return i < left && inRange(p[i], 0x80, 0xBF); };
    // C0 and C1 could only begin overlong forms of ASCII, and 80 to BF are continuation bytes, so
    // none of them may lead.
    if (inRange(lead, 0xC2, 0xDF)) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3) {
            return 0;
        }
        // The second byte carries the extra limits: after E0 it starts at A0, which shuts out
        // overlong forms, and after ED it stops at 9F, which shuts out the surrogates D800 to
        // DFFF. ED A0 80 therefore gives 0.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(p[1], low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4) {
            return 0;
        }
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF, the last code point.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(p[1], low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

// Gives -1 for anything but a hex digit, which readHex4 relies on to stop.
inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Expects a code point up to 10FFFF that is no surrogate; readEscape sees to both. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
inline void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Keeps pointers into the caller's text and a reference to the handler, so both must outlive it.
// The cursor never goes back, which makes a reader good for one document.
template <typename Handler>
class EventReader {
public:
    EventReader(const char* begin, const char* end, Handler& handler)
        : p_(begin)
        , end_(end)
        , handler_(handler)
    {
    }

    bool readDocument()
    {
        // A UTF-8 byte order mark may lead the text.
        if (end_ - p_ >= 3 && std::char_traits<char>::compare(p_, "\xEF\xBB\xBF", 3) == 0) {
            p_ += 3;
        }
        skipSpace();
        if (!readValue()) {
            return false;
        }
        skipSpace();
        // Leftover bytes, such as a second value, fail the read although the first value's events
        // are already out.
        return p_ == end_;
    }

private:
    void skipSpace()
    {
        while (p_ != end_ && isSpace(*p_)) {
            ++p_;
        }
    }

    bool literal(const char* word, std::size_t size)
    {
        // Only the word itself is compared. In truex the literal matches, and the stray x is
        // refused by whoever called readValue.
        if (static_cast<std::size_t>(end_ - p_) < size || std::char_traits<char>::compare(p_, word, size) != 0) {
            return false;
        }
        p_ += size;
        return true;
    }

    // Expects white space to be skipped already and leaves p_ directly behind the value. The first
    // byte alone picks the branch; whatever is not listed goes to readNumber, which refuses all
    // but a minus sign or a digit.
    bool readValue()
    {
        if (p_ == end_) {
            return false;
        }
        switch (*p_) {
        case '{':
            return readObject();
        case '[':
            return readArray();
        case '"':
            ++p_;
            return readString(text_) && handler_.string(text_);
        case 't':
            return literal("true", 4) && handler_.boolean(true);
        case 'f':
            return literal("false", 5) && handler_.boolean(false);
        case 'n':
            return literal("null", 4) && handler_.null();
        default:
            return readNumber();
        }
    }

    bool readObject()
    {
        ++p_;
        // The member count is not known while streaming; the largest size_t is how nlohmann's
        // interface says so.
        if (!handler_.start_object(std::size_t(-1))) {
            return false;
        }
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return handler_.end_object();
        }
        for (;;) {
            // Reached for the first member and after each comma, so a trailing comma fails here:
            // the next byte is then a closing brace, not a quote.
            if (p_ == end_ || *p_ != '"') {
                return false;
            }
            ++p_;
            // The key goes out before its value is read. Repeated keys are passed on as they come,
            // so what a duplicate means is up to the handler.
            if (!readString(key_) || !handler_.key(key_)) {
                return false;
            }
            skipSpace();
            if (p_ == end_ || *p_ != ':') {
                return false;
            }
            ++p_;
            skipSpace();
            if (!readValue()) {
                return false;
            }
            skipSpace();
            if (p_ == end_) {
                return false;
            }
            if (*p_ == ',') {
                ++p_;
                skipSpace();
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return handler_.end_object();
            }
            return false;
        }
    }

    bool readArray()
    {
        ++p_;
        if (!handler_.start_array(std::size_t(-1))) {
            return false;
        }
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return handler_.end_array();
        }
        for (;;) {
            // After a comma a value must follow. In [1,] readValue meets the bracket, hands it to
            // readNumber and gets false.
            if (!readValue()) {
                return false;
            }
            skipSpace();
            if (p_ == end_) {
                return false;
            }
            if (*p_ == ',') {
                ++p_;
                skipSpace();
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return handler_.end_array();
            }
            return false;
        }
    }

    // After the opening quote; leaves p_ after the closing one.
    bool readString(std::string& out)
    {
        out.clear();
        // Marks the first byte not yet copied. Ordinary bytes only move p_ on; the stretch is
        // appended at an escape or at the closing quote.
        const char* run = p_;
        while (p_ != end_) {
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(run, p_);
                ++p_;
                if (!readEscape(out)) {
                    return false;
                }
                // The escape has been decoded into out, so the next run starts behind it;
                // otherwise its raw characters would be copied too.
                run = p_;
                continue;
            }
            // Control characters must be escaped in JSON, so a raw tab or line break ends the
            // read.
            if (c < 0x20) {
                return false;
            }
            if (c < 0x80) {
                ++p_;
                continue;
            }
            // The sequence is only checked here and stays part of the current run.
            const std::size_t length = utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                                                          reinterpret_cast<const unsigned char*>(end_));
            if (length == 0) {
                return false;
            }
            p_ += length;
        }
        return false;
    }

    bool readHex4(std::uint32_t& value)
    {
        // Moves p_ only when all four digits are good.
        if (end_ - p_ < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(p_[i]);
            if (digit < 0) {
                return false;
            }
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        p_ += 4;
        return true;
    }

    // After the backslash.
    bool readEscape(std::string& out)
    {
        if (p_ == end_) {
            return false;
        }
        const char c = *p_++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out.push_back(c);
            return true;
        case 'b':
            out.push_back('\b');
            return true;
        case 'f':
            out.push_back('\f');
            return true;
        case 'n':
            out.push_back('\n');
            return true;
        case 'r':
            out.push_back('\r');
            return true;
        case 't':
            out.push_back('\t');
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        std::uint32_t unit = 0;
        if (!readHex4(unit)) {
            return false;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false; // a low surrogate without its high one
        }
        // A high surrogate is half a character; the other half must follow at once as a second
        // escape.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                return false;
            }
            p_ += 2;
            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Each half gives ten bits. For D83D and DE00: 3D shifted by ten is F400, plus 200,
            // plus 10000, makes 1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUtf8(out, unit);
        return true;
    }

    // Walks the JSON grammar first and converts afterwards, since from_chars alone would also take
    // forms such as 01 or 1. with no digit behind the point.
    bool readNumber()
    {
        const char* start = p_;
        // Reading *p_ is fine because readValue has already ruled out the end of the text.
        const bool negative = *p_ == '-';
        if (negative) {
            ++p_;
        }
        if (p_ == end_ || *p_ < '0' || *p_ > '9') {
            return false;
        }
        // A leading zero stands alone: in 012 the number ends after the 0, and the caller then
        // fails on the 1.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
        }
        const char* integerEnd = p_;
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            ++p_;
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            if (p_ == digits) {
                return false;
            }
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
                ++p_;
            }
            const char* digits = p_;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                ++p_;
            }
            if (p_ == digits) {
                return false;
            }
        }
        if (whole) {
            std::uint64_t magnitude = 0;
            // The sign is left out because the magnitude is parsed as unsigned.
            const char* digits = negative ? start + 1 : start;
            const auto [last, error] = std::from_chars(digits, integerEnd, magnitude);
            if (error == std::errc() && last == integerEnd) {
                // The sign picks the call: 5 arrives as unsigned, -5 as a signed integer.
                if (!negative) {
                    return handler_.number_unsigned(magnitude);
                }
                // This is 9223372036854775808, one more than the largest int64. With a minus sign
                // it is exactly the smallest one, which cannot be made by negating a positive
                // int64 and so is given directly. A magnitude one higher falls through to floating
                // point.
                constexpr std::uint64_t limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1;
                if (magnitude <= limit) {
                    const std::int64_t value =
                        magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
                    return handler_.number_integer(value);
                }
            }
            // Too large for 64 bits: read as a floating-point number.
        }
        double value = 0;
        // from_chars ignores the locale, so the decimal point is always a dot. A value outside
        // double's range, such as 1e400, ends the read.
        const auto [last, error] = std::from_chars(start, p_, value);
        if (error != std::errc() || last != p_) {
            return false;
        }
        number_.assign(start, p_);
        return handler_.number_float(value, number_);
    }

    const char* p_;
    const char* end_;
    Handler& handler_;
    // These buffers are overwritten by the next string, key or floating-point number, so a handler
    // must not keep references into them. It may move the contents out, as each is refilled from
    // scratch.
    std::string text_;
    std::string key_;
    std::string number_;
};

} // namespace json_event_detail

// True when the whole text was read and every handler call returned true.
template <typename Handler>
bool readJsonEvents(const char* begin, const char* end, Handler& handler)
{
    return json_event_detail::EventReader<Handler>(begin, end, handler).readDocument();
}

} // namespace tarlo
