// ondalis_snapshot: renders the shipped editor to a PNG file, off screen.
//
//   ondalis_snapshot [--scale S] [--scheme N] [--sine DB] [--value BRIDGE=V]... out.png
//
// --scale: the UI scale (default 1); the picture is 748 x 192 pixels times
// it. --scheme: the colour scheme at that place of the factory list (0
// Default, 1 Light, 2 High Contrast). --sine: half a second of a 1 kHz sine
// at that peak level (dBFS) run through the plug-in first, so the meters
// show it. --value: a parameter set through its bridge in the editor
// ("ui.depth-bridge=0.5", normalised 0 to 1). A scheme the list does not
// have, a bridge the editor does not have (the bridges are listed) and a
// value outside 0 to 1 are refused (exit status 2).
//
// The editor sees factory settings only: the user's application data is
// neither read nor changed. The picture shows the editor as a user opening
// it finds it: the scheme and the values set, and no undo step.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Core/CAppData.h"
#include "EditorSnapshot.h"

namespace {

void usage(FILE* out) {
    std::fputs(
        "Usage: ondalis_snapshot [--scale S] [--scheme N] [--sine DB] [--value BRIDGE=V]... out.png\n"
        "Renders the Ondalis editor off screen and writes it as a PNG picture.\n"
        "  --scale S          UI scale (default 1.0: 748 x 192 pixels)\n"
        "  --scheme N         colour scheme N of the factory list (0 Default, 1 Light, 2 High Contrast)\n"
        "  --sine DB          run half a second of a 1 kHz sine at DB dBFS through the plug-in first\n"
        "  --value BRIDGE=V   set a parameter through its editor bridge, normalised 0..1\n"
        "                     (e.g. ui.depth-bridge=0.5)\n",
        out);
}

// The picture shows the product as shipped: while it lives, the editor reads
// and writes application data in a fresh folder of its own, removed at the
// end. So the user's own settings (a scheme, a palette) never reach the
// picture, and a scheme chosen for one picture never becomes the user's.
class PrivateAppData {
public:
    PrivateAppData() {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "ondalis-snapshot-XXXXXX").string();
        if (error) return;
        if (!mkdtemp(pattern.data())) return;
        mFolder = pattern;
        const CString base((mFolder + "/").c_str());
        for (CAppData* store : {CAppData::globalStore(), CAppData::groupStore(), CAppData::localStore()})
            if (store) store->setFolderBases(CString(), base);
    }
    ~PrivateAppData() {
        std::error_code error;
        if (!mFolder.empty()) std::filesystem::remove_all(mFolder, error);
    }
    PrivateAppData(const PrivateAppData&) = delete;
    PrivateAppData& operator=(const PrivateAppData&) = delete;
    bool ok() const { return !mFolder.empty(); }

private:
    std::string mFolder;
};

bool parseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1.0;
    int scheme = -1;
    double sineDb = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<std::string, double>> values;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasNext = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if (arg == "--scale" && hasNext) {
            if (!parseNumber(argv[++i], scale) || !(scale >= 0.25 && scale <= 4.0)) {
                std::fprintf(stderr, "ondalis_snapshot: --scale takes a number from 0.25 to 4\n");
                return 2;
            }
        } else if (arg == "--scheme" && hasNext) {
            double n = 0.0;
            if (!parseNumber(argv[++i], n) || n < 0.0 || n != double(int(n))) {
                std::fprintf(stderr, "ondalis_snapshot: --scheme takes a list place from 0\n");
                return 2;
            }
            scheme = int(n);
        } else if (arg == "--sine" && hasNext) {
            if (!parseNumber(argv[++i], sineDb)) {
                std::fprintf(stderr, "ondalis_snapshot: --sine takes a level in dBFS\n");
                return 2;
            }
        } else if (arg == "--value" && hasNext) {
            const std::string item = argv[++i];
            const std::size_t eq = item.find('=');
            double v = 0.0;
            if (eq == std::string::npos || !parseNumber(item.c_str() + eq + 1, v)) {
                std::fprintf(stderr, "ondalis_snapshot: --value takes BRIDGE=V\n");
                return 2;
            }
            values.emplace_back(item.substr(0, eq), v);
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (output.empty()) {
        usage(stderr);
        return 2;
    }

    // Before the editor, so that the editor is gone when the folder goes.
    PrivateAppData appData;
    if (!appData.ok()) {
        std::fprintf(stderr, "ondalis_snapshot: cannot make a temporary folder for the application data\n");
        return 1;
    }
    editorsnapshot::EditorSnapshot shot;
    if (std::string error = shot.open(scale); !error.empty()) {
        std::fprintf(stderr, "ondalis_snapshot: %s\n", error.c_str());
        return 1;
    }
    if (scheme >= 0) {
        if (std::string error = shot.chooseScheme(scheme); !error.empty()) {
            std::fprintf(stderr, "ondalis_snapshot: %s\n", error.c_str());
            return 2;
        }
        shot.render();
    }
    for (const auto& [bridge, v] : values) {
        if (std::string error = shot.setValue(bridge, v); !error.empty()) {
            std::fprintf(stderr, "ondalis_snapshot: %s\n", error.c_str());
            return 2;
        }
    }
    // The scheme and the values as a user opening the editor finds them:
    // set, with no undo step to take back.
    shot.render();
    shot.clearUndoHistory();
    if (sineDb == sineDb) shot.feedSine(sineDb, 0.5);
    shot.render();
    if (std::string error = editorsnapshot::writePng(output, shot.pixels(), shot.width(), shot.height());
        !error.empty()) {
        std::fprintf(stderr, "ondalis_snapshot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
