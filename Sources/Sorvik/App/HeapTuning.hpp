#pragma once
// The allocator settings the app starts with. Start-up decodes the whole library on several
// threads: with glibc's defaults the heap grows a few pages at a time; it now grows in large
// steps. Huge pages are not asked for: on virtual machines whose host backs memory lazily, a
// fresh huge page sometimes took milliseconds to clear and start-up had a long tail (up to 0.7 s
// against 0.2 s). glibc reads these settings ("tunables") only when a program starts: the
// `sorvik` launcher starts the app with them, and the app started without them starts itself
// once more.

namespace sorvik::app {

/// The tunables the app adds to GLIBC_TUNABLES.
inline constexpr const char* heapTunables = "glibc.malloc.top_pad=67108864";

/// Runs `program` with `argv` and the tunables added to GLIBC_TUNABLES, keeping the user's own.
/// Returns, with the environment as it was, false where the user sets the allocator's heap
/// tunables (their choice stands, nothing was run), true when `program` could not be run (errno
/// tells why).
bool runWithHeapTuning(const char* program, char** argv);

/// First thing in the app's main, before any thread starts. Without the settings: runs this
/// program again with them (does not return unless that fails). With them: puts GLIBC_TUNABLES
/// back as it was, so that programs the app starts do not inherit them. Does not run again where
/// the user sets the allocator's heap tunables, or under a sanitizer (which brings its own
/// allocator).
void startWithHeapTuning(char** argv);

}  // namespace sorvik::app
