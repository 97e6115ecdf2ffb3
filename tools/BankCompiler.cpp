// ondalis_bankc: compiles a preset bank written as a text table into the
// compressed bank chunk ("abnk") that CAudioPresetBank::loadFile reads, or,
// with --list, into a preset-list item of application data ("alst": u32 bank
// count 1, then the bank record) such as the embedded colour schemes.
//
//   ondalis_bankc [--list] <input.txt> <output>
//   ondalis_bankc --item <preset> <key> <input.txt> <output>
//
// --item writes the palette of one entry of one preset as an application-data
// item of raw data ("adat" chunk of the palette bytes), such as the embedded
// default of the colour palette's item.
//
// Table syntax (one statement per line; "#" starts a comment line):
//   bank <name>            the bank's name; once, before the first preset
//   prefix <name>          the full-name prefix of every entry's parameter
//                          ("audio.modMain": the entry "modChorus.freq"
//                          stores the parameter "audio.modMain.modChorus.freq")
//   [<preset name>]        starts a preset; its entries follow
//   <key> = <values>       one entry of the current preset
// Values: groups separated by ";", elements of a group by ",". An element is
// a number with an optional unit, stored in the parameter's base unit
//   Hz (as is), kHz (x 1000), ms (x 0.001), s (as is), % (x 0.01),
//   dB (10^(dB/20), a linear factor)
// or a text in double quotes (\" and \\ inside); an entry holds numbers only
// or texts only. Every preset must list the same keys as the first one.
// A palette (the raw data of a colour palette parameter) is written
//   <key> = palette {
//   <name> TAB <brightness> TAB <contrast> TAB <opacity> TAB <tone> TAB <tone2> TAB <tone3>
//   ...
//   }
// one colour per line in the palette's text form (tones as six hexadecimal
// digits, empty when unset); it is stored as one raw item: u32 version 1,
// then per colour the name string, f64 brightness, contrast, opacity and u32
// tone, tone2, tone3 (0xFFFFFFFF unset), ended by an empty name. An empty
// block keeps every colour at its default.
//
// Output (little-endian): the chunk id "abnk", the u32 size of the bank
// record, the u32 adler32 of those four size bytes, then the record as a
// zlib stream. The bank record: string name, u32 preset count, presets; a
// preset: string name, u32 entry count, entries in ascending key order, each
// the key as a string and the entry bytes as a byte buffer (u32 length and
// bytes). Entry bytes: u32 length and UTF-8 of the parameter's full name,
// then its value-storage record: u32 version 1, i32 element size 1, i32 data
// type (0 numbers, 1 texts), i32 group count, then for numbers per group
// {i32 element count, f64 values}, for texts the item store (u32 item count,
// per item {i32 id, u32 type 1, string}) followed by per group {i32 element
// count, i32 item ids}. A string is a u32 byte length and UTF-8 bytes.
//
// Errors name the source line ("FactoryROM.txt:12: error: ..."); on an error
// nothing is written and the exit status is 1.

#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kStorageVersion = 1;
constexpr std::int32_t kTypeFloat = 0;
constexpr std::int32_t kTypeString = 1;
constexpr std::int32_t kTypeRaw = 2;
constexpr std::uint32_t kItemTypeString = 1;
constexpr std::uint32_t kItemTypeRaw = 2;
constexpr std::uint32_t kPaletteVersion = 1;
constexpr std::uint32_t kUnsetTone = 0xFFFFFFFFu;
// The longest string a reader accepts (CInputStream::readString).
constexpr std::size_t kMaxStringBytes = 61440;
constexpr int kChunkLevel = 5;

struct Entry {
    int line = 0;
    bool isText = false;
    bool isRaw = false;           // a palette block: raw holds the item
    std::vector<std::uint8_t> raw;
    // groups[g][e]: numbers (isText false) or texts (isText true).
    std::vector<std::vector<double>> numbers;
    std::vector<std::vector<std::string>> texts;
};

struct Preset {
    int line = 0;
    std::string name;
    std::map<std::string, Entry> entries;  // byte order = code point order for UTF-8
};

struct Bank {
    std::string name;
    std::string prefix;
    std::vector<Preset> presets;
};

struct ParseError {
    int line = 0;  // 0: the file as a whole
    std::string message;
};

std::string trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// One element: a number with an optional unit, in the base unit.
bool parseNumber(const std::string& token, double& value, std::string& problem) {
    std::size_t end = 0;
    while (end < token.size() && (std::strchr("+-.0123456789eE", token[end]) != nullptr)) {
        // An "e" only belongs to the number when digits (or a sign) follow it.
        if ((token[end] == 'e' || token[end] == 'E') &&
            (end + 1 >= token.size() || std::strchr("+-0123456789", token[end + 1]) == nullptr))
            break;
        ++end;
    }
    const std::string number = token.substr(0, end);
    const std::string unit = trim(token.substr(end));
    if (number.empty()) {
        problem = "'" + token + "' is not a number";
        return false;
    }
    errno = 0;
    char* stop = nullptr;
    const double parsed = std::strtod(number.c_str(), &stop);
    if (stop != number.c_str() + number.size() || errno != 0 || !std::isfinite(parsed)) {
        problem = "'" + token + "' is not a number";
        return false;
    }
    if (unit.empty() || unit == "Hz" || unit == "s") value = parsed;
    else if (unit == "kHz") value = parsed * 1000.0;
    else if (unit == "ms") value = parsed * 0.001;
    else if (unit == "%") value = parsed * 0.01;
    else if (unit == "dB") value = std::pow(10.0, parsed / 20.0);
    else {
        problem = "unknown unit '" + unit + "' (use Hz, kHz, ms, s, % or dB)";
        return false;
    }
    return true;
}

// Splits the values text into groups and elements. Quoted texts may hold
// the separators.
bool parseValues(const std::string& text, Entry& entry, std::string& problem) {
    std::vector<std::vector<std::string>> rawGroups(1);
    std::vector<std::vector<bool>> quoted(1);
    std::string token;
    bool inQuotes = false;
    bool tokenQuoted = false;
    bool afterQuote = false;
    auto finishElement = [&]() -> bool {
        const std::string element = tokenQuoted ? token : trim(token);
        if (!tokenQuoted && element.empty()) {
            problem = "empty value";
            return false;
        }
        rawGroups.back().push_back(element);
        quoted.back().push_back(tokenQuoted);
        token.clear();
        tokenQuoted = false;
        afterQuote = false;
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                token += text[++i];
            } else if (c == '"') {
                inQuotes = false;
                afterQuote = true;
            } else {
                token += c;
            }
            continue;
        }
        if (c == '"') {
            if (tokenQuoted || !trim(token).empty()) {
                problem = "a text in quotes must stand alone between separators";
                return false;
            }
            token.clear();
            inQuotes = true;
            tokenQuoted = true;
            continue;
        }
        if (c == ',' || c == ';') {
            if (!finishElement()) return false;
            if (c == ';') {
                rawGroups.emplace_back();
                quoted.emplace_back();
            }
            continue;
        }
        if (afterQuote) {
            if (c != ' ' && c != '\t') {
                problem = "unexpected text after a quoted value";
                return false;
            }
            continue;
        }
        token += c;
    }
    if (inQuotes) {
        problem = "unterminated text (missing '\"')";
        return false;
    }
    if (!finishElement()) return false;

    bool anyText = false, anyNumber = false;
    for (const auto& group : quoted)
        for (bool q : group) (q ? anyText : anyNumber) = true;
    if (anyText && anyNumber) {
        problem = "an entry holds either numbers or texts in quotes, not both";
        return false;
    }
    entry.isText = anyText;
    for (std::size_t g = 0; g < rawGroups.size(); ++g) {
        if (entry.isText) {
            for (const std::string& t : rawGroups[g])
                if (t.size() > kMaxStringBytes) {
                    problem = "text longer than " + std::to_string(kMaxStringBytes) + " bytes";
                    return false;
                }
            entry.texts.push_back(rawGroups[g]);
            continue;
        }
        std::vector<double> values;
        for (const std::string& t : rawGroups[g]) {
            double v = 0.0;
            if (!parseNumber(t, v, problem)) return false;
            values.push_back(v);
        }
        entry.numbers.push_back(values);
    }
    return true;
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void putF64(std::vector<std::uint8_t>& out, double v);
void putString(std::vector<std::uint8_t>& out, const std::string& text);

// The kind of values an entry holds, for the messages.
const char* kindOf(const Entry& entry) { return entry.isRaw ? "a palette" : entry.isText ? "texts" : "numbers"; }

// One colour line of a palette block, appended to the raw item.
bool parsePaletteLine(const std::string& line, std::vector<std::uint8_t>& raw, std::string& problem) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields.size() != 7) {
        problem = "a palette line holds 7 tab-separated fields (name, brightness, contrast, opacity, tone, tone2, "
                  "tone3), not " + std::to_string(fields.size());
        return false;
    }
    const std::string name = trim(fields[0]);
    if (name.empty()) {
        problem = "a palette line needs a colour name";
        return false;
    }
    double values[3];
    for (int i = 0; i < 3; ++i) {
        const std::string text = trim(fields[std::size_t(1 + i)]);
        char* end = nullptr;
        errno = 0;
        values[i] = text.empty() ? 0.0 : std::strtod(text.c_str(), &end);
        if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(values[i])) {
            problem = "colour '" + name + "': '" + text + "' is not a number";
            return false;
        }
    }
    std::uint32_t tones[3];
    for (int i = 0; i < 3; ++i) {
        const std::string text = trim(fields[std::size_t(4 + i)]);
        tones[i] = kUnsetTone;
        if (text.empty()) continue;
        bool hex = text.size() == 6;
        for (char c : text) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        if (!hex) {
            problem = "colour '" + name + "': tone '" + text + "' is not six hexadecimal digits";
            return false;
        }
        tones[i] = std::uint32_t(std::strtoul(text.c_str(), nullptr, 16));
    }
    putString(raw, name);
    for (double v : values) putF64(raw, v);
    for (std::uint32_t t : tones) putU32(raw, t);
    return true;
}

bool parseTable(const std::string& source, Bank& bank, ParseError& error) {
    std::istringstream in(source);
    std::string rawLine;
    int lineNo = 0;
    Preset* current = nullptr;
    bool haveBank = false;
    auto fail = [&](int line, const std::string& message) {
        error.line = line;
        error.message = message;
        return false;
    };
    while (std::getline(in, rawLine)) {
        ++lineNo;
        const std::string line = trim(rawLine);
        if (line.empty() || line[0] == '#') continue;

        if (line[0] == '[') {
            if (line.back() != ']') return fail(lineNo, "a preset header is written [name]");
            const std::string name = trim(line.substr(1, line.size() - 2));
            if (name.empty()) return fail(lineNo, "empty preset name");
            if (name.size() > kMaxStringBytes) return fail(lineNo, "preset name too long");
            for (const Preset& p : bank.presets)
                if (p.name == name)
                    return fail(lineNo, "preset '" + name + "' is already defined at line " + std::to_string(p.line));
            bank.presets.emplace_back();
            current = &bank.presets.back();
            current->line = lineNo;
            current->name = name;
            continue;
        }

        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            const std::size_t blank = line.find_first_of(" \t");
            const std::string word = line.substr(0, blank);
            const std::string rest = blank == std::string::npos ? "" : trim(line.substr(blank));
            if (word == "bank" || word == "prefix") {
                if (!bank.presets.empty()) return fail(lineNo, "'" + word + "' must come before the first preset");
                if (rest.empty()) return fail(lineNo, "'" + word + "' needs a value");
                if (word == "bank") {
                    bank.name = rest;
                    haveBank = true;
                } else {
                    bank.prefix = rest;
                }
                continue;
            }
            return fail(lineNo, "expected 'key = values', '[preset name]', 'bank <name>' or 'prefix <name>'");
        }

        if (!current) return fail(lineNo, "an entry before the first preset header");
        const std::string key = trim(line.substr(0, equals));
        if (key.empty()) return fail(lineNo, "missing entry key before '='");
        for (char c : key)
            if (!isNameChar(c)) return fail(lineNo, "invalid character in entry key '" + key + "'");
        if (current->entries.count(key))
            return fail(lineNo, "entry '" + key + "' is already given at line " +
                                    std::to_string(current->entries[key].line));
        Entry entry;
        entry.line = lineNo;
        std::string problem;
        const std::string values = trim(line.substr(equals + 1));
        if (values == "palette {") {
            // Colour lines up to the closing "}"; the raw lines keep their
            // tabs.
            entry.isRaw = true;
            putU32(entry.raw, kPaletteVersion);
            bool closed = false;
            while (std::getline(in, rawLine)) {
                ++lineNo;
                std::string colour = rawLine;
                if (!colour.empty() && colour.back() == '\r') colour.pop_back();
                const std::string bare = trim(colour);
                if (bare == "}") {
                    closed = true;
                    break;
                }
                if (bare.empty() || bare[0] == '#') continue;
                const std::size_t first = colour.find_first_not_of(' ');
                if (!parsePaletteLine(colour.substr(first), entry.raw, problem))
                    return fail(lineNo, "entry '" + key + "': " + problem);
            }
            if (!closed) return fail(entry.line, "entry '" + key + "': the palette block has no closing '}'");
            putU32(entry.raw, 0);  // the empty name that ends the list
        } else if (!parseValues(values, entry, problem)) {
            return fail(lineNo, "entry '" + key + "': " + problem);
        }
        current->entries[key] = entry;
    }

    if (!haveBank) return fail(0, "no bank name ('bank <name>')");
    if (bank.prefix.empty()) return fail(0, "no parameter prefix ('prefix <name>')");
    if (bank.presets.empty()) return fail(0, "no presets");
    // Every preset stores the same parameters, with the same kind of values.
    const Preset& first = bank.presets.front();
    for (const Preset& preset : bank.presets) {
        if (preset.entries.empty()) return fail(preset.line, "preset '" + preset.name + "' has no entries");
        for (const auto& [key, entry] : first.entries) {
            auto it = preset.entries.find(key);
            if (it == preset.entries.end())
                return fail(preset.line, "preset '" + preset.name + "' lacks the entry '" + key + "' of preset '" +
                                             first.name + "'");
            if (it->second.isText != entry.isText || it->second.isRaw != entry.isRaw)
                return fail(it->second.line, "entry '" + key + "' holds " + kindOf(it->second) + " here but " +
                                                 kindOf(entry) + " in preset '" + first.name + "'");
        }
        for (const auto& [key, entry] : preset.entries)
            if (!first.entries.count(key))
                return fail(entry.line, "entry '" + key + "' is not in the first preset '" + first.name + "'");
    }
    return true;
}

// ---- Writing ----

void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

void putF64(std::vector<std::uint8_t>& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(bits >> (8 * i)));
}

void putString(std::vector<std::uint8_t>& out, const std::string& text) {
    putU32(out, std::uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> entryBytes(const std::string& fullName, const Entry& entry) {
    std::vector<std::uint8_t> out;
    putString(out, fullName);
    putU32(out, kStorageVersion);
    putU32(out, 1);  // element size
    if (entry.isRaw) {
        // One group of one element: item 1, the palette data.
        putU32(out, std::uint32_t(kTypeRaw));
        putU32(out, 1);
        putU32(out, 1);
        putU32(out, 1);
        putU32(out, kItemTypeRaw);
        putU32(out, std::uint32_t(entry.raw.size()));
        out.insert(out.end(), entry.raw.begin(), entry.raw.end());
        putU32(out, 1);
        putU32(out, 1);
        return out;
    }
    putU32(out, std::uint32_t(entry.isText ? kTypeString : kTypeFloat));
    if (!entry.isText) {
        putU32(out, std::uint32_t(entry.numbers.size()));
        for (const auto& group : entry.numbers) {
            putU32(out, std::uint32_t(group.size()));
            for (double v : group) putF64(out, v);
        }
        return out;
    }
    putU32(out, std::uint32_t(entry.texts.size()));
    // The item store: ids 1, 2, ... in group and element order.
    std::uint32_t count = 0;
    for (const auto& group : entry.texts) count += std::uint32_t(group.size());
    putU32(out, count);
    std::uint32_t id = 0;
    for (const auto& group : entry.texts)
        for (const std::string& text : group) {
            putU32(out, ++id);
            putU32(out, kItemTypeString);
            putString(out, text);
        }
    id = 0;
    for (const auto& group : entry.texts) {
        putU32(out, std::uint32_t(group.size()));
        for (std::size_t e = 0; e < group.size(); ++e) putU32(out, ++id);
    }
    return out;
}

std::vector<std::uint8_t> bankRecord(const Bank& bank) {
    std::vector<std::uint8_t> out;
    putString(out, bank.name);
    putU32(out, std::uint32_t(bank.presets.size()));
    for (const Preset& preset : bank.presets) {
        putString(out, preset.name);
        putU32(out, std::uint32_t(preset.entries.size()));
        for (const auto& [key, entry] : preset.entries) {
            putString(out, key);
            const std::vector<std::uint8_t> bytes = entryBytes(bank.prefix + "." + key, entry);
            putU32(out, std::uint32_t(bytes.size()));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    return out;
}

bool compressChunk(const char (&id)[5], const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& out) {
    out.assign(id, id + 4);
    putU32(out, std::uint32_t(record.size()));
    putU32(out, std::uint32_t(adler32(1, out.data() + 4, 4)));  // of the four size bytes
    uLongf packedSize = compressBound(uLong(record.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, record.data(), uLong(record.size()), kChunkLevel) != Z_OK) return false;
    out.insert(out.end(), packed.begin(), packed.begin() + std::ptrdiff_t(packedSize));
    return true;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    const bool asList = argc == 4 && std::strcmp(argv[1], "--list") == 0;
    const bool asItem = argc == 6 && std::strcmp(argv[1], "--item") == 0;
    if (argc != 3 && !asList && !asItem) {
        std::fprintf(stderr,
                     "usage: ondalis_bankc [--list] <input.txt> <output>\n"
                     "       ondalis_bankc --item <preset> <key> <input.txt> <output>\n");
        return 2;
    }
    std::string itemPreset, itemKey;
    if (asList) ++argv;
    if (asItem) {
        itemPreset = argv[2];
        itemKey = argv[3];
        argv += 3;
    }
    const std::string inputPath = argv[1];
    const std::string label = baseName(inputPath);
    std::ifstream input(inputPath, std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "%s: error: cannot open the file\n", inputPath.c_str());
        return 1;
    }
    std::ostringstream text;
    text << input.rdbuf();

    Bank bank;
    ParseError error;
    if (!parseTable(text.str(), bank, error)) {
        if (error.line > 0)
            std::fprintf(stderr, "%s:%d: error: %s\n", label.c_str(), error.line, error.message.c_str());
        else
            std::fprintf(stderr, "%s: error: %s\n", label.c_str(), error.message.c_str());
        return 1;
    }

    std::vector<std::uint8_t> chunk;
    if (asItem) {
        const Entry* found = nullptr;
        for (const Preset& preset : bank.presets) {
            if (preset.name != itemPreset) continue;
            auto it = preset.entries.find(itemKey);
            if (it != preset.entries.end()) found = &it->second;
        }
        if (!found || !found->isRaw) {
            std::fprintf(stderr, "%s: error: no palette entry '%s' in preset '%s'\n", label.c_str(), itemKey.c_str(),
                         itemPreset.c_str());
            return 1;
        }
        if (!compressChunk("adat", found->raw, chunk)) {
            std::fprintf(stderr, "%s: error: compression failed\n", label.c_str());
            return 1;
        }
    }
    std::vector<std::uint8_t> record = bankRecord(bank);
    if (asList) {
        std::vector<std::uint8_t> list;
        putU32(list, 1);
        list.insert(list.end(), record.begin(), record.end());
        record.swap(list);
    }
    if (!asItem && !compressChunk(asList ? "alst" : "abnk", record, chunk)) {
        std::fprintf(stderr, "%s: error: compression failed\n", label.c_str());
        return 1;
    }
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
    output.close();
    if (!output) {
        std::fprintf(stderr, "%s: error: cannot write the file\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
