// How the resident daemon's heap gives memory back. glibc's allocator is tuned for programs that
// end: every thread that allocates may get an arena of its own, a freed block large enough to
// have been mapped raises the size below which later blocks come from those arenas (and, with
// it, the free space an arena keeps at its top before returning any, up to 64 MB), and an arena
// returns pages only from its top. In a process that lives for days with a dozen threads
// allocating in bursts (a frame of 8 MB, an encoder's pictures, a batch of rows, text
// recognition's working images) the freed space stays resident, scattered over arenas nobody
// uses again, and the resident size only climbs. Fewer arenas, fixed thresholds and a hand-back
// of the free pages whenever the resident size has grown keep it where the memory in use is. Large blocks come from the
// arenas: a block mapped anew for every text recognition would cost its page faults and zeroing
// each time (a third more CPU while typing, measured); a top freed by a recognition goes back as
// soon as it is freed, and the hand-back returns what stays free below live blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace orlume {

class ProcessHeap {
 public:
  struct Tuning {
    // Arenas the allocator may make; threads share them once there are this many. The daemon's
    // threads mostly sleep, so two cost no waiting worth measuring.
    int arenas = 2;
    // Blocks up to this size come from the arenas; larger ones are mapped on their own. Fixed,
    // so that freeing one mapped block never raises it (nor the trim threshold with it).
    int mapAboveBytes = 32 * 1024 * 1024;
    // Free space at an arena's top beyond `keepAtTopBytes` and this goes back to the kernel when
    // a block is freed.
    int trimAboveBytes = 4 * 1024 * 1024;
    // What an arena keeps at its top when it gives the rest back: room for a grabbed frame (8 MB
    // at full HD), which is taken and freed every 2 s. Giving it back each time and faulting it in
    // again cost 0.8 % of a core while typing (5.49 % against 4.66 %).
    int keepAtTopBytes = 16 * 1024 * 1024;
  };

  // Once, before the process starts its threads. Returns false when the allocator refused a
  // setting (the process runs on with its defaults for that one).
  static bool tuneForResidentProcess(const Tuning& tuning);

  struct HandBack {
    int64_t residentBeforeBytes = 0;
    int64_t residentAfterBytes = 0;
    int64_t returnedBytes() const { return residentBeforeBytes - residentAfterBytes; }
  };
  // Hands the pages that free space spans in every arena back to the kernel (malloc_trim). The
  // blocks stay free in the allocator's lists; a page is faulted in again only when reused. Any
  // thread may call it; it holds each arena's lock while it walks that arena.
  static HandBack returnFreePages();

  // This process's resident bytes now, from /proc/self/statm; 0 when it cannot be read.
  static int64_t residentBytes();

  // When a hand-back is worth its walk over every arena: once the resident size has grown by
  // `growthBytes` over the least it was since the last one. A daemon at rest keeps its size and
  // never walks; one whose size climbs gives back what it freed. One caller at a time.
  class GrowthTrigger {
   public:
    // Throws std::invalid_argument for a growth below 1 byte.
    explicit GrowthTrigger(int64_t growthBytes);
    // Given the resident size now (0: unknown, never due): whether to hand back now.
    bool due(int64_t residentBytes);
    // What a hand-back left resident: the size further growth counts from.
    void handedBack(int64_t residentAfterBytes);

   private:
    int64_t growthBytes_;
    int64_t least_ = 0;  // 0 until a size is known
  };
};

}  // namespace orlume
