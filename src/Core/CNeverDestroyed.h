#pragma once

// Storage for a static object that is built like any other but never
// destroyed: the library's static destructors leave it as it is, for code
// that still runs after them (a host that releases its objects at process
// exit, from static destructors of its own). For objects that own nothing
// then (empty constants, or objects that the unload steps empty).
template <class T>
union CNeverDestroyed {
    constexpr CNeverDestroyed() : value() {}
    ~CNeverDestroyed() {}
    CNeverDestroyed(const CNeverDestroyed&) = delete;
    CNeverDestroyed& operator=(const CNeverDestroyed&) = delete;

    T value;
};
