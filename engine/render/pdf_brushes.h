#pragma once
// What MuPDF's PDF-writing device leaves out or gets wrong, written into the job by us: linear and radial
// shadings (XPS gradient brushes) as PDF shadings, with stops as even functions, and a translucent one
// as its colours under a soft mask of its opacity; an opacity mask over the page's content (an XPS
// opacity mask brush of fills and gradients) as a PDF soft mask whose luminosity is the mask's opacity;
// tilings (which the device draws as their first tile only) as one copy per tile; and each picture once
// per job however often its pages draw it. Shadings and pictures inside transparency groups and other
// soft masks stay with the device, which writes those elsewhere; what it loses there is found by the page
// check.

#include <QByteArray>
#include <map>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

// The pictures a job holds already, each by its encoded data (or, for a decoded picture, by itself).
class JobImages {
public:
    JobImages() = default;
    JobImages(const JobImages&) = delete;
    JobImages& operator=(const JobImages&) = delete;
    // Drops the references it holds; call before the job's document goes.
    void clear(fz_context* ctx);

    // The job's object for the picture, added the first time; its name in a page's resources is
    // `name`, the same on every page.
    pdf_obj* find(fz_context* ctx, pdf_document* job, fz_image* image, QByteArray& name);

private:
    std::map<QByteArray, std::pair<pdf_obj*, QByteArray>> m_byKey;
};

// Runs the page through MuPDF's PDF-writing device into contents and resources, with our shadings and
// pictures.
void RunPageIntoPdf(fz_context* ctx, fz_page* page, pdf_document* job, pdf_obj* resources,
                    fz_buffer* contents, fz_matrix ctm, fz_cookie* cookie, JobImages& images);
