#include "Platform/UI/X11/CX11Library.h"

#include <dlfcn.h>

#include <cstdio>

#include "Core/CLog.h"
#include "Core/CString.h"

CX11Library CX11Library::sProcess;

namespace {

// Why the process's table could not be loaded; written once, by load.
char gLoadError[512];

}  // namespace

bool CX11Library::bind(const char* const (&libraryNames)[kLibraryCount], char* error, std::size_t size) {
    *this = CX11Library{};
    void* handles[kLibraryCount] = {};
    for (int i = 0; i < kLibraryCount; ++i) {
        // Never closed: the process keeps them (X's own state, the handlers
        // and connections of the host's, live in them).
        handles[i] = dlopen(libraryNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* why = dlerror();
            std::snprintf(error, size, "cannot load %s (%s)", libraryNames[i], why ? why : "no reason given");
            return false;
        }
    }
    // Filled aside, so that the table is all or nothing.
    CX11Library bound;
#define ONDALIS_X11_BIND(library, name)                                                        \
    bound.name = reinterpret_cast<decltype(bound.name)>(dlsym(handles[library], #name));      \
    if (!bound.name) {                                                                         \
        std::snprintf(error, size, "%s has no function %s", libraryNames[library], #name);     \
        return false;                                                                          \
    }
    ONDALIS_X11_FUNCTIONS(ONDALIS_X11_BIND)
#undef ONDALIS_X11_BIND
    *this = bound;
    if (size > 0) error[0] = '\0';
    return true;
}

bool CX11Library::load() {
    // A function-local static: one thread loads, any other waits for it.
    static const bool loaded = [] {
        if (sProcess.bind(kLibraryNames, gLoadError, sizeof gLoadError)) return true;
        logFormat(CString::emptyString, "X11 back-end unavailable: %s", gLoadError);
        return false;
    }();
    return loaded;
}

const char* CX11Library::loadError() { return gLoadError; }
