// The reader of outside JSON: the plain parser's document, its errors in its words, and the
// nesting limit.
#include <gtest/gtest.h>

#include "base/JsonReading.h"

namespace {

// A depth of 2 gives "[[]]", so the text is valid JSON whose nesting is exactly the number asked
// for.
std::string nestedArrays(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

}  // namespace

TEST(JsonReading, ReadsWhatThePlainParserReads) {
    // Ten thousand records make a long document that mixes escapes, an exponent, a negative number
    // and the largest unsigned 64-bit integer, which a reader going through double would round.
    std::string records = "[";
    for (int i = 0; i < 10'000; ++i)
        records += (i ? "," : "") + std::string(R"({"id":")") + std::to_string(i) +
                   R"(","kind":"text","text":"a\u00e9\/b","copiedAt":1.5e8,"n":-3,"u":18446744073709551615,"ok":true,"x":null})";
    records += "]";
    // The last document sits exactly on the depth limit and must still be read.
    for (const std::string& text : {std::string(R"({"a": [1, 2.5, "three", {"b": false}], "c": {}})"), std::string("[]"),
                                    std::string("  \"just a string\" "), records, nestedArrays(base::kMaxJsonDepth)}) {
        SCOPED_TRACE(text.substr(0, 60));
        std::string error;
        auto read = base::parseJson(text, &error);
        // Has to stop the test here, because the next line dereferences the result.
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(*read, nlohmann::json::parse(text));
        EXPECT_TRUE(error.empty());
    }
}

TEST(JsonReading, RefusesBrokenAndTooDeepDocuments) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The limit counts objects and arrays together: one object around 200 arrays is 201 levels.
    // The 100,000 open brackets are never closed, yet the depth is what gets reported, not the
    // unexpected end.
    for (const auto& [text, expected] : std::initializer_list<Case>{
             {"", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
             {R"({"a": 1,})", "syntax error while parsing object key - unexpected '}'; expected string literal"},
             {"[1] 2", "syntax error while parsing value - unexpected number literal; expected end of input"},
             {nestedArrays(base::kMaxJsonDepth + 1), "nested deeper than 200 levels"},
             {R"({"a": )" + nestedArrays(base::kMaxJsonDepth) + "}", "nested deeper than 200 levels"},
             {std::string(100'000, '['), "nested deeper than 200 levels"},
         }) {
        SCOPED_TRACE(text.substr(0, 60));
        std::string error;
        EXPECT_FALSE(base::parseJson(text, &error));
        // Searches for a part of the message, so an error may also say where it happened.
        EXPECT_NE(error.find(expected), std::string::npos) << error;
        // nlohmann's own messages begin with this tag, which must not reach the caller.
        EXPECT_FALSE(error.starts_with("[json.exception")) << error;
    }
}
