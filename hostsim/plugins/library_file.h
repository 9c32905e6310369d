// What the loader reads of a library file before the system loader sees it: the format and
// word size, and whether every range its headers describe lies inside the file (a library
// cut short crashes the system loader instead of being refused).
#ifndef HOSTSIM_PLUGINS_LIBRARY_FILE_H
#define HOSTSIM_PLUGINS_LIBRARY_FILE_H

#include <string>

namespace hostsim {

struct LibraryFile {
    int wordSize = 0;     // 32 or 64; 0 when the file is neither ELF nor PE
    std::string problem;  // empty when the headers fit the file; otherwise why not
};

LibraryFile inspectLibraryFile(const std::string& path);

}  // namespace hostsim

#endif
