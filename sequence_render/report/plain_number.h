// Numbers and moments as text, the same under every locale: the report, the page and the
// progress lines never take a decimal comma from a locale a script in the host has set.
#ifndef BRELT_SEQUENCE_RENDER_PLAIN_NUMBER_H
#define BRELT_SEQUENCE_RENDER_PLAIN_NUMBER_H

#include <string>

namespace kvt {

// `value` with `digits` digits after a '.', rounded half away from zero ("12.5", "-3", "0.0").
std::string fixedPoint(double value, int digits);
// As fixedPoint, without the zeros that end its fraction, nor a '.' that ends it ("2.5", "10").
std::string shortNumber(double value, int digits = 3);
// "2026-12-24T08:00:00Z" for a moment in seconds since 1970; empty when it cannot be shown.
std::string isoTime(double wallSeconds);
// The moment that isoTime wrote; false for any other text.
bool isoMoment(const std::string& text, double& wallSeconds);
// The moment of "2026-12-24T08:00:00" in this machine's local time zone, as Slurm writes its
// times; false for any other text.
bool localMoment(const std::string& text, double& wallSeconds);

}  // namespace kvt

#endif
