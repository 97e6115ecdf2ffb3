// The desktop's message box with real, tiny stand-ins for its programs: a
// script named "zenity" or "kdialog", alone on the PATH, writes the
// arguments it got to a file. The box is shown by the first program found,
// with the texts as arguments (never through a shell), and the child is
// reaped from the loop.

#include "Platform/CMessageBox.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Core/FileTestSupport.h"
#include "Core/ObjectTestSupport.h"
#include "Platform/CChildReaper.h"
#include "Platform/CRunLoop.h"

namespace {

// The PATH is the folder alone until this goes.
class PathOnly {
public:
    explicit PathOnly(const std::string& folder) {
        const char* old = getenv("PATH");
        mSaved = old ? old : "";
        setenv("PATH", folder.c_str(), 1);
    }
    ~PathOnly() { setenv("PATH", mSaved.c_str(), 1); }

private:
    std::string mSaved;
};

// The arguments a stand-in wrote (each ended by a 0 byte), once the file
// is complete; empty after 20 s without it.
std::vector<std::string> argumentsIn(const std::string& file, CRunLoop* loop) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!filetest::fileExists(file + ".done") && filetest::secondsSince(start) < 20.0) loop->waitAndPump(20'000'000);
    std::vector<std::string> out;
    const std::string text = filetest::readFile(file);
    std::size_t begin = 0;
    for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', begin)) {
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

TEST(MessageBoxTest, TheFirstProgramFoundShowsTheTextsAsArguments) {
    const std::string title = "Application Message";
    const std::string text = "Line one\n$(touch x) 'quoted' <b>bold</b> caf\xC3\xA9";
    struct Case {
        std::vector<std::string> programs;  // stand-ins on the PATH
        bool shown;
        std::vector<std::string> arguments;  // after the program's name
    };
    const Case cases[] = {
        {{"zenity", "kdialog"}, true, {"--error", "--no-markup", "--title=" + title, "--text=" + text}},
        {{"kdialog"}, true, {"--title", title, "--error", text}},
        {{}, false, {}},
    };
    CRunLoop* loop = CRunLoop::acquireCurrent();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programs.empty() ? std::string("no program") : c.programs[0]);
        filetest::TempFolder temp;
        ASSERT_TRUE(temp.ok());
        const std::string record = temp.file("arguments");
        for (const std::string& name : c.programs) {
            const std::string program = temp.file(name);
            filetest::writeFile(program, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" + record + "'\n: > '" + record +
                                             ".done'\n");
            ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        }
        PathOnly path(temp.path());
        LogCapture log;
        EXPECT_EQ(CMessageBox::showError(CString(title.c_str()), CString::fromUtf8(text.c_str()), loop), c.shown);
        if (!c.shown) {
            EXPECT_TRUE(log.contains("neither \"zenity\" nor \"kdialog\""));
            continue;
        }
        std::vector<std::string> expected = c.arguments;
        expected.insert(expected.begin(), temp.file(c.programs[0]));
        EXPECT_EQ(argumentsIn(record, loop), expected);
        EXPECT_FALSE(filetest::fileExists(temp.file("x"))) << "no shell ran the text";
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        while (CChildReaper::pendingCount() > 0 && filetest::secondsSince(start) < 20.0) loop->waitAndPump(20'000'000);
        EXPECT_EQ(CChildReaper::pendingCount(), 0) << "the ended box is reaped";
    }
    loop->release();
}

}  // namespace
