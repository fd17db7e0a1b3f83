/*
 * Joins message parts with full-width punctuation; positions {0, 2} become "1、3", and an empty
 * list gives an empty string.
 */
#include "platform/reason_text.h"

#include <QStringList>

QString WithDetail(const QString& phrase, const QString& detail) {
    return detail.isEmpty() ? phrase : phrase + QStringLiteral("：") + detail;
}

QString PageNumberList(const QList<int>& positions) {
    QStringList numbers;
    for (const int position : positions)
        numbers << QString::number(position + 1);
    return numbers.join(QStringLiteral("、"));
}
