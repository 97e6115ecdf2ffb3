#pragma once

#include <cstddef>

// Locating the plug-in's bundle on Linux.
//
// A VST 3 plug-in for Linux is a folder "Name.vst3" that holds the module at
// "Contents/<arch>-linux/Name.so". There is no system registry of loaded
// bundles by identifier (as other platforms offer), so the bundle is found
// from the module that holds a given code address instead.
//
// This unit uses the C library alone (no framework types), so that a test
// module can carry its own copy and report its own bundle.

// Writes the absolute path of the loaded module (shared library or program)
// that contains `address` into `out` as a NUL-terminated text. Returns false
// when no module holds the address or the path does not fit.
bool platformModulePath(const void* address, char* out, std::size_t outSize);

// Writes the bundle path of a module path: the "Name.vst3" folder when the
// module lies at "Name.vst3/Contents/<arch>-linux/", else the module's own
// folder (without a trailing "/"). Returns false when the result does not fit.
bool platformBundlePathOfModule(const char* modulePath, char* out, std::size_t outSize);

// The two steps above together for the module that contains `address`.
bool platformFindBundlePath(const void* address, char* out, std::size_t outSize);

// Keeps the module that contains `address` loaded until the process ends,
// whoever closes it: for code of it that a thread may still run. Returns
// false when no loaded module holds the address.
bool platformKeepModuleLoaded(const void* address);
