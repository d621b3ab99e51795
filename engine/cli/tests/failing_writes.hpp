// A disk that fills up, for tests: linked into a test program, it stands between every write
// (write, pwrite, fwrite, from any library) and the system, and makes the writes into a
// rewrite's hidden copy fail with ENOSPC where the copy would grow past a given size, as on a
// file system that fills up. Other files are written as usual.
#pragma once

namespace tovanel::cli {

// From now on no copy grows past `bytes`: a write that would is cut short there, and the next
// one fails. A negative size lifts the limit.
void failCopyWritesPast(long long bytes);

}  // namespace tovanel::cli
