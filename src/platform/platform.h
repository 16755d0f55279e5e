#pragma once

// Everything that differs between operating systems, behind one small
// interface. The POSIX implementation lives in posix.cpp, the Windows one in
// platform_windows.cpp; the build picks one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tolvane::platform {

// The value of an environment variable, or nullopt when unset.
std::optional<std::string> getEnv(const std::string& name);

// The per-user configuration folder the system names, or "" when it names
// none (the caller then falls back to HOME).
std::string systemConfigDir();

// The path separator used to join the configuration path.
char pathSeparator();

// The machine's host name, or nullopt when it cannot be read.
std::optional<std::string> hostName();

// The current working folder, or nullopt when it cannot be determined.
std::optional<std::string> currentDir();

// Creates a folder and its missing parents; new folders get `mode`.
Error makeDirs(const std::string& path, unsigned mode);

// Writes the whole file, replacing its content at once: the new content goes
// to a file beside the one replaced (beside a link's target, so the link
// stays) and is renamed over it. Where no file can be made there (no room,
// no inode, a folder we may not add to) the write fails and the old content
// stays whole; it is never rewritten in place. Only a regular file is
// replaced: a device or a FIFO at the path is refused. Files an earlier,
// killed write left beside it are removed. A new file gets `mode` (less the
// process's mask); an existing one keeps its permissions.
Error writeFile(const std::string& path, const std::string& bytes, unsigned mode);

// The same for a file meant for its owner alone: it ends 0600 even when it
// existed with other permissions. On Windows this is writeFile.
Error writePrivateFile(const std::string& path, const std::string& bytes);

// Reads the whole file.
Result<std::string> readFile(const std::string& path);

// Reads the whole of a small file the program keeps (its settings, a
// manifest): only a regular file, never waited on (a FIFO, a device are
// refused), and none over `most` bytes.
Result<std::string> readRegularFile(const std::string& path, size_t most);

// Starts a program found through PATH with the given arguments, without
// waiting for it and with all its standard streams on the null device.
// Failures are not reported.
void startDetached(const std::string& program, const std::vector<std::string>& args);

// Asks the desktop to open a web address in the user's browser. The handler is
// started without waiting for it, with its streams on the null device; a
// failure to start it is not reported.
void openBrowser(const std::string& address);

// Creates a uniquely named folder whose name starts with `prefix` in the
// system's temporary folder (TMPDIR when set).
Result<std::string> makeTempDir(const std::string& prefix);

// Removes a file or a folder with everything in it; errors are ignored.
void removeTree(const std::string& path);

// Fills the buffer with random bytes from the system's secure source.
void randomBytes(unsigned char* buf, size_t n);

// Lower-cases one code point by the Unicode mapping.
char32_t lowerCodePoint(char32_t cp);
// Lower-cases every letter of a UTF-8 text that way; invalid bytes pass
// unchanged.
std::string lowerText(std::string_view text);

// Readies the standard streams: bytes pass as they are, with no line-end
// translation, and a stream the process was started without is opened on
// the null device, so that no file or socket opened later takes its place.
// Call once, first thing in main.
void initStandardStreams();

// The program's arguments as UTF-8 text, its own name first.
std::vector<std::string> arguments(int argc, char** argv);

enum class StdStream { Out, Err };
// Writes UTF-8 bytes to standard output or error at once, and gives the
// system's reason when they could not all be written ("no space left on
// device"); a pipe whose reader went away is no failure, since the reader
// chose to stop. On a console the text is shown as text whatever its code
// page.
Error writeStandard(StdStream stream, const std::string& bytes);

// Whether standard error is a terminal (a console on Windows), where a
// progress bar can redraw itself in place.
bool stderrIsTerminal();

// The certificate authorities that the system trusts for servers, as PEM
// text, for a TLS engine that is to check certificates itself against them;
// nullopt where the engine already reads the system's own list (OpenSSL on
// Linux). Read afresh on every call, so an authority added meanwhile counts.
std::optional<std::string> trustedAuthorities();

// The operating system and processor names of this build, lower case.
const char* osName();
const char* archName();

}  // namespace tolvane::platform
