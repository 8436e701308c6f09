// The demo game's animated scene: an orange square turning in the middle of a dark blue
// field. Its GL state (texture, program, buffers, blending off) is set up once and relied
// on every frame, like many games do, so state left changed by an overlay shows at once.
#pragma once

#include <GL/gl.h>

class DemoScene {
public:
    explicit DemoScene(bool coreProfile) : m_core(coreProfile) {}
    bool init();
    void resize(int width, int height);
    void draw(double seconds);

private:
    bool initCore();
    bool m_core;
    GLuint m_texture = 0;
    GLuint m_program = 0;
    GLuint m_vao = 0;
    GLuint m_vbo = 0;
    GLint m_angleLocation = -1;
    GLint m_aspectLocation = -1;
    float m_aspect = 1.0f;
};
