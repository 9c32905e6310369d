// A file written whole or not at all: the content goes to a temporary file beside it, of a
// name no other writer uses, which replaces the old file only once it is complete. Of several
// writers at once, each publishes a whole file and the last one stays.
#ifndef BRELT_FRAME_WHOLE_FILE_H
#define BRELT_FRAME_WHOLE_FILE_H

#include <functional>
#include <string>

namespace frame {

using PieceWriter = std::function<void(const std::string& piece)>;

// Writes what `produce` hands the function it is given, piece by piece, as the file `path`.
// A symbolic link is written through, link after link: its target is replaced, or made when it
// is still to be made, and the links stay; a loop of links is refused. What is there and is not
// a regular file (a folder, a device, a FIFO, a socket) is never replaced. A replaced file keeps
// its mode, and its owner and group where this process may set them; a new file takes the
// mode the umask gives. False with why (a sentence naming `path`); the file is then as it
// was, and no temporary file is left.
bool writeFileWhole(const std::string& path, const std::function<void(const PieceWriter&)>& produce,
                    std::string& why);
// As above, with the content at hand.
bool writeFileWhole(const std::string& path, const std::string& content, std::string& why);

// Whether a whole-file write of `path` could be made now: nothing that is not a file stands
// there, and its folder takes a new file (one is made and removed). False with why, as
// writeFileWhole says it.
bool canWriteFile(const std::string& path, std::string& why);

// The name of the temporary file a write of `target` goes to: in the target's folder, so that
// the rename that publishes it stays within one file system; short whatever the target's
// name, so that it fits the file system's limit; and unique to this writer (its process, a
// draw made once per process, and a count of the calls in it), so that writers of one file at
// once never share one.
std::string temporaryNameBeside(const std::string& target);

}  // namespace frame

#endif
