#pragma once
// SIGINT, SIGTERM and SIGHUP as a Qt signal in the event loop of the thread that made the object: the
// handler only notes the first signal's number and writes each to a pipe that a socket notifier reads, so
// everything a stop needs (asking the batch to stop, waiting for it, removing its files) runs as ordinary
// code. SIGPIPE is ignored while it lives: a reader that goes away makes writes fail instead of ending the
// program.

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~TerminationSignals() override;

    // False when the pipe could not be made; the signals then keep their default action.
    bool isValid() const { return m_notifier != nullptr; }
    // The first of the signals that came while one of these lived, 0 before any: safe from any thread,
    // also while the event loop is not running.
    static int firstReceived();

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
