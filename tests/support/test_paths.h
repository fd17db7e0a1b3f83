#pragma once
// Where tests find their fixtures and the private print server.

#include <QString>

QString FixturePath(const QString& name); // a generated fixture document
QString CorpusFolder();                   // ../shared/corpus/pdf beside the checkout, empty when absent
bool PrintServerAvailable();              // the test script's private CUPS server is running
QString TestPrinterName();                // its queue, "Office"
QString PrintServerRoot();                // its folder (received/ holds the documents it got)
