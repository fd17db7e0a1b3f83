#pragma once
// How a reason for the user is put together, wherever it is made: our phrase first, then the library's or
// the system's own words after a full-width colon.

#include <QList>
#include <QString>

// The phrase alone when there is no detail.
QString WithDetail(const QString& phrase, const QString& detail);

// Pages or sheets counted from 0, written from 1 as a Chinese list: "1、3、5".
QString PageNumberList(const QList<int>& positions);
