#include "engine/render/pdf_brushes.h"

#include "engine/render/print_usage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

// The shading as a PDF shading, or null for one we leave to the device: an axial or radial shading
// through its sampled function, opaque, in grey or RGB.
pdf_obj* shadingFor(fz_context* ctx, pdf_document* job, fz_shade* shade) {
    if ((shade->type != FZ_LINEAR && shade->type != FZ_RADIAL) || !shade->use_function)
        return nullptr;
    const bool rgb = fz_colorspace_is_rgb(ctx, shade->colorspace);
    if (!rgb && !fz_colorspace_is_gray(ctx, shade->colorspace))
        return nullptr;
    const int n = rgb ? 3 : 1;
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
        samples = fz_new_buffer(ctx, 256 * n * 2);
        for (const auto& sample : shade->function)
            for (int c = 0; c < n; ++c) {
                const int value = int(std::lround(std::clamp(sample[c], 0.0f, 1.0f) * 65535));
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
            pdf_array_push_int(ctx, size, 256);
            pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerSample), 16);
            function = pdf_add_stream(ctx, job, samples, dict, 0);
        }
        fz_always(ctx) {
            pdf_drop_obj(ctx, dict);
        }
        fz_catch(ctx) {
            fz_rethrow(ctx);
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

void fillShade(fz_context* ctx, fz_device* device, fz_shade* shade, fz_matrix ctm, float alpha,
               fz_color_params params) {
    BrushDevice& page = *BrushDevice::of(device);
    pdf_obj* shading = page.ownsContent() ? shadingFor(ctx, page.job, shade) : nullptr;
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
        fz_append_printf(ctx, page.contents, "q /%s gs %g %g %g %g %g %g cm /%s sh Q\n",
                         opacityState(ctx, page, alpha), m.a, m.b, m.c, m.d, m.e, m.f, name);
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

// The writer draws a tile once, not once per copy: the tile is recorded here instead, and drawn once per
// copy when it ends.
int beginTile(fz_context* ctx, fz_device* device, fz_rect area, fz_rect view, float xstep, float ystep,
              fz_matrix ctm, int id) {
    BrushDevice& page = *BrushDevice::of(device);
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
void beginMask(fz_context* ctx, fz_device* d, fz_rect area, int luminosity, fz_colorspace* cs,
               const float* bc, fz_color_params cp) {
    ++BrushDevice::of(d)->nested;
    fz_begin_mask(ctx, BrushDevice::of(d)->target, area, luminosity, cs, bc, cp);
}
void endMask(fz_context* ctx, fz_device* d) {
    --BrushDevice::of(d)->nested;
    fz_end_mask(ctx, BrushDevice::of(d)->target);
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
            if (brushes->tile) {
                fz_drop_device(ctx, brushes->target);
                fz_drop_display_list(ctx, brushes->tile);
            }
            fz_drop_device(ctx, &brushes->super);
        }
        fz_drop_device(ctx, writer);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}
