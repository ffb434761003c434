// What every program does first, before anything opens a file.
#pragma once

namespace vellix {

// Opens /dev/null in place of whichever of descriptors 0, 1 and 2 is closed,
// so that no file the program opens later is taken for standard input,
// output or error (a closed standard input then reads as the end of input).
// Ignores SIGXFSZ, so that a write beyond the file-size limit fails with
// EFBIG and the program's own error path runs instead of the process dying.
void PrepareProcess();

}  // namespace vellix
