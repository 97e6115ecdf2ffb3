// What loading the module brings with it, read from its ELF file the way
// the dynamic linker sees it: the libraries it needs, the functions it
// leaves for them to provide and the versions of them it asks for. The X
// libraries are not among them: the editor's X11 back-end loads them itself
// when it first opens a display. No version asked for is newer than the C
// library the README states.

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "BundleTestSupport.h"

using namespace bundletest;

namespace {

struct DynamicLinks {
    std::vector<std::string> needed;     // DT_NEEDED of the dynamic section
    std::vector<std::string> undefined;  // undefined symbols of the dynamic symbol table
    std::vector<std::string> versions;   // versions needed of other libraries ("GLIBC_2.34")
};

// Reads the links of a 64-bit ELF shared object; false with the reason in
// error when the file is not one or is cut short. Only the headers and the
// sections of the dynamic linking are read (a sanitizer build's module is
// large).
bool readDynamicLinks(const std::string& path, DynamicLinks& links, std::string& error) {
    const auto fail = [&](const std::string& why) {
        error = why;
        return false;
    };
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::uint64_t fileSize = file ? std::uint64_t(file.tellg()) : 0;
    // size bytes at offset, within the file.
    const auto readAt = [&](std::uint64_t offset, std::uint64_t size, void* into) {
        if (offset > fileSize || size > fileSize - offset) return false;
        file.seekg(std::streamoff(offset));
        return bool(file.read(static_cast<char*>(into), std::streamsize(size)));
    };
    Elf64_Ehdr header;
    if (!readAt(0, sizeof header, &header)) return fail("cannot read " + path);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr))
        return fail(path + " is no 64-bit ELF file with section headers");
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readAt(header.e_shoff, sections.size() * sizeof(Elf64_Shdr), sections.data()))
        return fail(path + " is cut short");
    // The contents of a section.
    const auto contents = [&](const Elf64_Shdr& section, std::vector<char>& out) {
        out.resize(section.sh_size);
        return readAt(section.sh_offset, section.sh_size, out.data());
    };
    bool dynamicSeen = false, symbolsSeen = false;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNAMIC && section.sh_type != SHT_DYNSYM && section.sh_type != SHT_GNU_verneed)
            continue;
        std::vector<char> data, strings;
        if (section.sh_link >= sections.size() || !contents(section, data) ||
            !contents(sections[section.sh_link], strings))
            return fail(path + " is cut short");
        // A NUL-terminated name at offset in the section's string table.
        const auto stringAt = [&](std::uint64_t offset, std::string& out) {
            if (offset >= strings.size()) return false;
            const char* first = strings.data() + offset;
            const char* end = static_cast<const char*>(std::memchr(first, '\0', strings.size() - offset));
            if (!end) return false;
            out.assign(first, end);
            return true;
        };
        if (section.sh_type == SHT_DYNAMIC) {
            dynamicSeen = true;
            for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= data.size(); at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                std::memcpy(&entry, data.data() + at, sizeof entry);
                if (entry.d_tag == DT_NULL) break;
                if (entry.d_tag != DT_NEEDED) continue;
                std::string library;
                if (!stringAt(entry.d_un.d_val, library)) return fail("bad DT_NEEDED in " + path);
                links.needed.push_back(library);
            }
        } else if (section.sh_type == SHT_GNU_verneed) {
            // One record per library, each with its list of versions.
            std::uint64_t at = 0;
            for (std::uint64_t n = 0; n < section.sh_info; ++n) {
                Elf64_Verneed need;
                if (at + sizeof need > data.size()) return fail("bad version needs in " + path);
                std::memcpy(&need, data.data() + at, sizeof need);
                std::uint64_t auxAt = at + need.vn_aux;
                for (unsigned k = 0; k < need.vn_cnt; ++k) {
                    Elf64_Vernaux aux;
                    if (auxAt + sizeof aux > data.size()) return fail("bad version needs in " + path);
                    std::memcpy(&aux, data.data() + auxAt, sizeof aux);
                    std::string version;
                    if (!stringAt(aux.vna_name, version)) return fail("bad version name in " + path);
                    links.versions.push_back(version);
                    auxAt += aux.vna_next;
                }
                at += need.vn_next;
            }
        } else {
            symbolsSeen = true;
            for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= data.size(); at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, data.data() + at, sizeof symbol);
                if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0) continue;
                std::string function;
                if (!stringAt(symbol.st_name, function)) return fail("bad symbol name in " + path);
                links.undefined.push_back(function);
            }
        }
    }
    if (!dynamicSeen || !symbolsSeen) return fail(path + " has no dynamic section or symbols");
    return true;
}

// The built module's links (a file that does not read fails the test).
DynamicLinks moduleLinks() {
    DynamicLinks links;
    std::string error;
    EXPECT_TRUE(readDynamicLinks(vst3host::VST3Module::libraryPathOf(bundlePath()), links, error)) << error;
    return links;
}

TEST(ModuleLibrariesTest, LoadingTheModuleLoadsNoXLibraryAndBindsNoXFunction) {
    const DynamicLinks links = moduleLinks();
    // Read right: every module needs the C library.
    EXPECT_NE(std::find(links.needed.begin(), links.needed.end(), "libc.so.6"), links.needed.end());
    for (const std::string& library : links.needed) {
        EXPECT_NE(library.rfind("libX", 0), 0u) << library;
        EXPECT_NE(library.rfind("libxcb", 0), 0u) << library;
    }
    // Xlib and its extensions name their functions X...; the back-end
    // calls them through its own table.
    for (const std::string& function : links.undefined) EXPECT_NE(function.rfind('X', 0), 0u) << function;
}

// "2.35" -> {2, 35}; empty for a text that is no release number.
std::vector<int> releaseOf(const std::string& text) {
    std::vector<int> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t dot = std::min(text.find('.', at), text.size());
        const std::string part = text.substr(at, dot - at);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return {};
        parts.push_back(std::stoi(part));
        at = dot + 1;
    }
    return parts;
}

TEST(ModuleLibrariesTest, TheModuleAsksForNoNewerCLibraryThanTheOneStated) {
    const DynamicLinks links = moduleLinks();
    const std::vector<int> stated = releaseOf(ONDALIS_MODULE_GLIBC);
    ASSERT_FALSE(stated.empty()) << ONDALIS_MODULE_GLIBC;
    int asked = 0;
    for (const std::string& version : links.versions) {
        if (version.rfind("GLIBC_", 0) != 0) continue;
        ++asked;
        const std::vector<int> release = releaseOf(version.substr(6));
        EXPECT_FALSE(release.empty()) << version << " is no release of the C library";
        EXPECT_LE(release, stated) << version << " is newer than glibc " << ONDALIS_MODULE_GLIBC;
    }
    // Read right: the module asks for versions of the C library.
    EXPECT_GT(asked, 0);
}

}  // namespace
