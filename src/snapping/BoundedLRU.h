/*
 * Pairs a hash map with a linked list: the map holds each value together with its key's position
 * in the list, and the list runs from the least to the most recent key. Storing or touching a key
 * moves it to the back, and eviction takes from the front. Both containers hold the same keys
 * between calls, so a change to one needs the matching change in the other.
 */
#pragma once
// A map that forgets its least recently stored keys beyond a capacity. Reading does not
// count as use; storing and `touch` do.
#include <algorithm>
#include <cstddef>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

namespace snapping {

template <typename Key, typename Value>
class BoundedLRU {
public:
    explicit BoundedLRU(std::size_t capacity) : capacity_(capacity) {}

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return values_.size(); }
    bool contains(const Key& k) const { return values_.count(k) != 0; }

    std::optional<Value> get(const Key& k) const {
        auto it = values_.find(k);
        if (it == values_.end()) return std::nullopt;
        return it->second.value;
    }

    void set(const Key& k, Value v) {
        auto it = values_.find(k);
        if (it != values_.end()) {
            order_.erase(it->second.position);
            it->second.value = std::move(v);
            it->second.position = order_.insert(order_.end(), k);
        } else {
            auto pos = order_.insert(order_.end(), k);
            values_.emplace(k, Entry{std::move(v), pos});
        }
        // With capacity 2, storing A, B and C drops A; with capacity 0 the entry just stored goes
        // at once.
        while (order_.size() > capacity_) {
            // The map entry goes first, while front() can still supply the key to erase by.
            values_.erase(order_.front());
            order_.pop_front();
        }
    }

    void touch(const Key& k) {
        auto it = values_.find(k);
        if (it == values_.end()) return;
        // splice relinks the node without copying it, so the position kept in the map stays valid.
        order_.splice(order_.end(), order_, it->second.position);
    }

    void remove(const Key& k) {
        auto it = values_.find(k);
        if (it == values_.end()) return;
        order_.erase(it->second.position);
        values_.erase(it);
    }

    // Keys, least recent first.
    std::vector<Key> keys() const { return {order_.begin(), order_.end()}; }

    void clear() {
        values_.clear();
        order_.clear();
    }

private:
    struct Entry {
        Value value;
        typename std::list<Key>::iterator position;
    };
    std::size_t capacity_;
    std::list<Key> order_;
    std::unordered_map<Key, Entry> values_;
};

}  // namespace snapping
