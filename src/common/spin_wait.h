#pragma once
// Waiting for another thread's change: spinning a little first, since the
// other threads mostly answer within microseconds and putting a thread to
// sleep and waking it costs far more, then asleep on a condition variable.
// The room waited in is any struct with `lock` (a mutex), `sleepers` (an
// atomic count of the threads asleep) and `spin_rounds`.
#include <atomic>
#include <condition_variable>
#include <mutex>

/// One short pause of a spinning wait.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/// Waits until `ready()`, spinning `room.spin_rounds` pauses, then asleep
/// on `cv`.
template <class Room, class Ready>
void wait_until(Room &room, std::condition_variable &cv, Ready ready)
{
    for (unsigned round = 0; round < room.spin_rounds; ++round) {
        if (ready())
            return;
        spin_pause();
    }
    std::unique_lock<std::mutex> hold(room.lock);
    // Counted before the last look, so that a change made after that look
    // finds a sleeper to wake (every access here is sequentially consistent).
    room.sleepers.fetch_add(1);
    cv.wait(hold, ready);
    room.sleepers.fetch_sub(1);
}

/// Wakes the threads asleep on `cv`, after the state they wait for was
/// changed; costs nothing when no thread sleeps.
template <class Room>
void wake(Room &room, std::condition_variable &cv)
{
    // The change waited for was stored before this look at the sleepers,
    // and a sleeper counts itself before its last look at the change, so
    // one of the two sees the other. The look is a read-modify-write, which
    // reads the latest count and keeps the store before it where a
    // sequentially consistent store and plain load were seen not to: under
    // qemu-user an aarch64 build lost a wake-up now and then.
    if (room.sleepers.fetch_add(0) == 0)
        return;
    // Taking the lock orders this wake after a sleeper's last look.
    { std::lock_guard<std::mutex> hold(room.lock); }
    cv.notify_all();
}
