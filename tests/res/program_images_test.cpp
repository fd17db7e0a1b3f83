#include "res/program_images.h"

#include <gtest/gtest.h>

// The images come from resources linked into the program through a static library; a missing one would
// leave the banner and the window icon blank without a word.
TEST(ProgramImages, PictureAndIconAreBuiltIn) {
    const QImage picture = LoadBannerPicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(64, 64));
    EXPECT_FALSE(picture.hasAlphaChannel());

    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 64, 256})
        EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
}
