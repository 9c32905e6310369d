/*
 * Writes byte strings as JSON literals and reads such literals back. Going out, each position is
 * measured by a strict UTF-8 check, and whatever fails it is escaped one byte at a time. Coming
 * in, one cursor moves through the literal, escapes become code points, and these are encoded as
 * UTF-8. Text that was well-formed UTF-8 comes back unchanged; a stray byte comes back as the
 * character with that number.
 */
#include "text/json_string.h"

#include <cstdio>

namespace hostsim {
namespace {

// The length of the well-formed UTF-8 sequence at `text[i]`, or 0: no overlong forms, no
// surrogates, nothing above U+10FFFF.
std::size_t utf8SequenceAt(const std::string& text, std::size_t i) {
    // Past the end this gives 0, which no continuation range accepts, so a sequence cut off by the
    // end of the text fails without a bounds check of its own.
    auto byte = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    // The default range is that of any continuation byte; only the second byte of a sequence is
    // ever held to a narrower one.
    auto continuation = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(k) >= low && byte(k) <= high;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;   // not overlong
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // not a surrogate
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;   // not overlong
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;  // not above U+10FFFF
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;  // a continuation byte alone, C0, C1, F5 to FF
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        // control characters, and each byte that is not part of well-formed UTF-8, are
        // written as the code point of that byte, so that every line is strict UTF-8 JSON
        const std::size_t sequence = utf8SequenceAt(text, i);
        const bool valid = sequence != 0;
        if (c < 0x20 || c == 0x7F || !valid) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            continue;
        }
        out.append(text, i, sequence);
        // The loop's own ++i steps over the last byte of the sequence.
        i += sequence - 1;
    }
    return out + "\"";
}

namespace {

// The value of four hex digits at `text[pos]`, or -1.
long hexQuad(const std::string& text, std::size_t pos) {
    if (pos + 4 > text.size()) return -1;
    long value = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        // -1 cannot be mistaken for a value, since four digits give 0 to 0xFFFF.
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Encodes without checking the range: the caller has already refused lone surrogates, and a joined
// pair reaches 0x10FFFF at most. For example, 0xE9 takes the second branch and gives C3 A9.
void appendUtf8(std::string& out, unsigned long point) {
    auto byte = [&](unsigned long bits) { out += static_cast<char>(bits); };
    if (point < 0x80) {
        byte(point);
    } else if (point < 0x800) {
        byte(0xC0 | (point >> 6));
        byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        byte(0xE0 | (point >> 12));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    } else {
        byte(0xF0 | (point >> 18));
        byte(0x80 | ((point >> 12) & 0x3F));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    }
}

}  // namespace

bool readJsonString(const std::string& text, std::size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        const char c = text[pos++];
        // The one successful way out; `pos` has already moved past the closing quote.
        if (c == '"') return true;
        if (static_cast<unsigned char>(c) < 0x20) return false;  // JSON escapes every control
        if (c != '\\') {
            // Bytes from 0x80 up are copied as they are, with no UTF-8 check.
            out += c;
            continue;
        }
        if (pos >= text.size()) return false;
        const char escaped = text[pos++];
        switch (escaped) {
            case '"':
            case '\\':
            case '/':
                out += escaped;
                continue;
            case 'b':
                out += '\b';
                continue;
            case 'f':
                out += '\f';
                continue;
            case 'n':
                out += '\n';
                continue;
            case 'r':
                out += '\r';
                continue;
            case 't':
                out += '\t';
                continue;
            case 'u':
                // Leaves only the switch, to decode the four digits below; the other accepted
                // escapes have gone on to the next character.
                break;
            default:
                return false;
        }
        long point = hexQuad(text, pos);
        if (point < 0) return false;
        pos += 4;
        if (point >= 0xD800 && point <= 0xDBFF) {
            // a high surrogate must be followed by its low half
            const long low = pos + 1 < text.size() && text[pos] == '\\' && text[pos + 1] == 'u'
                                 ? hexQuad(text, pos + 2)
                                 : -1;
            // A missing or malformed low half is -1 here, so this range test refuses it too.
            if (low < 0xDC00 || low > 0xDFFF) return false;
            pos += 6;
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        } else if (point >= 0xDC00 && point <= 0xDFFF) {
            return false;
        }
        appendUtf8(out, static_cast<unsigned long>(point));
    }
    // The text ended before a closing quote.
    return false;
}

}  // namespace hostsim
