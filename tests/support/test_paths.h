#pragma once
// Where tests find their fixtures and the private print server.

#include <QString>

QString FixturePath(const QString& name); // a generated fixture document
QString CorpusFolder();                   // ../shared/corpus/pdf beside the checkout, empty when absent
bool PrintServerAvailable();              // the test script's private CUPS server is running
QString TestPrinterName();                // its queue, "Office" (or this test process's own)
QString StalledPrinterName();             // a queue to the same printer that tests stop, "Stalled"
QString UnpluggedPrinterName();           // a queue whose printer is never there, "Unplugged"
QString PrintServerRoot();                // its folder
QString ReceivedFolder();                 // the documents TestPrinterName's printer received
