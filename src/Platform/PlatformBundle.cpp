#include "Platform/PlatformBundle.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

bool copyText(const char* text, std::size_t length, char* out, std::size_t outSize) {
    if (length + 1 > outSize) return false;
    memcpy(out, text, length);
    out[length] = 0;
    return true;
}

bool endsWith(const char* begin, const char* end, const char* suffix) {
    std::size_t n = strlen(suffix);
    return static_cast<std::size_t>(end - begin) >= n && memcmp(end - n, suffix, n) == 0;
}

// Start of the last component of [begin, end): the character after the last
// "/", or begin when there is none.
const char* lastComponent(const char* begin, const char* end) {
    const char* p = end;
    while (p > begin && p[-1] != '/') --p;
    return p;
}

}  // namespace

bool platformModulePath(const void* address, char* out, std::size_t outSize) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    const char* name = info.dli_fname;
    char resolved[PATH_MAX];
    if (name[0] == 0) {
        // The main program is reported without a name.
        ssize_t n = readlink("/proc/self/exe", resolved, sizeof(resolved) - 1);
        if (n <= 0) return false;
        resolved[n] = 0;
        name = resolved;
    } else if (name[0] != '/') {
        // A module loaded through a relative path: make it absolute.
        if (!realpath(name, resolved)) return false;
        name = resolved;
    }
    return copyText(name, strlen(name), out, outSize);
}

bool platformBundlePathOfModule(const char* modulePath, char* out, std::size_t outSize) {
    const char* begin = modulePath;
    const char* moduleEnd = begin + strlen(begin);
    const char* folderEnd = lastComponent(begin, moduleEnd);  // just after the last "/"
    if (folderEnd == begin) return copyText(".", 1, out, outSize);  // a bare file name
    --folderEnd;                                                   // at that "/"
    if (folderEnd == begin) return copyText("/", 1, out, outSize);  // a module at the root

    // ".../Name.vst3/Contents/<arch>-linux": walk up two levels.
    const char* archStart = lastComponent(begin, folderEnd);
    if (archStart > begin && endsWith(archStart, folderEnd, "-linux") && folderEnd - archStart > 6) {
        const char* contentsEnd = archStart - 1;
        const char* contentsStart = lastComponent(begin, contentsEnd);
        if (contentsStart > begin && contentsEnd - contentsStart == 8 &&
            memcmp(contentsStart, "Contents", 8) == 0) {
            const char* bundleEnd = contentsStart - 1;
            const char* bundleStart = lastComponent(begin, bundleEnd);
            if (bundleEnd - bundleStart > 5 && endsWith(bundleStart, bundleEnd, ".vst3"))
                return copyText(begin, static_cast<std::size_t>(bundleEnd - begin), out, outSize);
        }
    }
    return copyText(begin, static_cast<std::size_t>(folderEnd - begin), out, outSize);
}

bool platformFindBundlePath(const void* address, char* out, std::size_t outSize) {
    char module[PATH_MAX];
    if (!platformModulePath(address, module, sizeof(module))) return false;
    return platformBundlePathOfModule(module, out, outSize);
}

bool platformKeepModuleLoaded(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info) || !info.dli_fname) return false;
    // Already loaded: this only marks it never to be unloaded (the reference
    // it takes is never given back either).
    return dlopen(info.dli_fname[0] ? info.dli_fname : nullptr, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}
