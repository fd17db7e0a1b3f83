#include "engine/render/page_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <mupdf/fitz.h>
#include <sys/mman.h>
#include <vector>

namespace {

// A pattern in every byte, so a block that lost or moved bytes shows it.
unsigned char PatternAt(std::size_t i, unsigned char seed) {
    return static_cast<unsigned char>(seed + i * 131);
}

void Fill(void* block, std::size_t size, unsigned char seed) {
    auto* bytes = static_cast<unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = PatternAt(i, seed);
}

bool Holds(const void* block, std::size_t size, unsigned char seed) {
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != PatternAt(i, seed))
            return false;
    return true;
}

constexpr std::uintptr_t kHugePage = 2u << 20;

bool OnHugePageBoundary(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % kHugePage == 0;
}

// Whether the page at block (page-aligned) is mapped at all: msync refuses unmapped memory.
bool StillMapped(void* block) {
    return msync(block, 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

struct ContextDeleter {
    void operator()(fz_context* context) const { fz_drop_context(context); }
};

} // namespace

TEST(PageMemory, LargeBlocksStartOnAHugePageAndHoldWhatIsWritten) {
    constexpr std::size_t size = kPageMemoryMinBlock + 12345;
    void* block = PageMemoryAllocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(OnHugePageBoundary(block));
    Fill(block, size, 7);
    EXPECT_TRUE(Holds(block, size, 7));
    PageMemoryFree(block);
    EXPECT_FALSE(StillMapped(block)) << "a freed block goes back to the system at once";
    PageMemoryFree(nullptr);

    void* small = PageMemoryAllocate(100); // plain malloc memory, freed the same way
    ASSERT_NE(small, nullptr);
    std::memset(small, 1, 100);
    PageMemoryFree(small);
}

// MuPDF grows buffers and pixmaps with realloc: a block must keep its bytes whether it stays small, grows
// past the size at which blocks are mapped, grows within its mapping or moves to a larger one.
TEST(PageMemory, MuPdfReallocKeepsTheBytesAcrossEveryKindOfBlock) {
    std::unique_ptr<fz_context, ContextDeleter> context(NewPageMemoryContext(1u << 20));
    ASSERT_NE(context, nullptr);
    fz_context* ctx = context.get();

    const std::vector<std::size_t> sizes = {1000,
                                            200'000,
                                            kPageMemoryMinBlock + 1,
                                            kPageMemoryMinBlock + 4096,
                                            3 * kPageMemoryMinBlock,
                                            3 * kPageMemoryMinBlock - 1,
                                            5000};
    std::size_t filled = 10;
    void* block = fz_malloc(ctx, filled);
    Fill(block, filled, 3);
    for (const std::size_t size : sizes) {
        // A row that fails ends itself only: the rows after it still report.
        [&] {
            void* const before = block;
            block = fz_realloc(ctx, block, size);
            ASSERT_NE(block, nullptr) << size;
            if (block != before && OnHugePageBoundary(before)) {
                EXPECT_FALSE(StillMapped(before)) << "the mapping left behind when moving to " << size;
            }
            EXPECT_TRUE(Holds(block, std::min(filled, size), 3)) << "grown from " << filled << " to " << size;
            Fill(block, size, 3);
            filled = size;
        }();
    }
    fz_free(ctx, block);

    // A pixmap of a transparency group's size, drawn through the context, is one of the mapped blocks.
    fz_pixmap* pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), 1200, 1700, nullptr, 1);
    fz_clear_pixmap(ctx, pixmap);
    EXPECT_EQ(fz_pixmap_samples(ctx, pixmap)[1200 * 1700 * 4 - 1], 0);
    EXPECT_TRUE(OnHugePageBoundary(fz_pixmap_samples(ctx, pixmap)));
    fz_drop_pixmap(ctx, pixmap);
}
