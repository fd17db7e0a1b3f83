#include "engine/render/page_memory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mupdf/fitz.h>
#include <mutex>
#include <sys/mman.h>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::size_t kHugePage = 2u << 20;

struct Mapping {
    void* start;
    std::size_t length;
    std::size_t usable;
};

// What this thread took through PageMemoryAllocate less what it gave back, in usable bytes; and the guard
// of the page it draws.
thread_local long long t_taken = 0;
thread_local PageMemoryGuard* t_guard = nullptr;

// Whether size more bytes may be taken by this thread now.
bool admitted(std::size_t size) {
    return !t_guard || t_guard->admit(size);
}

// The blocks mapped here, by the address handed out: a page has a few dozen at most.
class Mappings {
public:
    void add(void* block, const Mapping& mapping) {
        std::lock_guard lock(m_mutex);
        m_blocks.emplace(block, mapping);
    }
    // The mapping behind block, if it is one of ours; forgotten when remove is set.
    bool find(void* block, Mapping& mapping, bool remove) {
        std::lock_guard lock(m_mutex);
        const auto found = m_blocks.find(block);
        if (found == m_blocks.end())
            return false;
        mapping = found->second;
        if (remove)
            m_blocks.erase(found);
        return true;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<void*, Mapping> m_blocks;
};

// Never destroyed, so a block freed while the program exits still finds its mapping.
Mappings& mappings() {
    static Mappings* const instance = new Mappings;
    return *instance;
}

// A mapping of size bytes that starts on a huge page boundary, so all of it can be backed by huge pages.
void* mapBlock(std::size_t size) {
    const std::size_t usable = (size + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t length = usable + kHugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    void* block = reinterpret_cast<void*>((address + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1});
    // Only a hint: without huge pages the block still works, one small page at a time.
    madvise(block, usable, MADV_HUGEPAGE);
    mappings().add(block, {start, length, usable});
    return block;
}

// Whether block is one of the mapped ones, and its mapping; forgotten when remove is set. MuPDF frees
// thousands of small blocks a page: only an address on a huge-page boundary, which malloc practically
// never hands out, is looked up under the lock.
bool mappedBlock(void* block, Mapping& mapping, bool remove) {
    if (reinterpret_cast<std::uintptr_t>(block) % kHugePage != 0 || !block)
        return false;
    return mappings().find(block, mapping, remove);
}

void* allocateForMuPdf(void*, std::size_t size) {
    return PageMemoryAllocate(size);
}

void* reallocateForMuPdf(void*, void* block, std::size_t size) {
    Mapping mapping;
    if (!mappedBlock(block, mapping, false)) {
        if (size < kPageMemoryMinBlock) {
            const std::size_t before = block ? malloc_usable_size(block) : 0;
            if (size > before && !admitted(size - before))
                return nullptr;
            void* moved = std::realloc(block, size);
            if (moved)
                t_taken += static_cast<long long>(malloc_usable_size(moved)) - static_cast<long long>(before);
            return moved;
        }
        // A small block grown large moves to a mapping of its own.
        void* grown = PageMemoryAllocate(size);
        if (grown && block) {
            std::memcpy(grown, block, std::min(size, malloc_usable_size(block)));
            PageMemoryFree(block);
        }
        return grown;
    }
    // Shrunk below the mapped size, a block goes back to malloc so its mapping is returned.
    if (size <= mapping.usable && size >= kPageMemoryMinBlock)
        return block;
    void* moved = PageMemoryAllocate(size);
    if (moved) {
        std::memcpy(moved, block, std::min(size, mapping.usable));
        PageMemoryFree(block);
    }
    return moved;
}

void freeForMuPdf(void*, void* block) {
    PageMemoryFree(block);
}

const fz_alloc_context kAllocator = {nullptr, allocateForMuPdf, reallocateForMuPdf, freeForMuPdf};

} // namespace

void* PageMemoryAllocate(std::size_t size) {
    if (!admitted(size))
        return nullptr;
    if (size < kPageMemoryMinBlock) {
        void* block = std::malloc(size);
        if (block)
            t_taken += static_cast<long long>(malloc_usable_size(block));
        return block;
    }
    void* block = mapBlock(size);
    Mapping mapping;
    if (block && mappedBlock(block, mapping, false))
        t_taken += static_cast<long long>(mapping.usable);
    return block;
}

void PageMemoryFree(void* block) {
    if (!block)
        return;
    Mapping mapping;
    if (mappedBlock(block, mapping, true)) {
        t_taken -= static_cast<long long>(mapping.usable);
        munmap(mapping.start, mapping.length);
    } else {
        t_taken -= static_cast<long long>(malloc_usable_size(block));
        std::free(block);
    }
}

PageMemoryGuard::PageMemoryGuard(std::size_t share, std::size_t alreadyHeld,
                                 std::function<bool(std::size_t)> grow)
    : m_start(t_taken - static_cast<long long>(alreadyHeld)), m_share(share), m_grow(std::move(grow)) {
    t_guard = this;
}

PageMemoryGuard::~PageMemoryGuard() {
    if (t_guard == this)
        t_guard = nullptr;
}

std::size_t PageMemoryGuard::used() const {
    return t_taken > m_start ? static_cast<std::size_t>(t_taken - m_start) : 0;
}

bool PageMemoryGuard::admit(std::size_t bytes) {
    const std::size_t wanted = used() + bytes;
    if (wanted <= m_share)
        return true;
    // Once refused, the page is drawn again: what MuPDF tries meanwhile (emptying its store) gets no more.
    if (m_refused > 0 || !m_grow)
        return false;
    // Asked in steps, so a page that grows layer by layer asks a few times, not at every allocation.
    constexpr std::size_t kStep = std::size_t{4} << 20;
    const std::size_t asked = (wanted + wanted / 8 + kStep - 1) / kStep * kStep;
    // The request itself allocates (a message, the budget's books) outside this page's count.
    t_guard = nullptr;
    const bool granted = m_grow(asked);
    t_guard = this;
    if (granted)
        m_share = asked;
    else
        m_refused = asked;
    return granted;
}

fz_context* NewPageMemoryContext(std::size_t storeBytes) {
    return fz_new_context(&kAllocator, nullptr, storeBytes);
}
