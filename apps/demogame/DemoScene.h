// The demo game's animated scene: an orange square turning in the middle of a dark blue
// field. Its GL state (texture, program, buffers, blending off) is set up once and relied
// on every frame, like many games do, so state left changed by an overlay shows at once.
#pragma once

#include <GL/gl.h>

class DemoScene {
public:
    explicit DemoScene(bool coreProfile) : core(coreProfile) {}
    bool init();
    void resize(int width, int height);
    void draw(double seconds);

private:
    bool initCore();
    bool core;
    GLuint texture = 0;
    GLuint program = 0;
    GLuint vao = 0;
    GLuint vbo = 0;
    GLint angleLocation = -1;
    GLint aspectLocation = -1;
    float aspect = 1.0f;
};
