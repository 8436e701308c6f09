// A small OpenGL program on plain Xlib + GLX that uses windows and contexts the ways games
// do beyond one window and one context: two windows swapped from two threads, two windows
// alternating in one thread (with separate or shared contexts, or GLX windows), a context
// handed between threads, contexts destroyed while in use (alone or sharing objects), a
// window replaced by a new one. Window A is always the first one swapped. It checks
// glGetError after every swap (exit 2 on an error of the swap's, or when an error the
// program left pending is not the one found after the swap) and prints:
//   windows a=0x... b=0x...                       X windows, once they are on screen
//   window replaced c=0x...                       (recreate) the window that took A's place
//   checkpoint frames=N rss_kb=R hwm_kb=H         every --checkpoint frames
//   done frames=N gl_errors=0                     at a clean end
// --frames 0 runs until standard input is closed.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "FrameProgress.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Surface {
    Window window = 0;
    GLXWindow glxWindow = 0; // when the mode draws through a GLX window
    GLXContext context = nullptr;
    float red = 0, green = 0, blue = 0;
    GLXDrawable drawable() const { return glxWindow != 0 ? glxWindow : window; }
};

Display* g_display = nullptr;
GLXFBConfig g_config = nullptr;
XVisualInfo* g_visual = nullptr;

Window createWindow(int x, int y)
{
    const Window root = RootWindow(g_display, g_visual->screen);
    XSetWindowAttributes swa{};
    swa.colormap = XCreateColormap(g_display, root, g_visual->visual, AllocNone);
    swa.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask | ButtonPressMask;
    const Window w = XCreateWindow(g_display, root, x, y, 320, 240, 0, g_visual->depth, InputOutput,
                                   g_visual->visual, CWColormap | CWEventMask, &swa);
    XMapWindow(g_display, w);
    return w;
}

GLXContext createContext(GLXContext share)
{
    GLXContext c = glXCreateNewContext(g_display, g_config, GLX_RGBA_TYPE, share, True);
    if (c == nullptr) {
        std::fprintf(stderr, "glwindows: cannot create a context\n");
        std::exit(1);
    }
    return c;
}

void makeCurrent(const Surface& s)
{
    const bool ok = s.glxWindow != 0 ? glXMakeContextCurrent(g_display, s.glxWindow, s.glxWindow, s.context)
                                     : glXMakeCurrent(g_display, s.window, s.context);
    if (!ok) {
        std::fprintf(stderr, "glwindows: cannot make the context current\n");
        std::exit(1);
    }
}

void failOn(GLenum error, GLenum expected, const Surface& s)
{
    if (error == expected)
        return;
    std::printf("gl_error 0x%x (expected 0x%x) after a swap of window 0x%lx\n", error, expected, s.window);
    std::fflush(stdout);
    std::_Exit(2);
}

// One frame into the surface whose context is current on this thread. Now and then the
// frame leaves an error of its own pending over the swap: it must still be there after.
void drawAndSwap(const Surface& s)
{
    static thread_local unsigned frame = 0;
    glViewport(0, 0, 320, 240);
    glClearColor(s.red, s.green, s.blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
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
        glEnd(); // outside glBegin
        pending = GL_INVALID_OPERATION;
        break;
    }
    glXSwapBuffers(g_display, s.drawable());
    failOn(glGetError(), pending, s);
    failOn(glGetError(), GL_NO_ERROR, s);
}

void drainEvents()
{
    while (XPending(g_display) > 0) {
        XEvent ev;
        XNextEvent(g_display, &ev);
    }
}

void announce(const Surface& a, const Surface* b)
{
    std::printf("windows a=0x%lx b=0x%lx\n", a.window, b != nullptr ? b->window : 0ul);
    std::fflush(stdout);
}

// Two windows, each with its own context on its own thread; the main thread reads events.
void runThreads(Surface (&s)[2], Progress& progress)
{
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;
    long done[2] = {0, 0};
    bool firstSwapped = false;
    auto worker = [&](int i) {
        makeCurrent(s[i]);
        if (i == 1) { // window A swaps first
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return firstSwapped; });
        }
        while (!stop.load()) {
            drawAndSwap(s[i]);
            std::lock_guard<std::mutex> lock(mutex);
            ++done[i];
            firstSwapped = true;
            cv.notify_all();
        }
        glXMakeCurrent(g_display, None, nullptr);
    };
    std::thread a(worker, 0), b(worker, 1);
    long counted = 0;
    for (bool go = true; go;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return std::min(done[0], done[1]) > counted; });
            ++counted;
        }
        drainEvents();
        go = progress.frameDone();
    }
    stop = true;
    a.join();
    b.join();
}

// Both windows from one thread, switching contexts (and drawables) at every frame.
void runAlternate(Surface (&s)[2], Progress& progress, bool recreateGlxWindow)
{
    for (long frame = 1;; ++frame) {
        for (Surface& surface : s) {
            makeCurrent(surface);
            drawAndSwap(surface);
        }
        if (recreateGlxWindow && frame == 10) {
            // A GLX window goes and another takes its place on the same X window (once:
            // the GL library keeps some memory for each).
            glXMakeContextCurrent(g_display, None, None, nullptr);
            glXDestroyWindow(g_display, s[1].glxWindow);
            s[1].glxWindow = glXCreateWindow(g_display, g_config, s[1].window, nullptr);
        }
        drainEvents();
        if (!progress.frameDone())
            break;
    }
}

// One window and one context, handed from the main thread to a new thread and back.
void runMigrate(Surface& s, Progress& progress)
{
    bool go = true;
    auto frames = [&](int count) {
        makeCurrent(s);
        for (int i = 0; i < count && go; ++i) {
            drawAndSwap(s);
            go = progress.frameDone();
        }
        glXMakeCurrent(g_display, None, nullptr);
    };
    while (go) {
        frames(5);
        if (go) {
            std::thread other(frames, 5);
            other.join();
        }
        drainEvents();
    }
}

// One window, destroyed after a few frames; a new one takes its place.
void runRecreate(Surface& s, Progress& progress)
{
    makeCurrent(s);
    for (long frame = 1;; ++frame) {
        drawAndSwap(s);
        drainEvents();
        if (!progress.frameDone())
            break;
        if (frame == 30) {
            glXMakeCurrent(g_display, None, nullptr);
            XDestroyWindow(g_display, s.window);
            s.window = createWindow(0, 0);
            for (bool mapped = false; !mapped;) {
                XEvent ev;
                XNextEvent(g_display, &ev);
                mapped = ev.type == MapNotify && ev.xmap.window == s.window;
            }
            std::printf("window replaced c=0x%lx\n", s.window);
            std::fflush(stdout);
            makeCurrent(s);
        }
    }
}

// One window; its context is replaced every few frames, destroyed in turn while current
// here, after being released, and from another thread while still current here. With
// `share`, every context shares its objects with that one, and is destroyed while current.
void runDestroy(Surface& s, Progress& progress, GLXContext share)
{
    bool go = true;
    for (int round = 0; go; ++round) {
        s.context = createContext(share);
        makeCurrent(s);
        for (int i = 0; i < 20 && go; ++i) {
            drawAndSwap(s);
            go = progress.frameDone();
        }
        switch (share != nullptr ? round % 2 * 2 : round % 3) {
        case 0: // while current: it goes once released
            glXDestroyContext(g_display, s.context);
            if (go)
                drawAndSwap(s);
            glXMakeCurrent(g_display, None, nullptr);
            break;
        case 1:
            glXMakeCurrent(g_display, None, nullptr);
            glXDestroyContext(g_display, s.context);
            break;
        default: {
            GLXContext c = s.context;
            std::thread other([c] { glXDestroyContext(g_display, c); });
            other.join();
            if (go)
                drawAndSwap(s);
            glXMakeCurrent(g_display, None, nullptr);
            break;
        }
        }
        s.context = nullptr;
        drainEvents();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const auto [mode, frames, checkpoint] = parseOptions(argc, argv, {"alternate", 400});
    const bool twoWindows = mode == "threads" || mode == "alternate" || mode == "shared" || mode == "glxwindow";
    if (!twoWindows && mode != "migrate" && mode != "destroy" && mode != "destroyshared" && mode != "recreate") {
        std::fprintf(stderr, "glwindows: unknown mode %s\n", mode.c_str());
        return 1;
    }
    XInitThreads();
    g_display = XOpenDisplay(nullptr);
    if (g_display == nullptr) {
        std::fprintf(stderr, "glwindows: cannot open the display\n");
        return 1;
    }
    const int attribs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                           GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(g_display, DefaultScreen(g_display), attribs, &count);
    if (configs == nullptr || count == 0) {
        std::fprintf(stderr, "glwindows: no suitable GLX configuration\n");
        return 1;
    }
    g_config = configs[0];
    XFree(configs);
    g_visual = glXGetVisualFromFBConfig(g_display, g_config);

    Surface s[2];
    s[0].window = createWindow(0, 0);
    s[0].red = 0.8f;
    s[0].green = 0.1f;
    s[0].blue = 0.1f;
    if (twoWindows) {
        s[1].window = createWindow(340, 0);
        s[1].red = 0.1f;
        s[1].green = 0.1f;
        s[1].blue = 0.8f;
    }
    XSync(g_display, False);
    // Both windows on screen before the first frame.
    for (int mapped = 0; mapped < (twoWindows ? 2 : 1);) {
        XEvent ev;
        XNextEvent(g_display, &ev);
        if (ev.type == MapNotify)
            ++mapped;
    }
    announce(s[0], twoWindows ? &s[1] : nullptr);

    Progress progress(frames, checkpoint);
    if (mode == "destroy" || mode == "destroyshared") {
        GLXContext share = mode == "destroyshared" ? createContext(nullptr) : nullptr;
        runDestroy(s[0], progress, share);
        if (share != nullptr)
            glXDestroyContext(g_display, share);
    } else {
        s[0].context = createContext(nullptr);
        if (twoWindows)
            s[1].context = createContext(mode == "shared" ? s[0].context : nullptr);
        if (mode == "glxwindow") {
            for (Surface& surface : s)
                surface.glxWindow = glXCreateWindow(g_display, g_config, surface.window, nullptr);
        }
        if (mode == "threads")
            runThreads(s, progress);
        else if (mode == "migrate")
            runMigrate(s[0], progress);
        else if (mode == "recreate")
            runRecreate(s[0], progress);
        else
            runAlternate(s, progress, mode == "glxwindow");
        glXMakeCurrent(g_display, None, nullptr);
        for (Surface& surface : s) {
            if (surface.glxWindow != 0)
                glXDestroyWindow(g_display, surface.glxWindow);
            if (surface.context != nullptr)
                glXDestroyContext(g_display, surface.context);
        }
    }
    for (Surface& surface : s) {
        if (surface.window != 0)
            XDestroyWindow(g_display, surface.window);
    }
    XFree(g_visual);
    XCloseDisplay(g_display);
    std::printf("done frames=%ld gl_errors=0\n", progress.done());
    return 0;
}
