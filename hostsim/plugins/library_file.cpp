#include "plugins/library_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

namespace hostsim {
namespace {

// The headers live at the start; what lies beyond this is only measured, never read.
constexpr std::uint64_t kHeaderBytes = 1 << 20;
// Enough for the headers of every usual library: the rest is read only when they reach further.
constexpr std::uint64_t kFirstRead = 4096;

// The start of the file, read with bounds (a field beyond what is read reads as 0), and its
// whole size.
class Bytes {
  public:
    Bytes(std::ifstream& stream, std::uint64_t size) : stream_(stream), size_(size) {
        readTo(kFirstRead);
    }
    // Reads on to byte `end` (within the first kHeaderBytes), for headers placed further in.
    void readTo(std::uint64_t end) {
        end = std::min({end, size_, kHeaderBytes});
        const std::size_t from = data_.size();
        if (end <= from) return;
        data_.resize(static_cast<std::size_t>(end));
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>(from));
        stream_.read(reinterpret_cast<char*>(data_.data() + from),
                     static_cast<std::streamsize>(end - from));
        data_.resize(from + static_cast<std::size_t>(stream_.gcount()));
    }
    std::uint64_t size() const { return size_; }
    bool has(std::uint64_t offset, std::uint64_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    // An unsigned field of `width` bytes at `offset`; 0 when it is not in the file.
    std::uint64_t field(std::uint64_t offset, int width) const {
        if (!has(offset, static_cast<std::uint64_t>(width))) return 0;
        std::uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (bigEndian_ ? width - 1 - i : i);
            const auto at = static_cast<std::size_t>(offset) + static_cast<std::size_t>(i);
            value |= static_cast<std::uint64_t>(data_[at]) << shift;
        }
        return value;
    }
    unsigned char at(std::uint64_t offset) const {
        return offset < data_.size() ? data_[static_cast<std::size_t>(offset)] : 0;
    }
    void setBigEndian(bool big) { bigEndian_ = big; }

  private:
    std::ifstream& stream_;
    std::vector<unsigned char> data_;
    std::uint64_t size_;
    bool bigEndian_ = false;
};

// The end of a range, saturating instead of wrapping.
std::uint64_t endOf(std::uint64_t offset, std::uint64_t count) {
    return count > UINT64_MAX - offset ? UINT64_MAX : offset + count;
}

std::string cutShort(std::uint64_t end, std::uint64_t size) {
    return "it is cut short: its headers place data up to byte " + std::to_string(end) +
           ", but the file holds " + std::to_string(size) + " bytes";
}

// Every range the ELF file and program headers (and the section table) describe.
LibraryFile inspectElf(Bytes& file) {
    LibraryFile result;
    const unsigned char elfClass = file.at(4);
    result.wordSize = elfClass == 1 ? 32 : elfClass == 2 ? 64 : 0;
    if (result.wordSize == 0) return result;
    file.setBigEndian(file.at(5) == 2);
    const bool wide = result.wordSize == 64;
    const int word = wide ? 8 : 4;
    const std::uint64_t headerSize = wide ? 64 : 52;
    if (!file.has(0, headerSize)) {
        result.problem = cutShort(headerSize, file.size());
        return result;
    }
    const std::uint64_t programOffset = file.field(wide ? 32 : 28, word);
    const std::uint64_t sectionOffset = file.field(wide ? 40 : 32, word);
    const std::uint64_t programEntry = file.field(wide ? 54 : 42, 2);
    const std::uint64_t programCount = file.field(wide ? 56 : 44, 2);
    const std::uint64_t sectionEntry = file.field(wide ? 58 : 46, 2);
    const std::uint64_t sectionCount = file.field(wide ? 60 : 48, 2);
    std::uint64_t end = 0;
    auto reach = [&](std::uint64_t offset, std::uint64_t count) {
        if (endOf(offset, count) > end) end = endOf(offset, count);
    };
    reach(programOffset, programEntry * programCount);
    // (with the fields an entry shorter than they are would still be read for)
    file.readTo(endOf(programOffset, programEntry * programCount + (wide ? 40 : 20)));
    if (sectionOffset != 0) reach(sectionOffset, sectionEntry * sectionCount);
    if (end <= file.size()) {
        for (std::uint64_t n = 0; n < programCount; ++n) {
            const std::uint64_t entry = programOffset + n * programEntry;
            const std::uint64_t offset = file.field(entry + (wide ? 8 : 4), word);
            const std::uint64_t bytes = file.field(entry + (wide ? 32 : 16), word);
            reach(offset, bytes);
        }
    }
    if (end > file.size()) result.problem = cutShort(end, file.size());
    return result;
}

// Every range the PE headers and section table describe.
LibraryFile inspectPe(Bytes& file) {
    LibraryFile result;
    const std::uint64_t pe = file.field(0x3C, 4);
    file.readTo(endOf(pe, 24));
    if (!file.has(pe, 24) || file.at(pe) != 'P' || file.at(pe + 1) != 'E' || file.at(pe + 2) ||
        file.at(pe + 3))
        return result;
    const std::uint64_t machine = file.field(pe + 4, 2);
    result.wordSize = machine == 0x14C ? 32 : machine == 0x8664 ? 64 : 0;
    if (result.wordSize == 0) return result;
    const std::uint64_t sections = file.field(pe + 6, 2);
    const std::uint64_t table = pe + 24 + file.field(pe + 20, 2);
    std::uint64_t end = table + 40 * sections;
    file.readTo(end);
    if (end <= file.size()) {
        for (std::uint64_t n = 0; n < sections; ++n) {
            const std::uint64_t entry = table + 40 * n;
            const std::uint64_t bytes = file.field(entry + 16, 4);
            const std::uint64_t offset = file.field(entry + 20, 4);
            if (bytes != 0 && endOf(offset, bytes) > end) end = endOf(offset, bytes);
        }
    }
    if (end > file.size()) result.problem = cutShort(end, file.size());
    return result;
}

}  // namespace

LibraryFile inspectLibraryFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = stream ? static_cast<std::streamoff>(stream.tellg()) : 0;
    Bytes file(stream, static_cast<std::uint64_t>(size));
    if (file.at(0) == 0x7F && file.at(1) == 'E' && file.at(2) == 'L' && file.at(3) == 'F')
        return inspectElf(file);
    if (file.at(0) == 'M' && file.at(1) == 'Z') return inspectPe(file);
    return LibraryFile{};
}

}  // namespace hostsim
