// Room in the address space for the sound path. The sound server's client
// library ends the program when an allocation fails (it says "Not enough
// memory" and raises a signal), and a stream maps some 300 MiB of address
// space (pools, a thread's stack and arena, the libraries), mostly never
// touched. Under a limit on memory the sound path runs only with this much
// room to spare, so that neither it nor the program runs out.
#pragma once

#include <sys/mman.h>

#include <cstddef>

inline bool room_to_spare() {
    constexpr std::size_t room_needed = std::size_t(64) << 20;
    void* room = mmap(nullptr, room_needed, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) return false;
    munmap(room, room_needed);
    return true;
}
