/*
 * Table-driven tests of CAttrValue. Each row of kCases stores a value through one setter, then
 * checks the resulting kind. For each form the row fills in, it checks what getBool, getReal,
 * getInt and getText return, the ok flag they report, and whether that form is cached afterwards.
 * Further tests show that a store drops every cached form but keeps the queued and
 * handler-resolved marks, and that copying carries the kind and valid forms while marks stay with
 * the receiving record.
 */
#include "Core/CAttrValue.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "ObjectTestSupport.h"

namespace {

// Expected outcome of one getter call: the value returned and the flag written to its ok
// out-parameter.
template <typename T>
struct Read {
    // Also decides the hasForm expectation, since a successful read is expected to cache its form
    // and a failed one not.
    bool ok;
    T value;
};
// Expectation of a successful read returning v.
template <typename T>
Read<T> ok(T v) { return {true, v}; }
// Expectation of a failed read; v is what the getter still returns, such as 0.0 for reading 'true'
// as a real.
template <typename T>
Read<T> fails(T v) { return {false, v}; }

using K = CAttrValue;

// One row: a trace label, how to store the value, the kind expected after the store, and one
// optional expectation per read form.
struct Case {
    const char* what;
    // Receives a value that already holds the int 9 with its bool, real and text forms cached, so
    // it must replace that state.
    std::function<void(CAttrValue&)> store;
    CAttrValue::Kind kind;
    // Unset: not checked by this row.
    std::optional<Read<bool>> asBool;
    std::optional<Read<double>> asReal;
    std::optional<Read<int>> asInt;
    std::optional<Read<std::string>> asText;
};

// Builds a store that parses 8-bit text; wide rows build their CString from U"" literals inline
// instead.
auto text(const char* t) {
    return [t](CAttrValue& v) { v.setFromText(CString(t)); };
}
auto real(double d) {
    return [d](CAttrValue& v) { v.setReal(d); };
}
auto integer(int i) {
    return [i](CAttrValue& v) { v.setInt(i); };
}

// Only its address matters: the pointer row stores &gPointee, and every other row must give
// nullptr from getPointer.
int gPointee = 0;

// Short placeholder so a row can leave a column unchecked without breaking the table layout.
const std::nullopt_t _ = std::nullopt;

// Every kind read as every form: parsing, the conversion cells and the
// four-decimal text of reals.
const Case kCases[] = {
    // ---- parsing text ----
    {"'5'", text("5"), K::kInt, ok(true), ok(5.0), ok(5), ok<std::string>("5")},
    {"'-17'", text("-17"), K::kInt, ok(true), ok(-17.0), ok(-17), ok<std::string>("-17")},
    {"'0'", text("0"), K::kInt, ok(false), ok(0.0), ok(0), ok<std::string>("0")},
    {"'05'", text("05"), K::kString, _, ok(5.0), _, ok<std::string>("05")},
    {"'+5'", text("+5"), K::kString, _, _, _, ok<std::string>("+5")},
    {"'-0'", text("-0"), K::kString, _, _, _, ok<std::string>("-0")},
    {"'5 '", text("5 "), K::kString, _, _, _, ok<std::string>("5 ")},
    {"'0x5'", text("0x5"), K::kString, _, _, _, ok<std::string>("0x5")},
    {"'1e3'", text("1e3"), K::kString, _, _, _, _},
    {"'2147483648'", text("2147483648"), K::kString, _, _, _, ok<std::string>("2147483648")},
    {"'-2147483648'", text("-2147483648"), K::kInt, _, _, ok(INT_MIN), _},
    {"''", text(""), K::kEmpty, ok(false), ok(0.0), ok(0), ok<std::string>("")},
    {"'true'", text("true"), K::kBool, ok(true), fails(0.0), ok(1), ok<std::string>("true")},
    {"'false'", text("false"), K::kBool, ok(false), fails(0.0), ok(0), ok<std::string>("false")},
    {"'True'", text("True"), K::kString, _, _, _, ok<std::string>("True")},
    {"'TRUE'", text("TRUE"), K::kString, _, _, _, ok<std::string>("TRUE")},
    {"'0.5'", text("0.5"), K::kString, ok(true), ok(0.5), fails(0), ok<std::string>("0.5")},
    {"'0.4'", text("0.4"), K::kString, ok(false), ok(0.4), fails(0), _},
    {"'-0.5'", text("-0.5"), K::kString, ok(true), ok(-0.5), _, _},
    {"'1.5'", text("1.5"), K::kString, ok(true), ok(1.5), fails(0), _},
    {"'abc'", text("abc"), K::kString, fails(false), fails(0.0), fails(0), ok<std::string>("abc")},
    {"wide 'true'", [](CAttrValue& v) { v.setFromText(CString(U"true")); }, K::kBool, ok(true), _, _, _},
    {"wide '42'", [](CAttrValue& v) { v.setFromText(CString(U"42")); }, K::kInt, _, _, ok(42), _},
    {"wide '\u00e9t\u00e9'", [](CAttrValue& v) { v.setFromText(CString(U"\u00e9t\u00e9\u4e2d")); }, K::kString,
     fails(false), _, _, ok<std::string>("\u00e9t\u00e9\u4e2d")},
    // ---- reals ----
    {"real 2.5", real(2.5), K::kReal, ok(true), ok(2.5), ok(3), ok<std::string>("2.5000")},
    {"real -2.5", real(-2.5), K::kReal, ok(true), _, ok(-3), ok<std::string>("-2.5000")},
    {"real 2.4999", real(2.4999), K::kReal, _, _, ok(2), ok<std::string>("2.4999")},
    {"real 0.5", real(0.5), K::kReal, ok(true), _, ok(1), ok<std::string>("0.5000")},
    {"real 0.4", real(0.4), K::kReal, ok(false), _, ok(0), ok<std::string>("0.4000")},
    {"real -0.4", real(-0.4), K::kReal, ok(false), _, ok(0), ok<std::string>("-0.4000")},
    {"real -0.5", real(-0.5), K::kReal, ok(true), _, ok(-1), ok<std::string>("-0.5000")},
    {"real 1", real(1.0), K::kReal, _, _, ok(1), ok<std::string>("1.0000")},
    {"real -2.25", real(-2.25), K::kReal, _, _, _, ok<std::string>("-2.2500")},
    {"real 100", real(100.0), K::kReal, _, _, _, ok<std::string>("100.0000")},
    {"real 0.00004", real(0.00004), K::kReal, _, _, _, ok<std::string>("0.0000")},
    {"real 0.00005", real(0.00005), K::kReal, _, _, _, ok<std::string>("0.0001")},
    {"real 1234567.12345", real(1234567.12345), K::kReal, _, _, ok(1234567), ok<std::string>("1234567.1235")},
    {"real NaN", real(std::nan("")), K::kReal, ok(false), _, ok(INT_MIN), _},
    {"real 3e9", real(3e9), K::kReal, ok(true), _, ok(INT_MIN), ok<std::string>("3000000000.0000")},
    {"real -3e9", real(-3e9), K::kReal, _, _, ok(INT_MIN), _},
    {"real 1e300", real(1e300), K::kReal, _, _, ok(INT_MIN), _},
    // ---- integers, booleans, pointers, empty ----
    {"int 7", integer(7), K::kInt, ok(true), ok(7.0), ok(7), ok<std::string>("7")},
    {"int -3", integer(-3), K::kInt, ok(true), ok(-3.0), ok(-3), ok<std::string>("-3")},
    {"int 0", integer(0), K::kInt, ok(false), ok(0.0), ok(0), ok<std::string>("0")},
    {"bool true", [](CAttrValue& v) { v.setBool(true); }, K::kBool, ok(true), fails(0.0), ok(1), ok<std::string>("true")},
    {"bool false", [](CAttrValue& v) { v.setBool(false); }, K::kBool, ok(false), fails(0.0), ok(0),
     ok<std::string>("false")},
    {"pointer", [](CAttrValue& v) { v.setPointer(&gPointee); }, K::kPointer, fails(false), fails(0.0), fails(0),
     fails<std::string>("")},
    {"empty", [](CAttrValue& v) { v.setEmpty(); }, K::kEmpty, ok(false), ok(0.0), ok(0), ok<std::string>("")},
    {"setText '12'", [](CAttrValue& v) { v.setText(CString("12")); }, K::kString, _, _, ok(12), ok<std::string>("12")},
};

// Reads every checked form twice: the second read must give the same
// result (from the cache on success, by converting again on failure).
TEST(CAttrValueTest, KindsConversionsAndCaching) {
    // Each row starts from a new CAttrValue, so earlier rows cannot leak state into it.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CAttrValue v;
        // Start from a value of another kind with every form cached, so that
        // stale forms would show.
        v.setFromText(CString("9"));
        // Results are discarded; these calls only fill the cache with forms derived from 9.
        v.getBool();
        v.getReal();
        v.getText();
        c.store(v);
        EXPECT_EQ(v.kind(), c.kind);
        // Pass 0 converts, pass 1 reads again; both must give identical results.
        for (int pass = 0; pass < 2; ++pass) {
            // Not reset between the getters of one pass, so the expectations also require every
            // getter to write the flag whether it succeeds or fails.
            bool okFlag = false;
            if (c.asBool) {
                EXPECT_EQ(v.getBool(&okFlag), c.asBool->value);
                EXPECT_EQ(okFlag, c.asBool->ok);
                EXPECT_EQ(v.hasForm(K::kFormBool), c.asBool->ok);
            }
            if (c.asReal) {
                // Compares within a few units in the last place; the NaN row leaves this column
                // unset, since NaN never compares equal.
                EXPECT_DOUBLE_EQ(v.getReal(&okFlag), c.asReal->value);
                EXPECT_EQ(okFlag, c.asReal->ok);
                EXPECT_EQ(v.hasForm(K::kFormReal), c.asReal->ok);
            }
            if (c.asInt) {
                EXPECT_EQ(v.getInt(&okFlag), c.asInt->value);
                EXPECT_EQ(okFlag, c.asInt->ok);
                EXPECT_EQ(v.hasForm(K::kFormInt), c.asInt->ok);
            }
            if (c.asText) {
                EXPECT_EQ(utf8(v.getText(&okFlag)), c.asText->value);
                EXPECT_EQ(okFlag, c.asText->ok);
                EXPECT_EQ(v.hasForm(K::kFormText), c.asText->ok);
            }
        }
        // Checked after both passes, so converting never changes the stored pointer.
        EXPECT_EQ(v.getPointer(), c.kind == K::kPointer ? &gPointee : nullptr);
    }
}

// Only the own form is valid after a store; marks survive every store.
TEST(CAttrValueTest, StoresReplaceFormsAndKeepMarks) {
    // A default record is kEmpty with no forms and no marks.
    CAttrValue v;
    EXPECT_EQ(v.kind(), K::kEmpty);
    EXPECT_EQ(v.flags(), 0);

    v.setReal(0.5);
    // Reals turn into text with four decimals, and this caches the text form next to the real one.
    EXPECT_EQ(utf8(v.getText()), "0.5000");
    v.setQueued(true);
    // A null handler still sets the kHandlerResolved mark.
    v.setResolvedHandler(nullptr);
    v.setInt(6);
    // Of the forms, only the new int remains; both marks pass through the store untouched.
    EXPECT_EQ(v.flags(), K::kFormInt | K::kQueued | K::kHandlerResolved);
    EXPECT_EQ(utf8(v.getText()), "6");  // the cached "0.5000" is gone
    v.setFromText(CString("abc"));
    EXPECT_EQ(v.flags(), K::kFormText | K::kQueued | K::kHandlerResolved);
    v.setFromText(CString(""));
    // Empty text stores kEmpty, which has no form flag of its own, so only the marks are left.
    EXPECT_EQ(v.flags(), K::kQueued | K::kHandlerResolved);
    // Clears the queued mark alone; the handler mark stays.
    v.setQueued(false);
    EXPECT_EQ(v.flags(), K::kHandlerResolved);
}

// A copy takes the kind and every form valid in the source; a new record
// gets no marks, an assigned one keeps its own.
TEST(CAttrValueTest, CopiesTakeValidForms) {
    CAttrValue source;
    source.setReal(1.25);
    // Caches "1.2500" so the source has two valid forms before copying.
    source.getText();
    source.setQueued(true);

    CAttrValue fresh(source);
    EXPECT_EQ(fresh.kind(), K::kReal);
    // kQueued is set on the source but absent here: the copy constructor takes forms, not marks.
    EXPECT_EQ(fresh.flags(), K::kFormReal | K::kFormText);
    EXPECT_EQ(utf8(fresh.getText()), "1.2500");
    // The copy is not linked to anything through nextQueued.
    EXPECT_EQ(fresh.nextQueued(), nullptr);

    CAttrValue target;
    // A mark the assignment target already has, to show it survives assignment.
    target.setResolvedHandler(nullptr);
    target.setFromText(CString("old"));
    target = source;
    // The target's old text form is replaced by the source's forms, and its handler mark stays.
    EXPECT_EQ(target.flags(), K::kFormReal | K::kFormText | K::kHandlerResolved);
    EXPECT_DOUBLE_EQ(target.getReal(), 1.25);
}

}  // namespace
