/*
 * Hands speaker changes from one thread to another without a lock: only push moves the tail and
 * only pop the head, each by a release store that the other side acquires.
 */
#include "sound/speaker_queue.h"

static_assert(std::atomic<std::uint32_t>::is_always_lock_free);  // queue indices, mailbox

bool SpeakerQueue::push(const SpeakerChange& change) {
    auto tail = tail_.load(std::memory_order_relaxed);
    // The indices wrap at 2^32, a multiple of capacity, so tail 2 less head 4294967294 still
    // counts 4 queued.
    if (tail - head_.load(std::memory_order_acquire) == capacity) return false;
    ring_[tail % capacity] = change;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

const SpeakerChange* SpeakerQueue::front() const {
    auto head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &ring_[head % capacity];
}

// Call only after front() gave a change; push may then overwrite that slot.
void SpeakerQueue::pop() {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool SpeakerQueue::empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}
