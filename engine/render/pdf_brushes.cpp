#include "engine/render/pdf_brushes.h"

#include "engine/render/print_usage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A device in front of MuPDF's PDF-writing device: it passes every step on, takes over shadings and
// pictures where it can write them itself, and draws tilings, which the writer draws as a single tile, one
// copy per tile.
struct BrushDevice {
    fz_device super;
    fz_device* writer = nullptr; // the PDF-writing device
    fz_device* target = nullptr; // where steps go: the writer, or the recording of a tile
    pdf_document* job = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    JobImages* images = nullptr;
    fz_cookie* cookie = nullptr;
    int nested = 0;   // groups and soft masks open: the writer puts their content elsewhere
    int shadings = 0; // shadings named on this page
    // The tile being recorded, to be drawn once per tile when it ends.
    fz_display_list* tile = nullptr;
    int tileDepth = 0; // tiles opened inside the one recorded
    fz_rect tileArea{}, tileView{};
    float xstep = 0, ystep = 0;
    fz_matrix tileCtm{};
    // The opacity mask being recorded, to be written as a soft mask when it ends.
    fz_display_list* mask = nullptr;
    int maskDepth = 0; // masks opened inside the one recorded
    fz_rect maskArea{};
    fz_colorspace* maskColourSpace = nullptr;
    float maskBackdrop[FZ_MAX_COLORS] = {};
    bool maskHasBackdrop = false;
    fz_color_params maskParams{};
    int softMasks = 0;  // soft masks named on this page
    fz_rect pageArea{}; // the page as placed in the job

    static BrushDevice* of(fz_device* device) { return reinterpret_cast<BrushDevice*>(device); }
    // Our own operators go straight into the page's content: only there, between the writer's steps.
    bool ownsContent() const { return target == writer && nested == 0; }
};

// Names a graphics state of this opacity in the page's resources, in the normal blend mode.
const char* opacityState(fz_context* ctx, BrushDevice& page, float alpha) {
    static thread_local char name[32];
    const int thousandths = int(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 1000));
    std::snprintf(name, sizeof name, "TarnwickAlpha%d", thousandths);
    pdf_obj* states = pdf_dict_get(ctx, page.resources, PDF_NAME(ExtGState));
    if (!states)
        states = pdf_dict_put_dict(ctx, page.resources, PDF_NAME(ExtGState), 2);
    if (!pdf_dict_gets(ctx, states, name)) {
        pdf_obj* state = pdf_dict_puts_dict(ctx, states, name, 3);
        pdf_dict_put_real(ctx, state, PDF_NAME(ca), thousandths / 1000.0);
        pdf_dict_put_real(ctx, state, PDF_NAME(CA), thousandths / 1000.0);
        pdf_dict_put(ctx, state, PDF_NAME(BM), PDF_NAME(Normal));
    }
    return name;
}

// MuPDF samples a shading's colours at this many points along it.
constexpr int kSamples = 256;
// A gradient of up to this many stops is written as its stops, else as its samples.
constexpr std::size_t kMaxRuns = 16;

// The samples as runs over which every colour changes evenly (to within half a step of 255), as the index
// where each run ends; empty when there are more than kMaxRuns. A gradient's stops begin and end its runs.
std::vector<int> evenRuns(const float (&values)[kSamples][3], int n) {
    constexpr float kTolerance = 0.5f / 255;
    std::vector<int> ends;
    int start = 0;
    while (start < kSamples - 1) {
        int end = start + 1;
        for (int next = end + 1; next < kSamples; ++next) {
            bool even = true;
            for (int k = start + 1; k < next && even; ++k)
                for (int c = 0; c < n && even; ++c) {
                    const float t = float(k - start) / float(next - start);
                    even = std::fabs(values[start][c] + t * (values[next][c] - values[start][c]) -
                                     values[k][c]) <= kTolerance;
                }
            if (!even)
                break;
            end = next;
        }
        ends.push_back(end);
        if (ends.size() > kMaxRuns)
            return {};
        start = end;
    }
    return ends;
}

// A function from 0 to 1 going evenly from one colour to another (a direct object).
pdf_obj* evenFunction(fz_context* ctx, pdf_document* job, const float* from, const float* to, int n) {
    pdf_obj* function = pdf_new_dict(ctx, job, 5);
    fz_try(ctx) {
        pdf_dict_put_int(ctx, function, PDF_NAME(FunctionType), 2);
        pdf_obj* domain = pdf_dict_put_array(ctx, function, PDF_NAME(Domain), 2);
        pdf_array_push_int(ctx, domain, 0);
        pdf_array_push_int(ctx, domain, 1);
        pdf_obj* c0 = pdf_dict_put_array(ctx, function, PDF_NAME(C0), n);
        pdf_obj* c1 = pdf_dict_put_array(ctx, function, PDF_NAME(C1), n);
        for (int c = 0; c < n; ++c) {
            pdf_array_push_real(ctx, c0, std::round(from[c] * 1000) / 1000);
            pdf_array_push_real(ctx, c1, std::round(to[c] * 1000) / 1000);
        }
        pdf_dict_put_int(ctx, function, PDF_NAME(N), 1);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, function);
        fz_rethrow(ctx);
    }
    return function;
}

// The runs, each an even function over its part of 0 to 1, stitched into one.
pdf_obj* stitchedFunction(fz_context* ctx, pdf_document* job, const float (&values)[kSamples][3],
                          const std::vector<int>& runs, int n) {
    pdf_obj* function = pdf_new_dict(ctx, job, 5);
    fz_try(ctx) {
        pdf_dict_put_int(ctx, function, PDF_NAME(FunctionType), 3);
        pdf_obj* domain = pdf_dict_put_array(ctx, function, PDF_NAME(Domain), 2);
        pdf_array_push_int(ctx, domain, 0);
        pdf_array_push_int(ctx, domain, 1);
        pdf_obj* parts = pdf_dict_put_array(ctx, function, PDF_NAME(Functions), int(runs.size()));
        pdf_obj* bounds = pdf_dict_put_array(ctx, function, PDF_NAME(Bounds), int(runs.size()) - 1);
        pdf_obj* encode = pdf_dict_put_array(ctx, function, PDF_NAME(Encode), 2 * int(runs.size()));
        int start = 0;
        for (const int end : runs) {
            pdf_array_push_drop(ctx, parts, evenFunction(ctx, job, values[start], values[end], n));
            if (end != kSamples - 1)
                pdf_array_push_real(ctx, bounds, double(end) / (kSamples - 1));
            pdf_array_push_int(ctx, encode, 0);
            pdf_array_push_int(ctx, encode, 1);
            start = end;
        }
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, function);
        fz_rethrow(ctx);
    }
    return function;
}

// What a shading becomes in the job: its own colours, or (inside an opacity mask) its opacity as grey.
// (Opaque colours only, or the colours whatever their opacity, or the opacity as grey.)
enum class ShadingOf { OpaqueColour, Colour, OpacityAsGrey };

// The shading as a PDF shading, or null for one we leave to the device: an axial or radial shading
// through its sampled function; for its colours in grey or RGB; for its opacity (times alpha) any.
pdf_obj* shadingFor(fz_context* ctx, pdf_document* job, fz_shade* shade,
                    ShadingOf of = ShadingOf::OpaqueColour, float alpha = 1) {
    if ((shade->type != FZ_LINEAR && shade->type != FZ_RADIAL) || !shade->use_function)
        return nullptr;
    const bool opacity = of == ShadingOf::OpacityAsGrey;
    const bool rgb = !opacity && fz_colorspace_is_rgb(ctx, shade->colorspace);
    if (!opacity && !rgb && !fz_colorspace_is_gray(ctx, shade->colorspace))
        return nullptr;
    const int n = rgb ? 3 : 1;
    // The sample's opacity follows its colours.
    const int alphaAt = fz_colorspace_n(ctx, shade->colorspace);
    if (of == ShadingOf::OpaqueColour)
        for (const auto& sample : shade->function)
            if (sample[n] < 0.999f)
                return nullptr;
    pdf_obj* function = nullptr;
    pdf_obj* shading = nullptr;
    fz_buffer* samples = nullptr;
    fz_var(function);
    fz_var(shading);
    fz_var(samples);
    fz_try(ctx) {
        float values[kSamples][3];
        for (int i = 0; i < kSamples; ++i)
            for (int c = 0; c < n; ++c)
                values[i][c] = std::clamp(
                    opacity ? shade->function[i][alphaAt] * alpha : shade->function[i][c], 0.0f, 1.0f);
        const std::vector<int> runs = evenRuns(values, n);
        if (!runs.empty()) {
            function = runs.size() == 1 ? evenFunction(ctx, job, values[0], values[kSamples - 1], n)
                                        : stitchedFunction(ctx, job, values, runs, n);
        } else {
            samples = fz_new_buffer(ctx, kSamples * n * 2);
            for (const auto& sample : values)
                for (int c = 0; c < n; ++c) {
                    const int value = int(std::lround(sample[c] * 65535));
                    fz_append_byte(ctx, samples, value >> 8);
                    fz_append_byte(ctx, samples, value & 0xff);
                }
            pdf_obj* dict = pdf_new_dict(ctx, job, 6);
            fz_try(ctx) {
                pdf_dict_put_int(ctx, dict, PDF_NAME(FunctionType), 0);
                pdf_obj* domain = pdf_dict_put_array(ctx, dict, PDF_NAME(Domain), 2);
                pdf_array_push_int(ctx, domain, 0);
                pdf_array_push_int(ctx, domain, 1);
                pdf_obj* range = pdf_dict_put_array(ctx, dict, PDF_NAME(Range), 2 * n);
                for (int c = 0; c < n; ++c) {
                    pdf_array_push_int(ctx, range, 0);
                    pdf_array_push_int(ctx, range, 1);
                }
                pdf_obj* size = pdf_dict_put_array(ctx, dict, PDF_NAME(Size), 1);
                pdf_array_push_int(ctx, size, kSamples);
                pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerSample), 16);
                function = pdf_add_stream(ctx, job, samples, dict, 0);
            }
            fz_always(ctx) {
                pdf_drop_obj(ctx, dict);
            }
            fz_catch(ctx) {
                fz_rethrow(ctx);
            }
        }
        shading = pdf_new_dict(ctx, job, 6);
        pdf_dict_put_int(ctx, shading, PDF_NAME(ShadingType), shade->type == FZ_LINEAR ? 2 : 3);
        pdf_dict_put(ctx, shading, PDF_NAME(ColorSpace), rgb ? PDF_NAME(DeviceRGB) : PDF_NAME(DeviceGray));
        const auto& c = shade->u.l_or_r.coords;
        pdf_obj* coords = pdf_dict_put_array(ctx, shading, PDF_NAME(Coords), 6);
        if (shade->type == FZ_LINEAR) {
            for (const float value : {c[0][0], c[0][1], c[1][0], c[1][1]})
                pdf_array_push_real(ctx, coords, value);
        } else {
            for (const float value : {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2]})
                pdf_array_push_real(ctx, coords, value);
        }
        pdf_obj* extend = pdf_dict_put_array(ctx, shading, PDF_NAME(Extend), 2);
        pdf_array_push_bool(ctx, extend, shade->u.l_or_r.extend[0]);
        pdf_array_push_bool(ctx, extend, shade->u.l_or_r.extend[1]);
        if (!fz_is_infinite_rect(shade->bbox))
            pdf_dict_put_rect(ctx, shading, PDF_NAME(BBox), shade->bbox);
        pdf_dict_put(ctx, shading, PDF_NAME(Function), function);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, samples);
        pdf_drop_obj(ctx, function);
    }
    fz_catch(ctx) {
        pdf_drop_obj(ctx, shading);
        fz_rethrow(ctx);
    }
    return shading;
}

// The writer may be inside a text object, where our operators may not go: a path of a single point,
// painted, makes it close the text object and paints nothing.
void leaveText(fz_context* ctx, BrushDevice& page) {
    fz_path* path = fz_new_path(ctx);
    fz_try(ctx) {
        fz_moveto(ctx, path, 0, 0);
        const float black = 0;
        fz_fill_path(ctx, page.writer, path, 0, fz_identity, fz_device_gray(ctx), &black, 1,
                     fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_path(ctx, path);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

bool addSoftMaskState(fz_context* ctx, BrushDevice& page, fz_buffer* contents, pdf_obj* resources,
                      fz_rect bounds, char (&name)[32]);

// A soft mask whose grey is the shading's opacity, for the shading drawn in its colours alone; false when
// its opacity cannot be written so.
bool opacityOfShading(fz_context* ctx, BrushDevice& page, fz_shade* shade, fz_matrix ctm, char (&name)[32]) {
    pdf_obj* grey = shadingFor(ctx, page.job, shade, ShadingOf::OpacityAsGrey);
    if (!grey)
        return false;
    fz_buffer* contents = nullptr;
    pdf_obj* resources = nullptr;
    bool added = false;
    fz_var(contents);
    fz_var(resources);
    fz_var(added);
    fz_try(ctx) {
        contents = fz_new_buffer(ctx, 64);
        resources = pdf_new_dict(ctx, page.job, 1);
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(Shading), 1), "TarnwickShading0", grey);
        const fz_matrix m = fz_concat(shade->matrix, ctm);
        fz_append_printf(ctx, contents, "%g %g %g %g %g %g cm /TarnwickShading0 sh\n", m.a, m.b, m.c, m.d,
                         m.e, m.f);
        fz_rect bounds = page.pageArea;
        if (!fz_is_infinite_rect(shade->bbox))
            bounds = fz_intersect_rect(bounds, fz_transform_rect(shade->bbox, m));
        added = addSoftMaskState(ctx, page, contents, resources, bounds, name);
    }
    fz_always(ctx) {
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, grey);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return added;
}

// An opaque shading goes as a PDF shading; a translucent one as its colours under a soft mask of its
// opacity, as PDF shadings have no opacity of their own.
void fillShade(fz_context* ctx, fz_device* device, fz_shade* shade, fz_matrix ctm, float alpha,
               fz_color_params params) {
    BrushDevice& page = *BrushDevice::of(device);
    pdf_obj* shading = page.ownsContent() ? shadingFor(ctx, page.job, shade) : nullptr;
    char mask[32] = "";
    if (!shading && page.ownsContent()) {
        shading = shadingFor(ctx, page.job, shade, ShadingOf::Colour);
        if (shading && !opacityOfShading(ctx, page, shade, ctm, mask)) {
            pdf_drop_obj(ctx, shading);
            shading = nullptr;
        }
    }
    if (!shading) {
        fz_fill_shade(ctx, page.target, shade, ctm, alpha, params);
        return;
    }
    fz_try(ctx) {
        leaveText(ctx, page);
        char name[32];
        std::snprintf(name, sizeof name, "TarnwickShading%d", page.shadings++);
        pdf_obj* shadings = pdf_dict_get(ctx, page.resources, PDF_NAME(Shading));
        if (!shadings)
            shadings = pdf_dict_put_dict(ctx, page.resources, PDF_NAME(Shading), 2);
        pdf_dict_puts(ctx, shadings, name, shading);
        const fz_matrix m = fz_concat(shade->matrix, ctm);
        fz_append_printf(ctx, page.contents, "q /%s gs ", opacityState(ctx, page, alpha));
        if (mask[0])
            fz_append_printf(ctx, page.contents, "/%s gs ", mask);
        fz_append_printf(ctx, page.contents, "%g %g %g %g %g %g cm /%s sh Q\n", m.a, m.b, m.c, m.d, m.e, m.f,
                         name);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, shading);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

void fillImage(fz_context* ctx, fz_device* device, fz_image* image, fz_matrix ctm, float alpha,
               fz_color_params params) {
    BrushDevice& page = *BrushDevice::of(device);
    if (!page.ownsContent()) {
        fz_fill_image(ctx, page.target, image, ctm, alpha, params);
        return;
    }
    leaveText(ctx, page);
    QByteArray name;
    pdf_obj* object = page.images->find(ctx, page.job, image, name);
    pdf_obj* xobjects = pdf_dict_get(ctx, page.resources, PDF_NAME(XObject));
    if (!xobjects)
        xobjects = pdf_dict_put_dict(ctx, page.resources, PDF_NAME(XObject), 2);
    pdf_dict_puts(ctx, xobjects, name.constData(), object);
    // A picture's rows run down its unit square in MuPDF, up it in PDF.
    const fz_matrix m = fz_pre_scale(fz_pre_translate(ctm, 0, 1), 1, -1);
    fz_append_printf(ctx, page.contents, "q /%s gs %g %g %g %g %g %g cm /%s Do Q\n",
                     opacityState(ctx, page, alpha), m.a, m.b, m.c, m.d, m.e, m.f, name.constData());
}

// Writes a recorded opacity mask's content as the content of a soft mask form, each thing it paints
// painted in grey as light as it is opaque, with the screen blend mode over the soft mask's black
// backdrop: screening a grey of a over what lies beneath, b, gives a + (1 - a) b, which is how opacities
// add up. Only fills and axial or radial shadings, clipped by paths, can be written so: anything else
// leaves the mask to the writer.
struct SoftMaskDevice {
    fz_device super;
    pdf_document* job = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    int shadings = 0;
    bool unwritable = false;

    static SoftMaskDevice* of(fz_device* device) { return reinterpret_cast<SoftMaskDevice*>(device); }
};

struct PathWriter {
    fz_buffer* contents;
    fz_matrix ctm;
    fz_point last{};
};

void appendPath(fz_context* ctx, fz_buffer* contents, const fz_path* path, fz_matrix ctm) {
    static const fz_path_walker walker = {
        [](fz_context* c, void* arg, float x, float y) {
            auto* w = static_cast<PathWriter*>(arg);
            w->last = fz_make_point(x, y);
            const fz_point p = fz_transform_point_xy(x, y, w->ctm);
            fz_append_printf(c, w->contents, "%g %g m\n", p.x, p.y);
        },
        [](fz_context* c, void* arg, float x, float y) {
            auto* w = static_cast<PathWriter*>(arg);
            w->last = fz_make_point(x, y);
            const fz_point p = fz_transform_point_xy(x, y, w->ctm);
            fz_append_printf(c, w->contents, "%g %g l\n", p.x, p.y);
        },
        [](fz_context* c, void* arg, float x1, float y1, float x2, float y2, float x3, float y3) {
            auto* w = static_cast<PathWriter*>(arg);
            w->last = fz_make_point(x3, y3);
            const fz_point a = fz_transform_point_xy(x1, y1, w->ctm);
            const fz_point b = fz_transform_point_xy(x2, y2, w->ctm);
            const fz_point e = fz_transform_point_xy(x3, y3, w->ctm);
            fz_append_printf(c, w->contents, "%g %g %g %g %g %g c\n", a.x, a.y, b.x, b.y, e.x, e.y);
        },
        [](fz_context* c, void* arg) { fz_append_string(c, static_cast<PathWriter*>(arg)->contents, "h\n"); },
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    PathWriter writer{contents, ctm};
    fz_walk_path(ctx, path, &walker, &writer);
}

// The grey a thing painted at this opacity has in the soft mask, in the screen blend mode.
void paintOpacity(fz_context* ctx, SoftMaskDevice& mask, float alpha) {
    pdf_obj* states = pdf_dict_get(ctx, mask.resources, PDF_NAME(ExtGState));
    if (!states)
        states = pdf_dict_put_dict(ctx, mask.resources, PDF_NAME(ExtGState), 1);
    if (!pdf_dict_gets(ctx, states, "TarnwickScreen")) {
        pdf_obj* state = pdf_dict_puts_dict(ctx, states, "TarnwickScreen", 1);
        pdf_dict_put(ctx, state, PDF_NAME(BM), PDF_NAME(Screen));
    }
    fz_append_printf(ctx, mask.contents, "/TarnwickScreen gs %g g\n", std::clamp(alpha, 0.0f, 1.0f));
}

void maskFillPath(fz_context* ctx, fz_device* d, const fz_path* path, int evenOdd, fz_matrix ctm,
                  fz_colorspace*, const float*, float alpha, fz_color_params) {
    SoftMaskDevice& mask = *SoftMaskDevice::of(d);
    fz_append_string(ctx, mask.contents, "q\n");
    paintOpacity(ctx, mask, alpha);
    appendPath(ctx, mask.contents, path, ctm);
    fz_append_string(ctx, mask.contents, evenOdd ? "f*\nQ\n" : "f\nQ\n");
}

void maskClipPath(fz_context* ctx, fz_device* d, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect) {
    SoftMaskDevice& mask = *SoftMaskDevice::of(d);
    fz_append_string(ctx, mask.contents, "q\n");
    appendPath(ctx, mask.contents, path, ctm);
    fz_append_string(ctx, mask.contents, evenOdd ? "W* n\n" : "W n\n");
}

void maskPopClip(fz_context* ctx, fz_device* d) {
    fz_append_string(ctx, SoftMaskDevice::of(d)->contents, "Q\n");
}

void maskFillShade(fz_context* ctx, fz_device* d, fz_shade* shade, fz_matrix ctm, float alpha,
                   fz_color_params) {
    SoftMaskDevice& mask = *SoftMaskDevice::of(d);
    pdf_obj* shading = shadingFor(ctx, mask.job, shade, ShadingOf::OpacityAsGrey, alpha);
    if (!shading) {
        mask.unwritable = true;
        return;
    }
    fz_try(ctx) {
        char name[32];
        std::snprintf(name, sizeof name, "TarnwickShading%d", mask.shadings++);
        pdf_obj* shadings = pdf_dict_get(ctx, mask.resources, PDF_NAME(Shading));
        if (!shadings)
            shadings = pdf_dict_put_dict(ctx, mask.resources, PDF_NAME(Shading), 2);
        pdf_dict_puts(ctx, shadings, name, shading);
        fz_append_string(ctx, mask.contents, "q\n");
        paintOpacity(ctx, mask, 1);
        const fz_matrix m = fz_concat(shade->matrix, ctm);
        fz_append_printf(ctx, mask.contents, "%g %g %g %g %g %g cm /%s sh\nQ\n", m.a, m.b, m.c, m.d, m.e, m.f,
                         name);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, shading);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// Whatever else a mask holds is more than the soft mask's content is written for.
void maskUnwritable(fz_device* d) {
    SoftMaskDevice::of(d)->unwritable = true;
}

// A graphics state in the page's resources whose soft mask is the luminosity of `contents` (with
// `resources`, over `bounds`, on black), named in name; false when bounds hold nothing to mask with.
bool addSoftMaskState(fz_context* ctx, BrushDevice& page, fz_buffer* contents, pdf_obj* resources,
                      fz_rect bounds, char (&name)[32]) {
    if (fz_is_empty_rect(bounds) || fz_is_infinite_rect(bounds))
        return false;
    pdf_obj* form = pdf_new_dict(ctx, page.job, 6);
    pdf_obj* formObject = nullptr;
    fz_var(formObject);
    fz_try(ctx) {
        pdf_dict_put(ctx, form, PDF_NAME(Type), PDF_NAME(XObject));
        pdf_dict_put(ctx, form, PDF_NAME(Subtype), PDF_NAME(Form));
        pdf_dict_put_rect(ctx, form, PDF_NAME(BBox), bounds);
        pdf_obj* group = pdf_dict_put_dict(ctx, form, PDF_NAME(Group), 2);
        pdf_dict_put(ctx, group, PDF_NAME(S), PDF_NAME(Transparency));
        pdf_dict_put(ctx, group, PDF_NAME(CS), PDF_NAME(DeviceGray));
        pdf_dict_put(ctx, form, PDF_NAME(Resources), resources);
        formObject = pdf_add_stream(ctx, page.job, contents, form, 0);
        std::snprintf(name, sizeof name, "TarnwickSoftMask%d", page.softMasks++);
        pdf_obj* states = pdf_dict_get(ctx, page.resources, PDF_NAME(ExtGState));
        if (!states)
            states = pdf_dict_put_dict(ctx, page.resources, PDF_NAME(ExtGState), 2);
        pdf_obj* state = pdf_dict_puts_dict(ctx, states, name, 1);
        pdf_obj* softMask = pdf_dict_put_dict(ctx, state, PDF_NAME(SMask), 4);
        pdf_dict_put(ctx, softMask, PDF_NAME(Type), PDF_NAME(Mask));
        pdf_dict_put(ctx, softMask, PDF_NAME(S), PDF_NAME(Luminosity));
        pdf_dict_put(ctx, softMask, PDF_NAME(G), formObject);
        pdf_array_push_int(ctx, pdf_dict_put_array(ctx, softMask, PDF_NAME(BC), 1), 0);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, formObject);
        pdf_drop_obj(ctx, form);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return true;
}

// The recorded opacity mask as a soft mask in the page's graphics state until the clip the mask stands for
// is popped, when it can be written so (see SoftMaskDevice); false, with nothing written, when not.
bool writeSoftMask(fz_context* ctx, BrushDevice& page, fz_display_list* recorded) {
    // A shading extended without end covers the whole page.
    const fz_rect bounds = fz_intersect_rect(fz_bound_display_list(ctx, recorded), page.pageArea);
    fz_buffer* contents = fz_new_buffer(ctx, 256);
    pdf_obj* resources = nullptr;
    SoftMaskDevice* mask = nullptr;
    fz_path* area = nullptr;
    bool written = false;
    fz_var(resources);
    fz_var(mask);
    fz_var(area);
    fz_var(written);
    fz_try(ctx) {
        resources = pdf_new_dict(ctx, page.job, 2);
        mask = SoftMaskDevice::of(fz_new_device_of_size(ctx, sizeof(SoftMaskDevice)));
        mask->job = page.job;
        mask->resources = resources;
        mask->contents = contents;
        fz_device& d = mask->super;
        d.fill_path = maskFillPath;
        d.clip_path = maskClipPath;
        d.pop_clip = maskPopClip;
        d.fill_shade = maskFillShade;
        d.stroke_path = [](fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix,
                           fz_colorspace*, const float*, float, fz_color_params) { maskUnwritable(dev); };
        d.clip_stroke_path = [](fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*,
                                fz_matrix, fz_rect) { maskUnwritable(dev); };
        d.fill_text = [](fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*, const float*,
                         float, fz_color_params) { maskUnwritable(dev); };
        d.stroke_text = [](fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*, fz_matrix,
                           fz_colorspace*, const float*, float, fz_color_params) { maskUnwritable(dev); };
        d.clip_text = [](fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) {
            maskUnwritable(dev);
        };
        d.clip_stroke_text = [](fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*,
                                fz_matrix, fz_rect) { maskUnwritable(dev); };
        d.fill_image = [](fz_context*, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params) {
            maskUnwritable(dev);
        };
        d.fill_image_mask = [](fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*,
                               const float*, float, fz_color_params) { maskUnwritable(dev); };
        d.clip_image_mask = [](fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) {
            maskUnwritable(dev);
        };
        d.begin_mask = [](fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                          fz_color_params) { maskUnwritable(dev); };
        d.begin_group = [](fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int, float) {
            maskUnwritable(dev);
        };
        d.begin_tile = [](fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
            maskUnwritable(dev);
            return 0;
        };
        fz_run_display_list(ctx, recorded, &d, fz_identity, fz_infinite_rect, page.cookie);
        fz_close_device(ctx, &d);
        char name[32];
        if (!mask->unwritable && addSoftMaskState(ctx, page, contents, resources, bounds, name)) {
            // The writer opens the graphics state the mask holds in, as for a clip: the pop that ends
            // the mask closes it, and the writer's own account of the state stays true.
            leaveText(ctx, page);
            area = fz_new_path(ctx);
            fz_rectto(ctx, area, bounds.x0, bounds.y0, bounds.x1, bounds.y1);
            fz_clip_path(ctx, page.writer, area, 0, fz_identity, bounds);
            fz_append_printf(ctx, page.contents, "/%s gs\n", name);
            written = true;
        }
    }
    fz_always(ctx) {
        fz_drop_path(ctx, area);
        if (mask)
            fz_drop_device(ctx, &mask->super);
        pdf_drop_obj(ctx, resources);
        fz_drop_buffer(ctx, contents);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
    return written;
}

// The writer draws a tile once, not once per copy: the tile is recorded here instead, and drawn once per
// copy when it ends.
int beginTile(fz_context* ctx, fz_device* device, fz_rect area, fz_rect view, float xstep, float ystep,
              fz_matrix ctm, int id) {
    BrushDevice& page = *BrushDevice::of(device);
    if (page.mask)
        return fz_begin_tile_id(ctx, page.target, area, view, xstep, ystep, ctm, id);
    if (page.tile) {
        ++page.tileDepth;
        return fz_begin_tile_id(ctx, page.target, area, view, xstep, ystep, ctm, id);
    }
    page.tile = fz_new_display_list(ctx, fz_infinite_rect);
    fz_try(ctx) {
        page.target = fz_new_list_device(ctx, page.tile);
    }
    fz_catch(ctx) {
        fz_drop_display_list(ctx, page.tile);
        page.tile = nullptr;
        page.target = page.writer;
        fz_rethrow(ctx);
    }
    page.tileArea = area;
    page.tileView = view;
    page.xstep = xstep;
    page.ystep = ystep;
    page.tileCtm = ctm;
    return 0;
}

// At most this many copies of a tile are drawn; a finer tiling is left as one copy, for the page check.
constexpr long long kMaxTiles = 10'000;

void endTile(fz_context* ctx, fz_device* device) {
    BrushDevice& page = *BrushDevice::of(device);
    if (page.mask) {
        fz_end_tile(ctx, page.target);
        return;
    }
    if (page.tile && page.tileDepth > 0) {
        --page.tileDepth;
        fz_end_tile(ctx, page.target);
        return;
    }
    if (!page.tile)
        return;
    fz_display_list* tile = page.tile;
    fz_device* recorder = page.target;
    page.tile = nullptr;
    page.target = page.writer;
    fz_path* cell = nullptr;
    fz_var(cell);
    fz_try(ctx) {
        fz_close_device(ctx, recorder);
        // Tile positions covering the area, which is in the tile's own space.
        const fz_rect local = page.tileArea;
        const bool steps = page.xstep != 0 && page.ystep != 0 && std::isfinite(local.x0) &&
                           std::isfinite(local.y0) && std::isfinite(local.x1) && std::isfinite(local.y1);
        double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
        if (steps) {
            const float ax = std::fabs(page.xstep), ay = std::fabs(page.ystep);
            x0 = std::floor(local.x0 / ax), x1 = std::ceil(local.x1 / ax);
            y0 = std::floor(local.y0 / ay), y1 = std::ceil(local.y1 / ay);
            if ((x1 - x0) * (y1 - y0) > double(kMaxTiles))
                x0 = 0, x1 = 1, y0 = 0, y1 = 1;
        }
        cell = fz_new_path(ctx);
        fz_rectto(ctx, cell, page.tileView.x0, page.tileView.y0, page.tileView.x1, page.tileView.y1);
        const fz_matrix back = fz_invert_matrix(page.tileCtm);
        const float sx = page.xstep < 0 ? -page.xstep : page.xstep,
                    sy = page.ystep < 0 ? -page.ystep : page.ystep;
        for (double y = y0; y < y1; ++y)
            for (double x = x0; x < x1; ++x) {
                const fz_matrix at = fz_pre_translate(page.tileCtm, float(x * sx), float(y * sy));
                fz_clip_path(ctx, device, cell, 0, at, fz_infinite_rect);
                fz_run_display_list(ctx, tile, device, fz_concat(back, at), fz_infinite_rect, page.cookie);
                fz_pop_clip(ctx, device);
            }
    }
    fz_always(ctx) {
        fz_drop_path(ctx, cell);
        fz_drop_device(ctx, recorder);
        fz_drop_display_list(ctx, tile);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// The steps passed on as they are.
void fillPath(fz_context* ctx, fz_device* d, const fz_path* p, int eo, fz_matrix m, fz_colorspace* cs,
              const float* c, float a, fz_color_params cp) {
    fz_fill_path(ctx, BrushDevice::of(d)->target, p, eo, m, cs, c, a, cp);
}
void strokePath(fz_context* ctx, fz_device* d, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_stroke_path(ctx, BrushDevice::of(d)->target, p, st, m, cs, c, a, cp);
}
void clipPath(fz_context* ctx, fz_device* d, const fz_path* p, int eo, fz_matrix m, fz_rect r) {
    fz_clip_path(ctx, BrushDevice::of(d)->target, p, eo, m, r);
}
void clipStrokePath(fz_context* ctx, fz_device* d, const fz_path* p, const fz_stroke_state* st, fz_matrix m,
                    fz_rect r) {
    fz_clip_stroke_path(ctx, BrushDevice::of(d)->target, p, st, m, r);
}
void fillText(fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix m, fz_colorspace* cs, const float* c,
              float a, fz_color_params cp) {
    fz_fill_text(ctx, BrushDevice::of(d)->target, t, m, cs, c, a, cp);
}
void strokeText(fz_context* ctx, fz_device* d, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                fz_colorspace* cs, const float* c, float a, fz_color_params cp) {
    fz_stroke_text(ctx, BrushDevice::of(d)->target, t, st, m, cs, c, a, cp);
}
void clipText(fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix m, fz_rect r) {
    fz_clip_text(ctx, BrushDevice::of(d)->target, t, m, r);
}
void clipStrokeText(fz_context* ctx, fz_device* d, const fz_text* t, const fz_stroke_state* st, fz_matrix m,
                    fz_rect r) {
    fz_clip_stroke_text(ctx, BrushDevice::of(d)->target, t, st, m, r);
}
void ignoreText(fz_context* ctx, fz_device* d, const fz_text* t, fz_matrix m) {
    fz_ignore_text(ctx, BrushDevice::of(d)->target, t, m);
}
void fillImageMask(fz_context* ctx, fz_device* d, fz_image* i, fz_matrix m, fz_colorspace* cs, const float* c,
                   float a, fz_color_params cp) {
    fz_fill_image_mask(ctx, BrushDevice::of(d)->target, i, m, cs, c, a, cp);
}
void clipImageMask(fz_context* ctx, fz_device* d, fz_image* i, fz_matrix m, fz_rect r) {
    fz_clip_image_mask(ctx, BrushDevice::of(d)->target, i, m, r);
}
void popClip(fz_context* ctx, fz_device* d) {
    fz_pop_clip(ctx, BrushDevice::of(d)->target);
}
// An opacity mask over the page's own content (an XPS opacity mask brush) is recorded and written as a
// PDF soft mask, so what it masks stays vector content: see writeSoftMask. Any other mask goes to the
// writer.
void beginMask(fz_context* ctx, fz_device* d, fz_rect area, int luminosity, fz_colorspace* cs,
               const float* bc, fz_color_params cp) {
    BrushDevice& page = *BrushDevice::of(d);
    if (page.mask) {
        ++page.maskDepth;
        fz_begin_mask(ctx, page.target, area, luminosity, cs, bc, cp);
        return;
    }
    if (luminosity || !page.ownsContent()) {
        ++page.nested;
        fz_begin_mask(ctx, page.target, area, luminosity, cs, bc, cp);
        return;
    }
    page.mask = fz_new_display_list(ctx, fz_infinite_rect);
    fz_try(ctx) {
        page.target = fz_new_list_device(ctx, page.mask);
    }
    fz_catch(ctx) {
        fz_drop_display_list(ctx, page.mask);
        page.mask = nullptr;
        page.target = page.writer;
        fz_rethrow(ctx);
    }
    page.maskArea = area;
    page.maskColourSpace = fz_keep_colorspace(ctx, cs);
    page.maskHasBackdrop = bc != nullptr;
    if (bc && cs)
        std::copy(bc, bc + std::min(fz_colorspace_n(ctx, cs), int(FZ_MAX_COLORS)), page.maskBackdrop);
    page.maskParams = cp;
}

void endMask(fz_context* ctx, fz_device* d) {
    BrushDevice& page = *BrushDevice::of(d);
    if (page.mask && page.maskDepth > 0) {
        --page.maskDepth;
        fz_end_mask(ctx, page.target);
        return;
    }
    if (!page.mask) {
        --page.nested;
        fz_end_mask(ctx, page.target);
        return;
    }
    fz_display_list* mask = page.mask;
    fz_device* recorder = page.target;
    page.mask = nullptr;
    page.target = page.writer;
    fz_try(ctx) {
        fz_close_device(ctx, recorder);
        if (!writeSoftMask(ctx, page, mask)) {
            // Drawn by the writer as before; what it loses there is found by the page check.
            fz_begin_mask(ctx, page.writer, page.maskArea, 0, page.maskColourSpace,
                          page.maskHasBackdrop ? page.maskBackdrop : nullptr, page.maskParams);
            fz_run_display_list(ctx, mask, page.writer, fz_identity, fz_infinite_rect, page.cookie);
            fz_end_mask(ctx, page.writer);
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, recorder);
        fz_drop_display_list(ctx, mask);
        fz_drop_colorspace(ctx, page.maskColourSpace);
        page.maskColourSpace = nullptr;
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}
void beginGroup(fz_context* ctx, fz_device* d, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                int blendmode, float alpha) {
    ++BrushDevice::of(d)->nested;
    fz_begin_group(ctx, BrushDevice::of(d)->target, area, cs, isolated, knockout, blendmode, alpha);
}
void endGroup(fz_context* ctx, fz_device* d) {
    --BrushDevice::of(d)->nested;
    fz_end_group(ctx, BrushDevice::of(d)->target);
}
void renderFlags(fz_context* ctx, fz_device* d, int set, int clear) {
    fz_render_flags(ctx, BrushDevice::of(d)->target, set, clear);
}
void setDefaultColorspaces(fz_context* ctx, fz_device* d, fz_default_colorspaces* cs) {
    fz_set_default_colorspaces(ctx, BrushDevice::of(d)->target, cs);
}
void beginLayer(fz_context* ctx, fz_device* d, const char* name) {
    fz_begin_layer(ctx, BrushDevice::of(d)->target, name);
}
void endLayer(fz_context* ctx, fz_device* d) {
    fz_end_layer(ctx, BrushDevice::of(d)->target);
}

} // namespace

void JobImages::clear(fz_context* ctx) {
    for (auto& [key, entry] : m_byKey)
        pdf_drop_obj(ctx, entry.first);
    m_byKey.clear();
}

pdf_obj* JobImages::find(fz_context* ctx, pdf_document* job, fz_image* image, QByteArray& name) {
    QByteArray key = QByteArray::number(image->w) + 'x' + QByteArray::number(image->h) + ':';
    fz_compressed_buffer* encoded = fz_compressed_image_buffer(ctx, image);
    if (encoded && encoded->buffer) {
        unsigned char* data = nullptr;
        const std::size_t size = fz_buffer_storage(ctx, encoded->buffer, &data);
        unsigned char digest[16];
        fz_md5 md5;
        fz_md5_init(&md5);
        fz_md5_update(&md5, data, size);
        fz_md5_final(&md5, digest);
        key += QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex() + ':' +
               QByteArray::number(encoded->params.type) + ':' + QByteArray::number(image->mask != nullptr);
    } else {
        key += "at:" + QByteArray::number(reinterpret_cast<quintptr>(image), 16);
    }
    const auto found = m_byKey.find(key);
    if (found != m_byKey.end()) {
        name = found->second.second;
        return found->second.first;
    }
    pdf_obj* object = pdf_add_image(ctx, job, image);
    name = "TarnwickImage" + QByteArray::number(int(m_byKey.size()));
    m_byKey.emplace(key, std::make_pair(object, name));
    return object;
}

void RunPageIntoPdf(fz_context* ctx, fz_page* page, pdf_document* job, pdf_obj* resources,
                    fz_buffer* contents, fz_matrix ctm, fz_cookie* cookie, JobImages& images) {
    fz_device* writer = pdf_new_pdf_device(ctx, job, fz_identity, resources, contents);
    BrushDevice* brushes = nullptr;
    fz_var(brushes);
    fz_try(ctx) {
        brushes = BrushDevice::of(fz_new_device_of_size(ctx, sizeof(BrushDevice)));
        brushes->writer = brushes->target = writer;
        brushes->job = job;
        brushes->resources = resources;
        brushes->contents = contents;
        brushes->images = &images;
        brushes->cookie = cookie;
        brushes->pageArea = fz_transform_rect(fz_bound_page(ctx, page), ctm);
        fz_device& d = brushes->super;
        d.fill_path = fillPath;
        d.stroke_path = strokePath;
        d.clip_path = clipPath;
        d.clip_stroke_path = clipStrokePath;
        d.fill_text = fillText;
        d.stroke_text = strokeText;
        d.clip_text = clipText;
        d.clip_stroke_text = clipStrokeText;
        d.ignore_text = ignoreText;
        d.fill_shade = fillShade;
        d.fill_image = fillImage;
        d.fill_image_mask = fillImageMask;
        d.clip_image_mask = clipImageMask;
        d.pop_clip = popClip;
        d.begin_mask = beginMask;
        d.end_mask = endMask;
        d.begin_group = beginGroup;
        d.end_group = endGroup;
        d.begin_tile = beginTile;
        d.end_tile = endTile;
        d.render_flags = renderFlags;
        d.set_default_colorspaces = setDefaultColorspaces;
        d.begin_layer = beginLayer;
        d.end_layer = endLayer;
        RunPageForPrint(ctx, page, &d, ctm, cookie);
        fz_close_device(ctx, &d);
        fz_close_device(ctx, writer);
    }
    fz_always(ctx) {
        if (brushes) {
            if (brushes->tile || brushes->mask) {
                fz_drop_device(ctx, brushes->target);
                fz_drop_display_list(ctx, brushes->tile);
                fz_drop_display_list(ctx, brushes->mask);
            }
            fz_drop_colorspace(ctx, brushes->maskColourSpace);
            fz_drop_device(ctx, &brushes->super);
        }
        fz_drop_device(ctx, writer);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}
