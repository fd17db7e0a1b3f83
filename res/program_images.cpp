#include "program_images.h"

#include <QString>

// The resources live in a static library, where nothing else would keep the linker from dropping them:
// registering them here ties them to the functions that read them.
static void RegisterProgramImages() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(tarnwick);
        return true;
    }();
    (void)registered;
}

QImage LoadBannerPicture() {
    RegisterProgramImages();
    return QImage(QStringLiteral(":/tarnwick/picture.png"));
}

QIcon ProgramIcon() {
    RegisterProgramImages();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/tarnwick/tarnwick-%1.png").arg(size), QSize(size, size));
    return icon;
}
