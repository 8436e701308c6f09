// Drawing the panel into the game's frame.
#include "OverlayRenderer.h"

#include "GlStateGuard.h"

#include <algorithm>
#include <cstring>

namespace OvlHook {
namespace {

const char* kCoreVertex = "#version 150\nin vec4 corner;\nnoperspective out vec2 uv;\n"
                          "void main() { gl_Position = vec4(corner.xy, 0.0, 1.0); uv = corner.zw; }\n";
const char* kCoreFragment = "#version 150\nuniform sampler2D panel;\nnoperspective in vec2 uv;\nout vec4 color;\n"
                            "void main() { color = texture(panel, uv); }\n";
const char* kLegacyVertex = "#version 110\nattribute vec4 corner;\nvarying vec2 uv;\n"
                            "void main() { gl_Position = vec4(corner.xy, 0.0, 1.0); uv = corner.zw; }\n";
const char* kLegacyFragment = "#version 110\nuniform sampler2D panel;\nvarying vec2 uv;\n"
                              "void main() { gl_FragColor = texture2D(panel, uv); }\n";
// OpenGL ES 2 and 3. ES has no BGRA upload of its own: the frame goes up as RGBA, red and
// blue exchanged, and the shader exchanges them back.
const char* kEsVertex = "#version 100\nattribute vec4 corner;\nvarying vec2 uv;\n"
                        "void main() { gl_Position = vec4(corner.xy, 0.0, 1.0); uv = corner.zw; }\n";
const char* kEsFragment = "#version 100\nprecision mediump float;\nuniform sampler2D panel;\nvarying vec2 uv;\n"
                          "void main() { gl_FragColor = texture2D(panel, uv).bgra; }\n";

} // namespace

bool OverlayRenderer::loadFunctions(GetProcAddressFn getProcAddress)
{
    if (!m_failed && !m_gl.loaded && !m_gl.load(getProcAddress))
        m_failed = true;
    return !m_failed;
}

bool OverlayRenderer::ensureReady()
{
    if (m_failed || !m_gl.loaded)
        return false;
    if (m_program != 0)
        return true;
    GlStateGuard guard(m_gl, false);
    if (!createProgram()) {
        m_failed = true;
        return false;
    }
    m_gl.GenTextures(1, &m_texture);
    m_gl.BindTexture(GL_TEXTURE_2D, m_texture);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_gl.GenBuffers(1, &m_buffer);
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_buffer);
    m_gl.BufferData(GL_ARRAY_BUFFER, sizeof(m_quad), nullptr, GL_DYNAMIC_DRAW);
    if (m_gl.hasVertexArrays()) {
        m_gl.GenVertexArrays(1, &m_vertexArray);
        m_gl.BindVertexArray(m_vertexArray);
        m_gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        m_gl.EnableVertexAttribArray(0);
    }
    return true;
}

bool OverlayRenderer::createProgram()
{
    auto compile = [&](GLenum type, const char* source) {
        GLuint shader = m_gl.CreateShader(type);
        m_gl.ShaderSource(shader, 1, &source, nullptr);
        m_gl.CompileShader(shader);
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, m_gl.es ? kEsVertex : m_gl.core ? kCoreVertex : kLegacyVertex);
    const GLuint fs =
        compile(GL_FRAGMENT_SHADER, m_gl.es ? kEsFragment : m_gl.core ? kCoreFragment : kLegacyFragment);
    const GLuint program = m_gl.CreateProgram();
    m_gl.AttachShader(program, vs);
    m_gl.AttachShader(program, fs);
    m_gl.BindAttribLocation(program, 0, "corner");
    m_gl.LinkProgram(program);
    m_gl.DeleteShader(vs);
    m_gl.DeleteShader(fs);
    GLint linked = 0;
    m_gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        m_gl.DeleteProgram(program);
        return false;
    }
    m_gl.UseProgram(program);
    m_gl.Uniform1i(m_gl.GetUniformLocation(program, "panel"), 0);
    m_program = program;
    return true;
}

void OverlayRenderer::upload(const uint8_t* frame, int frameWidth, const PixelRect& visible)
{
    if (m_program == 0 || frame == nullptr)
        return;
    m_texWidth = m_texHeight = 0;
    if (visible.empty())
        return; // nothing to see: nothing drawn
    const int width = visible.width, height = visible.height;
    const uint32_t stride = uint32_t(frameWidth) * 4;
    const uint8_t* pixels = frame + size_t(visible.y) * stride + size_t(visible.x) * 4;
    GlStateGuard guard(m_gl, true);
    m_gl.BindTexture(GL_TEXTURE_2D, m_texture);
    if (m_gl.hasUnpackBuffer())
        m_gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (m_gl.hasUnpackSubimage()) {
        m_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, frameWidth);
        m_gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        m_gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        m_gl.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        m_gl.PixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    }
    if (m_gl.hasUnpackByteOrder()) {
        m_gl.PixelStorei(GL_UNPACK_SWAP_BYTES, 0);
        m_gl.PixelStorei(GL_UNPACK_LSB_FIRST, 0);
    }
    // BGRA bytes are ARGB32 words in memory. Unsized, the texture takes the layout of what is
    // uploaded (a sized RGBA8 is kept as RGBA: a swizzle of every pixel), and the upload is a
    // copy. ES takes the same bytes as RGBA (its shader swaps them back).
    const GLint internalFormat = GL_RGBA;
    const GLenum format = m_gl.es ? GL_RGBA : GL_BGRA;
    const GLenum type = GL_UNSIGNED_BYTE;
    // Without a row length (ES 2) rows that are not packed go up one by one.
    const bool byRow = !m_gl.hasUnpackSubimage() && stride != uint32_t(width) * 4;
    if (width > m_texAllocWidth || height > m_texAllocHeight) {
        m_texAllocWidth = std::max(width, m_texAllocWidth);
        m_texAllocHeight = std::max(height, m_texAllocHeight);
        const bool whole = !byRow && width == m_texAllocWidth && height == m_texAllocHeight;
        m_gl.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, m_texAllocWidth, m_texAllocHeight, 0, format, type,
                        whole ? pixels : nullptr);
        if (!whole && !byRow)
            m_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, pixels);
    } else if (!byRow) {
        m_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, pixels);
    }
    for (int row = 0; byRow && row < height; ++row)
        m_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, 1, format, type, pixels + size_t(row) * stride);
    m_texWidth = width;
    m_texHeight = height;
    m_partX = visible.x;
    m_partY = visible.y;
}

void OverlayRenderer::draw(int x, int y, int windowWidth, int windowHeight)
{
    if (m_program == 0 || m_texWidth <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return;
    GlStateGuard guard(m_gl, false);
    x += m_partX;
    y += m_partY;
    const int w = m_texWidth, h = m_texHeight;
    // The texture may be larger than the frame: sample only the frame's part.
    const float u = float(w) / m_texAllocWidth;
    const float v = float(h) / m_texAllocHeight;
    auto ndcX = [&](float px) { return 2.0f * px / windowWidth - 1.0f; };
    auto ndcY = [&](float py) { return 1.0f - 2.0f * py / windowHeight; };
    // The window's own framebuffer, the one a swap shows.
    if (m_gl.BindFramebuffer)
        m_gl.BindFramebuffer(m_gl.drawFramebufferTarget(), 0);
    if (m_windowDepthOrStencil < 0 && !m_gl.es)
        m_windowDepthOrStencil = windowHasDepthOrStencil() ? 1 : 0;
    // A software renderer (llvmpipe) draws a quad over a window without depth or stencil as
    // one rectangle, and a simple textured one like ours as a blit: four corners of the frame.
    // Elsewhere it rasterizes triangles: one twice the frame's size, cut to the frame by the
    // scissor, so that no seam across the frame is rasterized twice. It grows away from the
    // frame towards the inside of the window; where there is no room for that, the quad.
    const int growX = x - w >= 0 ? -1 : x + 2 * w <= windowWidth ? 1 : 0;
    const int growY = y - h >= 0 ? -1 : y + 2 * h <= windowHeight ? 1 : 0;
    // Not for ES, whose shader exchanges red and blue: llvmpipe's blit of it would not.
    const bool rectangle = m_windowDepthOrStencil == 0 && !m_gl.es;
    const bool oneTriangle = !rectangle && growX != 0 && growY != 0;
    float quad[16] = {};
    if (oneTriangle) {
        const float ax = float(growX < 0 ? x + w : x), ay = float(growY < 0 ? y + h : y);
        const float au = growX < 0 ? u : 0.0f, av = growY < 0 ? v : 0.0f;
        const float corners[12] = {ndcX(ax), ndcY(ay), au, av,
                                   ndcX(ax + growX * 2.0f * w), ndcY(ay), au + growX * 2.0f * u, av,
                                   ndcX(ax), ndcY(ay + growY * 2.0f * h), au, av + growY * 2.0f * v};
        std::memcpy(quad, corners, sizeof corners);
    } else {
        const float left = ndcX(float(x)), right = ndcX(float(x + w));
        const float top = ndcY(float(y)), bottom = ndcY(float(y + h));
        // A fan of four is the rectangle; a strip is two triangles even to llvmpipe.
        const float fan[16] = {left, top, 0, 0, left, bottom, 0, v, right, bottom, u, v, right, top, u, 0};
        const float strip[16] = {left, top, 0, 0, left, bottom, 0, v, right, top, u, 0, right, bottom, u, v};
        std::memcpy(quad, rectangle ? fan : strip, sizeof quad);
    }

    m_gl.UseProgram(m_program);
    m_gl.ActiveTexture(GL_TEXTURE0);
    m_gl.BindTexture(GL_TEXTURE_2D, m_texture);
    if (m_gl.BindSampler)
        m_gl.BindSampler(0, 0);
    if (m_gl.hasVertexArrays())
        m_gl.BindVertexArray(m_vertexArray);
    m_gl.BindBuffer(GL_ARRAY_BUFFER, m_buffer);
    if (std::memcmp(quad, m_quad, sizeof(quad)) != 0) {
        std::memcpy(m_quad, quad, sizeof(quad));
        m_gl.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof(quad), quad);
    }
    if (!m_gl.hasVertexArrays()) {
        m_gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        m_gl.EnableVertexAttribArray(0);
    }
    m_gl.Viewport(0, 0, windowWidth, windowHeight);
    m_gl.Disable(GL_DEPTH_TEST);
    m_gl.Disable(GL_STENCIL_TEST);
    if (oneTriangle) {
        m_gl.Enable(GL_SCISSOR_TEST);
        m_gl.Scissor(x, windowHeight - (y + h), w, h);
    } else {
        m_gl.Disable(GL_SCISSOR_TEST);
    }
    m_gl.Disable(GL_CULL_FACE);
    if (m_gl.hasLogicOp())
        m_gl.Disable(GL_COLOR_LOGIC_OP);
    m_gl.Disable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (m_gl.hasFramebufferSrgb())
        m_gl.Disable(GL_FRAMEBUFFER_SRGB);
    if (m_gl.hasRasterizerDiscard())
        m_gl.Disable(GL_RASTERIZER_DISCARD);
    if (m_gl.hasAlphaTest())
        m_gl.Disable(GL_ALPHA_TEST);
    if (m_gl.PolygonMode)
        m_gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_gl.Enable(GL_BLEND);
    m_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Premultiplied (the frame was, once, when it came): the same factors for colour and alpha,
    // which a software renderer blends with a few integer instructions a pixel.
    m_gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    m_gl.DrawArrays(rectangle ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP, 0, oneTriangle ? 3 : 4);
}

bool OverlayRenderer::windowHasDepthOrStencil() const
{
    GLint depth = 0, stencil = 0;
    if (m_gl.core) {
        // The window's buffers are named GL_DEPTH and GL_STENCIL here; none has 0 bits.
        if (m_gl.GetFramebufferAttachmentParameteriv == nullptr)
            return true;
        m_gl.GetFramebufferAttachmentParameteriv(m_gl.drawFramebufferTarget(), GL_DEPTH,
                                                 GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
        m_gl.GetFramebufferAttachmentParameteriv(m_gl.drawFramebufferTarget(), GL_STENCIL,
                                                 GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    } else {
        m_gl.GetIntegerv(GL_DEPTH_BITS, &depth);
        m_gl.GetIntegerv(GL_STENCIL_BITS, &stencil);
    }
    return depth > 0 || stencil > 0;
}

void OverlayRenderer::release()
{
    if (m_program != 0) {
        GlErrorScope errors(m_gl);
        m_gl.DeleteProgram(m_program);
        m_gl.DeleteTextures(1, &m_texture);
        m_gl.DeleteBuffers(1, &m_buffer);
        if (m_vertexArray != 0)
            m_gl.DeleteVertexArrays(1, &m_vertexArray);
        m_program = m_texture = m_buffer = m_vertexArray = 0;
        m_texWidth = m_texHeight = 0;
    }
    m_failed = true;
}

} // namespace OvlHook
