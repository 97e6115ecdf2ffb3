/*
 * Tests for the view-area solver, which runs postfix word programs: each opcode is followed by its
 * operand where it has one, either a constant-pool index or a variable id. A table of programs
 * runs one per fresh solver to check evaluation and the rejection of malformed words. A fixture
 * builds variables owned by the areas of a LayoutTree to check change detection, constant pooling,
 * propagation with its depth limit, waves started by setValues, and the queues. Its SetUp drains
 * the queues, so each assertion on a queue sees only what the test's own steps queued.
 */
#include "UI/CViewAreaSolver.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Core/ObjectTestSupport.h"
#include "UI/LayoutTestSupport.h"

namespace {

using Words = std::vector<std::uint32_t>;

// Set on the target before its program runs, so a rejected program shows up as this value left in
// place.
constexpr double kUntouched = 777.0;  // the target's value before the program runs
const double kViewAreaSolverInf = std::numeric_limits<double>::infinity();
const double kViewAreaSolverNaN = std::numeric_limits<double>::quiet_NaN();

// One program run on a fresh solver: the constants are pooled in order (the
// words name them by index 0, 1, ...), the variables are ids 0, 1, ...,
// holding their values. `freed` names a variable freed before the program is
// set. No result means the target keeps kUntouched.
struct EvalCase {
    const char* name;
    std::vector<double> constants;
    std::vector<double> variables;
    Words words;
    std::optional<double> expected;
    // -1 frees nothing; any other value is an id from `variables`, freed after the values are set
    // and before the program.
    int freed = -1;
};

// Concatenates `unit` `times` times, then `tail`: repeated({opConst, 0}, 255, {opConst, 1,
// opMaxN}) pushes 255 zeros' worth of constant 0, then the count, so 256 values are on the stack
// when opMaxN runs.
Words repeated(const Words& unit, int times, const Words& tail = {}) {
    Words w;
    for (int i = 0; i < times; ++i) w.insert(w.end(), unit.begin(), unit.end());
    w.insert(w.end(), tail.begin(), tail.end());
    return w;
}

// n values of constant 0, added up.
Words sumOfConstants(int n) {
    // All n pushes come before the n - 1 additions, so the stack peaks at n values: 256 fits and
    // sums to 256, while 257 overflows.
    Words w = repeated({opConst, 0}, n);
    for (int i = 1; i < n; ++i) w.push_back(opAdd);
    return w;
}

// In the NaN and infinity cases constant 0 is 0.0 and constant 1 is 1.0:
// "C1 C0 /" is infinity, "C0 C0 /" is NaN.
const std::vector<EvalCase> kEvalCases = {
    {"arithmetic in operand order", {7, 2}, {}, {opConst, 0, opConst, 1, opSub, opConst, 1, opDiv}, 2.5},
    {"variables read their values", {}, {3, 4}, {opVar, 0, opVar, 1, opMul, opVar, 0, opAdd}, 15},
    {"half, floor, min, max", {5, -0.5, 9}, {},
     {opConst, 0, opHalf, opConst, 1, opFloor, opMax, opConst, 2, opMin}, 2.5},
    {"divOr by a finite non-zero divides", {3, 1e-300, 9}, {}, {opConst, 0, opConst, 1, opConst, 2, opDivOr}, 3e300},
    {"divOr by zero gives c", {6, 0, 9}, {}, {opConst, 0, opConst, 1, opConst, 2, opDivOr}, 9},
    {"divOr by infinity gives c", {0, 1, 6, 9}, {},
     {opConst, 2, opConst, 1, opConst, 0, opDiv, opConst, 3, opDivOr}, 9},
    {"divOr by NaN gives c", {0, 1, 6, 9}, {},
     {opConst, 2, opConst, 0, opConst, 0, opDiv, opConst, 3, opDivOr}, 9},
    // count 0: the count becomes 0 and the 5 below stays (5 + 0)
    {"maxN count 0 gives 0 and keeps the values", {5, 0}, {}, {opConst, 0, opConst, 1, opMaxN, opAdd}, 5},
    // 2.5 takes three of 3, 5, 1 (5), the 7 stays: 7 + 5
    {"maxN count 2.5 takes 3", {7, 3, 5, 1, 2.5}, {},
     {opConst, 0, opConst, 1, opConst, 2, opConst, 3, opConst, 4, opMaxN, opAdd}, 12},
    {"maxN below -1e20 gives -1e20", {-3e20, -5e20, 2}, {}, {opConst, 0, opConst, 1, opConst, 2, opMaxN}, -1e20},
    {"round 2.5", {2.5}, {}, {opConst, 0, opRound}, 3},
    {"round -2.5", {-2.5}, {}, {opConst, 0, opRound}, -3},
    {"floor -0.5", {-0.5}, {}, {opConst, 0, opFloor}, -1},
    {"clamp with lo above hi gives hi", {5, 8, 6}, {}, {opConst, 0, opConst, 1, opConst, 2, opClamp}, 6},
    {"clamp raises to lo", {5, 8, 10}, {}, {opConst, 0, opConst, 1, opConst, 2, opClamp}, 8},
    {"word 99 is skipped", {4}, {}, {opConst, 0, 99, opHalf}, 2},
    {"two values left", {4}, {}, {opConst, 0, opConst, 0}, std::nullopt},
    {"empty program", {4}, {}, {}, std::nullopt},
    {"256 values fit the stack", {1}, {}, sumOfConstants(256), 256},
    // programs the builders never write yield no result
    {"257 values overflow the stack", {1}, {}, sumOfConstants(257), std::nullopt},
    {"stack underflow", {4}, {}, {opConst, 0, opAdd}, std::nullopt},
    {"stack underflow before the values", {4}, {}, {opAdd, opConst, 0, opConst, 0}, std::nullopt},
    {"clamp short of operands", {4}, {}, {opConst, 0, opConst, 0, opClamp}, std::nullopt},
    {"maxN without a count", {}, {}, {opMaxN}, std::nullopt},
    {"maxN negative count", {4, -1}, {}, {opConst, 0, opConst, 1, opMaxN}, std::nullopt},
    {"maxN negative count on a full stack", {4, -1}, {}, repeated({opConst, 0}, 255, {opConst, 1, opMaxN}),
     std::nullopt},
    {"maxN infinite count", {0, 1, 4}, {}, {opConst, 2, opConst, 1, opConst, 0, opDiv, opMaxN}, std::nullopt},
    {"maxN NaN count", {0, 1, 4}, {}, {opConst, 2, opConst, 0, opConst, 0, opDiv, opMaxN}, std::nullopt},
    {"maxN count above the values", {4, 2}, {}, {opConst, 0, opConst, 1, opMaxN}, std::nullopt},
    {"maxN count read from a variable", {7, 5, 1}, {3}, {opConst, 0, opConst, 1, opConst, 2, opVar, 0, opMaxN}, 7},
    {"maxN count from a variable above the values", {7}, {3}, {opConst, 0, opVar, 0, opMaxN}, std::nullopt},
    {"opVar of an unknown id", {}, {3}, {opVar, 5000}, std::nullopt},
    {"opVar of a negative id", {}, {3}, {opVar, 0xFFFFFFFFu}, std::nullopt},
    {"opVar of a freed id", {}, {3, 4}, {opVar, 1}, std::nullopt, 1},
    {"opConst of an unknown index", {4}, {}, {opConst, 7}, std::nullopt},
    {"opConst without its operand", {4}, {}, {opConst, 0, opConst}, std::nullopt},
    {"opVar without its operand", {4}, {}, {opConst, 0, opVar}, std::nullopt},
    // NaN operands of max, min, clamp and maxN give NaN, which is never stored
    {"max of NaN and 1", {0, 1}, {}, {opConst, 0, opConst, 0, opDiv, opConst, 1, opMax}, std::nullopt},
    {"max of 1 and NaN", {0, 1}, {}, {opConst, 1, opConst, 0, opConst, 0, opDiv, opMax}, std::nullopt},
    {"min of NaN and 1", {0, 1}, {}, {opConst, 0, opConst, 0, opDiv, opConst, 1, opMin}, std::nullopt},
    {"min of 1 and NaN", {0, 1}, {}, {opConst, 1, opConst, 0, opConst, 0, opDiv, opMin}, std::nullopt},
    {"clamp of NaN", {0, 1}, {}, {opConst, 0, opConst, 0, opDiv, opConst, 0, opConst, 1, opClamp}, std::nullopt},
    {"clamp to a NaN lo", {0, 1}, {}, {opConst, 1, opConst, 0, opConst, 0, opDiv, opConst, 1, opClamp}, std::nullopt},
    {"clamp to a NaN hi", {0, 1}, {}, {opConst, 1, opConst, 0, opConst, 0, opConst, 0, opDiv, opClamp},
     std::nullopt},
    {"maxN over a NaN", {0, 1}, {},
     {opConst, 1, opConst, 0, opConst, 0, opDiv, opConst, 1, opConst, 1, opAdd, opMaxN}, std::nullopt},
    {"infinite result", {0, 1}, {}, {opConst, 1, opConst, 0, opDiv}, std::nullopt},
};

// Worked examples from the table: "arithmetic in operand order" computes (7 - 2) / 2 = 2.5, so
// opSub and opDiv take the deeper value as their left operand; "half, floor, min, max" gives 5 / 2
// = 2.5, floor(-0.5) = -1, max(2.5, -1) = 2.5 and min(2.5, 9) = 2.5.
TEST(CViewAreaSolverTest, EvaluatesProgramsAndRefusesMalformedOnes) {
    for (const EvalCase& c : kEvalCases) {
        SCOPED_TRACE(c.name);
        CViewAreaSolver solver;
        // Constants get pool indices 0, 1, ... in order, so the words can name them by position;
        // the table avoids near-equal constants, which the pool would merge.
        for (std::size_t i = 0; i < c.constants.size(); ++i) ASSERT_EQ(solver.addConstant(c.constants[i]), int(i));
        for (std::size_t i = 0; i < c.variables.size(); ++i) {
            ASSERT_EQ(solver.newVariable(nullptr, nullptr), int(i));
            solver.setValue(int(i), c.variables[i]);
        }
        // Created after the inputs, so its id equals their count and never collides with an id the
        // words use.
        const int target = solver.newVariable(nullptr, nullptr);
        solver.setValue(target, kUntouched);
        // Freed before the program is set, so the program reads an id that is no longer live.
        if (c.freed >= 0) solver.freeVariable(c.freed);
        solver.setExpression(target, c.words.data(), int(c.words.size()));
        EXPECT_EQ(solver.getValue(target), c.expected.value_or(kUntouched));
        // The program is kept at its full length even when it is refused, so refusal leaves the
        // words stored and only the value untouched.
        EXPECT_EQ(solver.findVariable(target)->programLength, int(c.words.size()));
    }
}

// Owners for propagation tests: areas of a tree whose solver is used, with
// the queues emptied of what the construction queued.
class SolverWithOwners : public testing::Test {
protected:
    // Every owner is a separate child of the same root, so all share the root's solver.
    void SetUp() override {
        root = tree.root();
        for (CViewArea*& owner : owners) owner = tree.child(root);
        solver = root->solver();
        // Creating the tree queues areas; draining them here keeps those entries out of each
        // test's queue checks.
        LayoutTree::drainQueues(solver);
    }

    // A variable with no program, holding `value` and owned by `owner`, so its changes queue that
    // owner.
    int plain(CViewArea* owner, double value) {
        const int id = solver->newVariable(owner, nullptr);
        solver->setValue(id, value);
        return id;
    }
    // id := input + constant
    void addTo(int id, int input, double constant) {
        // addConstant may hand back the index of an already pooled, nearly equal value, which is
        // why the index is taken from its result and not assumed.
        const Words w = {opVar, std::uint32_t(input), opConst, std::uint32_t(solver->addConstant(constant)), opAdd};
        solver->setExpression(id, w.data(), int(w.size()));
    }

    LayoutTree tree;
    CViewArea* root = nullptr;
    CViewArea* owners[4] = {};
    CViewAreaSolver* solver = nullptr;
};

// A new value is stored and its owner queued only if it counts as a change. The expected outcomes
// place the threshold at 1.0 between one step of the double (about 2.2e-16) and 1e-15, and count 0
// to 1e-300 as a change, so the test is relative to the values and not a fixed epsilon. Non-finite
// values are never stored.
TEST_F(SolverWithOwners, ChangeTestDecidesWhatIsStoredAndQueued) {
    struct Case {
        const char* name;
        double stored;
        double next;
        bool changes;
    };
    const Case cases[] = {
        {"next larger double after 1", 1.0, std::nextafter(1.0, 2.0), false},
        {"1e-15 above 1", 1.0, 1.0 + 1e-15, true},
        {"1e-300 after 0", 0.0, 1e-300, true},
        {"sign change", -2.0, 2.0, true},
        {"same value", 3.0, 3.0, false},
        {"infinity", 5.0, kViewAreaSolverInf, false},
        {"minus infinity", 5.0, -kViewAreaSolverInf, false},
        {"NaN", 5.0, kViewAreaSolverNaN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = plain(owners[0], c.stored);
        // Drained after creation so the queue check sees only what setValue queued.
        LayoutTree::drainQueues(solver);
        solver->setValue(id, c.next);
        EXPECT_EQ(solver->getValue(id), c.changes ? c.next : c.stored);
        EXPECT_EQ(queued(solver->geometryQueue()), c.changes ? std::vector<CViewArea*>{owners[0]} : std::vector<CViewArea*>{});
        // Freed so the next case can reuse the id, keeping the solver from growing across cases.
        solver->freeVariable(id);
    }
}

// 100.005 is 0.005 % from 100 and reuses index 0, while 100.03 is 0.03 % away and gets index 1.
// 1e-9 is not merged with anything, and -0.0 matches 0.0. Eight distinct indices, 0 to 7, result
// in all.
TEST_F(SolverWithOwners, ConstantPoolReusesNearlyEqualValues) {
    CViewAreaSolver pool;  // an empty pool of its own
    struct Step {
        double value;
        int index;
    };
    const Step steps[] = {
        {100.0, 0},
        {100.005, 0},  // within 0.01 %
        {100.03, 1},   // beyond it
        {1e-9, 2},
        {0.0, 3},  // zero matches only zero
        {0.0, 3},
        {-0.0, 3},
        {-100.0, 4},
        // infinity is near every number by the relative test: it matches
        // only itself, and NaN only NaN
        {kViewAreaSolverInf, 5},
        {kViewAreaSolverInf, 5},
        {100.0, 0},
        {-kViewAreaSolverInf, 6},
        {kViewAreaSolverNaN, 7},
        {kViewAreaSolverNaN, 7},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(pool.addConstant(s.value), s.index);
    }
    // Equals the number of distinct indices handed out above.
    EXPECT_EQ(pool.constants().count(), 8);
}

TEST_F(SolverWithOwners, AChainUpdatesTwoHundredLevelsAndLogsTheNext) {
    // v[k] = v[k - 1] + 1 for k = 1 .. 202
    std::vector<int> chain = {plain(owners[0], 0.0)};
    // Each link is evaluated as soon as setExpression runs, so v[k] already reads k while v[0] is
    // 0.
    for (int k = 1; k <= 202; ++k) {
        chain.push_back(solver->newVariable(owners[0], nullptr));
        addTo(chain[k], chain[k - 1], 1.0);
        ASSERT_EQ(solver->getValue(chain[k]), double(k));
    }
    // Started after the chain is built, so only the propagation's log line is captured.
    LogCapture log;
    // Propagation reaches v[1] at level 1 and v[200] at level 200. Level 201 is refused and
    // logged, so v[201] and v[202] keep 201 and 202.
    solver->setValue(chain[0], 1000.0);
    for (int k = 1; k <= 200; ++k) ASSERT_EQ(solver->getValue(chain[k]), 1000.0 + k) << k;
    EXPECT_EQ(solver->getValue(chain[201]), 201.0);
    EXPECT_EQ(solver->getValue(chain[202]), 202.0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Too many recursions (level 201)"});
}

TEST_F(SolverWithOwners, ADiamondPropagatesDepthFirstAndQueuesDeeperOwnersFirst) {
    // A -> B = A + 1, C = A + 2 (linked in that order) -> D = B + C
    const int a = plain(owners[0], 0.0);
    const int b = solver->newVariable(owners[1], nullptr);
    const int c = solver->newVariable(owners[2], nullptr);
    const int d = solver->newVariable(owners[3], nullptr);
    addTo(b, a, 1.0);
    addTo(c, a, 2.0);
    const Words sum = {opVar, std::uint32_t(b), opVar, std::uint32_t(c), opAdd};
    solver->setExpression(d, sum.data(), int(sum.size()));
    // Linking the diamond queued owners; drained so only setValue's queueing is checked.
    LayoutTree::drainQueues(solver);

    // A becomes 10 and B = 11 is evaluated first. D is re-evaluated under B while C is still 2,
    // giving 13, then C = 12 and D = 11 + 12 = 23.
    solver->setValue(a, 10.0);
    EXPECT_EQ(solver->getValue(d), 23.0);
    // D changes under B before C is evaluated; each owner follows its dependants.
    EXPECT_EQ(queued(solver->geometryQueue()), (std::vector<CViewArea*>{owners[3], owners[1], owners[2], owners[0]}));
}

TEST_F(SolverWithOwners, ACycleThatNeverSettlesStopsAtLevel201) {
    const int a = solver->newVariable(owners[0], nullptr);
    const int b = solver->newVariable(owners[1], nullptr);
    // Evaluated at link time from b's initial 0, so a is 1 before the cycle closes.
    addTo(a, b, 1.0);  // a = 1 while b is 0
    LogCapture log;
    // Linking b evaluates it, and since a reads b the change propagates around the cycle until the
    // depth limit.
    addTo(b, a, 1.0);
    // Each level d stores d + 1, b at odd levels, a at even ones; level 201 is not stored.
    EXPECT_EQ(solver->getValue(a), 201.0);
    EXPECT_EQ(solver->getValue(b), 200.0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"Too many recursions (level 201)"});
}

// Several values changed as one wave: every reader after all its inputs,
// no depth limit, deeper owners queued first and the changed values' owners
// last; a cycle among the readers propagates depth first instead.
TEST_F(SolverWithOwners, SetValuesChangesSeveralValuesAsOneWave) {
    {
        // Worked values: a = 10 and e = 100 give b = 11, c = 12, d = 23 and f = 23 + 100 = 123,
        // each reader evaluated after all its inputs.
        SCOPED_TRACE("a diamond under two sources");
        // B = A + 1, C = A + 2, D = B + C, E plain; F = D + E
        const int a = plain(owners[0], 0.0);
        const int e = plain(owners[0], 0.0);
        const int b = solver->newVariable(owners[1], nullptr);
        const int c = solver->newVariable(owners[2], nullptr);
        const int d = solver->newVariable(owners[3], nullptr);
        const int f = solver->newVariable(owners[3], nullptr);
        addTo(b, a, 1.0);
        addTo(c, a, 2.0);
        const Words sumBC = {opVar, std::uint32_t(b), opVar, std::uint32_t(c), opAdd};
        solver->setExpression(d, sumBC.data(), int(sumBC.size()));
        const Words sumDE = {opVar, std::uint32_t(d), opVar, std::uint32_t(e), opAdd};
        solver->setExpression(f, sumDE.data(), int(sumDE.size()));
        // Drained so the check below sees only the wave's queueing.
        LayoutTree::drainQueues(solver);
        const int ids[] = {a, e};
        const double values[] = {10.0, 100.0};
        solver->setValues(ids, values, 2);
        EXPECT_EQ(solver->getValue(d), 23.0);
        EXPECT_EQ(solver->getValue(f), 123.0);
        EXPECT_EQ(queued(solver->geometryQueue()), (std::vector<CViewArea*>{owners[3], owners[1], owners[2], owners[0]}));
        // Unchanged values: nothing is queued, and both stay plain.
        LayoutTree::drainQueues(solver);
        // Both values equal what is stored, so no wave starts and no owner is queued.
        solver->setValues(ids, values, 2);
        EXPECT_TRUE(queued(solver->geometryQueue()).empty());
        // A reader linked since, and a wave from one of the two only.
        const int g = solver->newVariable(owners[0], nullptr);
        // g = b + 5, linked after the first wave, reads 16 now. The next wave must reach it: a =
        // 20 gives b = 21 and g = 26, and d = 43, so f = 43 + 200 = 243.
        addTo(g, b, 5.0);
        const double next[] = {20.0, 200.0};
        solver->setValues(ids, next, 2);
        EXPECT_EQ(solver->getValue(g), 26.0);
        EXPECT_EQ(solver->getValue(f), 243.0);
        const double onlyE[] = {20.0, 0.0};
        // Only e differs (20 is already stored for a), so only f is recomputed: 43 + 0 = 43, and g
        // stays 26.
        solver->setValues(ids, onlyE, 2);
        EXPECT_EQ(solver->getValue(f), 43.0);
        EXPECT_EQ(solver->getValue(g), 26.0);
    }
    {
        // Runs 250 levels deep; a wave has no depth limit, so every link updates and nothing is
        // logged.
        SCOPED_TRACE("a chain longer than the depth limit");
        std::vector<int> chain = {plain(owners[0], 0.0)};
        for (int k = 1; k <= 250; ++k) {
            chain.push_back(solver->newVariable(owners[1], nullptr));
            addTo(chain[k], chain[k - 1], 1.0);
        }
        LogCapture log;
        const double value = 1000.0;
        // A one-element array of ids and values: the chain's head becomes 1000.
        solver->setValues(&chain[0], &value, 1);
        for (int k = 1; k <= 250; ++k) ASSERT_EQ(solver->getValue(chain[k]), 1000.0 + k) << k;
        EXPECT_TRUE(log.lines.empty());
    }
    {
        SCOPED_TRACE("a cycle that never settles");
        // a = s + b, b = a: depth first, a and b take turns until level 201.
        const int source = plain(owners[0], 0.0);
        const int a = solver->newVariable(owners[1], nullptr);
        const int b = solver->newVariable(owners[2], nullptr);
        const Words sum = {opVar, std::uint32_t(source), opVar, std::uint32_t(b), opAdd};
        solver->setExpression(a, sum.data(), int(sum.size()));
        // b copies a, which closes the cycle. With the source at 0 both evaluate to 0 before the
        // wave.
        addTo(b, a, 0.0);
        LogCapture log;
        const double one = 1.0;
        solver->setValues(&source, &one, 1);
        EXPECT_EQ(solver->getValue(a), 100.0);  // stored at level 199
        EXPECT_EQ(solver->getValue(b), 100.0);  // at level 200
        EXPECT_EQ(log.lines, std::vector<std::string>{"Too many recursions (level 201)"});
    }
}

TEST_F(SolverWithOwners, TheSameProgramTwiceEvaluatesAndQueuesNothing) {
    const int a = plain(owners[0], 4.0);
    const int x = solver->newVariable(owners[1], nullptr);
    addTo(x, a, 3.0);
    EXPECT_EQ(solver->getValue(x), 7.0);
    LayoutTree::drainQueues(solver);

    solver->findVariable(x)->value = -1.0;  // only an evaluation would restore 7
    // The same words as before: no evaluation runs, so the planted -1 stays, and nothing is
    // queued.
    addTo(x, a, 3.0);
    EXPECT_EQ(solver->getValue(x), -1.0);
    // Null means no geometry queue has been started since the drain.
    EXPECT_EQ(solver->geometryQueue(), nullptr);

    // The constant differs, so this program runs: 4 + 5 = 9.
    addTo(x, a, 5.0);  // a different program runs
    EXPECT_EQ(solver->getValue(x), 9.0);
}

TEST_F(SolverWithOwners, PlainValuesAndClearedProgramsStopFollowingTheirInputs) {
    const int a = plain(owners[0], 1.0);
    const int viaSetValue = solver->newVariable(owners[1], nullptr);
    const int viaClear = solver->newVariable(owners[1], nullptr);
    const int viaEmpty = solver->newVariable(owners[1], nullptr);
    for (int id : {viaSetValue, viaClear, viaEmpty}) addTo(id, a, 1.0);
    // Linking queued owners; drained so the detaching steps below can be checked to queue nothing.
    LayoutTree::drainQueues(solver);

    solver->setValue(viaSetValue, 2.0);  // unchanged, still unlinked
    solver->clearExpression(viaClear);
    // An empty program detaches just as clearExpression does.
    solver->setExpression(viaEmpty, nullptr, 0);
    EXPECT_EQ(solver->geometryQueue(), nullptr);
    // All three readers are removed from a's dependants.
    EXPECT_EQ(solver->findVariable(a)->dependantCount, 0);

    // With no readers left, a's change reaches none of the three, and each keeps the 2.0 it held.
    solver->setValue(a, 50.0);
    for (int id : {viaSetValue, viaClear, viaEmpty}) {
        EXPECT_EQ(solver->getValue(id), 2.0);
        EXPECT_EQ(solver->findVariable(id)->programLength, 0);
    }
}

TEST(CViewAreaSolverTest, StoreGrowsByPagesAndReusesTheLastFreedIdsFirst) {
    CViewAreaSolver solver;
    CSolverVariable* first = nullptr;
    ASSERT_EQ(solver.newVariable(nullptr, &first), 0);
    solver.setValue(0, 42.0);
    // Ids 0 to 2047 fill a single page of 2048 records.
    for (int i = 1; i < 2048; ++i) ASSERT_EQ(solver.newVariable(nullptr, nullptr), i);
    EXPECT_EQ(solver.pageCount(), 1);

    CSolverVariable* record = nullptr;
    // The 2049th record opens a second page, giving 4096 slots.
    EXPECT_EQ(solver.newVariable(nullptr, &record), 2048);
    EXPECT_EQ(solver.pageCount(), 2);
    EXPECT_EQ(solver.capacity(), 4096u);
    EXPECT_EQ(record, solver.findVariable(2048));
    EXPECT_EQ(first, solver.findVariable(0));  // records do not move
    EXPECT_EQ(first->value, 42.0);

    // Ids are reused in reverse order of freeing (7, 9, 5); once they are used up, a fresh id,
    // 2049, follows.
    for (int id : {5, 9, 7}) solver.freeVariable(id);
    EXPECT_EQ(solver.findVariable(9), nullptr);
    for (int id : {7, 9, 5, 2049}) EXPECT_EQ(solver.newVariable(nullptr, nullptr), id);
}

TEST(CViewAreaSolverTest, FreeingAVariableLeavesItsDependantsAsPlainValues) {
    CViewAreaSolver solver;
    const int a = solver.newVariable(nullptr, nullptr);
    const int b = solver.newVariable(nullptr, nullptr);
    const int sum = solver.newVariable(nullptr, nullptr);
    solver.setValue(a, 3.0);
    solver.setValue(b, 4.0);
    const Words w = {opVar, std::uint32_t(a), opVar, std::uint32_t(b), opAdd};
    solver.setExpression(sum, w.data(), int(w.size()));
    ASSERT_EQ(solver.getValue(sum), 7.0);

    // Freeing an input drops the program of each reader. The reader keeps its last value, 7, and
    // is removed from its other inputs' dependants.
    solver.freeVariable(a);
    EXPECT_EQ(solver.getValue(sum), 7.0);
    EXPECT_EQ(solver.findVariable(sum)->programLength, 0);
    EXPECT_EQ(solver.findVariable(b)->dependantCount, 0);  // no stale entry left
    solver.setValue(b, 10.0);
    // sum no longer reads b, so b's change leaves it at 7.
    EXPECT_EQ(solver.getValue(sum), 7.0);

    const int reused = solver.newVariable(nullptr, nullptr);  // a's id, value 0
    EXPECT_EQ(reused, a);
    EXPECT_EQ(solver.getValue(reused), 0.0);
    solver.setValue(reused, 50.0);
    // The reused id is a fresh variable; sum does not read it.
    EXPECT_EQ(solver.getValue(sum), 7.0);
}

TEST_F(SolverWithOwners, QueuesHoldEachAreaOnceInOrder) {
    CViewArea* a = owners[0];
    CViewArea* b = owners[1];
    CViewArea* c = owners[2];
    // Each area is queued twice, but both queues keep only the first entry, in first-queued order.
    for (CViewArea* area : {a, b, a, c, b}) {
        solver->queueRebuild(area);
        solver->queueRedraw(area);
    }
    EXPECT_EQ(queued(solver->rebuildQueue()), (std::vector<CViewArea*>{a, b, c}));
    // Removing an area takes it out of the rebuild and redraw queues alike.
    solver->removeArea(b);
    EXPECT_EQ(queued(solver->rebuildQueue()), (std::vector<CViewArea*>{a, c}));
    EXPECT_EQ(queued(solver->redrawQueue()), (std::vector<CViewArea*>{a, c}));

    // A taken queue is the consumer's; areas queued meanwhile start a new one.
    CViewAreaQueue* taken = solver->takeRebuildQueue();
    EXPECT_EQ(solver->rebuildQueue(), nullptr);
    solver->queueRebuild(c);
    // c is already in the taken queue, yet it is queued again in the new one.
    solver->queueRebuild(b);
    EXPECT_EQ(queued(taken), (std::vector<CViewArea*>{a, c}));
    EXPECT_EQ(queued(solver->rebuildQueue()), (std::vector<CViewArea*>{c, b}));
    solver->releaseQueue(taken);
}

TEST_F(SolverWithOwners, SteadyPropagationAllocatesNothing) {
    // Every owner gets scaled values, a chain across the owners and sizes.
    std::vector<int> scaled;
    // The id of the root's layout-scale variable, read by the programs below.
    const std::uint32_t scale = root->layoutScaleVariable();
    for (CViewArea* owner : owners) {
        owner->setOuterBorderLeft(3);
        owner->setInnerBorderTop(2);
        owner->setWidth(40);
        owner->setHeightFullSimple();
    }
    int previous = plain(owners[0], 1.0);
    // Each link multiplies the previous value by the scale.
    for (int k = 0; k < 40; ++k) {  // dependants lists beyond their inline room
        const int id = solver->newVariable(owners[k % 4], nullptr);
        const Words w = {opVar, std::uint32_t(previous), opVar, scale, opMul};
        solver->setExpression(id, w.data(), int(w.size()));
        previous = id;
    }
    // One scale change and drain before measuring, so the probe and the counter cover only the
    // repeated rounds.
    root->setScales(2.0, 1.0);
    LayoutTree::drainQueues(solver);

    // Snapshot of pool operations, compared after the rounds.
    const std::uint64_t operations = poolOperationCount();
    {
        AudioAllocProbe probe;
        for (double s : {3.0, 1.5, 2.0}) {
            root->setScales(s, 1.0);
            LayoutTree::set(owners[2], CViewArea::kAvailableHeight, 100.0 * s);
            // Taking and releasing the geometry queue each round empties it the way a consumer
            // would.
            solver->releaseQueue(solver->takeGeometryQueue());
        }
        EXPECT_TRUE(probe.allocatedNothing());
    }
    EXPECT_EQ(poolOperationCount(), operations);
    EXPECT_EQ(owners[1]->property(CViewArea::kOuterBorderLeft), 6.0);  // 3 at scale 1, now 2
    // The height follows kAvailableHeight, which the last round set to 100 × 2.
    EXPECT_EQ(owners[2]->property(CViewArea::kHeight), 200.0);
}

}  // namespace
