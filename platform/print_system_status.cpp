#include "print_system_status.h"

#include <cups/ipp.h>

QString PrintSystemStatus::ippName() const {
    return hasIpp() ? QString::fromUtf8(ippErrorString(static_cast<ipp_status_t>(ipp))) : QString();
}
