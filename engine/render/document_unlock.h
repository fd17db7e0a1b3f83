#pragma once
// Opening an encrypted document: the empty password first (a document with an owner password only), then
// each password given, in turn. A PDF whose pages and strings are not encrypted, only its attachments,
// opens without one: nothing it prints needs the key.

#include <QByteArray>
#include <QList>

struct fz_context;
struct fz_document;

enum class Unlocked { Yes, NoPasswordGiven, WrongPassword };

// Call inside fz_try: MuPDF's errors are thrown.
Unlocked UnlockDocument(fz_context* ctx, fz_document* document, const QList<QByteArray>& passwords);
