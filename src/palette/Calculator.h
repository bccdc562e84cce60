#pragma once
// The palette's inline calculator: when the query is an arithmetic expression ("19 * 1.09",
// "(2 + 3) * 4", "2^10", "7 % 3"), its value as text. Anything that is not a well-formed
// expression, or whose value cannot be shown, answers nothing.
//
// Grammar (spaces between elements are skipped; a space ends a number):
//   expression = term { ("+" | "-") term }
//   term       = power { ("*" | "/" | "%") power }
//   power      = unary [ "^" power ]          right-associative: 2^3^2 is 512
//   unary      = "+" unary | "-" unary | primary   the sign binds tighter than "^": -2^2 is 4
//   primary    = "(" expression ")" | number   number: digits with at most one "."
// "×" and "÷" stand for "*" and "/", and "," is dropped (1,250 reads as 1250).
#include <optional>
#include <string>
#include <string_view>

namespace palette {

// The value of the query, formatted; none when the query is no calculation.
std::optional<std::string> evaluateMath(std::string_view query);
// The value alone, before formatting.
std::optional<double> evaluateExpression(std::string_view query);
// "4", "2.5", "0.333333"; none for a value that is not finite or 10^15 or more in size.
std::optional<std::string> formatResult(double value);

}  // namespace palette
