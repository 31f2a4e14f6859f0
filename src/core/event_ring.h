#pragma once
// Fixed-capacity single-producer/single-consumer ring. The storage is allocated once, at
// construction; `try_push` and `try_pop` never allocate, free or wait, so the audio thread can
// hand records to the UI thread without blocking. Order is kept.
// Thread use: one producer thread calls try_push, one consumer thread calls try_pop; the other
// members are for either side or for set-up.
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace quorvel {

template <typename T>
class SpscRing {
  public:
    explicit SpscRing(std::size_t capacity)
        : _capacity(capacity), _slots(std::make_unique<T[]>(capacity + 1)) {}

    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const { return _capacity; }

    // Moves `item` in; false (item untouched) when the ring is full.
    bool try_push(T& item) noexcept {
        const std::size_t tail = _tail.load(std::memory_order_relaxed);
        const std::size_t next = advance(tail);
        if (next == _head.load(std::memory_order_acquire)) return false;
        _slots[tail] = std::move(item);
        _tail.store(next, std::memory_order_release);
        return true;
    }

    // Moves the oldest item into `out`; false when the ring is empty.
    bool try_pop(T& out) noexcept {
        const std::size_t head = _head.load(std::memory_order_relaxed);
        if (head == _tail.load(std::memory_order_acquire)) return false;
        out = std::move(_slots[head]);
        _slots[head] = T{};
        _head.store(advance(head), std::memory_order_release);
        return true;
    }

    bool empty() const noexcept {
        return _head.load(std::memory_order_acquire) == _tail.load(std::memory_order_acquire);
    }

  private:
    std::size_t advance(std::size_t i) const noexcept { return i == _capacity ? 0 : i + 1; }

    std::size_t _capacity;
    std::unique_ptr<T[]> _slots;  // one spare slot tells full from empty
    std::atomic<std::size_t> _head{0};
    std::atomic<std::size_t> _tail{0};
};

}  // namespace quorvel
