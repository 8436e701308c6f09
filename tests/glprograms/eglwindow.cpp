// A small program on plain Xlib + EGL that draws with OpenGL ES 2 (or desktop OpenGL through
// EGL) the way EGL games on X11 do: one window surface swapped at every frame, after a
// pbuffer was swapped once (no window: the overlay leaves it alone). Before each swap it
// leaves odd GL state set and now and then an error of its own pending; after the swap it
// checks that the state is unchanged (exit 3), that the pending error is the one found, and
// that the swap raised no GL error of its own (seen through KHR_debug as it happens; exit 2).
// Contexts destroyed in use must leave nothing of the overlay's in their share group (exit 4).
// Modes:
//   gles         eglGetDisplay, eglCreateWindowSurface, eglSwapBuffers; ES as high as it goes
//   gles20       the same with ES 2.0 (no vertex array objects, samplers or unpack row length)
//   platform     eglGetPlatformDisplay, eglCreatePlatformWindowSurface (EGL 1.5)
//   platformext  eglGetPlatformDisplayEXT, eglCreatePlatformWindowSurfaceEXT and
//                eglSwapBuffersWithDamageKHR, all found with eglGetProcAddress
//   gl           desktop OpenGL (eglBindAPI(EGL_OPENGL_API))
//   destroy      gles; contexts are replaced every few frames, destroyed while current or
//                from another thread while current (then released by eglReleaseThread),
//                both sharing objects with a context that stays, or destroyed after release
// Prints, as glwindows does:
//   windows a=0x... b=0x0            the X window, once on screen
//   checkpoint frames=N rss_kb=R hwm_kb=H
//   done frames=N gl_errors=0
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "FrameProgress.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

Display* g_x = nullptr;
EGLDisplay g_display = EGL_NO_DISPLAY;
EGLConfig g_config = nullptr;
EGLSurface g_surface = EGL_NO_SURFACE;
bool g_desktop = false;
PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC g_swapWithDamage = nullptr;

// What the current context offers, and the program's objects in it.
struct Scene {
    bool es3 = false; // ES 3 or desktop GL 3.3: vertex arrays, samplers, unpack row length
    GLuint program = 0, texture = 0, buffer = 0, sampler = 0;
    GLint samplerUniform = -1;
};
Scene g_scene;

// Errors the debug output reports while the swap runs.
bool g_inSwap = false;
std::string g_swapError;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "eglwindow: %s (EGL error 0x%x)\n", what, eglGetError());
    std::exit(1);
}

void GL_APIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message, const void*)
{
    if (g_inSwap && type == GL_DEBUG_TYPE_ERROR_KHR && g_swapError.empty())
        g_swapError = message;
}

GLuint compile(GLenum type, const char* body)
{
    const char* header = g_desktop ? "#version 110\n" : "#version 100\nprecision mediump float;\n";
    const std::string source = std::string(header) + body;
    const char* text = source.c_str();
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
        fail("a shader does not compile");
    return shader;
}

// The program's own objects in the context just made current: a small textured square in
// the lower right, away from where the tests put the panel.
void setUpScene()
{
    Scene s;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version == nullptr || std::sscanf(version + (g_desktop ? 0 : 10), "%d.%d", &major, &minor) != 2)
        fail("no GL version");
    s.es3 = g_desktop ? major * 10 + minor >= 33 : major >= 3;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions != nullptr && std::strstr(extensions, "GL_KHR_debug") != nullptr) {
        // ES names it with a suffix; desktop GL 4.3 without.
        auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKKHRPROC>(
            eglGetProcAddress(g_desktop ? "glDebugMessageCallback" : "glDebugMessageCallbackKHR"));
        callback(onDebugMessage, nullptr);
        glEnable(GL_DEBUG_OUTPUT_KHR);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_KHR);
    } else {
        std::fprintf(stderr, "eglwindow: no KHR_debug: errors during the swap go unseen\n");
    }

    const GLuint vs =
        compile(GL_VERTEX_SHADER, "attribute vec4 corner;\nvarying vec2 uv;\n"
                                  "void main() { gl_Position = vec4(corner.xy, 0.0, 1.0); uv = corner.zw; }\n");
    const GLuint fs = compile(GL_FRAGMENT_SHADER, "uniform sampler2D tex;\nvarying vec2 uv;\n"
                                                  "void main() { gl_FragColor = texture2D(tex, uv); }\n");
    s.program = glCreateProgram();
    glAttachShader(s.program, vs);
    glAttachShader(s.program, fs);
    glBindAttribLocation(s.program, 0, "corner"); // where the overlay's own attribute goes too
    glLinkProgram(s.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(s.program, GL_LINK_STATUS, &linked);
    if (!linked)
        fail("the program does not link");
    s.samplerUniform = glGetUniformLocation(s.program, "tex");

    const uint32_t yellow[4] = {0xff00ffffu, 0xff00ffffu, 0xff00ffffu, 0xff00ffffu};
    glGenTextures(1, &s.texture);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, yellow);
    const float quad[16] = {0.5f, -0.5f, 0, 0, 0.5f, -0.9f, 0, 1, 0.9f, -0.5f, 1, 0, 0.9f, -0.9f, 1, 1};
    glGenBuffers(1, &s.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    if (s.es3) {
        glGenSamplers(1, &s.sampler);
        glSamplerParameteri(s.sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    if (glGetError() != GL_NO_ERROR)
        fail("the scene cannot be set up");
    g_scene = s;
}

// State that the overlay's drawing changes, read back after the swap.
std::vector<std::pair<const char*, intptr_t>> snapshot()
{
    std::vector<std::pair<const char*, intptr_t>> v;
    auto get = [&](const char* name, GLenum pname, int count) {
        GLint values[4] = {};
        glGetIntegerv(pname, values);
        for (int i = 0; i < count; ++i)
            v.emplace_back(name, values[i]);
    };
    auto enabled = [&](const char* name, GLenum cap) { v.emplace_back(name, glIsEnabled(cap)); };
    get("program", GL_CURRENT_PROGRAM, 1);
    get("active texture", GL_ACTIVE_TEXTURE, 1);
    get("array buffer", GL_ARRAY_BUFFER_BINDING, 1);
    get("framebuffer", GL_FRAMEBUFFER_BINDING, 1);
    get("viewport", GL_VIEWPORT, 4);
    get("scissor box", GL_SCISSOR_BOX, 4);
    get("blend src rgb", GL_BLEND_SRC_RGB, 1);
    get("blend dst rgb", GL_BLEND_DST_RGB, 1);
    get("blend src alpha", GL_BLEND_SRC_ALPHA, 1);
    get("blend dst alpha", GL_BLEND_DST_ALPHA, 1);
    get("blend equation rgb", GL_BLEND_EQUATION_RGB, 1);
    get("blend equation alpha", GL_BLEND_EQUATION_ALPHA, 1);
    get("unpack alignment", GL_UNPACK_ALIGNMENT, 1);
    get("cull face mode", GL_CULL_FACE_MODE, 1);
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    for (GLboolean m : mask)
        v.emplace_back("color mask", m);
    enabled("blend", GL_BLEND);
    enabled("scissor test", GL_SCISSOR_TEST);
    enabled("depth test", GL_DEPTH_TEST);
    enabled("cull face", GL_CULL_FACE);
    enabled("stencil test", GL_STENCIL_TEST);
    enabled("alpha to coverage", GL_SAMPLE_ALPHA_TO_COVERAGE);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    get("texture of unit 0", GL_TEXTURE_BINDING_2D, 1);
    if (g_scene.es3)
        get("sampler of unit 0", GL_SAMPLER_BINDING, 1);
    glActiveTexture(active);
    const std::pair<const char*, GLenum> attrib[] = {
        {"attribute 0 enabled", GL_VERTEX_ATTRIB_ARRAY_ENABLED}, {"attribute 0 size", GL_VERTEX_ATTRIB_ARRAY_SIZE},
        {"attribute 0 type", GL_VERTEX_ATTRIB_ARRAY_TYPE}, {"attribute 0 stride", GL_VERTEX_ATTRIB_ARRAY_STRIDE},
        {"attribute 0 buffer", GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING}};
    for (const auto& [name, pname] : attrib) {
        GLint value = 0;
        glGetVertexAttribiv(0, pname, &value);
        v.emplace_back(name, value);
    }
    void* pointer = nullptr;
    glGetVertexAttribPointerv(0, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    v.emplace_back("attribute 0 pointer", reinterpret_cast<intptr_t>(pointer));
    if (g_scene.es3) {
        get("vertex array", GL_VERTEX_ARRAY_BINDING, 1);
        get("unpack row length", GL_UNPACK_ROW_LENGTH, 1);
        get("pixel unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING, 1);
        enabled("rasterizer discard", GL_RASTERIZER_DISCARD);
    }
    return v;
}

void failOn(GLenum error, GLenum expected)
{
    if (error == expected)
        return;
    std::printf("gl_error 0x%x (expected 0x%x) after a swap\n", error, expected);
    std::fflush(stdout);
    std::_Exit(2);
}

void swap()
{
    if (g_swapWithDamage != nullptr) {
        const EGLint damage[4] = {0, 0, kWidth, kHeight};
        if (!g_swapWithDamage(g_display, g_surface, damage, 1))
            fail("cannot swap with damage");
    } else if (!eglSwapBuffers(g_display, g_surface)) {
        fail("cannot swap");
    }
}

void drawAndSwap()
{
    static unsigned frame = 0;
    const Scene& s = g_scene;
    glViewport(0, 0, kWidth, kHeight);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.8f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(s.program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s.texture);
    if (s.es3)
        glBindSampler(0, s.sampler);
    glBindBuffer(GL_ARRAY_BUFFER, s.buffer);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Odd state left over the swap: the overlay must put every piece of it back.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_TRUE, 24, reinterpret_cast<void*>(8));
    glActiveTexture(GL_TEXTURE2);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_DST_COLOR, GL_SRC_COLOR, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glViewport(5, 6, 70, 80);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (s.es3)
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
    const auto before = snapshot();

    // Now and then an error of the program's own is pending over the swap.
    GLenum pending = GL_NO_ERROR;
    switch (++frame % 21) {
    case 7:
        glEnable(GL_NONE);
        pending = GL_INVALID_ENUM;
        break;
    case 14:
        glViewport(0, 0, -1, -1);
        pending = GL_INVALID_VALUE;
        break;
    case 0:
        glUniform1f(s.samplerUniform, 1.0f); // a sampler takes integers only
        pending = GL_INVALID_OPERATION;
        break;
    }
    g_inSwap = pending == GL_NO_ERROR; // the overlay raises a pending error again on purpose
    swap();
    g_inSwap = false;
    if (!g_swapError.empty()) {
        std::printf("gl_error during the swap: %s\n", g_swapError.c_str());
        std::fflush(stdout);
        std::_Exit(2);
    }
    failOn(glGetError(), pending);
    failOn(glGetError(), GL_NO_ERROR);
    const auto after = snapshot();
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].second != after[i].second) {
            std::printf("gl_state %s changed over a swap: %ld -> %ld\n", before[i].first, long(before[i].second),
                        long(after[i].second));
            std::fflush(stdout);
            std::_Exit(3);
        }
    }
}

void drainEvents()
{
    while (XPending(g_x) > 0) {
        XEvent ev;
        XNextEvent(g_x, &ev);
    }
}

EGLContext createContext(EGLContext share)
{
    const EGLint es[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLContext c = eglCreateContext(g_display, g_config, share, g_desktop ? nullptr : es);
    if (c == EGL_NO_CONTEXT)
        fail("cannot create a context");
    return c;
}

void makeCurrent(EGLSurface surface, EGLContext context)
{
    if (!eglMakeCurrent(g_display, surface, surface, context))
        fail("cannot make the context current");
}

// The program's objects go before their context: in a share group they would stay.
void tearDownScene()
{
    const Scene& s = g_scene;
    glDeleteProgram(s.program);
    glDeleteTextures(1, &s.texture);
    glDeleteBuffers(1, &s.buffer);
    if (s.sampler != 0)
        glDeleteSamplers(1, &s.sampler);
    g_scene = Scene();
}

// Names of a context's shared objects are handed out in order: those after the program's
// own (deleted) ones are the overlay's, and must be gone from the group with the context.
void verifyGroupEmpty(EGLSurface pbuffer, EGLContext share, const Scene& gone)
{
    makeCurrent(pbuffer, share);
    for (GLuint n = 0; n < 16; ++n) {
        const char* kind = glIsProgram(gone.program + n) ? "program"
                           : glIsTexture(gone.texture + n) ? "texture"
                           : glIsBuffer(gone.buffer + n)   ? "buffer"
                                                           : nullptr;
        if (kind != nullptr) {
            std::printf("gl_objects of a destroyed context left in its share group: a %s\n", kind);
            std::fflush(stdout);
            std::_Exit(4);
        }
    }
    makeCurrent(EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Contexts replaced every few frames, each destroyed another way. Those destroyed while
// current share their objects with a context that stays: the overlay's objects must go
// before them, or the group keeps them. (A context destroyed where no thread has it current
// would keep them in its group whatever the overlay did: nothing can reach them there.)
void runDestroy(Progress& progress, EGLSurface pbuffer)
{
    const EGLContext share = createContext(EGL_NO_CONTEXT);
    bool go = true;
    for (int round = 0; go; ++round) {
        const EGLContext context = createContext(round % 3 == 1 ? EGL_NO_CONTEXT : share);
        makeCurrent(g_surface, context);
        setUpScene();
        for (int i = 0; i < 20 && go; ++i) {
            drawAndSwap();
            drainEvents();
            go = progress.frameDone();
        }
        const Scene gone = g_scene;
        tearDownScene();
        switch (round % 3) {
        case 0: // while current: it goes once released (it can swap no more)
            eglDestroyContext(g_display, context);
            makeCurrent(EGL_NO_SURFACE, EGL_NO_CONTEXT);
            break;
        case 1:
            makeCurrent(EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(g_display, context);
            break;
        default: { // from another thread while current here
            std::thread other([context] { eglDestroyContext(g_display, context); });
            other.join();
            eglReleaseThread();
            break;
        }
        }
        if (round % 3 != 1)
            verifyGroupEmpty(pbuffer, share, gone);
    }
    eglDestroyContext(g_display, share);
}

} // namespace

int main(int argc, char** argv)
{
    const auto [mode, frames, checkpoint] = parseOptions(argc, argv, {"gles", 400});
    if (mode != "gles" && mode != "gles20" && mode != "platform" && mode != "platformext" && mode != "gl" &&
        mode != "destroy") {
        std::fprintf(stderr, "eglwindow: unknown mode %s\n", mode.c_str());
        return 1;
    }
    if (mode == "gles20")
        setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    g_desktop = mode == "gl";
    XInitThreads();
    g_x = XOpenDisplay(nullptr);
    if (g_x == nullptr) {
        std::fprintf(stderr, "eglwindow: cannot open the display\n");
        return 1;
    }
    if (mode == "platform") {
        g_display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, g_x, nullptr);
    } else if (mode == "platformext") {
        auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        g_display = get != nullptr ? get(EGL_PLATFORM_X11_EXT, g_x, nullptr) : EGL_NO_DISPLAY;
    } else {
        g_display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(g_x));
    }
    EGLint major = 0, minor = 0;
    if (g_display == EGL_NO_DISPLAY || !eglInitialize(g_display, &major, &minor))
        fail("no EGL display");
    if (!eglBindAPI(g_desktop ? EGL_OPENGL_API : EGL_OPENGL_ES_API))
        fail("cannot bind the API");
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT | EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                              EGL_BLUE_SIZE, 8, EGL_RENDERABLE_TYPE,
                              g_desktop ? EGL_OPENGL_BIT : EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(g_display, attribs, &g_config, 1, &count) || count == 0)
        fail("no suitable EGL configuration");
    EGLint visualId = 0;
    eglGetConfigAttrib(g_display, g_config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo wanted{};
    wanted.visualid = static_cast<VisualID>(visualId);
    int visuals = 0;
    XVisualInfo* visual = XGetVisualInfo(g_x, VisualIDMask, &wanted, &visuals);
    if (visual == nullptr)
        fail("no visual for the EGL configuration");
    const Window root = RootWindow(g_x, visual->screen);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(g_x, root, visual->visual, AllocNone);
    swa.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask | ButtonPressMask;
    Window window = XCreateWindow(g_x, root, 0, 0, kWidth, kHeight, 0, visual->depth, InputOutput, visual->visual,
                                  CWColormap | CWEventMask, &swa);
    XFree(visual);
    XMapWindow(g_x, window);
    for (bool mapped = false; !mapped;) {
        XEvent ev;
        XNextEvent(g_x, &ev);
        mapped = ev.type == MapNotify;
    }

    if (mode == "platform") {
        g_surface = eglCreatePlatformWindowSurface(g_display, g_config, &window, nullptr);
    } else if (mode == "platformext") {
        auto create = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
            eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
        g_surface = create != nullptr ? create(g_display, g_config, &window, nullptr) : EGL_NO_SURFACE;
        g_swapWithDamage =
            reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(eglGetProcAddress("eglSwapBuffersWithDamageKHR"));
        if (g_swapWithDamage == nullptr)
            fail("no eglSwapBuffersWithDamageKHR");
    } else {
        g_surface = eglCreateWindowSurface(g_display, g_config, window, nullptr);
    }
    if (g_surface == EGL_NO_SURFACE)
        fail("cannot create the window surface");
    std::printf("windows a=0x%lx b=0x0\n", window);
    std::fflush(stdout);

    // A pbuffer swapped first: no window, nothing for the overlay.
    const EGLint pbufferSize[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    const EGLSurface pbuffer = eglCreatePbufferSurface(g_display, g_config, pbufferSize);
    EGLContext context = createContext(EGL_NO_CONTEXT);
    makeCurrent(pbuffer, context);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(g_display, pbuffer);

    Progress progress(frames, checkpoint);
    if (mode == "destroy") {
        makeCurrent(EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_display, context);
        runDestroy(progress, pbuffer);
    } else {
        makeCurrent(g_surface, context);
        setUpScene();
        do {
            drawAndSwap();
            drainEvents();
        } while (progress.frameDone());
        makeCurrent(EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_display, context);
    }
    eglDestroySurface(g_display, pbuffer);
    eglDestroySurface(g_display, g_surface);
    eglTerminate(g_display);
    XDestroyWindow(g_x, window);
    XCloseDisplay(g_x);
    std::printf("done frames=%ld gl_errors=0\n", progress.done());
    return 0;
}
