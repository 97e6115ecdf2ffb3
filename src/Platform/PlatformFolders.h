#pragma once

#include <cstddef>

// Folders and directory entries on Linux (C library only).

// Writes the preferences folder as NUL-terminated UTF-8 bytes ending in "/".
// Per user: $XDG_CONFIG_HOME, else $HOME/.config (the home folder of the
// password database when $HOME is unset). Machine-wide: the first absolute
// entry of $XDG_CONFIG_DIRS, else /etc/xdg. Relative values in these
// variables are ignored, as the XDG base-directory rules say. Returns false
// when no folder can be found or it does not fit.
bool platformPreferencesFolder(bool perUser, char* out, std::size_t outSize);

// Writes the user's home folder ($HOME, else the home folder of the password
// database) as NUL-terminated UTF-8 bytes ending in "/". Returns false when
// there is none or it does not fit.
bool platformHomeFolder(char* out, std::size_t outSize);

// Type code of a directory entry in the DT_* values of <dirent.h>. File
// systems that do not fill the entry type report DT_UNKNOWN; the type is then
// taken from lstat of the entry (a symbolic link stays a link, as the listing
// reports it). DT_UNKNOWN remains when the entry cannot be examined.
int platformEntryType(int dirFd, const char* name, int reportedType);

// Writes path as the system reaches it, as NUL-terminated UTF-8 bytes: made
// absolute (a relative path starts at the current folder), its longest
// leading part that exists replaced by its real path (symbolic links, ".",
// ".." and repeated "/" resolved by the system), and the rest taken
// textually: empty and "." components dropped, ".." taking away the
// component before it. No "/" at the end but for the root itself. Two
// spellings of one place, of which only a part exists, give the same text.
// Returns false when the result does not fit.
bool platformResolvedPath(const char* path, char* out, std::size_t outSize);
