// The demo game's animated scene.
#define GL_GLEXT_PROTOTYPES 1
#include "DemoScene.h"

#include <GL/glext.h>

#include <cmath>
#include <cstdio>

namespace {

// The shader turns each corner by `angle`, halves it to a square one unit wide, and divides x by
// `aspect` so the square keeps its shape in a wide window. `uv` maps the corners' -1..1 range to
// 0..1.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform float angle;
uniform float aspect;
out vec2 uv;
void main() {
    float c = cos(angle), s = sin(angle);
    vec2 p = 0.5 * vec2(c * corner.x - s * corner.y, s * corner.x + c * corner.y);
    gl_Position = vec4(p.x / aspect, p.y, 0.0, 1.0);
    uv = corner * 0.5 + 0.5;
})";

const char* kFragmentShader = R"(#version 330 core
uniform sampler2D tex;
in vec2 uv;
out vec4 color;
void main() { color = texture(tex, uv); })";

// Reports a failed compile on stderr but still returns the shader name, so initCore sees the
// failure later as a failed link.
GLuint compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512];
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "demogame: shader: %s\n", log);
    }
    return shader;
}

} // namespace

// The state both paths share is set once. The texture stays bound on unit 0 because draw never
// binds it again. Returns false only when the core-profile program fails to link.
bool DemoScene::init()
{
    // A one-texel orange texture, bound once on unit 0 for the whole run.
    const unsigned char orange[4] = {255, 128, 0, 255};
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, orange);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glClearColor(0.05f, 0.10f, 0.30f, 1.0f);
    glDisable(GL_BLEND);
    if (core)
        return initCore();
    // With GL_MODULATE and a white current colour, the texel colour comes through unchanged.
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1.0f, 1.0f, 1.0f);
    return true;
}

bool DemoScene::initCore()
{
    program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, kVertexShader));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragmentShader));
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::fprintf(stderr, "demogame: program did not link\n");
        return false;
    }
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    angleLocation = glGetUniformLocation(program, "angle");
    aspectLocation = glGetUniformLocation(program, "aspect");
    // The corners are in triangle-strip order, so the four-vertex strip in draw covers the square
    // with two triangles.
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    return true;
}

void DemoScene::resize(int width, int height)
{
    glViewport(0, 0, width, height);
    // A zero height would divide by zero, so the aspect falls back to 1.
    aspect = height > 0 ? float(width) / float(height) : 1.0f;
    if (core) {
        // glUniform acts on the program in use, so the program made current in initCore must still
        // be bound.
        glUniform1f(aspectLocation, aspect);
        return;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // x spans -aspect..aspect, so 640x480 gives ±1.333, matching the shader's division by aspect.
    glOrtho(-aspect, aspect, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

void DemoScene::draw(double seconds)
{
    // Elapsed seconds wrap to one turn of 2π radians so the float keeps its precision on long
    // runs. The square turns once about every 6.28 s.
    const float angle = static_cast<float>(std::fmod(seconds, 6.283185307179586));
    glClear(GL_COLOR_BUFFER_BIT);
    if (core) {
        glUniform1f(angleLocation, angle);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        return;
    }
    glLoadIdentity();
    // Converts radians to degrees for glRotatef. The glLoadIdentity above stops rotations from
    // piling up across frames.
    glRotatef(angle * 57.29578f, 0, 0, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0); glVertex2f(-0.5f, -0.5f);
    glTexCoord2f(1, 0); glVertex2f(0.5f, -0.5f);
    glTexCoord2f(1, 1); glVertex2f(0.5f, 0.5f);
    glTexCoord2f(0, 1); glVertex2f(-0.5f, 0.5f);
    glEnd();
}
