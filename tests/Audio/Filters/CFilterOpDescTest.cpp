/*
 * Checks the op table rows used by the first-order filters: the function each runs, its argument
 * count, how many arguments it writes, and its name string. The two parameter ops take 2 arguments
 * and write 1; the three block ops take 3 and write 3.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Audio/Filters/CFilterOpDesc.h"
#include "Audio/Filters/CFirstOrderFilterState.h"

TEST(CFilterOpDesc, TableRows) {
    const struct {
        int row;
        CFilterOpFunc run;
        int argCount, written;
        const char* name;
    } rows[] = {{kFilterOpLPHP1Init, KRSTW_fltlphp1i, 2, 1, "KRSTW_fltlphp1i"},
                {kFilterOpLPHP1Update, KRSTW_fltlphp1u, 2, 1, "KRSTW_fltlphp1u"},
                {kFilterOpLP1, KRSTW_fltlp1, 3, 3, "KRSTW_fltlp1"},
                {kFilterOpHP1, KRSTW_flthp1, 3, 3, "KRSTW_flthp1"},
                {kFilterOpHP1Gain, KRSTW_flthp1g, 3, 3, "KRSTW_flthp1g"}};
    for (const auto& r : rows) {
        const CFilterOpDesc& d = filterOpTable[r.row];
        EXPECT_EQ(d.run, r.run) << r.name;
        EXPECT_EQ(d.argCount, r.argCount) << r.name;
        EXPECT_EQ(d.writtenArgs, r.written) << r.name;
        EXPECT_STREQ(d.name, r.name);
    }
}
