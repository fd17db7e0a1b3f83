#pragma once
// What the print system answered in an exchange that failed: the IPP status of its answer and the HTTP
// status of the exchange, kept beside the words shown to the user so that scripts need not read them.

#include "platform/print_system_side.h"

#include <QString>

struct PrintSystemStatus {
    static constexpr int kNoAnswer = -1;

    int ipp = kNoAnswer;    // ipp_status_t of the answer; kNoAnswer when no IPP answer was read
    int http = 0;           // http_status_t of the exchange; 0 when none took place
    bool unreached = false; // no connection to the print system could be made at all

    bool hasIpp() const { return ipp != kNoAnswer; }
    bool hasHttp() const { return http != 0; }
    // The print system holds as many jobs as it takes (server-error-too-many-jobs).
    bool tooManyJobs() const;
    // The print system does not know what was asked about (client-error-not-found).
    bool notFound() const;
    // The IPP status's registered name ("server-error-not-accepting-jobs"); empty without an answer.
    QString ippName() const;
};
