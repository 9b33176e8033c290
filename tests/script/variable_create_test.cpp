// INT, FLT and STR: dimensions from the indices of the target, fill values, and changing a variable's type.
#include "language_fixture.h"
#include "script/variable_commands.h"

namespace kavrin {
namespace {

using expr::ExpressionBuilder;
using expr::IntegerCode;

// Fixture on the language test base: each test queues commands with Add, ends the script with Stop
// and executes it with Run, and its helpers shape the two arguments the create commands take.
class VariableCreateTest : public test::LanguageTest {
protected:
    // Builds an indexed target: variable n followed by one integer per entry of sizes, so
    // Dims(1010, {3, 4}) names 1010 with indices 3 and 4, which the create command reads as a 3 by
    // 4 shape.
    static std::string Dims(uint16_t n, std::vector<int64_t> sizes) {
        ExpressionBuilder b;
        b.Indexed(n);
        for (int64_t s : sizes) b.Integer(s);
        return b.CloseIndex().Take();
    }
    // The target goes in argument 0 and the fill in argument 1; fillType defaults to 1, and only
    // the real fill below passes 2.
    void Create(uint8_t command, const std::string& target, const std::string& fill, uint8_t fillType = 1) {
        Add(command, {{0, target}, {1, fill, fillType}});
    }
};

TEST_F(VariableCreateTest, DimensionsFillsAndTypes) {
    Create(32, Dims(1010, {3, 4}), IntegerCode(7));
    // Indices 2 and 3 of the 3 by 4 array address element 2 × 4 + 3 = 11, the last one, which the
    // assertion on integers[11] reads back as 9.
    Add(35, {{0, ExpressionBuilder().Indexed(1010).Integer(2).Integer(3).CloseIndex().Take()}, {1, IntegerCode(9)}});
    Create(32, ExpressionBuilder().Variable(1011).Take(), IntegerCode(5));
    Create(68, Dims(1012, {2}), expr::TextCode("ab"));
    Create(16, Dims(1012, {2, 2, 2}), expr::RealCode(1.5), 2);
    // The fill value is evaluated before the variable changes: it may read the old contents.
    Create(32, Dims(1011, {2}), ExpressionBuilder().Variable(1011).Integer(1).Op('+').Take());
    Stop();
    Run();
    const Variable* a = FindVariable(*engine, 1010);
    EXPECT_EQ(a->type, kTypeInteger);
    EXPECT_EQ(a->dimensionCount, 2);
    // 3 × 4 = 12 elements, all filled with 7 except the one command 35 overwrote.
    EXPECT_EQ(a->elementCount, 12);
    EXPECT_EQ(a->integers[0], 7);
    EXPECT_EQ(a->integers[11], 9);
    const Variable* b = FindVariable(*engine, 1011);
    EXPECT_EQ(b->dimensionCount, 1);
    // The fill reads the scalar 5 before the resize, so both new elements get 5 + 1 = 6.
    EXPECT_EQ(b->integers, (std::vector<int64_t>{6, 6}));
    const Variable* c = FindVariable(*engine, 1012);
    EXPECT_EQ(c->type, kTypeReal);
    EXPECT_EQ(c->elementCount, 8);
    EXPECT_EQ(c->reals[7], 1.5);
    EXPECT_TRUE(c->strings.empty());
    EXPECT_EQ(TakeError(), 0);
}

TEST_F(VariableCreateTest, BareVariableIsAScalarAndBadShapesAreRefused) {
    engine->options.keepGoing = true;  // three refusals in one run
    Create(32, ExpressionBuilder().Variable(1013).Take(), IntegerCode(3));
    // The first Run ends here, so the scalar can be checked before any of the three refused
    // commands run.
    Stop();
    Create(32, Dims(1014, {0}), IntegerCode(3));
    // 2001 × 2001 = 4,004,001 elements, just over the 4,000,000 limit.
    Create(32, Dims(1014, {2001, 2001}), IntegerCode(3));
    // Number 61 lies below 1000, in the system range, and the test expects this creation to be
    // refused with 101150.
    Create(68, ExpressionBuilder().Variable(61).Take(), expr::TextCode("x"));
    Run();
    const Variable* s = FindVariable(*engine, 1013);
    EXPECT_EQ(s->dimensionCount, 0);
    EXPECT_EQ(s->elementCount, 1);
    EXPECT_EQ(s->integers[0], 3);
    system->waitFrames = 0;
    test::RunPasses(*engine);
    EXPECT_NE(TakeError(), 0);  // no elements
    test::RunPasses(*engine);
    EXPECT_NE(TakeError(), 0);  // more than 4,000,000 elements
    test::RunPasses(*engine);
    EXPECT_EQ(TakeError(), 101150);
}

}  // namespace
}  // namespace kavrin
