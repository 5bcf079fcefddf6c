// The small 2D renderer of presentation: hardware images (one OpenGL texture each, kept in the locked
// hardware-image handle list), a cache of OpenGL state that issues a setting only when it changes, and a
// batch of textured triangles drawn with one glDrawArrays per flush. Window thread only.
#pragma once
#include <cstdint>

namespace zantrel {

// One texture and its bookkeeping; lives in hardware_image_list (records of up to 72 bytes).
// How an image's texture is stored: at the image's own size, padded to powers of two for drivers that
// need them, or built with mipmaps for drivers that refuse padded textures too.
enum class texture_kind : int32_t { own_size = 0, padded = 1, mipmapped = 2 };

struct hardware_image {
    int32_t width;
    int32_t height;
    uint32_t texture;         // OpenGL texture name; 0 until created
    uint32_t framebuffer;     // framebuffer object of a render target; 0 otherwise
    uint32_t depth_texture;   // depth texture of a render target; 0 otherwise
    uint8_t* pending_pixels;  // kept until the texture is created on first use; null otherwise
    int32_t mag_filter_state; // last settings issued for this texture; -1 not yet set
    int32_t min_filter_state;
    int32_t wrap_state;
    texture_kind storage;
    int32_t texture_width; // size used for texture coordinates when the texture is not of its own size
    int32_t texture_height;
};

// Flags of create_hardware_image.
constexpr int32_t image_create_later = 1; // keep the pixels and create the texture on first use
constexpr int32_t image_copy_pixels = 2;  // with image_create_later: keep a copy, not the caller's buffer

constexpr int32_t render_mode_none = 0;
constexpr int32_t render_mode_2d = 1;
constexpr int32_t render_destination_window = 0;

// How frame pixels land on window pixels: the target rectangle's corner and the scales.
struct frame_mapping {
    int32_t target_x1 = 0;
    int32_t target_y1 = 0;
    float scale_x = 1.0f;
    float scale_y = 1.0f;
};

// A frame-space rectangle (inclusive) in window pixels (inclusive).
struct window_rect {
    int32_t left, top, right, bottom;
};
window_rect map_frame_rect(const frame_mapping& mapping, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Start-up: every cached setting unknown (-1) and the render mode none, so the next use issues them all.
void renderer_state_reset();
// Forgets the 2D set-up (the window size changed); the next drawing sets up the projection again.
void renderer_invalidate_render_mode();
// The window's client size as the last reshape reported it (640 x 400 before the first): the one copy
// that presentation lays frames out in and the 2D projection is set up for.
struct client_size {
    int32_t width, height;
};
client_size window_client_size();
// A reshape's new size; a changed size sets up the 2D projection again at the next drawing.
void renderer_set_window_size(int32_t width, int32_t height);
// The mapping draw_image_quad places frame rectangles with.
void renderer_set_mapping(const frame_mapping& mapping);

// A new hardware image of the given pixels (0xAARRGGBB words, row-major); returns its handle.
int32_t create_hardware_image(int32_t width, int32_t height, const uint32_t* pixels, int32_t flags);
// Deletes the textures of an image and removes it from the list.
void free_hardware_img(int32_t handle);
// The record of a live hardware image, or null.
hardware_image* hardware_image_get(int32_t handle);

// Queues the source rectangle of an image as two triangles covering the destination rectangle
// (frame pixels, inclusive, mapped to the window); settings that change flush the batch first.
void draw_image_quad(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t image, int32_t destination,
                     int32_t sx1, int32_t sy1, int32_t sx2, int32_t sy2, int32_t blend, int32_t smooth);
// Draws and empties the triangle batch.
void flush_triangles();
// Makes the window the render destination.
void select_render_destination(int32_t destination);

// Counters for tests and measurements: texture uploads done and draw calls issued since start-up.
struct renderer_counters {
    int64_t uploads;
    int64_t draw_calls;
    int64_t state_changes;
};
renderer_counters renderer_counters_now();

// For tests, any thread: 1 makes the driver's refusal of a texture at the image's own size happen on
// every upload, 2 also refuses the padded one; 0 (the default) refuses nothing.
void renderer_refuse_uploads(int32_t level);

} // namespace zantrel
