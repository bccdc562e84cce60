/*
 * Walks the protobuf fields at the top level of a model file and gathers its metadata entries into
 * a map. Each tag tells how long its field is, so large fields are passed over by seeking.
 * Malformed data met on the way gives nothing at all, not the entries found so far.
 */
#include "speech/OnnxMetadata.h"

#include <cstdint>
#include <fstream>

namespace speech {

namespace {
// ModelProto's field for metadata_props (repeated StringStringEntryProto {key = 1; value = 2}).
constexpr std::uint64_t kMetadataField = 14;
// No metadata entry is anywhere near this; a larger one means the file is not a model.
constexpr std::uint64_t kMaxEntryBytes = 1 << 20;

// Each byte carries seven bits, lowest group first, and its high bit says that another follows: AC
// 02 is 44 + (2 << 7) = 300. A number that has not ended after ten bytes is refused.
std::optional<std::uint64_t> varint(std::istream& in) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        int c = in.get();
        if (c == EOF) return std::nullopt;
        value |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80)) return value;
    }
    return std::nullopt;
}

// The same decoding from memory; `at` moves past the bytes read, and running out of bytes in
// mid-number gives nothing.
std::optional<std::uint64_t> varint(const std::string& bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        auto c = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        if (!(c & 0x80)) return value;
    }
    return std::nullopt;
}

// One StringStringEntryProto.
std::optional<std::pair<std::string, std::string>> entry(const std::string& bytes) {
    std::pair<std::string, std::string> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        auto tag = varint(bytes, at);
        if (!tag || (*tag & 7) != 2) return std::nullopt;
        auto length = varint(bytes, at);
        // Compared with what is left instead of adding to `at`, since a huge length could wrap the
        // sum round.
        if (!length || *length > bytes.size() - at) return std::nullopt;
        auto text = bytes.substr(at, *length);
        at += *length;
        // Other field numbers are ignored, a repeated field keeps its last value, and a missing
        // one stays empty.
        if ((*tag >> 3) == 1) out.first = text;
        else if ((*tag >> 3) == 2) out.second = text;
    }
    return out;
}
}  // namespace

std::optional<std::map<std::string, std::string>> onnxMetadata(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    std::map<std::string, std::string> out;
    // The top-level fields are walked; the graph and the weights are skipped, not read.
    while (in.peek() != EOF) {
        auto tag = varint(in);
        if (!tag) return std::nullopt;
        // The low three bits are the wire type and the rest is the field number: 0x72 is 114, so
        // type 2 and field 14, a metadata entry.
        switch (*tag & 7) {
            case 0:
                if (!varint(in)) return std::nullopt;
                break;
            case 1: in.seekg(8, std::ios::cur); break;
            case 5: in.seekg(4, std::ios::cur); break;
            case 2: {
                auto length = varint(in);
                auto here = static_cast<std::uint64_t>(in.tellg());
                // Seeking beyond the end of a file can succeed, so a length that is too large has
                // to be caught here.
                if (!length || !in || *length > size - here) return std::nullopt;
                if ((*tag >> 3) == kMetadataField) {
                    if (*length > kMaxEntryBytes) return std::nullopt;
                    std::string bytes(*length, '\0');
                    if (!in.read(bytes.data(), static_cast<std::streamsize>(*length))) return std::nullopt;
                    auto e = entry(bytes);
                    if (!e) return std::nullopt;
                    // insert() keeps the first value when a key occurs twice.
                    out.insert(std::move(*e));
                } else {
                    in.seekg(static_cast<std::streamoff>(*length), std::ios::cur);
                }
                break;
            }
            // The group types 3 and 4 and the undefined 6 and 7 carry no length to skip by.
            default: return std::nullopt;
        }
        if (!in) return std::nullopt;
    }
    return out;
}

bool streamingEncoder(const std::string& path) {
    // Only the presence of a key counts, not its value. A file that cannot be read gives false,
    // just as an offline encoder does.
    auto metadata = onnxMetadata(path);
    // Streaming transducer encoders name how many frames each chunk takes.
    return metadata && (metadata->contains("decode_chunk_len") || metadata->contains("chunk_shift"));
}

}  // namespace speech
