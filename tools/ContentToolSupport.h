#pragma once

// What the content tools (ondalis_fontbake, ondalis_isbuild) share: the
// framework parts they use, their error lines, outputs written whole or not
// at all, and the dependency files that tell the build which inputs a run
// read.

#include <cstdint>
#include <string>
#include <vector>

class CByteBuffer;
class CError;

namespace contenttool {

// Sets up the pools and the empty string, which the image-set and font
// writers need; call once before using them.
void startFramework();

// A failure of a run: where (file and line; line 0 when no line applies) and
// one sentence on what is wrong.
struct Failure {
    std::string file;
    int line = 0;
    std::string message;
};

// Prints "<file>:<line>: error: <message>" (without ":<line>" for line 0) to
// the standard error; returns 1, the tools' exit status for a failed run.
int report(const Failure& failure);

// The first line of a framework error (its message), destroying the error.
std::string takeMessage(CError* error);

// The line of a byte offset in a text (1 for the first line).
int lineOf(const std::string& text, std::ptrdiff_t offset);

// The whole file, or false with the system's reason.
bool readFile(const std::string& path, std::string& out, std::string& reason);

// The folder part of a path ("" for a bare name) and a path taken relative to
// a folder (absolute paths unchanged).
std::string folderOf(const std::string& path);
std::string resolve(const std::string& folder, const std::string& path);

// Files written whole or not at all: each is written to a temporary file
// beside its target, and only when every one of them is complete are they
// renamed into place. Whatever fails leaves no file behind (the temporary
// files are removed; the targets are untouched).
class OutputSet {
public:
    ~OutputSet();
    // Writes the bytes to the temporary file of target.
    bool add(const std::string& target, const std::uint8_t* data, std::size_t size, Failure& failure);
    bool add(const std::string& target, const CByteBuffer& bytes, Failure& failure);
    // Renames every temporary file to its target.
    bool commit(Failure& failure);

private:
    std::vector<std::pair<std::string, std::string>> mFiles;  // temporary, target
};

// Writes a dependency file in the make form the build reads: the outputs,
// ":", the inputs. Written through a temporary file like the outputs.
bool writeDepfile(const std::string& path, const std::vector<std::string>& outputs,
                  const std::vector<std::string>& inputs, Failure& failure);

}  // namespace contenttool
