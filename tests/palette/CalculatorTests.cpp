/*
 * Checks the palette's calculator against a table of fixed answers, at its length limit, and
 * beside muParser on random expressions. The first two tests go through evaluateMath, which turns
 * typed text into printable text or nothing. The comparison works on the double from
 * evaluateExpression, so rounding for display can't hide a difference. The generator has a
 * constant seed, so a failing expression comes up again on the next run of the same build.
 */
#include <gtest/gtest.h>
#include <muParser.h>

#include <random>

#include "palette/Calculator.h"

namespace palette {
namespace {

// Some rows fix choices on which calculators differ. A sign binds tighter than a power, so -2^2 is
// (-2)^2 = 4; powers group from the right, so 2^3^2 is 2^9 = 512; a remainder takes the sign of
// its left side, so -7 % 3 is -1.
TEST(Calculator, AnswersArithmeticAndNothingElse) {
    struct Case {
        std::string query;
        std::optional<std::string_view> result;
    };
    for (const auto& [query, result] : std::initializer_list<Case>{
             {"1+1", "2"},
             {"2 + 3 * 4", "14"},
             {"(2 + 3) * 4", "20"},
             {"10/4", "2.5"},
             {"10/3", "3.333333"},
             {"2^10", "1024"},
             {"2^3^2", "512"},
             {"-2^2", "4"},
             {"2^-1", "0.5"},
             {"2^0.5", "1.414214"},
             {"7 % 3", "1"},
             {"7.5 % 2", "1.5"},
             {"-7 % 3", "-1"},
             {"3 \u00d7 4", "12"},
             {"8 \u00f7 2", "4"},
             {"1,000 + 1", "1001"},
             {"-50", "-50"},
             {"--3", "3"},
             {"+-+3", "-3"},
             {"0.1+0.2", "0.3"},
             {"2/3", "0.666667"},
             {"5. + .5", "5.5"},
             {"007*2", "14"},
             {"  19 * 1.09 ", "20.71"},
             {"10^15-1", "999999999999999"},
             {"-10^15+1", "-999999999999999"},
             {"0.0000001*1", "0"},
             {"0*-1", "0"},               // negative zero prints as zero
             {"-0.0000001*1", "0"},       // and so does a tiny negative value
             {"-1/3", "-0.333333"},
             {"10^15", std::nullopt},     // too large to show
             {"1/0", std::nullopt},
             {"5 % 0", std::nullopt},
             {"0/0", std::nullopt},
             {"(-8)^(1/3)", std::nullopt},  // not a number
             {"1+", std::nullopt},        // shorter than 3 characters
             {"125", std::nullopt},       // no operator
             {"(7)", std::nullopt},
             {"2 x 3", std::nullopt},
             {"2(3)+1", std::nullopt},
             {"((1+2)", std::nullopt},
             {"(1+2))", std::nullopt},
             {"1 2+3", std::nullopt},
             {"1.2.3+1", std::nullopt},
             {"50%", std::nullopt},
             {". + 1", std::nullopt},
             {"1e3+1", std::nullopt},
             {"1\t+ 1", std::nullopt},
             {"\u0661+\u0661", std::nullopt},
             {"1 = 1", std::nullopt},
         }) {
        SCOPED_TRACE(query);
        auto got = evaluateMath(query);
        EXPECT_EQ(got ? std::optional<std::string_view>(*got) : std::nullopt, result);
    }
}

TEST(Calculator, LengthBoundsTheNesting) {
    std::string nested = std::string(46, '(') + "1+2" + std::string(46, ')');  // 95 characters
    EXPECT_EQ(evaluateMath(nested), "3");
    std::string signs = std::string(95, '-') + "3";  // 96: the deepest recursion allowed
    EXPECT_EQ(evaluateMath(signs), "-3");
    std::string sum = "1";
    while (sum.size() < 96) sum += "+1";  // 97 characters
    // The sum grows from one character by two at a time, so it passes over 96 and ends at 97. Its
    // first 95 characters hold 48 ones and 47 plus signs.
    EXPECT_EQ(evaluateMath(sum.substr(0, 95)), "48");
    EXPECT_EQ(evaluateMath(sum), std::nullopt);
    EXPECT_EQ(evaluateMath(std::string(10000, '(')), std::nullopt);
    EXPECT_EQ(evaluateMath("   " + sum.substr(0, 95) + "   "), "48");  // blanks around do not count
    // "×" is one character, however many bytes it takes.
    std::string times = "2";
    // The escape takes exactly four hex digits, so the literal is the sign followed by a 1.
    for (int i = 0; i < 47; ++i) times += "\u00d71";  // 95 characters, 142 bytes
    EXPECT_EQ(evaluateMath(times), "2");
    EXPECT_EQ(evaluateMath(times + "\u00d71"), std::nullopt);
}

// An expression both grammars read alike: no "%", no sign before "^", no repeated signs.
std::string randomExpression(std::mt19937& rng, int depth) {
    std::uniform_int_distribution<int> pick(0, 9);
    auto number = [&] {
        static const char* numbers[] = {"1", "2", "3", "7", "0.5", "12", "2.25", "100", "9", "0.1"};
        return std::string(numbers[pick(rng)]);
    };
    if (depth == 0) return number();
    // Ten values folded into six cases are uneven: cases 0 to 3 come up twice as often as division
    // and powers.
    switch (pick(rng) % 6) {
    case 0:
        return "(" + randomExpression(rng, depth - 1) + ")";
    case 1:
        // Operands are joined without brackets, so precedence is left to the parsers: 1-2
        // multiplied by 3 becomes the text 1-2*3.
        return randomExpression(rng, depth - 1) + " + " + randomExpression(rng, depth - 1);
    case 2:
        return randomExpression(rng, depth - 1) + "-" + randomExpression(rng, depth - 1);
    case 3:
        return randomExpression(rng, depth - 1) + "*" + randomExpression(rng, depth - 1);
    case 4:
        return randomExpression(rng, depth - 1) + " / " + randomExpression(rng, depth - 1);
    default:
        return number() + "^" + std::to_string(pick(rng) % 4);
    }
}

TEST(Calculator, AgreesWithMuparserWhereTheGrammarsAgree) {
    std::vector<std::string> expressions{"1+1", "2 + 3 * 4", "(2 + 3) * 4", "10/4", "10/3", "2^10",
                                         "2^3^2", "2^0.5", "0.1+0.2", "-50", "(1-3)*(2+5)/7", "19 * 1.09",
                                         "-(3+4)*2", "100 - 99.99", "2^3*4-1/8"};
    std::mt19937 rng(20261217);
    while (expressions.size() < 400) {
        auto e = randomExpression(rng, 3);
        if (e.size() >= 3 && e.size() <= 96) expressions.push_back(e);
    }
    int compared = 0;
    for (const auto& e : expressions) {
        SCOPED_TRACE(e);
        mu::Parser oracle;
        oracle.SetExpr(e);
        double expected = oracle.Eval();
        auto ours = evaluateExpression(e);
        if (!std::isfinite(expected)) {
            EXPECT_FALSE(ours && std::isfinite(*ours));
            continue;
        }
        // Brackets around a lone number, such as (((7))), have no operator and are passed over;
        // -50 stays in because of its sign.
        bool bareNumber = e.find_first_of("+-*/^") == std::string::npos;
        if (bareNumber) continue;
        ASSERT_TRUE(ours.has_value());
        // Relative above 1, absolute below: 2000 may be off by 2e-6, 0.01 by 1e-9.
        EXPECT_NEAR(*ours, expected, 1e-9 * std::max(1.0, std::fabs(expected)));
        ++compared;
    }
    // Skipped expressions don't count, so the test can't pass by skipping nearly all of them.
    EXPECT_GT(compared, 300);
}

}  // namespace
}  // namespace palette
