// The 2D renderer: hardware images and their textures, the cached OpenGL state and the triangle batch.
// Everything runs on the window thread inside the event loop, with the window's OpenGL context current.
#include "display/renderer.h"

#include "core/flags.h"
#include "core/message_boxes.h"
#include "surfaces/handle_list.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zantrel {

// Draws textured rectangles by queueing them as triangles and touching OpenGL only when a setting
// differs or the batch is flushed. draw_image_quad passes through setters that compare the wanted
// value with the cached one and flush before a change, because queued triangles must be drawn
// under the settings they were queued for. Vertices are queued in window pixels, already mapped.
// Textures are made at creation or at the first bind, and their filter settings are cached in the
// image record. The last quads stay queued until flush_triangles is called.
static_assert(sizeof(hardware_image) <= 72, "hardware images live in a list of 72-byte records");

namespace {

//----------------------------------------------------------------------------------------------------
// Cached OpenGL state and the triangle batch
//----------------------------------------------------------------------------------------------------
// Cached settings; -1 means unknown, so the next setting is issued whatever it is.
struct render_state {
    int32_t destination = -1;
    int32_t render_mode = render_mode_none;
    // Holds a hardware image handle, not an OpenGL texture name.
    int32_t bound_image = -1;
    int32_t blending = -1;
    int32_t depth_mode = -1;
    int32_t culling = -1;
};
render_state state;

// The batch: two floats per vertex in each array.
struct triangle_batch {
    float* vertices = nullptr;
    int32_t vertex_count = 0; // floats in use
    int32_t vertex_capacity = 0;
    float* coordinates = nullptr;
    int32_t coordinate_count = 0;
    int32_t coordinate_capacity = 0;
};
triangle_batch batch;

int32_t window_width = 640;
int32_t window_height = 400;
frame_mapping mapping;
renderer_counters counters{};
std::atomic<int32_t> refused_uploads{0};

handle_list* image_list() {
    if (!hardware_image_list) hardware_image_list = handle_list_new_locked(72);
    return hardware_image_list;
}

//----------------------------------------------------------------------------------------------------
// Textures: upload with fallbacks for picky drivers
//----------------------------------------------------------------------------------------------------
// glGetError after an upload of the given attempt (1 own size, 2 padded, 3 mipmaps), or a made-up
// refusal while a test asks for one.
GLenum upload_error(int32_t attempt) {
    GLenum error = glGetError();
    // A real error wins over a made-up one. Level 1 refuses attempt 1 only, level 2 refuses
    // attempts 1 and 2, and level 3 would make the mipmap attempt fail as well.
    if (error == GL_NO_ERROR && attempt <= refused_uploads.load(std::memory_order_relaxed))
        return GL_OUT_OF_MEMORY;
    return error;
}

// Gives 1024 for 640 and leaves 512 as it is. n must not exceed 1 << 30, the largest power of two
// an int32_t holds.
int32_t next_power_of_two(int32_t n) {
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The image at the top-left of a power-of-two canvas; the column to its right repeats its last column
// and the row below repeats its last row, so that filtering at the edges sees no foreign colour.
uint32_t* padded_copy(const uint32_t* pixels, int32_t width, int32_t height, int32_t tw, int32_t th) {
    // calloc leaves the canvas beyond the repeated column and row as transparent black.
    auto* out = static_cast<uint32_t*>(std::calloc(size_t(tw) * size_t(th), 4));
    if (!out) return nullptr;
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(out + size_t(y) * tw, pixels + size_t(y) * width, size_t(width) * 4);
        if (width < tw) out[size_t(y) * tw + width] = pixels[size_t(y) * width + width - 1];
    }
    if (height < th) {
        // Copies the full canvas row after the loop has filled it, so the corner pixel right of
        // and below the image is repeated too.
        std::memcpy(out + size_t(height) * tw, out + size_t(height - 1) * tw, size_t(tw) * 4);
    }
    return out;
}

// Uploads the pixels into the image's texture with the two fallbacks: padded to powers of two, then
// mipmaps built at the image's own size.
void create_texture(hardware_image& image, const uint32_t* pixels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Discards an error left by earlier calls, which would otherwise be taken for a refusal of
    // this upload.
    glGetError();
    image.texture = name;
    // Counted once per image, however many fallbacks follow.
    ++counters.uploads;
    // GL_BGRA with unsigned bytes matches 0xAARRGGBB words on a little-endian machine, where blue
    // is the lowest byte.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    if (upload_error(1) != GL_NO_ERROR) {
        int32_t tw = next_power_of_two(image.width);
        int32_t th = next_power_of_two(image.height);
        uint32_t* padded = padded_copy(pixels, image.width, image.height, tw, th);
        // Starts as an error so that a failed allocation of the padded copy goes on to the mipmaps
        // just as a refused upload does.
        GLenum error = GL_OUT_OF_MEMORY;
        if (padded) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, padded);
            error = upload_error(2);
            std::free(padded);
        }
        if (error == GL_NO_ERROR) {
            image.storage = texture_kind::padded;
            image.texture_width = tw;
            image.texture_height = th;
        } else {
            image.storage = texture_kind::mipmapped;
            // gluBuild2DMipmaps scales the image to a size the driver takes, so the picture fills
            // the whole texture and coordinates are still divided by the image's own size.
            image.texture_width = image.width;
            image.texture_height = image.height;
            GLint result = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image.width, image.height, GL_BGRA,
                                             GL_UNSIGNED_BYTE, pixels);
            GLenum mipmap_error = upload_error(3);
            if (result != 0 || mipmap_error != GL_NO_ERROR) {
                alert_box("gluBuild2DMipmaps failed");
                alert_number(int32_t(result != 0 ? GLenum(result) : mipmap_error));
            }
        }
    }
    // The bind above went past the cache, so the bound image is marked unknown and the next
    // bind_image binds again.
    state.bound_image = -1;
}

//----------------------------------------------------------------------------------------------------
// OpenGL settings issued only when they change
//----------------------------------------------------------------------------------------------------
void set_blending(int32_t on) {
    if (state.blending == on) return;
    // Flushing has to come before the OpenGL call: the queued triangles were meant for the old
    // setting. The other setters keep the same order.
    flush_triangles();
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    state.blending = on;
    ++counters.state_changes;
}

// Without the depth test, quads cover each other purely in the order they are drawn.
void set_depth_off() {
    if (state.depth_mode == 0) return;
    flush_triangles();
    glDisable(GL_DEPTH_TEST);
    state.depth_mode = 0;
    ++counters.state_changes;
}

// draw_image_quad's triangles come out clockwise on screen, which OpenGL's default front-face rule
// counts as back faces, so culling would remove them.
void set_culling_off() {
    if (state.culling == 0) return;
    flush_triangles();
    glDisable(GL_CULL_FACE);
    state.culling = 0;
    ++counters.state_changes;
}

void set_blend_function() {
    // The separate form adds up destination alpha instead of blending it: alpha 0.5 drawn over 0.5
    // gives 1.0, where the plain function gives 0.25 + 0.25 = 0.5. GLEW leaves the pointer null
    // when the driver lacks the function.
    if (fbo_supported.load(std::memory_order_relaxed) && glBlendFuncSeparateEXT)
        glBlendFuncSeparateEXT(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    else
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The projection that makes window pixel (0, 0) the top-left corner, set up once per window size.
void enter_render_mode_2d() {
    if (state.render_mode == render_mode_2d) return;
    // Triangles still queued hold pixels of the previous set-up and must be drawn before the
    // projection changes.
    flush_triangles();
    glColor4f(1, 1, 1, 1);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    set_blend_function();
    // Blending was enabled directly above, so the cache is brought into line; draw_image_quad may
    // turn it off again afterwards.
    state.blending = 1;
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glCullFace(GL_BACK);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, window_width, 0, window_height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // OpenGL's y axis points up. The translation acts on a vertex first and the flip second, so y
    // becomes height - y: in a window 400 high, 0 goes to 400 at the top and 400 goes to 0.
    glScalef(1, -1, 1);
    glTranslatef(0, float(-window_height), 0);
    glViewport(0, 0, window_width, window_height);
    state.render_mode = render_mode_2d;
    ++counters.state_changes;
}

// Binds the image's texture, creating it first when its pixels were kept for later.
void bind_image(int32_t handle, hardware_image& image) {
    if (image.pending_pixels) {
        // create_texture binds the new texture, so triangles queued for the image bound until now
        // are drawn first.
        flush_triangles();
        create_texture(image, reinterpret_cast<const uint32_t*>(image.pending_pixels));
        std::free(image.pending_pixels);
        // Cleared so that the texture is created once and free_hardware_img does not free the
        // buffer again.
        image.pending_pixels = nullptr;
    }
    if (state.bound_image == handle) return;
    flush_triangles();
    glBindTexture(GL_TEXTURE_2D, image.texture);
    state.bound_image = handle;
    ++counters.state_changes;
}

void set_image_filters(hardware_image& image, int32_t smooth) {
    // A mipmapped texture may have been rescaled, so it is filtered linearly even when smooth is
    // 0. glTexParameteri acts on the bound texture, which is why bind_image has to run before
    // this.
    GLint filter = smooth || image.storage == texture_kind::mipmapped ? GL_LINEAR : GL_NEAREST;
    if (image.mag_filter_state != filter) {
        flush_triangles();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        image.mag_filter_state = filter;
        ++counters.state_changes;
    }
    // The minifying filter cannot be left at OpenGL's default, which expects mipmaps; a texture
    // without them would count as incomplete.
    if (image.min_filter_state != filter) {
        flush_triangles();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        image.min_filter_state = filter;
        ++counters.state_changes;
    }
    // Clamping keeps linear filtering at one edge from mixing in pixels of the opposite edge.
    if (image.wrap_state != GL_CLAMP_TO_EDGE) {
        flush_triangles();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        image.wrap_state = GL_CLAMP_TO_EDGE;
        ++counters.state_changes;
    }
}

//----------------------------------------------------------------------------------------------------
// Building the batch
//----------------------------------------------------------------------------------------------------
// Makes room for one more quad: fewer than 18 free floats (vertices) or 12 (coordinates) double the array.
bool reserve_quad() {
    // Capacities count floats and grow 0, 18, 54, 126 here and 0, 12, 36, 84 below. A quad takes
    // 12 floats in each array.
    if (batch.vertex_capacity - batch.vertex_count < 18) {
        int32_t capacity = batch.vertex_capacity * 2 + 18;
        auto* grown = static_cast<float*>(std::realloc(batch.vertices, size_t(capacity) * sizeof(float)));
        // A failed realloc leaves the old block valid, and the batch still points to it, so quads
        // already queued can still be drawn.
        if (!grown) return false;
        batch.vertices = grown;
        batch.vertex_capacity = capacity;
    }
    if (batch.coordinate_capacity - batch.coordinate_count < 12) {
        int32_t capacity = batch.coordinate_capacity * 2 + 12;
        auto* grown = static_cast<float*>(std::realloc(batch.coordinates, size_t(capacity) * sizeof(float)));
        if (!grown) return false;
        batch.coordinates = grown;
        batch.coordinate_capacity = capacity;
    }
    return true;
}

// Does no bounds check; reserve_quad must have succeeded for the quad first.
void push_vertex(float x, float y, float s, float t) {
    batch.vertices[batch.vertex_count++] = x;
    batch.vertices[batch.vertex_count++] = y;
    batch.coordinates[batch.coordinate_count++] = s;
    batch.coordinates[batch.coordinate_count++] = t;
}

} // namespace

//----------------------------------------------------------------------------------------------------
// Mapping, state resets and the window size
//----------------------------------------------------------------------------------------------------
window_rect map_frame_rect(const frame_mapping& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    window_rect r;
    r.left = int32_t(std::nearbyint(float(x1) * m.scale_x)) + m.target_x1;
    int32_t width = int32_t(float(std::abs(x2 - x1) + 1) * m.scale_x + 0.99f);
    r.right = r.left + width - 1;
    r.top = int32_t(std::nearbyint(float(y1) * m.scale_y)) + m.target_y1;
    int32_t height = int32_t(float(std::abs(y2 - y1) + 1) * m.scale_y + 0.99f);
    r.bottom = r.top + height - 1;
    return r;
}

void renderer_state_reset() {
    state = render_state{};
    state.render_mode = render_mode_none;
    // Queued triangles are dropped, not drawn. The arrays stay allocated for reuse, and the
    // settings cached in the image records are not touched.
    batch.vertex_count = 0;
    batch.coordinate_count = 0;
}

void renderer_invalidate_render_mode() {
    state.render_mode = render_mode_none;
}

client_size window_client_size() {
    return {window_width, window_height};
}

void renderer_set_window_size(int32_t width, int32_t height) {
    // Only marks the projection as outdated; enter_render_mode_2d rebuilds it at the next quad,
    // after drawing what was queued for the old size.
    if (width != window_width || height != window_height) state.render_mode = render_mode_none;
    window_width = width;
    window_height = height;
}

void renderer_set_mapping(const frame_mapping& m) {
    // Needs no flush, because queued vertices are already in window pixels and the new mapping
    // affects later quads only.
    mapping = m;
}

//----------------------------------------------------------------------------------------------------
// Hardware images
//----------------------------------------------------------------------------------------------------
hardware_image* hardware_image_get(int32_t handle) {
    return static_cast<hardware_image*>(handle_list_get(image_list(), handle));
}

int32_t create_hardware_image(int32_t width, int32_t height, const uint32_t* pixels, int32_t flags) {
    int32_t handle = handle_list_add(image_list());
    hardware_image* image = hardware_image_get(handle);
    if (!image) return 0;
    *image = hardware_image{};
    image->width = width;
    image->height = height;
    // -1 matches no filter or wrap value, so the first set_image_filters issues all of them.
    image->mag_filter_state = -1;
    image->min_filter_state = -1;
    image->wrap_state = -1;
    if (flags & image_create_later) {
        if (flags & image_copy_pixels) {
            size_t bytes = size_t(width) * size_t(height) * 4;
            image->pending_pixels = static_cast<uint8_t*>(std::malloc(bytes));
            if (image->pending_pixels) std::memcpy(image->pending_pixels, pixels, bytes);
        } else {
            // The caller hands over a malloc'ed buffer; it is freed once the texture exists.
            image->pending_pixels = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels));
        }
        // This path makes no OpenGL call of its own; bind_image creates the texture when the image
        // is first drawn.
        return handle;
    }
    create_texture(*image, pixels);
    return handle;
}

void free_hardware_img(int32_t handle) {
    hardware_image* image = hardware_image_get(handle);
    if (!image) {
        alert_box("free_hardware_img: image does not exist");
        return;
    }
    // Queued triangles may still use this texture, so they are drawn before it is deleted.
    flush_triangles();
    if (image->framebuffer && glDeleteFramebuffersEXT) {
        GLuint framebuffer = image->framebuffer;
        glDeleteFramebuffersEXT(1, &framebuffer);
    }
    if (image->depth_texture) {
        GLuint depth = image->depth_texture;
        glDeleteTextures(1, &depth);
    }
    if (image->texture) {
        GLuint texture = image->texture;
        glDeleteTextures(1, &texture);
    }
    // Still set when the image was never drawn; otherwise null, which free ignores.
    std::free(image->pending_pixels);
    image->pending_pixels = nullptr;
    // Otherwise a later image given the same handle would be taken for bound and drawn without its
    // texture.
    if (state.bound_image == handle) state.bound_image = -1;
    // Comes last because image points into the record being removed.
    handle_list_remove(image_list(), handle);
}

//----------------------------------------------------------------------------------------------------
// Drawing: destinations, quads and the flush
//----------------------------------------------------------------------------------------------------
void select_render_destination(int32_t destination) {
    if (state.destination == destination) return;
    flush_triangles();
    if (fbo_supported.load(std::memory_order_relaxed) && glBindFramebufferEXT)
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    state.destination = destination;
    ++counters.state_changes;
}

void draw_image_quad(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image_handle,
                     int32_t destination, int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t blend,
                     int32_t smooth) {
    hardware_image* image = hardware_image_get(image_handle);
    if (!image) return;
    // A pair given the wrong way round is ordered, its source pair swapped with it (mirroring).
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(sx1, sx2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
        std::swap(sy1, sy2);
    }
    // The order matters: the 2D set-up enables blending, so the blend choice comes after it, and
    // the filters need the image bound.
    select_render_destination(destination);
    enter_render_mode_2d();
    window_rect r = map_frame_rect(mapping, x1, y1, x2, y2);

    bind_image(image_handle, *image);
    set_image_filters(*image, smooth);
    // Any nonzero blend becomes 1, because the cache compares exact values and a 2 after a 1 would
    // cost a needless flush.
    if (blend) {
        set_blending(1);
    } else {
        set_blending(0);
    }
    set_depth_off();
    set_culling_off();

    // A 640-wide image padded to 1024 has its right edge at about 640 / 1024 = 0.625, so
    // coordinates are divided by the stored texture size.
    float tw = float(image->storage != texture_kind::own_size ? image->texture_width : image->width);
    float th = float(image->storage != texture_kind::own_size ? image->texture_height : image->height);
    // The outer edges are pulled in by 0.01 texel so that sampling does not slip into a neighbour.
    // Source 0 to 639 of 640 runs from 0.01 / 640 to 639.99 / 640; the mirrored 639 to 0 runs the
    // other way.
    float left = sx2 >= sx1 ? (float(sx1) + 0.01f) / tw : (float(sx1) + 0.99f) / tw;
    float right = sx2 >= sx1 ? (float(sx2) + 0.99f) / tw : (float(sx2) + 0.01f) / tw;
    float top = sy2 >= sy1 ? (float(sy1) + 0.01f) / th : (float(sy1) + 0.99f) / th;
    float bottom = sy2 >= sy1 ? (float(sy2) + 0.99f) / th : (float(sy2) + 0.01f) / th;

    // Asked after the setters, since a flush in one of them may have emptied the batch. Without
    // memory only this quad is lost.
    if (!reserve_quad()) return;
    // Inclusive pixels become outer edges: 0 to 639 is drawn from 0 to 640.
    float wx1 = float(r.left), wy1 = float(r.top), wx2 = float(r.right + 1), wy2 = float(r.bottom + 1);
    push_vertex(wx1, wy1, left, top);
    push_vertex(wx2, wy1, right, top);
    push_vertex(wx1, wy2, left, bottom);
    push_vertex(wx1, wy2, left, bottom);
    push_vertex(wx2, wy1, right, top);
    push_vertex(wx2, wy2, right, bottom);
}

void flush_triangles() {
    if (batch.vertex_count == 0) return;
    // The stride of 8 bytes is two floats. The pointers are passed on each flush because growing
    // the batch may move the arrays.
    glVertexPointer(2, GL_FLOAT, 8, batch.vertices);
    glTexCoordPointer(2, GL_FLOAT, 8, batch.coordinates);
    // Two floats make a vertex, so one quad's 12 floats draw 6 vertices. OpenGL reads the arrays
    // during this call, so they can be refilled right after.
    glDrawArrays(GL_TRIANGLES, 0, batch.vertex_count / 2);
    ++counters.draw_calls;
    batch.vertex_count = 0;
    batch.coordinate_count = 0;
}

renderer_counters renderer_counters_now() {
    return counters;
}

void renderer_refuse_uploads(int32_t level) {
    refused_uploads.store(level, std::memory_order_relaxed);
}

} // namespace zantrel
