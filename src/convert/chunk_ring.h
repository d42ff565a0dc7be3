#pragma once
// Reading ahead into a ring of chunks, on a thread of its own. Each chunk is
// what one read gave (more, when more was there at once), cut after its last
// whitespace byte (or a matrix's separator, which ends a cell as whitespace
// does), so that no number runs from one chunk into the next and
// each can be converted on its own; the bytes after the cut begin the next
// chunk. Every read lands at the same offset within a page as its offset in
// the stream, where the kernel copies fastest. A slow pipe never stalls the
// run: a chunk is handed on as soon as a read returns.
//
// Chunks are numbered from 0 in stream order. The reader fills them; the
// consumers take them by number, in any order within the ring, and release
// them, after which the slot is filled again. A pipe or a terminal may hold
// back input the run turns out not to need, so the reader waits for input
// in a way that stopping can end.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <memory>
#include <thread>

#include "common/byte_input.h"
#include "common/io_buffer.h"
#include "common/spin_wait.h"

/// Text bytes a chunk holds at most, not counting those carried over, unless
/// the ring is reserved with another size. Handing a chunk from thread to
/// thread costs tens of microseconds on a busy machine, so chunks are large
/// (measured: 128 KiB was 25 % slower than this, 1 MiB no faster), and
/// small enough that a ring of them stays within a few MiB.
constexpr std::size_t default_chunk_capacity = std::size_t(384) << 10;

/// The most bytes of an unfinished number carried into the next chunk; a
/// longer run without whitespace makes a chunk that does not end clean.
constexpr std::size_t most_carried = page_size - 64;

struct chunk {
    io_buffer memory;
    const unsigned char *text = nullptr;  // the chunk's bytes; readable bytes lie before them
    std::size_t length = 0;
    std::uint64_t offset = 0;  // of text[0], from where the ring began reading
    bool clean = true;   // ends right after whitespace, or at the end of the text
    bool last = false;   // the text ends after it
    int error = 0;       // for last: the read error that ended it, or 0

    // Told when the chunk is filled, and by its consumers when they are
    // done with it: each chunk has its own, so that only the threads that
    // wait for it wake. Everything else here is the reader thread's to write.
    std::condition_variable changed;
};

struct chunk_ring {
    std::unique_ptr<chunk[]> slots;
    std::size_t slot_count = 0;
    std::size_t chunk_capacity = default_chunk_capacity;
    int fd = -1;
    // A chunk's fields are written before the count that hands it on, and
    // read after it; the counts are atomic so that a thread can look at
    // them without the lock while it spins.
    std::atomic<std::uint64_t> filled{0};    // chunks the reader has handed on
    std::atomic<std::uint64_t> released{0};  // chunks below this number are all released
    std::atomic<bool> ended{false};          // the last chunk is handed on; set after `filled` counts it
    std::atomic<bool> quit{false};
    std::mutex lock;                 // for sleeping on the condition variables
    std::condition_variable space;   // a slot was released, or the ring stops
    std::atomic<int> sleepers{0};    // threads asleep on any of them
    unsigned spin_rounds = 0;        // how long a wait spins before it sleeps
    std::thread reader;
    fill_function fill = nullptr;  // how the reader gets the text: fill_when_ready, or a source over it
    void *source = nullptr;
    int wake[2] = {-1, -1};
    unsigned char cut_after = ' ';  // besides whitespace, a byte a chunk may end with
    std::uint64_t start = 0;     // the input's position when the ring began reading, where it has one
    std::uint64_t read_end = 0;  // the reader's: bytes read in all, from start
};

/// Allocates `slots` chunks (at least 2) of `capacity` bytes, before any
/// file but the input is touched. False when the memory cannot be had.
bool reserve_ring(chunk_ring &ring, std::size_t slots, std::size_t capacity = default_chunk_capacity);

/// The slot that holds chunk `number`, whether or not it is filled yet.
inline chunk &slot_of(chunk_ring &ring, std::uint64_t number) { return ring.slots[number % ring.slot_count]; }

/// Wakes every thread waiting on anything in the ring, to look again at a
/// flag it waits for.
void wake_all_waiting(chunk_ring &ring);


/// Starts reading fd into the reserved ring: its bytes as they are, or, with
/// `fill`, the text that `fill` makes of them over `source`, which reads fd
/// with fill_when_ready. False when no thread could be started (or, on
/// Windows, the input is not a disk file): the run then reads directly.
bool start_ring(chunk_ring &ring, int fd, fill_function fill = nullptr, void *source = nullptr);

/// fill_function over the ring (the source), for the reading thread: waits
/// for fd's input in a way that stop_ring can end, and reads it; 0 when the
/// ring is stopped.
std::ptrdiff_t fill_when_ready(void *ring, unsigned char *dst, std::size_t cap);

/// Waits until chunk `number` is filled and returns it; it stays as it is
/// until released. Null when the text ended before it.
chunk *take_chunk(chunk_ring &ring, std::uint64_t number);

/// Gives chunk `number` back to the reader.
void release_chunk(chunk_ring &ring, std::uint64_t number);

/// Stops the reader, which may be waiting for input the run does not need.
void stop_ring(chunk_ring &ring);

/// Reads a ring chunk by chunk, as a byte_input source: each call releases
/// the chunk before and takes the next.
struct ring_cursor {
    chunk_ring *ring = nullptr;
    std::uint64_t next = 0;  // the chunk the next call takes
    bool holding = false;    // chunk next - 1 is held
    int error = 0;           // the read error met after the last bytes, or 0
};

/// exchange_function over a ring_cursor: 0 at the end of the text, the
/// error number negated after a read error.
std::ptrdiff_t exchange_from_ring(void *source, const unsigned char *&text);
