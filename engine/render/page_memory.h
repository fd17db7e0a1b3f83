#pragma once
// Memory for the large blocks a page is drawn in: the page raster and MuPDF's pixmaps for transparency
// groups. Fresh memory reaches the program one 4 KiB page at a time, each a fault into the kernel that
// maps and zeroes it; on pages with transparency that was a fifth of the whole render time. Large blocks
// are therefore mapped on their own and marked for transparent huge pages, so a 16 MB group pixmap costs
// eight faults instead of four thousand. Nothing is kept after a block is freed.

#include <cstddef>
#include <functional>

struct fz_context;

// Blocks at least this large are mapped on their own; smaller ones come from malloc.
inline constexpr std::size_t kPageMemoryMinBlock = 4u << 20;

// malloc's and free's contracts; PageMemoryFree takes any block from malloc or PageMemoryAllocate, or null.
// Safe from any thread.
void* PageMemoryAllocate(std::size_t size);
void PageMemoryFree(void* block);

// A new MuPDF context (null on failure) whose allocations go through PageMemoryAllocate.
fz_context* NewPageMemoryContext(std::size_t storeBytes);

// Counts what the calling thread takes through PageMemoryAllocate (MuPDF's allocations in a page memory
// context among them) while it lives, against the page's share of the batch's memory. An allocation past
// the share first asks `grow` for a larger one; when that is refused the allocation fails, so MuPDF fails
// the page instead of taking memory the batch does not have, and the page can be drawn again with what it
// asked for reserved. One guard a thread at a time.
class PageMemoryGuard {
public:
    // grow: asked for the page's new share in bytes; true when the page may hold it. alreadyHeld: memory
    // the page uses that was taken before (a pixel buffer kept from the page before).
    PageMemoryGuard(std::size_t share, std::size_t alreadyHeld, std::function<bool(std::size_t)> grow);
    ~PageMemoryGuard();
    PageMemoryGuard(const PageMemoryGuard&) = delete;
    PageMemoryGuard& operator=(const PageMemoryGuard&) = delete;

    // Called for each allocation of the guarded thread: whether `bytes` more may be taken.
    bool admit(std::size_t bytes);
    // A growth was refused: the share the page asked for then, else 0.
    std::size_t refusedShare() const { return m_refused; }

private:
    std::size_t used() const;

    const long long m_start; // the thread's count when the page began, less what it already held
    std::size_t m_share;
    std::function<bool(std::size_t)> m_grow;
    std::size_t m_refused = 0;
};
