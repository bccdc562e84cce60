#pragma once
// Whole-message reads and writes on file descriptors (pipes to and from worker processes).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

// Reads until exactly `count` bytes have arrived; nothing on a read error or when the
// stream ends first.
std::optional<std::vector<std::uint8_t>> readExactly(int fd, std::size_t count);
// Reads exactly `count` bytes into `into`; false on a read error or an early end.
bool readExactlyInto(int fd, void* into, std::size_t count);
// Writes all bytes, continuing after partial writes; false on an error.
bool writeAll(int fd, std::string_view bytes);
bool writeAll(int fd, const void* data, std::size_t size);
// The same, giving up at `deadline` (with `late` set) when the other side neither reads
// nor writes: a stopped or stuck process cannot hold the caller for ever.
bool readExactlyBefore(int fd, void* into, std::size_t count, std::chrono::steady_clock::time_point deadline,
                       bool* late);
bool writeAllBefore(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline, bool* late);
void closeDescriptor(int fd);
// Writing to a pipe whose reader has gone must fail with an error, not end the process.
void ignoreBrokenPipes();

}  // namespace base
