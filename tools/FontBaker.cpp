// ondalis_fontbake: bakes the editor's pre-rendered fonts from outline faces
// with FreeType.
//
//   ondalis_fontbake <table> <output folder> [--face-dir <folder>]... [--depfile <file>]
//
// The table (resources/content/fonts/Fonts.txt) has one directive a line;
// "#" starts a comment:
//
//   face <key> <file> <package>
//       A face: its file, looked up in the face folders (default
//       /usr/share/fonts/truetype/dejavu) when it is a bare name, else taken
//       relative to the table; the package names what to install when the
//       file is missing.
//   font <name> <face key> <em> <ascent> <descent> <metric3> <fontHeight>
//       A font written as "<output folder>/<name>.fnt": the face at an em of
//       <em> pixels (at scale 2.0) with light hinting, and the four metrics as
//       given (layout units at text size 1).
//
// Each font holds the glyphs of the same 191 character codes, one image per
// code (id = code point) with one raw 1-channel coverage layer at scale 2.0,
// colour index 0: origin (bitmap left, -bitmap top) from the pen position on
// the baseline, advance = FreeType's advance at that size, no extra size, no
// align flags. A face without one of the codes stops the run.
//
// Errors name the table line and say what is wrong; a failed run writes no
// font (all fonts are written through temporary files and renamed together).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ContentToolSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/COwnedPtr.h"
#include "Other/CFont.h"

using contenttool::Failure;

namespace {

constexpr double kScale = 2.0;
constexpr const char* kDefaultFaceDir = "/usr/share/fonts/truetype/dejavu";

// The character codes every font carries, in ascending order.
std::vector<std::uint32_t> glyphCodes() {
    std::vector<std::uint32_t> codes;
    for (std::uint32_t c = 32; c <= 126; ++c) codes.push_back(c);
    for (std::uint32_t c : {161, 164, 170, 181, 183, 186}) codes.push_back(c);
    // The multiplication sign is the own windows' close glyph.
    for (std::uint32_t c = 191; c <= 255; ++c)
        if (c != 247) codes.push_back(c);
    for (std::uint32_t c : {305, 321, 322, 338, 339, 352, 353, 376, 381, 382, 402, 731, 915, 920, 931, 934, 937, 945,
                            948, 949, 956, 960, 963, 964, 966, 8710})
        codes.push_back(c);
    return codes;
}

std::string codeText(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", code);
    return text;
}

struct FaceEntry {
    std::string file;     // as written in the table
    std::string package;  // what provides it
    std::string path;     // where it was found
    int line = 0;
    FT_Face face = nullptr;
};

struct FontEntry {
    std::string name;
    std::string faceKey;
    double em = 0, ascent = 0, descent = 0, metric3 = 0, fontHeight = 0;
    int line = 0;
};

bool parseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(out);
}

bool isFileName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

bool fileExists(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

class Baker {
public:
    Baker(std::string tablePath, std::vector<std::string> faceDirs)
        : mTablePath(std::move(tablePath)), mFaceDirs(std::move(faceDirs)) {}

    ~Baker() {
        for (auto& entry : mFaces)
            if (entry.second.face) FT_Done_Face(entry.second.face);
        if (mLibrary) FT_Done_FreeType(mLibrary);
    }

    bool readTable(Failure& failure) {
        std::string text, reason;
        if (!contenttool::readFile(mTablePath, text, reason))
            return fail(failure, 0, "cannot read the table: " + reason);
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            const std::size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            if (w.empty()) continue;
            if (w[0] == "face") {
                if (w.size() != 4) return fail(failure, number, "a face line is \"face <key> <file> <package>\"");
                if (mFaces.count(w[1])) return fail(failure, number, "face '" + w[1] + "' is declared twice");
                FaceEntry& face = mFaces[w[1]];
                face.file = w[2];
                face.package = w[3];
                face.line = number;
            } else if (w[0] == "font") {
                if (w.size() != 8)
                    return fail(failure, number,
                                "a font line is \"font <name> <face> <em> <ascent> <descent> <metric3> "
                                "<fontHeight>\"");
                FontEntry font;
                font.name = w[1];
                font.faceKey = w[2];
                font.line = number;
                if (!isFileName(font.name))
                    return fail(failure, number,
                                "font name '" + font.name + "' may hold only letters, digits, '-' and '_'");
                for (const FontEntry& other : mFonts)
                    if (other.name == font.name)
                        return fail(failure, number, "font '" + font.name + "' is declared twice");
                if (!mFaces.count(font.faceKey))
                    return fail(failure, number, "font '" + font.name + "' names the undeclared face '" +
                                                     font.faceKey + "'");
                double* const values[5] = {&font.em, &font.ascent, &font.descent, &font.metric3, &font.fontHeight};
                for (int i = 0; i < 5; ++i)
                    if (!parseNumber(w[3 + std::size_t(i)], *values[i]))
                        return fail(failure, number, "'" + w[3 + std::size_t(i)] + "' is not a number");
                if (!(font.em >= 1.0 && font.em <= 512.0))
                    return fail(failure, number, "the em size " + w[3] + " is outside 1 to 512 pixels");
                mFonts.push_back(font);
            } else {
                return fail(failure, number, "unknown directive '" + w[0] + "' (expected face or font)");
            }
        }
        if (mFonts.empty()) return fail(failure, 0, "the table declares no font");
        return true;
    }

    // Bakes every font into its stored form.
    bool bake(std::vector<CByteBuffer>& out, Failure& failure) {
        if (FT_Init_FreeType(&mLibrary) != 0) return fail(failure, 0, "FreeType cannot start");
        const std::vector<std::uint32_t> codes = glyphCodes();
        out.resize(mFonts.size());
        for (std::size_t i = 0; i < mFonts.size(); ++i) {
            const FontEntry& font = mFonts[i];
            FaceEntry* face = nullptr;
            if (!openFace(font, face, failure)) return false;
            for (std::uint32_t code : codes)
                if (FT_Get_Char_Index(face->face, code) == 0)
                    return fail(failure, font.line,
                                "font '" + font.name + "': face " + face->file + " has no glyph for " +
                                    codeText(code));
            if (FT_Set_Char_Size(face->face, 0, FT_F26Dot6(std::lround(font.em * 64.0)), 72, 72) != 0)
                return fail(failure, font.line,
                            "font '" + font.name + "': face " + face->file + " cannot be set to an em of " +
                                std::to_string(font.em) + " pixels");

            COwnedPtr<CFont> baked(new CFont);
            baked->ascent = font.ascent;
            baked->descent = font.descent;
            baked->metric3 = font.metric3;
            baked->fontHeight = font.fontHeight;
            for (std::uint32_t code : codes)
                if (!bakeGlyph(*baked, *face, font, code, failure)) return false;
            if (CError* error = baked->saveToBuffer(out[i]))
                return fail(failure, font.line, "font '" + font.name + "': " + contenttool::takeMessage(error));
        }
        return true;
    }

    const std::vector<FontEntry>& fonts() const { return mFonts; }
    // The table and the face files read, for the dependency file.
    std::vector<std::string> inputs() const {
        std::vector<std::string> files{mTablePath};
        for (const auto& entry : mFaces)
            if (!entry.second.path.empty()) files.push_back(entry.second.path);
        return files;
    }

private:
    bool fail(Failure& failure, int line, const std::string& message) {
        failure = Failure{mTablePath, line, message};
        return false;
    }

    bool openFace(const FontEntry& font, FaceEntry*& out, Failure& failure) {
        FaceEntry& face = mFaces[font.faceKey];
        out = &face;
        if (face.face) return true;
        if (face.file.find('/') != std::string::npos) {
            face.path = contenttool::resolve(contenttool::folderOf(mTablePath), face.file);
        } else {
            for (const std::string& dir : mFaceDirs)
                if (fileExists(dir + "/" + face.file)) {
                    face.path = dir + "/" + face.file;
                    break;
                }
        }
        if (face.path.empty() || !fileExists(face.path)) {
            face.path.clear();
            return fail(failure, face.line,
                        "face " + face.file + " of font '" + font.name + "' is not installed (install the "
                        "Debian package " + face.package + ")");
        }
        if (FT_New_Face(mLibrary, face.path.c_str(), 0, &face.face) != 0) {
            face.face = nullptr;
            return fail(failure, face.line, "face " + face.path + " cannot be read by FreeType");
        }
        return true;
    }

    bool bakeGlyph(CFont& font, FaceEntry& face, const FontEntry& entry, std::uint32_t code, Failure& failure) {
        if (FT_Load_Char(face.face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
            return fail(failure, entry.line,
                        "font '" + entry.name + "': face " + face.file + " cannot render " + codeText(code));
        const FT_GlyphSlot slot = face.face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int width = int(bitmap.width), height = int(bitmap.rows);
        if (width > 0 && height > 0 && (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256))
            return fail(failure, entry.line,
                        "font '" + entry.name + "': face " + face.file + " gives no 8-bit coverage for " +
                            codeText(code) + " (only outline faces can be baked)");
        std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height));
        for (int row = 0; row < height; ++row)
            std::memcpy(pixels.data() + std::size_t(row) * std::size_t(width),
                        bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch, std::size_t(width));

        auto* image = new CImage;
        CImageLayer* layer = image->layers.addNew();
        layer->initFromPixels(0, width, height, slot->bitmap_left, -slot->bitmap_top, 0, 0, 0, 1, -1, pixels.data(), 8,
                              kScale, double(slot->advance.x) / 64.0);
        layer->pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
        font.setImage(std::int32_t(code), image);
        return true;
    }

    std::string mTablePath;
    std::vector<std::string> mFaceDirs;
    std::map<std::string, FaceEntry> mFaces;
    std::vector<FontEntry> mFonts;
    FT_Library mLibrary = nullptr;
};

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s <table> <output folder> [--face-dir <folder>]... [--depfile <file>]\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional, faceDirs;
    std::string depfile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--face-dir" || arg == "--depfile") && i + 1 < argc) {
            (arg == "--depfile" ? depfile : faceDirs.emplace_back()) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(argv[0]);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return usage(argv[0]);
    if (faceDirs.empty()) faceDirs.push_back(kDefaultFaceDir);
    contenttool::startFramework();

    Baker baker(positional[0], faceDirs);
    Failure failure;
    std::vector<CByteBuffer> baked;
    if (!baker.readTable(failure) || !baker.bake(baked, failure)) return contenttool::report(failure);

    contenttool::OutputSet outputs;
    std::vector<std::string> written;
    for (std::size_t i = 0; i < baked.size(); ++i) {
        written.push_back(positional[1] + "/" + baker.fonts()[i].name + ".fnt");
        if (!outputs.add(written.back(), baked[i], failure)) return contenttool::report(failure);
    }
    if (!outputs.commit(failure)) return contenttool::report(failure);
    if (!depfile.empty() && !contenttool::writeDepfile(depfile, written, baker.inputs(), failure)) {
        for (const std::string& path : written) std::remove(path.c_str());
        return contenttool::report(failure);
    }
    return 0;
}
