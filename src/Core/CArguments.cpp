/*
 * Parses a command line against declared required arguments and options, and prints a usage text
 * wrapped at 80 columns. setCommandLine stores the words, and addRequired and addOption declare
 * what may appear. check then pulls every option word, with any separate value word, out of the
 * word list, binds the remaining words to the required arguments in declaration order, and
 * converts every value by its type. Positions count option and positional words from 1, in the
 * order typed. The short and long names of one option share a single Option in mOptionNames.
 */
#include "Core/CArguments.h"

#include <cstdio>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CSystem.h"

namespace {

// A word moves to a new line once its separator, the current column and its length together reach
// this value.
constexpr std::int32_t kWrapColumn = 80;

void printText(const CString& text) {
    CByteBuffer utf8;
    text.toUtf8(utf8);
    // The last byte of the buffer is left out, so a buffer of one byte or less prints nothing.
    if (utf8.size() > 1) std::fwrite(utf8.data(), 1, utf8.size() - 1, stdout);
}

void printNewLines(int count) {
    for (int i = 0; i < count; ++i) std::fputc('\n', stdout);
}

CString decimal(std::int32_t value) { return CString::fromInt(value); }

// Only ASCII letters, digits and underscore count.
bool isIdentStart(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char32_t c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

// ---- Declaration ----

void CArguments::setCommandLine(int argc, const char* const* argv) {
    mWords.clear();
    // Starts at 1, so argv[0] is never stored as a word.
    for (int i = 1; i < argc; ++i) {
        CString* word = mWords.addNew();
        word->setUtf8(argv[i]);
    }
}

CArguments::Required* CArguments::addRequired(const CString& name, std::int32_t type, const CString& help) {
    Required* required = mRequired.addNew();
    // The index is the declaration order and is later used as the index of the positional word in
    // mWords.
    required->index = mRequired.count() - 1;
    required->name = name;
    required->type = type;
    required->help = help;
    // Recorded so that a long option with the same name as a required argument is refused in
    // checkOption.
    mRequiredNames[name] = required->index;
    return required;
}

CArguments::Option* CArguments::addOption(const CString& shortName, const CString& longName, std::int32_t type,
                                          const CString& defaultValue, const CString& help) {
    Option* option = mOptions.addNew();
    option->type = type;
    option->help = help;
    // The default text is what check parses when the option never appears on the command line.
    option->valueText = defaultValue;
    if (!shortName.isEmpty()) {
        // A name already in the map is rebound to this new option. The option points at the map's
        // own key rather than holding a copy.
        CMap<CString, Option*>::Node* node = mOptionNames.findOrInsert(shortName);
        node->value = option;
        option->shortName = &node->key;
    }
    if (!longName.isEmpty()) {
        CMap<CString, Option*>::Node* node = mOptionNames.findOrInsert(longName);
        node->value = option;
        option->longName = &node->key;
    }
    return option;
}

const CArguments::Option* CArguments::findOption(const CString& name) const {
    Option* const* option = mOptionNames.findValue(name);
    return option ? *option : nullptr;
}

// ---- Checking ----

CError* CArguments::check() {
    // With required arguments but no words, the short usage and a hint are printed, and check
    // fails with an empty message.
    if (mRequired.count() > 0 && mWords.count() == 0) {
        printUsage(false);
        printWrapped("Please specify --help or -h to get the command line information.", false, false);
        return TRV_ERROR(CString::emptyString);
    }

    // Trace for bool -v and text -o in "-v in.txt -o out". "-v" takes position 1 and is removed.
    // "in.txt" becomes required 0 at position 2. "-o" takes "out" as its value, and both words are
    // removed at position 3. This leaves ["in.txt"].
    std::int32_t position = 1;
    int index = 0;
    while (index < mWords.count()) {
        CString& word = *mWords.at(index);
        word = word.trimmed();
        if (word.charAt(0) == '-') {
            // checkOption removes the option word, so index is not advanced and the loop reads the
            // word that slid into its place.
            TRV_CHECK(checkOption(index, position));
            continue;
        }
        if (index >= mRequired.count())
            return TRV_ERROR(
                "@trvstr_CArguments_check_TooManyArguments Too many arguments specified in the command line at position %1.",
                decimal(position));
        mRequired.at(index)->position = position;
        ++position;
        ++index;
    }

    // By now mWords holds only positional words, one per required argument.
    if (mWords.count() < mRequired.count())
        return TRV_ERROR(
            "@trvstr_CArguments_check_NotEnoughArguments Not enough required arguments specified in the command line.");

    for (Required* required : mRequired) {
        // Cleared before parsing, so types that parseArgValue does not convert keep a zero value.
        required->value.raw = 0;
        TRV_CHECK(parseArgValue(required->value, *mWords.at(required->index), required->type, required->name,
                                required->position));
    }
    for (Option* option : mOptions) {
        option->value.raw = 0;
        // Messages use the name as typed, or else the long name, or else the short name.
        const CString& name = !option->nameUsed.isEmpty() ? option->nameUsed
                              : option->longName          ? *option->longName
                              : option->shortName         ? *option->shortName
                                                          : CString::emptyString;
        // An option not given on the command line still parses its default text, so a bad default
        // makes check fail.
        TRV_CHECK(parseArgValue(option->value, option->valueText, option->type, name, option->position));
    }
    return nullptr;
}

// One option word at index (already trimmed): takes its value, removes the
// word (and a value word after it) and advances the position.
CError* CArguments::checkOption(int& index, std::int32_t& position) {
    // Taken as a copy because the word, and possibly the value word after it, are removed from
    // mWords below.
    const CString word = *mWords.at(index);
    // A lone "-" has no name.
    if (word.length() == 1)
        return TRV_ERROR("@trvstr_CArguments_check_InvalidArgument Missing argument name in \"%1\" at command line position %2.",
                         word, decimal(position));

    Option* option = nullptr;
    CString nameUsed;
    CString value;
    if (word.charAt(1) == '-') {
        CStringArray pieces;
        // "--name=value" splits at '=' with empty parts kept. "--n=" gives an empty value, and
        // "--a=b=c" gives three pieces and fails below.
        CString::split(word.substring(2), pieces, '=', false, true);
        if (pieces.count() > 0) nameUsed = pieces.at(0)->trimmed();
        Option* const* found = mOptionNames.findValue(nameUsed);
        // Refused if the name is unknown, is the option's short name used with "--", or is the
        // name of a required argument.
        if (!found || ((*found)->shortName && *(*found)->shortName == nameUsed) || mRequiredNames.contains(nameUsed))
            return TRV_ERROR(
                "@trvstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified at command line position %2.",
                word, decimal(position));
        option = *found;
        // A missing '=' is allowed only for a bool option, which then reads as "true".
        if (pieces.count() > 2 || (pieces.count() < 2 && option->type != kBool))
            return TRV_ERROR(
                "@trvstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at command line position %2.",
                word, decimal(position));
        value = pieces.count() < 2 ? CString("true") : pieces.at(1)->trimmed();
    } else {
        // The short form uses the one character after '-'. Text attached after it is the value, so
        // "-ofile" gives "file".
        nameUsed = word.substring(1, 1);
        Option* const* found = mOptionNames.findValue(nameUsed);
        if (!found)
            return TRV_ERROR(
                "@trvstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified at command line position %2.",
                word, decimal(position));
        option = *found;
        const CString rest = word.substring(2);
        if (option->type == kBool) {
            // A bool option with attached text fails, so "-vx" is refused rather than read as two
            // flags.
            if (!rest.isEmpty())
                return TRV_ERROR(
                    "@trvstr_CArguments_check_UnexpectedArgValue Unexpected argument value specified in \"%1\" at command line position %2.",
                    word, decimal(position));
            value = "true";
        } else {
            value = rest.trimmed();
            if (value.isEmpty()) {
                if (index + 1 >= mWords.count())
                    return TRV_ERROR(
                        "@trvstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at command line position %2.",
                        word, decimal(position));
                // With nothing attached, the next word becomes the value whatever it starts with,
                // and it is removed. This does not advance the position.
                value = mWords.at(index + 1)->trimmed();
                mWords.remove(index + 1);
            }
        }
    }

    // A non-negative position means the option was already set earlier in this check. The message
    // names the earlier spelling.
    if (option->position >= 0)
        return TRV_ERROR(
            "@trvstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at command line position %2 is not allowed.",
            option->nameUsed, decimal(position));
    option->valueText = value;
    option->position = position;
    option->nameUsed = nameUsed;
    // The option word is removed last, and index stays put, so the caller goes on with the word
    // that follows.
    mWords.remove(index);
    ++position;

    // Help prints the detailed usage and stops check with an empty-message error after the value
    // has been recorded.
    if (nameUsed == "h" || nameUsed == "help") {
        printUsage(true);
        return TRV_ERROR(CString::emptyString);
    }
    return nullptr;
}

CError* CArguments::parseArgValue(Value& value, CString& text, std::int32_t type, const CString& name,
                                  std::int32_t position) {
    switch (type) {
        case kFileName:
        case kOptionalFileName:
        case kFolder: {
            // Characters below 31 are refused, and 31 itself passes.
            for (int i = 0; i < text.length(); ++i)
                if (text.charAt(i) < 31)
                    return TRV_ERROR(
                        "@trvstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at the command line position %2 contains unallowed characters.",
                        name, decimal(position));
            // Changes the stored text in place, so the caller's word keeps the forward slashes.
            text.replaceAll("\\", "/");
            const bool endsWithSlash = !text.isEmpty() && text.charAt(text.length() - 1) == '/';
            if (type == kFolder) {
                // A folder may be empty and then stays empty. Otherwise it always ends in a slash,
                // so "out\sub" becomes "out/sub/".
                if (!text.isEmpty() && !endsWithSlash) text.append("/");
                return nullptr;
            }
            // Only kFileName must be non-empty. Neither file type may end with a slash.
            if (type == kFileName && text.isEmpty())
                return TRV_ERROR(
                    "@trvstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified at the command line position %2 cannot be empty.",
                    name, decimal(position));
            if (endsWithSlash)
                return TRV_ERROR(
                    "@trvstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified at the command line position %2 cannot end with a slash.",
                    name, decimal(position));
            return nullptr;
        }
        case kCIdentifier: {
            if (text.isEmpty())
                return TRV_ERROR(
                    "@trvstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the command line position %2 contains an empty C identifier.",
                    name, decimal(position));
            // For example, "9a" fails here while "_9a" passes.
            if (!isIdentStart(text.charAt(0)))
                return TRV_ERROR(
                    "@trvstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in the \"%2\" argument at the command line position %3 cannot begin with a non-alpha character.",
                    text, name, decimal(position));
            for (int i = 1; i < text.length(); ++i)
                if (!isIdentChar(text.charAt(i)))
                    return TRV_ERROR(
                        "@trvstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" specified in the \"%2\" argument at the command line position %3 contains unallowed character(s).",
                        text, name, decimal(position));
            return nullptr;
        }
        case kBool: {
            // The text is lowercased in place before toBool. On failure the value is forced to
            // false.
            text = text.toLower();
            bool ok = false;
            value.b = text.toBool(false, &ok);
            if (!ok) {
                value.b = false;
                return TRV_ERROR(
                    "@trvstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean value \"%2\" specified at the command line position %3.",
                    name, text, decimal(position));
            }
            return nullptr;
        }
        case kInt: {
            bool ok = false;
            value.i = text.toInt(0, &ok);
            if (!ok) {
                // The value is forced to 0 on failure, as with the bool and double cases.
                value.i = 0;
                return TRV_ERROR(
                    "@trvstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer value \"%2\" specified at the command line position %3.",
                    name, text, decimal(position));
            }
            return nullptr;
        }
        case kDouble: {
            bool ok = false;
            value.d = parseDouble(text, &ok);
            if (!ok) {
                value.d = 0.0;
                return TRV_ERROR(
                    "@trvstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating point value \"%2\" specified at the command line position %3.",
                    name, text, decimal(position));
            }
            return nullptr;
        }
        default:
            // Any other type is accepted unchecked, and its value stays the zero set by check.
            return nullptr;
    }
}

// ---- Usage text ----

void CArguments::printWord(const CString& word, std::int32_t& column, bool indent) {
    const std::int32_t length = word.length();
    if (length == 0) return;
    std::int32_t separator;
    // A negative column means the previous word ended with '.', so this word gets two blanks.
    // Column 0 is the start of a line and gets none.
    if (column < 0) {
        column = -column;
        separator = 2;
    } else {
        separator = column > 0 ? 1 : 0;
    }
    // With column 75, a 4-character word and one blank, the total is 80, so the word wraps. With
    // an indent the new column is 6.
    if (separator + column + length >= kWrapColumn) {
        printNewLines(1);
        if (indent) std::fputs("  ", stdout);
        printText(word);
        // The modulo keeps the column under 80 when a word is longer than a line.
        column = (length + (indent ? 2 : 0)) % kWrapColumn;
    } else {
        for (std::int32_t i = 0; i < separator; ++i) std::fputc(' ', stdout);
        printText(word);
        column += separator + length;
    }
    // A word ending with '.' flips the column negative, which asks for the double blank before the
    // next word.
    if (word.charAt(length - 1) == '.') column = -column;
}

void CArguments::printWrapped(const CString& text, bool indent, bool extraBlankLine) {
    CStringArray words;
    // Empty pieces are skipped, so runs of spaces collapse into single separators.
    CString::split(text, words, ' ', true, true);
    std::int32_t column = 0;
    for (const CString* word : words) printWord(*word, column, indent);
    printNewLines(extraBlankLine ? 2 : 1);
    std::fflush(stdout);
}

void CArguments::printUsage(bool detailed) const {
    const CString& bundle = CSystem::bundlePath();
    const int slash = bundle.findLast("/");
    // The program name is the part of the bundle path after the last slash, or the whole path when
    // there is none.
    const CString program = slash >= 0 ? bundle.substring(slash + 1) : bundle;

    std::int32_t column = 0;
    printWord(program, column, false);
    printWord(CString("(") + mBuildDate + ")", column, false);
    // When the build date is longer than 7 characters, its text from index 7 onward is printed
    // again as a separate word.
    printWord(mBuildDate.length() > 7 ? mBuildDate.substring(7) : CString(), column, false);
    printWord(mAuthor, column, false);
    printNewLines(2);

    column = 0;
    printWord("Usage:", column, true);
    printWord(program, column, true);
    for (const Required* required : mRequired) printWord(CString("<") + required->name + ">", column, true);
    // "[options]" is shown only when at least two options are declared.
    if (mOptions.count() >= 2) printWord("[options]", column, true);
    printNewLines(2);

    printWrapped(mDescription, false, true);

    // Only the detailed form lists the help text of each argument and option, indented under its
    // heading.
    if (detailed) {
        if (mRequired.count() > 0) {
            printWrapped(mRequired.count() == 1
                             ? "* Required argument:"
                             : "* Required arguments (should be defined in a strict left-to-right order):",
                         false, false);
            for (const Required* required : mRequired) printWrapped(required->help, true, false);
            printNewLines(1);
        }
        printWrapped("* Optional arguments (can be defined anywhere in the command line):", false, false);
        for (const Option* option : mOptions) printWrapped(option->help, true, false);
    }
    std::fflush(stdout);
}
