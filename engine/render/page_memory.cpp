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

namespace {

constexpr std::size_t kHugePage = 2u << 20;

struct Mapping {
    void* start;
    std::size_t length;
    std::size_t usable;
};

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
        if (size < kPageMemoryMinBlock)
            return std::realloc(block, size);
        // A small block grown large moves to a mapping of its own.
        void* grown = PageMemoryAllocate(size);
        if (grown && block) {
            std::memcpy(grown, block, std::min(size, malloc_usable_size(block)));
            std::free(block);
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
    if (size < kPageMemoryMinBlock)
        return std::malloc(size);
    return mapBlock(size);
}

void PageMemoryFree(void* block) {
    Mapping mapping;
    if (mappedBlock(block, mapping, true))
        munmap(mapping.start, mapping.length);
    else
        std::free(block);
}

fz_context* NewPageMemoryContext(std::size_t storeBytes) {
    return fz_new_context(&kAllocator, nullptr, storeBytes);
}
