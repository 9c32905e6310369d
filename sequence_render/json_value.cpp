/*
 * Reads JSON text from left to right by recursive descent. parse empties the target and hands it
 * to a Reader, whose read looks at one character and passes on to the method for that kind of
 * value; arrays and objects call read again for what they hold. The methods share the position
 * at_, which moves past what has been accepted. A failure inside a value stores its reason in why_
 * and comes back as false through the callers, so at_ then tells where reading stopped.
 */
#include "json_value.h"

#include <cstdlib>

namespace kvt {
namespace json {
namespace {

// Each level of nesting is a further round of calls, so the limit keeps deeply nested input from
// using up the stack.
constexpr int kMostDepth = 64;

class Reader {
  public:
    explicit Reader(const std::string& text) : text_(text) {}

    bool document(Value& value, std::string& error) {
        skipBlanks();
        if (!read(value, 0)) {
            error = why_ + " at byte " + std::to_string(at_);
            return false;
        }
        // Blanks may follow the value, but anything else means the text is not one document: "1 2"
        // fails at byte 2.
        skipBlanks();
        if (at_ != text_.size()) {
            error = "text after the document at byte " + std::to_string(at_);
            return false;
        }
        return true;
    }

  private:
    bool fail(const char* why) {
        why_ = why;
        return false;
    }
    void skipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    bool word(const char* expected) {
        const std::string wanted = expected;
        // compare takes no more than what is left of the text, so a cut-off "tru" is a plain
        // mismatch. at_ stays put on failure, and the error names the word's first byte.
        if (text_.compare(at_, wanted.size(), wanted) != 0) return fail("an unknown word");
        at_ += wanted.size();
        return true;
    }

    bool read(Value& value, int depth) {
        if (at_ >= text_.size()) return fail("the text ends where a value should be");
        const char c = text_[at_];
        if (c == '{' || c == '[') {
            // The outermost value has depth 0, so 64 nested levels pass and the 65th is refused.
            if (depth >= kMostDepth) return fail("arrays and objects nested too deep");
            return c == '{' ? object(value, depth + 1) : array(value, depth + 1);
        }
        if (c == '"') {
            value.kind = Value::Kind::string;
            return string(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = Value::Kind::boolean;
            value.boolean = c == 't';
            return word(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            value.kind = Value::Kind::null;
            return word("null");
        }
        return number(value);
    }

    // Checks the form first, because strtod by itself would also take hexadecimal, inf or nan,
    // then converts only the characters checked.
    bool number(Value& value) {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        auto digits = [&] {
            const std::size_t first = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ > first;
        };
        // Also catches a character that begins no kind of value, since read sends here whatever it
        // does not recognise.
        if (!digits()) return fail("not a value");
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!digits()) return fail("a number without digits after its point");
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return fail("a number without digits in its exponent");
        }
        value.kind = Value::Kind::number;
        value.number = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
        return true;
    }

    // Reads four digits, the most significant first, shifting the code by four bits for each: 00e9
    // gives 0xE9.
    bool hex4(unsigned& code) {
        if (at_ + 4 > text_.size()) return fail("a \\u escape cut short");
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                return fail("a \\u escape that is not hexadecimal");
        }
        return true;
    }

    // Uses the shortest form that holds the code; the leading byte tells the length and each later
    // one carries six bits: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Expects at_ on the opening quote and, on success, leaves it just after the closing one.
    bool string(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (at_ >= text_.size()) return fail("a string that is not closed");
            const char c = text_[at_++];
            if (c == '"') return true;
            // Compared as unsigned, because where char is signed the bytes of UTF-8 text above
            // 0x7F would be negative and taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return fail("a string that is not closed");
            const char escaped = text_[at_++];
            switch (escaped) {
                case '"':
                case '\\':
                case '/':
                    out += escaped;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (!hex4(code)) return false;
                    // Codes from 0x10000 up come as two escapes with ten bits in each: D83D and
                    // DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    if (code >= 0xD800 && code < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
                        // Remembered so that a second escape that is no low half is read again as
                        // a character of its own.
                        const std::size_t back = at_;
                        at_ += 2;
                        unsigned low = 0;
                        if (!hex4(low)) return false;
                        if (low >= 0xDC00 && low < 0xE000)
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        else
                            at_ = back;  // a lone high half: kept as it is
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    return fail("an unknown escape in a string");
            }
        }
    }

    bool array(Value& value, int depth) {
        value.kind = Value::Kind::array;
        ++at_;
        skipBlanks();
        // An empty array is settled before the loop, where a value must follow each comma: "[1,]"
        // fails.
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            skipBlanks();
            value.items.emplace_back();
            if (!read(value.items.back(), depth)) return false;
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("an array without its , or ]");
        }
    }

    bool object(Value& value, int depth) {
        value.kind = Value::Kind::object;
        ++at_;
        skipBlanks();
        // As in array, a closing brace may stand in place of a member only here; after a comma a
        // name must follow.
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != '"') return fail("an object without a name");
            std::string name;
            if (!string(name)) return false;
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != ':') return fail("a name without its :");
            ++at_;
            skipBlanks();
            // The member is added first and then read in place, so a nested value needs no copy. A
            // repeated name is kept as a further member, and find returns the earliest.
            value.members.emplace_back(std::move(name), Value());
            if (!read(value.members.back().second, depth)) return false;
            skipBlanks();
            if (at_ < text_.size() && text_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("an object without its , or }");
        }
    }

    // A reference, so the text must outlive the Reader, as it does in parse.
    const std::string& text_;
    std::size_t at_ = 0;
    std::string why_;
};

}  // namespace

const Value* Value::find(const std::string& name) const {
    for (const auto& member : members)
        if (member.first == name) return &member.second;
    return nullptr;
}

bool parse(const std::string& text, Value& value, std::string& error) {
    // Clears an earlier result, because reading appends to text, items and members. After a
    // failure the value can hold the part read so far.
    value = Value();
    return Reader(text).document(value, error);
}

}  // namespace json
}  // namespace kvt
