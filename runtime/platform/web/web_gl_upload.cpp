// 2D texture uploads on WebGL 1, which takes RGBA bytes and no BGRA: BGRA pixels are handed on through a
// buffer in RGBA order (window thread only, one frame's worth kept between uploads), every other upload
// unchanged. WebGL also wants the internal format to be the format.
#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
constexpr GLenum bgra = 0x80E1;
std::vector<uint32_t> rgba_pixels;

// One pixel's bytes B, G, R, A in memory as R, G, B, A.
inline uint32_t swap_red_blue(uint32_t p) {
    return (p & 0xFF00FF00u) | ((p & 0x00FF0000u) >> 16) | ((p & 0x000000FFu) << 16);
}
} // namespace

extern "C" void zantrel_web_tex_image_2d(GLenum target, GLint level, GLint internal_format, GLsizei width,
                                         GLsizei height, GLint border, GLenum format, GLenum type,
                                         const void* pixels) {
    if (format != bgra || type != GL_UNSIGNED_BYTE || width <= 0 || height <= 0) {
        glTexImage2D(target, level, internal_format, width, height, border, format, type, pixels);
        return;
    }
    const std::size_t count = std::size_t(width) * std::size_t(height);
    const void* data = nullptr;
    if (pixels) {
        rgba_pixels.resize(count);
        const auto* in = static_cast<const uint32_t*>(pixels);
        for (std::size_t i = 0; i < count; ++i)
            rgba_pixels[i] = swap_red_blue(in[i]);
        data = rgba_pixels.data();
    }
    glTexImage2D(target, level, GL_RGBA, width, height, border, GL_RGBA, GL_UNSIGNED_BYTE, data);
}
