#include "engine/render/document_unlock.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

namespace {

// A crypt filter name that leaves data as it is: absent (Identity by default) or /Identity.
bool leavesDataAlone(fz_context* ctx, pdf_obj* encrypt, pdf_obj* key) {
    pdf_obj* filter = pdf_dict_get(ctx, encrypt, key);
    return !filter || pdf_name_eq(ctx, filter, PDF_NAME(Identity));
}

// Crypt filters (version 4 and later) may encrypt the embedded files alone, leaving page content and
// strings in the clear.
bool onlyAttachmentsEncrypted(fz_context* ctx, fz_document* document) {
    pdf_document* pdf = pdf_document_from_fz_document(ctx, document);
    if (!pdf)
        return false;
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Encrypt));
    if (!pdf_is_dict(ctx, encrypt) || pdf_dict_get_int(ctx, encrypt, PDF_NAME(V)) < 4)
        return false;
    return leavesDataAlone(ctx, encrypt, PDF_NAME(StmF)) && leavesDataAlone(ctx, encrypt, PDF_NAME(StrF));
}

} // namespace

Unlocked UnlockDocument(fz_context* ctx, fz_document* document, const QList<QByteArray>& passwords) {
    if (!fz_needs_password(ctx, document) || fz_authenticate_password(ctx, document, ""))
        return Unlocked::Yes;
    if (onlyAttachmentsEncrypted(ctx, document))
        return Unlocked::Yes;
    for (const QByteArray& password : passwords) {
        if (fz_authenticate_password(ctx, document, password.constData()))
            return Unlocked::Yes;
    }
    return passwords.isEmpty() ? Unlocked::NoPasswordGiven : Unlocked::WrongPassword;
}
