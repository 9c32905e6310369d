/*
 * Converts numbers and moments to text and back with integer arithmetic, so the decimal point and
 * the date layout do not depend on the locale. UTC moments go through a pair of day-count
 * functions that undo each other, and both parsers share one strict check of the text's shape.
 * Just the local-time parser relies on the C library, for its knowledge of the time zone.
 */
#include "plain_number.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace kvt {
namespace {

// Days from 1970-01-01 to a civil date, and back (the proleptic Gregorian calendar).
long long daysFromCivil(long long year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, so yearOfEra stays within 0 to 399.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the era is 4 and dayOfEra 135080, so the sum is 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(long long days, long long& year, int& month, int& day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the next year.
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months from March = 0: day 306 of the shifted year gives 1532 / 153 = 10, which is January,
    // and the day comes out as 1.
    const long long shifted = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::string twoDigits(long long value) {
    // Needs a value from 0 to 99; a larger one would give a character that is no digit.
    return std::string(1, static_cast<char>('0' + value / 10)) +
           static_cast<char>('0' + value % 10);
}

}  // namespace

std::string fixedPoint(double value, int digits) {
    if (!std::isfinite(value)) return "0";
    long long scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    const double scaled = std::fabs(value) * static_cast<double>(scale);
    if (std::fabs(value) >= 9.0e18) {
        // beyond a 64-bit whole number: the double's whole digits, with no point for a locale
        // to change (and no fraction worth showing)
        char digitsOfIt[400];
        std::snprintf(digitsOfIt, sizeof digitsOfIt, "%.0f", value);
        return digitsOfIt;
    }
    // The value fits 64 bits but its scaled form does not, so the fraction is cut off.
    if (scaled >= 9.0e18) return std::to_string(static_cast<long long>(value));
    const long long whole = std::llround(scaled);
    std::string text = std::to_string(whole / scale);
    if (digits > 0) {
        std::string fraction = std::to_string(whole % scale);
        // The remainder loses its leading zeros and gets them back here: 3.05 with two digits is
        // 305, split into "3" and "5", then written "3.05".
        text +=
            "." + std::string(static_cast<std::size_t>(digits) - fraction.size(), '0') + fraction;
    }
    // The sign depends on the rounded number, so -0.04 with one digit gives "0.0" and not "-0.0".
    return (value < 0 && whole != 0 ? "-" : "") + text;
}

std::string shortNumber(double value, int digits) {
    std::string text = fixedPoint(value, digits);
    // Without a point the zeros belong to the whole number, and stripping them would turn "10"
    // into "1".
    if (text.find('.') == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text == "-0" ? "0" : text;
}

std::string isoTime(double wallSeconds) {
    if (!std::isfinite(wallSeconds) || std::fabs(wallSeconds) > 1.0e14) return "";
    const long long whole = static_cast<long long>(std::floor(wallSeconds));
    long long days = whole / 86400;
    long long second = whole % 86400;
    // Division truncates toward zero, so moments before 1970 borrow a day: -1 becomes day -1 and
    // second 86399, which is 1969-12-31T23:59:59Z.
    if (second < 0) {
        second += 86400;
        --days;
    }
    long long year = 0;
    int month = 0, day = 0;
    civilFromDays(days, year, month, day);
    if (year < 0 || year > 9999) return "";
    const std::string yearText = std::to_string(year);
    return std::string(4 - yearText.size(), '0') + yearText + "-" + twoDigits(month) + "-" +
           twoDigits(day) + "T" + twoDigits(second / 3600) + ":" + twoDigits(second % 3600 / 60) +
           ":" + twoDigits(second % 60) + "Z";
}

namespace {

// The fields of "YYYY-MM-DDTHH:MM:SS" and `ending`; false for any other text.
bool momentFields(const std::string& text, const char* ending, std::tm& fields) {
    // In the shape a 'd' stands for one digit, and every other character must match exactly.
    const std::string shape = std::string("dddd-dd-ddTdd:dd:dd") + ending;
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
    }
    auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    fields = std::tm();
    fields.tm_year = number(0, 4) - 1900;
    fields.tm_mon = number(5, 2) - 1;
    fields.tm_mday = number(8, 2);
    fields.tm_hour = number(11, 2);
    fields.tm_min = number(14, 2);
    fields.tm_sec = number(17, 2);
    return fields.tm_mon >= 0 && fields.tm_mon < 12 && fields.tm_mday >= 1 &&
           fields.tm_mday <= 31 && fields.tm_hour <= 23 && fields.tm_min <= 59 &&
           fields.tm_sec <= 60;
}

}  // namespace

bool localMoment(const std::string& text, double& wallSeconds) {
    std::tm fields;
    if (!momentFields(text, "", fields)) return false;
    fields.tm_isdst = -1;  // as the zone has it on that day
    const std::time_t moment = std::mktime(&fields);
    // mktime reports failure as -1, so the moment one second before 1970 is refused along with
    // real failures.
    if (moment == static_cast<std::time_t>(-1)) return false;
    wallSeconds = static_cast<double>(moment);
    return true;
}

bool isoMoment(const std::string& text, double& wallSeconds) {
    std::tm fields;
    if (!momentFields(text, "Z", fields)) return false;
    // Computed directly because mktime would read the fields as local time.
    wallSeconds = static_cast<double>(
        daysFromCivil(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday) * 86400 +
        fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec);
    return true;
}

}  // namespace kvt
