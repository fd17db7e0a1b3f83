#pragma once
// What a printer says about itself, in a few Chinese words for a row: its state-reason keywords through a
// table of the common ones, a general phrase with the keyword in brackets where the table has none.

#include "platform/print_system_client.h"

#include <QString>

// The words for one keyword ("media-empty-error" and "media-empty" alike); empty for keywords that say
// nothing a user can act on.
QString PrinterReasonText(const QString& keyword);

// What holds a waiting job: the queue's own reasons, a stopped queue, and the job's reasons; empty when
// nothing is said (the job simply waits its turn or prints).
QString WhatHoldsTheJob(const PrinterStatus& printer, const JobStatus& job);
