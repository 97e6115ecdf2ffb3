/*
 * Gives the command-line content tools their shared plumbing: framework start-up, error lines on
 * the standard error, whole-file reads, path joining and all-or-nothing output. Outputs go through
 * OutputSet. Each add writes a temporary file named after the target plus the process id, and
 * commit renames the temporaries into place in the order they were added. Until commit succeeds,
 * the destructor deletes every recorded temporary. writeDepfile builds a make rule and writes it
 * through its own OutputSet, so a dependency file appears only once it is fully written.
 */
#include "ContentToolSupport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

namespace contenttool {

void startFramework() {
    memPoolsInit();
    CString::initEmptyString();
}

int report(const Failure& failure) {
    if (failure.line > 0)
        std::fprintf(stderr, "%s:%d: error: %s\n", failure.file.c_str(), failure.line, failure.message.c_str());
    else
        std::fprintf(stderr, "%s: error: %s\n", failure.file.c_str(), failure.message.c_str());
    return 1;
}

std::string takeMessage(CError* error) {
    CString text;
    CError::takeText(error, text, false);
    CByteBuffer bytes;
    text.toUtf8(bytes);
    std::string message(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    while (!message.empty() && (message.back() == '\n' || message.back() == '\0')) message.pop_back();
    return message;
}

int lineOf(const std::string& text, std::ptrdiff_t offset) {
    int line = 1;
    for (std::ptrdiff_t i = 0; i < offset && i < std::ptrdiff_t(text.size()); ++i)
        if (text[std::size_t(i)] == '\n') ++line;
    return line;
}

bool readFile(const std::string& path, std::string& out, std::string& reason) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // errno is read right after fopen, so the reason describes the failed open.
        reason = std::strerror(errno);
        return false;
    }
    out.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) reason = "read error";
    return !failed;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Only '/' separates: "a/b/c.png" gives "a/b", while "/x" and "x" both give "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string resolve(const std::string& folder, const std::string& path) {
    // An empty folder leaves a relative path as it is, so resolve(folderOf("x.xml"), "y") is "y".
    if (path.empty() || path[0] == '/' || folder.empty()) return path;
    return folder + "/" + path;
}

OutputSet::~OutputSet() {
    // Removes every temporary still recorded; commit clears the list on success, so after a commit
    // this does nothing.
    for (const auto& file : mFiles) std::remove(file.first.c_str());
}

bool OutputSet::add(const std::string& target, const std::uint8_t* data, std::size_t size, Failure& failure) {
    // The process id keeps two runs writing the same target from sharing a temporary; process 4242
    // writing out.bin uses out.bin.tmp4242.
    const std::string temporary = target + ".tmp" + std::to_string(::getpid());
    // Recorded before the open, so even a partly written temporary is removed by the destructor.
    mFiles.emplace_back(temporary, target);
    FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file != nullptr;
    if (ok) ok = std::fwrite(data, 1, size, file) == size;
    // fclose is checked too, since buffered data may only fail to reach the file when it is
    // closed.
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) failure = Failure{target, 0, std::string("cannot write the file: ") + std::strerror(errno)};
    return ok;
}

bool OutputSet::add(const std::string& target, const CByteBuffer& bytes, Failure& failure) {
    return add(target, bytes.data(), bytes.size(), failure);
}

bool OutputSet::commit(Failure& failure) {
    for (std::size_t i = 0; i < mFiles.size(); ++i) {
        if (std::rename(mFiles[i].first.c_str(), mFiles[i].second.c_str()) != 0) {
            failure = Failure{mFiles[i].second, 0, std::string("cannot replace the file: ") + std::strerror(errno)};
            // What was renamed already is removed again: all or nothing.
            for (std::size_t j = 0; j < i; ++j) std::remove(mFiles[j].second.c_str());
            return false;
        }
    }
    mFiles.clear();
    return true;
}

namespace {

// A path in a make rule: blanks, '#' and '$' escaped.
std::string makePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

bool writeDepfile(const std::string& path, const std::vector<std::string>& outputs,
                  const std::vector<std::string>& inputs, Failure& failure) {
    std::string text;
    for (const std::string& output : outputs) {
        if (!text.empty()) text += ' ';
        text += makePath(output);
    }
    text += ":";
    for (const std::string& input : inputs) {
        // Each input goes on its own continued line; one output and one input give "out.bin: \", a
        // newline, then "  in.xml" and a final newline.
        text += " \\\n  ";
        text += makePath(input);
    }
    text += "\n";
    // The dependency file gets its own OutputSet, committed at once, independent of the outputs it
    // lists.
    OutputSet file;
    return file.add(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), failure) &&
           file.commit(failure);
}

}  // namespace contenttool
