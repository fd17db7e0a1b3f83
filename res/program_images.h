#pragma once
// The program's own pictures, built into the program as Qt resources under ":/tarnwick/".

#include <QIcon>
#include <QImage>

// The 64 x 64 picture on the main window's banner and in the about box. Null only if the resources were
// left out of the build.
QImage LoadBannerPicture();

// The program icon in every size it is drawn in (16 to 256 pixels).
QIcon ProgramIcon();
