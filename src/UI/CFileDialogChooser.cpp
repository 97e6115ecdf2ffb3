#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CLog.h"
#include "UI/CFileDialog.h"

// The chooser programs' arguments and the reading of their output.

namespace {

// Text of an argument from data-set text: control characters and "|" (the
// chooser's own separator) become blanks.
CString argumentText(const CString& text) {
    CString out = text;
    for (int i = 0; i < out.length(); ++i) {
        const char32_t c = out.charAt(i);
        if (c < 0x20 || c == 0x7F || c == U'|') out.setCharAt(i, U' ');
    }
    return out;
}

// A filter key usable in a pattern: not empty, no blank, separator,
// wildcard or control character.
bool isUsableExtension(const CString& key) {
    if (key.isEmpty()) return false;
    for (int i = 0; i < key.length(); ++i) {
        const char32_t c = key.charAt(i);
        if (c <= 0x20 || c == 0x7F || c == U'|' || c == U'/' || c == U'*' || c == U'?' || c == U'(' ||
            c == U')')
            return false;
    }
    return true;
}

// The filters as one chooser filter: a name (the descriptions, else the
// patterns) and the patterns "*.ext" in ascending key order. False when no
// key is usable.
bool buildFilter(const CStringMap& filters, CString& name, CString& patterns) {
    name = CString();
    patterns = CString();
    CStringArray seen;
    for (const auto& node : filters) {
        if (!isUsableExtension(node.key)) continue;
        if (!patterns.isEmpty()) patterns.append(" ");
        patterns.append("*.");
        patterns.append(node.key);
        const CString description = argumentText(node.value).trimmed();
        if (description.isEmpty() || seen.contains(description)) continue;
        seen.addCopy(description);
        if (!name.isEmpty()) name.append(", ");
        name.append(description);
    }
    if (patterns.isEmpty()) return false;
    if (name.isEmpty()) name = patterns;
    return true;
}


// The folder as the start of a chooser's file name: with a closing "/".
CString folderPrefix(const CString& folder) {
    CString out = folder;
    if (!out.isEmpty() && out.charAt(out.length() - 1) != U'/') out.append("/");
    return out;
}

// The folder of an absolute path (the text before its last "/").
CString folderOf(const CString& path) {
    const int slash = path.findLast("/");
    return slash > 0 ? path.substring(0, slash) : CString();
}

const char* chooserLogText(const CString& text, CByteBuffer& buffer) {
    text.toUtf8(buffer);
    return reinterpret_cast<const char*>(buffer.data());
}

}  // namespace

void CFileDialog::buildChooserArgs(const CString& chooser, const CFileDialogParams& params,
                                   const CString& startFolder, CStringArray& argv) {
    argv.clear();
    const bool folderMode = params.mode == CFileDialogParams::kFolder;
    const bool multiple = params.mode == CFileDialogParams::kOpen && params.multiple;
    CString filterName, patterns;
    const bool hasFilter = !folderMode && buildFilter(params.filters, filterName, patterns);
    // The start folder and the suggested name make one path.
    CString start = folderPrefix(startFolder);
    if (!folderMode) start.append(params.fileName);

    argv.addCopy(chooser);
    if (chooser.equals("kdialog")) {
        argv.addCopy(params.mode == CFileDialogParams::kOpen   ? "--getopenfilename"
                     : params.mode == CFileDialogParams::kSave ? "--getsavefilename"
                                                               : "--getexistingdirectory");
        argv.addCopy(start.isEmpty() ? CString(".") : start);
        if (hasFilter) argv.addCopy(filterName + " (" + patterns + ")");
        if (multiple) {
            argv.addCopy("--multiple");
            argv.addCopy("--separate-output");
        }
        return;
    }
    argv.addCopy("--file-selection");
    if (params.mode == CFileDialogParams::kSave) {
        argv.addCopy("--save");
        argv.addCopy("--confirm-overwrite");
    } else if (folderMode) {
        argv.addCopy("--directory");
    }
    if (multiple) {
        argv.addCopy("--multiple");
        argv.addCopy("--separator=\n");
    }
    if (hasFilter) argv.addCopy(CString("--file-filter=") + filterName + " | " + patterns);
    if (!start.isEmpty()) argv.addCopy(CString("--filename=") + start);
}

void CFileDialog::parseChooserOutput(const CFileDialogParams& params, const CByteBuffer& output,
                                     const CString& context, CStringArray& outcome) {
    outcome.clear();
    CStringArray paths;
    const std::uint8_t* bytes = output.data();
    const std::uint32_t size = output.size();
    std::uint32_t lineStart = 0;
    for (std::uint32_t i = 0; i <= size; ++i) {
        if (i < size && bytes[i] != '\n') continue;
        const std::uint8_t* line = bytes + lineStart;
        const std::uint32_t length = i - lineStart;
        lineStart = i + 1;
        if (length == 0) continue;
        CString path;
        path.setUtf8Bytes(line, length);
        // Only text that reads back to the same bytes names the file that
        // was chosen.
        CByteBuffer check;
        path.toUtf8(check);
        if (check.size() != length + 1 || std::memcmp(check.data(), line, length) != 0) {
            logFormat(context, "A line of the file chooser's output is not UTF-8 and was dropped.");
            continue;
        }
        if (path.charAt(0) != U'/') {
            CByteBuffer text;
            logFormat(context, "The file chooser's output '%s' is no absolute path and was dropped.",
                      chooserLogText(path, text));
            continue;
        }
        paths.addCopy(path);
    }
    if (paths.isEmpty()) return;

    if (params.mode != CFileDialogParams::kOpen || !params.multiple) {
        outcome.addCopy(paths[0]);
        return;
    }
    // The result names one folder: files chosen elsewhere are left out.
    const CString folder = folderOf(paths[0]);
    outcome.addCopy(folder);
    for (int i = 0; i < paths.count(); ++i) {
        const CString& path = paths[i];
        if (folderOf(path) != folder) {
            CByteBuffer text;
            logFormat(context, "The chosen file '%s' is not in the folder of the first one and was left out.",
                      chooserLogText(path, text));
            continue;
        }
        outcome.addCopy(path.substring(path.findLast("/") + 1));
    }
}
