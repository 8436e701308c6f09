// Draws the panel's newest frame over the game's image, in one of the game's GL contexts,
// leaving every piece of GL state as the game had it. One for each context; used only by the
// thread that has that context current.
#pragma once

#include "FramePixels.h"
#include "GlFunctions.h"

#include <cstdint>

namespace OvlHook {

class OverlayRenderer {
public:
    // Each call below needs the renderer's context current.
    // The GL entry points and the context's version. false when it cannot draw the overlay.
    bool loadFunctions(GetProcAddressFn getProcAddress);
    const GlFunctions& gl() const { return glFunctions; }
    // Creates the GL objects once. false when the context cannot draw the overlay.
    bool ensureReady();
    bool ready() const { return shaderProgram != 0; }
    // Copies the part `visible` of a frame into the texture: packed premultiplied ARGB32 rows
    // (BGRA in memory), `frameWidth` pixels each. Only that part is drawn; none when it is empty.
    void upload(const uint8_t* frame, int frameWidth, const PixelRect& visible);
    bool hasFrame() const { return texWidth > 0; }
    // The frame at (x, y) of a window of the given size, top-left origin.
    void draw(int x, int y, int windowWidth, int windowHeight);
    // Deletes the GL objects: the context is about to go. Nothing is drawn afterwards.
    void release();

private:
    bool createProgram();
    // Whether the window's framebuffer (bound for drawing) has depth or stencil.
    bool windowHasDepthOrStencil() const;
    GlFunctions glFunctions;
    bool failed = false;
    GLuint texture = 0;
    GLuint shaderProgram = 0;
    GLuint buffer = 0;
    GLuint vertexArray = 0;
    int texWidth = 0; // the frame's visible part, at (partX, partY) of the frame
    int texHeight = 0;
    int partX = 0;
    int partY = 0;
    int texAllocWidth = 0;
    int texAllocHeight = 0;
    float uploadedQuad[16] = {};
    int windowDepthOrStencil = -1; // asked once: 0 no, 1 yes
};

} // namespace OvlHook
