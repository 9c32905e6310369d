// The one JSON string rule of the journal and of scene files, checked both ways and against
// an independent JSON library.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "text/json_string.h"

namespace {

std::string readBack(const std::string& literal, bool* ok = nullptr) {
    std::size_t pos = 0;
    std::string out;
    const bool read = hostsim::readJsonString(literal, pos, out);
    if (ok != nullptr) *ok = read && pos == literal.size();
    return out;
}

TEST(JsonString, WritesEscapesAndBrokenUtf8AsCodePoints) {
    EXPECT_EQ(hostsim::jsonString("a\"b\\c\n\t"), "\"a\\\"b\\\\c\\n\\t\"");
    EXPECT_EQ(hostsim::jsonString(std::string("\x01\x7f", 2)), "\"\\u0001\\u007f\"");
    EXPECT_EQ(hostsim::jsonString("caf\xc3\xa9"), "\"caf\xc3\xa9\"");  // UTF-8 passes through
    EXPECT_EQ(hostsim::jsonString("\xff"
                                  "a\xc3"),
              "\"\\u00ffa\\u00c3\"");  // broken UTF-8
}

// Malformed UTF-8 never reaches the output: each byte of it is written as its code point, so
// that a strict JSON reader takes every line.
TEST(JsonString, MalformedUtf8IsWrittenAsCodePoints) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"\xC0\xAF", R"("\u00c0\u00af")"},                          // overlong slash
        {"\xE0\x80\xAF", R"("\u00e0\u0080\u00af")"},                // overlong, three bytes
        {"\xF0\x80\x80\xAF", R"("\u00f0\u0080\u0080\u00af")"},      // overlong, four bytes
        {"\xED\xA0\x80", R"("\u00ed\u00a0\u0080")"},                // a surrogate
        {"\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},      // above U+10FFFF
        {"\xC1\xBF|\xF5|\xFF", R"("\u00c1\u00bf|\u00f5|\u00ff")"},  // bytes never in UTF-8
        {"\x80"
         "a",
         R"("\u0080a")"},                   // a continuation alone
        {"\xE6\x97", R"("\u00e6\u0097")"},  // cut short
        {"ok \xE6\x97\xA5 \xF4\x8F\xBF\xBF",
         "\"ok \xE6\x97\xA5 \xF4\x8F\xBF\xBF\""},  // well formed
    };
    for (const auto& c : cases) {
        const std::string written = hostsim::jsonString(c.text);
        EXPECT_EQ(written, c.written);
        EXPECT_NO_THROW(nlohmann::json::parse(written)) << written;
    }
}

// Every text made of valid UTF-8 comes back byte for byte, and the library reads the same.
TEST(JsonString, ValidTextsRoundTrip) {
    const std::string texts[] = {
        "",
        "plain words",
        "quote \" backslash \\ slash /",
        "controls \x01\b\f\n\r\t\x1f\x7f end",
        "caf\xc3\xa9",               // two bytes
        "\xe6\x97\xa5\xe6\x9c\xac",  // three bytes each
        "\xf0\x9f\x98\x80",          // four bytes, outside the basic plane
        "ns:leaf|child*?",
    };
    for (const std::string& text : texts) {
        const std::string literal = hostsim::jsonString(text);
        bool ok = false;
        EXPECT_EQ(readBack(literal, &ok), text) << literal;
        EXPECT_TRUE(ok) << literal;
        EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text) << literal;
    }
}

// What another JSON writer produces reads back too: escaped non-ASCII decodes to UTF-8.
TEST(JsonString, DecodesEveryEscapeToUtf8) {
    EXPECT_EQ(readBack(R"("\u00e9")"), "\xc3\xa9");
    EXPECT_EQ(readBack(R"("\u65E5")"), "\xe6\x97\xa5");
    EXPECT_EQ(readBack(R"("\ud83d\ude00")"), "\xf0\x9f\x98\x80");
    EXPECT_EQ(readBack(R"("\/\b\f\u0000")"), std::string("/\b\f\0", 4));
    for (const std::string text : {"caf\xc3\xa9 \xf0\x9f\x98\x80", "tab\there"}) {
        const std::string asciiOnly = nlohmann::json(text).dump(-1, ' ', true);
        EXPECT_EQ(readBack(asciiOnly), text) << asciiOnly;
    }
}

struct MalformedCase {
    const char* name;
    const char* literal;
    friend void PrintTo(const MalformedCase& tested, std::ostream* out) { *out << tested.name; }
};

class JsonStringMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(JsonStringMalformed, IsRefused) {
    bool ok = true;
    readBack(GetParam().literal, &ok);
    EXPECT_FALSE(ok);
}

INSTANTIATE_TEST_SUITE_P(Literals, JsonStringMalformed,
                         ::testing::Values(MalformedCase{"NoOpeningQuote", "abc\""},
                                           MalformedCase{"NoClosingQuote", "\"abc"},
                                           MalformedCase{"UnknownEscape", R"("\x41")"},
                                           MalformedCase{"ShortCodePoint", R"("\u12")"},
                                           MalformedCase{"NotHex", R"("\u12g4")"},
                                           MalformedCase{"LoneHighSurrogate", R"("\ud83d")"},
                                           MalformedCase{"LoneLowSurrogate", R"("\ude00")"},
                                           MalformedCase{"RawControl", "\"a\tb\""},
                                           MalformedCase{"EndsInBackslash", "\"abc\\"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
