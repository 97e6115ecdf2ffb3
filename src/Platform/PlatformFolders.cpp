/*
 * Finds the per-user, machine-wide and home folders from the XDG and HOME environment variables,
 * falling back to the password database, fills in entry types that directory listings leave
 * unknown, and turns a path into an absolute, normalized text. Every folder result goes through
 * joinFolder, which writes into the caller's buffer and fails instead of truncating, so each
 * function returns false when its text does not fit. No state is kept between calls.
 */
#include "Platform/PlatformFolders.h"

#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// out = folder (length bytes) + suffix, ending in "/".
bool joinFolder(const char* folder, std::size_t length, const char* suffix, char* out,
                std::size_t outSize) {
    std::size_t suffixLength = strlen(suffix);
    while (suffix[0] == '/' && length > 0 && folder[length - 1] == '/') --length;
    // A '/' is added only when the result would not already end in one; an empty folder with an
    // empty suffix becomes "/".
    bool slash = suffixLength == 0 ? (length == 0 || folder[length - 1] != '/')
                                   : suffix[suffixLength - 1] != '/';
    std::size_t total = length + suffixLength + (slash ? 1 : 0);
    // total excludes the terminating NUL, hence the extra byte.
    if (total + 1 > outSize) return false;
    memcpy(out, folder, length);
    memcpy(out + length, suffix, suffixLength);
    if (slash) out[length + suffixLength] = '/';
    out[total] = 0;
    return true;
}

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

bool platformPreferencesFolder(bool perUser, char* out, std::size_t outSize) {
    if (perUser) {
        const char* config = getenv("XDG_CONFIG_HOME");
        if (isAbsolute(config)) return joinFolder(config, strlen(config), "", out, outSize);
        const char* home = getenv("HOME");
        if (isAbsolute(home)) return joinFolder(home, strlen(home), "/.config/", out, outSize);
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        // An error, a missing entry or a relative home directory all give false; the entry's
        // strings live in the 4096-byte buffer.
        if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found ||
            !isAbsolute(found->pw_dir))
            return false;
        return joinFolder(found->pw_dir, strlen(found->pw_dir), "/.config/", out, outSize);
    }
    const char* dirs = getenv("XDG_CONFIG_DIRS");
    if (dirs) {
        // A colon-separated list, most important first.
        const char* p = dirs;
        while (*p) {
            const char* end = strchr(p, ':');
            std::size_t length = end ? static_cast<std::size_t>(end - p) : strlen(p);
            // Empty and relative entries are skipped, so "rel::/etc/a:/etc/b" yields "/etc/a/".
            if (length > 0 && p[0] == '/') return joinFolder(p, length, "", out, outSize);
            if (!end) break;
            p = end + 1;
        }
    }
    return joinFolder("/etc/xdg", 8, "", out, outSize);
}

bool platformHomeFolder(char* out, std::size_t outSize) {
    const char* home = getenv("HOME");
    if (isAbsolute(home)) return joinFolder(home, strlen(home), "", out, outSize);
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found || !isAbsolute(found->pw_dir))
        return false;
    return joinFolder(found->pw_dir, strlen(found->pw_dir), "", out, outSize);
}

int platformEntryType(int dirFd, const char* name, int reportedType) {
    if (reportedType != DT_UNKNOWN) return reportedType;
    struct stat info;
    // AT_SYMLINK_NOFOLLOW examines a link itself, so a link to a folder reports DT_LNK.
    if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    switch (info.st_mode & S_IFMT) {
        case S_IFREG: return DT_REG;
        case S_IFDIR: return DT_DIR;
        case S_IFLNK: return DT_LNK;
        case S_IFSOCK: return DT_SOCK;
        case S_IFBLK: return DT_BLK;
        case S_IFCHR: return DT_CHR;
        case S_IFIFO: return DT_FIFO;
        default: return DT_UNKNOWN;
    }
}

bool platformResolvedPath(const char* path, char* out, std::size_t outSize) {
    if (!path || outSize < 2) return false;
    char whole[PATH_MAX];
    std::size_t length = 0;
    if (path[0] != '/') {
        if (!getcwd(whole, sizeof whole)) return false;
        length = strlen(whole);
        // Room must remain for the added '/' and the terminating NUL.
        if (length + 1 >= sizeof whole) return false;
        whole[length++] = '/';
    }
    const std::size_t pathLength = strlen(path);
    if (length + pathLength + 1 > sizeof whole) return false;
    memcpy(whole + length, path, pathLength + 1);
    length += pathLength;

    // The longest leading part (cut at a '/') that the system resolves.
    char real[PATH_MAX];
    std::size_t cut = length;
    // A failing prefix is shortened to the previous '/': for "/a/b/missing/x" with only /a/b
    // existing, the whole path, then "/a/b/missing", then "/a/b" are tried; cut 0 tries the root,
    // and false follows only when even that fails.
    for (;;) {
        const char saved = whole[cut];
        // The prefix is ended by a temporary NUL that is put back at once, so the tail stays
        // intact for the second loop.
        whole[cut] = 0;
        const bool resolved = realpath(cut == 0 ? "/" : whole, real) != nullptr;
        whole[cut] = saved;
        if (resolved) break;
        if (cut == 0) return false;
        do --cut;
        while (cut > 0 && whole[cut] != '/');
    }
    std::size_t used = strlen(real);
    if (used + 1 > outSize) return false;
    memcpy(out, real, used + 1);

    // The rest, component by component.
    for (std::size_t at = cut; at < length;) {
        while (at < length && whole[at] == '/') ++at;
        std::size_t end = at;
        while (end < length && whole[end] != '/') ++end;
        const std::size_t size = end - at;
        if (size == 0 || (size == 1 && whole[at] == '.')) {
            // nothing to add
        } else if (size == 2 && whole[at] == '.' && whole[at + 1] == '.') {
            while (used > 1 && out[used - 1] != '/') --used;
            if (used > 1) --used;  // the '/' before it, but not the root's
            out[used] = 0;
        } else {
            // The root already ends in '/', so no separator is added after it.
            const bool root = used == 1 && out[0] == '/';
            if (used + (root ? 0 : 1) + size + 1 > outSize) return false;
            if (!root) out[used++] = '/';
            memcpy(out + used, whole + at, size);
            used += size;
            out[used] = 0;
        }
        at = end;
    }
    return true;
}
