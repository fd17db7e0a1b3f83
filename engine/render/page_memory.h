#pragma once
// Memory for the large blocks a page is drawn in: the page raster and MuPDF's pixmaps for transparency
// groups. Fresh memory reaches the program one 4 KiB page at a time, each a fault into the kernel that
// maps and zeroes it; on pages with transparency that was a fifth of the whole render time. Large blocks
// are therefore mapped on their own and marked for transparent huge pages, so a 16 MB group pixmap costs
// eight faults instead of four thousand. Nothing is kept after a block is freed.

#include <cstddef>

struct fz_context;

// Blocks at least this large are mapped on their own; smaller ones come from malloc.
inline constexpr std::size_t kPageMemoryMinBlock = 4u << 20;

// malloc's and free's contracts; PageMemoryFree takes any block from malloc or PageMemoryAllocate, or null.
// Safe from any thread.
void* PageMemoryAllocate(std::size_t size);
void PageMemoryFree(void* block);

// A new MuPDF context (null on failure) whose allocations go through PageMemoryAllocate.
fz_context* NewPageMemoryContext(std::size_t storeBytes);
