#pragma once
// Names for the rows of a table of tests (gtest allows letters, digits and '_' only).

#include <cctype>
#include <string>

// A fixture's file name as a row name: "partial-curve.xps" is "PartialCurveXps".
inline std::string CaseNameOf(const char* fileName) {
    std::string name;
    bool upper = true;
    for (const char* c = fileName; *c; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = true;
            continue;
        }
        name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}
