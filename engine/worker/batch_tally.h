#pragma once
// The one count of a batch: each document's final outcome counted as its DocumentDone event goes out, from
// the batch's thread or its follower's, so the totals the batch ends with cover every document once.

#include "engine/batch/print_job.h"

#include <QList>
#include <mutex>

class BatchTally {
public:
    explicit BatchTally(qsizetype documents) : m_said(documents, Said::Nothing) {}

    // A DocumentDone event about to be posted: counted once per document.
    void documentDone(const PrintProgressEvent& done) {
        const std::lock_guard lock(m_mutex);
        if (done.index < 0 || done.index >= m_said.size() || m_said[done.index] == Said::Final)
            return;
        m_said[done.index] = Said::Final;
        m_totals.count(done.outcome);
    }
    // The document went to the follower: its DocumentDone comes from there.
    void handedOver(int index) {
        const std::lock_guard lock(m_mutex);
        if (index >= 0 && index < m_said.size())
            m_said[index] = Said::HandedOver;
    }
    // Documents the batch said nothing of yet: a stop kept it from them.
    QList<int> unreached() const {
        const std::lock_guard lock(m_mutex);
        QList<int> indices;
        for (qsizetype i = 0; i < m_said.size(); ++i) {
            if (m_said[i] == Said::Nothing)
                indices << int(i);
        }
        return indices;
    }
    BatchTotals totals() const {
        const std::lock_guard lock(m_mutex);
        return m_totals;
    }

private:
    enum class Said { Nothing, HandedOver, Final };
    mutable std::mutex m_mutex;
    QList<Said> m_said;
    BatchTotals m_totals;
};
