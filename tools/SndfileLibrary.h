#pragma once

// libsndfile for the render host, loaded the first time it is needed: only a
// render reads and writes files, so options that touch none (--list, --help)
// do not pay for loading the library and the codec libraries it brings.

#include <sndfile.h>

#include <string>

struct SndfileLibrary {
    SNDFILE* (*open)(const char* path, int mode, SF_INFO* info);
    SNDFILE* (*openFd)(int fd, int mode, SF_INFO* info, int closeDesc);
    int (*close)(SNDFILE* file);
    const char* (*strerror)(SNDFILE* file);
    int (*formatCheck)(const SF_INFO* info);
    int (*command)(SNDFILE* file, int command, void* data, int size);
    sf_count_t (*readFloat)(SNDFILE* file, float* frames, sf_count_t count);
    sf_count_t (*readDouble)(SNDFILE* file, double* frames, sf_count_t count);
    sf_count_t (*writeFloat)(SNDFILE* file, const float* frames, sf_count_t count);
    sf_count_t (*writeDouble)(SNDFILE* file, const double* frames, sf_count_t count);

    // Loads the library once and returns its entry points; on failure,
    // returns null and says why in error.
    static const SndfileLibrary* load(std::string& error);
};
