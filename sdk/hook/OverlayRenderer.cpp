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
    if (!failed && !glFunctions.loaded && !glFunctions.load(getProcAddress))
        failed = true;
    return !failed;
}

bool OverlayRenderer::ensureReady()
{
    if (failed || !glFunctions.loaded)
        return false;
    if (shaderProgram != 0)
        return true;
    GlStateGuard guard(glFunctions, false);
    if (!createProgram()) {
        failed = true;
        return false;
    }
    glFunctions.GenTextures(1, &texture);
    glFunctions.BindTexture(GL_TEXTURE_2D, texture);
    glFunctions.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glFunctions.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glFunctions.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glFunctions.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFunctions.GenBuffers(1, &buffer);
    glFunctions.BindBuffer(GL_ARRAY_BUFFER, buffer);
    glFunctions.BufferData(GL_ARRAY_BUFFER, sizeof(uploadedQuad), nullptr, GL_DYNAMIC_DRAW);
    if (glFunctions.hasVertexArrays()) {
        glFunctions.GenVertexArrays(1, &vertexArray);
        glFunctions.BindVertexArray(vertexArray);
        glFunctions.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        glFunctions.EnableVertexAttribArray(0);
    }
    return true;
}

bool OverlayRenderer::createProgram()
{
    auto compile = [&](GLenum type, const char* source) {
        GLuint shader = glFunctions.CreateShader(type);
        glFunctions.ShaderSource(shader, 1, &source, nullptr);
        glFunctions.CompileShader(shader);
        return shader;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, glFunctions.es ? kEsVertex : glFunctions.core ? kCoreVertex : kLegacyVertex);
    const GLuint fs =
        compile(GL_FRAGMENT_SHADER, glFunctions.es ? kEsFragment : glFunctions.core ? kCoreFragment : kLegacyFragment);
    const GLuint program = glFunctions.CreateProgram();
    glFunctions.AttachShader(program, vs);
    glFunctions.AttachShader(program, fs);
    glFunctions.BindAttribLocation(program, 0, "corner");
    glFunctions.LinkProgram(program);
    glFunctions.DeleteShader(vs);
    glFunctions.DeleteShader(fs);
    GLint linked = 0;
    glFunctions.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glFunctions.DeleteProgram(program);
        return false;
    }
    glFunctions.UseProgram(program);
    glFunctions.Uniform1i(glFunctions.GetUniformLocation(program, "panel"), 0);
    shaderProgram = program;
    return true;
}

void OverlayRenderer::upload(const uint8_t* frame, int frameWidth, const PixelRect& visible)
{
    if (shaderProgram == 0 || frame == nullptr)
        return;
    texWidth = texHeight = 0;
    if (visible.empty())
        return; // nothing to see: nothing drawn
    const int width = visible.width, height = visible.height;
    const uint32_t stride = uint32_t(frameWidth) * 4;
    const uint8_t* pixels = frame + size_t(visible.y) * stride + size_t(visible.x) * 4;
    GlStateGuard guard(glFunctions, true);
    glFunctions.BindTexture(GL_TEXTURE_2D, texture);
    if (glFunctions.hasUnpackBuffer())
        glFunctions.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glFunctions.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (glFunctions.hasUnpackSubimage()) {
        glFunctions.PixelStorei(GL_UNPACK_ROW_LENGTH, frameWidth);
        glFunctions.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glFunctions.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glFunctions.PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glFunctions.PixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    }
    if (glFunctions.hasUnpackByteOrder()) {
        glFunctions.PixelStorei(GL_UNPACK_SWAP_BYTES, 0);
        glFunctions.PixelStorei(GL_UNPACK_LSB_FIRST, 0);
    }
    // BGRA bytes are ARGB32 words in memory. Unsized, the texture takes the layout of what is
    // uploaded (a sized RGBA8 is kept as RGBA: a swizzle of every pixel), and the upload is a
    // copy. ES takes the same bytes as RGBA (its shader swaps them back).
    const GLint internalFormat = GL_RGBA;
    const GLenum format = glFunctions.es ? GL_RGBA : GL_BGRA;
    const GLenum type = GL_UNSIGNED_BYTE;
    // Without a row length (ES 2) rows that are not packed go up one by one.
    const bool byRow = !glFunctions.hasUnpackSubimage() && stride != uint32_t(width) * 4;
    if (width > texAllocWidth || height > texAllocHeight) {
        texAllocWidth = std::max(width, texAllocWidth);
        texAllocHeight = std::max(height, texAllocHeight);
        const bool whole = !byRow && width == texAllocWidth && height == texAllocHeight;
        glFunctions.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, texAllocWidth, texAllocHeight, 0, format, type,
                               whole ? pixels : nullptr);
        if (!whole && !byRow)
            glFunctions.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, pixels);
    } else if (!byRow) {
        glFunctions.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, type, pixels);
    }
    for (int row = 0; byRow && row < height; ++row)
        glFunctions.TexSubImage2D(GL_TEXTURE_2D, 0, 0, row, width, 1, format, type, pixels + size_t(row) * stride);
    texWidth = width;
    texHeight = height;
    partX = visible.x;
    partY = visible.y;
}

void OverlayRenderer::draw(int x, int y, int windowWidth, int windowHeight)
{
    if (shaderProgram == 0 || texWidth <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return;
    GlStateGuard guard(glFunctions, false);
    x += partX;
    y += partY;
    const int w = texWidth, h = texHeight;
    // The texture may be larger than the frame: sample only the frame's part.
    const float u = float(w) / texAllocWidth;
    const float v = float(h) / texAllocHeight;
    auto ndcX = [&](float px) { return 2.0f * px / windowWidth - 1.0f; };
    auto ndcY = [&](float py) { return 1.0f - 2.0f * py / windowHeight; };
    // The window's own framebuffer, the one a swap shows.
    if (glFunctions.BindFramebuffer)
        glFunctions.BindFramebuffer(glFunctions.drawFramebufferTarget(), 0);
    if (windowDepthOrStencil < 0 && !glFunctions.es)
        windowDepthOrStencil = windowHasDepthOrStencil() ? 1 : 0;
    // A software renderer (llvmpipe) draws a quad over a window without depth or stencil as
    // one rectangle, and a simple textured one like ours as a blit: four corners of the frame.
    // Elsewhere it rasterizes triangles: one twice the frame's size, cut to the frame by the
    // scissor, so that no seam across the frame is rasterized twice. It grows away from the
    // frame towards the inside of the window; where there is no room for that, the quad.
    const int growX = x - w >= 0 ? -1 : x + 2 * w <= windowWidth ? 1 : 0;
    const int growY = y - h >= 0 ? -1 : y + 2 * h <= windowHeight ? 1 : 0;
    // Not for ES, whose shader exchanges red and blue: llvmpipe's blit of it would not.
    const bool rectangle = windowDepthOrStencil == 0 && !glFunctions.es;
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

    glFunctions.UseProgram(shaderProgram);
    glFunctions.ActiveTexture(GL_TEXTURE0);
    glFunctions.BindTexture(GL_TEXTURE_2D, texture);
    if (glFunctions.BindSampler)
        glFunctions.BindSampler(0, 0);
    if (glFunctions.hasVertexArrays())
        glFunctions.BindVertexArray(vertexArray);
    glFunctions.BindBuffer(GL_ARRAY_BUFFER, buffer);
    if (std::memcmp(quad, uploadedQuad, sizeof(quad)) != 0) {
        std::memcpy(uploadedQuad, quad, sizeof(quad));
        glFunctions.BufferSubData(GL_ARRAY_BUFFER, 0, sizeof(quad), quad);
    }
    if (!glFunctions.hasVertexArrays()) {
        glFunctions.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        glFunctions.EnableVertexAttribArray(0);
    }
    glFunctions.Viewport(0, 0, windowWidth, windowHeight);
    glFunctions.Disable(GL_DEPTH_TEST);
    glFunctions.Disable(GL_STENCIL_TEST);
    if (oneTriangle) {
        glFunctions.Enable(GL_SCISSOR_TEST);
        glFunctions.Scissor(x, windowHeight - (y + h), w, h);
    } else {
        glFunctions.Disable(GL_SCISSOR_TEST);
    }
    glFunctions.Disable(GL_CULL_FACE);
    if (glFunctions.hasLogicOp())
        glFunctions.Disable(GL_COLOR_LOGIC_OP);
    glFunctions.Disable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    if (glFunctions.hasFramebufferSrgb())
        glFunctions.Disable(GL_FRAMEBUFFER_SRGB);
    if (glFunctions.hasRasterizerDiscard())
        glFunctions.Disable(GL_RASTERIZER_DISCARD);
    if (glFunctions.hasAlphaTest())
        glFunctions.Disable(GL_ALPHA_TEST);
    if (glFunctions.PolygonMode)
        glFunctions.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFunctions.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glFunctions.Enable(GL_BLEND);
    glFunctions.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Premultiplied (the frame was, once, when it came): the same factors for colour and alpha,
    // which a software renderer blends with a few integer instructions a pixel.
    glFunctions.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glFunctions.DrawArrays(rectangle ? GL_TRIANGLE_FAN : GL_TRIANGLE_STRIP, 0, oneTriangle ? 3 : 4);
}

bool OverlayRenderer::windowHasDepthOrStencil() const
{
    GLint depth = 0, stencil = 0;
    if (glFunctions.core) {
        // The window's buffers are named GL_DEPTH and GL_STENCIL here; none has 0 bits.
        if (glFunctions.GetFramebufferAttachmentParameteriv == nullptr)
            return true;
        glFunctions.GetFramebufferAttachmentParameteriv(glFunctions.drawFramebufferTarget(), GL_DEPTH,
                                                        GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
        glFunctions.GetFramebufferAttachmentParameteriv(glFunctions.drawFramebufferTarget(), GL_STENCIL,
                                                        GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    } else {
        glFunctions.GetIntegerv(GL_DEPTH_BITS, &depth);
        glFunctions.GetIntegerv(GL_STENCIL_BITS, &stencil);
    }
    return depth > 0 || stencil > 0;
}

void OverlayRenderer::release()
{
    if (shaderProgram != 0) {
        GlErrorScope errors(glFunctions);
        glFunctions.DeleteProgram(shaderProgram);
        glFunctions.DeleteTextures(1, &texture);
        glFunctions.DeleteBuffers(1, &buffer);
        if (vertexArray != 0)
            glFunctions.DeleteVertexArrays(1, &vertexArray);
        shaderProgram = texture = buffer = vertexArray = 0;
        texWidth = texHeight = 0;
    }
    failed = true;
}

} // namespace OvlHook
