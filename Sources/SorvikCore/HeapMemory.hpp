#pragma once
// What the process's allocator keeps of the memory it is given back.

namespace sorvik::heap {

/// Makes every thread allocate from one heap, so that what one thread frees serves the others
/// and can all be handed back to the system: with a heap per thread, memory freed into the top of
/// another thread's heap stays with the process for good. Called once, before threads start, by
/// a program that keeps large data for long (the app).
void shareOneHeap();

/// Hands the pages of freed heap memory back to the system, wherever they lie in the heap;
/// what is in use stays where it is. Takes milliseconds on a large heap: not for the GUI thread.
void returnFreePages();

/// Resident memory of this process in bytes, counted exactly; 0 where it cannot be read.
long long residentBytes();

}  // namespace sorvik::heap
