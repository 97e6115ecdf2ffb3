#pragma once

// Running the content tools (ondalis_isbuild, ondalis_fontbake) from their
// tests: a program with its arguments, the exit status and what it printed.

#include <sys/wait.h>

#include <cstdio>
#include <dirent.h>
#include <string>
#include <vector>

namespace contenttest {

struct ToolRun {
    int status = -1;
    std::string messages;  // standard output and error
};

inline std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
    std::string command = shellQuoted(program);
    for (const std::string& arg : args) command += " " + shellQuoted(arg);
    command += " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.messages += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The names in a folder (without "." and "..").
inline std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

}  // namespace contenttest
