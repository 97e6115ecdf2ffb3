#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CString.h"

// The window renderer (one native window of an editor) comes with the
// window layer. What exists from load on are its process-wide statics: the
// number of processors online, which sizes the render work, and the list of
// open windows, made empty by the library's start-up and freed at unload.
class CWindowRenderer {
public:
    // Open windows: full name of the renderer -> renderer.
    using WindowList = CMap<CString, CWindowRenderer*>;

    static std::int32_t getProcessorCount() { return sProcessorCount; }

    // Start-up: the processor count from the system.
    static void initProcessorCount();
    // Start-up: an empty window list; unload: frees it.
    static void initWindowList();
    static void releaseWindowList();
    // The window list (null before start-up and after unload).
    static WindowList* getWindowList() { return sWindowList; }

private:
    static std::int32_t sProcessorCount;
    static WindowList* sWindowList;
};
