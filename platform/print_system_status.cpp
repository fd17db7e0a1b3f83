/*
 * Turns the stored IPP number into CUPS's registered name or a yes/no.
 */
#include "print_system_status.h"

#include <cups/ipp.h>

QString PrintSystemStatus::ippName() const {
    // Unchecked, kNoAnswer (-1) would yield text as though the server had answered.
    return hasIpp() ? QString::fromUtf8(ippErrorString(static_cast<ipp_status_t>(ipp))) : QString();
}

bool PrintSystemStatus::tooManyJobs() const {
    return ipp == IPP_STATUS_ERROR_TOO_MANY_JOBS;
}

bool PrintSystemStatus::notFound() const {
    return ipp == IPP_STATUS_ERROR_NOT_FOUND;
}
