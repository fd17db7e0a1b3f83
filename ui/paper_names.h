#pragma once
// The names the window gives paper sizes and trays: the common ones in Chinese, any other by its size or
// its IPP name.

#include "platform/job_options.h"

#include <QByteArray>
#include <QString>

QString PaperName(const MediaSize& media);
QString PaperName(const QByteArray& mediaName); // by the IPP name alone
QString TrayName(const QByteArray& tray);
