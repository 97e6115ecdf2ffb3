#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

class CError;

// Checks a command-line tool's arguments against the declared required
// arguments (positional, in declaration order) and options ("-x", "-xVALUE",
// "-x VALUE", "--name", "--name=VALUE"), converts and validates their values
// and prints the usage text. A boolean option named "h" / "help" asks for the
// detailed usage.
class CArguments {
public:
    // Argument types: the checks and the normalisation of the value text.
    enum : std::int32_t {
        kText = 0,              // any other code too: no check
        kFileName = 1,          // no control character, "\" -> "/", not empty, no trailing "/"
        kOptionalFileName = 2,  // as kFileName, may be empty
        kFolder = 3,            // no control character, "\" -> "/", trailing "/" added
        kCIdentifier = 4,       // [A-Za-z_][A-Za-z0-9_]*
        kBool = 5,              // lower-cased, then CString::toBool
        kInt = 6,               // CString::toInt
        kDouble = 7             // parseDouble (0 when invalid)
    };

    // The parsed value of the boolean, integer and floating-point types.
    union Value {
        bool b;
        std::int32_t i;
        double d;
        std::uint64_t raw;
    };

    struct Required {
        std::int32_t index = 0;     // its place among the positional words
        CString name;
        std::int32_t type = kText;
        CString help;
        std::int32_t position = 0;  // command-line position where it was found
        Value value{};
    };

    struct Option {
        std::int32_t type = kText;
        CString help;
        CString valueText;          // the default until the command line sets another
        CString nameUsed;           // the name under which the command line gave it
        std::int32_t position = -1; // -1 while not given
        Value value{};
        const CString* shortName = nullptr;  // key in the option names
        const CString* longName = nullptr;   // key in the option names
    };

    CArguments() = default;
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;

    // ---- Declaration ----
    // The words after the program name (argv[1] .. argv[argc - 1], UTF-8).
    void setCommandLine(int argc, const char* const* argv);
    void setDescription(const CString& description) { mDescription = description; }
    // The build's date text, e.g. "Jan 12 2024".
    void setBuildDate(const CString& buildDate) { mBuildDate = buildDate; }
    // The author named in the usage text's notice.
    void setAuthor(const CString& author) { mAuthor = author; }
    // Declares the next required (positional) argument.
    Required* addRequired(const CString& name, std::int32_t type, const CString& help);
    // Declares an option under a one-character short name and a long name
    // (either may be empty), with the default value text.
    Option* addOption(const CString& shortName, const CString& longName, std::int32_t type,
                      const CString& defaultValue, const CString& help);

    // ---- Checking ----
    // Checks the words against the declarations and stores positions and
    // values. Prints the usage when asked for ("-h", "--help") or when
    // required arguments exist and the command line is empty; then it
    // returns an error whose message line is empty.
    CError* check();
    // Checks and converts one value text (normalised in place) as the type
    // says; position is quoted in messages.
    static CError* parseArgValue(Value& value, CString& text, std::int32_t type, const CString& name,
                                 std::int32_t position);

    // ---- Results ----
    const Required* getRequired(int index) const { return mRequired.at(index); }
    int getRequiredCount() const { return mRequired.count(); }
    // The normalised word of a required argument after a successful check.
    const CString& getRequiredText(int index) const { return *mWords.at(index); }
    // The option declared under this short or long name, or null.
    const Option* findOption(const CString& name) const;
    const CStringArray& getWords() const { return mWords; }

    // ---- Usage text (standard output) ----
    void printUsage(bool detailed) const;
    // The text's words wrapped at 80 columns, a new line, and a second one
    // when extraBlankLine is set.
    static void printWrapped(const CString& text, bool indent, bool extraBlankLine);
    // One word of a wrapped text; column is the running column (negative
    // after a sentence end).
    static void printWord(const CString& word, std::int32_t& column, bool indent);

private:
    CError* checkOption(int& index, std::int32_t& position);

    CStringArray mWords;
    CString mDescription;
    CString mBuildDate;
    CString mAuthor;
    CMap<CString, std::int32_t> mRequiredNames;
    COwnedArray<Required> mRequired;
    COwnedArray<Option> mOptions;
    CMap<CString, Option*> mOptionNames;
};
