/*
 * Turns a text such as "1-10,20,30-40x2" into ascending frame numbers without duplicates. The text
 * is cut at commas, each piece is parsed into an inclusive range with a step, and the ranges are
 * expanded after the whole text has been read and counted. A failure therefore leaves the caller's
 * frames as they were and sets the reason.
 */
#include "frame_list.h"

#include <algorithm>
#include <cstdint>

namespace kvt {
namespace {

struct Item {
    long long first = 0, last = 0, step = 1;
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number, its sign allowed, at `at`; moves past it.
bool readNumber(const std::string& text, std::size_t& at, bool signAllowed, long long& value) {
    const bool negative = signAllowed && at < text.size() && text[at] == '-';
    std::size_t digit = at + (negative ? 1 : 0);
    if (digit >= text.size() || !isDigit(text[digit])) return false;
    long long magnitude = 0;
    for (; digit < text.size() && isDigit(text[digit]); ++digit) {
        magnitude = magnitude * 10 + (text[digit] - '0');
        // Tested after each digit, so the next multiplication by ten cannot overflow however long
        // the number is.
        if (magnitude > 4294967296LL) return false;  // beyond every frame
    }
    value = negative ? -magnitude : magnitude;
    at = digit;
    return true;
}

// "7", "1-10" or "30-40x2", blanks around it allowed.
bool readItem(const std::string& word, Item& item) {
    const std::size_t begin = word.find_first_not_of(' ');
    const std::size_t end = word.find_last_not_of(' ');
    if (begin == std::string::npos) return false;
    const std::string text = word.substr(begin, end - begin + 1);
    std::size_t at = 0;
    if (!readNumber(text, at, true, item.first)) return false;
    item.last = item.first;
    if (at < text.size() && text[at] == '-') {
        ++at;
        // The second number may have its own sign: "-5--1" reads as -5 up to -1.
        if (!readNumber(text, at, true, item.last)) return false;
        if (at < text.size() && text[at] == 'x') {
            ++at;
            // A step of zero would divide by zero in the count and keep the expansion from ending.
            if (!readNumber(text, at, false, item.step) || item.step < 1) return false;
        }
    }
    return at == text.size() && item.first >= INT32_MIN && item.last <= INT32_MAX &&
           item.first <= item.last;
}

}  // namespace

bool readFrameList(const std::string& text, long long most, std::vector<int>& frames,
                   std::string& why) {
    if (text.find_first_not_of(' ') == std::string::npos) {
        why = "names no frame: give frames (7), ranges (1-10) and stepped ranges (30-40x2).";
        return false;
    }
    std::vector<Item> items;
    long long count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string word =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Item item;
        // An empty piece, as in "1,,2" or after a trailing comma, fails here too.
        if (!readItem(word, item)) {
            why = "cannot read \"" + word + "\" in \"" + text +
                  "\": give frames (7), ranges (1-10) and stepped ranges (30-40x2), upwards, "
                  "separated by commas.";
            return false;
        }
        // For 30-40x2 this is (40 - 30) / 2 + 1 = 6 frames. Overlaps count twice here, so
        // "1-5,1-5" counts as 10 against the limit, and a huge range is refused before memory is
        // reserved for it.
        count += (item.last - item.first) / item.step + 1;
        if (count > most) {
            why = "lists more than " + std::to_string(most) + " frames.";
            return false;
        }
        items.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    frames.clear();
    frames.reserve(static_cast<std::size_t>(count));
    // The counter is wider than int, so stepping past a range that ends at INT32_MAX does not
    // overflow.
    for (const Item& item : items)
        for (long long frame = item.first; frame <= item.last; frame += item.step)
            frames.push_back(static_cast<int>(frame));
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return true;
}

}  // namespace kvt
