#pragma once
// Anonymous memory for large growing tables: 2 MiB aligned and advised for huge pages (one
// fault backs 2 MiB instead of 4 KiB), with address space reserved beyond the size asked
// for, so that a table grows where it stands. Only pages that are touched are backed; an
// untouched page reads as zero. Where the system counts every reserved byte against its
// commit limit (strict overcommit), no more than the size asked for is reserved.

#include <cstddef>

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

// A reserved range; Bytes is a multiple of 2 MiB, and Base is 2 MiB aligned unless growth
// found no aligned room (GrowPages). Both are empty when nothing is reserved.
struct TPageSpan {
  void* Base = nullptr;
  size_t Bytes = 0;
};

// Reserves at least bytes (> 0). Returns an empty span when the system has no mapping to
// give, so the caller can fall back to the heap.
TPageSpan ReservePages(size_t bytes);

// Makes span hold at least bytes, keeping its contents: pages are moved, never copied, and
// keep their advice. The base may change. Where the system has no room for bytes, it grows
// in smaller steps down to leastBytes (0: bytes), so span.Bytes may be less than bytes
// then. Returns false, with span unchanged, when the system has no room even for that.
bool GrowPages(TPageSpan& span, size_t bytes, size_t leastBytes = 0);

// Gives the pages from the first 2 MiB boundary at or above offset to the end back to the
// system; they read as zero again. Returns that boundary (at most span.Bytes).
size_t DiscardPagesFrom(const TPageSpan& span, size_t offset);

// Gives the whole 2 MiB pages inside [begin, end) back to the system; they read as zero
// again. Nothing when there is none.
void DiscardWholePages(void* begin, void* end);

// Unmaps the span and empties it; an empty span is left alone.
void ReleasePages(TPageSpan& span);

// Gives the pages of [begin, end) back to the system side by side on the pool's threads, for
// a release that follows: one thread gives back about a gigabyte of small pages a second
// (the unmapping of a large model's tables took 5 to 10 ms), and the threads share it. Does
// nothing below 8 MiB or on one thread. Only where the pool lives: never from a destructor
// that may run at the program's end.
void DiscardSideBySide(void* begin, void* end);

// Huge pages at hand, watched. A huge page the system freed a moment ago costs less to fault
// than 512 small ones, but on a virtual machine that hands free 2 MiB blocks back to its host
// (as this one does, a few seconds after they are freed) a block that went back must be
// fetched first, and then it costs several times the small pages, which come from smaller
// free blocks that stay at hand. So a load takes huge pages only when this process gave pages
// back a moment ago (GivenBackAtHandNanoseconds): a load that follows another, whose tables
// it takes over. A first load, or one after a pause, takes small pages from its start: a
// fresh process measured as fast on them, and far steadier after another process freed
// memory (whose free blocks went back to the host). While huge pages are taken, a writer that
// fills a large buffer from its start faults each huge page in with FaultInHugePage, which
// times the fault: once one was dear, huge pages are not at hand for the rest of the load.
// Small pages are the system's switch for the whole process, which takes effect at every next
// fault without touching the mappings, so no writer waits on another's fault; huge pages off
// for the process from its start stay off. The page kind never changes a result.
bool HugePagesAtHand();
// At the start of a load: huge pages at hand, and on for the process, when pages were given
// back lately (until a dear fault is met); otherwise small pages for the process.
void WatchHugePagesAnew();
// Every release of pages to the system notes its time here.
void NotePagesGivenBack();
// Pages given back at most this long ago are still at hand; tests set 0 (never at hand) or
// the largest value (at hand once any page was given back).
inline constexpr long long kDefaultGivenBackAtHandNanoseconds = 1'000'000'000;
extern long long GivenBackAtHandNanoseconds;
// Faults in the huge page at page (2 MiB aligned, advised for huge pages) by writing a zero
// to its first byte (which must read zero), and returns HugePagesAtHand() afterwards.
bool FaultInHugePage(char* page);
// Whether faults in this process may take huge pages now (false for small pages, or when
// they were off from the start).
bool ProcessTakesHugePages();
// A fault slower than this is dear; tests set 0 (every fault dear).
inline constexpr long long kDefaultDearHugePageFaultNanoseconds = 1'000'000;
extern long long DearHugePageFaultNanoseconds;

// For tests: new reservations of more than this many bytes are refused, as a system without
// room refuses them; growing a mapping where it stands is not limited. ResetPageMemory
// (part of the program's reset) lifts the limit and restores the watch's defaults. It does
// not forget when pages were last given back: the system still has them.
extern size_t PageReservationLimit;
void ResetPageMemory();
