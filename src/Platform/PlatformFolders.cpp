#include "Platform/PlatformFolders.h"

#include <dirent.h>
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
    bool slash = suffixLength == 0 ? (length == 0 || folder[length - 1] != '/')
                                   : suffix[suffixLength - 1] != '/';
    std::size_t total = length + suffixLength + (slash ? 1 : 0);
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
