#pragma once
// The general pasteboard (on X11 the CLIPBOARD selection): what is offered, in which types
// (MIME targets), the bytes of each, and writing new content.
//
// The change count rises whenever the content changes hands. It rises at once, on the
// caller's thread, when the program writes, so a reader that notes the count right after
// its own write never sees that write as someone else's copy.
//
// Each change made by someone else is announced to the change observers, so a reader needs
// no timer: it looks when told and sleeps otherwise.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// One item to write: its representations, each a type and its bytes, best first.
struct PasteboardItem {
    std::vector<std::pair<std::string, Bytes>> representations;
};

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() const = 0;
    // The types each item offers, in item order; nothing when the owner does not answer.
    // Callable from any thread.
    virtual std::optional<std::vector<std::vector<std::string>>> itemTypes() = 0;
    // The bytes of one item in one type; nothing when it is not offered or not delivered.
    // Callable from any thread; a large transfer may take a while.
    virtual std::optional<Bytes> data(std::size_t item, const std::string& type) = 0;
    // Replaces the content with these items (none: an empty pasteboard). The program keeps
    // offering them until someone else takes the pasteboard.
    virtual bool write(const std::vector<PasteboardItem>& items) = 0;

    // Calls `observer` after each change someone else makes (never for the program's own
    // writes), on any thread, with the count already raised. It should only hand the news on
    // (post to the main thread): the pasteboard waits for it.
    using ObserverId = std::uint64_t;
    virtual ObserverId observeChanges(std::function<void()> observer) = 0;
    // After it returns, the observer is not called again.
    virtual void unobserveChanges(ObserverId id) = 0;
};

}  // namespace platform
