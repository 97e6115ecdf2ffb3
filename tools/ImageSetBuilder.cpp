// ondalis_isbuild: builds an image set from SVG artwork, and shows a built
// set as a PNG contact sheet.
//
//   ondalis_isbuild <manifest.xml> <output.is> [--depfile <file>]
//   ondalis_isbuild --sheet <set.is or font.fnt> <output.png>
//
// The manifest (resources/README.md, "Image sets") names the ranges and the
// images of one set; each image has one or two layers, each drawn from an SVG
// file (or one element of it) with librsvg and cairo, in layout units at 2
// pixels per unit (the stored scale 2.0). Channels 1: coverage (the alpha);
// 2: value (grey level of the un-premultiplied colour, white = 255) and
// alpha; 4: blue, green, red and alpha, un-premultiplied. A series makes
// consecutive images from one source, each frame rotated about a point and
// moved by an amount that run evenly from a first to a last value. The set
// is written with CImageSet::write.
//
// Errors name the manifest line and say what is wrong; a failed run writes
// nothing (the output goes through a temporary file and a rename).

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ContentToolSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/COwnedPtr.h"
#include "Core/CString.h"
#include "Other/CFont.h"
#include "Other/CImageSet.h"

using contenttool::Failure;

namespace {

// Pixels per layout unit. toPixels multiplies every manifest length by it, render scales cairo by
// it, and it is handed to each layer as its scale: 1.5 units become 3 pixels.
constexpr double kScale = 2.0;
// Used only to turn the manifest's rotation in degrees into the radians cairo_rotate takes.
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Manifest
// ---------------------------------------------------------------------------

// A layer as the manifest gives it; lengths in layout units.
struct LayerSource {
    // Manifest line of the <layer>, used in every error reported while this layer is read or
    // drawn.
    int line = 0;
    std::string file;     // resolved against the manifest's folder
    std::string element;  // "" for the whole document
    bool hasRect = false;
    // x, y, width and height of the drawn area in SVG units; read only when hasRect is set,
    // otherwise render draws the whole canvas.
    double rect[4] = {0, 0, 0, 0};
    int channels = 2;
    // Colour index 0 to 255, checked in readLayers and passed as the first argument of
    // initFromPixels.
    int colorIndex = 0;
    // origin and extra are each an x and y pair in units; render converts them to whole pixels and
    // passes them, in that order, to initFromPixels.
    double origin[2] = {0, 0};
    double extra[2] = {0, 0};
    // h + 4 v, with h and v each 0, 1 or 2, as readLayers checks.
    int alignFlags = 0;
    int fillValue = -1;  // -1: derived from the pixels
    // Transform: rotation in degrees about a point, then a move; a series
    // runs each from its first to its last value.
    double rotate[2] = {0, 0};
    // Pivot of the rotation, in SVG units.
    double about[2] = {0, 0};
    // First x and y, then last x and y. For a plain image readLayers copies the first pair into
    // the last, so the interpolation in render yields a constant move.
    double translate[4] = {0, 0, 0, 0};
};

// One image of the set. Every image of a series holds its own copy of the series' layers and
// differs only in id and frame.
struct ImageSpec {
    int line = 0;
    std::int32_t id = 0;
    std::vector<LayerSource> layers;
    // frame runs 0 to frames - 1; render turns it into the interpolation fraction t.
    int frame = 0, frames = 1;  // position in its series
};

struct RangeSpec {
    std::string name;
    // Inclusive bounds; readRange keeps 0 <= first <= last <= CImageSet::kMaxImageId.
    std::int32_t first = 0, last = 0;
};

// path must be set before read(). read() fills ranges and images in document order, and the
// Renderer reuses lineOf and fail for its own errors, so the manifest must outlive it.
class Manifest {
public:
    std::string path;
    std::vector<RangeSpec> ranges;
    std::vector<ImageSpec> images;

    // Parses the whole manifest, stopping at the first problem. On failure, failure names the
    // path, line and reason, and ranges and images may be partly filled.
    bool read(Failure& failure) {
        std::string reason;
        if (!contenttool::readFile(path, mText, reason)) return fail(failure, 0, "cannot read the manifest: " + reason);
        const pugi::xml_parse_result parsed =
            mDocument.load_buffer(mText.data(), mText.size(), pugi::parse_default, pugi::encoding_utf8);
        // pugixml reports an error as a byte offset, which lineOf turns into a manifest line.
        if (!parsed) return fail(failure, contenttool::lineOf(mText, parsed.offset), parsed.description());
        const pugi::xml_node root = mDocument.document_element();
        if (std::strcmp(root.name(), "imageset") != 0)
            return fail(failure, lineOf(root), "the root element must be <imageset>");
        // The empty allowed list means any attribute on <imageset> is an error.
        if (!checkAttributes(root, {}, failure)) return false;
        for (pugi::xml_node node = root.first_child(); node; node = node.next_sibling()) {
            // Text, comments and processing instructions between elements are skipped, not
            // rejected.
            if (node.type() != pugi::node_element) continue;
            const std::string name = node.name();
            bool ok;
            if (name == "range") ok = readRange(node, failure);
            else if (name == "image") ok = readImage(node, failure);
            else if (name == "series") ok = readSeries(node, failure);
            else ok = fail(failure, lineOf(node), "unknown element <" + name + "> (expected range, image or series)");
            if (!ok) return false;
        }
        // A manifest with ranges but no image is still refused.
        if (images.empty()) return fail(failure, lineOf(root), "the set has no image");
        return true;
    }

    // offset_debug is the node's offset into the parsed text; mText is kept for that reason.
    int lineOf(const pugi::xml_node& node) const { return contenttool::lineOf(mText, node.offset_debug()); }

    // Always returns false, so callers can write return fail(...) on any error path.
    bool fail(Failure& failure, int line, const std::string& message) const {
        failure = Failure{path, line, message};
        return false;
    }

private:
    // Only the first unknown attribute is reported. Matching is exact and case-sensitive.
    bool checkAttributes(const pugi::xml_node& node, std::initializer_list<const char*> allowed,
                         Failure& failure) const {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            bool known = false;
            for (const char* name : allowed) known = known || std::strcmp(a.name(), name) == 0;
            if (!known)
                return fail(failure, lineOf(node),
                            "<" + std::string(node.name()) + "> has no attribute '" + a.name() + "'");
        }
        return true;
    }

    // Numbers of an attribute: exactly count of them (a missing attribute
    // keeps out).
    bool numbers(const pugi::xml_node& node, const char* name, double* out, int count, Failure& failure) const {
        // A missing attribute returns true and leaves out as it was, so the field keeps its
        // default. Blanks, tabs, newlines and commas all separate numbers: "1, 2" and "1 2" both
        // give two. A third number for a count of 2, text strtod cannot read, or an infinite or
        // NaN value sets n to -1 and fails. out may be partly written when that happens.
        const pugi::xml_attribute a = node.attribute(name);
        if (!a) return true;
        const char* p = a.value();
        int n = 0;
        while (true) {
            while (*p == ' ' || *p == '\t' || *p == '\n' || *p == ',') ++p;
            if (!*p) break;
            char* end = nullptr;
            const double v = std::strtod(p, &end);
            // n == count catches one number too many before it would be written past out.
            if (end == p || !std::isfinite(v) || n == count) {
                n = -1;
                break;
            }
            out[n++] = v;
            p = end;
        }
        if (n != count)
            return fail(failure, lineOf(node),
                        std::string("'") + name + "' must be " + std::to_string(count) + " number" +
                            (count > 1 ? "s" : "") + ", not '" + a.value() + "'");
        return true;
    }

    bool integer(const pugi::xml_node& node, const char* name, long long& out, bool required,
                 Failure& failure) const {
        // strtoll skips leading blanks. The whole value must be consumed, so a trailing blank ("12
        // ") fails, and overflow is caught through errno (ERANGE). A missing attribute that is not
        // required leaves out untouched.
        const pugi::xml_attribute a = node.attribute(name);
        if (!a) {
            if (required)
                return fail(failure, lineOf(node),
                            "<" + std::string(node.name()) + "> needs the attribute '" + name + "'");
            return true;
        }
        char* end = nullptr;
        // Cleared first so a stale errno from earlier calls is not taken as an overflow.
        errno = 0;
        const long long v = std::strtoll(a.value(), &end, 10);
        if (end == a.value() || *end || errno)
            return fail(failure, lineOf(node),
                        std::string("'") + name + "' must be a whole number, not '" + a.value() + "'");
        out = v;
        return true;
    }

    // Checks the id's range, then whether any earlier image or series frame already used it. The
    // first use's line is recorded, so a later duplicate can point back to it.
    bool imageId(const pugi::xml_node& node, long long id, Failure& failure) {
        if (id < 0 || id > CImageSet::kMaxImageId)
            return fail(failure, lineOf(node),
                        "image id " + std::to_string(id) + " is outside 0 to " +
                            std::to_string(CImageSet::kMaxImageId));
        const auto found = mIdLines.find(id);
        if (found != mIdLines.end())
            return fail(failure, lineOf(node),
                        "image id " + std::to_string(id) + " is given twice (first on line " +
                            std::to_string(found->second) + ")");
        mIdLines[id] = lineOf(node);
        return true;
    }

    bool readRange(const pugi::xml_node& node, Failure& failure) {
        if (!checkAttributes(node, {"name", "first", "last"}, failure)) return false;
        RangeSpec range;
        range.name = node.attribute("name").value();
        long long first = 0, last = 0;
        // The value is read before this check because a missing attribute reads as "", but the
        // attribute must still be present; name="" is accepted.
        if (!node.attribute("name"))
            return fail(failure, lineOf(node), "<range> needs the attribute 'name' (empty for the default range)");
        if (!integer(node, "first", first, true, failure) || !integer(node, "last", last, true, failure))
            return false;
        // A first above kMaxImageId is caught by the next check, since last is already at most
        // kMaxImageId and so below first.
        if (first < 0 || last > CImageSet::kMaxImageId)
            return fail(failure, lineOf(node),
                        "range '" + range.name + "' must lie within the ids 0 to " +
                            std::to_string(CImageSet::kMaxImageId));
        if (first > last)
            return fail(failure, lineOf(node),
                        "range '" + range.name + "' has its first id " + std::to_string(first) +
                            " above its last id " + std::to_string(last));
        // Names must be unique, the empty name included; ids may overlap between ranges.
        for (const RangeSpec& other : ranges)
            if (other.name == range.name)
                return fail(failure, lineOf(node), "range '" + range.name + "' is given twice");
        range.first = std::int32_t(first);
        range.last = std::int32_t(last);
        ranges.push_back(range);
        return true;
    }

    // Reads the <layer> children of an <image> or <series>. With series set, rotate takes two
    // values and translate four (first and last); otherwise one and two.
    bool readLayers(const pugi::xml_node& parent, bool series, std::vector<LayerSource>& out, Failure& failure) {
        for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
            if (node.type() != pugi::node_element) continue;
            if (std::strcmp(node.name(), "layer") != 0)
                return fail(failure, lineOf(node),
                            "unknown element <" + std::string(node.name()) + "> (expected layer)");
            if (!checkAttributes(node,
                                 {"file", "element", "rect", "channels", "color", "origin", "extra", "align", "fill",
                                  "rotate", "about", "translate"},
                                 failure))
                return false;
            LayerSource layer;
            layer.line = lineOf(node);
            // An attribute that is present but empty counts as missing.
            if (!node.attribute("file") || !*node.attribute("file").value())
                return fail(failure, layer.line, "<layer> needs the attribute 'file'");
            layer.file = contenttool::resolve(contenttool::folderOf(path), node.attribute("file").value());
            layer.element = node.attribute("element").value();
            // The flag comes from the attribute's presence; numbers() below then checks it holds
            // exactly four values.
            layer.hasRect = bool(node.attribute("rect"));
            // Defaults for the optional integers. integer() leaves them unchanged when an
            // attribute is absent.
            long long channels = 2, color = 0, align = 0;
            if (!numbers(node, "rect", layer.rect, 4, failure) || !integer(node, "channels", channels, false, failure) ||
                !integer(node, "color", color, false, failure) || !numbers(node, "origin", layer.origin, 2, failure) ||
                !numbers(node, "extra", layer.extra, 2, failure) || !integer(node, "align", align, false, failure) ||
                !numbers(node, "about", layer.about, 2, failure))
                return false;
            if (series) {
                if (!numbers(node, "rotate", layer.rotate, 2, failure) ||
                    !numbers(node, "translate", layer.translate, 4, failure))
                    return false;
            } else {
                if (!numbers(node, "rotate", layer.rotate, 1, failure) ||
                    !numbers(node, "translate", layer.translate, 2, failure))
                    return false;
                // A single image gets equal first and last values, so t has no effect in render.
                layer.rotate[1] = layer.rotate[0];
                layer.translate[2] = layer.translate[0];
                layer.translate[3] = layer.translate[1];
            }
            if (channels != 1 && channels != 2 && channels != 4)
                return fail(failure, layer.line, "channels must be 1, 2 or 4, not " + std::to_string(channels));
            if (color < 0 || color > 255)
                return fail(failure, layer.line, "color must be a colour index from 0 to 255");
            // The low two bits are h and the next two v. 6 (h 2, v 1) is accepted; 3 (h 3), 12 (v
            // 3) and anything above 15 are refused.
            if (align < 0 || align > 15 || (align & 3) == 3 || (align >> 2) == 3)
                return fail(failure, layer.line,
                            "align must be h + 4 v with h and v each 0, 1 or 2, not " + std::to_string(align));
            const pugi::xml_attribute fill = node.attribute("fill");
            // A missing fill or "auto" leaves fillValue at -1.
            if (fill && std::strcmp(fill.value(), "auto") != 0) {
                long long value = 0;
                // The attribute is known to be present here, so required is irrelevant; integer()
                // only parses it.
                if (!integer(node, "fill", value, false, failure)) return false;
                if (value < 0 || value > 255)
                    return fail(failure, layer.line, "fill must be 'auto' or a ramp entry from 0 to 255");
                layer.fillValue = int(value);
            }
            // Zero is allowed; render then draws nothing and stores an empty layer.
            if (layer.hasRect && (layer.rect[2] < 0 || layer.rect[3] < 0))
                return fail(failure, layer.line, "rect must have a width and height of at least 0");
            layer.channels = int(channels);
            layer.colorIndex = int(color);
            layer.alignFlags = int(align);
            out.push_back(layer);
        }
        // The layer count is checked only after all layers parse, so a bad third layer reports its
        // own error first.
        if (out.empty()) return fail(failure, lineOf(parent), "<" + std::string(parent.name()) + "> has no layer");
        if (out.size() > 2)
            return fail(failure, lineOf(parent), "an image has one or two layers, not " + std::to_string(out.size()));
        return true;
    }

    bool readImage(const pugi::xml_node& node, Failure& failure) {
        if (!checkAttributes(node, {"id"}, failure)) return false;
        long long id = 0;
        // The id is checked and recorded before the layers, so a duplicate id is reported even
        // when the layers are also wrong.
        if (!integer(node, "id", id, true, failure) || !imageId(node, id, failure)) return false;
        ImageSpec image;
        image.line = lineOf(node);
        image.id = std::int32_t(id);
        if (!readLayers(node, false, image.layers, failure)) return false;
        images.push_back(image);
        return true;
    }

    bool readSeries(const pugi::xml_node& node, Failure& failure) {
        if (!checkAttributes(node, {"first", "count"}, failure)) return false;
        long long first = 0, count = 0;
        if (!integer(node, "first", first, true, failure) || !integer(node, "count", count, true, failure))
            return false;
        // The upper bound keeps the loop and the int casts of i and count in range. Ids running
        // past kMaxImageId are then caught by imageId at the first such id.
        if (count < 1 || count > CImageSet::kMaxImageId + 1)
            return fail(failure, lineOf(node), "a series has a count of at least 1, not " + std::to_string(count));
        std::vector<LayerSource> layers;
        if (!readLayers(node, true, layers, failure)) return false;
        // Example: first 10, count 3 gives ids 10, 11 and 12 as frames 0, 1 and 2 of 3, all
        // reporting the <series> line.
        for (long long i = 0; i < count; ++i) {
            if (!imageId(node, first + i, failure)) return false;
            ImageSpec image;
            image.line = lineOf(node);
            image.id = std::int32_t(first + i);
            image.layers = layers;
            image.frame = int(i);
            image.frames = int(count);
            images.push_back(image);
        }
        return true;
    }

    // The manifest text, kept after parsing because lineOf maps node offsets into it.
    std::string mText;
    pugi::xml_document mDocument;
    // Each image id mapped to the line that first gave it.
    std::map<long long, int> mIdLines;
};

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

// A length in layout units as whole pixels at the stored scale.
bool toPixels(double units, int& out) {
    // Rounds to the nearest pixel and accepts only lengths within 1e-6 of a whole pixel and at
    // most 32767 in size. 1.5 units gives 3; 1.25 units gives 2.5 pixels, which lround takes to 3,
    // and the 0.5 difference fails. Negative lengths are allowed.
    const double pixels = units * kScale;
    out = int(std::lround(pixels));
    return std::fabs(pixels - double(out)) < 1e-6 && std::fabs(pixels) <= 32767.0;
}

// %g keeps error messages short: 1.25 prints as "1.25", 2 as "2".
std::string unitsText(double units) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", units);
    return text;
}

// Draws layer sources into CImageLayer objects. Each SVG file is opened once and its handle is
// cached by resolved path, so series frames and shared files reuse it; the destructor releases
// every cached handle.
class Renderer {
public:
    explicit Renderer(const Manifest& manifest) : mManifest(manifest) {}
    ~Renderer() {
        for (auto& entry : mDocuments) g_object_unref(entry.second.handle);
    }

    // The layer of one frame of a layer source.
    bool render(const LayerSource& layerSource, int frame, int frames, CImageLayer& layer, Failure& failure) {
        // Opens (or reuses) the document, checks the element, converts the drawn area and geometry
        // to whole pixels, draws one frame with cairo, converts the pixels to the layer's channels
        // and stores them in layer.
        Document* document = nullptr;
        if (!open(layerSource, document, failure)) return false;
        // librsvg names an element by its id with a leading '#'.
        const std::string id = "#" + layerSource.element;
        if (!layerSource.element.empty() && !rsvg_handle_has_sub(document->handle, id.c_str()))
            return mManifest.fail(failure, layerSource.line,
                                  "'" + layerSource.file + "' has no element with the id '" + layerSource.element + "'");

        // Without a rect the area is the whole canvas from (0, 0).
        double area[4] = {0, 0, document->width, document->height};
        if (layerSource.hasRect) std::copy(layerSource.rect, layerSource.rect + 4, area);
        int width = 0, height = 0, geometry[4];
        const double lengths[4] = {layerSource.origin[0], layerSource.origin[1], layerSource.extra[0], layerSource.extra[1]};
        // Example: a 10.5 x 8 unit area gives 21 x 16 pixels; 10.25 units fails.
        if (!toPixels(area[2], width) || !toPixels(area[3], height))
            return mManifest.fail(failure, layerSource.line,
                                  "the drawn area of " + unitsText(area[2]) + " x " + unitsText(area[3]) +
                                      " units is not a whole number of pixels (use multiples of 0.5 units)");
        for (int i = 0; i < 4; ++i)
            if (!toPixels(lengths[i], geometry[i]))
                return mManifest.fail(failure, layerSource.line,
                                      std::string(i < 2 ? "origin" : "extra") + " " + unitsText(lengths[i]) +
                                          " is not a whole number of pixels (use multiples of 0.5 units)");

        // Zero-filled and sized width x height x channels; an empty area leaves it empty and skips
        // drawing, but still yields a stored layer.
        std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(layerSource.channels));
        if (width > 0 && height > 0) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* cr = cairo_create(surface);
            // t runs from 0 at the first frame to 1 at the last. With 5 frames, frame 2 gives 0.5,
            // so a rotate of 0 to 90 draws at 45 degrees; a single frame uses t = 0.
            const double t = frames > 1 ? double(frame) / double(frames - 1) : 0.0;
            const double angle = layerSource.rotate[0] + (layerSource.rotate[1] - layerSource.rotate[0]) * t;
            // cairo applies the last transform to points first. A point is rotated about `about`,
            // moved by the translation, shifted so the area's top-left lands at pixel (0, 0), then
            // scaled to pixels.
            cairo_scale(cr, kScale, kScale);
            cairo_translate(cr, -area[0], -area[1]);
            cairo_translate(cr, layerSource.translate[0] + (layerSource.translate[2] - layerSource.translate[0]) * t,
                            layerSource.translate[1] + (layerSource.translate[3] - layerSource.translate[1]) * t);
            cairo_translate(cr, layerSource.about[0], layerSource.about[1]);
            cairo_rotate(cr, angle * kPi / 180.0);
            cairo_translate(cr, -layerSource.about[0], -layerSource.about[1]);
            // The viewport is the canvas size in units, so SVG units map one to one onto the user
            // space set up above.
            const RsvgRectangle viewport{0.0, 0.0, document->width, document->height};
            GError* error = nullptr;
            const gboolean drawn =
                layerSource.element.empty()
                    ? rsvg_handle_render_document(document->handle, cr, &viewport, &error)
                    : rsvg_handle_render_layer(document->handle, cr, id.c_str(), &viewport, &error);
            // The context is destroyed and the surface flushed before convert reads the surface's
            // memory.
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            if (drawn) convert(surface, layerSource.channels, pixels.data());
            cairo_surface_destroy(surface);
            // The surface is already destroyed here, so the failure path leaks nothing of cairo.
            if (!drawn) {
                // The message is copied before the GError is freed.
                const std::string reason = error ? error->message : "unknown reason";
                if (error) g_error_free(error);
                return mManifest.fail(failure, layerSource.line, "'" + layerSource.file + "' cannot be drawn: " + reason);
            }
        }
        // The bits per pixel passed are channels x 8, matching the 8-bit samples convert writes.
        layer.initFromPixels(layerSource.colorIndex, width, height, geometry[0], geometry[1], geometry[2], geometry[3],
                             layerSource.alignFlags, layerSource.channels, layerSource.fillValue, pixels.data(), layerSource.channels * 8, kScale,
                             0.0);
        layer.pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
        return true;
    }

    // Every SVG file read, for the dependency file.
    std::vector<std::string> files() const {
        // The map keeps paths sorted and unique, and it holds only files that opened, which is
        // every file drawn when the build succeeds.
        std::vector<std::string> out;
        for (const auto& entry : mDocuments) out.push_back(entry.first);
        return out;
    }

private:
    struct Document {
        RsvgHandle* handle = nullptr;
        // From the intrinsic size in pixels, or failing that the viewBox's width and height.
        double width = 0, height = 0;  // the canvas in units
    };

    // The file is read first only to get a readable error message; librsvg then opens it by path
    // on its own.
    bool open(const LayerSource& layerSource, Document*& out, Failure& failure) {
        const auto found = mDocuments.find(layerSource.file);
        if (found != mDocuments.end()) {
            out = &found->second;
            return true;
        }
        std::string bytes, reason;
        if (!contenttool::readFile(layerSource.file, bytes, reason))
            return mManifest.fail(failure, layerSource.line, "cannot read '" + layerSource.file + "': " + reason);
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_file(layerSource.file.c_str(), &error);
        if (!handle) {
            const std::string message = error ? error->message : "unknown reason";
            if (error) g_error_free(error);
            return mManifest.fail(failure, layerSource.line, "'" + layerSource.file + "' is not a readable SVG file: " + message);
        }
        Document document;
        document.handle = handle;
        // When librsvg cannot give a size in pixels (for example without usable width and height),
        // the viewBox size is used; with neither, the handle is released and the layer fails.
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &document.width, &document.height)) {
            gboolean hasWidth, hasHeight, hasViewBox;
            RsvgLength w, h;
            RsvgRectangle box;
            rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
            if (!hasViewBox) {
                g_object_unref(handle);
                return mManifest.fail(failure, layerSource.line,
                                      "'" + layerSource.file + "' gives no canvas size (set width and height, or a "
                                      "viewBox, on its <svg>)");
            }
            document.width = box.width;
            document.height = box.height;
        }
        // std::map keeps element addresses stable as entries are added, so the returned pointer
        // stays valid for the Renderer's life.
        out = &(mDocuments[layerSource.file] = document);
        return true;
    }

    // Cairo's premultiplied native-endian ARGB into the layer's channels.
    static void convert(cairo_surface_t* surface, int channels, std::uint8_t* out) {
        // Expects an ARGB32 surface. Rows are addressed by the stride because cairo may pad each
        // row beyond width x 4 bytes.
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = row[x];
                // As a native-endian 32-bit word, alpha is the top byte, followed by red, green
                // and blue.
                const std::uint32_t a = p >> 24;
                std::uint32_t c[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};  // red, green, blue
                // Un-premultiplies with rounding and clamps to 255. A premultiplied 64 at alpha
                // 128 gives (16320 + 64) / 128 = 128; alpha 0 gives 0.
                for (std::uint32_t& v : c) v = a ? std::min<std::uint32_t>(255, (v * 255 + a / 2) / a) : 0;
                // The grey value uses the 0.299 / 0.587 / 0.114 luma weights with rounding; pure
                // red 255 gives (76245 + 500) / 1000 = 76. Four channels are written blue, green,
                // red, alpha.
                if (channels == 1) {
                    *out++ = std::uint8_t(a);
                } else if (channels == 2) {
                    *out++ = std::uint8_t((299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000);
                    *out++ = std::uint8_t(a);
                } else {
                    *out++ = std::uint8_t(c[2]);
                    *out++ = std::uint8_t(c[1]);
                    *out++ = std::uint8_t(c[0]);
                    *out++ = std::uint8_t(a);
                }
            }
        }
    }

    // Used only for error reporting through fail().
    const Manifest& mManifest;
    std::map<std::string, Document> mDocuments;
};

// Reads the manifest, copies its ranges into the set, renders every image's layers in manifest
// order, saves the set to bytes, writes them through an OutputSet, then writes the depfile.
// Returns the status from contenttool::report on any failure, 0 on success.
int build(const std::string& manifestPath, const std::string& outputPath, const std::string& depfile) {
    Manifest manifest;
    manifest.path = manifestPath;
    Failure failure;
    if (!manifest.read(failure)) return contenttool::report(failure);

    COwnedPtr<CImageSet> set(new CImageSet);
    for (const RangeSpec& range : manifest.ranges) {
        // operator[] creates the range under its UTF-8 name; names are unique, so nothing is
        // overwritten.
        CImageRange& stored = set->ranges[CString::fromUtf8(range.name.c_str())];
        stored.first = range.first;
        stored.last = range.last;
    }
    Renderer renderer(manifest);
    // Despite the name, each element is an ImageSpec: one image, with its frame within any series.
    for (const ImageSpec& layerSource : manifest.images) {
        COwnedPtr<CImage> image(new CImage);
        // The layer is added to the image before it is drawn into; the first failing layer ends
        // the whole build.
        for (const LayerSource& layer : layerSource.layers)
            if (!renderer.render(layer, layerSource.frame, layerSource.frames, *image->layers.addNew(), failure))
                return contenttool::report(failure);
        // The image is released from its owning pointer and handed to setImage under its manifest
        // id.
        set->setImage(layerSource.id, image.release());
    }

    CByteBuffer bytes;
    // saveToBuffer returns an error object on failure, whose message takeMessage extracts.
    if (CError* error = set->saveToBuffer(bytes))
        return contenttool::report(Failure{outputPath, 0, contenttool::takeMessage(error)});
    contenttool::OutputSet output;
    if (!output.add(outputPath, bytes, failure) || !output.commit(failure)) return contenttool::report(failure);
    if (!depfile.empty()) {
        std::vector<std::string> inputs{manifestPath};
        for (const std::string& file : renderer.files()) inputs.push_back(file);
        // The depfile lists the manifest and every SVG read. If it cannot be written, the output
        // committed just before is removed, so the build does not look up to date.
        if (!contenttool::writeDepfile(depfile, {outputPath}, inputs, failure)) {
            std::remove(outputPath.c_str());
            return contenttool::report(failure);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Contact sheet
// ---------------------------------------------------------------------------

constexpr int kSheetColumns = 12;
// Pixels between cells and around the sheet's edge.
constexpr int kSheetGap = 4;

// Composites the raw layers of the image at (x, y) (its reference point) over
// the sheet's RGB pixels: coverage in white, values in grey, colours as they
// are.
void drawImage(const CImage& image, std::vector<std::uint8_t>& rgb, int sheetWidth, int x, int y) {
    // Layers are drawn in order, each later one over the earlier ones, at the reference point (x,
    // y) offset by the layer's origin. Bytes are read row by row, channels at a time. The blend
    // uses straight alpha with rounding: white at alpha 128 over 0x70 gives (32640 + 14224 + 127)
    // / 255 = 184. Positions rely on sheet's cell bounds.
    for (const CImageLayer* layer : image.layers) {
        const std::uint8_t* p = layer->blockData();
        for (int row = 0; row < layer->height; ++row)
            for (int col = 0; col < layer->width; ++col, p += layer->channels) {
                std::uint8_t colour[3], alpha;
                if (layer->channels == 1) {
                    colour[0] = colour[1] = colour[2] = 255;
                    alpha = p[0];
                } else if (layer->channels == 2) {
                    colour[0] = colour[1] = colour[2] = p[0];
                    alpha = p[1];
                } else {
                    // Stored blue, green, red; swapped into the sheet's RGB order.
                    colour[0] = p[2];
                    colour[1] = p[1];
                    colour[2] = p[0];
                    alpha = p[3];
                }
                std::uint8_t* d = rgb.data() + (std::size_t(y + layer->originY + row) * std::size_t(sheetWidth) +
                                                std::size_t(x + layer->originX + col)) * 3;
                for (int i = 0; i < 3; ++i) d[i] = std::uint8_t((colour[i] * alpha + d[i] * (255 - alpha) + 127) / 255);
            }
    }
}

// Encodes tightly packed 8-bit RGB rows to PNG in memory, then writes the bytes through an
// OutputSet.
bool writePng(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height,
              Failure& failure) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer, libpng's simplified API only computes the size the encoded PNG needs.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        failure = Failure{path, 0, std::string("cannot encode the sheet: ") + image.message};
        return false;
    }
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) {
        failure = Failure{path, 0, std::string("cannot encode the sheet: ") + image.message};
        return false;
    }
    contenttool::OutputSet output;
    return output.add(path, bytes.data(), size, failure) && output.commit(failure);
}

int sheet(const std::string& setPath, const std::string& outputPath) {
    // An image set, or a font (the glyphs' set with metrics).
    COwnedPtr<CImageSet> set(new CImageSet);
    // A file that does not load as an image set is tried as a font. If both fail, the set's error
    // is reported and the font's discarded.
    if (CError* error = set->load(CString::fromUtf8(setPath.c_str()))) {
        set.reset(new CFont);
        if (CError* fontError = set->load(CString::fromUtf8(setPath.c_str()))) {
            CError::destroy(fontError);
            return contenttool::report(Failure{setPath, 0, contenttool::takeMessage(error)});
        }
        CError::destroy(error);
    }
    // One cell size for all: the union of every image's layer boxes around
    // the reference point.
    int left = 0, top = 0, right = 1, bottom = 1;
    // Ids of the non-empty images, in increasing order; their position in this list decides their
    // cell.
    std::vector<std::int32_t> ids;
    for (std::int32_t id = 0; id < set->images.count(); ++id) {
        const CImage* image = set->images.at(id);
        if (!image) continue;
        for (const CImageLayer* layer : image->layers) {
            // drawImage reads raw pixel bytes, so a set with any coded layer is refused as a
            // whole.
            if (layer->encoded)
                return contenttool::report(
                    Failure{setPath, 0, "image " + std::to_string(id) + " has a coded layer; only raw ones are shown"});
            // The box starts at (0, 0)-(1, 1), so it always holds the reference point and a cell
            // is at least 1 x 1 pixels.
            left = std::min(left, layer->originX);
            top = std::min(top, layer->originY);
            right = std::max(right, layer->originX + layer->width);
            bottom = std::max(bottom, layer->originY + layer->height);
        }
        ids.push_back(id);
    }
    // Example: layer boxes spanning x -10 to 20 and y -5 to 15 give cells of 34 x 24 pixels with
    // the gap.
    const int cellWidth = right - left + kSheetGap, cellHeight = bottom - top + kSheetGap;
    // Up to 12 columns, and at least 1 even for a set with no image. 25 images give 12 columns and
    // 3 rows.
    const int columns = std::max(1, std::min(kSheetColumns, int(ids.size())));
    const int rows = std::max(1, int((ids.size() + std::size_t(columns) - 1) / std::size_t(columns)));
    // Each cell carries its gap on the right and below; the extra gap is the sheet's left and top
    // border.
    const int width = columns * cellWidth + kSheetGap, height = rows * cellHeight + kSheetGap;
    // A mid-grey chequerboard shows what is transparent, and both light and
    // dark art.
    std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
    // Squares of 8 x 8 pixels, alternating the greys 0x70 and 0x88.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memset(rgb.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3,
                        ((x / 8 + y / 8) & 1) ? 0x70 : 0x88, 3);
    // The printed cell size leaves out the gap; the reference point sits at (-left, -top) within a
    // cell.
    std::printf("%s: %zu images, cells of %d x %d pixels, %d per row, reference point at (%d, %d) of a cell\n",
                setPath.c_str(), ids.size(), cellWidth - kSheetGap, cellHeight - kSheetGap, columns, -left, -top);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Subtracting left puts the union box's left edge at the cell's start, and so the
        // reference point lands -left pixels into it.
        const int x = kSheetGap + int(i % std::size_t(columns)) * cellWidth - left;
        const int y = kSheetGap + int(i / std::size_t(columns)) * cellHeight - top;
        drawImage(*set->images.at(ids[i]), rgb, width, x, y);
        std::printf("  row %zu, column %zu: image %d\n", i / std::size_t(columns), i % std::size_t(columns), ids[i]);
    }
    Failure failure;
    if (!writePng(outputPath, rgb, width, height, failure)) return contenttool::report(failure);
    return 0;
}

// Exit status 2 marks a usage error, apart from the 1 that report is used for.
int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s <manifest.xml> <output.is> [--depfile <file>]\n"
                 "       %s --sheet <set.is or font.fnt> <output.png>\n",
                 program, program);
    return 2;
}

}  // namespace

// Dispatches on the argument count: four with --sheet first for a contact sheet, three for a plain
// build, five with --depfile third for a build with a depfile. Anything else prints the usage.
int main(int argc, char** argv) {
    contenttool::startFramework();
    if (argc == 4 && std::strcmp(argv[1], "--sheet") == 0) return sheet(argv[2], argv[3]);
    if (argc == 3) return build(argv[1], argv[2], "");
    if (argc == 5 && std::strcmp(argv[3], "--depfile") == 0) return build(argv[1], argv[2], argv[4]);
    return usage(argv[0]);
}
