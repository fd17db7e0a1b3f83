#pragma once
// One batch as the worker takes it at start: fixed for its whole run, whatever the window does meanwhile.

#include "engine/batch/print_ticket.h"
#include "platform/orientation.h"
#include "platform/print_destination.h"

#include <QList>
#include <QStringList>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// The copies a batch may ask for; a batch asking for others prints nothing.
inline constexpr int kMinCopies = 1;
inline constexpr int kMaxCopies = 300;

// Whether the batch follows the jobs it handed to a queue until they end, or ends a document at the hand-over
// (as Submitted).
enum class FollowUp { UntilJobsEnd, HandOverOnly };
// Passwords kept in memory only, for the documents of a batch: each document opens with the ones added by
// the time its turn comes. Safe from any thread.
class DocumentPasswords {
public:
    void add(const QByteArray& password) {
        const std::lock_guard lock(m_mutex);
        if (!password.isEmpty() && !m_passwords.contains(password))
            m_passwords << password;
    }
    QList<QByteArray> all() const {
        const std::lock_guard lock(m_mutex);
        return m_passwords;
    }

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_passwords;
};

struct Batch {
    QStringList documents; // in the order they print
    PrintDestination destination;
    Orientation orientation = Orientation::Portrait; // the sheets' shape and the jobs' paper alike
    std::chrono::milliseconds pageTimeout{60'000};   // the longest one page may take to render
    PrintTicket ticket;                              // what every document prints as, unless it has its own
    QList<std::optional<PrintTicket>> ownTickets;    // by document; missing or empty: the batch's ticket
    FollowUp followUp = FollowUp::UntilJobsEnd;
    // How long jobs are followed after the last document is handed over; documents whose jobs still wait
    // then end as Pending. Zero: until they end, or the batch is stopped or left.
    std::chrono::milliseconds followUpBound{0};

    const PrintTicket& ticketFor(qsizetype document) const {
        return document < ownTickets.size() && ownTickets[document] ? *ownTickets[document] : ticket;
    }
    // Passwords an encrypted document is tried with, shared with whoever may add one while the batch runs;
    // none when null.
    std::shared_ptr<DocumentPasswords> passwords;
};
