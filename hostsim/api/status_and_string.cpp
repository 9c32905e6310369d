// MStatus and MString.
#include <cstring>

#include "host_api.h"
#include "session.h"
#include "text/number_text.h"

MStatus::MStatus() : code_(kSuccess) {}
MStatus::MStatus(MStatusCode code) : code_(code) {}
MStatus::MStatusCode MStatus::statusCode() const {
    return code_;
}
// Only kSuccess converts to true; kFailure and kInvalidParameter both read as false.
MStatus::operator bool() const {
    return code_ == kSuccess;
}
bool MStatus::operator==(const MStatus& other) const {
    return code_ == other.code_;
}
bool MStatus::operator!=(const MStatus& other) const {
    return code_ != other.code_;
}

void MStatus::perror(const MString& text) const {
    hostsim::Session* session = hostsim::Session::active();
    if (session == nullptr) return;
    // Goes to the journal and the editor alike, and does nothing without a session. The text is
    // the caller's alone: the status code isn't added.
    session->journal().record(
        hostsim::JournalEntry("error").text("text", text.asChar()).text("via", "perror"));
    session->editor().write(hostsim::LineKind::error, text.asChar());
}

namespace {

// length leaves out the closing NUL, which is added here. The caller owns the result and must free
// it with delete[].
char* copyOf(const char* text, unsigned int length) {
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

unsigned int lengthOf(const char* text) {
    return text == nullptr ? 0 : static_cast<unsigned int>(std::strlen(text));
}

}  // namespace

// A default string allocates nothing and holds null, so code in this class reads the text through
// asChar, which turns null into "".
MString::MString() : text_(nullptr), length_(0) {}

MString::MString(const char* text) : length_(lengthOf(text)) {
    // Set in the body, once length_ is ready, so the order in which the members are declared
    // doesn't matter. A null text becomes an owned empty string.
    text_ = copyOf(text == nullptr ? "" : text, length_);
}

MString::MString(const MString& other)
    : text_(copyOf(other.asChar(), other.length_)), length_(other.length_) {}

MString::~MString() {
    delete[] text_;
}

MString& MString::operator=(const MString& other) {
    if (this != &other) {
        // Copied before the old text is freed, so if new throws the string is unchanged.
        char* copy = copyOf(other.asChar(), other.length_);
        delete[] text_;
        text_ = copy;
        length_ = other.length_;
    }
    return *this;
}

MString& MString::operator=(const char* text) {
    // The temporary takes its copy first, so text may point into this very string.
    return *this = MString(text);
}

MString& MString::operator+=(const MString& other) {
    const unsigned int length = length_ + other.length_;
    char* joined = new char[length + 1];
    // Both parts are copied before the old text is freed, which lets a string be appended to
    // itself: "ab" += "ab" allocates 5 bytes and gives "abab" with length 4.
    std::memcpy(joined, asChar(), length_);
    std::memcpy(joined + length_, other.asChar(), other.length_);
    joined[length] = '\0';
    delete[] text_;
    text_ = joined;
    length_ = length;
    return *this;
}

MString& MString::operator+=(const char* text) {
    return *this += MString(text);
}

MString& MString::operator+=(double number) {
    return *this += MString(hostsim::formatNumber(number).c_str());
}

const char* MString::asChar() const {
    return text_ == nullptr ? "" : text_;
}
unsigned int MString::length() const {
    return length_;
}
bool MString::operator==(const MString& other) const {
    // The lengths are compared first, which keeps memcmp within both texts.
    return length_ == other.length_ && std::memcmp(asChar(), other.asChar(), length_) == 0;
}
bool MString::operator!=(const MString& other) const {
    return !(*this == other);
}

MString operator+(const MString& left, const MString& right) {
    // Works on a copy, so neither operand changes.
    MString joined(left);
    joined += right;
    return joined;
}
MString operator+(const MString& left, const char* right) {
    return left + MString(right);
}
MString operator+(const char* left, const MString& right) {
    return MString(left) + right;
}
MString operator+(const MString& left, double right) {
    MString joined(left);
    joined += right;
    return joined;
}
