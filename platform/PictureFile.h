#pragma once
// Writing a picture to a path so that a save never damages what it was not asked to
// replace and never leaves anything partial behind. Every picture format goes through
// here: the encoder is called once and writes its bytes through the sink it is given.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ByteSink.h"

using TPictureEncoder = std::function<void(TByteSink&)>;

// What an encoder does, for the save that writes a file in place.
enum class TPictureBytes {
  // Computes its bytes and may fail part-way (compression, memory): they are gathered whole
  // in memory before the file is opened.
  Computed,
  // Copies a picture that is whole in memory already (a BMP of a canvas or a bitmap) and
  // fails only when the sink does: written to the file as it goes, with no second copy.
  FromMemory,
};

// Writes the encoder's bytes to path, by what path names (a symbolic link is followed to
// its final target, and stays a link):
// - a regular file, or a name that does not exist yet (a dangling link's target): a
//   temporary file beside it, renamed over it when complete; the replaced file keeps its
//   permission bits and, where the process may set them, its owner and group;
// - a regular file that a rename would change (more than one hard link), or one in a folder
//   that takes no new file: truncated and written in place once the whole picture is in
//   memory (bytes tells whether the encoder's output must be gathered first);
// - a character device or a FIFO: written in place as the encoder runs; a FIFO with no
//   reader is not waited for;
// - anything else (a folder, a socket, a block device): refused.
// Raises "Cannot create file <path>" when nothing could be opened for the picture (nothing is
// written then) and "Stream write error" when writing fails part-way (a full disk, a file
// size limit, a reader that went away); a failed save leaves no temporary file, and the
// file it would have replaced by a rename is intact. SIGPIPE and SIGXFSZ are ignored while
// it runs, so those faults arrive as write errors.
void SavePictureFile(const std::string& path, const TPictureEncoder& encode,
                     TPictureBytes bytes = TPictureBytes::Computed);

// Writes a picture that is whole in memory to path in place, for a caller that made the file
// and may hold it open (a file manager's thumbnailer reads the output through the descriptor
// it made it with): an existing regular file keeps its inode, is written from its start and
// cut to the picture's size; a name that does not exist gets a new file. A failure leaves the
// file as it was: an existing file gets its old bytes back (where it could be read), a new
// one is removed. What is not a regular file goes by SavePictureFile's rules. Raises as
// SavePictureFile does.
void SavePictureInPlace(const std::string& path, const std::vector<uint8_t>& picture);

// Writes the encoder's bytes to the process's standard output (the command line's "-"),
// raising "Stream write error" when they do not all get there.
void WritePictureToStandardOutput(const TPictureEncoder& encode);
