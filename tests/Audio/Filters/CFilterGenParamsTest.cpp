/*
 * Checks a parameter view built from a name-to-position map and a value vector. A name yields a
 * value only when it exists and its position falls inside the vector: "q" at 2 and "neg" at -1
 * both miss. Either null pointer makes every lookup fail.
 */
#include <gtest/gtest.h>

#include "Audio/Filters/CFilterGenParams.h"

TEST(CFilterGenParams, FindsNamedValuesInsideTheVector) {
    CMap<CString, std::int32_t> names;
    names.findOrInsert(CString("freq"))->value = 1;
    names.findOrInsert(CString("gain"))->value = 0;
    names.findOrInsert(CString("q"))->value = 2;     // beyond the vector
    names.findOrInsert(CString("neg"))->value = -1;  // negative position
    CArray<double> values;
    values.add(0.5);
    values.add(1000.0);
    const CFilterGenParams params{&names, &values};

    const struct {
        const char* name;
        bool found;
        double value;
    } cases[] = {{"freq", true, 1000.0}, {"gain", true, 0.5}, {"q", false, 0}, {"neg", false, 0},
                 {"missing", false, 0}};
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(params.findValue(CString(c.name), &v), c.found) << c.name;
        // A failed lookup must leave the output untouched, so v still holds its starting -1.
        EXPECT_EQ(v, c.found ? c.value : -1.0) << c.name;
    }
    double v = 0;
    EXPECT_FALSE((CFilterGenParams{nullptr, &values}.findValue(CString("freq"), &v)));
    EXPECT_FALSE((CFilterGenParams{&names, nullptr}.findValue(CString("freq"), &v)));
}
