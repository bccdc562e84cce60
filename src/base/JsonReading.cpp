#include "base/JsonReading.h"

namespace base {

namespace {
struct TooDeep {};

// nlohmann's messages start with "[json.exception.parse_error.101] "; users need the rest.
std::string withoutExceptionTag(std::string message) {
    if (message.starts_with("[json.exception.")) {
        auto end = message.find("] ");
        if (end != std::string::npos) message.erase(0, end + 2);
    }
    return message;
}

// Builds the document as the plain parser does and refuses a container opened deeper than
// the limit. nlohmann's callback parser would also count the depth, but it looks through the
// whole enclosing container at the end of each object, so a list of 10,000 records took
// seconds to read.
class DepthLimitedBuilder {
public:
    using Json = nlohmann::json;
    explicit DepthLimitedBuilder(Json& document) : dom_(document, true) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t size) {
        open();
        return dom_.start_object(size);
    }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) {
        open();
        return dom_.start_array(size);
    }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    template <typename Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
        return dom_.parse_error(position, token, e);
    }

private:
    // `depth_` counts the containers already open around the one being opened.
    void open() {
        if (depth_ >= kMaxJsonDepth) throw TooDeep{};
        ++depth_;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int depth_ = 0;
};
}  // namespace

std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error) {
    try {
        nlohmann::json document;
        DepthLimitedBuilder builder(document);
        nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
        return document;
    } catch (const TooDeep&) {
        if (error) *error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = withoutExceptionTag(e.what());
    }
    return std::nullopt;
}

}  // namespace base
