/*
 * Turns a typed query into the text of its arithmetic value in three stages. screened() turns down
 * text that cannot be a calculation and rewrites the rest in plain ASCII, Parser computes the
 * value while it reads, and formatResult() writes the number out. A stage that cannot go on
 * answers with an empty optional, which evaluateMath() passes to its caller.
 */
#include "palette/Calculator.h"

#include <charconv>
#include <cmath>

#include "palette/Text.h"

namespace palette {

namespace {

// A longer query is not taken for a calculation; the limit also bounds the parser's recursion.
constexpr std::size_t kShortest = 3, kLongest = 96;
// Values this large lose whole digits in a double.
constexpr double kLargest = 1e15;
// 4.35 * 100 comes out as 434.99999999999994 in a double; within this distance of 435 it is shown
// as 435.
constexpr double kWholeWithin = 1e-9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '%'; }

// Recursive descent with one method per grammar level, each returning a value instead of building
// a tree. The methods share the position at_, which only moves forward: there is no backtracking,
// so a failure anywhere fails the whole query.
class Parser {
public:
    explicit Parser(std::string_view text) : t_(text) {}

    std::optional<double> parseAll() {
        auto value = expression();
        skipSpaces();
        // Text left over means the query was not one expression: "2 3 + 4" stops after the 2 and
        // gives none.
        if (!value || at_ != t_.size()) return std::nullopt;
        return value;
    }

private:
    void skipSpaces() {
        while (at_ < t_.size() && t_[at_] == ' ') ++at_;
    }
    // Moves past c only when it comes next, so callers can try one operator after another.
    bool take(char c) {
        skipSpaces();
        if (at_ < t_.size() && t_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    std::optional<double> expression() {
        auto value = term();
        // Looping rather than recursing makes equal operators group from the left: 10 - 4 - 3 is
        // 3.
        while (value) {
            if (take('+')) {
                auto right = term();
                if (!right) return std::nullopt;
                *value += *right;
            } else if (take('-')) {
                auto right = term();
                if (!right) return std::nullopt;
                *value -= *right;
            } else {
                break;
            }
        }
        return value;
    }

    std::optional<double> term() {
        auto value = power();
        while (value) {
            // The first take() that succeeds ends the chain, so one operator at most is consumed;
            // 0 means the term is over.
            char op = take('*') ? '*' : take('/') ? '/' : take('%') ? '%' : 0;
            if (!op) break;
            auto right = power();
            if (!right) return std::nullopt;
            if (op == '*') {
                *value *= *right;
            } else {
                if (*right == 0) return std::nullopt;
                // The remainder keeps the dividend's sign: -7 % 3 is -1.
                *value = op == '/' ? *value / *right : std::fmod(*value, *right);
            }
        }
        return value;
    }

    std::optional<double> power() {
        auto base = unary();
        if (!base || !take('^')) return base;
        // The exponent is a power itself and may carry a sign: 2^-1 gives 0.5.
        auto exponent = power();
        if (!exponent) return std::nullopt;
        // pow can give infinity or NaN, as for 10^400 or (-8)^0.5. These travel on as values until
        // formatResult() turns them down.
        return std::pow(*base, *exponent);
    }

    std::optional<double> unary() {
        if (take('+')) return unary();
        if (take('-')) {
            auto value = unary();
            if (!value) return std::nullopt;
            return -*value;
        }
        return primary();
    }

    std::optional<double> primary() {
        if (take('(')) {
            auto value = expression();
            if (!value || !take(')')) return std::nullopt;
            return value;
        }
        skipSpaces();
        std::size_t from = at_;
        bool dot = false;
        // A second "." ends the number: "1.2.3" reads 1.2, and parseAll() then refuses the rest.
        while (at_ < t_.size() && (isDigit(t_[at_]) || (t_[at_] == '.' && !dot))) {
            if (t_[at_] == '.') dot = true;
            ++at_;
        }
        auto number = t_.substr(from, at_ - from);
        if (number.empty() || number == ".") return std::nullopt;
        // from_chars does not read a leading or trailing "." the same everywhere.
        std::string padded;
        if (number.front() == '.') padded += '0';
        padded += number;
        if (number.back() == '.') padded += '0';
        double value = 0;
        auto [end, ec] = std::from_chars(padded.data(), padded.data() + padded.size(), value);
        if (ec != std::errc() || end != padded.data() + padded.size()) return std::nullopt;
        return value;
    }

    std::string_view t_;
    std::size_t at_ = 0;
};

// The query as the parser reads it, or none when it cannot be a calculation.
std::optional<std::string> screened(std::string_view query) {
    auto trimmed = text::trim(query);
    // No character the calculator reads takes more than two bytes: a longer text is no
    // calculation, and a long paste is refused without counting its characters.
    if (trimmed.size() > 2 * kLongest) return std::nullopt;
    auto length = text::characterCount(trimmed);
    if (length < kShortest || length > kLongest) return std::nullopt;
    std::string out;
    bool digit = false, op = false;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        auto rest = trimmed.substr(i);
        char c = trimmed[i];
        if (rest.starts_with("\u00D7")) {  // ×
            // The sign is two bytes in UTF-8: this step passes the first, the loop's own the
            // second.
            c = '*';
            ++i;
        } else if (rest.starts_with("\u00F7")) {  // ÷
            c = '/';
            ++i;
        } else if (c == ',') {
            continue;
        }
        if (isDigit(c))
            digit = true;
        else if (isOperator(c))
            op = true;
        else if (c != '.' && c != '(' && c != ')' && c != ' ')
            return std::nullopt;
        out += c;
    }
    // "2024" has no operator and is refused, but "-12" passes, as its sign counts as one.
    if (!digit || !op) return std::nullopt;
    return out;
}

}  // namespace

std::optional<double> evaluateExpression(std::string_view query) {
    auto text = screened(query);
    if (!text) return std::nullopt;
    // The parser only views the text, which must outlive the call.
    return Parser(*text).parseAll();
}

std::optional<std::string> formatResult(double v) {
    if (!std::isfinite(v) || std::fabs(v) >= kLargest) return std::nullopt;
    // Enough room: the size check above leaves at most a sign, 16 digits, a point and 6 decimals.
    char buffer[64];
    double whole = std::round(v);
    std::string out;
    if (std::fabs(v - whole) < kWholeWithin) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
        out.assign(buffer, end);
    } else {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
        out.assign(buffer, end);
        while (out.back() == '0') out.pop_back();
        // 0.9999999 is too far from 1 for the branch above, prints as "1.000000" and is left as
        // "1." here.
        if (out.back() == '.') out.pop_back();
    }
    // A value that rounds to zero from below is zero, not "-0".
    if (out == "-0") out = "0";
    return out;
}

std::optional<std::string> evaluateMath(std::string_view query) {
    auto value = evaluateExpression(query);
    if (!value) return std::nullopt;
    return formatResult(*value);
}

}  // namespace palette
